// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/jpeg_compatibility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace corvane::analysis {

namespace {

// A coefficient this close to a multiple of its step is taken as lying on it: the rounding of
// the decoded pixels moves a coefficient by about 0.3 (a spread of half a level over 64 pixels).
constexpr double kLatticeTolerance = 1.0;
// A coefficient only ever seen at zero is moved there from this far: changed pixels spread
// their changes over every coefficient of the block, by 0.75 at most for one in five values.
constexpr double kZeroReach = 2.5;
// Blocks whose coefficients estimate the table.
constexpr size_t kEstimateBlocks = 4096;
// A step is seen in a coefficient when at least kStepEvidence blocks lie on its multiples other
// than zero and at least kStepShare of the blocks that round to those multiples lie on them.
constexpr int64_t kStepEvidence = 5;
constexpr double kStepShare = 0.9;
// ... and the values on its multiples lie on at least two of its first and second multiples
// either side of zero: one repeated value (a synthetic pattern that every block shares) lies on
// many steps' multiples by chance.
constexpr int64_t kStepMultiples = 2;
constexpr int kLargestStep = 128;
// How far past half a level a decoder's integer inverse DCT may leave a pixel: libjpeg's
// leaves up to 0.3 (measured on synthetic pictures at qualities 50 to 90).
constexpr double kDecoderSlack = 0.35;

using Block = std::array<double, 64>;

// The orthonormal 8-point DCT basis: kBasis[u][x] = c(u) cos((2x + 1) u pi / 16). The JPEG
// transform with its 1/4 C(u) C(v) factor is this basis in both directions.
struct Basis {
    double at[8][8];
    Basis() {
        for (int u = 0; u < 8; ++u) {
            const double scale = u == 0 ? std::sqrt(0.125) : 0.5;
            for (int x = 0; x < 8; ++x)
                at[u][x] = scale * std::cos((2 * x + 1) * u * M_PI / 16);
        }
    }
};
const Basis kBasis;

Block forward(const Block& pixels) {
    Block rows{};
    Block out{};
    for (int y = 0; y < 8; ++y) {
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int x = 0; x < 8; ++x)
                sum += kBasis.at[u][x] * pixels[static_cast<size_t>(8 * y + x)];
            rows[static_cast<size_t>(8 * y + u)] = sum;
        }
    }
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                sum += kBasis.at[v][y] * rows[static_cast<size_t>(8 * y + u)];
            out[static_cast<size_t>(8 * v + u)] = sum;
        }
    }
    return out;
}

Block inverse(const Block& coefficients) {
    Block columns{};
    Block out{};
    for (int y = 0; y < 8; ++y) {
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int v = 0; v < 8; ++v)
                sum += kBasis.at[v][y] * coefficients[static_cast<size_t>(8 * v + u)];
            columns[static_cast<size_t>(8 * y + u)] = sum;
        }
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int u = 0; u < 8; ++u)
                sum += kBasis.at[u][x] * columns[static_cast<size_t>(8 * y + u)];
            out[static_cast<size_t>(8 * y + x)] = sum;
        }
    }
    return out;
}

// The rounded luminance of block (bx, by) counted from the top-left, less 128; false when a
// colour value of the block is 0 or 255 (clipped by the decoder). `gray`, when given, is cleared
// where a pixel's channels differ.
bool luminance_block(const Image& image, int64_t bx, int64_t by, Block& block,
                     bool* gray = nullptr) {
    const int stride = image.bytes_per_pixel();
    for (int y = 0; y < 8; ++y) {
        const uint8_t* row = image.row(image.height() - 1 - (8 * by + y)) + 8 * bx * stride;
        for (int x = 0; x < 8; ++x) {
            const uint8_t* p = row + x * stride;
            const int b = p[0], g = p[1], r = p[2];
            if (std::min({b, g, r}) == 0 || std::max({b, g, r}) == 255)
                return false;
            if (gray && (b != g || g != r))
                *gray = false;
            // Rounded 0.299 R + 0.587 G + 0.114 B, in integers.
            block[static_cast<size_t>(8 * y + x)] =
                (299 * r + 587 * g + 114 * b + 500) / 1000 - 128;
        }
    }
    return true;
}

// Distance of `value` from the nearest multiple of `step`.
double off_lattice(double value, int step) {
    return std::fabs(value - step * std::nearbyint(value / step));
}

