// SPDX-License-Identifier: GPL-3.0-or-later
// HILL costs: the rows-at-a-time computation against the definition worked out directly, one
// value at a time, on small planes of awkward sizes; and the same costs on any thread count.
#include "strong/hill_cost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace corvane {
namespace {

// The definition in hill_cost.h, in double precision, each window read straight from the plane
// (neighbours past the edge repeat the edge).
std::vector<double> direct_costs(const ChannelPlane& plane) {
    const int64_t w = plane.width;
    const int64_t h = plane.height;
    const auto clamp = [](int64_t i, int64_t size) { return std::clamp<int64_t>(i, 0, size - 1); };
    const auto mean = [&](const std::vector<double>& in, int radius, int64_t x, int64_t y) {
        double sum = 0;
        for (int64_t dy = -radius; dy <= radius; ++dy) {
            for (int64_t dx = -radius; dx <= radius; ++dx)
                sum += in[static_cast<size_t>(clamp(y + dy, h) * w + clamp(x + dx, w))];
        }
        return sum / static_cast<double>((2 * radius + 1) * (2 * radius + 1));
    };
    static const int kKb[3][3] = {{-1, 2, -1}, {2, -4, 2}, {-1, 2, -1}};
    std::vector<double> residual(static_cast<size_t>(w * h));
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            int r = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx)
                    r += kKb[dy + 1][dx + 1] * plane.at(clamp(x + dx, w), clamp(y + dy, h));
            }
            residual[static_cast<size_t>(y * w + x)] = std::abs(r);
        }
    }
    std::vector<double> inverse(residual.size());
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x)
            inverse[static_cast<size_t>(y * w + x)] = 1.0 / (mean(residual, 1, x, y) + 0.0001);
    }
    std::vector<double> costs(residual.size());
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x)
            costs[static_cast<size_t>(y * w + x)] = mean(inverse, 7, x, y);
    }
    return costs;
}

std::vector<float> hill(const ChannelPlane& plane, int threads) {
    std::vector<float> costs(static_cast<size_t>(plane.width * plane.height));
    std::vector<float> scratch(static_cast<size_t>(hill_scratch_floats(plane.width, threads)));
    hill_costs(plane, costs.data(), scratch.data(), threads);
    return costs;
}

TEST(HillCost, FollowsTheDefinitionOnEveryShapeAndThreadCount) {
    std::mt19937_64 rng = test::seeded_rng("HillCost");
    struct Shape {
        int64_t width;
        int64_t height;
        int64_t step;  // bytes from one pixel to the next, as in a 24- or 32-bit buffer
    };
    // Single rows and columns, sides below and around the 15-wide window, interleaved channels.
    const Shape shapes[] = {{1, 1, 1},   {1, 9, 3},  {9, 1, 4},  {2, 2, 3},
                            {16, 16, 3}, {17, 3, 4}, {3, 40, 1}, {101, 77, 3}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height));
        const int64_t pitch = shape.width * shape.step + 3;
        std::vector<uint8_t> bytes(static_cast<size_t>(pitch * shape.height));
        // Flat stretches and busy ones, with 0 and 255.
        for (uint8_t& b : bytes)
            b = rng() % 4 == 0 ? static_cast<uint8_t>(rng())
                               : static_cast<uint8_t>(rng() % 2 * 255);
        const ChannelPlane plane{bytes.data(), pitch, shape.step, shape.width, shape.height};
        const std::vector<double> expected = direct_costs(plane);
        const std::vector<float> one = hill(plane, 1);
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(one[i], expected[i], 1e-5 * expected[i]) << "value " << i;
        for (int threads : {2, 3, 5})
            EXPECT_EQ(hill(plane, threads), one) << threads << " threads";
    }
}

}  // namespace
}  // namespace corvane
