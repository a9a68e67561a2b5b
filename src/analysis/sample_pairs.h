// SPDX-License-Identifier: GPL-3.0-or-later
// Sample pair analysis (Dumitrescu, Wu and Wang, 2003): an estimate of the fraction of channel
// values whose lowest bit was overwritten with random bits.
//
// Horizontally neighbouring values (u, v) of one channel fall into sets by how their lowest bits
// relate to their order: X when v is even and u < v or v is odd and u > v; Y for the opposite
// orders; Z when u = v; W, the part of Y where u and v differ in the lowest bit only. In natural
// images X and Y are about equally large; random lowest bits move pairs between the sets in a
// way that is quadratic in the rate, so the rate is the smaller root of
//     (|W| + |Z|) / 2 * p^2 + (2 |X| - |P|) p + |Y| - |X| = 0,
// with P all pairs. Every count below leaves out the pairs with a value at either end of the
// range (clipped_values.h).
#pragma once

#include <cstdint>
#include <vector>

namespace corvane::analysis {

struct SpaCounts {
    uint64_t x = 0;
    uint64_t y = 0;  // W included
    uint64_t z = 0;
    uint64_t w = 0;
    uint64_t pairs() const { return x + y + z; }

    SpaCounts& operator+=(const SpaCounts& other);
};

// Values of a channel along one row as for RsTally::count_row: counts the pairs (x, x + 1) with x
// in [x_begin, x_end) and x + 1 < width.
void spa_count_row(const uint8_t* row, int stride, int64_t x_begin, int64_t x_end, int64_t width,
                   SpaCounts& counts);

// The pairs between a pixel's first and second and its second and third channel values, for the
// pixels x in [x_begin, x_end) of a row of `stride` bytes a pixel (stride >= 3). A gray picture
// stored in colour has equal channels, so random lowest bits written into each channel show
// there far more clearly than between neighbours; in colour pictures these pairs rarely fall
// close together and say little.
void spa_count_pixels(const uint8_t* row, int stride, int64_t x_begin, int64_t x_end,
                      SpaCounts& counts);

// The pairs between vertically neighbouring values of one channel: (above[x], row[x]) for x in
// [x_begin, x_end), both rows of `stride` bytes a pixel and pointing at the channel's first value.
void spa_count_columns(const uint8_t* above, const uint8_t* row, int stride, int64_t x_begin,
                       int64_t x_end, SpaCounts& counts);

// Whether most pairs share all bits but the lowest (Z and W at least half of all pairs): only
// then do the pairs between a pixel's channels give a trustworthy rate.
bool spa_pairs_close(const SpaCounts& counts);

// The estimated rate: 0 for a natural image, 1 when every lowest bit is random; may lie somewhat
// outside 0 to 1 from noise. NaN when there are no pairs or no real root.
double spa_estimate(const SpaCounts& counts);

// As spa_estimate, but where the quadratic has no real root, the rate where it comes closest to
// zero (its vertex). A fully embedded part of a picture sits right at the double root p = 1, so
// noise often leaves no real root there. NaN only when there are no pairs or no quadratic.
double spa_estimate_nearest(const SpaCounts& counts);

// Where random lowest bits written from the start of the pixel walk end, from the pair counts of
// consecutive blocks of the walk (blocks[b][s]: pair set s of block b, such as one channel's
// horizontal or vertical neighbours or the pairs between channels, each pair counted in one
// block only).
//
// Pairs whose two values share all bits but the lowest are equal (Z) about as often as not (W)
// when the lowest bits are random; natural neighbours are equal more often. For a boundary e the
// score is, summed over the pair sets, (|Z| - |W|)^2 / (|Z| + |W|) of the pairs after e (when
// |Z| > |W| there) minus the same of the pairs before e: the first term is the likelihood gain of
// "natural after e", the second penalizes pairs before e that do not look random. The boundary of
// the highest score is the end; `gain` is its score above that of boundary 0 (nothing embedded).
// Pictures whose parts differ strongly in smoothness can mislead it, so callers check the end
// against the rate estimates, best those of the parts before and after it alone.
struct PairWalkEnd {
    int64_t block = 0;
    double gain = 0;
};
PairWalkEnd find_pair_walk_end(const std::vector<std::vector<SpaCounts>>& blocks);

}  // namespace corvane::analysis
