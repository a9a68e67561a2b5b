// SPDX-License-Identifier: GPL-3.0-or-later
// The strong mode through the jobs, the summary, the checks before a job and the advice. Each
// encode or decode here derives a key at the format's full cost (about a second), so the cases
// are few and share their images.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "common/byte_order.h"
#include "jobs/advice.h"
#include "jobs/compression_step.h"
#include "jobs/conversion.h"
#include "jobs/data_file.h"
#include "jobs/decode_job.h"
#include "jobs/early_strong_keys.h"
#include "jobs/encode_job.h"
#include "jobs/job_test_support.h"
#include "jobs/messages.h"
#include "jobs/passphrase.h"
#include "jobs/strong_step.h"
#include "jobs/summary.h"
#include "jobs/validation.h"
#include "runtime/png_writer.h"
#include "runtime/stored_picture.h"
#include "support/jpeg_writer.h"

namespace corvane {
namespace {

using test::RecordingHost;
using test::TempDir;

JobSettings strong_settings(bool compress, const char* passphrase) {
    JobSettings settings;
    settings.compress = compress;
    settings.strong = true;
    settings.key_text = passphrase;
    return settings;
}

// The chunk types of a PNG file in order, with IHDR's bit depth and colour type.
std::vector<std::string> chunk_list(const std::vector<uint8_t>& file) {
    std::vector<std::string> chunks;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = load_be32(file.data() + at);
        std::string type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
        if (type == "IHDR")
            type += " " + std::to_string(file[at + 16]) + "/" + std::to_string(file[at + 17]);
        if (chunks.empty() || chunks.back() != type)
            chunks.push_back(type);
        at += 12 + size_t{length};
    }
    return chunks;
}

std::vector<uint8_t> chunk(const char* type, std::vector<uint8_t> data) {
    std::vector<uint8_t> bytes(12 + data.size());
    store_be32(bytes.data(), static_cast<uint32_t>(data.size()));
    std::copy(type, type + 4, bytes.begin() + 4);
    std::copy(data.begin(), data.end(), bytes.begin() + 8);
    const uint32_t crc = static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), bytes.data() + 4, static_cast<unsigned>(data.size() + 4)));
    store_be32(bytes.data() + 8 + data.size(), crc);
    return bytes;
}

