// SPDX-License-Identifier: GPL-3.0-or-later
#include "transforms/cipher/tavi.h"

#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "common/secure_wipe.h"

namespace corvane {
namespace {

constexpr uint32_t kRotation = 18;

struct StrengthConstants {
    uint32_t strength;
    uint32_t block_size;
    uint32_t inner_whitening;
    uint32_t outer_whitening;
    uint32_t key_shift;
};

constexpr StrengthConstants kStrengths[] = {
    {32, 4, 0xD8A41EED, 0x866BB35E, 1},   {64, 8, 0x26D64BFC, 0xD10BE37C, 4},
    {128, 16, 0x41E70EFF, 0xA86BE96C, 2}, {256, 32, 0x41B25AAA, 0xB33FB59A, 5},
    {512, 64, 0x42A34EBD, 0x738DA56A, 3},
};

inline uint32_t rotl(uint32_t x, uint32_t n) {
    return (x << (n & 31)) | (x >> ((32 - n) & 31));
}
inline uint32_t rotr(uint32_t x, uint32_t n) {
    return (x >> (n & 31)) | (x << ((32 - n) & 31));
}

// The block-dependent part of the transform repeats: the key returns to its loaded value after
// 16 blocks and the offset term after 256 bytes. kPeriodWords covers the longest cycle (16
// blocks of Tavi-512); shorter blocks cycle in 64 words (Tavi-32 64 blocks, Tavi-64 32 blocks,
// Tavi-128 16 blocks) or 128 words (Tavi-256 16 blocks).
constexpr uint32_t kPeriodWords = 256;

uint32_t period_blocks(uint32_t block_size) {
    uint32_t blocks = 256 / block_size;  // offset term period
    return blocks < 16 ? 16 : blocks;    // key evolution period
}

// Fills `mask` with, for every word of every block in one period, the inner whitening XOR the
// byte mix of that word. The byte mix of byte i is (K[n-1-i] << s) ^ K[i] ^ ~offset; read as a
// word, the mirrored bytes of word j are the byte-swapped key word N-1-j.
void build_mask(const TaviCipher& cipher, const uint32_t* key_words, uint32_t* mask) {
    const uint32_t n = cipher.block_size;
    const uint32_t words = n / 4;
    const uint32_t blocks = period_blocks(n);
    const uint32_t shift = cipher.key_shift;
    const uint32_t shift_mask = ((0xFFu << shift) & 0xFFu) * 0x01010101u;
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint32_t rotation = (kRotation * b) & 31;
        const uint32_t offset_term = (~(b * n) & 0xFFu) * 0x01010101u;
        for (uint32_t j = 0; j < words; ++j) {
            const uint32_t own = rotl(key_words[j], rotation);
            const uint32_t mirrored = __builtin_bswap32(rotl(key_words[words - 1 - j], rotation));
            mask[b * words + j] =
                ((mirrored << shift) & shift_mask) ^ own ^ offset_term ^ cipher.inner_whitening;
        }
    }
}

// Transforms `count` whole words in ECB; word i uses mask[i mod period_words].
template <bool kEncrypt>
void ecb_words(const uint8_t* in, uint8_t* out, size_t count, const uint32_t* mask,
               uint32_t period_words, uint32_t outer) {
    size_t done = 0;
    while (done < count) {
        const size_t run = count - done < period_words ? count - done : period_words;
        for (size_t i = 0; i < run; ++i) {
            uint32_t x = load_le32(in + 4 * (done + i));
            if constexpr (kEncrypt) {
                x = rotr(x ^ mask[i], kRotation) ^ outer;
            } else {
                x = rotl(x ^ outer, kRotation) ^ mask[i];
            }
            store_le32(out + 4 * (done + i), x);
        }
        done += run;
    }
}

// Transforms `blocks` whole blocks in CBC, carrying the chain words along; the first block
// uses mask row `row`.
template <bool kEncrypt, uint32_t kWords>
void cbc_blocks(const uint8_t* in, uint8_t* out, size_t blocks, const uint32_t* mask,
                uint32_t period, uint32_t row, uint32_t outer, uint32_t* chain) {
    uint32_t c[kWords];
    for (uint32_t j = 0; j < kWords; ++j)
        c[j] = chain[j];
    uint32_t b = row;  // block index within the period
    for (size_t k = 0; k < blocks; ++k) {
        const uint32_t* m = mask + b * kWords;
        for (uint32_t j = 0; j < kWords; ++j) {
            const uint32_t x = load_le32(in + 4 * j);
            if constexpr (kEncrypt) {
                c[j] = rotr(x ^ c[j] ^ m[j], kRotation) ^ outer;
                store_le32(out + 4 * j, c[j]);
            } else {
                store_le32(out + 4 * j, rotl(x ^ outer, kRotation) ^ m[j] ^ c[j]);
                c[j] = x;
            }
        }
        in += 4 * kWords;
        out += 4 * kWords;
        if (++b == period)
            b = 0;
    }
    for (uint32_t j = 0; j < kWords; ++j)
        chain[j] = c[j];
    secure_wipe(c, sizeof c);
}

template <bool kEncrypt>
void cbc_dispatch(uint32_t words, const uint8_t* in, uint8_t* out, size_t blocks,
                  const uint32_t* mask, uint32_t period, uint32_t row, uint32_t outer,
                  uint32_t* chain) {
    switch (words) {
        case 1:
            return cbc_blocks<kEncrypt, 1>(in, out, blocks, mask, period, row, outer, chain);
        case 2:
            return cbc_blocks<kEncrypt, 2>(in, out, blocks, mask, period, row, outer, chain);
        case 4:
            return cbc_blocks<kEncrypt, 4>(in, out, blocks, mask, period, row, outer, chain);
        case 8:
            return cbc_blocks<kEncrypt, 8>(in, out, blocks, mask, period, row, outer, chain);
        default:
            return cbc_blocks<kEncrypt, 16>(in, out, blocks, mask, period, row, outer, chain);
    }
}

// Transforms whole blocks from `in` to `out`; `first_block` is the index of the first one within
// the current call, so its mask row is first_block mod period.
void transform_blocks(const TaviCipher& cipher, const uint8_t* in, uint8_t* out, size_t blocks,
                      size_t first_block, const uint32_t* mask, uint32_t* chain) {
    const uint32_t words = cipher.block_size / 4;
    const uint32_t period = period_blocks(cipher.block_size);
    const uint32_t row = static_cast<uint32_t>(first_block % period);
    const bool encrypt = (cipher.flags & kTaviFlagEncrypt) != 0;
    if ((cipher.flags & kTaviFlagCbc) == 0) {
        // The mask rows from `row` onwards followed by the rows before it, so the ECB loop can
        // run over whole periods from index 0.
        uint32_t rotated[kPeriodWords];
        const uint32_t period_words = period * words;
        const uint32_t split = row * words;
        std::memcpy(rotated, mask + split, (period_words - split) * 4);
        std::memcpy(rotated + (period_words - split), mask, split * 4);
        if (encrypt) {
            ecb_words<true>(in, out, blocks * words, rotated, period_words, cipher.outer_whitening);
        } else {
            ecb_words<false>(in, out, blocks * words, rotated, period_words,
                             cipher.outer_whitening);
        }
        secure_wipe(rotated, sizeof rotated);
        return;
    }
    if (encrypt) {
        cbc_dispatch<true>(words, in, out, blocks, mask, period, row, cipher.outer_whitening,
                           chain);
    } else {
        cbc_dispatch<false>(words, in, out, blocks, mask, period, row, cipher.outer_whitening,
                            chain);
    }
}

}  // namespace

