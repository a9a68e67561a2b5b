// SPDX-License-Identifier: GPL-3.0-or-later
// SPAM features of one channel: the second-order subtractive pixel adjacency model of Pevny,
// Bas and Fridrich ("Steganalysis by subtractive pixel adjacency matrix", IEEE TIFS 2010).
//
// Along each of eight directions the differences of neighbouring values, clamped to -3..3, form
// a Markov chain; the feature is its transition probability P(c | a, b) for three consecutive
// differences a, b, c (7^3 = 343 values), averaged over the four straight directions (left,
// right, up, down) and over the four diagonal ones: 686 features per channel, in that order,
// index 49 (a + 3) + 7 (b + 3) + (c + 3) within each half.
//
// Counting and turning counts into features are apart so that several parts of one picture (or
// several threads) add their counts first. Each direction is counted once: the reverse direction
// walks the same pixels with the differences negated and in reverse order, so its counts follow.
#pragma once

#include <array>
#include <cstdint>

namespace corvane::analysis {

inline constexpr int kSpamTruncation = 3;
inline constexpr int kSpamBins = 343;                    // 7 x 7 x 7
inline constexpr int kSpamFeatureCount = 2 * kSpamBins;  // straight, then diagonal

// Counts of difference triples along the four directions right, down, down-right and up-right.
struct SpamCounts {
    std::array<std::array<uint32_t, kSpamBins>, 4> directions{};
    SpamCounts& operator+=(const SpamCounts& other);
};

// Adds the triples of a `width` x `height` channel whose value at (x, y) is
// values[y * stride + x * step]. Pictures narrower or lower than 4 add nothing in that direction.
void add_spam_counts(const uint8_t* values, int64_t width, int64_t height, int64_t stride, int step,
                     SpamCounts& counts);

// The 686 features from the counts; a transition whose pair (a, b) never occurred counts as 0.
void spam_features(const SpamCounts& counts, float* out);

}  // namespace corvane::analysis
