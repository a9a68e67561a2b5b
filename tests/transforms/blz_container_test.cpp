// SPDX-License-Identifier: GPL-3.0-or-later
#include "transforms/compression/blz_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/byte_order.h"
#include "support/test_support.h"
#include "transforms/compression/brieflz.h"

namespace corvane {
namespace {

std::vector<uint8_t> pack(const std::vector<uint8_t>& input, int level = kBlzDefaultLevel) {
    const int64_t capacity = static_cast<int64_t>(input.size()) * 2 + 1024;
    std::vector<uint8_t> out(static_cast<size_t>(capacity), 0);
    const int32_t size = pack_memory(input.data(), static_cast<int32_t>(input.size()), out.data(),
                                     static_cast<int32_t>(capacity), level);
    EXPECT_GT(size, 0);
    out.resize(static_cast<size_t>(size));
    return out;
}

std::vector<uint8_t> repetitive(size_t size) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>("corvane!"[i % 8] + i / 5000);
    return data;
}

TEST(BlzContainer, ThreeBytesMakeTheTwentyNineByteContainer) {
    const std::vector<uint8_t> expected = {
        0x31, 0x7A, 0x6C, 0x62,                          // "1zlb"
        0x00, 0x00, 0x00, 0x00,                          // reserved
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // size 3
        0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,  // block size 262,144
        0x61, 0x00, 0x00, 0x62, 0x63,
    };
    EXPECT_EQ(test::to_hex(pack(test::bytes_of("abc"))), test::to_hex(expected));
}

TEST(BlzContainer, LevelsSelectTheBlockSize) {
    const int32_t sizes[] = {8192,   32768,  65536,  98304,   131072,
                             262144, 524288, 786432, 1048576, 1048576};
    for (int level = 0; level <= 9; ++level) {
        EXPECT_EQ(blz_block_size_for_level(level), sizes[level]) << level;
        const std::vector<uint8_t> container = pack(test::bytes_of("abc"), level);
        EXPECT_EQ(load_le64(container.data() + 16), static_cast<uint64_t>(sizes[level]));
    }
    EXPECT_EQ(blz_block_size_for_level(-1), 1048576);
}

// The reserved bytes 4..7 are left as the destination held them.
TEST(BlzContainer, ReservedBytesAreNotWritten) {
    std::vector<uint8_t> out(100, 0xEE);
    ASSERT_EQ(pack_memory(test::bytes_of("abc").data(), 3, out.data(), 100, 5), 29);
    EXPECT_EQ(test::to_hex(out.data() + 4, 4), "eeeeeeee");
}

// 70,000 bytes are one block at level 5 and nine at level 0; each block is packed on its own,
// so the container body is the blocks' streams back to back.
TEST(BlzContainer, MultiBlockContainersAreIndependentBlocks) {
    const std::vector<uint8_t> input = repetitive(70000);
    std::vector<uint32_t> table(kBlzHashEntries);
    for (int level : {0, 1, 3, 5, 8}) {
        const std::vector<uint8_t> container = pack(input, level);
        const uint32_t block_size = static_cast<uint32_t>(blz_block_size_for_level(level));
        std::vector<uint8_t> body;
        for (size_t at = 0; at < input.size(); at += block_size) {
            const uint32_t n =
                static_cast<uint32_t>(std::min<size_t>(block_size, input.size() - at));
            std::vector<uint8_t> stream(blz_max_packed_size(n));
            stream.resize(blz_pack_block(input.data() + at, stream.data(), n, table.data()));
            body.insert(body.end(), stream.begin(), stream.end());
        }
        ASSERT_EQ(container.size(), 24 + body.size()) << "level " << level;
        EXPECT_TRUE(std::equal(body.begin(), body.end(), container.begin() + 24));
        EXPECT_LT(container.size(), 2000u) << "level " << level;

        std::vector<uint8_t> back(input.size());
        EXPECT_EQ(unpack_memory(container.data(), container.size(), back.data(),
                                static_cast<int64_t>(back.size())),
                  static_cast<int32_t>(input.size()));
        EXPECT_EQ(back, input) << "level " << level;
    }
}

TEST(BlzContainer, CapacityIsExclusive) {
    const std::vector<uint8_t> input = test::bytes_of("abc");
    std::vector<uint8_t> out(64);
    EXPECT_EQ(pack_memory(input.data(), 3, out.data(), 29, 5), 0);  // must stay below capacity
    EXPECT_EQ(pack_memory(input.data(), 3, out.data(), 30, 5), 29);

    auto rng = test::seeded_rng("container_capacity");
    const std::vector<uint8_t> noise = test::random_bytes(rng, 300);
    out.assign(308, 0);
    EXPECT_EQ(pack_memory(noise.data(), 300, out.data(), 308, 5), 0);
}

// An empty input is the bare header; a capacity that cannot hold the header, or a negative
// size, is refused without writing.
TEST(BlzContainer, EmptyInputAndImpossibleArguments) {
    std::vector<uint8_t> out(40, 0xEE);
    EXPECT_EQ(pack_memory(nullptr, 0, out.data(), 25, 5), 24);
    std::vector<uint8_t> back(8, 0xEE);
    EXPECT_EQ(unpack_memory(out.data(), 24, back.data(), 0), 0);
    EXPECT_EQ(back, std::vector<uint8_t>(8, 0xEE));

    std::vector<uint8_t> small(23, 0xEE);
    EXPECT_EQ(pack_memory(nullptr, 0, small.data(), 23, 5), 0);
    EXPECT_EQ(pack_memory(test::bytes_of("abc").data(), -3, small.data(), 23, 5), 0);
    EXPECT_EQ(small, std::vector<uint8_t>(23, 0xEE));
}

TEST(BlzContainer, CapacityOneBelowTheSizeIsRefusedUntouched) {
    const std::vector<uint8_t> input = repetitive(5000);
    const std::vector<uint8_t> container = pack(input);
    std::vector<uint8_t> back(input.size(), 0xCC);
    EXPECT_EQ(unpack_memory(container.data(), container.size(), back.data(), 4999), -1);
    EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](uint8_t b) { return b == 0xCC; }));
    EXPECT_EQ(unpack_memory(container.data(), container.size(), back.data(), 5000), 5000);
    EXPECT_EQ(back, input);
}