bool tavi_init(TaviCipher& cipher, uint32_t strength, TaviMode mode, TaviDirection direction) {
    std::memset(&cipher, 0, sizeof cipher);
    if (mode == TaviMode::Cbc)
        cipher.flags |= kTaviFlagCbc;
    if (direction == TaviDirection::Encrypt)
        cipher.flags |= kTaviFlagEncrypt;
    for (const StrengthConstants& s : kStrengths) {
        if (s.strength == strength) {
            cipher.block_size = s.block_size;
            cipher.inner_whitening = s.inner_whitening;
            cipher.outer_whitening = s.outer_whitening;
            cipher.key_shift = s.key_shift;
            cipher.rotation = kRotation;
            return true;
        }
    }
    return false;
}

void fold_key_material(uint8_t* destination, uint32_t n, const uint8_t* source, uint32_t m) {
    if (n == 0 || m == 0)
        return;
    if (m > n) {
        for (uint32_t j = 0; j < m; ++j)
            destination[j % n] ^= source[j];
    } else if (m < n) {
        for (uint32_t i = 0; i < n; ++i)
            destination[i] = source[i % m];
    } else {
        std::memcpy(destination, source, n);
    }
}

void tavi_set_key(TaviCipher& cipher, const uint8_t* bytes, uint32_t length) {
    if (cipher.flags & kTaviFlagKeyLoaded)
        return;
    std::memset(cipher.key, 0, cipher.block_size);
    fold_key_material(cipher.key, cipher.block_size, bytes, length);
    cipher.flags |= kTaviFlagKeyLoaded;
}

