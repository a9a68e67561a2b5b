// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/color_residual_features.h"

#include <algorithm>
#include <cstdlib>

#include "analysis/count_tables.h"
#include "analysis/residual_quantizer.h"

namespace corvane::analysis {

ColorCounts& ColorCounts::operator+=(const ColorCounts& other) {
    add_count_tables(residuals, other.residuals);
    return *this;
}

namespace {

constexpr int kTruncation = kResidualTruncation;

// The bin of each of the 125 triples, negations sharing one: the first of a pair seen in index
// order gets the next number.
struct BinTable {
    std::array<uint8_t, 125> bin{};
    BinTable() {
        std::array<int, 125> seen;
        seen.fill(-1);
        int next = 0;
        for (int i = 0; i < 125; ++i) {
            const int negated = 124 - i;  // (a, b, c) -> (-a, -b, -c) mirrors the index
            if (seen[static_cast<size_t>(negated)] >= 0) {
                seen[static_cast<size_t>(i)] = seen[static_cast<size_t>(negated)];
            } else {
                seen[static_cast<size_t>(i)] = next++;
            }
            bin[static_cast<size_t>(i)] = static_cast<uint8_t>(seen[static_cast<size_t>(i)]);
        }
    }
};

const BinTable kBins;

}  // namespace

int color_bin(int red, int green, int blue) {
    return kBins.bin[static_cast<size_t>(25 * (red + kTruncation) + 5 * (green + kTruncation) +
                                         (blue + kTruncation))];
}

void add_color_counts(const uint8_t* pixels, int64_t width, int64_t height, int64_t stride,
                      int step, ColorCounts& counts) {
    if (width < 4 || height < 3)
        return;
    constexpr int kQ[kColorResiduals] = {1, 1, 2, 2, 2, 3, 4};
    for (int64_t y = 1; y + 1 < height; ++y) {
        const uint8_t* up = pixels + (y - 1) * stride;
        const uint8_t* row = pixels + y * stride;
        const uint8_t* down = pixels + (y + 1) * stride;
        for (int64_t x = 1; x + 2 < width; ++x) {
            int code[kColorResiduals][3];
            for (int c = 0; c < 3; ++c) {
                // Blue, green, red in memory; the triple is taken as red, green, blue.
                const int k = 2 - c;
                auto at = [&](const uint8_t* r, int64_t xx) {
                    return static_cast<int>(r[xx * step + k]);
                };
                const int v = at(row, x), l = at(row, x - 1), r = at(row, x + 1),
                          rr = at(row, x + 2);
                const int u = at(up, x), d = at(down, x);
                const int ul = at(up, x - 1), ur = at(up, x + 1), dl = at(down, x - 1),
                          dr = at(down, x + 1);
                const int residual[kColorResiduals] = {
                    r - v,
                    d - v,
                    l - 2 * v + r,
                    u - 2 * v + d,
                    ul - 2 * v + dr,
                    -l + 3 * v - 3 * r + rr,
                    -ul + 2 * u - ur + 2 * l - 4 * v + 2 * r - dl + 2 * d - dr,
                };
                for (int t = 0; t < kColorResiduals; ++t) {
                    code[t][c] = residual_code(residual[t], kQ[t]);
                }
            }
            for (int t = 0; t < kColorResiduals; ++t) {
                const int index = 25 * code[t][0] + 5 * code[t][1] + code[t][2];
                ++counts.residuals[static_cast<size_t>(t)][kBins.bin[static_cast<size_t>(index)]];
            }
        }
    }
}

void color_features(const ColorCounts& counts, float* out) {
    for (int t = 0; t < kColorResiduals; ++t) {
        const auto& bins = counts.residuals[static_cast<size_t>(t)];
        uint64_t total = 0;
        for (const uint32_t b : bins)
            total += b;
        for (int i = 0; i < kColorBins; ++i) {
            out[t * kColorBins + i] =
                total == 0 ? 0.0f
                           : static_cast<float>(static_cast<double>(bins[static_cast<size_t>(i)]) /
                                                static_cast<double>(total));
        }
    }
}

}  // namespace corvane::analysis
