// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/rich_residual_features.h"

#include <algorithm>
#include <vector>

#include "analysis/count_tables.h"
#include "analysis/residual_quantizer.h"

namespace corvane::analysis {

RichCounts& RichCounts::operator+=(const RichCounts& other) {
    add_count_tables(tuples, other.tuples);
    return *this;
}

namespace {

constexpr int reversed(int index) {
    const int a = index / 125, b = index / 25 % 5, c = index / 5 % 5, d = index % 5;
    return 125 * d + 25 * c + 5 * b + a;
}

// The bin of every tuple index, plain and minmax: the members of a fold class take the number of
// the class, numbered in the order of each class's smallest index.
struct FoldTable {
    std::array<std::array<int16_t, kRichTuples>, 2> bin{};
    FoldTable() {
        for (int minmax = 0; minmax < 2; ++minmax) {
            std::array<int, kRichTuples> first{};
            int next = 0;
            for (int i = 0; i < kRichTuples; ++i) {
                int smallest = std::min(i, reversed(i));
                if (!minmax)
                    smallest =
                        std::min({smallest, kRichTuples - 1 - i, kRichTuples - 1 - reversed(i)});
                if (smallest == i)
                    first[static_cast<size_t>(i)] = next++;
                bin[static_cast<size_t>(minmax)][static_cast<size_t>(i)] =
                    static_cast<int16_t>(first[static_cast<size_t>(smallest)]);
            }
        }
    }
};

const FoldTable kFold;

// The planes of codes a stretch of rows is turned into, and how each is counted.
enum Plane : uint8_t {
    kRight,
    kDown,
    kMax22,
    kMin22,
    kMax41,
    kMin41,
    kSecondH,
    kSecondV,
    kMax2,
    kMin2,
    kThirdH,
    kThirdV,
    kKb,
    kPlanes
};

struct Use {
    Plane plane;
    uint8_t submodel;
    bool rows, columns, negated;
};

constexpr Use kUses[] = {
    {kRight, 0, true, false, false},   {kDown, 0, false, true, false},
    {kMax22, 1, true, true, false},    {kMin22, 1, true, true, true},
    {kMax41, 2, true, true, false},    {kMin41, 2, true, true, true},
    {kSecondH, 3, true, false, false}, {kSecondV, 3, false, true, false},
    {kMax2, 4, true, true, false},     {kMin2, 4, true, true, true},
    {kThirdH, 5, true, false, false},  {kThirdV, 5, false, true, false},
    {kKb, 6, true, true, false},
};

// Rows of tuple starts per stretch; each stretch codes three rows more for the column tuples.
constexpr int64_t kMostStretch = 61;

}  // namespace

int rich_bin(bool minmax, int a, int b, int c, int d) {
    const int index = 125 * (a + 2) + 25 * (b + 2) + 5 * (c + 2) + (d + 2);
    return kFold.bin[minmax ? 1 : 0][static_cast<size_t>(index)];
}

void add_rich_counts(const uint8_t* values, int64_t width, int64_t height, int64_t stride, int step,
                     RichCounts& counts, int64_t code_budget) {
    // Inner pixels x = 1 .. width - 3, y = 1 .. height - 3 have every residual.
    const int64_t inner_width = width - 3, inner_height = height - 3;
    if (inner_width < 4 || inner_height < 4)
        return;
    const int64_t stretch =
        std::clamp<int64_t>(code_budget / (kPlanes * inner_width) - 3, 1, kMostStretch);
    const int64_t plane_size = (stretch + 3) * inner_width;
    std::vector<uint8_t> codes(static_cast<size_t>(kPlanes * plane_size));
    auto plane = [&](int p, int64_t r) { return codes.data() + p * plane_size + r * inner_width; };
    auto at = [&](int64_t x, int64_t y) { return static_cast<int>(values[y * stride + x * step]); };
    for (int64_t start = 0; start < inner_height; start += stretch) {
        const int64_t coded = std::min(stretch + 3, inner_height - start);
        for (int64_t r = 0; r < coded; ++r) {
            const int64_t y = start + r + 1;
            uint8_t* out[kPlanes];
            for (int p = 0; p < kPlanes; ++p)
                out[p] = plane(p, r);
            for (int64_t i = 0; i < inner_width; ++i) {
                const int64_t x = i + 1;
                const int v = at(x, y), l = at(x - 1, y), r1 = at(x + 1, y), r2 = at(x + 2, y);
                const int u = at(x, y - 1), d1 = at(x, y + 1), d2 = at(x, y + 2);
                const int ul = at(x - 1, y - 1), ur = at(x + 1, y - 1), dl = at(x - 1, y + 1),
                          dr = at(x + 1, y + 1);
                const int right = r1 - v, down = d1 - v, left = l - v, up = u - v;
                const int second_h = l - 2 * v + r1, second_v = u - 2 * v + d1;
                out[kRight][i] = residual_code(right, 1);
                out[kDown][i] = residual_code(down, 1);
                out[kMax22][i] = residual_code(std::max(right, down), 1);
                out[kMin22][i] = residual_code(std::min(right, down), 1);
                out[kMax41][i] = residual_code(std::max({right, down, left, up}), 1);
                out[kMin41][i] = residual_code(std::min({right, down, left, up}), 1);
                out[kSecondH][i] = residual_code(second_h, 2);
                out[kSecondV][i] = residual_code(second_v, 2);
                out[kMax2][i] = residual_code(std::max(second_h, second_v), 2);
                out[kMin2][i] = residual_code(std::min(second_h, second_v), 2);
                out[kThirdH][i] = residual_code(-l + 3 * v - 3 * r1 + r2, 3);
                out[kThirdV][i] = residual_code(-u + 3 * v - 3 * d1 + d2, 3);
                out[kKb][i] =
                    residual_code(-ul + 2 * u - ur + 2 * l - 4 * v + 2 * r1 - dl + 2 * d1 - dr, 4);
            }
        }
        const int64_t row_starts = std::min(stretch, inner_height - start);
        const int64_t column_starts = std::min(stretch, inner_height - 3 - start);
        for (const Use& use : kUses) {
            auto& tuples = counts.tuples[use.submodel];
            auto count = [&](int index) {
                ++tuples[static_cast<size_t>(use.negated ? kRichTuples - 1 - index : index)];
            };
            if (use.rows) {
                for (int64_t r = 0; r < row_starts; ++r) {
                    const uint8_t* c = plane(use.plane, r);
                    for (int64_t i = 0; i + 3 < inner_width; ++i)
                        count(125 * c[i] + 25 * c[i + 1] + 5 * c[i + 2] + c[i + 3]);
                }
            }
            if (use.columns) {
                for (int64_t r = 0; r < column_starts; ++r) {
                    const uint8_t* c0 = plane(use.plane, r);
                    const uint8_t* c1 = c0 + inner_width;
                    const uint8_t* c2 = c1 + inner_width;
                    const uint8_t* c3 = c2 + inner_width;
                    for (int64_t i = 0; i < inner_width; ++i)
                        count(125 * c0[i] + 25 * c1[i] + 5 * c2[i] + c3[i]);
                }
            }
        }
    }
}

void rich_features(const RichCounts& counts, float* out) {
    for (int m = 0; m < kRichSubmodels; ++m) {
        const bool minmax = kRichIsMinmax[m];
        const int bins = minmax ? kRichMinmaxBins : kRichPlainBins;
        std::array<uint64_t, kRichMinmaxBins> folded{};
        uint64_t total = 0;
        for (int i = 0; i < kRichTuples; ++i) {
            const uint32_t n = counts.tuples[static_cast<size_t>(m)][static_cast<size_t>(i)];
            folded[static_cast<size_t>(kFold.bin[minmax ? 1 : 0][static_cast<size_t>(i)])] += n;
            total += n;
        }
        for (int b = 0; b < bins; ++b)
            out[b] = total == 0
                         ? 0.0f
                         : static_cast<float>(static_cast<double>(folded[static_cast<size_t>(b)]) /
                                              static_cast<double>(total));
        out += bins;
    }
}

}  // namespace corvane::analysis
