// SPDX-License-Identifier: GPL-3.0-or-later
// Loading carrier images and saving stego images.
//
// load_image picks the decoder by the file's content, never its extension: PNG, JPEG, BMP,
// TIFF, TGA, ICO and JPEG 2000 (.jp2 files and raw codestreams). What each format loads as:
//   PNG       RGB -> 24 bits (with or without a transparency chunk), RGBA -> 32; palette and
//             gray expanded, to 32 bits when the file carries transparency; 16-bit samples reduced
//             to 8; no gamma correction.
//   JPEG      always 24 bits (gray and CMYK converted); data that ends early gives the rows
//             decoded so far, the rest black.
//   BMP       always 24 bits (the fourth byte of 32-bit pixels is dropped).
//   TIFF, JPEG 2000, TGA   24 bits, or 32 when the file has alpha.
//   ICO       an icon image (no pixel buffer) of the best entry: largest, then deepest.
// Hostile input (bad sizes, truncation, out-of-range indexes, decompression bombs) loads as
// null with its reason (load_error.h): no crash, no read or write out of bounds, no allocation
// beyond the limits of image.h. Files whose data cannot fill their declared size are refused before
// the pixels are allocated where the format allows telling (uncompressed BMP and TGA, PNG, TGA
// runs). load_image reads files of 1 byte to kMaxDataFileSize (file_io.h); each call is
// independent, so threads may load at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/image.h"
#include "runtime/load_error.h"
#include "runtime/save_progress.h"

namespace corvane {

enum class SaveFormat { Png, Bmp };

// The format an output name asks for: ".png" PNG and ".bmp" BMP in any case, a name without an
// extension PNG; any other extension nothing (a lossy ".jpg" would destroy the hidden data).
[[nodiscard]] std::optional<SaveFormat> format_for_name(const std::string& path);

// Whether the name ends, in any case, in an extension of a format the loaders read (.png, the
// JPEG, BMP, TIFF, TGA, ICO and JPEG 2000 ones). A name says nothing of the bytes: this only
// chooses which files to offer or look at.
[[nodiscard]] bool is_picture_name(const std::string& path);

// Null on refusal, with the reason in *error when given (LoadError::None on success). The path
// must name a regular file: its type is checked before it is opened, so a FIFO never blocks.
[[nodiscard]] ImagePtr load_image(const std::string& path, LoadError* error = nullptr);

// load_image for a caller that converts to 32 bits next: an 8-bit RGB PNG may then come out
// already as the 32-bit image that conversion gives (alpha 255), sparing its 24-bit block.
// Every other file loads as load_image gives it.
[[nodiscard]] ImagePtr load_image_for_32(const std::string& path, LoadError* error = nullptr);
[[nodiscard]] ImagePtr load_image_from_memory(const uint8_t* data, size_t size,
                                              LoadError* error = nullptr);

// Why a save failed.
enum class SaveError {
    None,
    NotSaveable,  // an icon image, which has no pixel buffer
    CannotOpen,   // the target cannot be written: missing or unwritable folder, a folder, or a
                  // file the user may not write
    Stopped,      // `progress` returned false
    WriteFailed,  // a write or the final sync or rename failed (a full disk, say)
    NoMemory,     // the encoder's working memory (or a worker thread) could not be had
};

// Writes a pixel image losslessly at its own depth: PNG of colour type RGB or RGBA (8 bits, top
// row first) or an uncompressed bottom-up BMP of 24 or 32 bits, through AtomicFile (file_io.h):
// a failure or a stop leaves no partial file and an existing target as it was. `progress` is
// called between batches of rows and can stop the save (save_progress.h). False on failure,
// with the reason in `*error` when `error` is given, and for CannotOpen and WriteFailed the
// errno the system gave in `*system_error` when that is given (0 otherwise).
//
// `look` keeps a carrier's kind for the strong mode: `gray` writes a PNG of gray (24-bit image) or
// gray with alpha (32-bit image) from each pixel's blue byte, and `png_chunks` (whole chunks)
// go into a PNG right after its header. A BMP takes neither.
struct SaveLook {
    bool gray = false;
    std::vector<uint8_t> png_chunks;
};
[[nodiscard]] bool save_image(const Image& image, const std::string& path, SaveFormat format,
                              const SaveProgress& progress = {}, SaveError* error = nullptr,
                              int* system_error = nullptr, const SaveLook& look = {});

}  // namespace corvane
