// SPDX-License-Identifier: GPL-3.0-or-later
// Syndrome-trellis codes (Filler, Judas, Fridrich, "Minimizing additive distortion in
// steganography using syndrome-trellis codes", 2011): binary, constraint height 7.
//
// A code puts M message bits into n positions, each holding one bit (the parity of a colour
// value). The reader's message is the syndrome H y of the positions' bits y, where H is M x n,
// banded: the positions of "block" k = floor(j * M / n) (a run of about n / M consecutive
// positions, see StcLayout) hold a column of 7 bits that touches message bits k .. k + 6. The
// writer changes the bits of the set of positions whose total cost is least among those that
// give the message (a Viterbi search over 128 states), which comes within a few per cent of the
// least cost any code of this rate can reach.
//
// Memory: the search runs over segments of at most a few thousand message bits (at most about
// 2^18 positions) whose columns are cut off at the segment's end, each segment a code of its
// own, so the path table is at most about 4 MiB per thread whatever the picture's size. At rates
// below 1/kStcMaxWidth only the first M * kStcMaxWidth positions take part.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/secure_wipe.h"

namespace corvane {

inline constexpr int kStcHeight = 7;
inline constexpr int kStcColumns = 64;
inline constexpr int64_t kStcMaxWidth = 1024;

// The 64 columns of the code; position j uses column j mod 64. Every column has its first and
// last bit (rows 0 and 6) set: the first makes every message bit reachable from its own block.
// Keyed columns are wiped when released.
struct StcCode {
    std::array<uint8_t, kStcColumns> columns{};
    StcCode() = default;
    StcCode(const StcCode&) = default;
    StcCode& operator=(const StcCode&) = default;
    ~StcCode() { secure_wipe(columns.data(), columns.size()); }
};

// Columns from 64 bytes of a key stream: byte i gives bits 1..5 of column i from its low 5 bits.
StcCode stc_code_from(const uint8_t* bytes);

class StcLayout {
  public:
    // `positions` (n) and `bits` (M, 1 <= M and 2 M <= n, checked by the caller; n below 2^31).
    StcLayout(int64_t positions, int64_t bits);

    int64_t bits() const { return bits_; }
    // Positions that take part: n, or M * kStcMaxWidth when that is less.
    int64_t used() const { return used_; }

    // The block of a used position: floor(j * ratio / 2^32) with ratio = floor(M * 2^32 / used),
    // which runs through 0 .. M - 1 in steps of 0 or 1.
    int64_t block_of(int64_t j) const {
        return static_cast<int64_t>((static_cast<uint64_t>(j) * ratio_) >> 32);
    }

    // Message bits per segment: a power of two.
    int64_t segment_bits() const { return segment_bits_; }

    // The column of used position j, with the rows past its segment's end (or past M) cut off.
    uint8_t column(const StcCode& code, int64_t j) const {
        return column_in_block(code, j, block_of(j));
    }
    // The same, with k = block_of(j) known.
    uint8_t column_in_block(const StcCode& code, int64_t j, int64_t k) const {
        const int64_t end = std::min(bits_, (k | (segment_bits_ - 1)) + 1);
        const int64_t rows = end - k;
        const unsigned mask = rows >= kStcHeight ? 0x7fu : (1u << rows) - 1;
        return static_cast<uint8_t>(code.columns[static_cast<size_t>(j & (kStcColumns - 1))] &
                                    mask);
    }

    // The first used position of block k (k <= M; used() for k = M).
    int64_t first_of_block(int64_t k) const;

  private:
    int64_t bits_;
    int64_t used_;
    uint64_t ratio_;
    int64_t segment_bits_ = 1;
};

// The syndrome of the positions whose bit is 1, added one at a time, in bits() bits (bit k of
// the message in bit k % 8 of byte k / 8).
class StcSyndrome {
  public:
    // False ok() when the memory cannot be had.
    StcSyndrome(const StcLayout& layout, const StcCode& code);
    bool ok() const { return !bytes_.empty(); }

    // Position j (below used()) holds a 1.
    void add(int64_t j) { add_bit(j, 1); }

    // Position j (below used()) holds `bit` (0 or 1): no branch on the bit, which is as often 0
    // as 1.
    void add_bit(int64_t j, unsigned bit) { adder().add_bit(j, bit); }

    // add_bit for a loop over many positions: a copy of what it needs, which the compiler keeps
    // in registers, where the syndrome's own fields would be read again after every byte
    // written. Valid while the syndrome lives.
    class Adder {
      public:
        Adder(const StcLayout& layout, const StcCode& code, uint8_t* bytes)
            : layout_(layout), code_(code), bytes_(bytes) {}
        void add_bit(int64_t j, unsigned bit) const {
            const int64_t k = layout_.block_of(j);
            const unsigned shifted =
                (static_cast<unsigned>(layout_.column_in_block(code_, j, k)) & (0u - bit))
                << (k & 7);
            uint8_t* at = bytes_ + (k >> 3);
            at[0] ^= static_cast<uint8_t>(shifted);
            at[1] ^= static_cast<uint8_t>(shifted >> 8);
        }

      private:
        const StcLayout layout_;
        const StcCode& code_;
        uint8_t* bytes_;
    };
    Adder adder() { return Adder(layout_, code_, bytes_.data()); }

    // Another syndrome of the same layout, added in (the syndrome is linear).
    void merge(const StcSyndrome& other);

    // The message bits, ceil(M / 8) bytes; bits past M are zero.
    std::vector<uint8_t> message() const;
    uint8_t* data() { return bytes_.data(); }

  private:
    const StcLayout& layout_;
    const StcCode& code_;
    std::vector<uint8_t> bytes_;  // two spare bytes past the message
};

// The search's kernels, one per instruction set; Widest is the widest the processor runs.
// Every kernel makes the same single-precision additions and comparisons in the same order, so
// all find the same changes, bit for bit: a stego image does not depend on the machine.
enum class StcKernel { Widest, Plain, Avx2, Avx512 };

// Whether this build and processor run `kernel` (Widest and Plain always).
[[nodiscard]] bool stc_kernel_available(StcKernel kernel);

// Finds the positions to change: `target` (M bits, packed as above) is the message XOR the
// syndrome of the positions' present bits; `costs` (used() of them, finite and positive) are
// the costs of changing each. On return flips[j] is 1 for each position to change, else 0
// (used() bytes). Segments run on up to `threads` threads, with `kernel` when it is available
// (else the widest). False when memory runs out.
[[nodiscard]] bool stc_find_changes(const StcLayout& layout, const StcCode& code,
                                    const uint8_t* target, const float* costs, uint8_t* flips,
                                    int threads, StcKernel kernel = StcKernel::Widest);

// Largest cost a position may have: the search adds costs in single precision.
inline constexpr float kStcMaxCost = 1.0e6f;

}  // namespace corvane
