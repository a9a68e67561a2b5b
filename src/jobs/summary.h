// SPDX-License-Identifier: GPL-3.0-or-later
// The summary of the chosen image, data and options, and the enabled state of the three action
// buttons that goes with it.
//
// Called on the window's thread (refresh_summary) and by the CLI's capacity command. Reads
// AppState without copying the image: the capacity comes from the image's size and depth.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jobs/app_state.h"
#include "jobs/format_size.h"
#include "jobs/job_settings.h"

namespace corvane {

struct ButtonStates {
    bool encode = false;
    bool decode = false;
    bool advise = false;
};

struct Summary {
    ButtonStates buttons;
    // Lines, each ending in "\r\n", in this order: "houseable: ...", "bits per color: ...",
    // the alpha line; in the strong mode "encrypted with a passphrase (strong mode)"; when a
    // data path is set and data_size is at least 1, "size of data file: ..." (with " (too big)"
    // and " (compressed)" as they apply), followed in the strong mode by the share of the
    // picture's safe capacity used (when it has one); last, kSummaryBmpLosesAlpha when
    // bmp_loses_alpha.
    std::string text;
    // Room::capacity of room_for (jobs/room.h): bytes, the format's own bytes included; 0 when
    // the image houses nothing in this mode (an icon, fewer than 256 pixels, a carrier the
    // strong mode refuses).
    int64_t capacity = 0;
    // Room::header: what the format adds to the data within the capacity (the 8-byte header,
    // or the strong mode's own bytes with any stored file name).
    int64_t overhead = 8;
    bool has_data_line = false;
    int64_t data_size = 0;    // what an encode would hand to the engine, less its header
    bool compressed = false;  // data_size is the compressed layer's length
    bool too_big = false;     // the payload is past Room::payload_room(): Encode is disabled
    // The output is a BMP file while the data would lie in a 32-bit image's alpha, which BMP
    // does not keep: the text ends with kSummaryBmpLosesAlpha and Encode is disabled.
    bool bmp_loses_alpha = false;
};

// Button rules: Decode when the output path is set, Advise when the data path is set, Encode
// when both are and nothing stops the encode (`blocked`: the data does not fit, or the output
// format would lose it).
ButtonStates button_states(const JobSettings& settings, bool blocked);

// Nothing when no image is loaded (the window then leaves its summary and buttons alone). Byte
// counts are written by `size_text`, two_decimal_size when null.
[[nodiscard]] std::optional<Summary> build_summary(const AppState& state,
                                                   const JobSettings& settings,
                                                   SizeText size_text = nullptr);

}  // namespace corvane
