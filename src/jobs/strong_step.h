// SPDX-License-Identifier: GPL-3.0-or-later
// The strong mode's stage of the encode and decode jobs: seal and place the payload in a copy of
// the loaded image, or find and open it (strong/strong_codec.h), and the rules for which
// carriers the mode takes.
// Internal to the jobs library; runs on the job's worker thread, where the key derivation's
// second and 256 MiB are spent. The passphrase is brought to Unicode NFC (passphrase.h) first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/image.h"
#include "engine/stego_context.h"
#include "jobs/app_state.h"
#include "jobs/job_host.h"
#include "jobs/job_outcome.h"
#include "jobs/job_settings.h"
#include "runtime/image_io.h"
#include "strong/strong_codec.h"

namespace corvane {

// What the strong mode makes of a carrier: its kind, or why it refuses it; and a warning to
// show before Encode (a carrier once stored as JPEG), or null.
struct StrongCarrierRule {
    std::optional<StrongKind> kind;
    const char* refusal = nullptr;
    const char* warning = nullptr;
};

// The rule for `image` as loaded from a file described by `stored`: palette, 16-bit, 1- to 4-bit
// and colour-key pictures and BMPs other than 24-bit are refused; a picture stored as gray, or
// whose every pixel is gray, is a gray kind (one value per pixel), alpha stays alpha. With an
// `output` format, a picture stored as gray (or with alpha) going to BMP is refused too.
[[nodiscard]] StrongCarrierRule strong_carrier_rule(
    const StoredPicture& stored, const Image& image,
    std::optional<SaveFormat> output = std::nullopt);

// A private copy of `carrier` as the strong mode of `kind` writes into it: without the alpha
// channel when the kind has none. Null when memory runs out.
[[nodiscard]] ImagePtr strong_carrier_copy(const Image& carrier, StrongKind kind);

// The file name the strong mode stores with the data: the data file's own name (no folder) when
// `strong_keep_name` is set, empty otherwise or when the name is longer than kStrongMaxNameSize
// bytes (then the data goes in without it).
std::string strong_stored_name(const JobSettings& settings);

// Bytes the loaded carrier houses in the strong mode at the safe rate (strong_codec.h), overhead
// included; 0 without an image, for an icon or a refused carrier. Its full room is
// room_for's (jobs/room.h).
[[nodiscard]] int64_t strong_safe_room(const AppState& state);

// Shows "Encrypting data..." and hides `length` bytes of `payload` (the compressed layer when
// `compressed`) under the settings' passphrase in a copy of state.current_image of the carrier's
// own kind, handed back in `stego` with the look to save it with. Failed after an "Error"
// message when the carrier is refused, the data does not fit or the key cannot be derived;
// Aborted when the user stopped it. `stego` is set only on Success.
[[nodiscard]] JobOutcome strong_embed_step(AppState& state, JobHost& host,
                                           const JobSettings& settings, SaveFormat format,
                                           const uint8_t* payload, size_t length, bool compressed,
                                           ProgressCallback progress, ImagePtr& stego,
                                           SaveLook& look);

// Finds and opens the hidden payload of state.current_image under the settings' passphrase into
// `contents`. Failed after "No hidden data could be opened with this passphrase.", the damaged
// image's message or the key derivation's; Aborted when the user stopped it. `contents` is set
// only on Success.
[[nodiscard]] JobOutcome strong_extract_step(AppState& state, JobHost& host,
                                             const JobSettings& settings, StrongContents& contents);

}  // namespace corvane
