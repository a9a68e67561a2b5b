// SPDX-License-Identifier: GPL-3.0-or-later
#include "strong/hill_cost.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "common/worker_threads.h"

namespace corvane {

namespace {

constexpr int kSmallRadius = 1;  // 3 x 3
constexpr int kLargeRadius = 7;  // 15 x 15
constexpr int kSmallSpan = 2 * kSmallRadius + 1;
constexpr int kLargeSpan = 2 * kLargeRadius + 1;
constexpr float kFloor = 0.0001f;

int64_t clamp_index(int64_t i, int64_t size) {
    return i < 0 ? 0 : (i >= size ? size - 1 : i);
}

// The rows of one stage are made one at a time, top to bottom, as the next stage asks for them,
// and kept in a ring of as many rows as that stage's window spans: the whole plane passes
// through a few rows of scratch and only the costs are written out. Every value is worked out
// with the same operations in the same order as the definition in the header, stage by stage
// (each sum from its first term, left to right or top to bottom, then the scale), so the costs
// do not depend on how the rows are split between threads.

// Four floats added lane by lane: the same sums as one at a time, in fewer instructions.
using Lanes = float __attribute__((vector_size(16)));
constexpr int64_t kLanes = 4;

Lanes load_lanes(const float* at) {
    Lanes lanes;
    std::memcpy(&lanes, at, sizeof lanes);
    return lanes;
}

// The mean of padded[x .. x + 2 Radius] for x below width.
template <int Radius>
void row_mean(const float* padded, int64_t width, float* out) {
    constexpr float kScale = 1.0f / static_cast<float>(2 * Radius + 1);
    for (int64_t x = 0; x < width; ++x) {
        float sum = padded[x];
        for (int d = 1; d <= 2 * Radius; ++d)
            sum += padded[x + d];
        out[x] = sum * kScale;
    }
}

// Repeats the first and last of `width` values `radius` times to their left and right.
void pad_edges(float* row, int64_t width, int radius) {
    for (int d = 1; d <= radius; ++d) {
        row[-d] = row[0];
        row[width - 1 + d] = row[width - 1];
    }
}

class HillRows {
  public:
    HillRows(const ChannelPlane& plane, float* scratch) : plane_(plane) {
        const int64_t width = plane.width;
        float* at = scratch;
        for (auto& row : source_) {
            row = at + 1;
            at += width + 2;
        }
        for (auto& row : small_) {
            row = at;
            at += width;
        }
        for (auto& row : large_) {
            row = at;
            at += width;
        }
        padded_ = at + kLargeRadius;
    }

    static int64_t scratch_floats(int64_t width) {
        return 3 * (width + 2) + (kSmallSpan + kLargeSpan) * width + width + 2 * kLargeRadius;
    }

    // The costs of rows first .. end - 1.
    void run(float* costs, int64_t first, int64_t end) {
        const int64_t width = plane_.width;
        const int64_t height = plane_.height;
        next_small_ = std::max<int64_t>(0, first - kLargeRadius - kSmallRadius);
        next_large_ = std::max<int64_t>(0, first - kLargeRadius);
        constexpr float kScale = 1.0f / static_cast<float>(kLargeSpan);
        for (int64_t y = first; y < end; ++y) {
            make_large(std::min(y + kLargeRadius, height - 1));
            const float* in[kLargeSpan];
            for (int d = 0; d < kLargeSpan; ++d)
                in[d] = large_row(clamp_index(y + d - kLargeRadius, height));
            float* out = costs + y * width;
            int64_t x = 0;
            for (; x + kLanes <= width; x += kLanes) {
                Lanes sum = load_lanes(in[0] + x);
                for (int d = 1; d < kLargeSpan; ++d)
                    sum += load_lanes(in[d] + x);
                sum *= kScale;
                std::memcpy(out + x, &sum, sizeof sum);
            }
            for (; x < width; ++x) {
                float sum = in[0][x];
                for (int d = 1; d < kLargeSpan; ++d)
                    sum += in[d][x];
                out[x] = sum * kScale;
            }
        }
    }

