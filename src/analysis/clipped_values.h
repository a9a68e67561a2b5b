// SPDX-License-Identifier: GPL-3.0-or-later
// The values the lowest-bit estimators leave out (RS analysis and sample pair analysis).
//
// Flat regions clipped at black or white, and colour channels driven past the range by a
// saturated colour, pile their values at 0 or 255, with the decoder's rounding filling the
// values next to them. Groups and pairs of such values follow the clipping rather than the
// picture's texture, and they pull both estimates far from zero in clean pictures: a strongly
// red picture's red channel can read as fully embedded. Changing a value's lowest bit keeps it
// within its pair of values (0 and 1, 254 and 255), so leaving out whatever touches the two end
// pairs keeps the sets the estimates are built on closed under embedding.
#pragma once

namespace corvane::analysis {

// Whether `value` (0 to 255) lies in one of the two end pairs of values: 0, 1, 254 or 255.
constexpr bool at_range_end(unsigned value) {
    return (value >> 1) == 0 || (value >> 1) == 127;
}

}  // namespace corvane::analysis
