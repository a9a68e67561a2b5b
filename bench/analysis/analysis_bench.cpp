// SPDX-License-Identifier: GPL-3.0-or-later
// How well the detectability analysis sees lowest-bit embedding, and how fast it runs.
//
// Accuracy (printed before the timings): the three photographs of tests/data/photos, the nine
// covers of tests/data/covers and two made covers (a noisy photo mosaic and a smooth gradient
// with sensor-like noise) each carry random data written by the engine at 1 bit per colour
// without alpha, filling 0, 5, 10, 25, 50 and 100% of that capacity. For each the table gives
// the mean |estimate - rate| per method (the largest channel estimate, clamped to 0 to 1) and
// combined, the verdicts per rate, and the largest error of the sequential end as a share of
// the walk. The data is seeded (CORVANE_BENCH_SEED), so runs repeat.
//
// Speed: the analysis of a 24-megapixel photo mosaic on 1 and 2 threads (the learned detector
// included; goal: 2 s on 2 cores), the learned detector's part alone, and one 256 x 256 picture
// on one thread (goal: 1,000 a minute on 2 cores, so at most 120 ms), the weighted-stego
// residuals' part alone (one thread), beside a peer in the same
// run: one plain pass that reads every pixel byte into a 256-bin histogram per channel, the
// least any analysis of every value must do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/image_analysis.h"
#include "analysis/weighted_stego.h"
#include "engine/embedding.h"
#include "engine/stego_context.h"
#include "photo_mosaic.h"
#include "runtime/image_io.h"

namespace corvane {
namespace {

using analysis::AnalysisReport;
using analysis::Verdict;

using bench::load_testdata;
using bench::photo_mosaic;

// A diagonal colour gradient with Gaussian noise of sigma 2, like a smooth scanned surface.
ImagePtr gradient(int64_t width, int64_t height, uint32_t seed) {
    ImagePtr out = create_image(width, height, 24);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 2);
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* row = out->row(y);
        for (int64_t x = 0; x < width; ++x) {
            const double t = static_cast<double>(x + y) / static_cast<double>(width + height);
            const double base[3] = {40 + 150 * t, 90 + 100 * t, 200 - 120 * t};
            for (int c = 0; c < 3; ++c) {
                const long v = std::lround(base[c] + noise(rng));
                row[x * 3 + c] = static_cast<uint8_t>(std::clamp<long>(v, 0, 255));
            }
        }
    }
    return out;
}

struct Cover {
    std::string name;
    ImagePtr image;
};

std::vector<Cover> covers() {
    std::vector<Cover> list;
    for (const char* name : {"kodim01", "kodim10", "kodim23"})
        list.push_back({name, load_testdata(std::string("photos/") + name + ".png")});
    for (const char* name : {"kodim06", "kodim08", "kodim09", "kodim11", "kodim14", "kodim16",
                             "kodim20", "kodim22", "kodim24"}) {
        list.push_back(
            {std::string("gray ") + name, load_testdata(std::string("covers/") + name + ".png")});
    }
    list.push_back({"mosaic", photo_mosaic(1024, 768, 7)});
    list.push_back({"gradient", gradient(640, 480, 9)});
    return list;
}

// The cover with `rate` of its 1-bit capacity (header included) filled with random data, and
// the pixel where the written stream ends.
ImagePtr embed(const Image& cover, double rate, std::mt19937_64& rng, int64_t& end_pixel) {
    StegoContextPtr context = stego_create(1, false);
    if (!context || !stego_attach_image(*context, &cover) || stego_measure(*context) == 0)
        std::abort();
    const auto stream = static_cast<int64_t>(std::floor(rate * context->capacity));
    end_pixel = 3 * stream;
    if (stream <= kPayloadHeaderSize) {
        end_pixel = 0;
        return copy_image(cover);
    }
    std::vector<uint8_t> data(static_cast<size_t>(stream - kPayloadHeaderSize));
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(rng());
    if (!stego_set_payload(*context, data.data(), static_cast<int64_t>(data.size())) ||
        !stego_embed(*context)) {
        std::abort();
    }
    return std::move(context->image);
}

double largest(const AnalysisReport& report, double analysis::ChannelReport::*field) {
    double best = 0;
    for (const auto& channel : report.channels) {
        const double v = channel.*field;
        if (!std::isnan(v))
            best = std::max(best, std::clamp(v, 0.0, 1.0));
    }
    return best;
}

