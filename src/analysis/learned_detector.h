// SPDX-License-Identifier: GPL-3.0-or-later
// The learned detector: the detector features (detector_features.h) scored by the FLD ensemble
// built into the program (resources/detector.fld, made by tools/detector; docs/analysis.md says
// how and on what), and its calibrated probability that the picture carries embedded data.
//
// What it was trained for: +-1 embedding scattered over the picture and content-adaptive (HILL),
// lowest-bit replacement at scattered places and the program's own sequential format, at 0.1
// to 0.4 bits per colour value (the sequential format from 0.05), on tiles of photographs whose
// sides were within the trained range below. It is far less sure outside that: pictures from other
// sources (cover-source mismatch: another camera, scans, screenshots, drawings, pictures resized or
// sharpened by an editor) can score higher or lower than the photographs it was calibrated on.
#pragma once

#include <cstdint>
#include <limits>

#include "analysis/fld_ensemble.h"
#include "engine/image.h"

namespace corvane::analysis {

// What the JSON says beside the probability.
inline constexpr const char* kLearnedNote =
    "Trained on 256 to 512 pixel tiles of Debian wallpaper photographs; pictures from other "
    "sources (other cameras, scans, screenshots, drawings, edited pictures) can score higher or "
    "lower than these (cover-source mismatch).";

// Pictures with a side below this are not judged: the features of so few pixels are too noisy.
inline constexpr int64_t kLearnedMinSide = 128;

// Pictures whose learners' projections spread more than this (FldEnsemble::spread) are not
// judged either: they are unlike the photographs the detector knows, and its score of them
// means nothing. Set with tools/detector above every picture of the held-out tune covers and
// their stego versions (10.25 at most; docs/analysis.md) and below the flat and synthetic
// pictures tried (11 to 23).
inline constexpr double kLearnedSpreadLimit = 10.5;

struct LearnedResult {
    bool judged = false;           // false: too small, an icon, unlike the training pictures, or no
                                   // usable built-in detector
    bool unlike_training = false;  // not judged because of the spread (kLearnedSpreadLimit)
    double spread = std::numeric_limits<double>::quiet_NaN();       // when measured
    double probability = std::numeric_limits<double>::quiet_NaN();  // 0..1 when judged
    double score = std::numeric_limits<double>::quiet_NaN();  // the ensemble's mean projection
    uint32_t trained_smallest_side = 0;  // the training covers' sides (0 without a detector)
    uint32_t trained_largest_side = 0;
};

// The built-in ensemble, parsed once; null when its bytes do not parse (a build fault).
const FldEnsemble* built_in_detector();

// Scores `image` on up to `threads` threads.
LearnedResult learned_detection(const Image& image, int threads = 1);

}  // namespace corvane::analysis
