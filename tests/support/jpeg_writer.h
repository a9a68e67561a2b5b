// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG fixtures for the tests, written with libjpeg in memory.
//
// The caller describes the file (size, channels, quality, sampling) and fills each scanline,
// top row first, in libjpeg's own layout: one byte per channel, gray, RGB or CMYK. libjpeg's
// own errors end the test process; fixtures here are always well formed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/image.h"

namespace corvane::test {

enum class JpegChannels { Gray, Rgb, Cmyk };

struct JpegSettings {
    int width = 0;
    int height = 0;
    JpegChannels channels = JpegChannels::Rgb;
    int quality = 75;
    // Every channel at full resolution (1x1 sampling) instead of libjpeg's 4:2:0 chroma.
    bool full_resolution = false;
    // With Cmyk: write the Adobe marker, whose files store each ink inverted.
    bool adobe_marker = true;
};

// The file's bytes. `fill_row(y, row)` writes scanline y (width x channel count bytes).
// `luminance_table`, when given, receives the first quantization table in natural order.
[[nodiscard]] std::vector<uint8_t> write_jpeg(
    const JpegSettings& settings, const std::function<void(int y, uint8_t* row)>& fill_row,
    std::array<uint16_t, 64>* luminance_table = nullptr);

// A 24- or 32-bit picture (bottom-up blue-green-red rows, alpha left out) as a baseline JPEG at
// `quality` with libjpeg's 4:2:0 chroma; `gray` writes its green channel as a one-channel JPEG.
[[nodiscard]] std::vector<uint8_t> write_jpeg_of(
    const Image& image, int quality, bool gray = false,
    std::array<uint16_t, 64>* luminance_table = nullptr);

}  // namespace corvane::test
