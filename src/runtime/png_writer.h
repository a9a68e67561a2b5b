// SPDX-License-Identifier: GPL-3.0-or-later
// PNG writing on every core: the rows are filtered and deflated in slices on a small pool of
// threads, and the container (signature, IHDR, IDAT, IEND, each with its CRC) is written here.
//
// The image data is one zlib stream made of raw deflate pieces, one per slice of rows: each
// piece ends on a sync flush (a byte boundary with no final block), each is primed with the
// last 32 KiB of the previous slice's filtered bytes as its dictionary, and the Adler-32 of
// the whole is combined from the pieces'. Any inflater reads it as one ordinary stream. Each
// piece goes out as one IDAT chunk as soon as the pieces before it are out, so memory beyond
// the image stays a few slices per thread.
//
// Rows are filtered one by one with the filter whose output has the smallest sum of absolute
// (signed) byte values, and deflated at zlib's default level with its run-length strategy.
// The file is an 8-bit RGB (24-bit image) or RGBA (32-bit image), or with the gray option gray
// (24-bit image) or gray with alpha (32-bit image) taking each pixel's blue byte, non-interlaced,
// top row first, whatever the thread count: only the IDAT boundaries and the deflate bytes depend
// on the slice size, never the pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/image.h"
#include "runtime/save_progress.h"

namespace corvane {

// Receives the file's bytes in order; false when a write failed (the save then stops).
using PngSink = std::function<bool(const uint8_t* data, size_t size)>;

struct PngWriteOptions {
    // Threads that filter and deflate; 0 sizes the pool to the machine's cores. 1 does all
    // the work on the calling thread, and so does a save for which the system gives no thread;
    // it runs on fewer when it gives some.
    int threads = 0;
    // Rows per slice; 0 picks four progress batches (about 1 MiB of pixels). Small slices let
    // tests cross many slice boundaries on small images.
    int64_t slice_rows = 0;
    // Gray output: colour type 0 from a 24-bit image, 4 from a 32-bit one.
    bool gray = false;
    // Whole chunks (length, type, data, CRC) written as they are right after IHDR: the
    // ancillary chunks that describe the picture, kept from a carrier.
    std::vector<uint8_t> ancillary;
};

// Writes the whole file to `sink`, calling `progress` on the calling thread after each batch of
// rows is out (see save_progress.h) and once after the last. False for icon images, when the
// sink fails, when zlib or memory fails, or when `progress` asks to stop; the sink may then
// have received part of a file, which the caller discards. A stop is seen within one slice
// per thread.
[[nodiscard]] bool write_png(const Image& image, const PngSink& sink,
                             const SaveProgress& progress = {},
                             const PngWriteOptions& options = {});

// The thread count that options.threads = 0 stands for: the machine's cores, at least 1.
int png_writer_default_threads();

}  // namespace corvane