TEST(StrongJobs, RoundTripKeepsTheCarriersKindAndNeedsOnlyThePassphrase) {
    TempDir dir;
    const std::string carrier = test::write_carrier(dir, "carrier.png", 96, 96);
    // A gray carrier with gamma and density chunks, written as a gray PNG.
    ImagePtr gray = test::cut_photo("kodim23.png", 120, 100, 24);
    ASSERT_TRUE(gray);
    for (int64_t row = 0; row < gray->height(); ++row) {
        for (int64_t x = 0; x < gray->width(); ++x) {
            uint8_t* p = gray->row(row) + 3 * x;
            p[1] = p[2] = p[0];
        }
    }
    PngWriteOptions options;
    options.gray = true;
    options.ancillary = chunk("gAMA", {0, 0, 0xb1, 0x8f});
    const std::vector<uint8_t> phys = chunk("pHYs", {0, 0, 0x0b, 0x13, 0, 0, 0x0b, 0x13, 1});
    options.ancillary.insert(options.ancillary.end(), phys.begin(), phys.end());
    std::vector<uint8_t> gray_file;
    ASSERT_TRUE(write_png(
        *gray,
        [&](const uint8_t* data, size_t size) {
            gray_file.insert(gray_file.end(), data, data + size);
            return true;
        },
        {}, options));
    const std::string gray_carrier = dir.file("gray.png");
    test::write_bytes(gray_carrier, gray_file);

    const std::vector<uint8_t> data = test::repetitive_bytes(3000);
    test::write_bytes(dir.file("data.txt"), data);
    // "café" as composed and as decomposed characters: the same passphrase.
    const JobSettings composed = strong_settings(true, "caf\xc3\xa9 au lait");
    JobSettings decomposed = strong_settings(false, "cafe\xcc\x81 au lait");
    struct Case {
        std::string carrier;
        std::vector<std::string> chunks;
    };
    const Case cases[] = {
        {carrier, {"IHDR 8/2", "IDAT", "IEND"}},
        {gray_carrier, {"IHDR 8/0", "gAMA", "pHYs", "IDAT", "IEND"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carrier);
        EXPECT_EQ(chunk_list(test::read_bytes(c.carrier)), c.chunks);
        RecordingHost encoder;
        const std::string stego = dir.file("stego.png");
        ASSERT_EQ(
            run_encode(c.carrier, dir.file("data.txt"), stego, composed, SaveFormat::Png, encoder),
            JobOutcome::Success);
        EXPECT_TRUE(encoder.messages.empty());
        EXPECT_EQ(chunk_list(test::read_bytes(stego)), c.chunks);
        // Decoded without --compress: the choice is inside.
        RecordingHost decoder;
        ASSERT_EQ(run_decode(stego, dir.file("back.txt"), decomposed, decoder),
                  JobOutcome::Success);
        EXPECT_TRUE(decoder.messages.empty());
        EXPECT_EQ(test::read_bytes(dir.file("back.txt")), data);
    }
    // Gray to BMP is refused before any work.
    RecordingHost bmp;
    EXPECT_EQ(run_encode(gray_carrier, dir.file("data.txt"), dir.file("gray.bmp"), composed,
                         SaveFormat::Bmp, bmp),
              JobOutcome::Failed);
    EXPECT_EQ(bmp.message_texts(), std::vector<std::string>{kMessageStrongGrayNeedsPng});
}

// The command line derives the keys while it reads the carrier. They seal one picture only: a
// second encode on the same state derives its own (a salt and its keys used twice would reuse
// the cipher's key and nonce), and both pictures open with the passphrase in either form.
TEST(StrongJobs, KeysDerivedAheadSealOnePicture) {
    TempDir dir;
    const std::string carrier = test::write_carrier(dir, "carrier.png", 96, 96);
    const std::vector<uint8_t> data = test::repetitive_bytes(600);
    test::write_bytes(dir.file("data.txt"), data);
    JobSettings settings = strong_settings(false, "cafe\xcc\x81 au lait");
    settings.image_path = carrier;
    settings.data_path = dir.file("data.txt");
    AppState state;
    state.early_strong_keys = std::make_unique<EarlyStrongKeys>(settings.key_text.view());
    RecordingHost host;
    ASSERT_TRUE(load_carrier_image(state, carrier, false, host));
    ASSERT_TRUE(load_data_file(state, settings.data_path, host));
    prepare_compressed_data(state, false, host);
    for (const char* name : {"first.png", "second.png"}) {
        settings.output_path = dir.file(name);
        host.settings = settings;
        ASSERT_EQ(EncodeJob(state, host), JobOutcome::Success)
            << name << ": " << (host.messages.empty() ? "" : host.message_texts().back());
    }
    EXPECT_EQ(state.early_strong_keys->take(), nullptr);
    EXPECT_NE(test::read_bytes(dir.file("first.png")), test::read_bytes(dir.file("second.png")));
    for (const char* name : {"first.png", "second.png"}) {
        RecordingHost decoder;
        ASSERT_EQ(run_decode(dir.file(name), dir.file("back.txt"),
                             strong_settings(false, "caf\xc3\xa9 au lait"), decoder),
                  JobOutcome::Success)
            << name;
        EXPECT_EQ(test::read_bytes(dir.file("back.txt")), data) << name;
    }
}

TEST(StrongJobs, WrongPassphraseAndTheOtherFormatAreRefused) {
    TempDir dir;
    const std::string carrier = test::write_carrier(dir, "carrier.png", 64, 48);
    test::write_bytes(dir.file("data.txt"), test::repetitive_bytes(300));
    const JobSettings settings = strong_settings(false, "a passphrase");
    RecordingHost encoder;
    const std::string stego = dir.file("stego.png");
    ASSERT_EQ(run_encode(carrier, dir.file("data.txt"), stego, settings, SaveFormat::Png, encoder),
              JobOutcome::Success);
    JobSettings tavi = settings;
    tavi.strong = false;
    RecordingHost default_encoder;
    ASSERT_EQ(run_encode(carrier, dir.file("data.txt"), dir.file("default.png"), tavi,
                         SaveFormat::Png, default_encoder),
              JobOutcome::Success);
    JobSettings wrong = settings;
    wrong.key_text = "a passphrasE";
    struct Case {
        const char* what;
        std::string image;
        JobSettings settings;
        const char* message;
    };
    const Case cases[] = {
        {"wrong passphrase", stego, wrong, kMessageStrongNotOpened},
        {"the default format read as strong", dir.file("default.png"), settings,
         kMessageStrongNotOpened},
        {"the strong format read as default", stego, tavi, kMessageNoSteganography},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        std::filesystem::remove(dir.file("refused.txt"));
        EXPECT_EQ(run_decode(c.image, dir.file("refused.txt"), c.settings, host),
                  JobOutcome::Failed)
            << c.what;
        EXPECT_EQ(host.message_texts(), std::vector<std::string>{c.message}) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir.file("refused.txt"))) << c.what;
    }
}

