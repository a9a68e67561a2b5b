// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/rs_analysis.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "analysis/clipped_values.h"

namespace corvane::analysis {

RsCounts& RsCounts::operator+=(const RsCounts& other) {
    groups += other.groups;
    for (int i = 0; i < 2; ++i) {
        for (int m = 0; m < 2; ++m) {
            regular[i][m] += other.regular[i][m];
            singular[i][m] += other.singular[i][m];
        }
    }
    return *this;
}

namespace {

// The ordinary flip and the shifted flip of a lowest bit.
inline int flip(int v) {
    return v ^ 1;
}
inline int shifted_flip(int v) {
    return (v & 1) ? v + 1 : v - 1;
}

// The roughness of a group a b c d is |b - a| + |c - b| + |d - c|. Each flip changes each value
// by one at most, so each term by two at most; the tables hold, for one term, its change under
// the four comparisons (mask on the image, shifted mask on the image, mask on the flipped image,
// shifted mask on the flipped image), each plus 2, in 4-bit fields. A group's three terms add up
// field by field without carries (at most 12 a field).
struct ChangeTables {
    std::vector<uint16_t> outer;   // [p * 256 + q]: p an end value, q its inner neighbour
    std::vector<uint16_t> middle;  // [b * 256 + c]: the two inner values
    ChangeTables() : outer(65536), middle(65536) {
        auto pack = [](int d1, int d2, int d4, int d5) {
            return static_cast<uint16_t>((d1 + 2) | (d2 + 2) << 4 | (d4 + 2) << 8 | (d5 + 2) << 12);
        };
        for (int p = 0; p < 256; ++p) {
            for (int q = 0; q < 256; ++q) {
                // The end value is only ever flipped with the whole image; the inner one by masks.
                const int plain = std::abs(q - p);
                const int flipped = std::abs(flip(q) - flip(p));
                outer[static_cast<size_t>(p * 256 + q)] =
                    pack(std::abs(flip(q) - p) - plain, std::abs(shifted_flip(q) - p) - plain,
                         std::abs(q - flip(p)) - flipped,
                         std::abs(shifted_flip(flip(q)) - flip(p)) - flipped);
                // Both inner values are masked alike.
                middle[static_cast<size_t>(p * 256 + q)] =
                    pack(std::abs(flip(q) - flip(p)) - plain,
                         std::abs(shifted_flip(q) - shifted_flip(p)) - plain, plain - flipped,
                         std::abs(shifted_flip(flip(q)) - shifted_flip(flip(p))) - flipped);
            }
        }
    }
};

const ChangeTables& change_tables() {
    static const ChangeTables tables;
    return tables;
}

// The counter past the 65536 keys where groups with a value at either end of the range go:
// see RsTally::count_row.
constexpr uint32_t kClippedGroups = 65536;

}  // namespace

RsTally::RsTally() : by_change_(kClippedGroups + 1, 0) {}

void RsTally::count_row(const uint8_t* row, int stride, int64_t x_begin, int64_t x_end,
                        int64_t width) {
    const uint16_t* outer = change_tables().outer.data();
    const uint16_t* middle = change_tables().middle.data();
    uint32_t* tally = by_change_.data();
    for (int64_t x = (x_begin + 3) / 4 * 4; x < x_end && x + 3 < width; x += 4) {
        const uint8_t* p = row + x * stride;
        const unsigned a = p[0], b = p[stride], c = p[2 * stride], d = p[3 * stride];
        // Added, not or-ed: the group loop stays free of branches.
        const bool clipped =
            at_range_end(a) + at_range_end(b) + at_range_end(c) + at_range_end(d) > 0;
        ++tally[clipped ? kClippedGroups
                        : outer[a * 256 + b] + middle[b * 256 + c] + outer[d * 256 + c]];
    }
}

RsCounts RsTally::counts() const {
    RsCounts counts;
    for (uint32_t key = 0; key < kClippedGroups; ++key) {
        const uint64_t n = by_change_[key];
        if (n == 0)
            continue;
        counts.groups += n;
        // Fields in the order of the tables: [image][mask] = [0][0], [0][1], [1][0], [1][1].
        for (int field = 0; field < 4; ++field) {
            const int change = static_cast<int>((key >> (4 * field)) & 15) - 6;
            const int image = field / 2, mask = field % 2;
            if (change > 0)
                counts.regular[image][mask] += n;
            else if (change < 0)
                counts.singular[image][mask] += n;
        }
    }
    return counts;
}

double rs_estimate(const RsCounts& counts) {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    if (counts.groups == 0)
        return kNone;
    const double n = static_cast<double>(counts.groups);
    auto difference = [&](int image, int mask) {
        return (static_cast<double>(counts.regular[image][mask]) -
                static_cast<double>(counts.singular[image][mask])) /
               n;
    };
    const double d0 = difference(0, 0);
    const double d1 = difference(1, 0);
    const double dm0 = difference(0, 1);
    const double dm1 = difference(1, 1);
    const double a = 2 * (d1 + d0);
    const double b = dm0 - dm1 - d1 - 3 * d0;
    const double c = d0 - dm0;
    double x;
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) < 1e-12)
            return kNone;
        x = -c / b;
    } else {
        const double discriminant = b * b - 4 * a * c;
        if (discriminant < 0)
            return kNone;
        const double root = std::sqrt(discriminant);
        const double x1 = (-b + root) / (2 * a);
        const double x2 = (-b - root) / (2 * a);
        x = std::fabs(x1) < std::fabs(x2) ? x1 : x2;
    }
    if (std::fabs(x - 0.5) < 1e-12)
        return kNone;
    return x / (x - 0.5);
}

}  // namespace corvane::analysis
