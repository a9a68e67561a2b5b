// The Tavi block cipher: five strengths (32 to 512-bit blocks), ECB or CBC.
#pragma once

#include <cstdint>
#include <memory>

namespace corvane {

inline constexpr uint32_t kTaviModeCbc = 1;  // any other mode value selects ECB
inline constexpr uint32_t kTaviModeEcb = 2;
inline constexpr uint32_t kTaviEncrypt = 1;  // any other direction value decrypts
inline constexpr uint32_t kTaviDecrypt = 2;

struct TaviCipher {
    uint8_t flags;  // bit 0 key loaded, bit 1 IV loaded, bit 2 CBC, bit 3 encrypt
    uint32_t block_size;
    uint32_t inner_whitening;
    uint32_t outer_whitening;
    uint32_t key_shift;
    uint32_t rotation;
    uint8_t key[64];
    uint8_t chain[64];
    uint8_t* current_block;
};

// Wipes the record (key and chain included) and releases it.
void tavi_destroy(TaviCipher* cipher);

struct TaviDestroyer {
    void operator()(TaviCipher* cipher) const { tavi_destroy(cipher); }
};
using TaviCipherPtr = std::unique_ptr<TaviCipher, TaviDestroyer>;

// None when the strength is not 32, 64, 128, 256 or 512, when CBC is asked without IV bytes,
// or when memory runs out.
TaviCipherPtr tavi_create(uint32_t strength, const uint8_t* key, uint32_t key_length,
                          const uint8_t* iv, uint32_t iv_length, uint32_t mode,
                          uint32_t direction);
bool tavi_init(TaviCipher& cipher, uint32_t strength, uint32_t mode, uint32_t direction);
void tavi_set_key(TaviCipher& cipher, const uint8_t* bytes, uint32_t length);
void tavi_set_iv(TaviCipher& cipher, const uint8_t* bytes, uint32_t length);
void fold_key_material(uint8_t* destination, uint32_t n, const uint8_t* source, uint32_t m);

// Processes `length` bytes from `input` into `output`, which must hold length + 64 bytes and
// must not overlap the input.
void tavi_process(TaviCipher& cipher, const uint8_t* input, uint8_t* output, uint32_t length);

}  // namespace corvane
