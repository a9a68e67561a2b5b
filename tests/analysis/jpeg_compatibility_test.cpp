// SPDX-License-Identifier: GPL-3.0-or-later
// The JPEG compatibility tell on synthetic pictures written as JPEG with libjpeg at several
// qualities and decoded by the loader: the clean decode is no tell, with the table estimated
// or given; changed pixels are one; a picture that never was a JPEG is not judged.
#include "analysis/jpeg_compatibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

// jpeglib.h needs FILE and size_t declared first.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "analysis/image_analysis.h"
#include "runtime/image_io.h"
#include "runtime/jpeg_tables.h"
#include "support/jpeg_writer.h"
#include "support/test_support.h"

namespace corvane::analysis {
namespace {

// A photograph-like picture: overlapping waves per channel with fine seeded noise.
ImagePtr wavy_picture(int64_t width, int64_t height, bool gray, const char* seed) {
    ImagePtr image = create_image(width, height, 24);
    auto rng = test::seeded_rng(seed);
    std::normal_distribution<double> noise(0, 1.5);
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            const double base =
                120 +
                50 * std::sin(static_cast<double>(x) / 9) * std::cos(static_cast<double>(y) / 23) +
                30 * std::sin(static_cast<double>(x + 3 * y) / 37);
            const double n = noise(rng);
            for (int c = 0; c < 3; ++c) {
                const double v =
                    base + (gray ? 0 : 25 * (c - 1) * std::cos(static_cast<double>(x - y) / 31)) +
                    n;
                image->row(y)[x * 3 + c] = static_cast<uint8_t>(std::clamp(v, 10.0, 245.0));
            }
        }
    }
    return image;
}

// The file decoded by libjpeg with another inverse DCT than the loader's, as other programs
// decode: bottom-up blue-green-red rows.
ImagePtr decode_with(const std::vector<uint8_t>& file, J_DCT_METHOD method) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.dct_method = method;
    jpeg_start_decompress(&cinfo);
    ImagePtr image = create_image(cinfo.output_width, cinfo.output_height, 24);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image->row(image->height() - 1 - cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

// Changes a share of the colour values by +-1 (scattered +-1 embedding).
void plus_minus_one(Image& image, double share, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> pick(0, 1);
    for (int64_t y = 0; y < image.height(); ++y) {
        for (int64_t x = 0; x < 3 * image.width(); ++x) {
            uint8_t& v = image.row(y)[x];
            if (pick(rng) < share)
                v = static_cast<uint8_t>(v == 255 ? 254 : (v == 0 || rng() % 2 ? v + 1 : v - 1));
        }
    }
}

struct Case {
    bool gray;
    int quality;
};

TEST(JpegCompatibility, CleanDecodesFitAndChangedPixelsDoNot) {
    for (const Case c :
         {Case{false, 75}, Case{false, 90}, Case{true, 75}, Case{true, 85}, Case{false, 50}}) {
        const std::string what =
            std::string(c.gray ? "gray" : "colour") + " quality " + std::to_string(c.quality);
        const ImagePtr source = wavy_picture(256, 256, c.gray, "jpeg compatibility source");
        QuantizationTable table{};
        const std::vector<uint8_t> file = test::write_jpeg_of(*source, c.quality, c.gray, &table);
        ImagePtr decoded = load_image_from_memory(file.data(), file.size());
        ASSERT_TRUE(decoded) << what;
        EXPECT_EQ(jpeg_luminance_table(file.data(), file.size()), table) << what;

        const JpegCompatibility estimated = check_jpeg_compatibility(*decoded);
        const JpegCompatibility given = check_jpeg_compatibility(*decoded, table);
        for (const JpegCompatibility* result : {&estimated, &given}) {
            EXPECT_TRUE(result->judged) << what;
            EXPECT_GE(result->blocks, 900) << what;
            EXPECT_FALSE(jpeg_tell(*result))
                << what << ": " << result->misfit_blocks << " of " << result->blocks << " blocks";
        }
        std::printf("%s: clean %lld/%lld misfit blocks (%lld pixels)\n", what.c_str(),
                    static_cast<long long>(estimated.misfit_blocks),
                    static_cast<long long>(estimated.blocks),
                    static_cast<long long>(estimated.misfit_pixels));
        const auto report = analyze_image(*decoded);
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->tells.empty()) << what << ": " << report->tells[0].sentence;
        for (const J_DCT_METHOD method : {JDCT_IFAST, JDCT_FLOAT}) {
            const JpegCompatibility other = check_jpeg_compatibility(*decode_with(file, method));
            std::printf("%s: decoded with DCT method %d: %lld/%lld misfit blocks\n", what.c_str(),
                        static_cast<int>(method), static_cast<long long>(other.misfit_blocks),
                        static_cast<long long>(other.blocks));
            EXPECT_FALSE(jpeg_tell(other)) << what << " method " << method;
        }

        // (At 0.4 the changes blur the quantization of a colour picture beyond estimating it.)
        for (const double share : {0.02, 0.1}) {
            ImagePtr changed = copy_image(*decoded);
            auto rng = test::seeded_rng("jpeg compatibility changes");
            plus_minus_one(*changed, share, rng);
            const JpegCompatibility after = check_jpeg_compatibility(*changed);
            std::printf("%s: +-1 in %.0f%% of values: %lld/%lld misfit blocks\n", what.c_str(),
                        100 * share, static_cast<long long>(after.misfit_blocks),
                        static_cast<long long>(after.blocks));
            EXPECT_TRUE(jpeg_tell(after)) << what << " share " << share;
            const auto judged = analyze_image(*changed);
            ASSERT_TRUE(judged);
            EXPECT_EQ(judged->verdict, Verdict::Stego) << what << " share " << share;
        }
    }
}

