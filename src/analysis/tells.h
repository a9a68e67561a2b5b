// SPDX-License-Identifier: GPL-3.0-or-later
// Tells: traces of hidden data that a glance at the picture explains, checked before the
// statistical estimators. Any one of them makes the verdict "stego", with its sentence as the
// reason.
//
//   gray_low_bits     a gray picture stored as colour whose channels differ, in scattered pixels
//                     and only in their lowest bits, as writing random bits into each channel
//                     makes them. Real gray pictures have equal channels; tinted or colour ones
//                     differ smoothly from pixel to pixel, which the neighbours' correlation of
//                     the differences shows.
//   alpha_specks      an alpha of one value (255 in an opaque picture) with scattered pixels a
//                     few levels off it (254s). Soft edges and shadows also leave values near
//                     the main one, but in runs that touch other levels.
//   comb_filled       a histogram shaped like a comb (every other level empty, as contrast
//                     stretching leaves it) whose gaps now hold a thin share of their
//                     neighbours' counts, as changing lowest bits fills them.
//   sequential_start  data written from the first pixel of the walk: in a gray picture stored
//                     as colour, channels that differ only before some pixel and there in most
//                     pixels; in any one channel (a gray picture's only one included), a part
//                     of the walk from its start whose neighbour pairs look fully random while
//                     the rest looks natural; or, for a short part too, a start whose
//                     weighted-stego estimate (weighted_stego.h) is near full and the rest's
//                     near zero, by a margin that clean photographs do not reach.
//   jpeg_incompatible a picture decoded from a JPEG whose blocks no longer decode from any
//                     quantized coefficients (jpeg_compatibility.h).
//
// Each check is one pass over the pixels or over the analysis' block counts; none allocates
// more than a few KiB besides. Every value of any image is valid input. Each tell needs its own
// minimum of evidence (a few pixels or bins), so a tiny picture gives no tell by chance; they
// were set on synthetic pictures and on decoded photographs outside tests/data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/sample_pairs.h"
#include "analysis/weighted_stego.h"
#include "engine/image.h"

namespace corvane::analysis {

enum class TellKind { GrayLowBits, AlphaSpecks, CombFilled, SequentialStart, JpegIncompatible };

// The code in the JSON output: "gray_low_bits", "alpha_specks", ...
const char* tell_code(TellKind kind);

struct Tell {
    TellKind kind = TellKind::GrayLowBits;
    std::string sentence;  // one sentence for the window and the terminal
};

// A gray picture stored as colour whose channels differ in scattered pixels by their lowest bits
// only. `sequential_end`, when given, receives the pixel of the walk after which the channels
// never differ, where they differ in most pixels before it (data written from the first pixel):
// then a sequential_start tell follows too. Pictures of fewer than 3 channels give nothing.
std::vector<Tell> gray_channel_tells(const Image& image, std::optional<int64_t>* sequential_end);

// The alpha tell of a 32-bit picture; nothing for 24 bits.
std::optional<Tell> alpha_tell(const Image& image);

// The comb tell on each colour channel's histogram; at most one tell for the picture.
std::optional<Tell> comb_tell(const Image& image);

// The sequential tell per channel from the analysis' pair counts of consecutive blocks of
// `block_pixels` pixels (pairs[b][s], the slots of image_analysis.cpp: each channel's horizontal
// pairs 0 .. channels - 1, the pairs between colour channels at `channels`, each channel's
// vertical pairs after it). `exactly_gray`: every pixel's colour channels are equal, so only
// the first is looked at. `end` receives the pixel where the data ends.
std::optional<Tell> sequential_channel_tell(const std::vector<std::vector<SpaCounts>>& pairs,
                                            int channels, int64_t block_pixels, int64_t pixels,
                                            bool exactly_gray, int64_t* end);

// The weighted-stego change-point test (weighted_stego.h) of the analysis' residual sums of
// consecutive blocks of `block_pixels` pixels (residuals[b][c], channel c of block b): on the
// colour channels together and on each channel alone (alpha included), or on the first alone
// when `exactly_gray`. A tell where the best boundary's z reaches kPrefixTellZ; `end` then
// receives the pixel where the data ends. `z`, when given, receives the largest z found, tell
// or not (0 when no boundary qualified), for the verdict's check of a sequential end.
// The levels were set on the 239 tune covers of tools/make_covers.sh: their clean pictures
// reach a z of 3.4 at most, their copies with data written from the first pixel at 0.05 bits
// per colour value 8 or more in 99% (docs/analysis.md). A sequential end that the pair counts
// found (image_analysis.h) counts for the verdict only from a z of kSequentialConfirmZ: ends in
// grainy clean pictures' pair counts were false alarms that these residuals do not share.
inline constexpr double kPrefixTellZ = 8;
inline constexpr double kSequentialConfirmZ = 5;
std::optional<Tell> sequential_prefix_tell(const std::vector<std::vector<WsSums>>& residuals,
                                           int channels, int64_t block_pixels, int64_t pixels,
                                           bool exactly_gray, int64_t* end, double* z);

// Whether every pixel's colour channels are equal (a gray picture stored as colour, untouched).
bool channels_equal(const Image& image);

}  // namespace corvane::analysis