void tavi_set_iv(TaviCipher& cipher, const uint8_t* bytes, uint32_t length) {
    if (cipher.flags & kTaviFlagIvLoaded)
        return;
    std::memset(cipher.chain, 0, cipher.block_size);
    fold_key_material(cipher.chain, cipher.block_size, bytes, length);
    cipher.flags |= kTaviFlagIvLoaded;
}

TaviCipherPtr tavi_create(uint32_t strength, const uint8_t* key, uint32_t key_length,
                          const uint8_t* iv, uint32_t iv_length, TaviMode mode,
                          TaviDirection direction) {
    if (mode == TaviMode::Cbc && iv == nullptr)
        return nullptr;
    TaviCipherPtr cipher(new (std::nothrow) TaviCipher);
    if (!cipher)
        return nullptr;
    if (!tavi_init(*cipher, strength, mode, direction))
        return nullptr;
    tavi_set_key(*cipher, key, key_length);
    if (mode == TaviMode::Cbc)
        tavi_set_iv(*cipher, iv, iv_length);
    return cipher;
}

void tavi_destroy(TaviCipher* cipher) {
    if (cipher == nullptr)
        return;
    secure_wipe(cipher, sizeof *cipher);
    delete cipher;
}

bool tavi_process(TaviCipher& cipher, const uint8_t* input, uint8_t* output, uint32_t length,
                  size_t output_capacity) {
    const uint32_t n = cipher.block_size;
    if (length == 0)
        return true;
    if (n == 0 || output_capacity < size_t{length} + kTaviOutputSlack)
        return false;
    const uint32_t words = n / 4;
    const bool cbc = (cipher.flags & kTaviFlagCbc) != 0;

    uint32_t key_words[kTaviMaxBlockSize / 4];
    uint32_t chain_words[kTaviMaxBlockSize / 4];
    for (uint32_t j = 0; j < words; ++j) {
        key_words[j] = load_le32(cipher.key + 4 * j);
        chain_words[j] = load_le32(cipher.chain + 4 * j);
    }
    uint32_t mask[kPeriodWords];
    build_mask(cipher, key_words, mask);

    const size_t blocks = (size_t{length} + n - 1) / n;
    const size_t last_start = (blocks - 1) * n;
    transform_blocks(cipher, input, output, blocks - 1, 0, mask, chain_words);

    // The last block, full or short, is zero-padded to n bytes; the 64 bytes from its start are
    // cleared, as every block clears them before it is written.
    uint8_t* last = output + last_start;
    uint8_t padded[kTaviMaxBlockSize] = {};
    std::memcpy(padded, input + last_start, length - last_start);
    std::memset(last, 0, kTaviMaxBlockSize);
    transform_blocks(cipher, padded, last, 1, blocks - 1, mask, chain_words);
    cipher.current_block = last;

    const uint32_t evolution = static_cast<uint32_t>((kRotation * (blocks % 16)) & 31);
    for (uint32_t j = 0; j < words; ++j) {
        store_le32(cipher.key + 4 * j, rotl(key_words[j], evolution));
        if (cbc)
            store_le32(cipher.chain + 4 * j, chain_words[j]);
    }
    secure_wipe(key_words, sizeof key_words);
    secure_wipe(chain_words, sizeof chain_words);
    secure_wipe(mask, sizeof mask);
    secure_wipe(padded, sizeof padded);
    return true;
}

}  // namespace corvane
