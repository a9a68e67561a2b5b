// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/learned_detector.h"

#include <algorithm>
#include <optional>

#include "analysis/detector_features.h"

namespace corvane {
// resources/detector.fld, compiled in (cmake/EmbedBytes.cmake).
extern const unsigned char detector_fld[];
extern const unsigned long detector_fld_size;
}  // namespace corvane

namespace corvane::analysis {

const FldEnsemble* built_in_detector() {
    static const std::optional<FldEnsemble> ensemble = [] {
        std::optional<FldEnsemble> e = parse_fld_ensemble(detector_fld, detector_fld_size);
        if (e && e->feature_count != static_cast<uint32_t>(kDetectorFeatureCount))
            e.reset();
        return e;
    }();
    return ensemble ? &*ensemble : nullptr;
}

LearnedResult learned_detection(const Image& image, int threads) {
    LearnedResult result;
    const FldEnsemble* ensemble = built_in_detector();
    if (!ensemble)
        return result;
    result.trained_smallest_side = ensemble->smallest_side;
    result.trained_largest_side = ensemble->largest_side;
    if (image.is_icon() || std::min(image.width(), image.height()) < kLearnedMinSide)
        return result;
    const std::vector<float> features = detector_features(image, threads);
    const FldEnsemble::Assessment assessment = ensemble->assess(features.data());
    result.spread = assessment.spread;
    if (result.spread > kLearnedSpreadLimit) {
        result.unlike_training = true;
        return result;
    }
    result.score = assessment.score;
    result.probability = ensemble->probability(result.score);
    result.judged = true;
    return result;
}

}  // namespace corvane::analysis
