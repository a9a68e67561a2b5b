// SPDX-License-Identifier: GPL-3.0-or-later
#include "transforms/cipher/sha512.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/secure_wipe.h"

// The block function is built twice, for plain x86-64 and for CPUs with AVX2 and BMI2 (rotations
// without a flags dependency), and the loader picks the one that fits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define CORVANE_SHA512_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define CORVANE_SHA512_CLONES
#endif

namespace corvane {
namespace {

constexpr uint64_t kRoundConstants[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

constexpr uint64_t kInitialHash[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

inline uint64_t rotr(uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}

inline uint64_t big_sigma0(uint64_t x) {
    return rotr(x, 28) ^ rotr(x, 34) ^ rotr(x, 39);
}
inline uint64_t big_sigma1(uint64_t x) {
    return rotr(x, 14) ^ rotr(x, 18) ^ rotr(x, 41);
}
inline uint64_t small_sigma0(uint64_t x) {
    return rotr(x, 1) ^ rotr(x, 8) ^ (x >> 7);
}
inline uint64_t small_sigma1(uint64_t x) {
    return rotr(x, 19) ^ rotr(x, 61) ^ (x >> 6);
}

// One round with the working variables named by position rather than moved, so the 80 rounds
// need no register shuffling.
#define SHA512_ROUND(a, b, c, d, e, f, g, h, k, w)                      \
    do {                                                                \
        uint64_t t1 = h + big_sigma1(e) + ((e & f) ^ (~e & g)) + k + w; \
        uint64_t t2 = big_sigma0(a) + ((a & b) ^ (a & c) ^ (b & c));    \
        d += t1;                                                        \
        h = t1 + t2;                                                    \
    } while (0)

// Processes `count` consecutive 128-byte blocks.
CORVANE_SHA512_CLONES
void compress_blocks(uint64_t state[8], const uint8_t* data, size_t count) {
    uint64_t w[16];
    while (count-- > 0) {
        uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 16; ++i)
            w[i] = load_be64(data + 8 * i);
        for (int r = 0; r < 80; r += 16) {
            if (r > 0) {
                for (int i = 0; i < 16; ++i) {
                    w[i] += small_sigma1(w[(i + 14) & 15]) + w[(i + 9) & 15] +
                            small_sigma0(w[(i + 1) & 15]);
                }
            }
            const uint64_t* k = kRoundConstants + r;
            SHA512_ROUND(a, b, c, d, e, f, g, h, k[0], w[0]);
            SHA512_ROUND(h, a, b, c, d, e, f, g, k[1], w[1]);
            SHA512_ROUND(g, h, a, b, c, d, e, f, k[2], w[2]);
            SHA512_ROUND(f, g, h, a, b, c, d, e, k[3], w[3]);
            SHA512_ROUND(e, f, g, h, a, b, c, d, k[4], w[4]);
            SHA512_ROUND(d, e, f, g, h, a, b, c, k[5], w[5]);
            SHA512_ROUND(c, d, e, f, g, h, a, b, k[6], w[6]);
            SHA512_ROUND(b, c, d, e, f, g, h, a, k[7], w[7]);
            SHA512_ROUND(a, b, c, d, e, f, g, h, k[8], w[8]);
            SHA512_ROUND(h, a, b, c, d, e, f, g, k[9], w[9]);
            SHA512_ROUND(g, h, a, b, c, d, e, f, k[10], w[10]);
            SHA512_ROUND(f, g, h, a, b, c, d, e, k[11], w[11]);
            SHA512_ROUND(e, f, g, h, a, b, c, d, k[12], w[12]);
            SHA512_ROUND(d, e, f, g, h, a, b, c, k[13], w[13]);
            SHA512_ROUND(c, d, e, f, g, h, a, b, k[14], w[14]);
            SHA512_ROUND(b, c, d, e, f, g, h, a, k[15], w[15]);
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
        data += kSha512BlockSize;
    }
    secure_wipe(w, sizeof w);
}

#undef SHA512_ROUND

}  // namespace

void sha512_init(Sha512Context& context) {
    std::memcpy(context.state, kInitialHash, sizeof kInitialHash);
    context.length = 0;
    context.buffered = 0;
}

bool sha512_update(Sha512Context& context, const uint8_t* input, uint32_t length) {
    if (length > kSha512MaxInput - context.length)
        return false;
    if (length == 0)
        return true;
    context.length += length;
    if (context.buffered > 0) {
        uint32_t take = kSha512BlockSize - context.buffered;
        if (take > length)
            take = length;
        std::memcpy(context.block + context.buffered, input, take);
        context.buffered += take;
        input += take;
        length -= take;
        if (context.buffered < kSha512BlockSize)
            return true;
        compress_blocks(context.state, context.block, 1);
        context.buffered = 0;
    }
    const uint32_t whole = length / kSha512BlockSize;
    compress_blocks(context.state, input, whole);
    input += size_t{whole} * kSha512BlockSize;
    length -= whole * kSha512BlockSize;
    std::memcpy(context.block, input, length);
    context.buffered = length;
    return true;
}

void sha512_final(Sha512Context& context, uint8_t* output) {
    uint32_t used = context.buffered;
    context.block[used++] = 0x80;
    if (used > kSha512BlockSize - 16) {
        std::memset(context.block + used, 0, kSha512BlockSize - used);
        compress_blocks(context.state, context.block, 1);
        used = 0;
    }
    std::memset(context.block + used, 0, kSha512BlockSize - used);
    // The 128-bit bit count; the length is below 2^29 bytes, so only its low 32 bits are set.
    const uint32_t bits = context.length * 8;
    context.block[124] = static_cast<uint8_t>(bits >> 24);
    context.block[125] = static_cast<uint8_t>(bits >> 16);
    context.block[126] = static_cast<uint8_t>(bits >> 8);
    context.block[127] = static_cast<uint8_t>(bits);
    compress_blocks(context.state, context.block, 1);
    for (int i = 0; i < 8; ++i)
        store_be64(output + 8 * i, context.state[i]);
    secure_wipe(&context, sizeof context);
}

uint32_t sha512_digest(const uint8_t* input, uint32_t length, uint8_t* output) {
    if (length > kSha512MaxInput)
        return 0;
    Sha512Context context;
    sha512_init(context);
    if (!sha512_update(context, input, length))
        return 0;
    sha512_final(context, output);
    return kSha512DigestSize;
}

}  // namespace corvane
