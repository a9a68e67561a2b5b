// SPDX-License-Identifier: GPL-3.0-or-later
// What an image file says of itself: kind, depth, palette, colour key, lossy storage and the
// PNG chunks the strong mode keeps. The PNGs are written by libpng; the JPEG, JPEG 2000 and BMP
// headers are the few bytes the description reads, spelled out.
#include "runtime/stored_picture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "common/byte_order.h"

namespace corvane {
namespace {

std::vector<uint8_t> libpng_file(png_uint_32 format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 8;
    image.height = 8;
    image.format = format;
    if (format & PNG_FORMAT_FLAG_COLORMAP)
        image.colormap_entries = 256;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image), 0x80);
    std::vector<uint8_t> colormap(256 * 4, 0x40);
    png_alloc_size_t size = 0;
    const void* map = (format & PNG_FORMAT_FLAG_COLORMAP) ? colormap.data() : nullptr;
    EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, map));
    std::vector<uint8_t> file(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, map));
    file.resize(size);
    return file;
}

std::vector<uint8_t> chunk(const char* type, const std::vector<uint8_t>& data, bool good_crc) {
    std::vector<uint8_t> bytes(12 + data.size());
    store_be32(bytes.data(), static_cast<uint32_t>(data.size()));
    std::copy(type, type + 4, bytes.begin() + 4);
    std::copy(data.begin(), data.end(), bytes.begin() + 8);
    const auto crc =
        static_cast<uint32_t>(crc32(0, bytes.data() + 4, static_cast<unsigned>(data.size() + 4)));
    store_be32(bytes.data() + 8 + data.size(), good_crc ? crc : crc ^ 1);
    return bytes;
}

// A PNG with extra chunks spliced in after IHDR.
std::vector<uint8_t> with_chunks(std::vector<uint8_t> file,
                                 const std::vector<std::vector<uint8_t>>& chunks) {
    size_t at = 8 + 25;  // signature, IHDR
    for (const auto& c : chunks) {
        file.insert(file.begin() + static_cast<ptrdiff_t>(at), c.begin(), c.end());
        at += c.size();
    }
    return file;
}

StoredPicture described(const std::vector<uint8_t>& file) {
    return describe_stored_picture(file.data(), file.size());
}

TEST(StoredPicture, PngKindsDepthsPaletteAndColourKey) {
    struct Case {
        const char* what;
        png_uint_32 format;
        bool gray;
        bool alpha;
        bool palette;
        int bits;
    };
    const Case cases[] = {
        {"gray", PNG_FORMAT_GRAY, true, false, false, 8},
        {"gray alpha", PNG_FORMAT_GA, true, true, false, 8},
        {"rgb", PNG_FORMAT_RGB, false, false, false, 8},
        {"rgba", PNG_FORMAT_RGBA, false, true, false, 8},
        {"16-bit rgb", PNG_FORMAT_LINEAR_RGB, false, false, false, 16},
        {"palette", PNG_FORMAT_RGB_COLORMAP, false, false, true, 8},
    };
    for (const Case& c : cases) {
        const StoredPicture picture = described(libpng_file(c.format));
        EXPECT_EQ(picture.format, StoredFormat::Png) << c.what;
        EXPECT_EQ(picture.gray, c.gray) << c.what;
        EXPECT_EQ(picture.alpha, c.alpha) << c.what;
        EXPECT_EQ(picture.palette, c.palette) << c.what;
        EXPECT_EQ(picture.sample_bits, c.bits) << c.what;
        EXPECT_FALSE(picture.lossy) << c.what;
    }
    const StoredPicture keyed = described(
        with_chunks(libpng_file(PNG_FORMAT_RGB), {chunk("tRNS", {0, 1, 0, 2, 0, 3}, true)}));
    EXPECT_TRUE(keyed.colour_key);
}