// Headers that no writer produces are refused before anything is written.
TEST(BlzContainer, RejectsImpossibleHeadersUntouched) {
    const std::vector<uint8_t> good = pack(repetitive(1000));
    struct Case {
        const char* what;
        size_t offset;  // where to overwrite 8 bytes (0: the magic's 4 bytes)
        uint64_t value;
    };
    const Case cases[] = {
        {"wrong magic", 0, 0x626C7A32},
        {"negative size", 8, static_cast<uint64_t>(-1)},
        {"size above the 32-bit result", 8, uint64_t{1} << 31},
        {"size above the capacity", 8, 1001},
        {"zero block size", 16, 0},
        {"negative block size", 16, static_cast<uint64_t>(-262144)},
        {"more blocks than compressed bytes", 16, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> container = good;
        if (c.offset == 0) {
            store_le32(container.data(), static_cast<uint32_t>(c.value));
        } else {
            store_le64(container.data() + c.offset, c.value);
        }
        std::vector<uint8_t> back(1000, 0xCC);
        EXPECT_EQ(unpack_memory(container.data(), container.size(), back.data(), 1000), -1)
            << c.what;
        EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](uint8_t b) { return b == 0xCC; }))
            << c.what;
    }
    std::vector<uint8_t> back(1000);
    EXPECT_EQ(unpack_memory(good.data(), 23, back.data(), 1000), -1) << "shorter than a header";
    EXPECT_EQ(unpack_memory(nullptr, 0, back.data(), 1000), -1);
}

// A container cut anywhere in its blocks fails: the depacker stops at the end it is given.
TEST(BlzContainer, RejectsTruncatedContainers) {
    auto rng = test::seeded_rng("container_truncated");
    std::vector<uint8_t> input = repetitive(20000);
    const std::vector<uint8_t> noise = test::random_bytes(rng, 3000);
    input.insert(input.end(), noise.begin(), noise.end());
    const std::vector<uint8_t> container = pack(input, 0);
    std::vector<uint8_t> back(input.size());
    for (size_t cut = 24; cut < container.size(); cut += 1 + cut / 50) {
        const std::vector<uint8_t> prefix(container.begin(), container.begin() + cut);
        EXPECT_EQ(unpack_memory(prefix.data(), prefix.size(), back.data(),
                                static_cast<int64_t>(back.size())),
                  -1)
            << "cut at " << cut;
    }
}

TEST(BlzContainer, RoundTripsAMixedCorpusAtSeveralLevels) {
    auto rng = test::seeded_rng("container_corpus");
    const char* words[] = {"the ", "pixel ", "hides ", "a ",      "secret ", "in ",  "its ",
                           "low ", "bits, ", "and ",   "nobody ", "sees ",   "it.\n"};
    std::vector<std::vector<uint8_t>> corpus;
    std::vector<uint8_t> text;
    while (text.size() < 300000) {
        const char* w = words[rng() % std::size(words)];
        text.insert(text.end(), w, w + std::char_traits<char>::length(w));
    }
    corpus.push_back(text);
    corpus.push_back(std::vector<uint8_t>(100000, 0));
    corpus.push_back(test::random_bytes(rng, 100000));
    std::vector<uint8_t> mixed;
    for (int part = 0; part < 40; ++part) {
        const size_t size = rng() % 8000;
        if (part % 3 == 0) {
            const std::vector<uint8_t> r = test::random_bytes(rng, size);
            mixed.insert(mixed.end(), r.begin(), r.end());
        } else if (part % 3 == 1) {
            mixed.insert(mixed.end(), text.begin(), text.begin() + size);
        } else {
            mixed.insert(mixed.end(), size, static_cast<uint8_t>(rng()));
        }
    }
    corpus.push_back(mixed);
    for (size_t size : {1u, 2u, 5u, 6u, 17u, 255u, 8191u, 8192u, 8193u}) {
        corpus.push_back(std::vector<uint8_t>(text.begin(), text.begin() + size));
    }
    for (const std::vector<uint8_t>& input : corpus) {
        for (int level : {0, 2, 5, 7}) {
            const std::vector<uint8_t> container = pack(input, level);
            std::vector<uint8_t> back(input.size() + 1, 0xDD);
            ASSERT_EQ(unpack_memory(container.data(), container.size(), back.data(),
                                    static_cast<int64_t>(back.size())),
                      static_cast<int32_t>(input.size()))
                << "size " << input.size() << " level " << level;
            ASSERT_TRUE(std::equal(input.begin(), input.end(), back.begin()));
            ASSERT_EQ(back.back(), 0xDD);
        }
    }
}

}  // namespace
}  // namespace corvane
