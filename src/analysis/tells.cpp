// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/tells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analysis/chi_square.h"
#include "analysis/verdict.h"

namespace corvane::analysis {

namespace {

const char* const kChannelNames[4] = {"blue", "green", "red", "alpha"};

// Fewer pixels than this give no tell at all: too few to tell scattered from clustered.
constexpr int64_t kTellMinimumPixels = 64;
// A gray tell needs at least this many pixels whose channels differ.
constexpr int64_t kGrayMinimumDiffering = 8;
// Pixels that may break the gray-at-heart rule (channel noise of a scan, a stray coloured dot):
// one in a thousand.
constexpr int64_t kGrayOutlierShare = 1000;
// Neighbouring differences correlate at least this much in a tinted or colour picture; random
// bits written into each channel leave them uncorrelated.
constexpr double kGrayMaximumCorrelation = 0.3;
// Sequential data in a gray picture: the channels differ in at least this share of the pixels
// before the end (three random lowest bits differ in 3 of 4 pixels), and after it a clean part
// of at least kSequentialMinimumTail pixels where the channels never differ.
constexpr double kSequentialMinimumDensity = 0.5;
constexpr int64_t kSequentialMinimumTail = 256;

// Alpha values this close to the main one count as its specks (up to 4 replaced lowest bits).
constexpr int kAlphaSpeckReach = 15;
constexpr int64_t kAlphaMinimumSpecks = 8;

// A comb gap: a level holding less than a quarter of the smaller neighbour, both neighbours
// holding at least kCombMinimumNeighbour values. A comb has at least kCombMinimumGaps gaps that
// make at least a fifth of the levels the channel spans.
constexpr uint64_t kCombMinimumNeighbour = 32;
constexpr int kCombMinimumGaps = 8;

// Sequential data in one channel: the part of the walk before the end holds at least this many
// pixels, sample pair analysis measures at least kSequentialPrefixRate on it and at most
// kSequentialSuffixRate on the rest (a stricter confirmation than segments_confirm), and the
// pair-count end has at least kConfirmedPairEndGain.
constexpr int64_t kSequentialMinimumPrefix = 4096;
constexpr double kSequentialPrefixRate = 0.75;
constexpr double kSequentialSuffixRate = 0.25;

// The weighted-stego prefix test: the part before the boundary holds at least
// kPrefixMinimumPixels pixels and measures at least kPrefixRate, the rest at most
// kPrefixRestRate. Sequential data replaces every lowest bit of its part (estimate near 1); a
// start that measures about half is a picture's own bias (a flat stretch of one channel once
// measured 0.53 in a picture whose rest carried scattered +-1 changes), and a rest of 0.3
// leaves room for the estimate's bias on grainy pictures. Requiring 0.7 rather than 0.5 changed
// nothing on the tune and train covers.
constexpr int64_t kPrefixMinimumPixels = 1024;
constexpr double kPrefixRate = 0.7;
constexpr double kPrefixRestRate = 0.3;

std::string format(const char* pattern, auto... values) {
    char text[320];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// "Data seems written from the first pixel, about 5.1% of the picture: " for a part of
// `written` of `pixels` pixels (whole percents from 10% up).
std::string sequential_opening(int64_t written, int64_t pixels) {
    const double share = 100 * static_cast<double>(written) / static_cast<double>(pixels);
    return format("Data seems written from the first pixel, about %.*f%% of the picture: ",
                  share < 10 ? 1 : 0, share);
}

// Where a sequential start lies, for its reason: the gray picture's one channel, channel `c`,
// or, for c < 0, every colour channel.
std::string lowest_bits_of(bool exactly_gray, int c) {
    if (exactly_gray)
        return "the gray picture's lowest bits";
    if (c < 0)
        return "the lowest bits of every colour channel";
    return std::string("the lowest bits of ") + kChannelNames[c];
}

struct GrayScan {
    int64_t pixels = 0;
    int64_t differing = 0;
    int64_t last_differing = -1;
    // fits[k]: pixels whose channels agree up to their lowest k bits (k = 1: within 2 levels, as
    // +-1 changes leave them; k = 2 to 4: equal above the lowest k bits).
    std::array<int64_t, 5> fits{};
    // Sums over horizontal neighbours of the channel differences d = blue - green, red - green:
    // d(x) d(x + 1) and d(x)^2.
    double products = 0;
    double squares = 0;
};

GrayScan scan_gray(const Image& image) {
    GrayScan scan;
    const int stride = image.bytes_per_pixel();
    const int64_t width = image.width();
    scan.pixels = width * image.height();
    for (int64_t y = 0; y < image.height(); ++y) {
        const uint8_t* row = image.row(y);
        int previous_blue = 0;
        int previous_red = 0;
        for (int64_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * stride;
            const int b = p[0], g = p[1], r = p[2];
            const int low = std::min({b, g, r});
            const int high = std::max({b, g, r});
            const int d_blue = b - g;
            const int d_red = r - g;
            if (high != low) {
                ++scan.differing;
                scan.last_differing = y * width + x;
            }
            scan.fits[1] += high - low <= 2;
            for (int k = 2; k <= 4; ++k)
                scan.fits[static_cast<size_t>(k)] += (low >> k) == (high >> k);
            if (x > 0) {
                scan.products += previous_blue * d_blue + previous_red * d_red;
                scan.squares += previous_blue * previous_blue + previous_red * previous_red;
            }
            previous_blue = d_blue;
            previous_red = d_red;
        }
    }
    return scan;
}

// The smallest k (1 to 4) for which all pixels but a few agree up to their lowest k bits; 0 when
// the picture is not gray at heart.
int gray_low_bits(const GrayScan& scan) {
    const int64_t needed = scan.pixels - scan.pixels / kGrayOutlierShare;
    for (int k = 1; k <= 4; ++k) {
        if (scan.fits[static_cast<size_t>(k)] >= needed)
            return k;
    }
    return 0;
}

}  // namespace

const char* tell_code(TellKind kind) {
    switch (kind) {
        case TellKind::GrayLowBits:
            return "gray_low_bits";
        case TellKind::AlphaSpecks:
            return "alpha_specks";
        case TellKind::CombFilled:
            return "comb_filled";
        case TellKind::SequentialStart:
            return "sequential_start";
        case TellKind::JpegIncompatible:
            return "jpeg_incompatible";
    }
    return "gray_low_bits";
}

bool channels_equal(const Image& image) {
    const int stride = image.bytes_per_pixel();
    if (stride < 3)
        return false;
    for (int64_t y = 0; y < image.height(); ++y) {
        const uint8_t* row = image.row(y);
        for (int64_t x = 0; x < image.width(); ++x) {
            const uint8_t* p = row + x * stride;
            if (p[0] != p[1] || p[1] != p[2])
                return false;
        }
    }
    return true;
}

std::vector<Tell> gray_channel_tells(const Image& image, std::optional<int64_t>* sequential_end) {
    std::vector<Tell> tells;
    if (image.is_icon() || image.bytes_per_pixel() < 3)
        return tells;
    const GrayScan scan = scan_gray(image);
    if (scan.pixels < kTellMinimumPixels || scan.differing < kGrayMinimumDiffering)
        return tells;
    const int bits = gray_low_bits(scan);
    if (bits == 0 || scan.squares <= 0 || scan.products / scan.squares > kGrayMaximumCorrelation)
        return tells;
    tells.push_back({TellKind::GrayLowBits,
                     format("The picture is gray, yet its colour channels differ in the lowest "
                            "%s of %lld scattered pixels, as data written into each channel "
                            "leaves them.",
                            bits == 1 ? "bit" : (bits == 2 ? "2 bits" : "bits"),
                            static_cast<long long>(scan.differing))});
    const int64_t end = scan.last_differing + 1;
    const double density = static_cast<double>(scan.differing) / static_cast<double>(end);
    const int64_t tail = scan.pixels - end;
    if (density >= kSequentialMinimumDensity &&
        tail >= std::max(kSequentialMinimumTail, scan.pixels / 100)) {
        if (sequential_end != nullptr)
            *sequential_end = end;
        tells.push_back(
            {TellKind::SequentialStart,
             sequential_opening(end, scan.pixels) +
                 format("the gray picture's channels differ in %.0f%% of its first %lld pixels "
                        "and nowhere after them.",
                        100 * density, static_cast<long long>(end))});
    }
    return tells;
}

std::optional<Tell> alpha_tell(const Image& image) {
    if (image.is_icon() || image.bytes_per_pixel() != 4)
        return std::nullopt;
    const int64_t width = image.width();
    const int64_t height = image.height();
    const int64_t pixels = width * height;
    if (pixels < kTellMinimumPixels)
        return std::nullopt;
    Histogram histogram{};
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = image.row(y);
        for (int64_t x = 0; x < width; ++x)
            ++histogram[row[4 * x + 3]];
    }
    const int main_value =
        static_cast<int>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    auto kind_of = [&](int value) {  // 0 the main value, 1 a speck, 2 anything else
        const int distance = std::abs(value - main_value);
        return distance == 0 ? 0 : (distance <= kAlphaSpeckReach ? 1 : 2);
    };
    int64_t specks = 0;
    int speck_levels = 0;
    int speck_value = 0;
    for (int v = 0; v < 256; ++v) {
        if (kind_of(v) == 1 && histogram[v] > 0) {
            specks += static_cast<int64_t>(histogram[v]);
            ++speck_levels;
            speck_value = v;
        }
    }
    if (specks < kAlphaMinimumSpecks ||
        3 * static_cast<int64_t>(histogram[static_cast<size_t>(main_value)]) < pixels) {
        return std::nullopt;
    }
    // Specks that touch other levels belong to soft edges; specks side by side far more often
    // than their share predicts belong to a gradient.
    int64_t touching_others = 0;
    int64_t side_by_side = 0;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = image.row(y);
        for (int64_t x = 0; x < width; ++x) {
            if (kind_of(row[4 * x + 3]) != 1)
                continue;
            bool touches = false;
            if (x > 0)
                touches |= kind_of(row[4 * x - 1]) == 2;
            if (x + 1 < width) {
                touches |= kind_of(row[4 * x + 7]) == 2;
                side_by_side += kind_of(row[4 * x + 7]) == 1;
            }
            if (y > 0)
                touches |= kind_of(image.row(y - 1)[4 * x + 3]) == 2;
            if (y + 1 < height)
                touches |= kind_of(image.row(y + 1)[4 * x + 3]) == 2;
            touching_others += touches;
        }
    }
    const double expected_side_by_side =
        static_cast<double>(specks) * static_cast<double>(specks) / static_cast<double>(pixels);
    if (10 * touching_others > specks ||
        static_cast<double>(side_by_side) > 3 * expected_side_by_side + 2) {
        return std::nullopt;
    }
    const std::string levels = speck_levels == 1 ? format("an alpha of %d", speck_value)
                                                 : std::string("alphas a few levels off it");
    return Tell{TellKind::AlphaSpecks,
                format("Alpha is %d almost everywhere, yet %lld scattered pixels have %s, as "
                       "hidden data leaves them.",
                       main_value, static_cast<long long>(specks), levels.c_str())};
}

