// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in detector and the verdict's thresholds on five held-out covers (tests/data/detector,
// which neither the training nor the thresholds saw) and on their scattered +-1 versions at 0.4
// bits per colour value: the covers come out "clean", every stego version scores above its own
// cover, and the stego versions' probabilities lie well above the covers'. A retrained detector
// or new thresholds that call these photographs stego, or no longer tell them from their
// changed copies, fail here. The short-start tell is checked on them as well.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "analysis/image_analysis.h"
#include "analysis/learned_detector.h"
#include "runtime/image_io.h"
#include "support/test_support.h"

namespace corvane::analysis {
namespace {

// Each colour value changes with probability 0.2 (0.4 bits per value of random data), up or
// down at random; 0 only up and 255 only down.
ImagePtr scattered_pm1(const Image& cover, std::mt19937_64& rng) {
    ImagePtr out = copy_image(cover);
    std::uniform_real_distribution<double> uniform(0, 1);
    for (int64_t y = 0; y < out->height(); ++y) {
        uint8_t* row = out->row(y);
        for (int64_t x = 0; x < out->width() * out->bytes_per_pixel(); ++x) {
            const double u = uniform(rng);
            if (u >= 0.2)
                continue;
            const bool up = row[x] == 0 || (row[x] != 255 && u < 0.1);
            row[x] = static_cast<uint8_t>(up ? row[x] + 1 : row[x] - 1);
        }
    }
    return out;
}

const char* const kHeldOut[] = {"Aqua-r2-256-0", "DarkestHour-r2-256-0", "GreenMeadow-r1-256-0",
                                "Kite-r2-256-0", "TwoWings-r2-256-0"};

ImagePtr held_out(const char* name) {
    return load_image(test::testdata(std::string("detector/") + name + ".png"));
}

const AnalysisOptions kTwoThreads = [] {
    AnalysisOptions options;
    options.threads = 2;
    return options;
}();

TEST(LearnedCalibration, HeldOutCoversAreCleanAndTheirStegoVersionsScoreHigher) {
    std::mt19937_64 rng = test::seeded_rng("learned calibration");
    double cover_sum = 0, stego_sum = 0;
    for (const char* name : kHeldOut) {
        const ImagePtr cover = held_out(name);
        ASSERT_TRUE(cover) << name;
        const auto clean = analyze_image(*cover, kTwoThreads);
        ASSERT_TRUE(clean);
        ASSERT_TRUE(clean->learned.judged) << name;
        EXPECT_EQ(clean->verdict, Verdict::Clean)
            << name << ": probability " << clean->learned.probability << ", rate "
            << clean->estimated_rate;
        const ImagePtr stego = scattered_pm1(*cover, rng);
        const LearnedResult changed = learned_detection(*stego, 2);
        ASSERT_TRUE(changed.judged);
        EXPECT_GT(changed.score, clean->learned.score) << name;
        cover_sum += clean->learned.probability;
        stego_sum += changed.probability;
    }
    const double n = std::size(kHeldOut);
    EXPECT_LT(cover_sum / n, 0.5);
    EXPECT_GT(stego_sum / n - cover_sum / n, 0.25);
}

// The weighted-stego test of a short start (tells.h) on the same held-out covers: none of them
// shows one, and each copy with random bits in the lowest bit of every colour value of its
// first 5% of pixels (the program's format at 0.05 bits per colour value) is "stego" for it,
// with the end placed within two blocks of 512 pixels.
TEST(LearnedCalibration, ShortSequentialStartOnHeldOutCovers) {
    std::mt19937_64 rng = test::seeded_rng("short start calibration");
    for (const char* name : kHeldOut) {
        const ImagePtr cover = held_out(name);
        ASSERT_TRUE(cover) << name;
        const auto clean = analyze_image(*cover, kTwoThreads);
        ASSERT_TRUE(clean);
        EXPECT_TRUE(clean->tells.empty()) << name << ": " << clean->tells.front().sentence;
        ImagePtr stego = copy_image(*cover);
        const int64_t written = cover->width() * cover->height() * 5 / 100;
        const int stride = stego->bytes_per_pixel();
        for (int64_t p = 0; p < written; ++p) {
            uint8_t* px = stego->row(p / stego->width()) + (p % stego->width()) * stride;
            for (int c = 0; c < 3; ++c)
                px[c] = static_cast<uint8_t>((px[c] & ~1u) | (rng() & 1));
        }
        const auto found = analyze_image(*stego, kTwoThreads);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->verdict, Verdict::Stego) << name;
        ASSERT_TRUE(found->sequential_end) << name;
        EXPECT_NEAR(static_cast<double>(*found->sequential_end), static_cast<double>(written), 1024)
            << name;
    }
}

}  // namespace
}  // namespace corvane::analysis
