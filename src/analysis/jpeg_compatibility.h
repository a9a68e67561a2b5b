// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG compatibility attack (Fridrich, Goljan and Du, 2001): a picture decoded from a JPEG
// keeps the mark of its quantization. Each 8 x 8 block of its luminance is what the inverse
// DCT of quantized coefficients (multiples of the quantization table) rounds to, so taking the
// DCT of the block, moving each coefficient to the nearest multiple and transforming back gives
// the block again. Changing a pixel afterwards (hidden data) moves the coefficients too little
// to leave their multiples, so the block rebuilt from them no longer matches: the changed
// pixels stand out one by one. Pictures never compressed as JPEG show no quantization and are
// not judged.
//
// What goes in: a pixel image of 3 or 4 channels, the blocks aligned with its top-left corner
// as a JPEG's are, and optionally the luminance quantization table the file was written with
// (natural order); without one, the table is estimated from the blocks' coefficients. The
// luminance is taken as 0.299 R + 0.587 G + 0.114 B rounded, which gives back a decoder's
// luminance exactly whatever it did with the chroma (the colour conversion's roundings add at
// most half a level); blocks that touch 0 or 255 in any channel were clipped by the decoder
// and are left out. At most kMaxCheckedBlocks blocks are looked at, so the work stays near
// 30 ms however large the picture: the first kWalkStartBlocks of the pixel walk (where data
// written from the first pixel lies) and blocks spread evenly over the rest.
//
// A coefficient is moved to its multiple only when it lies within a level of it: one far off
// (a table estimated wrong, a block that was never quantized) is left as it is, so a clean
// decoded JPEG never fails for the estimate's sake. What remains of a clean one is the
// decoder's own rounding (integer inverse DCTs differ from the exact transform by one level in
// a small share of pixels), which kMisfitShare stays well above.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "analysis/tells.h"
#include "engine/image.h"

namespace corvane::analysis {

inline constexpr int64_t kMaxCheckedBlocks = 16384;
inline constexpr int64_t kWalkStartBlocks = 4096;

// A JPEG quantization table in natural (row by row) order.
using QuantizationTable = std::array<uint16_t, 64>;

struct JpegCompatibility {
    // Whether the picture shows a JPEG's quantization: enough usable blocks, at least
    // kMinimumSteppedCoefficients of the 64 coefficients on multiples of 3 or more, and with
    // those only ever seen at zero, at least kMinimumQuantizedCoefficients.
    bool judged = false;
    int64_t blocks = 0;         // blocks looked at
    int64_t misfit_blocks = 0;  // blocks whose rebuilt luminance differs
    int64_t pixels = 0;         // pixels of the blocks looked at
    int64_t misfit_pixels = 0;  // pixels whose rebuilt luminance differs
    // The table used; estimated, 0 stands for a coefficient only ever seen at zero (where the
    // DC step is 3 or more) and 1 for one on no multiples of 3 or more.
    QuantizationTable table{};
    bool table_given = false;  // the file's own table, not an estimate
    bool gray = false;         // every pixel looked at has equal channels
};

inline constexpr int kMinimumSteppedCoefficients = 6;
inline constexpr int kMinimumQuantizedCoefficients = 24;
inline constexpr int64_t kMinimumCheckedBlocks = 64;

// The attack on `image`; `given` is the file's own luminance table when it was a JPEG.
JpegCompatibility check_jpeg_compatibility(const Image& image,
                                           const std::optional<QuantizationTable>& given = {});

// A block with at least kMisfitPixelsPerBlock differing pixels counts as misfit; the picture
// is a tell when at least kMinimumMisfitBlocks of the blocks looked at are misfits and at least
// kMisfitShare of them. Clean decodes of 30 wallpaper JPEGs (Debian's gnome and plasma
// backgrounds) gave 0 misfit blocks in most and at most 8 of 1399.
//
// An estimated table must also have a DC step of at least kMinimumEstimatedDcStep. A picture
// compressed twice, the second time on a shifted grid (a JPEG cropped or moved and saved again),
// keeps the older grid's steps in its finer coefficients while the later compression's rounding
// wipes out the DC's: checked on the older grid, a fifth of its blocks misfit with no pixel
// changed. A single JPEG's DC step is the table's smallest or near it, 3 or more up to quality
// 92 with the usual tables; decodes of finer JPEGs are judged but give no tell unless the file's
// own table is known.
inline constexpr int kMinimumEstimatedDcStep = 3;
//
// A gray picture (equal channels) with an estimated table needs kGrayMisfitShare of its blocks
// to misfit. A colour JPEG turned gray after decoding keeps its luminance grid, but wherever
// the conversion's weights or rounding differ from the decoder's the gray is a level off: with
// Rec. 601 weights in 8-bit fixed point, synthetic colour pictures at qualities 75 and 90
// misfit 10 to 15% of their blocks with no pixel changed. Changed lowest bits in 2% of a gray
// decode's values misfit more than half of them; fainter data in a gray picture is left to
// the other tests.
inline constexpr double kGrayMisfitShare = 0.35;
inline constexpr int64_t kMisfitPixelsPerBlock = 1;
inline constexpr double kMisfitShare = 0.001;
inline constexpr int64_t kMinimumMisfitBlocks = 16;
std::optional<Tell> jpeg_tell(const JpegCompatibility& result);

}  // namespace corvane::analysis
