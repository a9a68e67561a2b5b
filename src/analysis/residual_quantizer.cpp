// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/residual_quantizer.h"

#include <array>

namespace corvane::analysis {

namespace {

constexpr int quantize(int residual, int q) {
    const int magnitude = (2 * (residual < 0 ? -residual : residual) + q) / (2 * q);
    const int v = magnitude < kResidualTruncation ? magnitude : kResidualTruncation;
    return (residual < 0 ? -v : v) + kResidualTruncation;
}

detail::ResidualCodes make_table() {
    detail::ResidualCodes table{};
    for (int q = 1; q <= 4; ++q)
        for (int r = -kResidualRange; r <= kResidualRange; ++r)
            table[static_cast<size_t>(q)][static_cast<size_t>(r + kResidualRange)] =
                static_cast<uint8_t>(quantize(r, q));
    return table;
}

}  // namespace

const detail::ResidualCodes detail::residual_codes = make_table();

}  // namespace corvane::analysis
