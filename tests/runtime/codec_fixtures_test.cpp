// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG, TIFF and JPEG 2000 loading, on fixtures written here with each format's reference
// encoder, with the pixels they must give; and the decompression bombs every decoder refuses.
#include <openjpeg.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "image_test_support.h"
#include "runtime/image_io.h"
#include "support/jpeg_writer.h"

namespace corvane::test {
namespace {

// A 16 x 16 picture of four flat 8 x 8 quadrants (so that lossy coding keeps the colours
// close), top row first, as red, green, blue, alpha.
struct Rgba {
    uint8_t r, g, b, a;
};
Rgba quadrant_colour(int x, int y) {
    static const Rgba colours[4] = {
        {230, 30, 40, 255}, {20, 200, 60, 128}, {40, 50, 210, 0}, {240, 240, 30, 255}};
    return colours[(y / 8) * 2 + x / 8];
}

::testing::AssertionResult near_quadrants(const Image& image, int tolerance, bool alpha) {
    if (image.width() != 16 || image.height() != 16)
        return ::testing::AssertionFailure() << "size";
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const Rgba want = quadrant_colour(x, y);
            const int got[4] = {at(image, x, y, 2), at(image, x, y, 1), at(image, x, y, 0),
                                alpha ? at(image, x, y, 3) : 255};
            const int expected[4] = {want.r, want.g, want.b, alpha ? want.a : 255};
            for (int c = 0; c < 4; ++c) {
                if (std::abs(got[c] - expected[c]) > tolerance) {
                    return ::testing::AssertionFailure()
                           << "pixel " << x << "," << y << " channel " << c << ": " << got[c]
                           << " vs " << expected[c];
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// ---- JPEG ----

enum class JpegKind { Rgb, Gray, AdobeCmyk, PlainCmyk };

std::vector<uint8_t> jpeg_fixture(JpegKind kind) {
    const bool cmyk = kind == JpegKind::AdobeCmyk || kind == JpegKind::PlainCmyk;
    // Full-resolution colour, so that the quadrant edges stay sharp.
    const test::JpegSettings settings{.width = 16,
                                      .height = 16,
                                      .channels = kind == JpegKind::Gray ? test::JpegChannels::Gray
                                                  : cmyk                 ? test::JpegChannels::Cmyk
                                                                         : test::JpegChannels::Rgb,
                                      .quality = 100,
                                      .full_resolution = true,
                                      .adobe_marker = kind != JpegKind::PlainCmyk};
    return write_jpeg(settings, [&](int y, uint8_t* row) {
        for (int x = 0; x < 16; ++x) {
            const Rgba c = quadrant_colour(x, y);
            if (kind == JpegKind::Gray) {
                row[x] = c.g;
            } else if (cmyk) {
                // No black ink; Adobe files store every ink inverted.
                const uint8_t ink[4] = {uint8_t(255 - c.r), uint8_t(255 - c.g), uint8_t(255 - c.b),
                                        0};
                for (int i = 0; i < 4; ++i) {
                    row[4 * x + i] = kind == JpegKind::AdobeCmyk ? uint8_t(255 - ink[i]) : ink[i];
                }
            } else {
                row[3 * x] = c.r, row[3 * x + 1] = c.g, row[3 * x + 2] = c.b;
            }
        }
    });
}

TEST(JpegLoad, ColourGrayAndCmykFilesLoadAsTwentyFourBits) {
    const struct {
        const char* name;
        JpegKind kind;
    } cases[] = {{"YCbCr", JpegKind::Rgb},
                 {"Adobe CMYK", JpegKind::AdobeCmyk},
                 {"plain CMYK", JpegKind::PlainCmyk}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = jpeg_fixture(c.kind);
        ImagePtr image = load_image_from_memory(file.data(), file.size());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->depth(), 24);
        EXPECT_TRUE(near_quadrants(*image, 6, false));
    }
    const auto gray = jpeg_fixture(JpegKind::Gray);
    ImagePtr image = load_image_from_memory(gray.data(), gray.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->depth(), 24);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            EXPECT_NEAR(at(*image, x, y, 0), quadrant_colour(x, y).g, 3);
            EXPECT_EQ(at(*image, x, y, 0), at(*image, x, y, 1));
            EXPECT_EQ(at(*image, x, y, 0), at(*image, x, y, 2));
        }
    }
}

TEST(JpegLoad, DataEndingEarlyLeavesTheRestBlack) {
    // Headers and a few bytes of the first scan: the rows past the data are not made up.
    const auto file = jpeg_fixture(JpegKind::Rgb);
    size_t sos = 2;
    while (sos + 4 < file.size() && !(file[sos] == 0xff && file[sos + 1] == 0xda))
        ++sos;
    ASSERT_LT(sos + 4, file.size());
    const size_t scan = sos + 2 + (size_t{file[sos + 2]} << 8 | file[sos + 3]);
    ImagePtr image = load_image_from_memory(file.data(), scan + 12);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 16);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(at(*image, 15, 15, c), 0);
}

TEST(JpegLoad, TruncatedAndBitFlippedFilesNeverCrash) {
    const auto file = jpeg_fixture(JpegKind::Rgb);
    for (size_t length = 0; length < file.size(); length += 3) {
        ImagePtr image = load_image_from_memory(file.data(), length);
        if (image) {
            EXPECT_EQ(image->depth(), 24);
        }
    }
    const uint32_t seed = test_seed("jpeg_damaged");
    std::mt19937 rng(seed);
    for (int round = 0; round < 300; ++round) {
        auto copy = file;
        copy[rng() % copy.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        (void)load_image_from_memory(copy.data(), copy.size());  // what counts: it returns
    }
}

// ---- TIFF ----

enum class TiffKind { RgbaStraight, RgbaPremultiplied, RgbTiled, Gray };

std::vector<uint8_t> write_tiff(TiffKind kind, const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        return {};
    const bool alpha = kind == TiffKind::RgbaStraight || kind == TiffKind::RgbaPremultiplied;
    const int samples = kind == TiffKind::Gray ? 1 : alpha ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 kind == TiffKind::Gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    if (alpha) {
        const uint16_t extra =
            kind == TiffKind::RgbaStraight ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::vector<uint8_t> pixels(16 * 16 * samples);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const Rgba c = quadrant_colour(x, y);
            uint8_t* p = &pixels[(y * 16 + x) * samples];
            if (kind == TiffKind::Gray) {
                p[0] = c.g;
                continue;
            }
            const uint32_t a = alpha ? c.a : 255;
            const auto stored = [&](uint8_t v) {
                return kind == TiffKind::RgbaPremultiplied ? uint8_t((v * a + 127) / 255) : v;
            };
            p[0] = stored(c.r), p[1] = stored(c.g), p[2] = stored(c.b);
            if (alpha)
                p[3] = c.a;
        }
    }
    if (kind == TiffKind::RgbTiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        TIFFWriteTile(tif, pixels.data(), 0, 0, 0, 0);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 5);
        for (int y = 0; y < 16; ++y)
            TIFFWriteScanline(tif, &pixels[y * 16 * samples], y, 0);
    }
    TIFFClose(tif);
    return read_bytes(path);
}