void accuracy_table() {
    const double rates[] = {0, 0.05, 0.1, 0.25, 0.5, 1};
    uint64_t seed = 14;
    if (const char* text = std::getenv("CORVANE_BENCH_SEED"))
        seed = std::strtoull(text, nullptr, 10);
    std::mt19937_64 rng(seed);
    double error_rs = 0, error_spa = 0, error_combined = 0;
    std::map<double, std::array<int, 3>> verdicts;
    double worst_end = 0;
    int missed_ends = 0, false_ends = 0, cases = 0;
    std::printf("seed %llu\n%-14s %5s %7s %7s %7s %7s %-10s %s\n",
                static_cast<unsigned long long>(seed), "cover", "rate", "RS", "SPA", "comb",
                "end err", "verdict", "bits");
    for (const Cover& cover : covers()) {
        for (const double rate : rates) {
            int64_t end = 0;
            const ImagePtr stego = embed(*cover.image, rate, rng, end);
            analysis::AnalysisOptions options;
            options.threads = 2;
            const auto report = analysis::analyze_image(*stego, options);
            if (!report)
                std::abort();
            const double pixels = static_cast<double>(stego->width() * stego->height());
            const double rs = largest(*report, &analysis::ChannelReport::rs_rate);
            const double spa = largest(*report, &analysis::ChannelReport::spa_rate);
            error_rs += std::fabs(rs - rate);
            error_spa += std::fabs(spa - rate);
            error_combined += std::fabs(report->estimated_rate - rate);
            ++cases;
            ++verdicts[rate][static_cast<size_t>(report->verdict)];
            double end_error = NAN;
            if (end > 0 && report->sequential_end) {
                end_error = std::fabs(static_cast<double>(*report->sequential_end - end)) / pixels;
                worst_end = std::max(worst_end, end_error);
            } else if (end > 0) {
                ++missed_ends;
            } else if (report->sequential_end) {
                ++false_ends;
            }
            std::printf("%-14s %5.2f %7.3f %7.3f %7.3f %7.4f %-10s %d\n", cover.name.c_str(), rate,
                        rs, spa, report->estimated_rate, end_error,
                        analysis::verdict_name(report->verdict), report->likely_bits);
        }
    }
    std::printf("\nmean |estimate - rate| over %d cases: RS %.4f  SPA %.4f  combined %.4f\n", cases,
                error_rs / cases, error_spa / cases, error_combined / cases);
    std::printf("sequential end: largest error %.4f of the walk, %d ends missed, %d false ends\n",
                worst_end, missed_ends, false_ends);
    std::printf("verdicts (clean / suspicious / stego) per rate:\n");
    for (const auto& [rate, counts] : verdicts)
        std::printf("  %4.2f: %d / %d / %d\n", rate, counts[0], counts[1], counts[2]);
    std::printf("\n");
    std::fflush(stdout);
}

const Image& big_mosaic() {
    static const ImagePtr image = photo_mosaic(6000, 4000, 2024);
    return *image;
}

void BM_Analyze24MP(benchmark::State& state) {
    analysis::AnalysisOptions options;
    options.threads = static_cast<int>(state.range(0));
    const Image& image = big_mosaic();  // made before the timing starts
    for (auto _ : state) {
        auto report = analysis::analyze_image(image, options);
        benchmark::DoNotOptimize(report);
    }
    state.SetBytesProcessed(state.iterations() * 6000 * 4000 * 3);
}

// The learned detector's part of BM_Analyze24MP alone: its features on the sampled bands and
// the ensemble's score.
void BM_LearnedDetector24MP(benchmark::State& state) {
    const Image& image = big_mosaic();
    for (auto _ : state) {
        auto result = analysis::learned_detection(image, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * 6000 * 4000 * 3);
}

// 1,000 pictures of 256 x 256 a minute is the goal for a folder: the whole analysis of one on
// one thread (a folder runs one picture per thread).
void BM_Analyze256(benchmark::State& state) {
    static const ImagePtr image = photo_mosaic(256, 256, 7);
    analysis::AnalysisOptions options;
    options.threads = 1;
    for (auto _ : state) {
        auto report = analysis::analyze_image(*image, options);
        benchmark::DoNotOptimize(report);
    }
}

// The analysis' part that looks for a short start written from the first pixel: the colour
// channels' weighted-stego residuals of every pixel, on one thread.
void BM_WeightedStego24MP(benchmark::State& state) {
    const Image& image = big_mosaic();
    for (auto _ : state) {
        analysis::WsSums sums[3];
        analysis::WsColourRows rows;
        for (int64_t y = 0; y < image.height(); ++y)
            rows.count(image, y, 0, image.width(), sums);
        benchmark::DoNotOptimize(sums);
    }
    state.SetBytesProcessed(state.iterations() * 6000 * 4000 * 3);
}

// The peer: every pixel byte read once into a histogram per channel, on one thread.
void BM_HistogramPass24MP(benchmark::State& state) {
    const Image& image = big_mosaic();
    for (auto _ : state) {
        std::vector<uint64_t> histogram(3 * 256);
        for (int64_t y = 0; y < image.height(); ++y) {
            const uint8_t* row = image.row(y);
            for (int64_t x = 0; x < image.width(); ++x) {
                for (int c = 0; c < 3; ++c)
                    ++histogram[static_cast<size_t>(c * 256 + row[x * 3 + c])];
            }
        }
        benchmark::DoNotOptimize(histogram.data());
    }
    state.SetBytesProcessed(state.iterations() * 6000 * 4000 * 3);
}

BENCHMARK(BM_Analyze24MP)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LearnedDetector24MP)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Analyze256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WeightedStego24MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HistogramPass24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!std::getenv("CORVANE_BENCH_NO_TABLE"))
        corvane::accuracy_table();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
