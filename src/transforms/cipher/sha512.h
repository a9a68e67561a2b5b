// SHA-512 (FIPS 180-4), used to turn the key and IV texts into 64 bytes of cipher material.
#pragma once

#include <cstdint>

namespace corvane {

inline constexpr uint32_t kSha512DigestSize = 64;
// The message length is counted in 32 bits, so inputs of 2^29 bytes or more are refused.
inline constexpr uint32_t kSha512MaxInput = (uint32_t{1} << 29) - 1;

// Writes the 64-byte digest of `length` bytes at `input` into `output` and returns 64; returns 0
// and leaves `output` untouched when length exceeds kSha512MaxInput.
uint32_t sha512_digest(const uint8_t* input, uint32_t length, uint8_t* output);

}  // namespace corvane
