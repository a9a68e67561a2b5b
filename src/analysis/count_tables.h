// SPDX-License-Identifier: GPL-3.0-or-later
// Adding one set of feature counts to another: the detector's counting jobs each fill their own
// tables (per thread, per band), which are summed before the counts become features.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane::analysis {

// Adds every count of `from` to the same place of `to`.
template <size_t Tables, size_t Bins>
void add_count_tables(std::array<std::array<uint32_t, Bins>, Tables>& to,
                      const std::array<std::array<uint32_t, Bins>, Tables>& from) {
    for (size_t t = 0; t < Tables; ++t)
        for (size_t b = 0; b < Bins; ++b)
            to[t][b] += from[t][b];
}

}  // namespace corvane::analysis
