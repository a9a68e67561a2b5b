// SPDX-License-Identifier: GPL-3.0-or-later
// Weighted-stego residuals (Fridrich and Goljan 2004, in the form of Ker and Böhme 2008) along
// the pixel walk, and a change-point test on them for data written from the first pixel.
//
// For a value s with its lowest bit flipped s', and F(s) the mean of its four neighbours, the
// product (s - s')(s - F(s)) has mean p / 2 where a share p of the lowest bits was replaced by
// random bits, and near 0 in a natural picture; weighting each value by 1 / (5 + the variance
// of its neighbours) lets the smooth places, where the prediction is good, speak loudest. The
// estimate of p over any stretch of the walk is 2 x (sum of w x product) / (sum of w).
//
// Sequential data leaves a stretch from the first pixel where that estimate is near 1 (every
// lowest bit replaced, whatever the number of bits per colour) and a rest near 0. The test
// scans every boundary between blocks of the walk for the largest difference between the two
// parts' estimates, measured in the rest's own block-to-block scatter (a z score), so a
// picture whose content varies more is held to a higher bar. A prefix of a few percent of a
// 256 x 256 picture stands out by a z of 10 and more; clean photographs stay far lower.
//
// Everything is sums of doubles per block; nothing here allocates per value.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/image.h"

namespace corvane::analysis {

struct WsSums {
    double weighted = 0;  // sum of w (s - s')(s - F(s))
    double weight = 0;    // sum of w

    WsSums& operator+=(const WsSums& other) {
        weighted += other.weighted;
        weight += other.weight;
        return *this;
    }
};

// Adds the values of one channel at x in [x_begin, x_end) of row `row`, with the rows `below`
// and `above` as its vertical neighbours (null at the picture's edge: the other one stands in
// for it; a picture of one row uses its horizontal neighbours twice). Rows hold `stride` bytes a
// pixel and point at the channel's first value; `width` > x_end - 1 is the row's pixel count.
void ws_count_row(const uint8_t* below, const uint8_t* row, const uint8_t* above, int stride,
                  int64_t x_begin, int64_t x_end, int64_t width, WsSums& sums);

// The same for the three colour channels of the pixels x in [x_begin, x_end) of row y of a 24-
// or 32-bit image together, with a sharper prediction: channel c is predicted from the pixel's
// other two channels and the neighbours' colour difference D = 2 c - a - b, so the texture
// that all three channels share cancels and only the colour detail is left to predict. Random
// lowest bits in another channel are noise to that prediction, not bias: the estimate stays p
// for each channel. Sums go to sums[0..2]. Useless for a gray picture with equal channels (D
// is 0 throughout): use ws_count_row there.
//
// The object keeps the differences of the last three rows it saw (about 21 bytes a pixel of
// the width), so a pass that walks the rows upwards computes each row's once; one object per
// thread. Throws std::bad_alloc when memory runs out.
class WsColourRows {
  public:
    void count(const Image& image, int64_t y, int64_t x_begin, int64_t x_end, WsSums* sums);

  private:
    struct Row {
        const Image* image = nullptr;
        int64_t y = -1;
        std::vector<int16_t> d[3];     // D per channel, columns -1 .. width
        std::vector<uint8_t> clipped;  // any colour value outside 2 .. 253
    };
    static void fill(Row& slot, const Image& image, int64_t y);
    const Row& row(const Image& image, int64_t y);
    Row rows_[3];
};

// The estimated share of replaced lowest bits over `sums`; 0 when it holds no weight.
double ws_rate(const WsSums& sums);

struct PrefixChange {
    int64_t block = 0;       // blocks before the boundary; 0 when none was tested
    double z = 0;            // the boundary's difference in units of the rest's scatter
    double prefix_rate = 0;  // ws_rate of the blocks before it
    double suffix_rate = 0;  // and after it
};

// The boundary with the largest z among those where the blocks before it measure at least
// `min_prefix_rate`, the rest at most `max_suffix_rate`, and each side holds at least
// `min_blocks` blocks. blocks[b] are the sums of block b of the walk. The rest's scatter is the
// weighted spread of its blocks' estimates around its own, with a floor so that a rest of
// flat, perfectly predicted values does not make any difference infinite.
PrefixChange find_prefix_change(const std::vector<WsSums>& blocks, double min_prefix_rate,
                                double max_suffix_rate, int64_t min_blocks);

}  // namespace corvane::analysis
