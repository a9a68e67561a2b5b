// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG 2000 reading with OpenJPEG: .jp2 files and raw codestreams (.j2k, .j2c).
//
// Gray, gray + alpha, RGB and RGBA pictures (also sYCC, and palettes that the .jp2 box
// structure declares) load as 24-bit images, or 32-bit when a component is alpha. Samples of
// any precision are scaled to 8 bits; subsampled components are sampled at the nearest point.
// Files with more than four components, sizes beyond the limits of image.h, a decoder working
// set (4 bytes per sample) beyond 1 GiB, more than 65536 pixels per byte of file, more than
// 4096 tiles or more tiles than the codestream has bytes for (14 each) give null, as does any
// decoding error; the tiles are counted from the SIZ marker before OpenJPEG reads the header,
// as it takes about 12 KiB per declared tile at once. A codestream that ends early gives what was
// decoded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/image.h"
#include "runtime/load_error.h"

namespace corvane {

[[nodiscard]] bool is_jp2(const uint8_t* data, size_t size);
// Null on refusal, with the reason in *error when given (LoadError::None on success).
[[nodiscard]] ImagePtr decode_jp2(const uint8_t* data, size_t size, LoadError* error = nullptr);

}  // namespace corvane
