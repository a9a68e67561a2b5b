// SPDX-License-Identifier: GPL-3.0-or-later
// The PNG codec at work in the whole program, each figure beside its peer from the same run:
//
//   Encode/Corvane      corvane-cli encode of 1 MiB into a 6000 x 4000 photograph-like carrier
//   Encode/PeerSave     png_peer loading the carrier as RGBA and saving it (Sub filter, zlib
//                       level 6, run-length strategy, flushed to the disk)
//   Decode/Corvane      corvane-cli decode of that stego image
//   Decode/PeerLoad     png_peer loading the stego image as RGBA
//   Save/threads:N      our PNG writer saving the 32-bit stego picture (flushed to the disk) on
//                       1, 2 and all threads
//   Load/Fast, /Libpng  our fast reader and the libpng path reading the stego file in memory
//
// Programs run as child processes, so that their peak resident memory (counter peak_MiB, and
// peak_x_image against the 32-bit picture) is theirs alone; file_MB is the PNG each writes;
// cpu_ms is the processor time of all threads, which on a machine busy with other work tells
// more than the wall time (extra threads then find no idle core).
// The machine's load average at the start is in the context ("load").
//
//   png_codec_bench [benchmark options]    (the carrier is made once per run)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/file_io.h"
#include "runtime/image_io.h"
#include "runtime/png_codec.h"
#include "runtime/png_writer.h"

extern char** environ;

namespace corvane {
namespace {

constexpr int64_t kWidth = 6000;
constexpr int64_t kHeight = 4000;
constexpr double kImage32Bytes = double{kWidth} * kHeight * 4;
constexpr size_t kDataBytes = size_t{1} << 20;

const std::string& folder() {
    static const std::string path = [] {
        std::string name =
            (std::filesystem::temp_directory_path() / "corvane-png-bench-XXXXXX").string();
        return std::string(::mkdtemp(name.data()));
    }();
    return path;
}

std::string at(const char* name) {
    return folder() + "/" + name;
}

struct Child {
    bool ok = false;
    double peak_mib = 0;
    double cpu_ms = 0;  // user and system time of all its threads
};

double ms(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Runs a program with its output discarded; its exit and peak resident memory.
Child run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    Child child;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        struct rusage usage {};
        if (::wait4(pid, &status, 0, &usage) == pid) {
            child.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            child.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB
            child.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

double file_mb(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0.0 : static_cast<double>(size) / 1e6;
}

// The carrier, the data and a first stego image and peer image, made once.
void prepare() {
    static const bool ready = [] {
        if (!run({CORVANE_MAKE_CARRIER, std::string(CORVANE_TESTDATA_DIR) + "/photos/kodim23.png",
                  at("carrier.png"), std::to_string(kWidth), std::to_string(kHeight), "7"})
                 .ok) {
            return false;
        }
        std::mt19937_64 rng(13);
        std::string data(kDataBytes, '\0');
        for (char& c : data)
            c = static_cast<char>(rng());
        std::ofstream(at("data.bin"), std::ios::binary) << data;
        return true;
    }();
    if (!ready)
        std::abort();
}

std::vector<std::string> encode_args() {
    return {CORVANE_CLI, "encode",       "--image",  at("carrier.png"),
            "--data",    at("data.bin"), "--output", at("stego.png")};
}

void spawned(benchmark::State& state, const std::vector<std::string>& args,
             const std::string& output) {
    prepare();
    double peak = 0;
    double cpu = 0;
    for (auto _ : state) {
        const Child child = run(args);
        if (!child.ok)
            state.SkipWithError("the program failed");
        peak = std::max(peak, child.peak_mib);
        cpu += child.cpu_ms;
    }
    state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
    state.counters["peak_MiB"] = peak;
    state.counters["peak_x_image"] = peak * 1048576.0 / kImage32Bytes;
    if (!output.empty())
        state.counters["file_MB"] = file_mb(output);
}

void BM_Encode_Corvane(benchmark::State& state) {
    spawned(state, encode_args(), at("stego.png"));
}

void BM_Encode_PeerSave(benchmark::State& state) {
    spawned(state,
            {CORVANE_PNG_PEER, "loadsave", at("carrier.png"), at("peer.png"), "6", "sub", "rle"},
            at("peer.png"));
}

// The stego image the decode benchmarks read.
const std::string& stego() {
    static const std::string path = [] {
        prepare();
        if (!run(encode_args()).ok)
            std::abort();
        return at("stego.png");
    }();
    return path;
}

void BM_Decode_Corvane(benchmark::State& state) {
    spawned(state, {CORVANE_CLI, "decode", "--image", stego(), "--output", at("decoded.bin")}, "");
}

void BM_Decode_PeerLoad(benchmark::State& state) {
    spawned(state, {CORVANE_PNG_PEER, "load", stego()}, "");
}

const std::vector<uint8_t>& stego_bytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(stego(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

void BM_Save(benchmark::State& state) {
    const auto& file = stego_bytes();
    const ImagePtr image = decode_png(file.data(), file.size());
    if (!image) {
        state.SkipWithError("no stego image");
        return;
    }
    const std::string path = at("save.png");
    const PngWriteOptions options{static_cast<int>(state.range(0)), 0};
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        AtomicFile out;
        const bool ok =
            out.open(path) &&
            write_png(
                *image,
                [&](const uint8_t* data, size_t size) { return out.write(data, size).ok(); }, {},
                options) &&
            out.commit();
        if (!ok)
            state.SkipWithError("save failed");
    }
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    state.counters["cpu_ms"] =
        (ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime)) /
        static_cast<double>(state.iterations());
    state.counters["file_MB"] = file_mb(path);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image->size_bytes()));
}

void load(benchmark::State& state, ImagePtr (*decode)(const uint8_t*, size_t, bool*)) {
    const auto& file = stego_bytes();
    for (auto _ : state) {
        ImagePtr image = decode(file.data(), file.size(), nullptr);
        if (!image)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(image.get());
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}

void BM_Load_Fast(benchmark::State& state) {
    load(state, decode_png);
}

void BM_Load_Libpng(benchmark::State& state) {
    load(state, decode_png_with_libpng);
}

// Medians of three single runs, as the figures are quoted.
void register_all() {
    const auto add = [](const char* name, void (*function)(benchmark::State&)) {
        return benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    };
    add("Encode/Corvane", BM_Encode_Corvane);
    add("Encode/PeerSave", BM_Encode_PeerSave);
    add("Decode/Corvane", BM_Decode_Corvane);
    add("Decode/PeerLoad", BM_Decode_PeerLoad);
    auto* save = add("Save", BM_Save)->ArgName("threads")->Arg(1)->Arg(2);
    if (png_writer_default_threads() > 2)
        save->Arg(png_writer_default_threads());
    add("Load/Fast", BM_Load_Fast);
    add("Load/Libpng", BM_Load_Libpng);
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen + " on " +
           std::to_string(png_writer_default_threads()) + " cores";
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("load", corvane::load_average());
    corvane::register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(corvane::folder());
    return 0;
}