TEST(StrongJobs, CarrierRulesRefuseWhatCannotStayItsOwnKind) {
    ImagePtr colour = create_image(100, 100, 24);
    colour->row(3)[5] = 9;  // not gray
    ImagePtr gray = create_image(100, 100, 24);
    ImagePtr alpha = create_image(100, 100, 32);
    alpha->row(7)[9] = 200;  // not gray
    ImagePtr gray_alpha = create_image(100, 100, 32);
    const auto png = [](bool is_gray, bool has_alpha, int bits) {
        StoredPicture stored;
        stored.format = StoredFormat::Png;
        stored.gray = is_gray;
        stored.alpha = has_alpha;
        stored.sample_bits = bits;
        return stored;
    };
    StoredPicture palette = png(false, false, 8);
    palette.palette = true;
    StoredPicture keyed = png(false, false, 8);
    keyed.colour_key = true;
    StoredPicture bmp32;
    bmp32.format = StoredFormat::Bmp;
    bmp32.bmp_bits = 32;
    StoredPicture bmp24 = bmp32;
    bmp24.bmp_bits = 24;
    StoredPicture icon;
    icon.format = StoredFormat::Ico;
    StoredPicture jpeg;
    jpeg.format = StoredFormat::Jpeg;
    jpeg.lossy = true;
    struct Case {
        const char* what;
        StoredPicture stored;
        const Image* image;
        std::optional<SaveFormat> output;
        std::optional<StrongKind> kind;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"rgb", png(false, false, 8), colour.get(), SaveFormat::Png, StrongKind::Rgb, nullptr},
        {"gray", png(true, false, 8), gray.get(), SaveFormat::Png, StrongKind::Gray, nullptr},
        {"gray alpha", png(true, true, 8), gray_alpha.get(), {}, StrongKind::GrayAlpha, nullptr},
        {"gray pixels stored as rgb", png(false, false, 8), gray.get(), SaveFormat::Bmp,
         StrongKind::Gray, nullptr},
        {"rgba", png(false, true, 8), alpha.get(), {}, StrongKind::Rgba, nullptr},
        {"rgba to bmp", png(false, true, 8), alpha.get(), SaveFormat::Bmp, {},
         kMessageBmpLosesAlpha},
        {"gray to bmp", png(true, false, 8), gray.get(), SaveFormat::Bmp, {},
         kMessageStrongGrayNeedsPng},
        {"palette", palette, colour.get(), {}, {}, kMessageStrongPalette},
        {"16-bit", png(false, false, 16), colour.get(), {}, {}, kMessageStrongDeepSamples},
        {"1-bit", png(true, false, 1), gray.get(), {}, {}, kMessageStrongShallowSamples},
        {"colour key", keyed, colour.get(), {}, {}, kMessageStrongColourKey},
        {"32-bit bmp", bmp32, colour.get(), {}, {}, kMessageStrongBmpDepth},
        {"24-bit bmp", bmp24, colour.get(), SaveFormat::Bmp, StrongKind::Rgb, nullptr},
        {"icon made 32 bits", icon, alpha.get(), {}, {}, kMessageStrongIcon},
        {"jpeg", jpeg, colour.get(), SaveFormat::Png, StrongKind::Rgb, kWarningStrongLossyCarrier},
    };
    // clang-format on
    for (const Case& c : cases) {
        const StrongCarrierRule rule = strong_carrier_rule(c.stored, *c.image, c.output);
        EXPECT_EQ(rule.kind, c.kind) << c.what;
        const char* said = rule.kind ? rule.warning : rule.refusal;
        EXPECT_STREQ(said == nullptr ? "" : said, c.message == nullptr ? "" : c.message) << c.what;
    }
    // A small picture is refused with the sizes the mode needs.
    const ImagePtr small = create_image(40, 40, 24);
    EXPECT_STREQ(strong_carrier_rule(png(false, false, 8), *small).refusal, kMessageStrongUnusable);
}

