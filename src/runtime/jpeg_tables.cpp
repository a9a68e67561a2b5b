// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/jpeg_tables.h"

#include <fstream>
#include <vector>

#include "common/byte_order.h"
#include "runtime/jpeg_decoder.h"

namespace corvane {

namespace {

// The natural position of the i-th coefficient in the order a DQT segment stores them.
constexpr uint8_t kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr uint8_t kDefineTables = 0xdb;
constexpr uint8_t kStartOfScan = 0xda;
constexpr uint8_t kEndOfImage = 0xd9;

}  // namespace

std::optional<JpegTable> jpeg_luminance_table(const uint8_t* data, size_t size) {
    if (!is_jpeg(data, size))
        return std::nullopt;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xff)
            return std::nullopt;
        const uint8_t marker = data[at + 1];
        if (marker == 0xff) {  // fill byte
            ++at;
            continue;
        }
        if (marker == kStartOfScan || marker == kEndOfImage)
            return std::nullopt;
        const size_t length = load_be16(data + at + 2);
        if (length < 2 || at + 2 + length > size)
            return std::nullopt;
        if (marker == kDefineTables) {
            size_t p = at + 4;
            const size_t end = at + 2 + length;
            while (p < end) {
                const int precision = data[p] >> 4;
                const int number = data[p] & 0x0f;
                const size_t entry = precision == 0 ? 1 : 2;
                if (precision > 1 || p + 1 + 64 * entry > end)
                    return std::nullopt;
                if (number == 0) {
                    JpegTable table{};
                    for (size_t i = 0; i < 64; ++i) {
                        const uint8_t* e = data + p + 1 + i * entry;
                        table[kZigZag[i]] = entry == 1 ? e[0] : load_be16(e);
                    }
                    return table;
                }
                p += 1 + 64 * entry;
            }
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<JpegTable> jpeg_luminance_table(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::vector<uint8_t> head(kJpegHeaderReach);
    file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    return jpeg_luminance_table(head.data(), static_cast<size_t>(file.gcount()));
}

}  // namespace corvane
