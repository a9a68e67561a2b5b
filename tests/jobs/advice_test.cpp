// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/advice.h"

#include <gtest/gtest.h>

#include "engine/stego_context.h"
#include "jobs/data_file.h"
#include "jobs/format_size.h"
#include "jobs/job_test_support.h"
#include "jobs/messages.h"
#include "jobs/summary.h"
#include "runtime/image_io.h"

namespace corvane {
namespace {

using test::TempDir;

class AdviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        carrier24_ = test::write_carrier(dir_, "c24.png", 64, 48, 24);
        carrier32_ = test::write_carrier(dir_, "c32.png", 64, 48, 32);
        state_.current_image = load_image(carrier24_);
    }

    // Capacities of the 64 x 48 carriers (3072 pixels) by bits per colour: 3 channels house
    // P/3, P/2, P, 3P/2 bytes, 4 channels P/2, P, 3P/2, 2P.
    static int64_t plain(int64_t bits) {
        constexpr int64_t kPlain[] = {1024, 1536, 3072, 4608};
        return kPlain[bits - 1];
    }
    static int64_t alpha(int64_t bits) {
        constexpr int64_t kAlpha[] = {1536, 3072, 4608, 6144};
        return kAlpha[bits - 1];
    }

    AdviceResult advise(const std::vector<uint8_t>& data, const std::string& carrier) {
        test::write_bytes(dir_.file("data.bin"), data);
        AdviceResult result;
        result.found = 7;  // must be zeroed by the calculation
        EXPECT_TRUE(calculate_advice(result, state_, carrier, dir_.file("data.bin")));
        return result;
    }

    TempDir dir_;
    std::string carrier24_;
    std::string carrier32_;
    AppState state_;
};

TEST_F(AdviceTest, PicksTheFirstSettingThatFits) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        bool use_32_bit_file;
        AdviceResult expected;  // compressed_size checked only when compress is advised
    };
    const size_t fits_plain = static_cast<size_t>(plain(1) - 16);
    const auto fits_size = static_cast<int64_t>(fits_plain);
    // clang-format off
    const Case cases[] = {
        {"fits plain at 1 bit with 16 bytes to spare",
         test::random_bytes(fits_plain, 1), false,
         {.found = 1, .bits_per_color = 1, .space = plain(1), .data_size = fits_size}},
        {"one byte more needs alpha and conversion",
         test::random_bytes(fits_plain + 1, 2), false,
         {.use_alpha = 1, .convert32 = 1, .found = 1, .bits_per_color = 1, .space = alpha(1),
          .data_size = fits_size + 1}},
        {"a 32-bit file needs no conversion",
         test::random_bytes(fits_plain + 1, 3), true,
         {.use_alpha = 1, .found = 1, .bits_per_color = 1, .space = alpha(1),
          .data_size = fits_size + 1}},
        {"compression at 1 bit beats 2 bits uncompressed",
         test::repetitive_bytes(static_cast<size_t>(plain(1))), false,
         {.compress = 1, .found = 1, .bits_per_color = 1, .space = plain(1),
          .data_size = plain(1)}},
        {"one byte beyond 2 bits with alpha",
         test::random_bytes(static_cast<size_t>(alpha(2) - 15), 4), false,
         {.use_alpha = 1, .convert32 = 1, .found = 1, .bits_per_color = 3, .space = alpha(3),
          .data_size = alpha(2) - 15}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AdviceResult result = advise(c.data, c.use_32_bit_file ? carrier32_ : carrier24_);
        EXPECT_EQ(result.found, c.expected.found);
        EXPECT_EQ(result.bits_per_color, c.expected.bits_per_color);
        EXPECT_EQ(result.use_alpha, c.expected.use_alpha);
        EXPECT_EQ(result.convert32, c.expected.convert32);
        EXPECT_EQ(result.compress, c.expected.compress);
        EXPECT_EQ(result.space, c.expected.space);
        EXPECT_EQ(result.data_size, c.expected.data_size);
        if (result.compress) {
            EXPECT_GT(result.compressed_size, 0);
            EXPECT_LT(result.compressed_size, result.data_size);
        }
    }
}

