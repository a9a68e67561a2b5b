// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the whole loading path: format detection and every decoder behind it (PNG, JPEG,
// TIFF, JPEG 2000, BMP, ICO, TGA), and the header description the strong mode reads of the
// same bytes.
#include <cstddef>
#include <cstdint>

#include "common/check.h"
#include "fuzz_common.h"
#include "runtime/image_io.h"
#include "runtime/stored_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corvane::ImagePtr image = corvane::load_image_from_memory(data, size);
    corvane::StoredPicture stored = corvane::describe_stored_picture(data, size);
    if (image)
        corvane::note_decoded_alpha(stored, *image);
    // Kept chunks are whole chunks from the file.
    CORVANE_CHECK(stored.png_chunks.size() <= size);
    corvane::exercise_image(image);
    return 0;
}
