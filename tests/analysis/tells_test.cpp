// SPDX-License-Identifier: GPL-3.0-or-later
// The tells, each on a small synthetic picture beside the clean counterpart that must not
// trigger it, and the verdict on pictures too small to judge.
#include "analysis/tells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "analysis/image_analysis.h"
#include "runtime/image_io.h"
#include "support/test_support.h"

namespace corvane::analysis {
namespace {

// A smooth photograph-like gray level with fine texture: waves plus seeded noise of under one
// level, within 20 to 235.
uint8_t gray_level(int64_t x, int64_t y, std::mt19937_64& rng) {
    std::normal_distribution<double> noise(0, 0.7);
    const double v =
        128 + 60 * std::sin(static_cast<double>(x) / 13) * std::cos(static_cast<double>(y) / 17) +
        20 * std::sin(static_cast<double>(x + 2 * y) / 41) + noise(rng);
    return static_cast<uint8_t>(std::clamp(v, 20.0, 235.0));
}

// An opaque side x side picture whose colour values `paint`(x, y, pixel, rng) writes.
template <typename Paint>
ImagePtr painted(int64_t side, int depth, const char* seed, Paint paint) {
    ImagePtr image = create_image(side, side, depth);
    auto rng = test::seeded_rng(seed);
    const int stride = depth / 8;
    for (int64_t y = 0; y < side; ++y) {
        for (int64_t x = 0; x < side; ++x) {
            uint8_t* p = image->row(y) + x * stride;
            paint(x, y, p, rng);
            if (stride == 4)
                p[3] = 255;
        }
    }
    return image;
}

// A gray picture stored as colour (equal channels), or a colour one when `tinted`: red a few
// levels above gray and blue below it, both varying slowly across the picture.
ImagePtr gray_picture(int64_t side, int depth, const char* seed, bool tinted = false) {
    return painted(side, depth, seed, [tinted](int64_t x, int64_t y, uint8_t* p, auto& rng) {
        const uint8_t v = gray_level(x, y, rng);
        p[0] = p[1] = p[2] = v;
        if (tinted) {
            p[0] = static_cast<uint8_t>(v - 1 - (x / 64) % 2);
            p[2] = static_cast<uint8_t>(v + 1 + (y / 32) % 3);
        }
    });
}

// A colour picture: three different waves per channel.
ImagePtr colour_picture(int64_t side, int depth, const char* seed) {
    return painted(side, depth, seed, [](int64_t x, int64_t y, uint8_t* p, auto& rng) {
        for (int c = 0; c < 3; ++c) {
            const int v = gray_level(x + 37 * c, y + 11 * c, rng) + 30 * (c - 1);
            p[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    });
}

std::vector<TellKind> kinds_of(const AnalysisReport& report) {
    std::vector<TellKind> kinds;
    for (const Tell& tell : report.tells) {
        kinds.push_back(tell.kind);
        EXPECT_FALSE(tell.sentence.empty());
        EXPECT_EQ(tell.sentence.back(), '.') << tell.sentence;
    }
    return kinds;
}

bool has(const AnalysisReport& report, TellKind kind) {
    const auto kinds = kinds_of(report);
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

AnalysisReport analyzed(const Image& image) {
    auto report = analyze_image(image);
    EXPECT_TRUE(report);
    return report ? *report : AnalysisReport{};
}

// Changes `count` distinct random pixels' `channel` by +-1 (channel -1: a random colour one).
void speckle(Image& image, int64_t count, int channel, std::mt19937_64& rng, int value = -1) {
    const int stride = image.bytes_per_pixel();
    const int64_t pixels = image.width() * image.height();
    std::vector<int64_t> order(static_cast<size_t>(pixels));
    for (int64_t i = 0; i < pixels; ++i)
        order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (int64_t i = 0; i < count; ++i) {
        const int64_t p = order[static_cast<size_t>(i)];
        const int c = channel >= 0 ? channel : static_cast<int>(rng() % 3);
        uint8_t& v = image.row(p / image.width())[(p % image.width()) * stride + c];
        if (value >= 0)
            v = static_cast<uint8_t>(value);
        else
            v = static_cast<uint8_t>(v == 255 ? 254 : (v == 0 || rng() % 2 ? v + 1 : v - 1));
    }
}

// Lowest bits of the first `pixels` pixels of the walk replaced by random bits: each colour
// channel its own (as this program writes a gray carrier) or one bit for all three (a gray
// picture's one channel, expanded to colour when loaded).
void write_sequential(Image& image, int64_t pixels, bool one_channel, std::mt19937_64& rng) {
    const int stride = image.bytes_per_pixel();
    for (int64_t p = 0; p < pixels; ++p) {
        uint8_t* px = image.row(p / image.width()) + (p % image.width()) * stride;
        const auto bit = static_cast<uint8_t>(rng() & 1);
        for (int c = 0; c < 3; ++c)
            px[c] = static_cast<uint8_t>((px[c] & ~1u) | (one_channel ? bit : (rng() & 1)));
    }
}

TEST(Tells, CleanPicturesHaveNone) {
    struct Case {
        const char* name;
        ImagePtr image;
    };
    Case cases[] = {
        {"gray 24", gray_picture(256, 24, "tells gray")},
        {"gray 32 opaque", gray_picture(256, 32, "tells gray")},
        {"tinted", gray_picture(256, 24, "tells tinted", true)},
        {"colour", colour_picture(256, 24, "tells colour")},
        {"colour 32 opaque", colour_picture(256, 32, "tells colour")},
    };
    for (const Case& c : cases) {
        const AnalysisReport report = analyzed(*c.image);
        EXPECT_TRUE(report.tells.empty()) << c.name << ": " << report.tells[0].sentence;
        EXPECT_NE(report.verdict, Verdict::Stego) << c.name;
    }
}

TEST(Tells, GrayPictureWhoseChannelsDifferInScatteredLowBits) {
    // 3,000 of 65,536 pixels of a gray picture changed by one level in one channel.
    ImagePtr image = gray_picture(256, 24, "tells gray");
    auto rng = test::seeded_rng("tells gray speckle");
    speckle(*image, 3000, -1, rng);
    const AnalysisReport report = analyzed(*image);
    EXPECT_TRUE(has(report, TellKind::GrayLowBits));
    EXPECT_FALSE(has(report, TellKind::SequentialStart));
    EXPECT_EQ(report.verdict, Verdict::Stego);

    // The same changes in a tinted picture are no gray tell: its channels differ everywhere.
    ImagePtr tinted = gray_picture(256, 24, "tells tinted", true);
    speckle(*tinted, 3000, -1, rng);
    EXPECT_FALSE(has(analyzed(*tinted), TellKind::GrayLowBits));
}

TEST(Tells, SequentialDataFromTheFirstPixel) {
    struct Case {
        const char* name;
        bool one_channel;  // the bits of a gray picture's only channel
        bool gray_tell;
    };
    for (const Case& c : {Case{"each channel", false, true}, Case{"one channel", true, false}}) {
        ImagePtr image = gray_picture(256, 24, "tells gray");
        auto rng = test::seeded_rng("tells sequential");
        const int64_t written = 65536 * 8 / 100;
        write_sequential(*image, written, c.one_channel, rng);
        const AnalysisReport report = analyzed(*image);
        EXPECT_TRUE(has(report, TellKind::SequentialStart)) << c.name;
        EXPECT_EQ(has(report, TellKind::GrayLowBits), c.gray_tell) << c.name;
        EXPECT_EQ(report.verdict, Verdict::Stego) << c.name;
        ASSERT_TRUE(report.sequential_end) << c.name;
        EXPECT_NEAR(static_cast<double>(*report.sequential_end), static_cast<double>(written), 1024)
            << c.name;
    }
}

// Random bits in the lowest `bits` of the chosen values of the first `pixels` pixels of the
// walk: `first` to `last` of each pixel's values (0 blue .. 3 alpha), or one bit for all three
// colour values when `shared` (a gray picture's one channel).
void write_prefix(Image& image, int64_t pixels, int first, int last, int bits, bool shared,
                  std::mt19937_64& rng) {
    const int stride = image.bytes_per_pixel();
    const auto mask = static_cast<uint8_t>((1u << bits) - 1);
    for (int64_t p = 0; p < pixels; ++p) {
        uint8_t* px = image.row(p / image.width()) + (p % image.width()) * stride;
        const auto common = static_cast<uint8_t>(rng() & mask);
        for (int c = first; c <= last; ++c) {
            const auto random = shared ? common : static_cast<uint8_t>(rng() & mask);
            px[c] = static_cast<uint8_t>((px[c] & ~mask) | random);
        }
    }
}

// A short start of the walk written in the ways the program can write it: 5% of a 256 x 256
// picture (3,277 pixels) is far below the share the pair counts can place (sample_pairs.h).
TEST(Tells, ShortSequentialStartInAnyChannel) {
    struct Case {
        const char* name;
        bool gray;
        int depth;
        int first, last, bits;
        bool shared;
        const char* where;  // in the sentence
    };
    const Case cases[] = {
        {"colour, 1 bit", false, 24, 0, 2, 1, false, "every colour channel"},
        {"colour, 2 bits", false, 24, 0, 2, 2, false, "every colour channel"},
        {"colour and alpha, 1 bit", false, 32, 0, 3, 1, false, ""},
        {"red alone", false, 24, 2, 2, 1, false, "of red"},
        {"gray, its one channel", true, 24, 0, 2, 1, true, "gray picture's"},
    };
    const int64_t written = 65536 * 5 / 100;
    for (const Case& c : cases) {
        ImagePtr image = c.gray ? gray_picture(256, c.depth, "tells gray")
                                : colour_picture(256, c.depth, "tells colour");
        auto rng = test::seeded_rng("tells short prefix");
        write_prefix(*image, written, c.first, c.last, c.bits, c.shared, rng);
        const AnalysisReport report = analyzed(*image);
        ASSERT_TRUE(has(report, TellKind::SequentialStart)) << c.name;
        EXPECT_EQ(report.verdict, Verdict::Stego) << c.name;
        ASSERT_TRUE(report.sequential_end) << c.name;
        EXPECT_NEAR(static_cast<double>(*report.sequential_end), static_cast<double>(written), 1024)
            << c.name;
        const auto tell = std::find_if(report.tells.begin(), report.tells.end(), [](const Tell& t) {
            return t.kind == TellKind::SequentialStart;
        });
        EXPECT_NE(tell->sentence.find("about 5"), std::string::npos) << tell->sentence;
        EXPECT_NE(tell->sentence.find(c.where), std::string::npos) << tell->sentence;
    }
}

// Clipping at white: sensor-like noise on a bright area piles values up at 254 and 255, which
// once looked like replaced lowest bits to the weighted-stego residuals.
TEST(Tells, NoisyBrightAreaIsNoSequentialStart) {
    ImagePtr image =
        painted(256, 24, "tells bright", [](int64_t x, int64_t y, uint8_t* p, auto& rng) {
            std::normal_distribution<double> noise(0, 2);
            for (int c = 0; c < 3; ++c) {
                const double level =
                    y < 160 ? 253 + static_cast<double>(x) / 128 : 120 + static_cast<double>(x) / 4;
                p[c] = static_cast<uint8_t>(std::clamp(std::lround(level + noise(rng)), 0L, 255L));
            }
        });
    const AnalysisReport report = analyzed(*image);
    EXPECT_FALSE(has(report, TellKind::SequentialStart))
        << (report.tells.empty() ? std::string() : report.tells[0].sentence);
}

TEST(Tells, OpaqueAlphaWithScattered254s) {
    ImagePtr image = colour_picture(256, 32, "tells colour");
    auto rng = test::seeded_rng("tells alpha");
    speckle(*image, 200, 3, rng, 254);
    const AnalysisReport report = analyzed(*image);
    EXPECT_TRUE(has(report, TellKind::AlphaSpecks));
    EXPECT_EQ(report.verdict, Verdict::Stego);

    // A soft-edged disc: alpha falls from 255 to 0 over a few pixels, through every level.
    ImagePtr disc = colour_picture(256, 32, "tells colour");
    for (int64_t y = 0; y < 256; ++y) {
        for (int64_t x = 0; x < 256; ++x) {
            const double r = std::hypot(static_cast<double>(x - 128), static_cast<double>(y - 128));
            disc->row(y)[4 * x + 3] = static_cast<uint8_t>(std::clamp((100 - r) * 40, 0.0, 255.0));
        }
    }
    EXPECT_FALSE(has(analyzed(*disc), TellKind::AlphaSpecks));
}

TEST(Tells, CombHistogramWithThinlyFilledGaps) {
    // Contrast stretched to twice its range: only even levels.
    ImagePtr comb = colour_picture(256, 24, "tells colour");
    for (int64_t y = 0; y < 256; ++y) {
        for (int64_t x = 0; x < 3 * 256; ++x)
            comb->row(y)[x] = static_cast<uint8_t>(std::clamp((comb->row(y)[x] - 64) * 2, 0, 254));
    }
    EXPECT_FALSE(has(analyzed(*comb), TellKind::CombFilled));
    auto rng = test::seeded_rng("tells comb");
    speckle(*comb, 3000, -1, rng);
    const AnalysisReport report = analyzed(*comb);
    EXPECT_TRUE(has(report, TellKind::CombFilled));
    EXPECT_EQ(report.verdict, Verdict::Stego);
}

bool share_or_null(double rate) {
    return std::isnan(rate) || (rate >= 0 && rate <= 1);
}

void expect_shares(const AnalysisReport& report, const std::string& what) {
    EXPECT_TRUE(share_or_null(report.estimated_rate)) << what;
    EXPECT_TRUE(share_or_null(report.between_channels_rate)) << what;
    for (const ChannelReport& channel : report.channels) {
        EXPECT_TRUE(share_or_null(channel.rs_rate)) << what << " " << channel.name;
        EXPECT_TRUE(share_or_null(channel.spa_rate)) << what << " " << channel.name;
        EXPECT_TRUE(share_or_null(channel.rate)) << what << " " << channel.name;
    }
}

// The photo shrunk to side x side by averaging boxes of pixels.
ImagePtr shrunk(const Image& photo, int64_t side) {
    ImagePtr small = create_image(side, side, 24);
    const int stride = photo.bytes_per_pixel();
    for (int64_t y = 0; y < side; ++y) {
        for (int64_t x = 0; x < side; ++x) {
            const int64_t x0 = x * photo.width() / side, x1 = (x + 1) * photo.width() / side;
            const int64_t y0 = y * photo.height() / side, y1 = (y + 1) * photo.height() / side;
            for (int c = 0; c < 3; ++c) {
                int64_t sum = 0;
                for (int64_t v = y0; v < y1; ++v) {
                    for (int64_t u = x0; u < x1; ++u)
                        sum += photo.row(v)[u * stride + c];
                }
                small->row(y)[x * 3 + c] = static_cast<uint8_t>((sum + (x1 - x0) * (y1 - y0) / 2) /
                                                                ((x1 - x0) * (y1 - y0)));
            }
        }
    }
    return small;
}

TEST(TooSmall, ShrunkPhotosAreNeverStego) {
    const ImagePtr photo = load_image(test::testdata("photos/kodim23.png"));
    ASSERT_TRUE(photo);
    for (const int64_t side : {1, 2, 4, 8, 16, 32, 64, 100, 127}) {
        const AnalysisReport report = analyzed(*shrunk(*photo, side));
        const std::string what = std::to_string(side) + "x" + std::to_string(side);
        EXPECT_EQ(report.verdict, Verdict::Unknown) << what;
        EXPECT_TRUE(std::isnan(report.estimated_rate)) << what;
        EXPECT_TRUE(report.tells.empty()) << what;
        expect_shares(report, what);
    }
    for (const int64_t side : {128, 256}) {
        const AnalysisReport report = analyzed(*shrunk(*photo, side));
        EXPECT_NE(report.verdict, Verdict::Unknown) << side;
        expect_shares(report, std::to_string(side));
    }
}

TEST(TooSmall, OneRedPixelIsNeitherGrayNorStego) {
    ImagePtr image = create_image(1, 1, 24);
    image->row(0)[2] = 255;
    const AnalysisReport report = analyzed(*image);
    EXPECT_EQ(report.verdict, Verdict::Unknown);
    EXPECT_TRUE(std::isnan(report.between_channels_rate));
    EXPECT_TRUE(report.tells.empty());
}

// PngSuite files whose RS rates once came out as 4 and 7.21, and a 500 x 1 strip.
TEST(TooSmall, EveryRateIsAShareOrNone) {
    for (const char* name : {"basn0g16.png", "basn4a16.png", "basn2c16.png", "basn6a08.png"}) {
        const ImagePtr image = load_image(test::testdata(std::string("png/pngsuite/") + name));
        ASSERT_TRUE(image) << name;
        const AnalysisReport report = analyzed(*image);
        EXPECT_NE(report.verdict, Verdict::Stego) << name;
        expect_shares(report, name);
    }
    ImagePtr strip = create_image(500, 1, 24);
    for (int64_t x = 0; x < 3 * 500; ++x)
        strip->row(0)[x] = static_cast<uint8_t>((x * 37) % 251);
    const AnalysisReport report = analyzed(*strip);
    EXPECT_EQ(report.verdict, Verdict::Unknown);
    expect_shares(report, "500x1");
}

}  // namespace
}  // namespace corvane::analysis
