// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/weighted_stego.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
        const int keep = (low >= 2) & (high <= 253);
        // w = 1 / (5 + variance), variance = (4 squares - sum^2) / 16; s - F = (4 s - sum) / 4;
        // s - s' = +1 for odd s, -1 for even. Arithmetic, not branches: embedded lowest bits
        // are random.
        const double w = keep * 16.0 / (80 + 4 * squares - sum * sum);
        const int residual = (2 * (s & 1) - 1) * (4 * s - sum);
        weighted += w * residual;
        weight += w;
    }
    sums.weighted += weighted / 4;
    sums.weight += weight;
}

namespace {

// Columns are summed in pieces of this many, through small arrays the compiler can vectorize.
constexpr int64_t kPiece = 256;

// The column standing in for column j of a row of `width` pixels: the neighbour on the other
// side beyond the edges, as ws_count_row takes it.
int64_t column_at(int64_t j, int64_t width) {
    if (j < 0)
        return width > 1 ? 1 : 0;
    if (j >= width)
        return width > 1 ? width - 2 : 0;
    return j;
}

}  // namespace

void WsColourRows::fill(Row& slot, const Image& image, int64_t y) {
    const int64_t width = image.width();
    const int stride = image.bytes_per_pixel();
    const auto entries = static_cast<size_t>(width + 2);
    for (auto& d : slot.d)
        d.resize(entries);
    slot.clipped.resize(entries);
    const uint8_t* row = image.row(y);
    // Entry j + 1 holds column j; entries 0 and width + 1 the columns standing in beyond the
    // edges.
    for (int64_t i = 0; i < width + 2; ++i) {
        const uint8_t* p = row + column_at(i - 1, width) * stride;
        const int b = p[0], g = p[1], r = p[2];
        const auto k = static_cast<size_t>(i);
        slot.d[0][k] = static_cast<int16_t>(2 * b - g - r);
        slot.d[1][k] = static_cast<int16_t>(2 * g - b - r);
        slot.d[2][k] = static_cast<int16_t>(2 * r - b - g);
        slot.clipped[k] = static_cast<uint8_t>((static_cast<uint8_t>(b - 2) > 251) |
                                               (static_cast<uint8_t>(g - 2) > 251) |
                                               (static_cast<uint8_t>(r - 2) > 251));
    }
    slot.y = y;
}

const WsColourRows::Row& WsColourRows::row(const Image& image, int64_t y) {
    for (Row& slot : rows_) {
        if (slot.y == y && slot.image == &image)
            return slot;
    }
    // The row furthest from y makes room: the pass walks the rows upwards.
    Row* victim = &rows_[0];
    for (Row& slot : rows_) {
        const auto distance = [&](const Row& r) {
            return r.image != &image || r.y < 0 ? INT64_MAX : std::llabs(r.y - y);
        };
        if (distance(slot) > distance(*victim))
            victim = &slot;
    }
    victim->image = &image;
    fill(*victim, image, y);
    return *victim;
}

void WsColourRows::count(const Image& image, int64_t y, int64_t x_begin, int64_t x_end,
                         WsSums* sums) {
    const int64_t height = image.height();
    const int stride = image.bytes_per_pixel();
    if (stride < 3 || x_begin >= x_end)
        return;
    // Beyond the top or bottom row the other vertical neighbour stands in; a single row is its
    // own.
    const int64_t y_below = y > 0 ? y - 1 : (y + 1 < height ? y + 1 : y);
    const int64_t y_above = y + 1 < height ? y + 1 : y_below;
    const Row& down = row(image, y_below);
    const Row& mid = row(image, y);
    const Row& up = row(image, y_above);
    const uint8_t* pixels = image.row(y);
    float sign[3][kPiece];
    float keep[kPiece];
    float weights[kPiece];
    float products[kPiece];
    double weighted[3] = {0, 0, 0};
    double weight[3] = {0, 0, 0};
    for (int64_t first = x_begin; first < x_end; first += kPiece) {
        const int64_t count = std::min(kPiece, x_end - first);
        // Entry first + i + 1 of a row is column first + i.
        const uint8_t* clipped_mid = mid.clipped.data() + first;
        const uint8_t* clipped_down = down.clipped.data() + first + 1;
        const uint8_t* clipped_up = up.clipped.data() + first + 1;
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t* p = pixels + (first + i) * stride;
            // Arithmetic, not branches: the lowest bits of embedded data are random.
            for (int c = 0; c < 3; ++c)
                sign[c][i] = static_cast<float>(2 * (p[c] & 1) - 1);
            // Values in the pairs 0/1 and 254/255, or beside them, are left out: clipping at
            // the ends of the range bends the prediction there in step with the lowest bit.
            keep[i] =
                static_cast<float>(1 - (clipped_mid[i] | clipped_mid[i + 1] | clipped_mid[i + 2] |
                                        clipped_down[i] | clipped_up[i]));
        }
        for (int c = 0; c < 3; ++c) {
            const int16_t* dm = mid.d[c].data() + first;
            const int16_t* dd = down.d[c].data() + first + 1;
            const int16_t* du = up.d[c].data() + first + 1;
            for (int64_t i = 0; i < count; ++i) {
                const int l = dm[i], r = dm[i + 2], b = dd[i], a = du[i];
                const int sum = l + r + b + a;
                const int squares = l * l + r * r + b * b + a * a;
                // In units of the channel: the residual is (4 D - sum) / 8, the neighbours'
                // variance (4 squares - sum^2) / 64, w = 1 / (5 + variance).
                const float w = keep[i] * 64.0f / static_cast<float>(320 + 4 * squares - sum * sum);
                weights[i] = w;
                products[i] = w * sign[c][i] * static_cast<float>(4 * dm[i + 1] - sum);
            }
            // Four running sums side by side, so the additions need not wait on each other.
            float lanes_weighted[4] = {0, 0, 0, 0};
            float lanes_weight[4] = {0, 0, 0, 0};
            for (int64_t i = 0; i < count; ++i) {
                lanes_weighted[i & 3] += products[i];
                lanes_weight[i & 3] += weights[i];
            }
            weighted[c] +=
                lanes_weighted[0] + lanes_weighted[1] + lanes_weighted[2] + lanes_weighted[3];
            weight[c] += lanes_weight[0] + lanes_weight[1] + lanes_weight[2] + lanes_weight[3];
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
        const double spread =
            (q[i] - r2 * r2 * w2) / static_cast<double>(std::max<int64_t>(1, count - e - 1));
        const double scatter = std::max(kMinimumScatter, spread);
        const double z = (r1 - r2) / std::sqrt(scatter * (1 / w1 + 1 / w2));
        if (z > best.z) {
            best = {e, z, r1, r2};
        }
    }
    return best;
}

}  // namespace corvane::analysis
