// SPDX-License-Identifier: GPL-3.0-or-later
// The learned detector's feature vector of a picture: SPAM features (spam_features.h) of the
// red, green and blue channel, then the cross-channel residual co-occurrences
// (color_residual_features.h), then the rich-model tuples summed over the channels
// (rich_residual_features.h): 3 x 686 + 441 + 1651 = 4150 values, each a frequency in 0..1.
// The first kSpamColorFeatureCount of them alone are the detector of that kind (SPAM and
// cross-channel co-occurrences) that tools/detector can still train for comparison.
//
// Pictures of up to kWholePictureLimit pixels are measured whole. Larger ones are measured on
// kSampleBands full-width bands spread evenly over the height, of kSampleBudget pixels in all:
// the features are frequencies, so a sample of that size measures them about as well as the
// whole picture, in a fixed and small time (a 24-megapixel picture costs what a 2-megapixel one
// does). Data confined to the rows between the bands goes unseen by this detector.
//
// Only the colour channels are read (alpha is not); any pixel values are valid input.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/color_residual_features.h"
#include "analysis/rich_residual_features.h"
#include "analysis/spam_features.h"
#include "engine/image.h"

namespace corvane::analysis {

inline constexpr int kSpamColorFeatureCount = 3 * kSpamFeatureCount + kColorFeatureCount;
inline constexpr int kDetectorFeatureCount = kSpamColorFeatureCount + kRichFeatureCount;
inline constexpr int64_t kWholePictureLimit = int64_t{3} << 20;
inline constexpr int64_t kSampleBudget = int64_t{2} << 20;
inline constexpr int kSampleBands = 16;

// The features of `image` (a pixel image, 24 or 32 bits), computed on up to `threads` threads
// (at least 1). Empty for an icon image.
std::vector<float> detector_features(const Image& image, int threads = 1);

}  // namespace corvane::analysis