TEST(TiffLoad, FixturesGiveTheirPixels) {
    TempDir dir;
    {
        SCOPED_TRACE("RGBA, straight alpha: every byte, colour under zero alpha too");
        const auto file = write_tiff(TiffKind::RgbaStraight, dir.file("a.tif"));
        ImagePtr image = load_image_from_memory(file.data(), file.size());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->depth(), 32);
        EXPECT_TRUE(near_quadrants(*image, 0, true));
    }
    {
        SCOPED_TRACE("RGBA, premultiplied alpha: divided out where alpha is not zero");
        const auto file = write_tiff(TiffKind::RgbaPremultiplied, dir.file("p.tif"));
        ImagePtr image = load_image_from_memory(file.data(), file.size());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->depth(), 32);
        EXPECT_EQ(at(*image, 0, 0, 2), 230);
        EXPECT_NEAR(at(*image, 8, 0, 1), 200, 1);  // under alpha 128
        EXPECT_EQ(at(*image, 8, 0, 3), 128);
        EXPECT_EQ(at(*image, 0, 8, 3), 0);
    }
    {
        SCOPED_TRACE("RGB tiles");
        const auto file = write_tiff(TiffKind::RgbTiled, dir.file("t.tif"));
        ImagePtr image = load_image_from_memory(file.data(), file.size());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->depth(), 24);
        EXPECT_TRUE(near_quadrants(*image, 0, false));
    }
    {
        SCOPED_TRACE("gray");
        const auto file = write_tiff(TiffKind::Gray, dir.file("g.tif"));
        ImagePtr image = load_image_from_memory(file.data(), file.size());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->depth(), 24);
        EXPECT_EQ(at(*image, 9, 2, 0), 200);
        EXPECT_EQ(at(*image, 9, 2, 2), 200);
    }
}

