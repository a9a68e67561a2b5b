// SPDX-License-Identifier: GPL-3.0-or-later
// PNG reading and writing.
//
// decode_png, through the fast reader for flawless 8-bit RGB and RGBA files and libpng for the
// rest: RGB -> 24 bits (a transparency chunk in an RGB file is ignored), RGBA -> 32;
// palette and gray expanded, to 32 bits when the file has a transparency chunk or an alpha
// channel; 16-bit samples scaled to 8; interlaced files
// de-interlaced; no gamma or colour-space correction. Width and height are bounded by the
// limits of image.h before any pixel memory is taken, ancillary chunks are capped in size and
// number, and a corrupt, truncated or hostile file gives null.
//
// encode_png: an 8-bit RGB (24-bit image) or RGBA (32-bit image) PNG, top row first, written
// through `out` by png_writer.h on every core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/image.h"
#include "runtime/file_io.h"
#include "runtime/save_progress.h"

namespace corvane {

[[nodiscard]] bool is_png(const uint8_t* data, size_t size);
// Null for a file it refuses; `*out_of_memory` (when given) then tells whether memory ran out
// rather than the file being refused.
[[nodiscard]] ImagePtr decode_png(const uint8_t* data, size_t size, bool* out_of_memory = nullptr);

// decode_png for bytes the caller will not need again once it gives a picture: they may then
// have been rearranged (see read_png_fast_in_place); when it gives null they are as they were.
// With `widen`, an 8-bit RGB file the fast reader takes on comes out as 32 bits, alpha 255.
[[nodiscard]] ImagePtr decode_png_in_place(uint8_t* data, size_t size, bool widen = false,
                                           bool* out_of_memory = nullptr);

// decode_png without the fast reader of png_fast_reader.h, which takes on the flawless 8-bit
// RGB and RGBA files and leaves every other file to this: the reference the fast reader is
// tested against.
[[nodiscard]] ImagePtr decode_png_with_libpng(const uint8_t* data, size_t size,
                                              bool* out_of_memory = nullptr);

// Width, height, and bits per pixel (bit depth x channels) from the IHDR chunk; false when the
// bytes do not start with a PNG signature and header.
[[nodiscard]] bool peek_png_header(const uint8_t* data, size_t size, int64_t& width,
                                   int64_t& height, int& bits_per_pixel);

// Writes the whole file, calling `progress` after each batch of rows; false for icon images,
// when a write fails or when `progress` asks to stop (the caller discards the file).
// `gray` and `chunks`: as PngWriteOptions has them.
[[nodiscard]] bool encode_png(const Image& image, AtomicFile& out,
                              const SaveProgress& progress = {}, bool gray = false,
                              const std::vector<uint8_t>& chunks = {});

}  // namespace corvane
