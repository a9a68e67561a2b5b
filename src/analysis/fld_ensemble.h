// SPDX-License-Identifier: GPL-3.0-or-later
// An ensemble of Fisher linear discriminants on random feature subspaces (Kodovsky, Fridrich and
// Holub, "Ensemble classifiers for steganalysis of digital media", IEEE TIFS 2012), and the
// file it is kept in.
//
// Each learner projects its subspace of the features on its weights and subtracts its
// threshold; it was scaled when trained so that the mean projections of its training covers and
// stego pictures are -1 and +1. The ensemble's score is the mean of those projections (positive
// leans to stego); a logistic map fitted on held-out pictures turns the score into a
// probability.
//
// The spread of the learners' projections says whether the score means anything. On the
// photographs they were trained on, the learners' subspaces agree (a spread of about 1 to 3); a
// picture unlike any of them (a flat gradient, a drawing) lands wherever each learner's line
// happens to point, and their projections scatter by ten and more around a mean that is noise.
//
// The file (all numbers little-endian):
//   "CVFLD1\0\0"  8 bytes
//   uint32 feature count F, learner count L, subspace size D
//   float64 calibration slope a and offset b: probability = 1 / (1 + exp(-(a score + b)))
//   uint32 smallest and largest picture side the training covers had
//   L times: uint16 feature index x D, float32 weight x D, float32 threshold
// parse_fld_ensemble refuses anything else (wrong magic, counts of 0, an index >= F, a size
// that does not match the counts, non-finite numbers), so a damaged file cannot make scoring
// read outside the features.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::analysis {

struct FldLearner {
    std::vector<uint16_t> subspace;
    std::vector<float> weights;
    float threshold = 0;

    // The weights times the subspace's features, less the threshold.
    double project(const float* features) const;
};

struct FldEnsemble {
    uint32_t feature_count = 0;
    std::vector<FldLearner> learners;
    double calibration_slope = 1;
    double calibration_offset = 0;
    uint32_t smallest_side = 0;
    uint32_t largest_side = 0;

    // The mean scaled projection; `features` holds feature_count values.
    double score(const float* features) const;
    // The calibrated probability of the score.
    double probability(double score) const;
    // The score and the standard deviation of the scaled projections around it (the spread; 0
    // with one learner), from one pass over the learners.
    struct Assessment {
        double score = 0;
        double spread = 0;
    };
    Assessment assess(const float* features) const;
};

[[nodiscard]] std::optional<FldEnsemble> parse_fld_ensemble(const uint8_t* data, size_t size);
std::vector<uint8_t> serialize_fld_ensemble(const FldEnsemble& ensemble);

}  // namespace corvane::analysis
