// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/spam_features.h"

#include <algorithm>
#include <vector>

#include "analysis/count_tables.h"

namespace corvane::analysis {

SpamCounts& SpamCounts::operator+=(const SpamCounts& other) {
    add_count_tables(directions, other.directions);
    return *this;
}

namespace {

constexpr int kLevels = 2 * kSpamTruncation + 1;

// The clamped difference a - b, shifted to 0..6.
struct DifferenceTable {
    std::array<uint8_t, 511> code{};
    DifferenceTable() {
        for (int d = -255; d <= 255; ++d)
            code[static_cast<size_t>(d + 255)] = static_cast<uint8_t>(
                std::clamp(d, -kSpamTruncation, kSpamTruncation) + kSpamTruncation);
    }
    uint8_t operator()(int a, int b) const { return code[static_cast<size_t>(a - b + 255)]; }
};

const DifferenceTable kDifference;

// Counts the triples of consecutive differences along the direction (dx, dy), dy in {0, 1},
// walking from (x, y) to (x + dx, y + dy): the differences of a row are coded once into `codes`
// and the triples read from there.
void count_direction(const uint8_t* values, int64_t width, int64_t height, int64_t stride, int step,
                     int dx, int dy, std::array<uint32_t, kSpamBins>& bins) {
    // Pixels x0..x1 - 1 of each start row have three more steps inside the picture.
    const int64_t x0 = dx < 0 ? 3 : 0;
    const int64_t x1 = dx > 0 ? width - 3 : width;
    const int64_t rows = height - 3 * dy;
    if (x1 <= x0 || rows <= 0 || (dx == 0 && dy == 0))
        return;
    if (dy == 0) {
        std::vector<uint8_t> codes(static_cast<size_t>(width));
        for (int64_t y = 0; y < height; ++y) {
            const uint8_t* row = values + y * stride;
            for (int64_t x = 0; x + 1 < width; ++x)
                codes[static_cast<size_t>(x)] = kDifference(row[x * step], row[(x + 1) * step]);
            for (int64_t x = 0; x + 3 < width; ++x) {
                const size_t i = static_cast<size_t>(x);
                ++bins[static_cast<size_t>(kLevels * kLevels * codes[i] + kLevels * codes[i + 1] +
                                           codes[i + 2])];
            }
        }
        return;
    }
    // Vertical and diagonal: three rows of codes, each the differences between row y and row
    // y + 1 at the offsets the direction gives.
    std::vector<uint8_t> codes(static_cast<size_t>(3 * width));
    auto code_row = [&](int64_t y, uint8_t* out) {
        const uint8_t* a = values + y * stride;
        const uint8_t* b = a + stride;
        for (int64_t x = std::max<int64_t>(0, -dx); x < width - std::max(0, dx); ++x)
            out[x] = kDifference(a[x * step], b[(x + dx) * step]);
    };
    uint8_t* r[3] = {codes.data(), codes.data() + width, codes.data() + 2 * width};
    code_row(0, r[0]);
    code_row(1, r[1]);
    for (int64_t y = 0; y < rows; ++y) {
        code_row(y + 2, r[2]);
        for (int64_t x = x0; x < x1; ++x)
            ++bins[static_cast<size_t>(kLevels * kLevels * r[0][x] + kLevels * r[1][x + dx] +
                                       r[2][x + 2 * dx])];
        std::rotate(r, r + 1, r + 3);
    }
}

}  // namespace

void add_spam_counts(const uint8_t* values, int64_t width, int64_t height, int64_t stride, int step,
                     SpamCounts& counts) {
    count_direction(values, width, height, stride, step, 1, 0, counts.directions[0]);
    count_direction(values, width, height, stride, step, 0, 1, counts.directions[1]);
    count_direction(values, width, height, stride, step, 1, 1, counts.directions[2]);
    count_direction(values, width, height, stride, step, -1, 1, counts.directions[3]);
}

namespace {

// The index of the reverse direction's triple: (a, b, c) walked backwards is (-c, -b, -a).
constexpr int reversed(int index) {
    const int a = index / (kLevels * kLevels), b = index / kLevels % kLevels, c = index % kLevels;
    const int m = kLevels - 1;
    return kLevels * kLevels * (m - c) + kLevels * (m - b) + (m - a);
}

// Adds P(c | a, b) of the counts to out, weighted.
void add_transitions(const std::array<uint32_t, kSpamBins>& bins, float weight, float* out) {
    for (int ab = 0; ab < kLevels * kLevels; ++ab) {
        uint64_t total = 0;
        for (int c = 0; c < kLevels; ++c)
            total += bins[static_cast<size_t>(ab * kLevels + c)];
        if (total == 0)
            continue;
        for (int c = 0; c < kLevels; ++c) {
            out[ab * kLevels + c] +=
                weight * static_cast<float>(
                             static_cast<double>(bins[static_cast<size_t>(ab * kLevels + c)]) /
                             static_cast<double>(total));
        }
    }
}

}  // namespace

void spam_features(const SpamCounts& counts, float* out) {
    std::fill(out, out + kSpamFeatureCount, 0.0f);
    for (int d = 0; d < 4; ++d) {
        const auto& forward = counts.directions[static_cast<size_t>(d)];
        std::array<uint32_t, kSpamBins> backward{};
        for (int i = 0; i < kSpamBins; ++i)
            backward[static_cast<size_t>(reversed(i))] = forward[static_cast<size_t>(i)];
        float* half = out + (d < 2 ? 0 : kSpamBins);
        add_transitions(forward, 0.25f, half);
        add_transitions(backward, 0.25f, half);
    }
}

}  // namespace corvane::analysis