// The result says which mode's capacities it used, so the prediction embeds in that mode.
TEST_F(AdviceTest, TheResultNamesTheStrongMode) {
    test::write_bytes(dir_.file("data.bin"), test::random_bytes(100, 4));
    for (const bool strong : {false, true}) {
        AdviceResult result;
        ASSERT_TRUE(calculate_advice(result, state_, carrier24_, dir_.file("data.bin"), strong));
        EXPECT_EQ(result.found, 1);
        EXPECT_EQ(result.strong, strong ? 1 : 0);
    }
}

TEST_F(AdviceTest, NothingFitsOrNothingToWorkWith) {
    const AdviceResult too_big =
        advise(test::random_bytes(static_cast<size_t>(alpha(4)), 5), carrier24_);
    EXPECT_EQ(too_big.found, 0);
    // The engine takes no image of fewer than 256 pixels, though the arithmetic gives room.
    const std::string tiny = test::write_carrier(dir_, "tiny.png", 15, 17, 24);
    EXPECT_EQ(stego_capacity_for(15, 17, 24, false, 1), 85);  // 255 pixels / 3
    EXPECT_EQ(advise(test::random_bytes(10, 9), tiny).found, 0);
    EXPECT_EQ(
        advise(test::random_bytes(10, 9), test::write_carrier(dir_, "small.png", 16, 16, 24)).found,
        1);

    test::write_bytes(dir_.file("data.bin"), {1, 2, 3});
    test::write_bytes(dir_.file("empty.bin"), {});
    AdviceResult result;
    EXPECT_FALSE(calculate_advice(result, state_, carrier24_, dir_.file("missing.bin")));
    EXPECT_FALSE(calculate_advice(result, state_, carrier24_, dir_.file("empty.bin")));
    EXPECT_FALSE(calculate_advice(result, state_, dir_.file("gone.png"), dir_.file("data.bin")));
    AppState no_image;
    EXPECT_FALSE(calculate_advice(result, no_image, carrier24_, dir_.file("data.bin")));
}

TEST_F(AdviceTest, TheFailureNamesAnImageTooSmallForAnything) {
    struct Case {
        int width;
        int height;
        const char* message;
    };
    const Case cases[] = {{1, 1, kMessageAdviceImageTooSmall},
                          {15, 17, kMessageAdviceImageTooSmall},
                          {16, 16, kMessageAdviceFailed},
                          {64, 48, kMessageAdviceFailed}};
    for (const Case& c : cases) {
        AppState state;
        EXPECT_STREQ(advice_failure_message(state), kMessageAdviceFailed);
        state.current_image = load_image(test::write_carrier(dir_, "c.png", c.width, c.height, 24));
        ASSERT_TRUE(state.current_image);
        EXPECT_STREQ(advice_failure_message(state), c.message) << c.width << "x" << c.height;
    }
}

TEST_F(AdviceTest, IncompressibleDataIsNeverAdvisedCompressed) {
    for (const size_t size : {size_t{16}, static_cast<size_t>(plain(1)), size_t{20000}}) {
        const AdviceResult result = advise(test::random_bytes(size, 6), carrier24_);
        EXPECT_EQ(result.compress, 0) << size;
        EXPECT_EQ(result.compressed_size, 0) << size;
    }
}

