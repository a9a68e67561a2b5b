// SPDX-License-Identifier: GPL-3.0-or-later
#include "transforms/compression/compressed_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/byte_order.h"
#include "support/test_support.h"
#include "transforms/compression/blz_container.h"

namespace corvane {
namespace {

// Builds a layer the way the encode side does: length + 12 zero bytes, then grown with zeros
// to the returned size.
std::vector<uint8_t> build(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> layer(data.size() + kCompressedLayerSlack, 0);
    const int64_t size = build_compressed_layer(data.data(), layer.data(),
                                                static_cast<int32_t>(data.size()), layer.size());
    layer.resize(static_cast<size_t>(size), 0);
    return layer;
}

std::vector<uint8_t> text_of(size_t size) {
    std::vector<uint8_t> text;
    const std::string line = "Every pixel keeps a secret in its lowest bits. ";
    while (text.size() < size)
        text.insert(text.end(), line.begin(), line.end());
    text.resize(size);
    return text;
}

TEST(CompressedLayer, LayoutIsLengthContainerAndFourZeros) {
    const std::vector<uint8_t> data = text_of(5000);
    const std::vector<uint8_t> layer = build(data);
    ASSERT_GT(layer.size(), 32u);
    EXPECT_EQ(uncompressed_size(layer.data()), 5000);
    EXPECT_EQ(test::to_hex(layer.data() + 4, 4), "317a6c62");
    std::vector<uint8_t> container(data.size() * 2);
    const int32_t r = pack_memory(data.data(), 5000, container.data(),
                                  static_cast<int32_t>(container.size()), kBlzDefaultLevel);
    ASSERT_EQ(layer.size(), static_cast<size_t>(r) + kCompressedLayerOverhead);
    EXPECT_TRUE(std::equal(container.begin(), container.begin() + r, layer.begin() + 4));
    EXPECT_EQ(test::to_hex(layer.data() + 4 + r, 4), "00000000");
}

TEST(CompressedLayer, RoundTripsWithTheDecodeSideBuffer) {
    auto rng = test::seeded_rng("layer_round_trip");
    for (size_t size : {100u, 1000u, 262144u, 262145u, 700000u}) {
        std::vector<uint8_t> data = text_of(size);
        for (size_t i = 0; i < size / 500; ++i)
            data[rng() % size] = static_cast<uint8_t>(rng());
        const std::vector<uint8_t> layer = build(data);
        ASSERT_GT(layer.size(), 0u) << size;
        const int32_t n = uncompressed_size(layer.data());
        std::vector<uint8_t> back(static_cast<size_t>(n) + kCompressedLayerSlack, 0);
        ASSERT_EQ(unpack_compressed_layer(layer.data(), layer.size(), back.data(), back.size()), n);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin())) << size;
    }
}

// Compression must save more than 16 bytes; random data, and anything of 16 bytes or fewer
// however repetitive, fails.
TEST(CompressedLayer, FailsWhenDataDoesNotShrinkEnough) {
    auto rng = test::seeded_rng("layer_incompressible");
    for (size_t size : {17u, 300u, 5000u, 300000u}) {
        const std::vector<uint8_t> noise = test::random_bytes(rng, size);
        std::vector<uint8_t> layer(size + kCompressedLayerSlack, 0);
        EXPECT_EQ(build_compressed_layer(noise.data(), layer.data(), static_cast<int32_t>(size),
                                         layer.size()),
                  0)
            << size;
    }
    for (size_t size = 0; size <= 16; ++size) {
        const std::vector<uint8_t> zeros(size, 0);
        std::vector<uint8_t> layer(size + kCompressedLayerSlack, 0);
        EXPECT_EQ(build_compressed_layer(zeros.data(), layer.data(), static_cast<int32_t>(size),
                                         layer.size()),
                  0)
            << size;
    }
    std::vector<uint8_t> layer(12, 0);
    EXPECT_EQ(build_compressed_layer(nullptr, layer.data(), -1, layer.size()), 0);
}

// Each destination states its room; one byte short of what the call needs is refused before a
// byte is written, and exactly enough works.
TEST(CompressedLayer, DestinationCapacityIsChecked) {
    const std::vector<uint8_t> data = text_of(3000);
    std::vector<uint8_t> layer(3000 + 12, 0xCC);
    EXPECT_EQ(build_compressed_layer(data.data(), layer.data(), 3000, 3011), 0);
    EXPECT_TRUE(std::all_of(layer.begin(), layer.end(), [](uint8_t b) { return b == 0xCC; }));

    const std::vector<uint8_t> good = build(data);
    std::vector<uint8_t> back(3000 + 8, 0xCC);
    EXPECT_EQ(unpack_compressed_layer(good.data(), good.size(), back.data(), 3007), 0);
    EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](uint8_t b) { return b == 0xCC; }));
    EXPECT_EQ(unpack_compressed_layer(good.data(), good.size(), back.data(), 3008), 3000);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
}

TEST(CompressedLayer, MalformedLayersGiveZero) {
    const std::vector<uint8_t> data = text_of(3000);
    const std::vector<uint8_t> good = build(data);
    std::vector<uint8_t> back(3000 + kCompressedLayerSlack);

    EXPECT_EQ(unpack_compressed_layer(good.data(), 3, back.data(), back.size()), 0)
        << "shorter than a length";
    EXPECT_EQ(unpack_compressed_layer(good.data(), good.size() - 12, back.data(), back.size()), 0)
        << "cut";

    std::vector<uint8_t> negative = good;
    store_le32(negative.data(), 0x80000000u);
    EXPECT_EQ(unpack_compressed_layer(negative.data(), negative.size(), back.data(), back.size()),
              0);

    // The stored length bounds the destination: a container claiming more than length + 8 is
    // refused before it writes.
    std::vector<uint8_t> understated = good;
    store_le32(understated.data(), 100);
    std::vector<uint8_t> small(108, 0xCC);
    EXPECT_EQ(
        unpack_compressed_layer(understated.data(), understated.size(), small.data(), small.size()),
        0);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == 0xCC; }));

    std::vector<uint8_t> wrong_magic = good;
    wrong_magic[4] ^= 1;
    EXPECT_EQ(
        unpack_compressed_layer(wrong_magic.data(), wrong_magic.size(), back.data(), back.size()),
        0);
}

}  // namespace
}  // namespace corvane