  private:
    float* large_row(int64_t y) { return large_[y % kLargeSpan]; }
    float* small_row(int64_t y) { return small_[y % kSmallSpan]; }

    // Row y of the channel as floats, its ends repeated once.
    const float* source_row(int64_t y) {
        float* row = source_[y % 3];
        if (source_rows_[y % 3] != y) {
            const uint8_t* bytes = plane_.base + y * plane_.pitch;
            const int64_t step = plane_.step;
            for (int64_t x = 0; x < plane_.width; ++x)
                row[x] = static_cast<float>(bytes[x * step]);
            pad_edges(row, plane_.width, 1);
            source_rows_[y % 3] = y;
        }
        return row;
    }

    // Rows up to `last` of the 3 x 3 mean of |KB * X|.
    void make_small(int64_t last) {
        const int64_t width = plane_.width;
        const int64_t height = plane_.height;
        for (; next_small_ <= last; ++next_small_) {
            const int64_t y = next_small_;
            const float* up = source_row(clamp_index(y - 1, height));
            const float* mid = source_row(y);
            const float* down = source_row(clamp_index(y + 1, height));
            float* residual = padded_ - kLargeRadius;  // the padded row's room, free here
            // Small whole numbers: every sum is exact.
            for (int64_t x = 0; x < width; ++x) {
                const float r = -up[x - 1] + 2 * up[x] - up[x + 1] + 2 * mid[x - 1] - 4 * mid[x] +
                                2 * mid[x + 1] - down[x - 1] + 2 * down[x] - down[x + 1];
                residual[x + kSmallRadius] = r < 0 ? -r : r;
            }
            pad_edges(residual + kSmallRadius, width, kSmallRadius);
            row_mean<kSmallRadius>(residual, width, small_row(y));
        }
    }

    // Rows up to `last` of the 15-wide row mean of 1 / (3 x 3 column mean + floor).
    void make_large(int64_t last) {
        const int64_t width = plane_.width;
        const int64_t height = plane_.height;
        constexpr float kScale = 1.0f / static_cast<float>(kSmallSpan);
        for (; next_large_ <= last; ++next_large_) {
            const int64_t y = next_large_;
            make_small(std::min(y + kSmallRadius, height - 1));
            const float* above = small_row(clamp_index(y - 1, height));
            const float* here = small_row(y);
            const float* below = small_row(clamp_index(y + 1, height));
            for (int64_t x = 0; x < width; ++x) {
                float sum = above[x];
                sum += here[x];
                sum += below[x];
                sum *= kScale;
                padded_[x] = 1.0f / (sum + kFloor);
            }
            pad_edges(padded_, width, kLargeRadius);
            row_mean<kLargeRadius>(padded_ - kLargeRadius, width, large_row(y));
        }
    }

    const ChannelPlane& plane_;
    float* source_[3];
    int64_t source_rows_[3] = {-1, -1, -1};
    float* small_[kSmallSpan];
    float* large_[kLargeSpan];
    float* padded_;
    int64_t next_small_ = 0;
    int64_t next_large_ = 0;
};

}  // namespace

int64_t hill_scratch_floats(int64_t width, int threads) {
    return static_cast<int64_t>(std::max(threads, 1)) * HillRows::scratch_floats(width);
}

void hill_costs(const ChannelPlane& plane, float* costs, float* scratch, int threads) {
    const int64_t height = plane.height;
    threads = static_cast<int>(std::clamp<int64_t>(threads, 1, height));
    // A few stretches of rows per thread, each taken by whichever thread comes first; each
    // stretch works out the rows around it that its windows reach again.
    const int parts = static_cast<int>(std::min<int64_t>(height, 2 * int64_t{threads}));
    std::atomic<int> next{0};
    run_on_threads(threads, [&](int thread) {
        HillRows rows(plane, scratch + thread * HillRows::scratch_floats(plane.width));
        for (int t = next++; t < parts; t = next++)
            rows.run(costs, height * t / parts, height * (t + 1) / parts);
    });
}

}  // namespace corvane