// An icon file with one bitmap entry of side x side pixels at `bpp` bits (24 or 32).
std::vector<uint8_t> icon_file(int side, int bpp) {
    std::vector<uint8_t> file;
    const auto put = [&file](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const uint32_t row = static_cast<uint32_t>(side * bpp / 8 + 3) / 4 * 4;
    const uint32_t mask_row = static_cast<uint32_t>((side + 31) / 32 * 4);
    const uint32_t entry_size = 40 + (row + mask_row) * static_cast<uint32_t>(side);
    put(0, 2), put(1, 2), put(1, 2);  // reserved, type icon, one entry
    put(static_cast<uint32_t>(side), 1), put(static_cast<uint32_t>(side), 1), put(0, 2);
    put(1, 2), put(static_cast<uint32_t>(bpp), 2), put(entry_size, 4), put(22, 4);
    put(40, 4), put(static_cast<uint32_t>(side), 4), put(static_cast<uint32_t>(2 * side), 4);
    put(1, 2), put(static_cast<uint32_t>(bpp), 2);
    file.resize(file.size() + 24, 0);
    for (uint32_t i = 0; i < row * static_cast<uint32_t>(side); ++i)
        file.push_back(static_cast<uint8_t>(i * 37 % 251));
    file.resize(file.size() + mask_row * static_cast<uint32_t>(side), 0);
    return file;
}

TEST_F(AdviceTest, AnIconFileIsAlwaysAdvisedTheConversion) {
    // An icon loads as a picture without pixels that house nothing until it is converted, so
    // following advice without the conversion would leave data that cannot fit.
    for (const int bpp : {24, 32}) {
        SCOPED_TRACE(bpp);
        const std::string icon = dir_.file("carrier.ico");
        test::write_bytes(icon, icon_file(64, bpp));
        // Fits without alpha; fits only with it.
        const size_t beyond_plain = 4096 / 3;  // the 24-bit capacity of 64 x 64 pixels at 1 bit
        for (const size_t size : {size_t{100}, beyond_plain}) {
            SCOPED_TRACE(size);
            const AdviceResult advice = advise(test::random_bytes(size, 8), icon);
            ASSERT_EQ(advice.found, 1);
            EXPECT_EQ(advice.convert32, 1);

            // Applying it: the image as the conversion box leaves it, the advised options.
            AppState state;
            test::RecordingHost host;
            ASSERT_TRUE(load_carrier_image(state, icon, advice.convert32 != 0, host));
            ASSERT_TRUE(load_data_file(state, dir_.file("data.bin"), host));
            JobSettings settings;
            settings.image_path = icon;
            settings.data_path = dir_.file("data.bin");
            settings.output_path = dir_.file("out.png");
            settings.bits_per_color = static_cast<int>(advice.bits_per_color);
            settings.use_alpha = advice.use_alpha != 0;
            const auto summary = build_summary(state, settings);
            ASSERT_TRUE(summary);
            EXPECT_EQ(summary->capacity, advice.space);
            EXPECT_FALSE(summary->too_big);
        }
    }
}

TEST(AdviceRows, UncompressedRows) {
    AdviceResult result{0, 1, 1, 1, 2, 4096, 0, 1024};
    const std::vector<AdviceRow> rows = advice_rows(result);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Bits per color", "2"},
        {"Use alpha channel", "Yes"},
        {"Convert to 32-bit image", "Yes"},
        {"Compress data", "No"},
        {"Original size", "1.00 KiB"},
        {"Space when following advice", "4.00 KiB"},
        {"Data coverage (high % is better for security)", "25.00%"},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].option, expected[i].first);
        EXPECT_EQ(rows[i].setting, expected[i].second);
    }
}

TEST(AdviceRows, CompressedRowsUseTheCompressedSize) {
    AdviceResult result{1, 0, 0, 1, 1, 3000, 1000, 3000};
    const std::vector<AdviceRow> rows = advice_rows(result);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[3].setting, "Yes");
    EXPECT_EQ(rows[5].option, "Compressed size");
    EXPECT_EQ(rows[5].setting, "1000.00 byte (66.67% smaller)");
    EXPECT_EQ(rows[6].setting, "2.93 KiB");
    EXPECT_EQ(rows[7].setting, "33.33%");
}

// The window's rows: sizes as people write them. (The strong mode's own last row, where lower
// is safer, is checked with its advice in strong_jobs_test.cpp.)
TEST(AdviceRows, WindowSizes) {
    AdviceResult result{1, 0, 0, 1, 1, 3000, 1000, 3000};
    const std::vector<AdviceRow> rows = advice_rows(result, readable_size);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[4].setting, "2.9 KiB");
    EXPECT_EQ(rows[5].setting, "1,000 bytes (66.67% smaller)");
    EXPECT_EQ(rows[7].option, "Data coverage (high % is better for security)");
    EXPECT_EQ(rows[7].setting, "33.33%");
}

}  // namespace
}  // namespace corvane
