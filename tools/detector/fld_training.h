// SPDX-License-Identifier: GPL-3.0-or-later
// Training an FLD ensemble (analysis/fld_ensemble.h) on feature vectors, the way Kodovsky,
// Fridrich and Holub describe it: L learners, each a Fisher linear discriminant on D features
// drawn at random and on a bootstrap sample of the training pictures, the within-class scatter
// regularised by a small multiple of its mean diagonal.
//
// Samples are given as rows of a matrix (each kDetectorFeatureCount floats) with a label and a
// group: the bootstrap draws whole groups (a cover with all its stego versions), so a learner
// never sees a cover without the stego pictures made from it or the other way round.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/fld_ensemble.h"

namespace corvane::detector {

struct Sample {
    const float* features;
    bool stego;
    int group;
};

struct TrainingOptions {
    int learners = 51;
    int subspace = 300;
    double regularisation = 1e-4;
    uint64_t seed = 1;
    int threads = 1;
};

analysis::FldEnsemble train_fld_ensemble(const std::vector<Sample>& samples, int feature_count,
                                         const TrainingOptions& options);

// The logistic map from score to probability (Platt scaling), fitted to held-out samples by
// Newton's method; sets the ensemble's calibration.
void calibrate(analysis::FldEnsemble& ensemble, const std::vector<double>& cover_scores,
               const std::vector<double>& stego_scores);

// P_E = min over thresholds of (false alarms + misses) / 2, and the error at the threshold 0.
struct Error {
    double minimal = 0;
    double at_zero = 0;
};
Error detection_error(const std::vector<double>& cover_scores,
                      const std::vector<double>& stego_scores);

}  // namespace corvane::detector
