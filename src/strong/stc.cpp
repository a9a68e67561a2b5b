// SPDX-License-Identifier: GPL-3.0-or-later
#include "strong/stc.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "common/worker_threads.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CORVANE_STC_AVX2 1
#endif

namespace corvane {

namespace {

constexpr int kStates = 1 << kStcHeight;
constexpr int64_t kSegmentColumns = int64_t{1} << 18;
constexpr int64_t kMostSegmentBits = 4096;
constexpr float kUnreachable = 1.0e30f;
// After each block the state costs are lowered by the least of them, so they stay small
// beside kUnreachable and their sums stay exact enough.

// What the forward pass needs per column of a segment.
struct SegmentColumns {
    const float* costs;
    const uint8_t* columns;
    const int8_t* ends;  // -1 inside a block, else the target bit of the block it ends
    int64_t count;
    uint8_t* path;  // 16 bytes per column: bit s set when state s came through a change
};

// Keeps the states whose row-0 bit equals the block's target bit, moved down one row, and
// lowers them all by the least.
void close_block(float* from, float* to, int target) {
    float least = kUnreachable;
    for (int s = 0; s < kStates / 2; ++s) {
        to[s] = from[2 * s + target];
        least = std::min(least, to[s]);
    }
    for (int s = 0; s < kStates / 2; ++s)
        to[s] -= least;
    for (int s = kStates / 2; s < kStates; ++s)
        to[s] = kUnreachable;
}

void forward_plain(const SegmentColumns& segment, float* costs_a, float* costs_b) {
    float* current = costs_a;
    float* next = costs_b;
    for (int64_t i = 0; i < segment.count; ++i) {
        const float cost = segment.costs[i];
        const unsigned column = segment.columns[i];
        uint8_t* path = segment.path + 16 * i;
        std::memset(path, 0, 16);
        for (int s = 0; s < kStates; ++s) {
            const float kept = current[s];
            const float changed = current[s ^ column] + cost;
            if (changed < kept) {
                path[s >> 3] = static_cast<uint8_t>(path[s >> 3] | (1u << (s & 7)));
                next[s] = changed;
            } else {
                next[s] = kept;
            }
        }
        std::swap(current, next);
        if (segment.ends[i] >= 0) {
            close_block(current, next, segment.ends[i]);
            std::swap(current, next);
        }
    }
}

#ifdef CORVANE_STC_AVX2
__attribute__((target("avx2"))) void forward_avx2(const SegmentColumns& segment, float* costs_a,
                                                  float* costs_b) {
    // Lane l of the partner vector is lane l ^ x of vector v ^ (column >> 3).
    __m256i lane_swaps[8];
    for (int x = 0; x < 8; ++x)
        lane_swaps[x] = _mm256_setr_epi32(0 ^ x, 1 ^ x, 2 ^ x, 3 ^ x, 4 ^ x, 5 ^ x, 6 ^ x, 7 ^ x);
    float* current = costs_a;
    float* next = costs_b;
    for (int64_t i = 0; i < segment.count; ++i) {
        const __m256 cost = _mm256_set1_ps(segment.costs[i]);
        const unsigned column = segment.columns[i];
        const unsigned high = column >> 3;
        const __m256i swap = lane_swaps[column & 7];
        uint8_t* path = segment.path + 16 * i;
        for (unsigned v = 0; v < kStates / 8; ++v) {
            const __m256 kept = _mm256_load_ps(current + 8 * v);
            const __m256 changed = _mm256_add_ps(
                _mm256_permutevar8x32_ps(_mm256_load_ps(current + 8 * (v ^ high)), swap), cost);
            const __m256 less = _mm256_cmp_ps(changed, kept, _CMP_LT_OQ);
            path[v] = static_cast<uint8_t>(_mm256_movemask_ps(less));
            _mm256_store_ps(next + 8 * v, _mm256_min_ps(changed, kept));
        }
        std::swap(current, next);
        if (segment.ends[i] >= 0) {
            close_block(current, next, segment.ends[i]);
            std::swap(current, next);
        }
    }
}
#endif

#ifdef CORVANE_STC_AVX2
// The same search with AVX-512: the 128 state costs stay in eight registers of 16 lanes for the
// whole segment. The partner of state s is s ^ column: lane l ^ (column & 15) of register
// v ^ (column >> 4), so each of the eight register pairings is a function of its own. Every
// lane does the same additions, comparisons and minima as the plain search, so the path and
// the changes are the same bit for bit.
// GCC 12 takes the intrinsics' own undefined start values for uninitialised variables.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
struct Avx512States {
    __m512 v[8];
};

template <int High>
__attribute__((target("avx512f"), always_inline)) inline void column_avx512(Avx512States& states,
                                                                            __m512 cost,
                                                                            __m512i swap,
                                                                            uint8_t* path) {
    __m512 next[8];
    for (int v = 0; v < 8; ++v) {
        const __m512 kept = states.v[v];
        const __m512 changed = _mm512_add_ps(_mm512_permutexvar_ps(swap, states.v[v ^ High]), cost);
        const __mmask16 less = _mm512_cmp_ps_mask(changed, kept, _CMP_LT_OQ);
        // Bytes 2v and 2v + 1 of the path hold states 16v .. 16v + 15 (x86 is little-endian).
        const uint16_t bits = less;
        std::memcpy(path + 2 * v, &bits, sizeof bits);
        next[v] = _mm512_min_ps(changed, kept);
    }
    for (int v = 0; v < 8; ++v)
        states.v[v] = next[v];
}

// close_block on the registers: state s of the result is state 2s + target, lowered by the
// least of them; states 64 .. 127 become unreachable.
__attribute__((target("avx512f"), always_inline)) inline void close_block_avx512(
    Avx512States& states, int target) {
    const __m512i pick = _mm512_add_epi32(
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30),
        _mm512_set1_epi32(target));
    __m512 kept[4];
    for (int v = 0; v < 4; ++v)
        kept[v] = _mm512_permutex2var_ps(states.v[2 * v], pick, states.v[2 * v + 1]);
    const __m512 least = _mm512_set1_ps(_mm512_reduce_min_ps(
        _mm512_min_ps(_mm512_min_ps(kept[0], kept[1]), _mm512_min_ps(kept[2], kept[3]))));
    for (int v = 0; v < 4; ++v)
        states.v[v] = _mm512_sub_ps(kept[v], least);
    for (int v = 4; v < 8; ++v)
        states.v[v] = _mm512_set1_ps(kUnreachable);
}

// GCC's block vectoriser joins the eight two-byte path stores of each position into a chain of
// inserts that ends in one wide store, which holds up every position: kept as plain stores.
#if defined(__GNUC__) && !defined(__clang__)
#define CORVANE_SEPARATE_STORES __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define CORVANE_SEPARATE_STORES
#endif

CORVANE_SEPARATE_STORES __attribute__((target("avx512f"))) void forward_avx512(
    const SegmentColumns& segment, const float* start) {
    __m512i lane_swaps[16];
    for (int x = 0; x < 16; ++x) {
        alignas(64) int32_t lanes[16];
        for (int l = 0; l < 16; ++l)
            lanes[l] = l ^ x;
        lane_swaps[x] = _mm512_load_si512(lanes);
    }
    Avx512States states;
    for (int v = 0; v < 8; ++v)
        states.v[v] = _mm512_loadu_ps(start + 16 * v);
    for (int64_t i = 0; i < segment.count; ++i) {
        const __m512 cost = _mm512_set1_ps(segment.costs[i]);
        const unsigned column = segment.columns[i];
        const __m512i swap = lane_swaps[column & 15];
        uint8_t* path = segment.path + 16 * i;
        switch (column >> 4) {
            case 0:
                column_avx512<0>(states, cost, swap, path);
                break;
            case 1:
                column_avx512<1>(states, cost, swap, path);
                break;
            case 2:
                column_avx512<2>(states, cost, swap, path);
                break;
            case 3:
                column_avx512<3>(states, cost, swap, path);
                break;
            case 4:
                column_avx512<4>(states, cost, swap, path);
                break;
            case 5:
                column_avx512<5>(states, cost, swap, path);
                break;
            case 6:
                column_avx512<6>(states, cost, swap, path);
                break;
            default:
                column_avx512<7>(states, cost, swap, path);
                break;
        }
        if (segment.ends[i] >= 0)
            close_block_avx512(states, segment.ends[i]);
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool has_avx512() {
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    return avx512;
}
#endif

bool has_avx2() {
#ifdef CORVANE_STC_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

// The kernel a search runs: `wanted` when available, else the widest.
StcKernel kernel_to_run(StcKernel wanted) {
    if (wanted != StcKernel::Widest && stc_kernel_available(wanted))
        return wanted;
#ifdef CORVANE_STC_AVX2
    if (has_avx512())
        return StcKernel::Avx512;
    if (has_avx2())
        return StcKernel::Avx2;
#endif
    return StcKernel::Plain;
}

bool target_bit(const uint8_t* target, int64_t k) {
    return (target[k >> 3] >> (k & 7)) & 1;
}

// A thread's working memory for its segments, kept from one segment to the next: every byte
// a segment uses is written before it is read.
struct SegmentBuffers {
    std::vector<uint8_t> columns;
    std::vector<int8_t> ends;
    std::vector<uint8_t> path;
};

// One segment: message bits first_bit .. end_bit - 1.
bool solve_segment(const StcLayout& layout, const StcCode& code, const uint8_t* target,
                   const float* costs, uint8_t* flips, int64_t first_bit, int64_t end_bit,
                   StcKernel kernel, SegmentBuffers& buffers) {
    const int64_t first = layout.first_of_block(first_bit);
    const int64_t end = layout.first_of_block(end_bit);
    const int64_t count = end - first;
    try {
        if (buffers.columns.size() < static_cast<size_t>(count)) {
            buffers.columns.resize(static_cast<size_t>(count));
            buffers.ends.resize(static_cast<size_t>(count));
            buffers.path.resize(static_cast<size_t>(count) * 16);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint8_t* columns = buffers.columns.data();
    int8_t* ends = buffers.ends.data();
    uint8_t* path = buffers.path.data();
    int64_t k = layout.block_of(first);
    for (int64_t j = first; j < end; ++j) {
        const int64_t next = j + 1 == end ? -1 : layout.block_of(j + 1);
        columns[j - first] = layout.column_in_block(code, j, k);
        ends[j - first] =
            static_cast<int8_t>(next != k ? static_cast<int>(target_bit(target, k)) : -1);
        k = next;
    }
    alignas(32) float costs_a[kStates];
    alignas(32) float costs_b[kStates];
    std::fill(costs_a, costs_a + kStates, kUnreachable);
    costs_a[0] = 0;
    const SegmentColumns segment = {costs + first, columns, ends, count, path};
    switch (kernel) {
#ifdef CORVANE_STC_AVX2
        case StcKernel::Avx512:
            forward_avx512(segment, costs_a);
            break;
        case StcKernel::Avx2:
            forward_avx2(segment, costs_a, costs_b);
            break;
#endif
        default:
            forward_plain(segment, costs_a, costs_b);
            break;
    }
    // Back from the one state left after the last block, 0: the columns were cut off there.
    unsigned state = 0;
    for (int64_t i = count - 1; i >= 0; --i) {
        const int8_t closes = ends[i];
        if (closes >= 0)
            state = ((state << 1) | static_cast<unsigned>(closes)) & (kStates - 1);
        // A branch, not a mask: the guess lets the next loads start before this one is in.
        const bool changed = (path[16 * i + (state >> 3)] >> (state & 7)) & 1u;
        flips[first + i] = changed ? 1 : 0;
        if (changed)
            state ^= columns[i];
    }
    return true;
}

}  // namespace

StcCode stc_code_from(const uint8_t* bytes) {
    StcCode code;
    for (int i = 0; i < kStcColumns; ++i)
        code.columns[static_cast<size_t>(i)] =
            static_cast<uint8_t>(0x41u | ((bytes[i] & 0x1fu) << 1));
    return code;
}

StcLayout::StcLayout(int64_t positions, int64_t bits)
    : bits_(bits), used_(std::min(positions, bits * kStcMaxWidth)) {
    ratio_ = (static_cast<uint64_t>(bits_) << 32) / static_cast<uint64_t>(used_);
    segment_bits_ = kMostSegmentBits;
    while (segment_bits_ > 1 && segment_bits_ * used_ > kSegmentColumns * bits_)
        segment_bits_ /= 2;
}

int64_t StcLayout::first_of_block(int64_t k) const {
    if (k >= bits_)
        return used_;
    const uint64_t scaled = static_cast<uint64_t>(k) << 32;
    return static_cast<int64_t>((scaled + ratio_ - 1) / ratio_);
}

StcSyndrome::StcSyndrome(const StcLayout& layout, const StcCode& code)
    : layout_(layout), code_(code) {
    try {
        bytes_.assign(static_cast<size_t>((layout.bits() + 7) / 8 + 2), 0);
    } catch (const std::bad_alloc&) {
        bytes_.clear();
    }
}

void StcSyndrome::merge(const StcSyndrome& other) {
    for (size_t i = 0; i < bytes_.size() && i < other.bytes_.size(); ++i)
        bytes_[i] ^= other.bytes_[i];
}

std::vector<uint8_t> StcSyndrome::message() const {
    const size_t size = static_cast<size_t>((layout_.bits() + 7) / 8);
    std::vector<uint8_t> message(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(size));
    if (layout_.bits() % 8 != 0)
        message.back() &= static_cast<uint8_t>((1u << (layout_.bits() % 8)) - 1);
    return message;
}

bool stc_kernel_available(StcKernel kernel) {
    switch (kernel) {
        case StcKernel::Widest:
        case StcKernel::Plain:
            return true;
#ifdef CORVANE_STC_AVX2
        case StcKernel::Avx2:
            return has_avx2();
        case StcKernel::Avx512:
            return has_avx512();
#endif
        default:
            return false;
    }
}

bool stc_find_changes(const StcLayout& layout, const StcCode& code, const uint8_t* target,
                      const float* costs, uint8_t* flips, int threads, StcKernel wanted) {
    const StcKernel kernel = kernel_to_run(wanted);
    const int64_t segments = (layout.bits() + layout.segment_bits() - 1) / layout.segment_bits();
    std::atomic<int64_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        SegmentBuffers buffers;
        for (int64_t s = next++; s < segments && !failed; s = next++) {
            const int64_t first_bit = s * layout.segment_bits();
            const int64_t end_bit = std::min(layout.bits(), first_bit + layout.segment_bits());
            if (!solve_segment(layout, code, target, costs, flips, first_bit, end_bit, kernel,
                               buffers))
                failed = true;
        }
    };
    run_on_threads(static_cast<int>(std::min<int64_t>(segments, std::max(threads, 1))),
                   [&](int) { work(); });
    return !failed;
}

}  // namespace corvane
