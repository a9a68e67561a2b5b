// Small helpers shared by the transforms tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

inline std::vector<uint8_t> bytes_of(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline std::string to_hex(const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 15];
    }
    return hex;
}

inline std::string to_hex(const std::vector<uint8_t>& data) {
    return to_hex(data.data(), data.size());
}

// A generator whose seed is printed with the test's output, so a failing run can be repeated.
inline std::mt19937_64 seeded_rng(const char* what) {
    const uint64_t seed = std::random_device{}();
    std::cout << what << " seed " << seed << "\n";
    ::testing::Test::RecordProperty(std::string(what) + "_seed", std::to_string(seed));
    return std::mt19937_64(seed);
}

inline std::vector<uint8_t> random_bytes(std::mt19937_64& rng, size_t size) {
    std::vector<uint8_t> data(size);
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(rng());
    return data;
}

}  // namespace corvane::test
