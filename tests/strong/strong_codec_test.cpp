// SPDX-License-Identifier: GPL-3.0-or-later
// The strong format end to end: capacity, round trips over every kind of carrier, what changes
// in the picture and what never does, refusals, and known answers that pin the format.
#include "strong/strong_codec.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/image_io.h"
#include "support/test_support.h"
#include "transforms/cipher/sha512.h"

namespace corvane {
namespace {

// The format's Argon2id cost takes about a second per key; round trips here use libsodium's
// minimum cost, which exercises the same code. The known-answer test uses the real cost.
constexpr StrongCost kCheapCost = {1, 8192};

StrongSettings cheap(StrongKind kind) {
    StrongSettings settings;
    settings.kind = kind;
    settings.cost = kCheapCost;
    return settings;
}

const char* kind_name(StrongKind kind) {
    switch (kind) {
        case StrongKind::Gray:
            return "gray";
        case StrongKind::GrayAlpha:
            return "gray+alpha";
        case StrongKind::Rgb:
            return "rgb";
        case StrongKind::Rgba:
            return "rgba";
    }
    return "?";
}

// A picture with smooth areas, edges and noisy texture, in the given kind: gray pixels have
// blue = green = red; alpha (in 32-bit images) is a ramp for the alpha kinds, else 255.
ImagePtr textured_image(int64_t width, int64_t height, int depth, StrongKind kind,
                        std::mt19937_64& rng) {
    ImagePtr image = create_image(width, height, depth);
    const int bytes = depth / 8;
    const bool gray = strong_kind_values(kind) == 1;
    const bool alpha = kind == StrongKind::GrayAlpha || kind == StrongKind::Rgba;
    std::normal_distribution<double> noise(0, 6);
    for (int64_t row = 0; row < height; ++row) {
        uint8_t* p = image->row(row);
        for (int64_t x = 0; x < width; ++x, p += bytes) {
            const bool busy = (x / 24 + row / 24) % 3 == 0;
            for (int c = 0; c < 3; ++c) {
                double value =
                    40 + 170.0 * static_cast<double>(x + c * 7) / static_cast<double>(width + 14);
                if (busy)
                    value += noise(rng) * (2 + c);
                if (x > width / 2 && row < height / 3)
                    value = 255;  // a saturated patch
                p[c] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
            }
            if (gray)
                p[1] = p[2] = p[0];
            if (bytes == 4)
                p[3] = alpha ? static_cast<uint8_t>(x * 255 / width) : 255;
        }
    }
    return image;
}

std::vector<uint8_t> pixels_of(const Image& image) {
    return std::vector<uint8_t>(image.data(), image.data() + image.size_bytes());
}

TEST(StrongCapacity, GrowsWithThePictureAndRefusesSmallOnes) {
    // Half a bit per colour value less the salt's and the length's places, in whole bytes.
    EXPECT_EQ(strong_capacity_for(StrongKind::Gray, 15, 1000), 0);
    EXPECT_EQ(strong_capacity_for(StrongKind::Gray, 90, 90), 0);  // 8100 values
    EXPECT_GT(strong_capacity_for(StrongKind::Gray, 91, 91), 0);
    EXPECT_GT(strong_capacity_for(StrongKind::Rgb, 53, 53), 0);
    EXPECT_EQ(strong_capacity_for(StrongKind::Rgb, 640, 480),
              strong_capacity_for(StrongKind::Rgba, 640, 480));
    const int64_t rgb = strong_capacity_for(StrongKind::Rgb, 640, 480);
    EXPECT_LE(rgb, 16 + 20 + 3 * 640 * 480 / 16);
    EXPECT_GT(rgb, 3 * 640 * 480 / 16 - 2000);
    EXPECT_LT(strong_safe_capacity_for(StrongKind::Rgb, 640, 480), rgb);
    EXPECT_EQ(strong_safe_capacity_for(StrongKind::Rgb, 640, 480),
              16 + 20 + static_cast<int64_t>(3 * 640 * 480 * kStrongSafeRate) / 8);
}

// Round trips over every kind, at both depths where the kind allows, at the smallest and the
// largest payloads and one between, with and without a name. Every change is +1 or -1, alpha
// and the bytes of gray pixels stay as they were relative to each other.
TEST(StrongCodec, RoundTripsOverEveryKindChangeOnlyByOneAndKeepAlpha) {
    std::mt19937_64 rng = test::seeded_rng("StrongCodec.RoundTrips");
    struct Case {
        StrongKind kind;
        int depth;
        int64_t width;
        int64_t height;
    };
    const Case cases[] = {
        {StrongKind::Gray, 24, 97, 101},       {StrongKind::Gray, 32, 120, 80},
        {StrongKind::GrayAlpha, 32, 100, 100}, {StrongKind::Rgb, 24, 61, 59},
        {StrongKind::Rgb, 32, 130, 77},        {StrongKind::Rgba, 32, 64, 65},
    };
    for (const Case& c : cases) {
        const int64_t capacity = strong_capacity_for(c.kind, c.width, c.height);
        ASSERT_GT(capacity, kStrongOverhead + 40);
        for (const int64_t length :
             {int64_t{1}, (capacity - kStrongOverhead) / 10, capacity - kStrongOverhead - 9}) {
            const std::string name = length == 1 ? "" : "notes.txt";
            SCOPED_TRACE(std::string(kind_name(c.kind)) + " " + std::to_string(c.depth) + "-bit " +
                         std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                         std::to_string(length) + " bytes");
            const ImagePtr carrier = textured_image(c.width, c.height, c.depth, c.kind, rng);
            ImagePtr stego = copy_image(*carrier);
            const std::vector<uint8_t> data = test::random_bytes(rng, static_cast<size_t>(length));
            StrongPayload payload;
            payload.data = data.data();
            payload.length = data.size();
            payload.compressed = length % 2 == 0;
            payload.name = name;
            SeededRandom random(rng());
            ASSERT_EQ(strong_embed(*stego, cheap(c.kind), "correct horse", payload, random),
                      StrongStatus::Ok);
            const int bytes = c.depth / 8;
            for (int64_t row = 0; row < c.height; ++row) {
                const uint8_t* before = carrier->row(row);
                const uint8_t* after = stego->row(row);
                for (int64_t x = 0; x < c.width * bytes; ++x) {
                    ASSERT_LE(std::abs(before[x] - after[x]), 1) << "byte " << x << " row " << row;
                    if (bytes == 4 && x % 4 == 3) {
                        ASSERT_EQ(before[x], after[x]) << "alpha changed";
                    }
                }
                if (strong_kind_values(c.kind) == 1) {
                    for (int64_t x = 0; x < c.width; ++x) {
                        ASSERT_EQ(after[x * bytes], after[x * bytes + 1]);
                        ASSERT_EQ(after[x * bytes], after[x * bytes + 2]);
                    }
                }
            }
            StrongContents contents;
            ASSERT_EQ(strong_extract(*stego, cheap(c.kind), "correct horse", contents),
                      StrongStatus::Ok);
            EXPECT_EQ(contents.data, data);
            EXPECT_EQ(contents.compressed, payload.compressed);
            EXPECT_EQ(contents.name, name);
        }
    }
}

// The changes go where the picture is busy: a flat area takes almost none.
TEST(StrongCodec, ChangesGoToTheBusyParts) {
    std::mt19937_64 rng = test::seeded_rng("StrongCodec.Busy");
    const ImagePtr carrier = textured_image(240, 240, 24, StrongKind::Rgb, rng);
    ImagePtr stego = copy_image(*carrier);
    const std::vector<uint8_t> data = test::random_bytes(rng, 3 * 240 * 240 / 80);  // 0.1 bpc
    StrongPayload payload{data.data(), data.size(), false, {}};
    SeededRandom random(rng());
    ASSERT_EQ(strong_embed(*stego, cheap(StrongKind::Rgb), "p", payload, random), StrongStatus::Ok);
    int64_t busy = 0;
    int64_t flat = 0;
    for (int64_t row = 0; row < 240; ++row) {
        for (int64_t x = 0; x < 240; ++x) {
            const bool is_busy = (x / 24 + row / 24) % 3 == 0;
            for (int c = 0; c < 3; ++c) {
                const bool changed = carrier->row(row)[3 * x + c] != stego->row(row)[3 * x + c];
                (is_busy ? busy : flat) += changed;
            }
        }
    }
    // A third of the picture is busy; nearly every change lies there.
    EXPECT_GT(busy, 20 * flat) << busy << " busy, " << flat << " flat";
}

TEST(StrongCodec, TellsAWrongPassphraseFromADamagedPicture) {
    std::mt19937_64 rng = test::seeded_rng("StrongCodec.Refusals");
    const ImagePtr carrier = textured_image(128, 96, 24, StrongKind::Rgb, rng);
    ImagePtr stego = copy_image(*carrier);
    const std::vector<uint8_t> data = test::random_bytes(rng, 1000);
    StrongPayload payload{data.data(), data.size(), false, {}};
    SeededRandom random(rng());
    ASSERT_EQ(strong_embed(*stego, cheap(StrongKind::Rgb), "secret", payload, random),
              StrongStatus::Ok);
    StrongContents contents;
    contents.name = "untouched";
    EXPECT_EQ(strong_extract(*stego, cheap(StrongKind::Rgb), "Secret", contents),
              StrongStatus::NotOpened);
    EXPECT_EQ(strong_extract(*carrier, cheap(StrongKind::Rgb), "secret", contents),
              StrongStatus::NotOpened);
    EXPECT_EQ(strong_extract(*stego, cheap(StrongKind::Gray), "secret", contents),
              StrongStatus::UnusableImage);
    EXPECT_EQ(contents.name, "untouched");
    // Flipping the low bit of every value of a band of rows reaches the data but, almost
    // surely, neither the salt's nor the length's few places there... unless it does: any of
    // the two refusals is right, never Ok.
    ImagePtr damaged = copy_image(*stego);
    for (int64_t x = 0; x < 3 * 128; ++x)
        damaged->row(40)[x] ^= 1;
    const StrongStatus status =
        strong_extract(*damaged, cheap(StrongKind::Rgb), "secret", contents);
    EXPECT_TRUE(status == StrongStatus::Damaged || status == StrongStatus::NotOpened);
    // One value of a data place: the length opens, the data does not.
    ImagePtr one = copy_image(*stego);
    bool seen_damaged = false;
    for (int64_t x = 0; x < 20 && !seen_damaged; ++x) {
        ImagePtr attempt = copy_image(*stego);
        attempt->row(50)[3 * x + 1] ^= 1;
        seen_damaged = strong_extract(*attempt, cheap(StrongKind::Rgb), "secret", contents) ==
                       StrongStatus::Damaged;
    }
    EXPECT_TRUE(seen_damaged);
    EXPECT_EQ(contents.name, "untouched");
}

TEST(StrongCodec, RefusesWhatDoesNotFitAndChangesNothing) {
    std::mt19937_64 rng = test::seeded_rng("StrongCodec.TooBig");
    ImagePtr image = textured_image(100, 100, 24, StrongKind::Rgb, rng);
    const std::vector<uint8_t> before = pixels_of(*image);
    const int64_t capacity = strong_capacity_for(StrongKind::Rgb, 100, 100);
    const std::vector<uint8_t> data(static_cast<size_t>(capacity - kStrongOverhead + 1), 0x55);
    SeededRandom random(1);
    StrongPayload payload{data.data(), data.size(), false, {}};
    EXPECT_EQ(strong_embed(*image, cheap(StrongKind::Rgb), "p", payload, random),
              StrongStatus::DataTooBig);
    payload.length = 0;
    EXPECT_EQ(strong_embed(*image, cheap(StrongKind::Rgb), "p", payload, random),
              StrongStatus::DataTooBig);
    const std::string long_name(kStrongMaxNameSize + 1, 'n');
    payload = {data.data(), 10, false, long_name};
    EXPECT_EQ(strong_embed(*image, cheap(StrongKind::Rgb), "p", payload, random),
              StrongStatus::DataTooBig);
    // A picture that is not gray refused as gray, a too small one refused outright.
    payload = {data.data(), 10, false, {}};
    EXPECT_EQ(strong_embed(*image, cheap(StrongKind::Gray), "p", payload, random),
              StrongStatus::UnusableImage);
    ImagePtr small = create_image(15, 1000, 24);
    EXPECT_EQ(strong_embed(*small, cheap(StrongKind::Rgb), "p", payload, random),
              StrongStatus::UnusableImage);
    EXPECT_EQ(pixels_of(*image), before);
    payload = {data.data(), data.size() - 1, false, {}};
    EXPECT_EQ(strong_embed(*image, cheap(StrongKind::Rgb), "p", payload, random), StrongStatus::Ok);
}

TEST(StrongCodec, ProgressCanStopEitherWay) {
    std::mt19937_64 rng = test::seeded_rng("StrongCodec.Stop");
    ImagePtr image = textured_image(100, 100, 24, StrongKind::Rgb, rng);
    const std::vector<uint8_t> data(500, 0x33);
    StrongPayload payload{data.data(), data.size(), false, {}};
    const ProgressCallback stop_at_once{[](void*, int64_t, int64_t) { return 0; }, nullptr};
    SeededRandom random(3);
    ImagePtr stopped = copy_image(*image);
    EXPECT_EQ(strong_embed(*stopped, cheap(StrongKind::Rgb), "p", payload, random, stop_at_once),
              StrongStatus::Stopped);
    ASSERT_EQ(strong_embed(*image, cheap(StrongKind::Rgb), "p", payload, random), StrongStatus::Ok);
    StrongContents contents;
    EXPECT_EQ(strong_extract(*image, cheap(StrongKind::Rgb), "p", contents, stop_at_once),
              StrongStatus::Stopped);
    EXPECT_TRUE(contents.data.empty());
}

// Known answers. The carrier is the textured picture of the seed given, the salt 00 01 .. 0F,
// the sign choices from SeededRandom(2026) after the salt's 16 bytes. The digests (first 16
// bytes of SHA-512 over the stego pixel buffer) pin the whole stored format: key derivation,
// sealing, the inner header, the places, the pass order, the codes, the costs and the signs.
// They were produced by this implementation when version 2 was fixed; each also opens again.
class FixedSaltRandom final : public StrongRandom {
  public:
    void fill(uint8_t* bytes, size_t count) override {
        if (!salt_given_) {
            for (size_t i = 0; i < count; ++i)
                bytes[i] = static_cast<uint8_t>(i);
            salt_given_ = true;
            return;
        }
        rest_.fill(bytes, count);
    }