// The step of one coefficient from its values over many blocks: the largest step whose
// multiples hold nearly all the values that round to a multiple other than zero; 0 when the
// values hardly ever leave zero (a coefficient quantized away, or a step larger than any seen),
// 1 when no step of 3 or more fits. The values are counted in quarter-level bins first, so
// each step costs only a look at its multiples.
// Quarter-level bins of coefficient values, reaching 8 x the largest step either side of zero.
constexpr long kPerLevel = 4;
constexpr long kReachBins = kPerLevel * kLargestStep * 8;

// The counts estimate_step works on, kept from one coefficient to the next.
struct StepScratch {
    std::vector<int64_t> bins = std::vector<int64_t>(2 * kReachBins + 1);
    std::vector<int64_t> above = std::vector<int64_t>(kReachBins + 1);
    std::vector<int64_t> below = std::vector<int64_t>(kReachBins + 1);
};

int estimate_step(const std::vector<double>& values, StepScratch& scratch) {
    std::vector<int64_t>& bins = scratch.bins;
    std::fill(bins.begin(), bins.end(), 0);
    int64_t off_zero = 0;
    constexpr double kReachLevels = static_cast<double>(kReachBins) / kPerLevel;
    for (const double v : values) {
        off_zero += std::fabs(v) > kZeroReach;
        const double level = std::clamp(v, -kReachLevels, kReachLevels);
        ++bins[static_cast<size_t>(static_cast<long>(std::nearbyint(kPerLevel * level)) +
                                   kReachBins)];
    }
    if (off_zero < std::max<int64_t>(kStepEvidence, static_cast<int64_t>(values.size()) / 50))
        return 0;
    // Running totals from zero outwards: above[b] holds the values 1 to b bins above zero,
    // below[b] those 1 to b bins below it.
    std::vector<int64_t>& above = scratch.above;
    std::vector<int64_t>& below = scratch.below;
    for (long b = 1; b <= kReachBins; ++b) {
        const auto i = static_cast<size_t>(b);
        above[i] = above[i - 1] + bins[static_cast<size_t>(kReachBins + b)];
        below[i] = below[i - 1] + bins[static_cast<size_t>(kReachBins - b)];
    }
    // Values `from` to `to` bins above zero (sign 1) or below it (sign -1).
    auto side = [&](long from, long to, long sign) {
        from = std::max(from, 1L);
        to = std::min(to, kReachBins);
        if (from > to)
            return int64_t{0};
        const std::vector<int64_t>& totals = sign > 0 ? above : below;
        return totals[static_cast<size_t>(to)] - totals[static_cast<size_t>(from - 1)];
    };
    auto count = [&](long from, long to) { return side(from, to, 1) + side(from, to, -1); };
    constexpr auto kTolerance = static_cast<long>(kPerLevel * kLatticeTolerance);
    for (long step = kLargestStep; step >= 3; --step) {
        const long reach = std::max(kTolerance, kPerLevel * step / 2);
        const int64_t away = count(reach + 1, kReachBins);
        int64_t on = 0;
        int multiples = 0;
        for (long centre = kPerLevel * step; centre - kTolerance <= kReachBins;
             centre += kPerLevel * step) {
            const long from = std::max(centre - kTolerance, reach + 1);
            const int64_t up = side(from, centre + kTolerance, 1);
            const int64_t down = side(from, centre + kTolerance, -1);
            on += up + down;
            // The first and second multiples on either side.
            if (centre <= 2 * kPerLevel * step)
                multiples += (up > 0) + (down > 0);
        }
        if (on >= kStepEvidence && multiples >= kStepMultiples &&
            static_cast<double>(on) >= kStepShare * static_cast<double>(away)) {
            return static_cast<int>(step);
        }
    }
    return 1;
}

}  // namespace

