// SPDX-License-Identifier: GPL-3.0-or-later
// Why an image could not be loaded: load_image and every decoder report one of these next to
// the null image, and load_error_text gives the sentence the user sees.
#pragma once

#include <cstdint>

namespace corvane {

enum class LoadError {
    None,            // loaded
    Missing,         // no file of that name
    NotRegularFile,  // a folder, device, FIFO or socket: never opened, so a FIFO cannot block
    CannotRead,      // exists but may not be read, or the read failed
    UnknownFormat,   // no decoder recognises the bytes
    Truncated,       // the file ends before its picture does
    Damaged,         // recognised, but its data is corrupt or of a kind the decoder refuses
    TooLarge,        // past the size limits: the file, the picture's sides or its pixel count
    NoMemory,        // within the limits, but the memory could not be had
};

// One sentence naming the reason, ending in a full stop; "" for None.
const char* load_error_text(LoadError error);

// Stores `reason` in *error when `error` is given.
inline void set_load_error(LoadError* error, LoadError reason) {
    if (error != nullptr)
        *error = reason;
}

// Why a picture of this size and depth could not be allocated: past the size limits, or else
// out of memory.
[[nodiscard]] LoadError allocation_refusal(int64_t width, int64_t height, int depth);

}  // namespace corvane
