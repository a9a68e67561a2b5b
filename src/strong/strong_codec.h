// SPDX-License-Identifier: GPL-3.0-or-later
// The strong mode's whole hiding format, version 2: seal a file with a passphrase and hide it in
// a picture's colour values by content-adaptive embedding, or find and open it again.
// docs/strong-format.md describes the format byte by byte and the papers it rests on.
//
// In the picture: 16 random salt bytes coded into public places spread by a public permutation;
// the sealed length (20 bytes) coded into keyed places; and the sealed data coded into all the
// other colour values, pass by pass (each channel's four interleaved quarters), in a keyed order.
// Every code is a syndrome-trellis code (stc.h) over costs from the picture's texture
// (hill_cost.h), so changes go where the picture is busy, and a change's sign follows the
// changes already made around it and in the pixel's other channels. Every change is +1 or -1;
// alpha is never touched. Inside the sealed data: a format number, the compression choice and
// optionally the file's name, so the passphrase is all a reader needs.
//
// What a hostile image can do to strong_extract: make it derive one key (a second of work and
// 256 MiB), read the picture a few times, and reserve at most the capacity the picture has;
// every byte it returns has passed authentication under the passphrase's key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bits_per_color.h"
#include "engine/image.h"
#include "engine/stego_context.h"
#include "strong/strong_carrier.h"
#include "strong/strong_key.h"

namespace corvane {

inline constexpr int kStrongFormatVersion = 2;

// Bytes the format adds to the data (the file's name comes on top): the salt, the sealed length
// (4 bytes and a 16-byte tag), the data's 16-byte tag and the 3 bytes that tell the version,
// the compression choice and the name's length.
inline constexpr int64_t kStrongLengthSize = 4;
inline constexpr int64_t kStrongTagSize = 16;
inline constexpr int64_t kStrongInnerHeaderSize = 3;
inline constexpr int64_t kStrongOverhead =
    int64_t{kStrongSaltSize} + kStrongLengthSize + 2 * kStrongTagSize + kStrongInnerHeaderSize;
inline constexpr size_t kStrongMaxNameSize = 255;

// The safe rate, in bits per colour value (see strong_safe_capacity_for): the payload below
// which the learned detector measured in docs/strong-format.md was close to blind (its error
// 0.47 or more on held-out covers). Not a promise about other detectors.
inline constexpr double kStrongSafeRate = 0.02;

// Bytes a picture of this kind and size houses in the strong mode, overhead included: a file of
// L bytes with a name of n bytes fits when L + n + kStrongOverhead <= the capacity. The data
// take at most half a bit per colour value. 0 for a picture the mode cannot use (sides below
// 16, fewer than 8192 colour values, more than the image model allows).
int64_t strong_capacity_for(StrongKind kind, int64_t width, int64_t height);

// The same at kStrongSafeRate bits per colour value: the measure of the advice and the summary
// ("share of the picture's safe capacity used"), never more than strong_capacity_for.
int64_t strong_safe_capacity_for(StrongKind kind, int64_t width, int64_t height);

enum class StrongStatus {
    Ok,
    DataTooBig,     // embed: the data does not fit, is empty, or the name is too long
    NotOpened,      // extract: nothing opens with this passphrase (wrong passphrase, another
                    // format, or a picture damaged where the salt or the length lie)
    Damaged,        // extract: the length opened, so the passphrase is right, but the data did
                    // not: the picture was changed after it was made
    KeyFailed,      // the key derivation could not run (memory)
    Stopped,        // the progress callback returned 0
    UnusableImage,  // see StrongCarrier::usable
    OutOfMemory,
};

struct StrongSettings {
    StrongKind kind = StrongKind::Rgb;
    StrongCost cost = kStrongFormatCost;
};

// What is sealed: the bytes, whether they are the compressed layer, and the file's name
// (UTF-8, at most kStrongMaxNameSize bytes; empty for none).
struct StrongPayload {
    const uint8_t* data = nullptr;
    size_t length = 0;
    bool compressed = false;
    std::string_view name;
};

struct StrongContents {
    std::vector<uint8_t> data;
    bool compressed = false;
    std::string name;
};

// Seals the payload under the passphrase (taken as its bytes: the caller normalises it) and
// hides it in `image`, which the caller owns (a private copy of the carrier). On any status but
// Ok, except Stopped, the image is unchanged; Stopped leaves it partly written. `random` gives
// the salt and the choice of sign where both signs cost the same. The callback is called with
// (steps done, steps) after each pass.
[[nodiscard]] StrongStatus strong_embed(Image& image, const StrongSettings& settings,
                                        std::string_view passphrase, const StrongPayload& payload,
                                        StrongRandom& random, ProgressCallback progress = {});

// A salt drawn ahead of an embed and the keys derived from it with `cost`.
struct StrongPreparedKeys {
    StrongSalt salt{};
    StrongKeys keys;  // wiped by its destructor
    StrongCost cost{};
    bool derived = false;
};

// Draws the salt from `random` and derives the keys, as strong_embed does first: for a caller
// that has the passphrase (normalised as for strong_embed) before the carrier, to run the
// derivation (about half a second and 256 MiB at the format's cost) while it reads the carrier.
// False when the derivation cannot run (memory); `prepared.derived` says the same.
[[nodiscard]] bool strong_prepare_keys(std::string_view passphrase, const StrongCost& cost,
                                       StrongRandom& random, StrongPreparedKeys& prepared);

// strong_embed with the salt and keys of strong_prepare_keys, which must have been derived with
// settings.cost (else KeyFailed, as for keys that could not be derived). `random` gives only
// the choice of sign here: given the same draws in all (the salt's first), the image is the
// one strong_embed makes.
[[nodiscard]] StrongStatus strong_embed(Image& image, const StrongSettings& settings,
                                        const StrongPreparedKeys& prepared,
                                        const StrongPayload& payload, StrongRandom& random,
                                        ProgressCallback progress = {});

// Finds and opens the data in `image`. Ok fills `contents`; any other status leaves it
// untouched. The callback is called on the calling thread after each pass.
[[nodiscard]] StrongStatus strong_extract(const Image& image, const StrongSettings& settings,
                                          std::string_view passphrase, StrongContents& contents,
                                          ProgressCallback progress = {});

}  // namespace corvane