TEST(StoredPicture, KeepsTheDescribingChunksWithAGoodChecksumInOrder) {
    const auto gama = chunk("gAMA", {0, 0, 0xb1, 0x8f}, true);
    const auto phys = chunk("pHYs", {0, 0, 0x0b, 0x13, 0, 0, 0x0b, 0x13, 1}, true);
    const auto text = chunk("tEXt", {'a', 0, 'b'}, true);
    const auto broken = chunk("cHRM", std::vector<uint8_t>(32, 1), false);
    const auto srgb = chunk("sRGB", {0}, true);
    const StoredPicture picture =
        described(with_chunks(libpng_file(PNG_FORMAT_RGB), {gama, text, broken, phys, srgb}));
    std::vector<uint8_t> expected = gama;
    expected.insert(expected.end(), phys.begin(), phys.end());
    expected.insert(expected.end(), srgb.begin(), srgb.end());
    // Then those libpng wrote itself (its sRGB).
    const std::vector<uint8_t> own = described(libpng_file(PNG_FORMAT_RGB)).png_chunks;
    expected.insert(expected.end(), own.begin(), own.end());
    EXPECT_EQ(picture.png_chunks, expected);
}

TEST(StoredPicture, OtherFormatsFromTheirHeaders) {
    // JPEG: SOI, then a baseline frame header with one component (gray) or three.
    const std::vector<uint8_t> jpeg_gray = {0xff, 0xd8, 0xff, 0xe0, 0, 4,  0, 0, 0xff, 0xc0, 0,
                                            11,   8,    0,    16,   0, 16, 1, 1, 0x11, 0};
    std::vector<uint8_t> jpeg_colour = jpeg_gray;  // a copy, then its component count
    jpeg_colour[17] = 3;
    // JPEG 2000 codestream: SOC, SIZ (38 bytes of fields, then one component), COD whose
    // transform byte is 0 (irreversible 9-7) or 1 (reversible 5-3).
    const auto codestream = [](uint8_t transform) {
        std::vector<uint8_t> bytes(59, 0);
        const uint8_t start[] = {0xff, 0x4f, 0xff, 0x51, 0, 41};
        std::copy(std::begin(start), std::end(start), bytes.begin());
        // Csiz = 1 at byte 40, then the component's precision and sampling.
        const uint8_t component[] = {0, 1, 7, 1, 1};
        std::copy(std::begin(component), std::end(component), bytes.begin() + 40);
        const uint8_t cod[] = {0xff, 0x52, 0, 12, 0, 0, 0, 1, 0, 5, 4, 4, 0, transform};
        std::copy(std::begin(cod), std::end(cod), bytes.begin() + 45);
        return bytes;
    };
    const std::vector<uint8_t> j2k = codestream(0);
    const std::vector<uint8_t> j2k_reversible = codestream(1);
    std::vector<uint8_t> bmp(54, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[28] = 24;
    std::vector<uint8_t> bmp8 = bmp;
    bmp8[28] = 8;
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        StoredFormat format;
        bool gray;
        bool lossy;
        bool palette;
    };
    const Case cases[] = {
        {"gray jpeg", jpeg_gray, StoredFormat::Jpeg, true, true, false},
        {"colour jpeg", jpeg_colour, StoredFormat::Jpeg, false, true, false},
        {"lossy j2k", j2k, StoredFormat::Jpeg2000, true, true, false},
        {"reversible j2k", j2k_reversible, StoredFormat::Jpeg2000, true, false, false},
        {"24-bit bmp", bmp, StoredFormat::Bmp, false, false, false},
        {"8-bit bmp", bmp8, StoredFormat::Bmp, false, false, true},
        {"nothing", {1, 2, 3}, StoredFormat::Other, false, false, false},
    };
    for (const Case& c : cases) {
        const StoredPicture picture = described(c.file);
        EXPECT_EQ(picture.format, c.format) << c.what;
        EXPECT_EQ(picture.gray, c.gray) << c.what;
        EXPECT_EQ(picture.lossy, c.lossy) << c.what;
        EXPECT_EQ(picture.palette, c.palette) << c.what;
    }
    // Cut short anywhere, a header gives what it has and reads nothing past its end.
    for (const std::vector<uint8_t>* file : {&jpeg_gray, &j2k}) {
        for (size_t size = 0; size < file->size(); ++size)
            describe_stored_picture(file->data(), size);
    }
}

}  // namespace
}  // namespace corvane
