// SPDX-License-Identifier: GPL-3.0-or-later
// The learned detector's parts on hand-computed fixtures: SPAM transition features of a 4x4
// ramp, the cross-channel residual co-occurrences of a 4x3 picture, the rich-model tuples of a
// 7x7 plane, and the weight file's parser on damaged files. The expected values are worked out by
// hand in the comments.
#include "analysis/detector_features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "analysis/color_residual_features.h"
#include "analysis/fld_ensemble.h"
#include "analysis/learned_detector.h"
#include "analysis/rich_residual_features.h"
#include "analysis/spam_features.h"
#include "support/test_support.h"

namespace corvane::analysis {
namespace {

int spam_index(int a, int b, int c) {
    return 49 * (a + 3) + 7 * (b + 3) + (c + 3);
}

// A 4x4 channel whose every row is 0, 1, 2, 3 (worked by hand):
//   right:      one triple per row, differences x - x_next = (-1, -1, -1); left: (1, 1, 1)
//   down:       one triple per column, (0, 0, 0); up: (0, 0, 0)
//   down-right: from (0, 0) only: 0, 1, 2, 3 -> (-1, -1, -1); up-left: (1, 1, 1)
//   down-left:  from (3, 0) only: 3, 2, 1, 0 -> (1, 1, 1); up-right: (-1, -1, -1)
// Each direction's only pair (a, b) leads to its c with probability 1, a quarter each:
//   straight: P(-1 | -1, -1) 0.25, P(1 | 1, 1) 0.25, P(0 | 0, 0) 0.5
//   diagonal: P(-1 | -1, -1) 0.5,  P(1 | 1, 1) 0.5
TEST(SpamFeatures, RampKnownAnswer) {
    const uint8_t plane[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
    SpamCounts counts;
    add_spam_counts(plane, 4, 4, 4, 1, counts);
    std::vector<float> f(kSpamFeatureCount);
    spam_features(counts, f.data());
    std::vector<float> expected(kSpamFeatureCount, 0.0f);
    expected[spam_index(-1, -1, -1)] = 0.25f;
    expected[spam_index(1, 1, 1)] = 0.25f;
    expected[spam_index(0, 0, 0)] = 0.5f;
    expected[kSpamBins + spam_index(-1, -1, -1)] = 0.5f;
    expected[kSpamBins + spam_index(1, 1, 1)] = 0.5f;
    for (int i = 0; i < kSpamFeatureCount; ++i)
        EXPECT_FLOAT_EQ(f[i], expected[i]) << "feature " << i;
}

// Differences beyond 3 are clamped: a row 0, 10, 20, 30 gives (-3, -3, -3) to the right; with
// step 3 only every third byte is read (the other bytes hold 255 and must not matter).
TEST(SpamFeatures, ClampsDifferencesAndHonoursTheStep) {
    std::vector<uint8_t> row(12, 255);
    for (int x = 0; x < 4; ++x)
        row[3 * x] = static_cast<uint8_t>(10 * x);
    SpamCounts counts;
    add_spam_counts(row.data(), 4, 1, 12, 3, counts);
    EXPECT_EQ(counts.directions[0][spam_index(-3, -3, -3)], 1u);
    for (int d = 1; d < 4; ++d)
        for (const uint32_t c : counts.directions[d])
            EXPECT_EQ(c, 0u) << "direction " << d << " needs 4 rows";
}

// A 4x3 picture (rows in memory order) with red = 10 x, green = 0 and blue = 5 y. Its one inner
// pixel with a second right neighbour is (1, 1); by hand, red: v 10, left 0, right 20, next
// 30, column 10/10/10; blue: row 5/5/5/5, column 0/5/10. First-order horizontal: red 10 -> 2
// (clamped), blue 0; first-order vertical: red 0, blue 5 -> 2; every other residual is 0 in
// all channels (e.g. KB of red: -0 + 20 - 20 + 0 - 40 + 40 - 0 + 20 - 20 = 0).
TEST(ColorResidualFeatures, SmallPictureKnownAnswer) {
    std::vector<uint8_t> pixels(4 * 3 * 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = pixels.data() + 3 * (4 * y + x);
            p[0] = static_cast<uint8_t>(5 * y);   // blue
            p[1] = 0;                             // green
            p[2] = static_cast<uint8_t>(10 * x);  // red
        }
    ColorCounts counts;
    add_color_counts(pixels.data(), 4, 3, 12, 3, counts);
    std::vector<float> f(kColorFeatureCount);
    color_features(counts, f.data());
    const int expected_bins[kColorResiduals] = {
        color_bin(2, 0, 0), color_bin(0, 0, 2), color_bin(0, 0, 0), color_bin(0, 0, 0),
        color_bin(0, 0, 0), color_bin(0, 0, 0), color_bin(0, 0, 0)};
    for (int t = 0; t < kColorResiduals; ++t)
        for (int b = 0; b < kColorBins; ++b)
            EXPECT_FLOAT_EQ(f[t * kColorBins + b], b == expected_bins[t] ? 1.0f : 0.0f)
                << "residual " << t << " bin " << b;
}

TEST(ColorResidualFeatures, NegatedTriplesShareABinAndAllBinsAreUsed) {
    std::vector<bool> used(kColorBins, false);
    for (int r = -2; r <= 2; ++r)
        for (int g = -2; g <= 2; ++g)
            for (int b = -2; b <= 2; ++b) {
                EXPECT_EQ(color_bin(r, g, b), color_bin(-r, -g, -b));
                ASSERT_GE(color_bin(r, g, b), 0);
                ASSERT_LT(color_bin(r, g, b), kColorBins);
                used[static_cast<size_t>(color_bin(r, g, b))] = true;
            }
    EXPECT_EQ(std::count(used.begin(), used.end(), true), kColorBins);
}

// A 7x7 plane with value x + 2y has one 4x4 block of inner pixels (x, y = 1..4). There, by
// hand: right 1, left -1, down 2, up -2 (codes 1, -1, 2, -2 at step 1); every second-order,
// third-order and KB residual of a plane this flat is 0. Each inner row holds one row tuple and
// each inner column one column tuple: 4 of each.
//   0: rows (1,1,1,1) x 4, columns (2,2,2,2) x 4                      -> half each
//   1: max(right, down) 2 and min 1 (counted negated, -1), both ways  -> (2,2,2,2), (-1,...) half
//   each 2: max of the four 2, min -2 (negated: 2)                          -> (2,2,2,2) only 3..6:
//   (0,0,0,0) only
TEST(RichResidualFeatures, SmallPlaneKnownAnswer) {
    uint8_t plane[49];
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            plane[7 * y + x] = static_cast<uint8_t>(x + 2 * y);
    RichCounts counts;
    add_rich_counts(plane, 7, 7, 7, 1, counts);
    std::vector<float> f(kRichFeatureCount);
    rich_features(counts, f.data());
    struct Bin {
        int submodel;
        int value;  // the tuple (value, value, value, value)
        float share;
    };
    const Bin expected[] = {{0, 1, 0.5f}, {0, 2, 0.5f}, {1, 2, 0.5f}, {1, -1, 0.5f}, {2, 2, 1.0f},
                            {3, 0, 1.0f}, {4, 0, 1.0f}, {5, 0, 1.0f}, {6, 0, 1.0f}};
    std::vector<float> want(kRichFeatureCount, 0.0f);
    int offset[kRichSubmodels] = {};
    for (int m = 1; m < kRichSubmodels; ++m)
        offset[m] = offset[m - 1] + (kRichIsMinmax[m - 1] ? kRichMinmaxBins : kRichPlainBins);
    for (const Bin& b : expected)
        want[static_cast<size_t>(offset[b.submodel] + rich_bin(kRichIsMinmax[b.submodel], b.value,
                                                               b.value, b.value, b.value))] +=
            b.share;
    for (int i = 0; i < kRichFeatureCount; ++i)
        EXPECT_FLOAT_EQ(f[i], want[i]) << "feature " << i;

    RichCounts none;
    add_rich_counts(plane, 6, 7, 7, 1, none);  // too narrow for a row tuple of inner pixels
    for (const auto& tuples : none.tuples)
        for (const uint32_t c : tuples)
            EXPECT_EQ(c, 0u);
}

// Cutting the rows into stretches of one row (the least memory) or of many gives the same
// counts, on a random 40 x 150 plane whose 147 rows of inner pixels make stretches of 61, 61
// and 25 rows by default.
TEST(RichResidualFeatures, CountsDoNotDependOnTheStretches) {
    std::mt19937_64 rng = test::seeded_rng("rich stretches");
    std::vector<uint8_t> plane(40 * 150);
    for (uint8_t& v : plane)
        v = static_cast<uint8_t>(100 + rng() % 9);
    RichCounts whole, cut;
    add_rich_counts(plane.data(), 40, 150, 40, 1, whole);
    add_rich_counts(plane.data(), 40, 150, 40, 1, cut, 1);
    EXPECT_EQ(whole.tuples, cut.tuples);
    EXPECT_GT(whole.tuples[6][static_cast<size_t>(312)], 0u);  // (0, 0, 0, 0) of KB
}

// The rich model's folds: a plain residual's tuple shares its bin with its negation and its
// reversal (169 bins), a minmax tuple only with its reversal (325 bins); every bin is used.
TEST(RichResidualFeatures, FoldsTuplesIntoTheRichModelsBins) {
    for (const bool minmax : {false, true}) {
        const int bins = minmax ? kRichMinmaxBins : kRichPlainBins;
        std::vector<bool> used(static_cast<size_t>(bins), false);
        for (int i = 0; i < kRichTuples; ++i) {
            const int a = i / 125 - 2, b = i / 25 % 5 - 2, c = i / 5 % 5 - 2, d = i % 5 - 2;
            const int bin = rich_bin(minmax, a, b, c, d);
            ASSERT_GE(bin, 0);
            ASSERT_LT(bin, bins);
            used[static_cast<size_t>(bin)] = true;
            EXPECT_EQ(bin, rich_bin(minmax, d, c, b, a));
            if (!minmax) {
                EXPECT_EQ(bin, rich_bin(minmax, -a, -b, -c, -d));
            }
        }
        EXPECT_EQ(std::count(used.begin(), used.end(), true), bins) << "minmax " << minmax;
    }
    EXPECT_NE(rich_bin(true, 1, 0, 0, 0), rich_bin(true, -1, 0, 0, 0));
}

FldEnsemble small_ensemble() {
    FldEnsemble e;
    e.feature_count = 5;
    e.calibration_slope = 2;
    e.calibration_offset = -1;
    e.smallest_side = 256;
    e.largest_side = 512;
    e.learners.push_back({{0, 4}, {1.0f, -2.0f}, 0.5f});
    e.learners.push_back({{1, 2}, {0.5f, 0.25f}, -1.0f});
    return e;
}

// Scores by hand for features 1, 2, 3, 4, 5: learner 1: 1 - 10 - 0.5 = -9.5; learner 2:
// 1 + 0.75 + 1 = 2.75; mean -3.375, each 6.125 from it (the spread); probability
// 1 / (1 + e^(-(2 x -3.375 - 1))).
TEST(FldEnsemble, ScoresAndSurvivesARoundTrip) {
    const FldEnsemble e = small_ensemble();
    const float features[5] = {1, 2, 3, 4, 5};
    EXPECT_DOUBLE_EQ(e.score(features), -3.375);
    EXPECT_DOUBLE_EQ(e.assess(features).score, -3.375);
    EXPECT_DOUBLE_EQ(e.assess(features).spread, 6.125);
    EXPECT_NEAR(e.probability(-3.375), 1 / (1 + std::exp(7.75)), 1e-15);
    const std::vector<uint8_t> bytes = serialize_fld_ensemble(e);
    const auto back = parse_fld_ensemble(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->feature_count, 5u);
    EXPECT_EQ(back->smallest_side, 256u);
    EXPECT_EQ(back->largest_side, 512u);
    EXPECT_DOUBLE_EQ(back->score(features), -3.375);
    EXPECT_DOUBLE_EQ(back->calibration_slope, 2);
}

TEST(FldEnsemble, RefusesDamagedFiles) {
    const std::vector<uint8_t> good = serialize_fld_ensemble(small_ensemble());
    struct Case {
        const char* what;
        size_t offset;  // byte to change, or the size to cut to when `cut`
        uint8_t value;
        bool cut;
    };
    const Case cases[] = {
        {"wrong magic", 0, 'X', false},
        {"feature count 0", 8, 0, false},
        {"no learners", 12, 0, false},
        {"subspace larger than the features", 16, 9, false},
        {"an index past the features", 44, 5, false},
        {"a NaN weight", 44 + 4 + 3, 0xff, false},
        {"cut short", 60, 0, true},
        {"header only", 44, 0, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        if (c.cut) {
            bytes.resize(c.offset);
        } else {
            bytes[c.offset] = c.value;
            if (std::strcmp(c.what, "a NaN weight") == 0)
                bytes[c.offset - 1] = 0xc0;  // 0x7fc00000 / 0xffc00000: a quiet NaN
        }
        EXPECT_FALSE(parse_fld_ensemble(bytes.data(), bytes.size())) << c.what;
    }
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(parse_fld_ensemble(longer.data(), longer.size())) << "a trailing byte";
}

// Pictures unlike any photograph scatter the learners' projections: a flat colour, a gray ramp
// one level a column, and a diagonal colour gradient are not judged, and say why.
TEST(LearnedDetector, SyntheticPicturesAreNotJudged) {
    struct Case {
        const char* what;
        int (*value)(int x, int y, int channel);
    };
    const Case cases[] = {
        {"flat colour", [](int, int, int c) { return 120 + 10 * c; }},
        {"gray ramp", [](int x, int, int) { return x; }},
        {"colour gradient", [](int x, int y, int c) { return (x + y) / (2 + c) + 20 * c; }},
    };
    for (const Case& c : cases) {
        const ImagePtr image = create_image(256, 256, 24);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                for (int k = 0; k < 3; ++k)
                    image->row(y)[3 * x + k] = static_cast<uint8_t>(c.value(x, y, k));
        const LearnedResult r = learned_detection(*image, 2);
        EXPECT_FALSE(r.judged) << c.what << ": probability " << r.probability;
        EXPECT_TRUE(r.unlike_training) << c.what;
        EXPECT_GT(r.spread, kLearnedSpreadLimit) << c.what;
    }
}

TEST(LearnedDetector, BuiltInWeightsParseAndSmallPicturesAreNotJudged) {
    const FldEnsemble* e = built_in_detector();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->feature_count, static_cast<uint32_t>(kDetectorFeatureCount));
    const ImagePtr tiny = create_image(64, 64, 24);
    const LearnedResult r = learned_detection(*tiny);
    EXPECT_FALSE(r.judged);
    EXPECT_TRUE(std::isnan(r.probability));
    EXPECT_EQ(r.trained_smallest_side, e->smallest_side);
}

// A large picture is measured on bands; the features of a picture made of one repeated row are
// the same whether measured whole or sampled, except that the sample has fewer rows. The
// rich-model tuples come near only: they pool row and column tuples in one table, and a band of
// 64 rows loses more column tuples (six rows) than row tuples (three) at its ends, which moves
// a share of about a half by about 0.012.
TEST(DetectorFeatures, SampledBandsOfAUniformPictureMatchTheWhole) {
    const int64_t width = 2048;
    const ImagePtr big = create_image(width, 2048, 24);   // 4 Mpx: sampled
    const ImagePtr small = create_image(width, 512, 24);  // 1 Mpx: whole
    for (const Image* image : {big.get(), small.get()})
        for (int64_t y = 0; y < image->height(); ++y)
            for (int64_t x = 0; x < width * 3; ++x)
                const_cast<Image*>(image)->row(y)[x] = static_cast<uint8_t>((x * 7) % 251);
    const std::vector<float> a = detector_features(*big, 2);
    const std::vector<float> b = detector_features(*small, 1);
    ASSERT_EQ(a.size(), static_cast<size_t>(kDetectorFeatureCount));
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], i < kSpamColorFeatureCount ? 1e-6 : 0.02) << "feature " << i;
}

}  // namespace
}  // namespace corvane::analysis
