// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fld_ensemble.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "common/byte_order.h"

namespace corvane::analysis {

namespace {

constexpr char kMagic[8] = {'C', 'V', 'F', 'L', 'D', '1', 0, 0};
constexpr size_t kHeaderSize = 8 + 3 * 4 + 2 * 8 + 2 * 4;

double load_f64(const uint8_t* p) {
    return std::bit_cast<double>(load_le64(p));
}
float load_f32(const uint8_t* p) {
    return std::bit_cast<float>(load_le32(p));
}

}  // namespace

double FldLearner::project(const float* features) const {
    double projection = 0;
    for (size_t i = 0; i < subspace.size(); ++i)
        projection += static_cast<double>(weights[i]) * features[subspace[i]];
    return projection - threshold;
}

double FldEnsemble::score(const float* features) const {
    if (learners.empty())
        return 0;
    double sum = 0;
    for (const FldLearner& learner : learners)
        sum += learner.project(features);
    return sum / static_cast<double>(learners.size());
}

FldEnsemble::Assessment FldEnsemble::assess(const float* features) const {
    Assessment a;
    if (learners.empty())
        return a;
    std::vector<double> projections;
    projections.reserve(learners.size());
    for (const FldLearner& learner : learners)
        projections.push_back(learner.project(features));
    const double n = static_cast<double>(projections.size());
    for (const double p : projections)
        a.score += p;
    a.score /= n;
    double squares = 0;
    for (const double p : projections)
        squares += (p - a.score) * (p - a.score);
    a.spread = std::sqrt(squares / n);
    return a;
}

double FldEnsemble::probability(double s) const {
    return 1.0 / (1.0 + std::exp(-(calibration_slope * s + calibration_offset)));
}

std::optional<FldEnsemble> parse_fld_ensemble(const uint8_t* data, size_t size) {
    if (size < kHeaderSize || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    FldEnsemble e;
    e.feature_count = load_le32(data + 8);
    const uint32_t count = load_le32(data + 12);
    const uint32_t dims = load_le32(data + 16);
    e.calibration_slope = load_f64(data + 20);
    e.calibration_offset = load_f64(data + 28);
    e.smallest_side = load_le32(data + 36);
    e.largest_side = load_le32(data + 40);
    if (e.feature_count == 0 || e.feature_count > 65536 || count == 0 || count > 4096 ||
        dims == 0 || dims > e.feature_count || !std::isfinite(e.calibration_slope) ||
        !std::isfinite(e.calibration_offset)) {
        return std::nullopt;
    }
    const size_t learner_size = size_t{dims} * 6 + 4;
    if (size != kHeaderSize + size_t{count} * learner_size)
        return std::nullopt;
    const uint8_t* p = data + kHeaderSize;
    e.learners.resize(count);
    for (FldLearner& learner : e.learners) {
        learner.subspace.resize(dims);
        learner.weights.resize(dims);
        for (uint32_t i = 0; i < dims; ++i) {
            learner.subspace[i] = load_le16(p + 2 * i);
            if (learner.subspace[i] >= e.feature_count)
                return std::nullopt;
        }
        p += 2 * size_t{dims};
        for (uint32_t i = 0; i < dims; ++i) {
            learner.weights[i] = load_f32(p + 4 * i);
            if (!std::isfinite(learner.weights[i]))
                return std::nullopt;
        }
        p += 4 * size_t{dims};
        learner.threshold = load_f32(p);
        if (!std::isfinite(learner.threshold))
            return std::nullopt;
        p += 4;
    }
    return e;
}

std::vector<uint8_t> serialize_fld_ensemble(const FldEnsemble& e) {
    std::vector<uint8_t> out(kHeaderSize);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    const uint32_t dims =
        e.learners.empty() ? 0 : static_cast<uint32_t>(e.learners[0].subspace.size());
    store_le32(out.data() + 8, e.feature_count);
    store_le32(out.data() + 12, static_cast<uint32_t>(e.learners.size()));
    store_le32(out.data() + 16, dims);
    store_le64(out.data() + 20, std::bit_cast<uint64_t>(e.calibration_slope));
    store_le64(out.data() + 28, std::bit_cast<uint64_t>(e.calibration_offset));
    store_le32(out.data() + 36, e.smallest_side);
    store_le32(out.data() + 40, e.largest_side);
    for (const FldLearner& learner : e.learners) {
        const size_t at = out.size();
        out.resize(at + size_t{dims} * 6 + 4);
        uint8_t* p = out.data() + at;
        for (uint32_t i = 0; i < dims; ++i)
            store_le16(p + 2 * i, learner.subspace[i]);
        p += 2 * size_t{dims};
        for (uint32_t i = 0; i < dims; ++i)
            store_le32(p + 4 * i, std::bit_cast<uint32_t>(learner.weights[i]));
        p += 4 * size_t{dims};
        store_le32(p, std::bit_cast<uint32_t>(learner.threshold));
    }
    return out;
}

}  // namespace corvane::analysis
