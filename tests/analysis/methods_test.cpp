// SPDX-License-Identifier: GPL-3.0-or-later
// The single methods on hand-built histograms, rows and counts. Expected values were worked out
// by hand from the definitions in the headers; tail probabilities are those of published
// chi-square tables (df 1 at 3.841: 0.05; df 2 at 2: e^-1; df 3 at 20: 1.697e-4).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "analysis/chi_square.h"
#include "analysis/low_bits_test.h"
#include "analysis/rs_analysis.h"
#include "analysis/sample_pairs.h"
#include "analysis/verdict.h"
#include "analysis/weighted_stego.h"

namespace corvane::analysis {
namespace {

TEST(ChiSquareTail, MatchesTables) {
    struct Case {
        double x, dof, p;
    };
    const Case cases[] = {
        {3.841459, 1, 0.05}, {2, 2, 0.367879}, {20, 3, 1.6974e-4},
        {5, 1, 0.025347},    {0, 4, 1},        {-1, 4, 1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(chi_square_upper_tail(c.x, c.dof), c.p, 1e-6) << c.x << " " << c.dof;
}

TEST(ChiSquareAttack, EqualPairsLookEmbeddedUnequalPairsNatural) {
    Histogram equal{};
    equal[100] = 20;
    equal[101] = 20;
    equal[50] = 10;
    equal[51] = 10;
    const ChiSquareResult even = chi_square_attack(equal);
    EXPECT_EQ(even.categories, 2);
    EXPECT_DOUBLE_EQ(even.statistic, 0);
    EXPECT_DOUBLE_EQ(even.p_value, 1);

    // 30 against 10: mean 20, (30 - 20)^2 / 20 = 5, one category judged with one degree.
    Histogram unequal{};
    unequal[100] = 30;
    unequal[101] = 10;
    unequal[7] = 4;  // mean 2: too few values to count
    const ChiSquareResult skewed = chi_square_attack(unequal);
    EXPECT_EQ(skewed.categories, 1);
    EXPECT_DOUBLE_EQ(skewed.statistic, 5);
    EXPECT_NEAR(skewed.p_value, 0.025347, 1e-6);

    const ChiSquareResult empty = chi_square_attack(Histogram{});
    EXPECT_EQ(empty.categories, 0);
    EXPECT_EQ(empty.p_value, 0);
}

TEST(PairBalance, FairSplitsScoreZeroOneSidedPairsHigh) {
    Histogram fair{};
    fair[10] = 5;
    fair[11] = 5;
    fair[40] = 1;  // a single value says nothing
    // (5 - 5)^2 / 10 - 1 = -1 over a variance of 2 - 2/10.
    EXPECT_NEAR(pair_balance_z(fair), -1 / std::sqrt(1.8), 1e-12);

    Histogram one_sided{};
    one_sided[10] = 8;
    // 64 / 8 - 1 = 7 over sqrt(2 - 2/8).
    EXPECT_NEAR(pair_balance_z(one_sided), 7 / std::sqrt(1.75), 1e-12);
    EXPECT_EQ(pair_balance_z(Histogram{}), 0);
}

TEST(LowBitsUniformity, FlatRunsHoldSlopedRunsFail) {
    Histogram flat{};
    for (int v = 0; v < 4; ++v)
        flat[v] = 10;
    EXPECT_DOUBLE_EQ(low_bits_uniformity(flat, 2).p_value, 1);

    // 10, 10, 10, 30: mean 15, (25 + 25 + 25 + 225) / 15 = 20 with 3 degrees.
    Histogram sloped = flat;
    sloped[3] = 30;
    const ChiSquareResult r = low_bits_uniformity(sloped, 2);
    EXPECT_EQ(r.categories, 1);
    EXPECT_DOUBLE_EQ(r.statistic, 20);
    EXPECT_NEAR(r.p_value, 1.6974e-4, 1e-7);

    // The same four values as one run of 8 (four of them empty): mean 7.5, not flat either.
    EXPECT_EQ(low_bits_uniformity(sloped, 3).categories, 1);
    EXPECT_LT(low_bits_uniformity(sloped, 3).p_value, 1e-6);
    EXPECT_EQ(low_bits_uniformity(sloped, 0).p_value, 0);
    EXPECT_EQ(low_bits_uniformity(sloped, 5).p_value, 0);
}

TEST(SamplePairs, ClassifiesPairsAndSolves) {
    struct Case {
        std::vector<uint8_t> row;
        SpaCounts counts;
        double rate;
    };
    // (4,6) X, (6,6) Z, (6,7) W, (7,4) Y: 0.25 p^2 - 0.5 p + 0.25 = 0, p = 1.
    // (4,6) X, (6,6) Z, (6,6) Z, (6,9) Y, (9,8) W: 0.3 p^2 - 0.6 p + 0.2 = 0, p = 1 - 1/sqrt 3.
    // A flat row: every pair in Z, p = 0.
    const Case cases[] = {
        {{4, 6, 6, 7, 4}, {1, 2, 1, 1}, 1.0},
        {{4, 6, 6, 6, 9, 8}, {1, 2, 2, 1}, 0.4226497},
        {{9, 9, 9, 9}, {0, 0, 3, 0}, 0.0},
    };
    for (const Case& c : cases) {
        SpaCounts counts;
        const auto width = static_cast<int64_t>(c.row.size());
        spa_count_row(c.row.data(), 1, 0, width, width, counts);
        EXPECT_EQ(counts.x, c.counts.x);
        EXPECT_EQ(counts.y, c.counts.y);
        EXPECT_EQ(counts.z, c.counts.z);
        EXPECT_EQ(counts.w, c.counts.w);
        EXPECT_NEAR(spa_estimate(counts), c.rate, 1e-6);
    }
    // A segment counts only the pairs that start in it.
    SpaCounts part;
    const uint8_t row[] = {4, 6, 6, 7, 4};
    spa_count_row(row, 1, 2, 5, 5, part);
    EXPECT_EQ(part.pairs(), 2u);
    EXPECT_TRUE(std::isnan(spa_estimate(SpaCounts{})));
}

TEST(SamplePairs, PairsBetweenChannelsAndRows) {
    // Four bytes a pixel; the fourth (alpha) is left out. (10,10,10): two Z. (10,11,10): W and
    // W. (20,25,30): Y, then X. Z and W make 4 of the 6 pairs: close. 1/3 p^2 - 2/3 p + 1/3 = 0:
    // a double root at p = 1, as a gray picture with every lowest bit random gives.
    const uint8_t pixels[] = {10, 10, 10, 255, 10, 11, 10, 255, 20, 25, 30, 255};
    SpaCounts counts;
    spa_count_pixels(pixels, 4, 0, 3, counts);
    EXPECT_EQ(counts.x, 1u);
    EXPECT_EQ(counts.y, 3u);
    EXPECT_EQ(counts.z, 2u);
    EXPECT_EQ(counts.w, 2u);
    EXPECT_TRUE(spa_pairs_close(counts));
    EXPECT_NEAR(spa_estimate(counts), 1, 1e-6);

    SpaCounts later;
    spa_count_pixels(pixels, 4, 1, 3, later);
    EXPECT_EQ(later.pairs(), 4u);

    // A colourful pixel: (2,100) and (100,200) are both X, nothing close.
    const uint8_t colour[] = {2, 100, 200};
    SpaCounts far;
    spa_count_pixels(colour, 3, 0, 1, far);
    EXPECT_EQ(far.x, 2u);
    EXPECT_FALSE(spa_pairs_close(far));
    EXPECT_FALSE(spa_pairs_close(SpaCounts{}));

    // Pairs with a value in 0, 1, 254 or 255 are left out, so a saturated channel's clipped
    // values never count: (1,100), (100,254) and (255,0) make no pairs, (2,253) does.
    const uint8_t clipped[] = {1, 100, 254, 255, 255, 0, 2, 253, 3};
    SpaCounts ends;
    spa_count_pixels(clipped, 3, 0, 3, ends);
    EXPECT_EQ(ends.pairs(), 2u);

    // Vertical neighbours: (4,6) X, (9,9) Z, (7,6) W, (5,2) Y; from x = 1 only the last three.
    const uint8_t above[] = {4, 9, 7, 5};
    const uint8_t below[] = {6, 9, 6, 2};
    SpaCounts columns;
    spa_count_columns(above, below, 1, 0, 4, columns);
    EXPECT_EQ(columns.x, 1u);
    EXPECT_EQ(columns.y, 2u);
    EXPECT_EQ(columns.z, 1u);
    EXPECT_EQ(columns.w, 1u);
    SpaCounts right;
    spa_count_columns(above, below, 1, 1, 4, right);
    EXPECT_EQ(right.pairs(), 3u);
    EXPECT_EQ(right.x, 0u);
}

TEST(SamplePairs, NearestRateWhereNoisePassesTheDoubleRoot) {
    struct Case {
        SpaCounts counts;
        double exact, nearest;  // NaN: no real root
    };
    const double none = std::nan("");
    const Case cases[] = {
        // 51 W against 49 Z: 0.5 p^2 - p + 0.51 has no real root; its vertex is p = 1.
        {{0, 51, 49, 51}, none, 1.0},
        // A ramp's row: 127 X, 128 W; 64/255 p^2 - 1/255 p + 1/255, vertex at 1/128.
        {{127, 128, 0, 128}, none, 0.0078125},
        // A real root stays as it is.
        {{1, 2, 1, 1}, 1.0, 1.0},
        {{}, none, none},
    };
    for (const Case& c : cases) {
        const double exact = spa_estimate(c.counts);
        const double nearest = spa_estimate_nearest(c.counts);
        if (std::isnan(c.exact))
            EXPECT_TRUE(std::isnan(exact)) << exact;
        else
            EXPECT_NEAR(exact, c.exact, 1e-6);
        if (std::isnan(c.nearest))
            EXPECT_TRUE(std::isnan(nearest)) << nearest;
        else
            EXPECT_NEAR(nearest, c.nearest, 1e-9);
    }
}

TEST(WeightedStego, ResidualsOfOneValue) {
    // 11 with neighbours 10, 10 (row), 10 (below), 12 (above): prediction 10.5, neighbour
    // variance 0.75, weight 1 / 5.75; odd, so the product is +0.5 and the rate 2 x 0.5 = 1.
    const uint8_t below[] = {10, 10, 10}, row[] = {10, 11, 10}, above[] = {12, 12, 12};
    WsSums sums;
    ws_count_row(below, row, above, 1, 1, 2, 3, sums);
    EXPECT_NEAR(sums.weight, 1 / 5.75, 1e-12);
    EXPECT_NEAR(sums.weighted, 0.5 / 5.75, 1e-12);
    EXPECT_NEAR(ws_rate(sums), 1.0, 1e-12);
    // At the left edge the right neighbour stands in for the left, and below for above: 10 with
    // 11, 11, 10, 10 predicts 10.5; even, so the product is +0.5 again.
    WsSums edge;
    ws_count_row(below, row, nullptr, 1, 0, 1, 3, edge);
    EXPECT_NEAR(ws_rate(edge), 1.0, 1e-12);
    // Values at the ends of the range, or beside them, are left out.
    const uint8_t bright[] = {253, 254, 252};
    WsSums clipped;
    ws_count_row(nullptr, bright, nullptr, 1, 0, 3, 3, clipped);
    EXPECT_EQ(clipped.weight, 0);
    EXPECT_EQ(ws_rate(clipped), 0);
}

TEST(WeightedStego, FindsTheEndOfAFullyReplacedStart) {
    // Four blocks at rate 1, then twelve at +-0.1: the rest's scatter (0.011) is below the floor
    // of 0.1, so z = 1 / sqrt(0.1 x (1/4 + 1/12)) = 5.477 at the boundary after block 4.
    std::vector<WsSums> blocks(4, WsSums{0.5, 1});
    for (int b = 0; b < 12; ++b)
        blocks.push_back({b % 2 ? 0.05 : -0.05, 1});
    const PrefixChange found = find_prefix_change(blocks, 0.5, 0.3, 1);
    EXPECT_EQ(found.block, 4);
    EXPECT_NEAR(found.z, 5.477, 1e-3);
    EXPECT_NEAR(found.prefix_rate, 1.0, 1e-12);
    EXPECT_NEAR(found.suffix_rate, 0.0, 1e-12);
    // No boundary whose start measures 1.5, none with fewer than 9 blocks a side.
    EXPECT_EQ(find_prefix_change(blocks, 1.5, 0.3, 1).block, 0);
    EXPECT_EQ(find_prefix_change(blocks, 0.5, 0.3, 9).block, 0);
}

TEST(RsAnalysis, ClassifiesGroupsUnderBothFlips) {
    // 10 12 12 10 (roughness 4): flipping the middle gives 10 13 13 10 (6, regular); the shifted
    // flip gives 10 11 11 10 (2, singular). With every lowest bit flipped first, 11 13 13 11 (4)
    // becomes 11 12 12 11 (2, singular) and 11 14 14 11 (6, regular). The two trailing values
    // make no whole group.
    const uint8_t row[] = {10, 12, 12, 10, 50, 60};
    RsTally tally;
    tally.count_row(row, 1, 0, 6, 6);
    const RsCounts counts = tally.counts();
    EXPECT_EQ(counts.groups, 1u);
    EXPECT_EQ(counts.regular[0][0], 1u);
    EXPECT_EQ(counts.singular[0][0], 0u);
    EXPECT_EQ(counts.regular[0][1], 0u);
    EXPECT_EQ(counts.singular[0][1], 1u);
    EXPECT_EQ(counts.singular[1][0], 1u);
    EXPECT_EQ(counts.regular[1][1], 1u);

    // Groups start at multiples of 4: a segment from 1 holds none of a 6-wide row.
    RsTally later;
    later.count_row(row, 1, 1, 6, 6);
    const RsCounts none = later.counts();
    EXPECT_EQ(none.groups, 0u);
    EXPECT_TRUE(std::isnan(rs_estimate(none)));

    // A group with a value in 0, 1, 254 or 255 is left out: of these three only the middle one
    // counts.
    const uint8_t ends[] = {10, 12, 254, 10, 10, 12, 12, 10, 1, 12, 12, 10};
    RsTally ends_tally;
    ends_tally.count_row(ends, 1, 0, 12, 12);
    EXPECT_EQ(ends_tally.counts().groups, 1u);

    // A flat row: every flip roughens it equally on both sides, so the rate is 0.
    const uint8_t flat[] = {7, 7, 7, 7, 7, 7, 7, 7};
    RsTally flat_tally;
    flat_tally.count_row(flat, 1, 0, 8, 8);
    const RsCounts flat_counts = flat_tally.counts();
    EXPECT_EQ(flat_counts.groups, 2u);
    EXPECT_NEAR(rs_estimate(flat_counts), 0, 1e-12);
}

TEST(Verdict, CombinesAndDecides) {
    const double none = std::nan("");
    struct Rate {
        double rs, spa, walk, combined;
    };
    const Rate rates[] = {
        {0.2, 0.4, none, 0.3},    // the mean of the two
        {0.2, 0.4, 0.35, 0.35},   // a share within 0.1 + 0.3 x 0.3 of it replaces it
        {0.2, 0.4, 0.9, 0.3},     // a share that disagrees is left out
        {-0.1, 0.1, none, 0.05},  // clamped before the mean
        {none, none, none, 0},   {1.3, none, none, 1},
        {none, none, 0.7, 0},  // balanced pairs without a measured rate
    };
    for (const Rate& r : rates)
        EXPECT_DOUBLE_EQ(combine_channel_rate(r.rs, r.spa, r.walk), r.combined);
    // The rate between a gray picture's channels replaces RS and sample pair analysis.
    EXPECT_DOUBLE_EQ(combine_channel_rate(0.2, 0.4, none, 0.05), 0.05);
    EXPECT_DOUBLE_EQ(combine_channel_rate(0.2, 0.4, 0.12, 0.05), 0.12);
    EXPECT_DOUBLE_EQ(combine_channel_rate(none, none, none, -0.02), 0);

    struct Segments {
        double prefix, suffix;
        bool confirmed;
    };
    const Segments segments[] = {
        {0.9, 0.05, true},  {0.6, 0.1, true}, {0.9, none, true},  // nothing after the end
        {0.55, 0.0, false},                                       // too low before the end
        {0.9, 0.6, false},                                        // as high after it
        {none, 0.0, false},
    };
    for (const Segments& g : segments)
        EXPECT_EQ(segments_confirm(g.prefix, g.suffix), g.confirmed) << g.prefix << " " << g.suffix;

    struct End {
        WalkEndCandidates candidates;
        double share;
    };
    const End ends[] = {
        {{false, 0.30, 0.25, 100, 0.24}, 0.25},  // the pair end, agreeing, wins
        {{false, 0.30, 0.25, 10, 0.24}, 0.30},   // too little gain: the balance end
        {{false, 0.80, 0.70, 100, 0.24}, none},  // neither agrees with the rate
        {{true, none, 0.50, 100, 0.95}, 1.0},    // the whole walk
        {{true, none, 0.50, 100, 0.60}, 0.50},   // too low a rate for the whole walk
        {{true, 1.0, none, 0, 0.60}, none},
        {{false, 0.30, 0.25, 100, none}, none},  // no rate to check against
        // Segments that confirm an end that the whole picture's rate does not: a fully
        // embedded quarter of a picture whose rate the methods underestimate.
        {{false, none, 0.25, 15, 0.08, 0.95, 0.02}, 0.25},
        {{false, none, 0.25, 5, 0.08, 0.95, 0.02}, none},    // too little gain even so
        {{false, none, 0.25, 100, 0.08, 0.50, 0.02}, none},  // the part before is not full
        {{false, 0.25, 0.60, 100, 0.08, 0.95, 0.90, 0.90, 0.0}, 0.25},  // the balance end
        {{false, 0.25, 0.60, 100, none, 0.95, 0.90, 0.90, 0.0}, 0.25},  // no rate needed
    };
    for (const End& e : ends) {
        const double share = choose_walk_end(e.candidates);
        if (std::isnan(e.share))
            EXPECT_TRUE(std::isnan(share)) << share;
        else
            EXPECT_DOUBLE_EQ(share, e.share);
    }

    EXPECT_EQ(decide_verdict(0, false), Verdict::Clean);
    EXPECT_EQ(decide_verdict(kStegoRate, false), Verdict::Stego);
    EXPECT_STREQ(verdict_name(Verdict::Clean), "clean");
    EXPECT_STREQ(verdict_name(Verdict::Suspicious), "suspicious");
    EXPECT_STREQ(verdict_name(Verdict::Stego), "stego");
}

// The learned probability and the rate each give a verdict; the stronger one is the picture's.
// A probability that was not measured (NaN) says nothing; a sequential end counts only where
// the thresholds say so.
TEST(Verdict, CombinesTheRateWithTheLearnedProbability) {
    const VerdictThresholds t{0.4, 0.2, 0.95, 0.8, 0};
    const double none = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double rate;
        bool sequential;
        double probability;
        Verdict verdict;
    };
    const Case cases[] = {
        {0, false, none, Verdict::Clean},       {0, false, 0.79, Verdict::Clean},
        {0, false, 0.8, Verdict::Suspicious},   {0, false, 0.95, Verdict::Stego},
        {0.2, false, 0.1, Verdict::Suspicious}, {0.4, false, 0.1, Verdict::Stego},
        {0.4, false, 0.85, Verdict::Stego},     {0.2, false, 0.99, Verdict::Stego},
        {0, true, 0.1, Verdict::Suspicious},    {0, true, 0.97, Verdict::Stego},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_verdict(c.rate, c.sequential, c.probability, t), c.verdict)
            << "rate " << c.rate << " sequential " << c.sequential << " probability "
            << c.probability;
    }
    VerdictThresholds larger_ends = t;
    larger_ends.sequential_rate = 0.1;
    EXPECT_EQ(decide_verdict(0.05, true, 0.1, larger_ends), Verdict::Clean);
    EXPECT_EQ(decide_verdict(0.1, true, 0.1, larger_ends), Verdict::Suspicious);
    EXPECT_EQ(decide_verdict(0.1, false, 0.1, larger_ends), Verdict::Clean);
    EXPECT_EQ(learned_verdict(none), Verdict::Clean);
    EXPECT_EQ(stronger_verdict(Verdict::Suspicious, Verdict::Clean), Verdict::Suspicious);
    EXPECT_EQ(stronger_verdict(Verdict::Suspicious, Verdict::Stego), Verdict::Stego);
}

}  // namespace
}  // namespace corvane::analysis
