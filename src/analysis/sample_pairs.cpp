// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/sample_pairs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "analysis/clipped_values.h"

namespace corvane::analysis {

SpaCounts& SpaCounts::operator+=(const SpaCounts& other) {
    x += other.x;
    y += other.y;
    z += other.z;
    w += other.w;
    return *this;
}

namespace {

// kClipped: a pair with a value at either end of the range (clipped_values.h), left out.
enum PairClass : uint8_t { kX, kYOnly, kW, kZ, kClipped };

// Each class counts in a field of this many bits of one 64-bit word.
constexpr int kFieldBits = 12;
// The tally below empties its word after at most this many pairs (4095), so a 12-bit field never
// carries into the next; five fields take 60 of the 64 bits.
constexpr uint64_t kFieldMask = (uint64_t{1} << kFieldBits) - 1;

// The class of every (u, v), indexed u * 256 + v, as the shift of its field: one look-up
// and one add a pair, with no count waiting on the previous one.
struct PairClasses {
    std::array<uint8_t, 65536> shift{};
    PairClasses() {
        for (int u = 0; u < 256; ++u) {
            for (int v = 0; v < 256; ++v) {
                PairClass c;
                // Order matters: clipped pairs are caught first, equal pairs go to Z before the
                // bit test, and W (u ^ v == 1, such as 4 and 5) is taken out before X. For
                // example, (3, 6) and (6, 3) are X, while (3, 5) is only Y.
                if (at_range_end(static_cast<unsigned>(u)) ||
                    at_range_end(static_cast<unsigned>(v)))
                    c = kClipped;
                else if (u == v)
                    c = kZ;
                else if ((u ^ v) == 1)
                    c = kW;
                else if (((v & 1) == 0 && u < v) || ((v & 1) == 1 && u > v))
                    c = kX;
                else
                    c = kYOnly;
                // The kClipped field is still incremented but never read back, so such pairs drop
                // out.
                shift[static_cast<size_t>(u * 256 + v)] = static_cast<uint8_t>(kFieldBits * c);
            }
        }
    }
};

const PairClasses& pair_classes() {
    static const PairClasses table;
    return table;
}

// Tallies the pairs (a[i * stride], b[i * stride]) for i in [0, n) in five 12-bit fields of one
// word, emptied before any can overflow.
void tally(const uint8_t* a, const uint8_t* b, int stride, int64_t n, SpaCounts& counts) {
    const auto& shift = pair_classes().shift;
    constexpr auto kChunk = static_cast<int64_t>(kFieldMask);
    for (int64_t start = 0; start < n; start += kChunk) {
        // Each chunk covers at most kChunk pairs: the last one stops at n.
        const int64_t end = n - start < kChunk ? n : start + kChunk;
        uint64_t fields = 0;
        for (int64_t i = start; i < end; ++i)
            fields +=
                uint64_t{1} << shift[static_cast<size_t>(a[i * stride]) * 256 + b[i * stride]];
        auto field = [&](PairClass c) { return (fields >> (kFieldBits * c)) & kFieldMask; };
        const uint64_t x = field(kX), y_only = field(kYOnly), w = field(kW), z = field(kZ);
        counts.x += x;
        // W is part of Y, so its pairs add to both y and w.
        counts.y += y_only + w;
        counts.w += w;
        counts.z += z;
    }
}

}  // namespace

void spa_count_row(const uint8_t* row, int stride, int64_t x_begin, int64_t x_end, int64_t width,
                   SpaCounts& counts) {
    // The pairs (x, x + 1) need x + 1 < width, so x stops at width - 1; when x_begin >= last, the
    // count is zero or negative and the loop never runs.
    const int64_t last = x_end < width - 1 ? x_end : width - 1;
    tally(row + x_begin * stride, row + (x_begin + 1) * stride, stride, last - x_begin, counts);
}

void spa_count_pixels(const uint8_t* row, int stride, int64_t x_begin, int64_t x_end,
                      SpaCounts& counts) {
    const uint8_t* first = row + x_begin * stride;
    // With first + 1, b points at the next channel byte of the same pixel: this call pairs
    // channels 0 and 1, and the next call pairs 1 and 2.
    tally(first, first + 1, stride, x_end - x_begin, counts);
    tally(first + 1, first + 2, stride, x_end - x_begin, counts);
}

void spa_count_columns(const uint8_t* above, const uint8_t* row, int stride, int64_t x_begin,
                       int64_t x_end, SpaCounts& counts) {
    tally(above + x_begin * stride, row + x_begin * stride, stride, x_end - x_begin, counts);
}

bool spa_pairs_close(const SpaCounts& counts) {
    // pairs() is x + y + z with W inside y, so z + w is exactly the pairs differing at most in the
    // lowest bit.
    return counts.pairs() > 0 && 2 * (counts.z + counts.w) >= counts.pairs();
}

namespace {

double solve(const SpaCounts& counts, bool nearest) {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    const double pairs = static_cast<double>(counts.pairs());
    if (pairs == 0)
        return kNone;
    const double x = static_cast<double>(counts.x) / pairs;
    const double y = static_cast<double>(counts.y) / pairs;
    // All counts are divided by |P|, so the header's quadratic becomes a p^2 + b p + c with b = 2x
    // - 1 and c = y - x.
    const double a = (static_cast<double>(counts.w + counts.z) / pairs) / 2;
    const double b = 2 * x - 1;
    const double c = y - x;
    // With no Z or W pairs the quadratic is linear: p = -c / b.
    if (a < 1e-12) {
        if (std::fabs(b) < 1e-12)
            return kNone;
        return -c / b;
    }
    const double discriminant = b * b - 4 * a * c;
    if (discriminant < 0)
        return nearest ? -b / (2 * a) : kNone;
    const double root = std::sqrt(discriminant);
    const double p1 = (-b - root) / (2 * a);
    const double p2 = (-b + root) / (2 * a);
    // a is positive here, so p1 is the smaller root.
    return p1 < p2 ? p1 : p2;
}

}  // namespace

double spa_estimate(const SpaCounts& counts) {
    return solve(counts, false);
}

double spa_estimate_nearest(const SpaCounts& counts) {
    return solve(counts, true);
}

PairWalkEnd find_pair_walk_end(const std::vector<std::vector<SpaCounts>>& blocks) {
    PairWalkEnd result;
    const size_t count = blocks.size();
    if (count == 0)
        return result;
    const size_t channels = blocks.front().size();
    std::vector<double> score(count + 1, 0);
    std::vector<double> excess(count + 1), weight(count + 1);
    for (size_t c = 0; c < channels; ++c) {
        excess[0] = weight[0] = 0;
        for (size_t b = 0; b < count; ++b) {
            const SpaCounts& k = blocks[b][c];
            // Prefix sums of |Z| - |W| and |Z| + |W| let every boundary be scored in one pass per
            // pair set.
            excess[b + 1] = excess[b] + (static_cast<double>(k.z) - static_cast<double>(k.w));
            weight[b + 1] = weight[b] + static_cast<double>(k.z + k.w);
        }
        for (size_t e = 0; e <= count; ++e) {
            const double before = excess[e];
            const double after = excess[count] - excess[e];
            const double after_weight = weight[count] - weight[e];
            // For example, take one set with block 0 at z = w = 50 and block 1 at z = 80, w = 20:
            // e = 0 scores 3600/200 = 18, e = 1 scores 3600/100 = 36, and e = 2 scores -3600/200 =
            // -18.
            if (after > 0 && after_weight > 0)
                score[e] += after * after / after_weight;
            if (weight[e] > 0)
                score[e] -= before * before / weight[e];
        }
    }
    double best = score[0];
    for (size_t e = 1; e <= count; ++e) {
        // The strict > keeps the earliest of equal scores, and keeps block 0 when nothing beats
        // boundary 0.
        if (score[e] > best) {
            best = score[e];
            result.block = static_cast<int64_t>(e);
        }
    }
    // In the example above, the end is block 1 and the gain is 36 - 18 = 18.
    result.gain = best - score[0];
    return result;
}

}  // namespace corvane::analysis
