// SPDX-License-Identifier: GPL-3.0-or-later
// A subset of the spatial rich model (Fridrich and Kodovsky, "Rich models for steganalysis of
// digital images", IEEE TIFS 2012): co-occurrences of four neighbouring quantized residuals, the
// part of the model that sees +-1 changes best, summed over the red, green and blue channels as
// the colour rich model does (Goljan, Fridrich and Cogranne, WIFS 2014).
//
// At each pixel far enough from the border (one pixel left and above, two right and below) each
// residual is divided by its step q, rounded and clamped to -2..2 (residual_quantizer.h). Four
// such codes in a row, horizontally or vertically, make one of 625 tuples. The submodels, in
// this order:
//   0 first order          right x[i+1] - x[i] along rows; down the same along columns   q 1
//   1 first-order minmax   max and min of the right and down residuals, both ways        q 1
//   2 first-order minmax   max and min of the right, left, up and down residuals, both   q 1
//   3 second order         x[i-1] - 2 x[i] + x[i+1] along rows; the same along columns   q 2
//   4 second-order minmax  max and min of the horizontal and vertical ones, both ways    q 2
//   5 third order          -x[i-1] + 3 x[i] - 3 x[i+1] + x[i+2], rows; columns           q 3
//   6 3 x 3 "KB"           [-1 2 -1; 2 -4 2; -1 2 -1], both ways                         q 4
// Symmetries fold the tuples into bins, as in the rich model: a plain residual's tuple, its
// negation and its reversal share a bin (169 bins); a max tuple shares with the negated min
// tuple and with its reversal (325 bins). Each submodel is normalised to sum to 1.
//
// Counting and turning counts into features are apart, so that the three channels, several
// bands and several threads add their counts first.
#pragma once

#include <array>
#include <cstdint>

namespace corvane::analysis {

inline constexpr int kRichSubmodels = 7;
inline constexpr int kRichTuples = 625;      // 5^4
inline constexpr int kRichPlainBins = 169;   // sign and reversal folded
inline constexpr int kRichMinmaxBins = 325;  // reversal folded (min is folded into max)
inline constexpr bool kRichIsMinmax[kRichSubmodels] = {false, true,  true, false,
                                                       true,  false, false};
inline constexpr int kRichFeatureCount = 4 * kRichPlainBins + 3 * kRichMinmaxBins;  // 1651

struct RichCounts {
    // Per submodel, the tuples before folding: index 125 a + 25 b + 5 c + d for the codes a..d
    // (0..4) in walking order; a min tuple is counted at its negation's index.
    std::array<std::array<uint32_t, kRichTuples>, kRichSubmodels> tuples{};
    RichCounts& operator+=(const RichCounts& other);
};

// The bytes of residual codes add_rich_counts keeps at a time, for as many rows as fit (61 at
// most), and at least four rows whatever the width: a picture a million pixels wide takes
// 52 MB there, a seventh of its own pixels.
inline constexpr int64_t kRichCodeBudget = int64_t{4} << 20;

// Adds the tuples of a `width` x `height` channel whose value at (x, y) is
// values[y * stride + x * step]. A channel narrower or lower than 7 adds nothing. The counts do
// not depend on `code_budget`, only the memory and time do.
void add_rich_counts(const uint8_t* values, int64_t width, int64_t height, int64_t stride, int step,
                     RichCounts& counts, int64_t code_budget = kRichCodeBudget);

// The 1651 features: each submodel's folded bins divided by its total (all 0 when it has none).
void rich_features(const RichCounts& counts, float* out);

// The bin of tuple (a, b, c, d), each -2..2, in a plain or a minmax submodel; exposed for the
// tests.
int rich_bin(bool minmax, int a, int b, int c, int d);

}  // namespace corvane::analysis
