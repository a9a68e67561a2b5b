// SPDX-License-Identifier: GPL-3.0-or-later
// The advice: the smallest setting (bits per color, alpha, conversion to 32 bits, compression)
// under which the data file fits the image, and the rows that the advice window lists.
//
// Called on the window's thread when Advise is pressed (never while a job is alive), and by the
// CLI's advise command. Reads the image and data files from disk afresh on every call.
#pragma once

#include <string>
#include <vector>

#include "jobs/app_state.h"
#include "jobs/format_size.h"

namespace corvane {

// Zeroes `result`, then fills it from the files at `image_path` and `data_path`. False when
// there is no current_image, the data file cannot be read or is empty, memory runs out, or the
// image file no longer loads; true otherwise, also when nothing fits (found stays 0). The caller
// shows advice_failure_message under kTitleAdvice when the result is false or found is 0.
// The room of each setting is room_for's (jobs/room.h) in the default mode, with the Tavi layer
// when `encrypt`; a setting is advised when the data (or its compressed layer) fits with 8 bytes
// to spare. With `strong`, the picture is taken as it is, in the kind the strong mode makes of
// it: only compression is advised, when the data or its layer fits the strong room.
[[nodiscard]] bool calculate_advice(AdviceResult& result, const AppState& state,
                                    const std::string& image_path, const std::string& data_path,
                                    bool strong = false, bool encrypt = false);

struct AdviceRow {
    std::string option;
    std::string setting;
};

// The rows of the advice window, in order; "Compressed size" only when compress is advised.
// Sizes are written by `size_text` (two_decimal_size when null). For the default format
// (result.strong 0): the settings, then the sizes, and the data coverage last. For the strong
// mode: compression and the sizes, and last the "share of the picture's safe capacity used",
// where lower is safer.
[[nodiscard]] std::vector<AdviceRow> advice_rows(const AdviceResult& result,
                                                 SizeText size_text = nullptr);

// Why no advice could be given: kMessageNoMemory when the last calculation ran out of memory
// (AdviceResult::out_of_memory), kMessageAdviceImageTooSmall when the current image has fewer
// pixels than the engine takes (kStegoMinimumPixels), whatever the data, else
// kMessageAdviceFailed (the data fits nowhere).
const char* advice_failure_message(const AppState& state);

}  // namespace corvane
