// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG header reader that finds a file's luminance quantization table, on arbitrary bytes.
#include "runtime/jpeg_tables.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)corvane::jpeg_luminance_table(data, size);
    return 0;
}