JpegCompatibility check_jpeg_compatibility(const Image& image,
                                           const std::optional<QuantizationTable>& given) {
    JpegCompatibility result;
    if (image.is_icon() || image.bytes_per_pixel() < 3)
        return result;
    const int64_t across = image.width() / 8;
    const int64_t down = image.height() / 8;
    const int64_t total = across * down;
    if (total < kMinimumCheckedBlocks)
        return result;
    // Blocks in the order of the pixel walk (the bottom row of blocks first, left to right):
    // every one of the first kWalkStartBlocks, where data written from the first pixel lies,
    // then evenly spread ones up to kMaxCheckedBlocks in all.
    auto walk_block = [&](int64_t n) { return (down - 1 - n / across) * across + n % across; };
    const int64_t start = std::min(total, kWalkStartBlocks);
    const int64_t rest = total - start;
    const int64_t step = std::max<int64_t>(1, (rest + kMaxCheckedBlocks - kWalkStartBlocks - 1) /
                                                  (kMaxCheckedBlocks - kWalkStartBlocks));
    std::vector<int64_t> usable;
    for (int64_t n = 0; n < total; n += n < start ? 1 : step) {
        const int64_t i = walk_block(n);
        Block pixels;
        if (luminance_block(image, i % across, i / across, pixels))
            usable.push_back(i);
    }
    if (static_cast<int64_t>(usable.size()) < kMinimumCheckedBlocks)
        return result;

    int stepped = 0;  // coefficients with a step of 3 or more
    int zeroed = 0;   // coefficients only ever seen at zero
    if (given) {
        result.table = *given;
        result.table_given = true;
        for (const uint16_t q : result.table)
            stepped += q >= 3;
    } else {
        const size_t sample = std::min(usable.size(), kEstimateBlocks);
        std::vector<std::vector<double>> values(64, std::vector<double>(sample));
        for (size_t j = 0; j < sample; ++j) {
            Block pixels;
            luminance_block(image, usable[j] % across, usable[j] / across, pixels);
            const Block d = forward(pixels);
            for (size_t k = 0; k < 64; ++k)
                values[k][j] = d[k];
        }
        StepScratch scratch;
        for (size_t k = 0; k < 64; ++k) {
            const int q = estimate_step(values[k], scratch);
            result.table[k] = static_cast<uint16_t>(q);
            stepped += q >= 3;
            zeroed += q == 0;
        }
        // A coefficient seen only near zero is moved to zero only where the table is coarse:
        // a fine table (steps of 1 or 2, quality 95 and up) keeps small nonzero multiples in
        // such coefficients too. Tables grow with frequency, so the DC step tells.
        if (result.table[0] < 3) {
            for (uint16_t& q : result.table)
                q = q == 0 ? 1 : q;
            zeroed = 0;
        }
    }
    if (stepped < kMinimumSteppedCoefficients || stepped + zeroed < kMinimumQuantizedCoefficients)
        return result;
    result.judged = true;

    result.gray = true;
    for (const int64_t i : usable) {
        Block pixels;
        luminance_block(image, i % across, i / across, pixels, &result.gray);
        Block d = forward(pixels);
        for (size_t k = 0; k < 64; ++k) {
            // Steps of 1 and 2 leave the coefficient as it is; 0 stands for "only zero seen".
            const int q = result.table[k];
            if (q == 0 ? std::fabs(d[k]) <= kZeroReach
                       : q >= 3 && off_lattice(d[k], q) <= kLatticeTolerance) {
                d[k] = q == 0 ? 0.0 : q * std::nearbyint(d[k] / q);
            }
        }
        const Block rebuilt = inverse(d);
        int64_t misfits = 0;
        for (size_t k = 0; k < 64; ++k) {
            const double off = std::fabs(rebuilt[k] - pixels[k]);
            misfits += off > 0.5 + kDecoderSlack;
        }
        ++result.blocks;
        result.pixels += 64;
        result.misfit_pixels += misfits;
        result.misfit_blocks += misfits >= kMisfitPixelsPerBlock;
    }
    return result;
}

std::optional<Tell> jpeg_tell(const JpegCompatibility& result) {
    const double share = result.gray && !result.table_given ? kGrayMisfitShare : kMisfitShare;
    if (!result.judged || (!result.table_given && result.table[0] < kMinimumEstimatedDcStep) ||
        result.misfit_blocks < kMinimumMisfitBlocks ||
        static_cast<double>(result.misfit_blocks) < share * static_cast<double>(result.blocks)) {
        return std::nullopt;
    }
    char text[320];
    std::snprintf(text, sizeof text,
                  "The picture was a JPEG, yet %lld of its %lld blocks checked no longer decode "
                  "from any quantized coefficients: pixels were changed after it was decoded.",
                  static_cast<long long>(result.misfit_blocks),
                  static_cast<long long>(result.blocks));
    return Tell{TellKind::JpegIncompatible, text};
}

}  // namespace corvane::analysis