TEST(TiffLoad, TruncatedAndBitFlippedFilesNeverCrash) {
    TempDir dir;
    const auto file = write_tiff(TiffKind::RgbaStraight, dir.file("a.tif"));
    ASSERT_FALSE(file.empty());
    for (size_t length = 0; length < file.size(); length += 5) {
        (void)load_image_from_memory(file.data(), length);  // what counts: it returns
    }
    const uint32_t seed = test_seed("tiff_damaged");
    std::mt19937 rng(seed);
    for (int round = 0; round < 300; ++round) {
        auto copy = file;
        copy[rng() % copy.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        (void)load_image_from_memory(copy.data(), copy.size());  // what counts: it returns
    }
}

// ---- JPEG 2000 ----

void quiet(const char*, void*) {}

// A lossless (reversible 5/3) JPEG 2000 file or raw codestream of the quadrant picture.
std::vector<uint8_t> write_jp2(bool codestream, int components, const std::string& path) {
    opj_image_cmptparm_t parms[4] = {};
    for (int c = 0; c < components; ++c) {
        parms[c].dx = parms[c].dy = 1;
        parms[c].w = parms[c].h = 16;
        parms[c].prec = 8;
        parms[c].sgnd = 0;
    }
    opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(components), parms,
                                          components >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    image->x1 = image->y1 = 16;
    if (components == 4 || components == 2)
        image->comps[components - 1].alpha = 1;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const Rgba c = quadrant_colour(x, y);
            const uint8_t values[4] = {c.r, c.g, c.b, c.a};
            for (int k = 0; k < components; ++k) {
                const int source = components <= 2 ? (k == 0 ? 1 : 3) : k;
                image->comps[k].data[y * 16 + x] = values[source];
            }
        }
    }
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
    parameters.numresolution = 3;
    parameters.tcp_mct = components >= 3 ? 1 : 0;
    opj_codec_t* codec = opj_create_compress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    opj_set_error_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_setup_encoder(codec, &parameters, image);
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok ? read_bytes(path) : std::vector<uint8_t>{};
}

TEST(Jp2Load, FilesAndCodestreamsGiveTheirPixels) {
    TempDir dir;
    for (const bool codestream : {false, true}) {
        for (const int components : {1, 3, 4}) {
            SCOPED_TRACE(testing::Message() << (codestream ? "codestream, " : "file, ")
                                            << components << " components");
            const auto file = write_jp2(codestream, components, dir.file("x"));
            ASSERT_FALSE(file.empty());
            ImagePtr image = load_image_from_memory(file.data(), file.size());
            ASSERT_TRUE(image);
            EXPECT_EQ(image->depth(), components == 4 ? 32 : 24);
            if (components == 1) {
                EXPECT_EQ(at(*image, 9, 2, 0), 200);
                EXPECT_EQ(at(*image, 9, 2, 2), 200);
            } else {
                EXPECT_TRUE(near_quadrants(*image, 0, components == 4));
            }
        }
    }
}

