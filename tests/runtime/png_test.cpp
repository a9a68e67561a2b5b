// SPDX-License-Identifier: GPL-3.0-or-later
// PNG loading and saving: the PngSuite and libpng's generated test images, twins that must give
// the same pixels, transparency, malformed files, and byte-exact round trips.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "image_test_support.h"
#include "runtime/image_io.h"

namespace corvane::test {
namespace {

const std::string kSuite = testdata("png/pngsuite");
const std::string kTestPngs = testdata("png/testpngs");

// The chunks of a PNG file by type (first occurrence), read without libpng.
std::map<std::string, std::vector<uint8_t>> chunks_of(const std::vector<uint8_t>& file) {
    std::map<std::string, std::vector<uint8_t>> chunks;
    size_t pos = 8;
    while (pos + 12 <= file.size()) {
        const uint32_t length = uint32_t{file[pos]} << 24 | uint32_t{file[pos + 1]} << 16 |
                                uint32_t{file[pos + 2]} << 8 | file[pos + 3];
        const std::string type(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        if (length > file.size() - pos - 12)
            break;
        chunks.emplace(type,
                       std::vector<uint8_t>(file.begin() + static_cast<long>(pos) + 8,
                                            file.begin() + static_cast<long>(pos + 8 + length)));
        pos += 12 + length;
    }
    return chunks;
}

// What the file holds decides the depth: an alpha channel gives 32 bits, and so does a
// transparency chunk in a gray or palette file; an RGB file loads as 24 bits with one or without.
int expected_depth(const std::string& path) {
    const auto chunks = chunks_of(read_bytes(path));
    if (!chunks.count("IHDR"))
        return 0;
    const int color_type = chunks.at("IHDR")[9];
    const bool gray_or_palette = color_type == 0 || color_type == 3;
    return color_type == 4 || color_type == 6 || (gray_or_palette && chunks.count("tRNS")) ? 32
                                                                                           : 24;
}

TEST(PngLoad, EverySuiteFileLoadsAtItsDepth) {
    for (const std::string& folder : {kSuite, kSuite + "/interlaced"}) {
        for (const std::string& name : files_in(folder, ".png")) {
            SCOPED_TRACE(folder + "/" + name);
            ImagePtr image = load_image(folder + "/" + name);
            ASSERT_TRUE(is_image(image.get()));
            EXPECT_EQ(image->depth(), expected_depth(folder + "/" + name));
            EXPECT_EQ(image->width(), 32);
            EXPECT_EQ(image->height(), 32);
            EXPECT_FALSE(image->is_icon());
        }
    }
}

TEST(PngLoad, EveryGeneratedTestFileLoadsAtItsDepth) {
    const auto names = files_in(kTestPngs, ".png");
    ASSERT_GT(names.size(), 100u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ImagePtr image = load_image(kTestPngs + "/" + name);
        ASSERT_TRUE(is_image(image.get()));
        EXPECT_EQ(image->depth(), expected_depth(kTestPngs + "/" + name));
    }
}

TEST(PngLoad, InterlacedFilesMatchTheirPlainTwins) {
    int pairs = 0;
    for (const std::string& folder : {kSuite, kSuite + "/interlaced"}) {
        for (const std::string& name : files_in(folder, ".png")) {
            if (name[0] != 'i')
                continue;
            SCOPED_TRACE(name);
            ImagePtr interlaced = load_image(folder + "/" + name);
            ImagePtr plain = load_image(kSuite + "/" + name.substr(1));
            ASSERT_TRUE(interlaced && plain);
            EXPECT_EQ(interlaced->depth(), plain->depth());
            EXPECT_TRUE(same_pixels(*interlaced, *plain));
            ++pairs;
        }
    }
    EXPECT_GT(pairs, 20);
}

// The palette of the variant of a palette file may hold other colours (libpng's generator
// stores the entries already encoded for the declared gamma); the pixels must then be the
// variant's entries at the indexes of the plain file, still with no correction applied.
::testing::AssertionResult same_palette_pixels(const Image& variant, const Image& plain,
                                               const std::vector<uint8_t>& variant_plte,
                                               const std::vector<uint8_t>& plain_plte) {
    for (int64_t y = 0; y < plain.height(); ++y) {
        for (int64_t x = 0; x < plain.width(); ++x) {
            size_t index = 0;
            while (index * 3 < plain_plte.size() &&
                   !(plain_plte[3 * index] == at(plain, x, y, 2) &&
                     plain_plte[3 * index + 1] == at(plain, x, y, 1) &&
                     plain_plte[3 * index + 2] == at(plain, x, y, 0))) {
                ++index;
            }
            if (index * 3 >= plain_plte.size() || index * 3 + 2 >= variant_plte.size()) {
                return ::testing::AssertionFailure() << "no entry for pixel " << x << "," << y;
            }
            for (int c = 0; c < 3; ++c) {
                if (at(variant, x, y, 2 - c) != variant_plte[3 * index + c]) {
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y;
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(PngLoad, GammaAndColourSpaceChunksChangeNoPixel) {
    int pairs = 0;
    for (const std::string& name : files_in(kTestPngs, ".png")) {
        for (const std::string variant : {"-1.8", "-linear", "-sRGB"}) {
            const size_t at_variant = name.find(variant);
            if (at_variant == std::string::npos)
                continue;
            std::string twin = name;
            twin.erase(at_variant, variant.size());
            SCOPED_TRACE(name + " vs " + twin);
            ImagePtr a = load_image(kTestPngs + "/" + name);
            ImagePtr b = load_image(kTestPngs + "/" + twin);
            ASSERT_TRUE(a && b);
            EXPECT_EQ(a->depth(), b->depth());
            const auto a_chunks = chunks_of(read_bytes(kTestPngs + "/" + name));
            const auto b_chunks = chunks_of(read_bytes(kTestPngs + "/" + twin));
            if (a_chunks.count("PLTE") && b_chunks.count("PLTE")) {
                EXPECT_TRUE(same_palette_pixels(*a, *b, a_chunks.at("PLTE"), b_chunks.at("PLTE")));
            } else {
                EXPECT_TRUE(same_pixels(*a, *b));
            }
            ++pairs;
        }
    }
    EXPECT_GT(pairs, 50);
}

// A sample of `bits` bits scaled to 8 the way the loader must: exact for 1 to 8 bits,
// rounded for 16.
uint8_t to8(uint32_t v, int bits) {
    const uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

TEST(PngLoad, TransparencyChunkGivesAlphaToGrayAndPaletteOnly) {
    int checked = 0;
    int rgb_checked = 0;
    for (const std::string& name : files_in(kTestPngs, "-tRNS.png")) {
        SCOPED_TRACE(name);
        const auto file = read_bytes(kTestPngs + "/" + name);
        const auto chunks = chunks_of(file);
        ASSERT_TRUE(chunks.count("IHDR"));
        std::string twin_name = name;
        twin_name.erase(name.size() - 9, 5);  // drop "-tRNS"
        ImagePtr image = load_image(kTestPngs + "/" + name);
        ImagePtr twin = load_image(kTestPngs + "/" + twin_name);
        ASSERT_TRUE(image && twin);
        EXPECT_TRUE(same_pixels(*image, *twin));  // colours only when the twin is 24-bit
        const int bits = chunks.at("IHDR")[8];
        const int color_type = chunks.at("IHDR")[9];
        if (!chunks.count("tRNS") || color_type == 2) {
            // An RGB file ignores its transparency chunk; and libpng's generator sometimes finds
            // no unused 16-bit value to make transparent.
            EXPECT_EQ(image->depth(), 24);
            if (color_type == 2)
                ++rgb_checked;
            continue;
        }
        const auto& trns = chunks.at("tRNS");
        ASSERT_EQ(image->depth(), 32);

        int transparent = 0;
        for (int64_t y = 0; y < image->height(); ++y) {
            for (int64_t x = 0; x < image->width(); ++x) {
                const uint8_t b = at(*image, x, y, 0), g = at(*image, x, y, 1),
                              r = at(*image, x, y, 2), a = at(*image, x, y, 3);
                if (color_type == 3) {
                    // Palette: the alpha of an entry of this colour (entries past tRNS are opaque).
                    const auto& plte = chunks.at("PLTE");
                    bool found = false;
                    for (size_t i = 0; i * 3 < plte.size() && !found; ++i) {
                        const uint8_t entry_alpha = i < trns.size() ? trns[i] : 255;
                        found = plte[3 * i] == r && plte[3 * i + 1] == g && plte[3 * i + 2] == b &&
                                entry_alpha == a;
                    }
                    ASSERT_TRUE(found) << "pixel " << x << "," << y;
                } else {
                    // Gray: the one key sample, expanded to every colour channel.
                    const uint8_t key = to8(uint32_t{trns[0]} << 8 | trns[1], bits);
                    const bool matches = r == key && g == key && b == key;
                    ASSERT_TRUE(a == 0 || a == 255);
                    if (a == 0) {
                        EXPECT_TRUE(matches) << "pixel " << x << "," << y;
                        ++transparent;
                    } else if (bits <= 8) {
                        // At 16 bits two samples may share an 8-bit value; below that, exact.
                        EXPECT_FALSE(matches) << "pixel " << x << "," << y;
                    }
                }
            }
        }
        if (color_type != 3) {
            EXPECT_GT(transparent, 0);
        }
        ++checked;
    }
    EXPECT_GT(checked, 20);
    EXPECT_EQ(rgb_checked, 8);  // rgb-8 and rgb-16, each plain, 1.8, linear and sRGB
}

TEST(PngLoad, SixteenBitSamplesAreScaledToEight) {
    // basn0g16 and basn0g08 hold different ramps; the 16-bit RGB twin of the 8-bit photo-like
    // file is not in the suite, so check the scaling on a file made here.
    TempDir dir;
    const std::string path = dir.file("ramp16.png");
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    info.width = 4;
    info.height = 1;
    info.format = PNG_FORMAT_LINEAR_Y;
    const uint16_t samples[4] = {0, 0x7fff, 0x8080, 0xffff};
    ASSERT_TRUE(png_image_write_to_file(&info, path.c_str(), 0, samples, 0, nullptr));
    ImagePtr image = load_image(path);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->depth(), 24);
    // The simplified writer stores linear samples; only the ends are fixed points of any
    // transfer, so those are what is checked.
    EXPECT_EQ(at(*image, 0, 0, 0), 0);
    EXPECT_EQ(at(*image, 3, 0, 2), 255);
}

TEST(PngLoad, MalformedFilesLoadAsNothingOrAPicture) {
    const std::string folder = kTestPngs + "/crashers";
    const auto names = files_in(folder, ".png");
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ImagePtr image = load_image(folder + "/" + name);
        if (image) {
            EXPECT_TRUE(image->depth() == 24 || image->depth() == 32);
        }
    }
}

TEST(PngLoad, DamageAfterTheImageDataKeepsThePicture) {
    const auto file = read_bytes(kSuite + "/basn2c08.png");
    ImagePtr whole = load_image_from_memory(file.data(), file.size());
    ASSERT_TRUE(whole);
    auto without_end = file;
    without_end.resize(file.size() - 12);  // the IEND chunk cut off
    auto damaged_end = file;
    damaged_end[damaged_end.size() - 1] ^= 0xff;  // IEND's checksum wrong
    for (const auto& copy : {without_end, damaged_end}) {
        ImagePtr image = load_image_from_memory(copy.data(), copy.size());
        ASSERT_TRUE(image);
        EXPECT_TRUE(same_pixels(*image, *whole));
    }
}

TEST(PngLoad, TruncatedAndBitFlippedCopiesNeverCrash) {
    const uint32_t seed = test_seed("png_damaged");
    std::mt19937 rng(seed);
    for (const std::string name :
         {"basn2c08.png", "basn3p04.png", "basn6a16.png", "ibasn4a08.png", "ftbwn0g16.png"}) {
        SCOPED_TRACE(name);
        const auto file = read_bytes(kSuite + "/" + name);
        ASSERT_FALSE(file.empty());
        for (size_t length = 0; length < file.size(); length += 7) {
            ImagePtr image = load_image_from_memory(file.data(), length);
            EXPECT_FALSE(image && length < 33);  // no picture without a whole header
        }
        for (int round = 0; round < 300; ++round) {
            auto copy = file;
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int f = 0; f < flips; ++f)
                copy[rng() % copy.size()] ^= uint8_t(1u << (rng() % 8));
            ImagePtr image = load_image_from_memory(copy.data(), copy.size());
            if (image) {
                EXPECT_TRUE(image->depth() == 24 || image->depth() == 32);
            }
        }
    }
}

TEST(PngLoad, HugeDeclaredSizesAreRefusedBeforeAllocating) {
    // basn2c08 (a few kilobytes of image data) with a rewritten header: over the pixel limit,
    // and within it but far more rows than its data could inflate to.
    const struct {
        uint32_t width, height;
    } cases[] = {{65535, 65535}, {16000, 16000}, {1u << 20, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        auto file = read_bytes(kSuite + "/basn2c08.png");
        const uint8_t header[8] = {uint8_t(c.width >> 24),  uint8_t(c.width >> 16),
                                   uint8_t(c.width >> 8),   uint8_t(c.width),
                                   uint8_t(c.height >> 24), uint8_t(c.height >> 16),
                                   uint8_t(c.height >> 8),  uint8_t(c.height)};
        std::memcpy(&file[16], header, 8);
        const uint32_t crc = static_cast<uint32_t>(crc32(0, &file[12], 17));
        const uint8_t crc_bytes[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8),
                                      uint8_t(crc)};
        std::memcpy(&file[29], crc_bytes, 4);
        EXPECT_FALSE(load_image_from_memory(file.data(), file.size()));
    }
}

TEST(PngSave, RoundTripsEveryByte) {
    TempDir dir;
    const uint32_t seed = test_seed("png_save_round_trip");
    for (const int depth : {24, 32}) {
        for (const int64_t width : {1, 3, 4, 5, 7, 17}) {
            SCOPED_TRACE(testing::Message() << depth << " bits, width " << width);
            ImagePtr image = random_image(width, 9, depth, seed + static_cast<uint32_t>(width));
            const std::string path = dir.file("round.png");
            ASSERT_TRUE(save_image(*image, path, SaveFormat::Png));
            ImagePtr back = load_image(path);
            ASSERT_TRUE(back);
            ASSERT_EQ(back->depth(), depth);
            EXPECT_TRUE(same_pixels(*image, *back));
        }
    }
}

TEST(PngSave, WalkStartsAtTheFirstPixelOfTheLastFileRow) {
    // Pixel 0 of the walk is the first pixel of buffer row 0; read the saved file with libpng's
    // own simplified reader and find it in the last row.
    TempDir dir;
    ImagePtr image = create_image(5, 3, 32);
    uint8_t* p = image->row(0);
    p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 40;  // blue, green, red, alpha
    const std::string path = dir.file("walk.png");
    ASSERT_TRUE(save_image(*image, path, SaveFormat::Png));

    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&info, path.c_str()));
    info.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(info));
    ASSERT_TRUE(png_image_finish_read(&info, nullptr, rgba.data(), 0, nullptr));
    const uint8_t* last_row_first = &rgba[(3 - 1) * 5 * 4];
    EXPECT_EQ(last_row_first[0], 30);
    EXPECT_EQ(last_row_first[1], 20);
    EXPECT_EQ(last_row_first[2], 10);
    EXPECT_EQ(last_row_first[3], 40);
    EXPECT_EQ(std::count(rgba.begin(), rgba.end(), 0), static_cast<long>(rgba.size() - 4));
}

TEST(PngSave, PaletteFileBecomesTwentyFourBitsAndSavesAsRgb) {
    TempDir dir;
    ImagePtr image = load_image(kSuite + "/basn3p08.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->depth(), 24);
    const std::string path = dir.file("rgb.png");
    ASSERT_TRUE(save_image(*image, path, SaveFormat::Png));
    const auto chunks = chunks_of(read_bytes(path));
    ASSERT_TRUE(chunks.count("IHDR"));
    EXPECT_EQ(chunks.at("IHDR")[8], 8);  // bit depth
    EXPECT_EQ(chunks.at("IHDR")[9], 2);  // colour type RGB
    EXPECT_EQ(chunks.count("PLTE"), 0u);
    ImagePtr back = load_image(path);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_pixels(*image, *back));
}

}  // namespace
}  // namespace corvane::test
