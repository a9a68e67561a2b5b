// SPDX-License-Identifier: GPL-3.0-or-later
// How fast `corvane-cli analyze` goes through a folder of small pictures: 240 PNG files of
// 256 x 256 pixels (tiles of the photo mosaic, each with its own noise), written once to a
// temporary folder and analyzed with reports off (--quiet), so the time is loading and
// analysis. The counter "pictures" is pictures a second; the goal is 1,000 a minute (16.7/s).
//
// Peer in the same run: the same files analyzed one after another, each with every thread on
// the one picture, as a loop of `analyze --image` would do without the process start.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/analyze_command.h"
#include "jobs/detectability.h"
#include "photo_mosaic.h"
#include "runtime/image_io.h"

namespace corvane {

// The folder of pictures, removed by main after the run.
std::string g_folder;

namespace {

constexpr int kPictures = 240;

const std::vector<std::string>& picture_files() {
    static const std::vector<std::string> files = [] {
        char folder[] = "/tmp/corvane-folder-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            std::abort();
        g_folder = folder;
        std::vector<std::string> names;
        for (int i = 0; i < kPictures; ++i) {
            const ImagePtr tile = bench::photo_mosaic(256, 256, static_cast<uint32_t>(i));
            names.push_back(g_folder + "/tile" + std::to_string(i) + ".png");
            if (!save_image(*tile, names.back(), SaveFormat::Png))
                std::abort();
        }
        return names;
    }();
    return files;
}

void BM_AnalyzeFolder(benchmark::State& state) {
    CliOptions options;
    options.command = CliCommand::Analyze;
    options.pictures = picture_files();
    options.quiet = true;
    const std::atomic<int64_t> abort{0};
    for (auto _ : state) {
        ErrorLog errors;
        Json report;
        const int status = run_analyze_command(options, abort, errors, report);
        benchmark::DoNotOptimize(status);
    }
    state.counters["pictures"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kPictures, benchmark::Counter::kIsRate);
}

void BM_AnalyzeOneByOne(benchmark::State& state) {
    const std::vector<std::string>& files = picture_files();
    for (auto _ : state) {
        for (const std::string& file : files) {
            const auto report = analyze_image_file(file, {});
            benchmark::DoNotOptimize(report);
        }
    }
    state.counters["pictures"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kPictures, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_AnalyzeFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalyzeOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!corvane::g_folder.empty())
        std::filesystem::remove_all(corvane::g_folder);
    return 0;
}