std::optional<Tell> comb_tell(const Image& image) {
    if (image.is_icon())
        return std::nullopt;
    const int stride = image.bytes_per_pixel();
    const int64_t pixels = image.width() * image.height();
    if (pixels < kTellMinimumPixels)
        return std::nullopt;
    for (int c = 0; c < 3; ++c) {
        Histogram h{};
        for (int64_t y = 0; y < image.height(); ++y) {
            const uint8_t* row = image.row(y) + c;
            for (int64_t x = 0; x < image.width(); ++x)
                ++h[row[x * stride]];
        }
        int gaps = 0;
        int filled = 0;
        for (int t = 1; t < 255; ++t) {
            const uint64_t neighbour = std::min(h[t - 1], h[t + 1]);
            if (neighbour < kCombMinimumNeighbour || 4 * h[t] >= neighbour)
                continue;
            ++gaps;
            filled += h[t] > 0;
        }
        int lowest = 0;
        while (h[lowest] == 0)
            ++lowest;
        int highest = 255;
        while (h[highest] == 0)
            --highest;
        const int span = highest - lowest + 1;
        // Nearly every gap thinly filled: a clean comb leaves its gaps empty.
        if (gaps < kCombMinimumGaps || 5 * gaps < span || 10 * filled < 9 * gaps)
            continue;
        return Tell{TellKind::CombFilled,
                    format("The %s channel's histogram is a comb whose %d gaps hold a thin share "
                           "of their neighbours' counts, as changing the lowest bits fills them.",
                           kChannelNames[c], filled)};
    }
    return std::nullopt;
}