// An uncompressed TGA (type 2) of varied colour, 24 bits, or 32 with 8 alpha bits declared.
std::vector<uint8_t> tga_file(int width, int height, bool with_alpha) {
    const int bytes_per_pixel = with_alpha ? 4 : 3;
    std::vector<uint8_t> file(18 + static_cast<size_t>(width * height * bytes_per_pixel));
    file[2] = 2;
    store_le16(file.data() + 12, static_cast<uint16_t>(width));
    store_le16(file.data() + 14, static_cast<uint16_t>(height));
    file[16] = static_cast<uint8_t>(8 * bytes_per_pixel);
    file[17] = with_alpha ? 8 : 0;
    for (size_t i = 18; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>(i * 37 % 251);
    return file;
}

TEST(StrongJobs, ConvertingToThirtyTwoBitsGivesNoAlphaToPicturesWithoutIt) {
    // TIFF, TGA and JPEG 2000 headers are not described: their alpha is known from the loader,
    // before "Convert to 32-bit" makes every picture 32 bits.
    TempDir dir;
    const struct {
        const char* name;
        bool with_alpha;
        StrongKind kind;
    } cases[] = {{"rgb.tga", false, StrongKind::Rgb}, {"rgba.tga", true, StrongKind::Rgba}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_bytes(dir.file(c.name), tga_file(100, 100, c.with_alpha));
        for (const bool convert32 : {false, true}) {
            AppState state;
            RecordingHost host;
            ASSERT_TRUE(load_carrier_image(state, dir.file(c.name), convert32, host));
            EXPECT_EQ(state.current_stored.format, StoredFormat::Tga);
            EXPECT_EQ(strong_carrier_rule(state.current_stored, *state.current_image).kind, c.kind)
                << "convert32 " << convert32;
        }
    }
}

TEST(StrongJobs, CarriersOnceStoredAsJpegAreWarnedOf) {
    // Changes to a decoded JPEG stand out, whether the file is the JPEG or a PNG made of it.
    TempDir dir;
    ImagePtr photo = test::cut_photo("kodim23.png", 256, 256, 24);
    ASSERT_TRUE(photo);
    ASSERT_TRUE(save_image(*photo, dir.file("never.png"), SaveFormat::Png));
    const std::vector<uint8_t> jpeg = test::write_jpeg_of(*photo, 85);
    test::write_bytes(dir.file("photo.jpg"), jpeg);
    ImagePtr decoded = load_image_from_memory(jpeg.data(), jpeg.size());
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(save_image(*decoded, dir.file("decoded.png"), SaveFormat::Png));
    const struct {
        const char* name;
        const char* warning;
    } cases[] = {{"never.png", nullptr},
                 {"photo.jpg", kWarningStrongLossyCarrier},
                 {"decoded.png", kWarningStrongJpegPixels}};
    for (const auto& c : cases) {
        AppState state;
        RecordingHost host;
        ASSERT_TRUE(load_carrier_image(state, dir.file(c.name), false, host)) << c.name;
        const StrongCarrierRule rule =
            strong_carrier_rule(state.current_stored, *state.current_image);
        EXPECT_EQ(rule.kind, StrongKind::Rgb) << c.name;
        EXPECT_STREQ(rule.warning == nullptr ? "" : rule.warning,
                     c.warning == nullptr ? "" : c.warning)
            << c.name;
    }
}

TEST(StrongJobs, PassphrasesAreComparedInNormalFormC) {
    struct Case {
        const char* given;
        const char* normalized;
    };
    const Case cases[] = {
        {"cafe\xcc\x81", "caf\xc3\xa9"},       // e + combining acute
        {"caf\xc3\xa9", "caf\xc3\xa9"},        // already composed
        {"\xef\xac\x81le", "\xef\xac\x81le"},  // the "fi" ligature is not folded (NFC)
        {"plain", "plain"},
        {"bad \xff utf-8", "bad \xff utf-8"},  // not UTF-8: taken as it is
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalized_passphrase(c.given).view(), c.normalized) << c.given;
}

TEST(StrongJobs, SummaryAndAdviceSpeakOfTheStrongModesLimits) {
    TempDir dir;
    const std::string carrier = test::write_carrier(dir, "carrier.png", 160, 120, 24);
    AppState state;
    RecordingHost host;
    ASSERT_TRUE(load_carrier_image(state, carrier, true, host));
    JobSettings settings = strong_settings(false, "p");
    settings.image_path = carrier;
    settings.data_path = "data.bin";
    settings.output_path = "out.png";
    const int64_t capacity = strong_capacity_for(StrongKind::Rgb, 160, 120);
    const int64_t safe = strong_safe_capacity_for(StrongKind::Rgb, 160, 120);
    const int64_t fits = capacity - kStrongOverhead;
    for (const auto& [size, too_big] : {std::pair{fits, false}, std::pair{fits + 1, true}}) {
        state.data_buffer = std::vector<uint8_t>(static_cast<size_t>(size));
        const std::optional<Summary> summary = build_summary(state, settings);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->capacity, capacity);
        EXPECT_EQ(summary->overhead, kStrongOverhead);
        EXPECT_EQ(summary->too_big, too_big) << size;
        const std::string share =
            "share of the picture's safe capacity used: " + std::to_string(capacity * 100 / safe) +
            "% (lower is safer)";
        EXPECT_NE(summary->text.find(share), std::string::npos) << summary->text;
    }
    // An empty passphrase is refused; the Tavi checks do not apply.
    settings.encrypt = true;
    settings.cbc = true;
    EXPECT_TRUE(validate_job_settings(settings, host));
    settings.key_text.clear();
    EXPECT_FALSE(validate_job_settings(settings, host));

    test::write_bytes(dir.file("data.bin"), test::random_bytes(500, 5));
    AdviceResult result;
    ASSERT_TRUE(calculate_advice(result, state, carrier, dir.file("data.bin"), true));
    EXPECT_EQ(result.found, 1);
    EXPECT_EQ(result.strong, 1);
    EXPECT_EQ(result.space, capacity);
    EXPECT_EQ(result.safe_space, safe);
    const std::vector<AdviceRow> rows = advice_rows(result);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().option, "Share of the picture's safe capacity used (lower is safer)");
    test::write_bytes(dir.file("big.bin"), test::random_bytes(static_cast<size_t>(capacity), 6));
    ASSERT_TRUE(calculate_advice(result, state, carrier, dir.file("big.bin"), true));
    EXPECT_EQ(result.found, 0);
}

}  // namespace
}  // namespace corvane
