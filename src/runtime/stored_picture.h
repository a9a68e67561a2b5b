// SPDX-License-Identifier: GPL-3.0-or-later
// What an image file says of the picture it stores, beyond the pixels the loader gives: the
// format, whether it is gray, has alpha or a palette, its bits per sample, whether it was stored
// lossily, and the PNG chunks that describe how to show it. The strong mode needs this to write
// a stego image of the carrier's own kind; the loaders bring every picture to 24 or 32 bits.
//
// Only headers are read (at most the first kStoredPictureProbe bytes): never the pixels. Hostile
// input gives a description with whatever could be read (format Other when nothing), never a
// read out of bounds. The PNG chunks are copied only when their CRC is right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/image.h"

namespace corvane {

inline constexpr size_t kStoredPictureProbe = size_t{16} << 20;

enum class StoredFormat { Other, Png, Bmp, Jpeg, Jpeg2000, Tiff, Tga, Ico };

struct StoredPicture {
    StoredFormat format = StoredFormat::Other;
    bool gray = false;        // PNG colour types 0 and 4; a one-component JPEG or JPEG 2000
    bool alpha = false;       // PNG colour types 4 and 6; see note_decoded_alpha for the rest
    bool palette = false;     // PNG colour type 3; BMP of 8 bits per pixel or fewer
    bool colour_key = false;  // a PNG tRNS chunk on a gray or RGB picture
    int sample_bits = 8;      // PNG bit depth (1 to 16); 8 elsewhere
    int bmp_bits = 0;         // BMP bits per pixel
    bool lossy = false;       // JPEG, or JPEG 2000 with the irreversible wavelet
    // gAMA, cHRM, sRGB, iCCP and pHYs chunks, whole (length, type, data, CRC), in file order.
    std::vector<uint8_t> png_chunks;
};

StoredPicture describe_stored_picture(const uint8_t* data, size_t size);

// The description of the file at `path`; format Other when it cannot be read, or when memory for
// its header runs out (then `*out_of_memory`, when given, is true: the description would be
// wrong, not merely empty).
StoredPicture describe_picture_file(const std::string& path, bool* out_of_memory = nullptr);

// Completes `stored` with what only the decoded pixels tell: TIFF, TGA and JPEG 2000 headers are
// not read above, and their loaders give 32 bits exactly when the picture has alpha of its own.
// `loaded` is the picture as load_image gave it, before any conversion to 32 bits (after one,
// every picture looks as if it had alpha).
void note_decoded_alpha(StoredPicture& stored, const Image& loaded);

}  // namespace corvane
