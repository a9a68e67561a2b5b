// SPDX-License-Identifier: GPL-3.0-or-later
#include "fld_training.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <random>

#include "common/worker_threads.h"

namespace corvane::detector {

namespace {

// Solves (A) x = b in place for a symmetric positive definite A (n x n, row-major) by Cholesky;
// false when A is not positive definite.
bool cholesky_solve(std::vector<double>& a, std::vector<double>& b, int n) {
    for (int j = 0; j < n; ++j) {
        double d = a[static_cast<size_t>(j * n + j)];
        for (int k = 0; k < j; ++k)
            d -= a[static_cast<size_t>(j * n + k)] * a[static_cast<size_t>(j * n + k)];
        if (d <= 0)
            return false;
        d = std::sqrt(d);
        a[static_cast<size_t>(j * n + j)] = d;
        for (int i = j + 1; i < n; ++i) {
            double s = a[static_cast<size_t>(i * n + j)];
            for (int k = 0; k < j; ++k)
                s -= a[static_cast<size_t>(i * n + k)] * a[static_cast<size_t>(j * n + k)];
            a[static_cast<size_t>(i * n + j)] = s / d;
        }
    }
    for (int i = 0; i < n; ++i) {
        double s = b[static_cast<size_t>(i)];
        for (int k = 0; k < i; ++k)
            s -= a[static_cast<size_t>(i * n + k)] * b[static_cast<size_t>(k)];
        b[static_cast<size_t>(i)] = s / a[static_cast<size_t>(i * n + i)];
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = b[static_cast<size_t>(i)];
        for (int k = i + 1; k < n; ++k)
            s -= a[static_cast<size_t>(k * n + i)] * b[static_cast<size_t>(k)];
        b[static_cast<size_t>(i)] = s / a[static_cast<size_t>(i * n + i)];
    }
    return true;
}

analysis::FldLearner train_learner(const std::vector<Sample>& samples,
                                   const std::vector<std::vector<int>>& by_group, int feature_count,
                                   const TrainingOptions& options, uint64_t seed) {
    std::mt19937_64 rng(seed);
    const int d = std::min(options.subspace, feature_count);
    std::vector<int> all(static_cast<size_t>(feature_count));
    std::iota(all.begin(), all.end(), 0);
    for (int i = 0; i < d; ++i) {
        std::uniform_int_distribution<int> pick(i, feature_count - 1);
        std::swap(all[static_cast<size_t>(i)], all[static_cast<size_t>(pick(rng))]);
    }
    std::vector<int> subspace(all.begin(), all.begin() + d);
    std::sort(subspace.begin(), subspace.end());

    // Bootstrap sample of the groups.
    std::vector<int> rows;
    std::uniform_int_distribution<size_t> group(0, by_group.size() - 1);
    for (size_t i = 0; i < by_group.size(); ++i) {
        const auto& members = by_group[group(rng)];
        rows.insert(rows.end(), members.begin(), members.end());
    }
    const size_t du = static_cast<size_t>(d);
    std::vector<double> mean[2] = {std::vector<double>(du), std::vector<double>(du)};
    double count[2] = {0, 0};
    for (const int r : rows) {
        const Sample& s = samples[static_cast<size_t>(r)];
        auto& m = mean[s.stego ? 1 : 0];
        for (size_t i = 0; i < du; ++i)
            m[i] += s.features[subspace[i]];
        count[s.stego ? 1 : 0] += 1;
    }
    for (int c = 0; c < 2; ++c)
        for (double& v : mean[c])
            v /= std::max(1.0, count[c]);
    // Within-class scatter, each class's covariance weighted alike.
    std::vector<double> scatter(du * du);
    std::vector<double> x(du);
    for (const int r : rows) {
        const Sample& s = samples[static_cast<size_t>(r)];
        const int c = s.stego ? 1 : 0;
        const double weight = 1.0 / std::max(1.0, count[c]);
        for (size_t i = 0; i < du; ++i)
            x[i] = (s.features[subspace[i]] - mean[c][i]) * std::sqrt(weight);
        for (size_t i = 0; i < du; ++i) {
            const double xi = x[i];
            double* row = scatter.data() + i * du;
            for (size_t j = 0; j <= i; ++j)
                row[j] += xi * x[j];
        }
    }
    double trace = 0;
    for (size_t i = 0; i < du; ++i) {
        for (size_t j = 0; j < i; ++j)
            scatter[j * du + i] = scatter[i * du + j];
        trace += scatter[i * du + i];
    }
    std::vector<double> w(du);
    for (double lambda = options.regularisation;; lambda *= 10) {
        std::vector<double> a = scatter;
        const double ridge = lambda * std::max(trace / d, 1e-30);
        for (size_t i = 0; i < du; ++i)
            a[i * du + i] += ridge;
        for (size_t i = 0; i < du; ++i)
            w[i] = mean[1][i] - mean[0][i];
        if (cholesky_solve(a, w, d) || lambda > 1e3)
            break;
    }
    double projected[2] = {0, 0};
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < du; ++i)
            projected[c] += w[i] * mean[c][i];
    const double half = (projected[1] - projected[0]) / 2;
    analysis::FldLearner learner;
    const double scale = half > 0 ? 1 / half : 0;
    for (size_t i = 0; i < du; ++i) {
        learner.subspace.push_back(static_cast<uint16_t>(subspace[i]));
        learner.weights.push_back(static_cast<float>(w[i] * scale));
    }
    learner.threshold = static_cast<float>((projected[0] + projected[1]) / 2 * scale);
    return learner;
}

}  // namespace

