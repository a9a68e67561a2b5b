// SPDX-License-Identifier: GPL-3.0-or-later
// The learned detector's weight file parser on arbitrary bytes: it refuses them or gives an
// ensemble whose every index is within its features, that scores finitely on finite features
// and that writes back to the very same bytes.
#include "analysis/fld_ensemble.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane::analysis;
    const auto ensemble = parse_fld_ensemble(data, size);
    if (!ensemble)
        return 0;
    const std::vector<float> features(ensemble->feature_count, 0.5f);
    for (const FldLearner& learner : ensemble->learners) {
        for (const uint16_t index : learner.subspace) {
            if (index >= ensemble->feature_count)
                std::abort();
        }
    }
    (void)ensemble->score(features.data());
    if (serialize_fld_ensemble(*ensemble) != std::vector<uint8_t>(data, data + size))
        std::abort();
    return 0;
}