TEST(Jp2Load, TinyCodestreamDeclaringHundredsOfMegapixelsIsRefused) {
    // Found by fuzzing: 183 bytes declaring 32768 x 4624 pixels, which OpenJPEG would fill in
    // for seconds.
    const uint8_t file[] = {
        0xff, 0x4f, 0xff, 0x51, 0x00, 0x29, 0x00, 0x01, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x12,
        0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe5, 0x15, 0xaa, 0x00, 0x20, 0x61, 0x00,
        0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x17, 0x5c, 0x01,
        0xff, 0x52, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x04, 0x04, 0x00, 0x01, 0xff,
        0x5c, 0x00, 0x07, 0x40, 0x40, 0x48, 0x48, 0x50, 0xff, 0x64, 0x00, 0x25, 0x00, 0x01, 0x43,
        0x72, 0x65, 0x61, 0x74, 0x65, 0x64, 0x20, 0x62, 0x79, 0x20, 0x4f, 0x70, 0x65, 0x6e, 0x4a,
        0x50, 0x45, 0x47, 0x20, 0x76, 0x65, 0x72, 0x73, 0x69, 0x6f, 0x6e, 0x20, 0x32, 0x2e, 0x35,
        0x2e, 0x30, 0xff, 0x90, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4a, 0x00, 0x01, 0xff,
        0x93, 0xcf, 0xb4, 0x44, 0x10, 0x4c, 0x1e, 0xd1, 0xf2, 0xdd, 0x90, 0x45, 0x52, 0x10, 0xc5,
        0x24, 0x12, 0x3d, 0xaf, 0x19, 0xfb, 0xcf, 0xc0, 0x31, 0x3e, 0xd0, 0xb9, 0xf9, 0x84, 0x00,
        0x20, 0xde, 0x25, 0xb3, 0xaa, 0x97, 0x38, 0xf3, 0x86, 0x94, 0x2a, 0xdf, 0x14, 0x9a, 0xa8,
        0x5d, 0x70, 0x48, 0xee, 0x95, 0x37, 0x5d, 0x87, 0x0e, 0x7e, 0xc0, 0x4e, 0xcb, 0x23, 0x06,
        0xbf, 0xff, 0xd9,
    };
    EXPECT_FALSE(load_image_from_memory(file, sizeof(file)));
}