analysis::FldEnsemble train_fld_ensemble(const std::vector<Sample>& samples, int feature_count,
                                         const TrainingOptions& options) {
    int groups = 0;
    for (const Sample& s : samples)
        groups = std::max(groups, s.group + 1);
    std::vector<std::vector<int>> by_group(static_cast<size_t>(groups));
    for (size_t i = 0; i < samples.size(); ++i)
        by_group[static_cast<size_t>(samples[i].group)].push_back(static_cast<int>(i));
    std::erase_if(by_group, [](const std::vector<int>& g) { return g.empty(); });

    analysis::FldEnsemble ensemble;
    ensemble.feature_count = static_cast<uint32_t>(feature_count);
    ensemble.learners.resize(static_cast<size_t>(options.learners));
    // Learner l always gets the seed of its index, so the result is the same on any number of
    // threads.
    std::atomic<int> next{0};
    run_on_threads(std::max(1, options.threads), [&](int) {
        for (int l = next++; l < options.learners; l = next++) {
            ensemble.learners[static_cast<size_t>(l)] =
                train_learner(samples, by_group, feature_count, options,
                              options.seed * 1000003 + static_cast<uint64_t>(l));
        }
    });
    return ensemble;
}

void calibrate(analysis::FldEnsemble& ensemble, const std::vector<double>& cover_scores,
               const std::vector<double>& stego_scores) {
    // Each class weighs as much as the other (a prior of one half), with the usual
    // out-of-sample targets of Platt scaling to keep the fit finite on separable scores.
    const double n0 = static_cast<double>(cover_scores.size());
    const double n1 = static_cast<double>(stego_scores.size());
    const double t0 = 1 / (n0 + 2), t1 = (n1 + 1) / (n1 + 2);
    double a = 1, b = 0;
    for (int iteration = 0; iteration < 100; ++iteration) {
        double g[2] = {0, 0}, h[3] = {1e-9, 0, 1e-9};
        auto add = [&](double s, double target, double weight) {
            const double p = 1 / (1 + std::exp(-(a * s + b)));
            const double e = (p - target) * weight;
            const double v = p * (1 - p) * weight;
            g[0] += e * s;
            g[1] += e;
            h[0] += v * s * s;
            h[1] += v * s;
            h[2] += v;
        };
        for (const double s : cover_scores)
            add(s, t0, 1 / n0);
        for (const double s : stego_scores)
            add(s, t1, 1 / n1);
        const double det = h[0] * h[2] - h[1] * h[1];
        if (det <= 0)
            break;
        const double da = (h[2] * g[0] - h[1] * g[1]) / det;
        const double db = (h[0] * g[1] - h[1] * g[0]) / det;
        a -= da;
        b -= db;
        if (std::fabs(da) + std::fabs(db) < 1e-10)
            break;
    }
    ensemble.calibration_slope = a;
    ensemble.calibration_offset = b;
}

Error detection_error(const std::vector<double>& cover_scores,
                      const std::vector<double>& stego_scores) {
    Error error;
    if (cover_scores.empty() || stego_scores.empty())
        return error;
    std::vector<std::pair<double, int>> all;
    for (const double s : cover_scores)
        all.push_back({s, 0});
    for (const double s : stego_scores)
        all.push_back({s, 1});
    std::sort(all.begin(), all.end());
    const double n0 = static_cast<double>(cover_scores.size());
    const double n1 = static_cast<double>(stego_scores.size());
    // Threshold below everything: every cover a false alarm, no miss.
    double false_alarms = n0, misses = 0;
    error.minimal = 0.5;
    for (size_t i = 0; i < all.size(); ++i) {
        (all[i].second == 0 ? false_alarms : misses) += all[i].second == 0 ? -1 : 1;
        if (i + 1 < all.size() && all[i + 1].first == all[i].first)
            continue;
        error.minimal = std::min(error.minimal, (false_alarms / n0 + misses / n1) / 2);
    }
    double fa = 0, md = 0;
    for (const double s : cover_scores)
        fa += s > 0;
    for (const double s : stego_scores)
        md += s <= 0;
    error.at_zero = (fa / n0 + md / n1) / 2;
    return error;
}

}  // namespace corvane::detector
