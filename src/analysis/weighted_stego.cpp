// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/weighted_stego.h"

#include <algorithm>
#include <cmath>

namespace corvane::analysis {

namespace {

// The floor of the per-weight scatter of block estimates: about what random lowest bits in a
// flat area give, so a flat, perfectly predicted rest cannot make a small prefix difference
// look certain.
constexpr double kMinimumScatter = 0.1;

}  // namespace

void ws_count_row(const uint8_t* below, const uint8_t* row, const uint8_t* above, int stride,
                  int64_t x_begin, int64_t x_end, int64_t width, WsSums& sums) {
    if (below == nullptr)
        below = above != nullptr ? above : row;
    if (above == nullptr)
        above = below;
    double weighted = 0;
    double weight = 0;
    for (int64_t x = x_begin; x < x_end; ++x) {
        const int64_t left = x > 0 ? x - 1 : (x + 1 < width ? x + 1 : x);
        const int64_t right = x + 1 < width ? x + 1 : left;
        const int n0 = row[left * stride];
        const int n1 = row[right * stride];
        const int n2 = below[x * stride];
        const int n3 = above[x * stride];
        const int sum = n0 + n1 + n2 + n3;
        const int squares = n0 * n0 + n1 * n1 + n2 * n2 + n3 * n3;
        const int s = row[x * stride];
        // Values in the pairs 0/1 and 254/255, or beside them, are left out: clipping at the
        // ends of the range bends the prediction there in step with the lowest bit.
        const int low = std::min({n0, n1, n2, n3, s});
        const int high = std::max({n0, n1, n2, n3, s});
        if (low < 2 || high > 253)
            continue;
        // w = 1 / (5 + variance), variance = (4 squares - sum^2) / 16; s - F = (4 s - sum) / 4;
        // s - s' = +1 for odd s, -1 for even.
        const double w = 16.0 / (80 + 4 * squares - sum * sum);
        const int residual = (s & 1) ? 4 * s - sum : sum - 4 * s;
        weighted += w * residual;
        weight += w;
    }
    sums.weighted += weighted / 4;
    sums.weight += weight;
}

void ws_count_colour_row(const uint8_t* below, const uint8_t* row, const uint8_t* above,
                         int stride, int64_t x_begin, int64_t x_end, int64_t width, WsSums* sums) {
    if (below == nullptr)
        below = above != nullptr ? above : row;
    if (above == nullptr)
        above = below;
    double weighted[3] = {0, 0, 0};
    double weight[3] = {0, 0, 0};
    for (int64_t x = x_begin; x < x_end; ++x) {
        const int64_t left = x > 0 ? x - 1 : (x + 1 < width ? x + 1 : x);
        const int64_t right = x + 1 < width ? x + 1 : left;
        // The pixel first, then its neighbours.
        const uint8_t* const px[5] = {row + x * stride, row + left * stride, row + right * stride,
                                      below + x * stride, above + x * stride};
        int low = 255;
        int high = 0;
        for (const uint8_t* p : px) {
            low = std::min({low, int{p[0]}, int{p[1]}, int{p[2]}});
            high = std::max({high, int{p[0]}, int{p[1]}, int{p[2]}});
        }
        if (low < 2 || high > 253)
            continue;
        for (int c = 0; c < 3; ++c) {
            const int a = c == 0 ? 1 : 0;
            const int b = c == 2 ? 1 : 2;
            int d[5];
            for (int k = 0; k < 5; ++k)
                d[k] = 2 * px[k][c] - px[k][a] - px[k][b];
            const int sum = d[1] + d[2] + d[3] + d[4];
            const int squares = d[1] * d[1] + d[2] * d[2] + d[3] * d[3] + d[4] * d[4];
            // In units of the channel: the residual is (4 d - sum) / 8, the neighbours' variance
            // (4 squares - sum^2) / 64, w = 1 / (5 + variance).
            const double w = 64.0 / (320 + 4 * squares - sum * sum);
            const int residual = (px[0][c] & 1) ? 4 * d[0] - sum : sum - 4 * d[0];
            weighted[c] += w * residual;
            weight[c] += w;
        }
    }
    for (int c = 0; c < 3; ++c) {
        sums[c].weighted += weighted[c] / 8;
        sums[c].weight += weight[c];
    }
}

double ws_rate(const WsSums& sums) {
    return sums.weight > 0 ? 2 * sums.weighted / sums.weight : 0;
}

PrefixChange find_prefix_change(const std::vector<WsSums>& blocks, double min_prefix_rate,
                                double max_suffix_rate, int64_t min_blocks) {
    PrefixChange best;
    const auto count = static_cast<int64_t>(blocks.size());
    min_blocks = std::max<int64_t>(min_blocks, 1);
    if (count < 2 * min_blocks)
        return best;
    // Suffix sums from the end: weighted, weight and sum of weight x estimate^2.
    const auto n = static_cast<size_t>(count);
    std::vector<double> s(n + 1, 0), w(n + 1, 0), q(n + 1, 0);
    for (size_t b = n; b-- > 0;) {
        const WsSums& k = blocks[b];
        s[b] = s[b + 1] + k.weighted;
        w[b] = w[b + 1] + k.weight;
        q[b] = q[b + 1] + (k.weight > 0 ? 4 * k.weighted * k.weighted / k.weight : 0);
    }
    for (int64_t e = min_blocks; e + min_blocks <= count; ++e) {
        const auto i = static_cast<size_t>(e);
        const double w1 = w[0] - w[i];
        const double w2 = w[i];
        if (w1 <= 0 || w2 <= 0)
            continue;
        const double r1 = 2 * (s[0] - s[i]) / w1;
        const double r2 = 2 * s[i] / w2;
        if (r1 < min_prefix_rate || r2 > max_suffix_rate)
            continue;
        // The rest's scatter: the weighted spread of its blocks' estimates around its own, per
        // unit of weight (a block of weight W scatters by about sqrt(scatter / W)).
        const double spread = (q[i] - r2 * r2 * w2) / static_cast<double>(std::max<int64_t>(1, count - e - 1));
        const double scatter = std::max(kMinimumScatter, spread);
        const double z = (r1 - r2) / std::sqrt(scatter * (1 / w1 + 1 / w2));
        if (z > best.z) {
            best = {e, z, r1, r2};
        }
    }
    return best;
}

}  // namespace corvane::analysis
