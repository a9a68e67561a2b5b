// SPDX-License-Identifier: GPL-3.0-or-later
// The one process-wide record shared by the window, the running job and the progress display.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/bits_per_color.h"
#include "engine/image.h"
#include "jobs/early_strong_keys.h"
#include "runtime/image_io.h"
#include "runtime/stored_picture.h"
#include "strong/strong_carrier.h"

namespace corvane {

// The last advice calculation.
struct AdviceResult {
    int64_t compress = 0;
    int64_t use_alpha = 0;
    int64_t convert32 = 0;
    int64_t found = 0;
    BitsPerColor bits_per_color = 0;  // 0 until found
    int64_t space = 0;
    int64_t compressed_size = 0;
    int64_t data_size = 0;
    // The calculation stopped because memory ran out, not because nothing fits.
    bool out_of_memory = false;
    // The strong mode's advice: no bits, alpha or conversion to choose; `safe_space` is the
    // picture's room at the strong mode's safe rate.
    int64_t strong = 0;
    int64_t safe_space = 0;
    // The kind the strong mode makes of the carrier (gray stays gray, alpha stays alpha); none
    // when the advice was for the default format or the carrier is refused.
    std::optional<StrongKind> strong_kind;
};

// current_image, data_buffer and compressed_buffer are replaced only on the window's thread, by
// controls that a running job disables, so the job reads them without a lock.
struct AppState {
    ImagePtr current_image;
    // What the file of current_image says of itself: the strong mode writes a picture of this
    // kind. Set with current_image by load_carrier_image.
    StoredPicture current_stored;
    std::optional<std::vector<uint8_t>> data_buffer;
    std::optional<std::vector<uint8_t>> compressed_buffer;  // the compressed layer of data_buffer
    SaveFormat output_format = SaveFormat::Png;
    std::atomic<int64_t> progress{0};
    std::atomic<int64_t> abort_requested{0};
    std::atomic<int64_t> quit_requested{0};
    AdviceResult advice;
    // Set by a caller that has no use for current_image once an encode or decode starts (the
    // command line): the job then hands the image to the engine instead of copying it, and
    // current_image is null afterwards.
    bool job_takes_image = false;
    // Set by a caller that starts the strong mode's key derivation before it reads the carrier
    // (the command line): the encode job takes the keys from it.
    std::unique_ptr<EarlyStrongKeys> early_strong_keys;
};

}  // namespace corvane