// A cut copy loads as nothing or as what was decoded of the whole 16 x 16 RGBA picture; a
// bit-flipped copy as nothing or a whole pixel image within the decoder's 65536 pixels a byte.
TEST(Jp2Load, DamagedFilesLoadNothingOrAWholeImage) {
    TempDir dir;
    for (const bool codestream : {false, true}) {
        SCOPED_TRACE(codestream ? "codestream" : ".jp2 file");
        const auto file = write_jp2(codestream, 4, dir.file("x"));
        ASSERT_FALSE(file.empty());
        for (size_t length = 0; length < file.size(); length += 5) {
            ImagePtr image = load_image_from_memory(file.data(), length);
            if (image) {
                EXPECT_EQ(image->width(), 16) << length << " bytes";
                EXPECT_EQ(image->height(), 16) << length << " bytes";
                EXPECT_EQ(image->depth(), 32) << length << " bytes";
            }
        }
        const uint32_t seed = test_seed("jp2_damaged");
        std::mt19937 rng(seed);
        for (int round = 0; round < 200; ++round) {
            auto copy = file;
            const size_t at = rng() % copy.size();
            copy[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            ImagePtr image = load_image_from_memory(copy.data(), copy.size());
            EXPECT_TRUE(nothing_or_whole_image(image.get(), copy.size(), false, 65536))
                << "byte " << at;
        }
    }
}

// ---- Decompression bombs ----
//
// Small files declaring pictures (or decoder layouts) far larger than what they carry. Each
// decoder refuses them from their headers, before it or its library takes the memory, so under
// an address-space limit little above what the process already uses they are refused as past
// the limits, not for want of memory.

std::string bomb_path(const std::string& name) {
    return std::string(CORVANE_TESTDATA_DIR) + "/bombs/" + name;
}

// A 16 x 16 gray JPEG whose frame header then claims 16000 x 16000 pixels.
std::vector<uint8_t> jpeg_bomb() {
    std::vector<uint8_t> file = jpeg_fixture(JpegKind::Gray);
    for (size_t i = 0; i + 9 < file.size(); ++i) {
        if (file[i] == 0xff && file[i + 1] == 0xc0) {  // SOF0: length, precision, height, width
            file[i + 5] = file[i + 7] = 16000 >> 8;
            file[i + 6] = file[i + 8] = 16000 & 0xff;
            break;
        }
    }
    return file;
}

// A 16000 x 16000 gray TIFF in one deflated strip of a few bytes.
std::vector<uint8_t> tiff_bomb(const TempDir& dir) {
    const std::string path = dir.file("bomb.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16000);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 16000);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16000);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    uint8_t strip[] = {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    TIFFWriteRawStrip(tif, 0, strip, sizeof strip);
    TIFFClose(tif);
    return read_bytes(path);
}

// Loads `file` in a child process whose address space may grow by `headroom` bytes at most, and
// gives the reason it was refused, or -1 when it loaded or the child did not exit normally.
int refusal_under_limit(const std::vector<uint8_t>& file, size_t headroom) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::ifstream statm("/proc/self/statm");
        size_t pages = 0;
        statm >> pages;
        const rlim_t bytes = pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) + headroom;
        const rlimit limit = {bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
        LoadError reason = LoadError::None;
        const bool loaded = load_image_from_memory(file.data(), file.size(), &reason) != nullptr;
        _exit(loaded ? 255 : static_cast<int>(reason));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

TEST(Bombs, AreRefusedFromTheirHeadersBeforeTheMemoryIsTaken) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    const Case cases[] = {
        // 31 KB of deflated zeros: 16000 x 16000 one-bit gray, 768 MiB as 24 bits.
        {"PNG of 16000 x 16000", read_bytes(bomb_path("gray-16000x16000.png"))},
        // 102 bytes declaring tiles of 8 x 8 pixels: OpenJPEG took 730 MiB for them.
        {"JPEG 2000 tiles", read_bytes(bomb_path("tiles-10248x384.j2k"))},
        // 93 bytes declaring code-blocks of 4 x 4 samples in four components: 390 MiB.
        {"JPEG 2000 code-blocks", read_bytes(bomb_path("code-blocks-10248x384.j2k"))},
        {"JPEG of 16000 x 16000", jpeg_bomb()},
        {"TIFF of 16000 x 16000", tiff_bomb(dir)},
        {"run-length BMP of 16000 x 16000", rle_bmp(16000, 16000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        const int reason = refusal_under_limit(c.file, size_t{96} << 20);
        EXPECT_EQ(reason, static_cast<int>(LoadError::TooLarge))
            << (reason >= 0 ? load_error_text(static_cast<LoadError>(reason))
                            : "loaded or crashed");
    }
}

TEST(Bombs, TheLimitLeavesRoomForLargePhotographs) {
    // A 100-megapixel camera's picture (11648 x 8736) is within the limits; 16000 x 16000 is not.
    EXPECT_TRUE(image_size_ok(11648, 8736, 32));
    EXPECT_FALSE(image_size_ok(16000, 16000, 24));
}

}  // namespace
}  // namespace corvane::test
