#include "transforms/compression/brieflz.h"

#include <cstring>

#include "transforms/common/byte_order.h"

namespace corvane {
namespace {

inline uint32_t hash4(const uint8_t* p) {
    // 32-bit wrapping arithmetic; the low 17 bits are the same in signed and unsigned form.
    const uint32_t h = 4517u * p[0] - 30583u * p[1] + 317u * p[2] + p[3];
    return h & (kBlzHashEntries - 1);
}

inline void store_le16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

constexpr uint32_t kNoPosition = UINT32_MAX;

class BitWriter {
  public:
    // The first tag word sits at `out`; bytes follow it.
    explicit BitWriter(uint8_t* out) : tag_at_(out), out_(out + 2) {}

    // Writes the low `count` bits of `bits`, most significant first (count <= 64).
    void put(uint64_t bits, uint32_t count) {
        while (count > 0) {
            if (free_ == 0) {
                store_le16(tag_at_, tag_);
                tag_at_ = out_;
                out_ += 2;
                tag_ = 0;
                free_ = 16;
            }
            const uint32_t take = count < free_ ? count : free_;
            count -= take;
            tag_ = (tag_ << take) | static_cast<uint32_t>((bits >> count) & ((1u << take) - 1));
            free_ -= take;
        }
    }

    // Writes the gamma code of v >= 2: the bits below the leading one, each followed by a
    // continuation bit (1 if another follows).
    void put_gamma(uint32_t v) {
        const uint32_t width = 31 - static_cast<uint32_t>(__builtin_clz(v));  // bits below the top
        uint64_t code = 0;
        for (uint32_t i = width; i-- > 0;)
            code = (code << 2) | (((v >> i) & 1) << 1) | 1;
        put(code & ~uint64_t{1}, 2 * width);  // the last continuation bit is 0
    }

    void put_byte(uint8_t byte) { *out_++ = byte; }

    // Stores the last tag word with its used bits at the top; returns the end of the stream.
    uint8_t* finish() {
        store_le16(tag_at_, tag_ << free_);
        return out_;
    }

  private:
    uint8_t* tag_at_;
    uint8_t* out_;
    uint32_t tag_ = 0;
    uint32_t free_ = 16;
};

// Number of equal bytes at a and b, at most `limit`.
inline uint32_t match_length(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t k = 0;
    while (k + 8 <= limit) {
        const uint64_t diff = load_le64(a + k) ^ load_le64(b + k);
        if (diff != 0)
            return k + (static_cast<uint32_t>(__builtin_ctzll(diff)) >> 3);
        k += 8;
    }
    while (k < limit && a[k] == b[k])
        ++k;
    return k;
}

}  // namespace

uint32_t blz_pack_block(const uint8_t* input, uint8_t* output, uint32_t n, uint32_t* hash_table) {
    if (n == 0 || n > kBlzMaxBlockSize)
        return 0;
    std::memset(hash_table, 0xFF, sizeof(uint32_t) * kBlzHashEntries);
    output[0] = input[0];
    if (n == 1)
        return 1;

    BitWriter writer(output + 1);
    uint32_t p = 1;
    uint32_t q = 0;
    // Matches start only where at least 5 bytes remain.
    while (n - p > 4) {
        for (; q < p; ++q)
            hash_table[hash4(input + q)] = q;
        const uint32_t m = hash_table[hash4(input + p)];
        uint32_t length = 0;
        if (m != kNoPosition && load_le32(input + m) == load_le32(input + p)) {
            length = 4 + match_length(input + m + 4, input + p + 4, n - p - 4);
        }
        if (length >= 4) {
            const uint32_t distance = p - m - 1;
            writer.put(1, 1);
            writer.put_gamma(length - 2);
            writer.put_gamma((distance >> 8) + 2);
            writer.put_byte(static_cast<uint8_t>(distance));
            p += length;
        } else {
            writer.put(0, 1);
            writer.put_byte(input[p]);
            ++p;
        }
    }
    for (; p < n; ++p) {
        writer.put(0, 1);
        writer.put_byte(input[p]);
    }
    return static_cast<uint32_t>(writer.finish() - output);
}

namespace {

class BitReader {
  public:
    BitReader(const uint8_t* in, const uint8_t* end) : in_(in), end_(end) {}

    // Next flag or gamma bit; false when the input ends.
    bool get(uint32_t& bit) {
        if (left_ == 0) {
            if (end_ - in_ < 2)
                return false;
            tag_ = static_cast<uint32_t>(in_[0]) | (static_cast<uint32_t>(in_[1]) << 8);
            in_ += 2;
            left_ = 16;
        }
        --left_;
        bit = (tag_ >> left_) & 1;
        return true;
    }

    // A gamma-coded value; false when the input ends or the value passes `limit`.
    bool get_gamma(uint32_t limit, uint32_t& value) {
        uint64_t v = 1;
        uint32_t bit = 0;
        do {
            if (!get(bit))
                return false;
            v = 2 * v + bit;
            if (v > limit)
                return false;
            if (!get(bit))
                return false;
        } while (bit != 0);
        value = static_cast<uint32_t>(v);
        return true;
    }

    bool get_byte(uint8_t& byte) {
        if (in_ == end_)
            return false;
        byte = *in_++;
        return true;
    }

    const uint8_t* position() const { return in_; }

  private:
    const uint8_t* in_;
    const uint8_t* end_;
    uint32_t tag_ = 0;
    uint32_t left_ = 0;
};

}  // namespace

size_t blz_depack_block(const uint8_t* input, size_t input_length, uint8_t* output, uint32_t n) {
    if (n == 0)
        return 0;
    if (input_length == 0)
        return kBlzDepackError;
    output[0] = input[0];
    BitReader reader(input + 1, input + input_length);
    uint32_t produced = 1;
    while (produced < n) {
        uint32_t flag = 0;
        if (!reader.get(flag))
            return kBlzDepackError;
        if (flag == 0) {
            if (!reader.get_byte(output[produced]))
                return kBlzDepackError;
            ++produced;
            continue;
        }
        uint32_t length = 0;
        uint32_t high = 0;
        uint8_t low = 0;
        // length - 2 and the high offset part + 2 are gamma coded; both are bounded by what the
        // block has left and what it has produced.
        if (!reader.get_gamma(n - produced, length) ||
            !reader.get_gamma((produced >> 8) + 2, high) || !reader.get_byte(low)) {
            return kBlzDepackError;
        }
        length += 2;
        const uint32_t offset = ((high - 2) << 8) + low + 1;
        if (offset > produced || length > n - produced)
            return kBlzDepackError;
        uint8_t* dst = output + produced;
        const uint8_t* src = dst - offset;
        uint32_t k = 0;
        if (offset >= 8) {
            for (; k + 8 <= length; k += 8)
                std::memcpy(dst + k, src + k, 8);
        }
        for (; k < length; ++k)
            dst[k] = src[k];
        produced += length;
    }
    return static_cast<size_t>(reader.position() - input);
}

}  // namespace corvane