std::optional<Tell> sequential_channel_tell(const std::vector<std::vector<SpaCounts>>& pairs,
                                            int channels, int64_t block_pixels, int64_t pixels,
                                            bool exactly_gray, int64_t* end) {
    const auto blocks = static_cast<int64_t>(pairs.size());
    if (blocks < 2 || block_pixels <= 0)
        return std::nullopt;
    const int looked_at = exactly_gray ? 1 : channels;
    for (int c = 0; c < looked_at; ++c) {
        const auto own = static_cast<size_t>(c);
        const auto vertical = static_cast<size_t>(channels + 1 + c);
        std::vector<std::vector<SpaCounts>> sets(static_cast<size_t>(blocks));
        for (int64_t b = 0; b < blocks; ++b) {
            const auto& block = pairs[static_cast<size_t>(b)];
            sets[static_cast<size_t>(b)] = {block[own], block[vertical]};
        }
        const PairWalkEnd found = find_pair_walk_end(sets);
        if (found.block >= blocks || found.gain < kConfirmedPairEndGain ||
            found.block * block_pixels < kSequentialMinimumPrefix) {
            continue;
        }
        SpaCounts before;
        SpaCounts after;
        for (int64_t b = 0; b < blocks; ++b) {
            for (const SpaCounts& counts : sets[static_cast<size_t>(b)])
                (b < found.block ? before : after) += counts;
        }
        const double prefix_rate = spa_estimate_nearest(before);
        const double suffix_rate = spa_estimate_nearest(after);
        if (std::isnan(prefix_rate) || prefix_rate < kSequentialPrefixRate ||
            (!std::isnan(suffix_rate) && suffix_rate > kSequentialSuffixRate)) {
            continue;
        }
        const int64_t end_pixel = std::min(pixels, found.block * block_pixels);
        if (end != nullptr)
            *end = end_pixel;
        const std::string where = lowest_bits_of(exactly_gray, c);
        return Tell{TellKind::SequentialStart,
                    sequential_opening(end_pixel, pixels) +
                        format("%s look random over the first %lld pixels and natural after "
                               "them.",
                               where.c_str(), static_cast<long long>(end_pixel))};
    }
    return std::nullopt;
}