  private:
    bool salt_given_ = false;
    SeededRandom rest_{2026};
};

std::string stego_digest(const Image& image) {
    uint8_t digest[64];
    if (sha512_digest(image.data(), static_cast<uint32_t>(image.size_bytes()), digest) !=
        kSha512DigestSize)
        return "no digest";
    return test::to_hex(digest, 16);
}

TEST(StrongCodec, KnownAnswerAtTheFormatCost) {
    std::mt19937_64 picture(19);
    ImagePtr image = textured_image(96, 96, 24, StrongKind::Rgb, picture);
    StrongSettings settings;  // the format's cost
    settings.kind = StrongKind::Rgb;
    const std::vector<uint8_t> data = test::bytes_of("known answer");
    const StrongPayload payload{data.data(), data.size(), true, "ka.txt"};
    FixedSaltRandom random;
    ASSERT_EQ(strong_embed(*image, settings, "Corvane", payload, random), StrongStatus::Ok);
    EXPECT_EQ(stego_digest(*image), "be5baa0cba4987929eef3176d0607816");
    StrongContents contents;
    ASSERT_EQ(strong_extract(*image, settings, "Corvane", contents), StrongStatus::Ok);
    EXPECT_EQ(contents.data, data);
    EXPECT_TRUE(contents.compressed);
    EXPECT_EQ(contents.name, "ka.txt");
}

TEST(StrongCodec, KnownAnswersOfLargerCarriersOfEveryKind) {
    struct Case {
        StrongKind kind;
        int depth;
        int64_t width;
        int64_t height;
        const char* digest;
    };
    const Case cases[] = {
        {StrongKind::Gray, 24, 701, 499, "1b6abd1fe3c886b5bc736c79790a746e"},
        {StrongKind::Rgb, 24, 640, 480, "99b6cf33f0e8184c34a3c9ce84d2afa8"},
        {StrongKind::Rgba, 32, 333, 517, "b85dabe4a59d35c3fc150bdca2e22ec0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kind_name(c.kind)) + " " + std::to_string(c.width));
        std::mt19937_64 rng(static_cast<uint64_t>(c.width));
        ImagePtr image = textured_image(c.width, c.height, c.depth, c.kind, rng);
        const int64_t capacity = strong_capacity_for(c.kind, c.width, c.height);
        const std::vector<uint8_t> data =
            test::random_bytes(rng, static_cast<size_t>((capacity - kStrongOverhead) / 5));
        const StrongPayload payload{data.data(), data.size(), false, {}};
        ImagePtr ahead = copy_image(*image);
        ASSERT_TRUE(ahead);
        FixedSaltRandom random;
        ASSERT_EQ(strong_embed(*image, cheap(c.kind), "many values", payload, random),
                  StrongStatus::Ok);
        EXPECT_EQ(stego_digest(*image), c.digest);
        StrongContents contents;
        ASSERT_EQ(strong_extract(*image, cheap(c.kind), "many values", contents), StrongStatus::Ok);
        EXPECT_EQ(contents.data, data);

        // The keys derived ahead, as the command line does while it reads the carrier: the
        // same picture from the same draws.
        FixedSaltRandom same;
        StrongPreparedKeys prepared;
        ASSERT_TRUE(strong_prepare_keys("many values", cheap(c.kind).cost, same, prepared));
        ASSERT_EQ(strong_embed(*ahead, cheap(c.kind), prepared, payload, same), StrongStatus::Ok);
        EXPECT_EQ(stego_digest(*ahead), c.digest);
    }
}

TEST(StrongCodec, PreparedKeysOfAnotherCostOrNoneAreRefused) {
    std::mt19937_64 rng(5);
    ImagePtr image = textured_image(64, 64, 24, StrongKind::Rgb, rng);
    const ImagePtr before = copy_image(*image);
    const std::vector<uint8_t> data = test::bytes_of("ahead");
    const StrongPayload payload{data.data(), data.size(), false, {}};
    SeededRandom random(1);
    StrongPreparedKeys none;
    EXPECT_EQ(strong_embed(*image, cheap(StrongKind::Rgb), none, payload, random),
              StrongStatus::KeyFailed);
    StrongPreparedKeys other;
    ASSERT_TRUE(strong_prepare_keys("ahead", {2, 8192}, random, other));
    EXPECT_EQ(strong_embed(*image, cheap(StrongKind::Rgb), other, payload, random),
              StrongStatus::KeyFailed);
    EXPECT_EQ(stego_digest(*image), stego_digest(*before));
}

}  // namespace
}  // namespace corvane
