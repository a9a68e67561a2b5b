// SPDX-License-Identifier: GPL-3.0-or-later
// Cross-channel residual co-occurrences: at each pixel, the same high-pass residual of the red,
// green and blue channel, quantized and clamped to -2..2, make one 3-D co-occurrence (the colour
// rich model idea of Goljan, Fridrich and Cogranne, "Rich model for steganalysis of color
// images", WIFS 2014, on residuals of the spatial rich model of Fridrich and Kodovsky, "Rich
// models for steganalysis of digital images", IEEE TIFS 2012).
//
// In a photograph the channels' residuals move together (the sensor's colour interpolation and
// the scene make them so); changes made to each channel on its own spread the co-occurrence
// away from its diagonal, which is what this sees best. A triple and its negation share one bin
// (sign symmetry): 63 bins per residual, normalised to sum to 1.
//
// The residuals, in this order, with their quantization step q (residual / q rounded half away
// from zero):
//   0 first-order horizontal  x[i+1] - x[i]                              q 1
//   1 first-order vertical                                               q 1
//   2 second-order horizontal x[i-1] - 2 x[i] + x[i+1]                   q 2
//   3 second-order vertical                                              q 2
//   4 second-order diagonal                                              q 2
//   5 third-order horizontal  -x[i-1] + 3 x[i] - 3 x[i+1] + x[i+2]       q 3
//   6 3x3 "KB" residual  [-1 2 -1; 2 -4 2; -1 2 -1]                      q 4
#pragma once

#include <array>
#include <cstdint>

namespace corvane::analysis {

inline constexpr int kColorResiduals = 7;
inline constexpr int kColorBins = 63;  // 125 triples, a triple and its negation together
inline constexpr int kColorFeatureCount = kColorResiduals * kColorBins;

struct ColorCounts {
    std::array<std::array<uint32_t, kColorBins>, kColorResiduals> residuals{};
    ColorCounts& operator+=(const ColorCounts& other);
};

// Adds the co-occurrences of a `width` x `height` part of a picture whose pixel (x, y) starts at
// pixels[y * stride + x * step] with blue, green and red bytes. Pixels whose residual needs a
// neighbour outside the part are left out.
void add_color_counts(const uint8_t* pixels, int64_t width, int64_t height, int64_t stride,
                      int step, ColorCounts& counts);

// The 441 features: each residual's bins divided by its total (all 0 when it has none).
void color_features(const ColorCounts& counts, float* out);

// The bin of the quantized triple (r, g, b), each -2..2; exposed for the tests.
int color_bin(int red, int green, int blue);

}  // namespace corvane::analysis
