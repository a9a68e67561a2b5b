// SPDX-License-Identifier: GPL-3.0-or-later
// The quantizer of the rich-model residuals (color_residual_features.h, rich_residual_features.h):
// a residual divided by its step q, rounded half away from zero and clamped to -2..2, as the
// spatial rich model of Fridrich and Kodovsky does it. Looked up, not divided.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane::analysis {

inline constexpr int kResidualTruncation = 2;
inline constexpr int kResidualLevels = 2 * kResidualTruncation + 1;  // codes 0..4
// The largest magnitude a residual of 8-bit values can have here: the 3 x 3 "KB" kernel's
// coefficients add up to 16 in magnitude.
inline constexpr int kResidualRange = 16 * 255;

// The code (the clamped quotient plus 2, so 0..4) of `residual` in -kResidualRange ..
// kResidualRange at step `q` in 1..4. Anything outside those ranges is a caller's fault.
namespace detail {
// Row q holds the codes of -kResidualRange .. kResidualRange at step q (row 0 is unused).
using ResidualCodes = std::array<std::array<uint8_t, 2 * kResidualRange + 1>, 5>;
extern const ResidualCodes residual_codes;
}  // namespace detail

inline uint8_t residual_code(int residual, int q) {
    return detail::residual_codes[static_cast<size_t>(q)]
                                 [static_cast<size_t>(residual + kResidualRange)];
}

}  // namespace corvane::analysis