std::optional<Tell> sequential_prefix_tell(const std::vector<std::vector<WsSums>>& residuals,
                                           int channels, int64_t block_pixels, int64_t pixels,
                                           bool exactly_gray, int64_t* end, double* z) {
    if (z != nullptr)
        *z = 0;
    const auto blocks = static_cast<int64_t>(residuals.size());
    if (blocks < 2 || block_pixels <= 0 || channels < 1)
        return std::nullopt;
    const int64_t min_blocks = (kPrefixMinimumPixels + block_pixels - 1) / block_pixels;
    // Test -1: the colour channels together; then each channel alone.
    PrefixChange best;
    int best_test = -1;
    const int colour = std::min(channels, 3);
    const int last_test = exactly_gray ? -1 : channels - 1;
    std::vector<WsSums> sums(static_cast<size_t>(blocks));
    for (int test = -1; test <= last_test; ++test) {
        for (int64_t b = 0; b < blocks; ++b) {
            const auto& block = residuals[static_cast<size_t>(b)];
            WsSums sum;
            if (test < 0) {
                for (int c = 0; c < colour; ++c)
                    sum += block[static_cast<size_t>(c)];
            } else {
                sum = block[static_cast<size_t>(test)];
            }
            sums[static_cast<size_t>(b)] = sum;
        }
        const PrefixChange found =
            find_prefix_change(sums, kPrefixRate, kPrefixRestRate, min_blocks);
        if (found.z > best.z) {
            best = found;
            best_test = test;
        }
    }
    if (z != nullptr)
        *z = best.z;
    if (best.z < kPrefixTellZ)
        return std::nullopt;
    const int64_t end_pixel = std::min(pixels, best.block * block_pixels);
    if (end != nullptr)
        *end = end_pixel;
    const std::string where = lowest_bits_of(exactly_gray, best_test);
    return Tell{TellKind::SequentialStart,
                sequential_opening(end_pixel, pixels) +
                    format("%s look replaced by random bits over the first %lld pixels (an "
                           "estimated %.0f%% of them) and natural after them.",
                           where.c_str(), static_cast<long long>(end_pixel),
                           100 * std::min(1.0, best.prefix_rate))};
}

}  // namespace corvane::analysis
