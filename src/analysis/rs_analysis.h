// SPDX-License-Identifier: GPL-3.0-or-later
// RS analysis (Fridrich, Goljan and Du, 2001): an estimate of the fraction of channel values
// whose lowest bit was overwritten with random bits.
//
// The values of one channel are cut into groups of four neighbours along a row. A group is
// "regular" when flipping its two middle values' lowest bits (mask 0 1 1 0) makes it rougher
// (sum of neighbour differences grows), "singular" when it makes it smoother. For natural
// images this happens about equally with the ordinary flip (0<->1, 2<->3, ...) and with the
// shifted flip (-1<->0, 1<->2, ...); random lowest bits pull the two apart. Counting both on
// the image and on the image with every lowest bit flipped gives a quadratic whose root is the
// embedding rate.
#pragma once

#include <cstdint>
#include <vector>

namespace corvane::analysis {

// Group counts of one channel; index [image][mask]: image 0 as given, 1 with every lowest bit
// flipped; mask 0 the ordinary flip, 1 the shifted flip.
struct RsCounts {
    uint64_t groups = 0;
    uint64_t regular[2][2] = {};
    uint64_t singular[2][2] = {};

    RsCounts& operator+=(const RsCounts& other);
};

// The groups of a channel tallied by how the four flips change their roughness: one counter
// increment a group, turned into RsCounts at the end. About 256 KiB.
class RsTally {
  public:
    RsTally();
    // Values of a channel along one row: `row` points at the channel's byte of pixel 0 and
    // successive pixels are `stride` bytes apart. Counts the groups whose first pixel x lies in
    // [x_begin, x_end) with x a multiple of 4 and all four pixels inside the row (x + 3 < width),
    // leaving out groups with a value at either end of the range (clipped_values.h).
    void count_row(const uint8_t* row, int stride, int64_t x_begin, int64_t x_end, int64_t width);
    RsCounts counts() const;

  private:
    // Indexed by four 4-bit fields: each flip's change of roughness plus 6.
    std::vector<uint32_t> by_change_;
};

// The estimated rate from the counts: 0 for a natural image, 1 when every lowest bit is random.
// May lie somewhat outside 0 to 1 from noise. NaN when there are no groups, no group changes
// under either flip, or the quadratic has no real root.
double rs_estimate(const RsCounts& counts);

}  // namespace corvane::analysis