// Flat areas whose blocks have only a DC coefficient (on multiples of 8), a smooth ramp whose
// higher coefficients are all near zero, noisy waves, and a decoded JPEG shrunk to two thirds:
// none shows a JPEG's quantization.
TEST(JpegCompatibility, PicturesThatAreNoJpegsAreNotJudged) {
    ImagePtr cartoon = create_image(256, 256, 24);
    ImagePtr ramp = create_image(256, 256, 24);
    for (int64_t y = 0; y < 256; ++y) {
        for (int64_t x = 0; x < 256; ++x) {
            for (int c = 0; c < 3; ++c) {
                cartoon->row(y)[3 * x + c] =
                    static_cast<uint8_t>(40 + 50 * ((x / 37 + y / 23 + c) % 4) + (x > y ? 7 : 0));
                ramp->row(y)[3 * x + c] = static_cast<uint8_t>(20 + (x + y + 40 * c) / 3);
            }
        }
    }
    const ImagePtr source = wavy_picture(384, 384, false, "jpeg compatibility source");
    QuantizationTable table{};
    const std::vector<uint8_t> file = test::write_jpeg_of(*source, 80, false, &table);
    const ImagePtr decoded = load_image_from_memory(file.data(), file.size());
    ASSERT_TRUE(decoded);
    ImagePtr shrunk = create_image(256, 256, 24);
    for (int64_t y = 0; y < 256; ++y) {
        for (int64_t x = 0; x < 3 * 256; ++x) {
            const int64_t sx = (x / 3) * 3 / 2, sy = y * 3 / 2, c = x % 3;
            shrunk->row(y)[x] = static_cast<uint8_t>(
                (decoded->row(sy)[3 * sx + c] + decoded->row(sy)[3 * sx + 3 + c] +
                 decoded->row(sy + 1)[3 * sx + c] + decoded->row(sy + 1)[3 * sx + 3 + c] + 2) /
                4);
        }
    }
    // A colour JPEG turned gray after decoding, with Rec. 601 weights in 8-bit fixed point (as
    // the cover tool and many editors do): a level off the decoder's luminance in a tenth of
    // the blocks, with no data in it.
    ImagePtr grayed = copy_image(*decoded);
    ASSERT_TRUE(grayed);
    for (int64_t y = 0; y < grayed->height(); ++y) {
        uint8_t* p = grayed->row(y);
        for (int64_t x = 0; x < grayed->width(); ++x, p += 3)
            p[0] = p[1] = p[2] =
                static_cast<uint8_t>((29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8);
    }
    struct Picture {
        const char* name;
        const Image* image;
    };
    const ImagePtr wavy = wavy_picture(256, 256, false, "jpeg compatibility source");
    const ImagePtr wavy_gray = wavy_picture(256, 256, true, "jpeg compatibility source");
    for (const Picture c :
         {Picture{"cartoon", cartoon.get()}, Picture{"ramp", ramp.get()},
          Picture{"waves", wavy.get()}, Picture{"gray waves", wavy_gray.get()},
          Picture{"shrunk JPEG", shrunk.get()}, Picture{"colour JPEG turned gray", grayed.get()}}) {
        const JpegCompatibility result = check_jpeg_compatibility(*c.image);
        EXPECT_FALSE(jpeg_tell(result)) << c.name << ": " << result.misfit_blocks;
        const auto report = analyze_image(*c.image);
        ASSERT_TRUE(report);
        for (const Tell& tell : report->tells)
            EXPECT_NE(tell.kind, TellKind::JpegIncompatible) << c.name;
    }
}

// The tell from a check's figures: an estimated table whose DC is not stepped is a picture saved
// twice on shifted grids (Picture_1A of the lomiri wallpapers, cut off its grid, misfit a
// fifth of its blocks with no pixel changed), not changed pixels; with the file's own table,
// or a stepped DC, the same misfits are a tell.
TEST(JpegCompatibility, AnUnsteppedEstimatedDcGivesNoTell) {
    struct DcCase {
        uint16_t dc;
        bool given;
        bool tell;
    };
    for (const DcCase c : {DcCase{1, false, false}, DcCase{2, false, false}, DcCase{3, false, true},
                           DcCase{1, true, true}, DcCase{16, false, true}}) {
        JpegCompatibility result;
        result.judged = true;
        result.blocks = 1734;
        result.misfit_blocks = 396;
        result.table.fill(8);
        result.table[0] = c.dc;
        result.table_given = c.given;
        EXPECT_EQ(jpeg_tell(result).has_value(), c.tell)
            << "DC step " << c.dc << " given " << c.given;
    }
}

}  // namespace
}  // namespace corvane::analysis
