// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/embedding.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "common/huge_pages.h"
#include "engine/layouts.h"

namespace corvane {

namespace {

// With a progress callback, groups are handled in batches: the batch's progress calls, then its
// pixel work. A stop cuts the batch after the group whose call returned 0, so the image and
// the result are those of one call right after each group. Batches are small enough that the
// processor overlaps the pixel work with the calls, and the memory of a batch a few batches
// ahead is fetched meanwhile.
constexpr int64_t kBatchGroups = 64;
constexpr int64_t kAheadGroups = 4 * kBatchGroups;

// Extraction grows its result by this many groups at a time.
constexpr int64_t kChunkGroups = 16384;

// The pixel walk over the open buffer: pixel k lies in buffer row k / width, column k % width.
// Rows without padding follow each other directly, so such a buffer is walked as one long row.
struct Walk {
    uint8_t* base;
    int64_t pitch;
    int64_t row_pixels;  // pixels per walked row: the width, or every pixel when rows abut
    int64_t pixels;      // width x height
    int bpp;

    uint8_t* pixel(int64_t k) const {
        const int64_t r = k / row_pixels;
        return base + r * pitch + (k - r * row_pixels) * bpp;
    }
};

Walk open_walk() {
    Walk w{};
    w.base = pixel_buffer_address();
    w.pitch = pixel_buffer_pitch();
    const int64_t width = pixel_buffer_width();
    const int64_t height = pixel_buffer_height();
    w.bpp = pixel_buffer_depth() / 8;
    w.pixels = width * height;
    w.row_pixels = (w.pitch == width * w.bpp) ? w.pixels : width;
    return w;
}

// Calls `run(first pixel, first group, count)` for each stretch of whole groups that lie in one
// walked row and `split(pixel addresses, group)` for a group that runs over a row end or past
// the last pixel (a missing pixel's address is null). Groups [g, g_end) are visited in order
// until one of the calls returns false; returns false then.
template <int P, class Run, class Split>
bool walk_groups(const Walk& w, int64_t g, int64_t g_end, Run&& run, Split&& split) {
    while (g < g_end) {
        const int64_t k = g * P;
        const int64_t r = k / w.row_pixels;
        const int64_t x = k - r * w.row_pixels;
        const int64_t n = std::min((w.row_pixels - x) / P, g_end - g);
        if (n > 0) {
            if (!run(w.base + r * w.pitch + x * w.bpp, g, n))
                return false;
            g += n;
            continue;
        }
        uint8_t* px[P];
        for (int j = 0; j < P; ++j)
            px[j] = (k + j < w.pixels) ? w.pixel(k + j) : nullptr;
        if (!split(px, g))
            return false;
        ++g;
    }
    return true;
}

int64_t groups_with_first_pixel(int64_t pixels, int P) {
    return (pixels + P - 1) / P;
}

// The progress calls of one operation: group g reports (g * step - offset, last).
struct Reporter {
    const ProgressCallback& cb;
    int64_t step;
    int64_t offset;
    int64_t last;
    bool stopped = false;

    // Calls for groups [g, g + n); returns how many of them to process: n, or up to and
    // including the group whose call returned 0.
    int64_t report(int64_t g, int64_t n) {
        for (int64_t j = 0; j < n; ++j) {
            if (!cb((g + j) * step - offset, last)) {
                stopped = true;
                return j + 1;
            }
        }
        return n;
    }
};

// Runs `kernel(pixels, first group, count)` over a stretch of groups in one row, batch by
// batch with the progress calls, or at once without a callback; false after a stop.
template <class L, int kWrite, class Kernel>
bool run_with_progress(Reporter* rep, uint8_t* px, int64_t first, int64_t n, const uint8_t* stream,
                       Kernel&& kernel) {
    constexpr int64_t kGroupBytes = L::P * L::B;
    if (rep == nullptr) {
        kernel(px, first, n);
        return true;
    }
    // Addresses ahead may lie past the buffer: a prefetch never faults, but the address is
    // formed as an integer so that no pointer points outside its object.
    const auto pixels_at = reinterpret_cast<uintptr_t>(px);
    const auto stream_at = reinterpret_cast<uintptr_t>(stream);
    for (int64_t j = 0; j < n; j += kBatchGroups) {
        const uintptr_t ahead =
            pixels_at + static_cast<uintptr_t>((j + kAheadGroups) * kGroupBytes);
        for (int64_t line = 0; line < kGroupBytes; ++line) {
            __builtin_prefetch(reinterpret_cast<const void*>(ahead + 64 * line), kWrite);
        }
        if (stream != nullptr) {
            const uintptr_t in =
                stream_at + static_cast<uintptr_t>((first + j + kAheadGroups) * L::S);
            for (int64_t line = 0; line < L::S; ++line) {
                __builtin_prefetch(reinterpret_cast<const void*>(in + 64 * line), 0);
            }
        }
        const int64_t done = rep->report(first + j, std::min(kBatchGroups, n - j));
        kernel(px + j * kGroupBytes, first + j, done);
        if (rep->stopped)
            return false;
    }
    return true;
}

// Writes groups [g, g_end); false when the callback stopped it.
template <class L>
bool embed_groups(const Walk& w, const uint8_t* stream, int64_t g, int64_t g_end, Reporter* rep) {
    constexpr int P = L::P;
    constexpr int B = L::B;
    return walk_groups<P>(
        w, g, g_end,
        [&](uint8_t* px, int64_t first, int64_t n) {
            return run_with_progress<L, 1>(rep, px, first, n, stream,
                                           [&](uint8_t* p, int64_t f, int64_t count) {
                                               L::put_run(p, stream + f * L::S, count);
                                           });
        },
        [&](uint8_t* const* px, int64_t group) {
            // Work on a copy of the group's pixels; only the existing ones are written back.
            uint8_t tmp[P * B] = {};
            for (int j = 0; j < P; ++j) {
                if (px[j])
                    std::memcpy(tmp + j * B, px[j], B);
            }
            L::put(tmp, stream + group * L::S);
            for (int j = 0; j < P; ++j) {
                if (px[j])
                    std::memcpy(px[j], tmp + j * B, B);
            }
            if (rep != nullptr)
                rep->report(group, 1);
            return rep == nullptr || !rep->stopped;
        });
}

// Decodes groups [g, g_end) to out[0 ...], a missing pixel reading as 0; false when the
// callback stopped it.
template <class L>
bool extract_groups(const Walk& w, uint8_t* out, int64_t g, int64_t g_end,
                    Reporter* rep = nullptr) {
    constexpr int P = L::P;
    constexpr int B = L::B;
    return walk_groups<P>(
        w, g, g_end,
        [&](uint8_t* px, int64_t first, int64_t n) {
            return run_with_progress<L, 0>(rep, px, first, n, nullptr,
                                           [&](uint8_t* p, int64_t f, int64_t count) {
                                               L::get_run(p, out + (f - g) * L::S, count);
                                           });
        },
        [&](uint8_t* const* px, int64_t group) {
            uint8_t tmp[P * B] = {};
            for (int j = 0; j < P; ++j) {
                if (px[j])
                    std::memcpy(tmp + j * B, px[j], B);
            }
            L::get(tmp, out + (group - g) * L::S);
            if (rep != nullptr)
                rep->report(group, 1);
            return rep == nullptr || !rep->stopped;
        });
}

template <class L>
void embed_with(const Walk& w, const uint8_t* stream, int64_t length, const ProgressCallback& cb) {
    constexpr int64_t S = L::S;
    const int64_t groups = std::min((length + S - 1) / S, groups_with_first_pixel(w.pixels, L::P));
    Reporter rep{cb, S, 0, length - 1};
    embed_groups<L>(w, stream, 0, groups, cb ? &rep : nullptr);
}

int32_t read_le32(const uint8_t* p) {
    return static_cast<int32_t>(load_le32(p));
}

// Room for `size` bytes in an empty buffer, or false when the memory cannot be had. The buffer
// then grows into it round by round, so each part is zeroed just before it is written, while
// it is in the cache. A large buffer is backed by huge pages where the system offers them,
// which saves a page fault per 4 KiB.
bool reserve(std::vector<uint8_t>& buffer, size_t size) {
    try {
        buffer.reserve(size);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    advise_huge_pages(buffer.data(), size);
    return true;
}

// Layouts that carry one byte per group: the header first, then the data byte by byte.
template <class L>
int extract_bytewise(const Walk& w, int64_t capacity, const ProgressCallback& cb,
                     std::vector<uint8_t>& data, bool& no_memory) {
    static_assert(L::S == 1);
    const int64_t whole_groups = w.pixels / L::P;
    uint8_t header[8];
    if (whole_groups < 4)
        return 0;
    extract_groups<L>(w, header, 0, 4);
    if (std::memcmp(header, kPayloadMagic, 4) != 0)
        return 0;
    if (whole_groups < 8)
        return 0;
    extract_groups<L>(w, header + 4, 4, 8);
    const int64_t length = read_le32(header + 4);
    // A length beyond what the image can hold is no payload; refusing it here also keeps a
    // crafted image from making us reserve up to 2 GiB.
    if (length < 1 || length > capacity - kPayloadHeaderSize)
        return 0;
    if (8 + length > whole_groups)
        return 0;
    std::vector<uint8_t> out;
    if (!reserve(out, static_cast<size_t>(length))) {
        no_memory = true;
        return 0;
    }
    Reporter rep{cb, 1, 8, length - 1};
    for (int64_t i = 0; i < length;) {
        const int64_t n = std::min(kChunkGroups, length - i);
        out.resize(static_cast<size_t>(i + n));
        if (!extract_groups<L>(w, out.data() + i, 8 + i, 8 + i + n, cb ? &rep : nullptr)) {
            data.clear();
            return 1;
        }
        i += n;
    }
    data.swap(out);
    return 1;
}

// Layouts that carry two or three bytes per group: the header ends inside a group, so the
// group after the one that completes the header is always read, and the progress calls count
// stream offsets, header included.
template <class L>
int extract_grouped(const Walk& w, int64_t capacity, const ProgressCallback& cb,
                    std::vector<uint8_t>& data, bool& no_memory) {
    constexpr int64_t S = L::S;
    static_assert(S == 2 || S == 3);
    constexpr int64_t header_groups = (kPayloadHeaderSize + S - 1) / S;
    const int64_t groups = groups_with_first_pixel(w.pixels, L::P);
    if (groups < header_groups)
        return 0;
    uint8_t start[header_groups * S];
    extract_groups<L>(w, start, 0, header_groups);
    const int64_t length = read_le32(start + 4);
    if (std::memcmp(start, kPayloadMagic, 4) != 0 || length < 1 ||
        length > capacity - kPayloadHeaderSize) {
        return 0;
    }
    const int64_t end_group =
        std::max(header_groups + 1, (length + kPayloadHeaderSize + S - 1) / S);
    if (end_group > groups)
        return 0;
    // The data bytes that the header groups already hold, then whole groups up to the end.
    constexpr int64_t carried = header_groups * S - kPayloadHeaderSize;
    std::vector<uint8_t> out;
    if (!reserve(out, static_cast<size_t>(end_group * S - kPayloadHeaderSize))) {
        no_memory = true;
        return 0;
    }
    out.assign(start + kPayloadHeaderSize, start + kPayloadHeaderSize + carried);
    Reporter rep{cb, S, 0, length - 1};
    for (int64_t g = header_groups; g < end_group;) {
        const int64_t n = std::min(kChunkGroups, end_group - g);
        const int64_t at = g * S - kPayloadHeaderSize;
        out.resize(static_cast<size_t>(at + n * S));
        if (!extract_groups<L>(w, out.data() + at, g, g + n, cb ? &rep : nullptr))
            return 0;
        g += n;
    }
    out.resize(static_cast<size_t>(length));
    data.swap(out);
    return 1;
}

template <class L>
int extract_with(const Walk& w, int64_t capacity, const ProgressCallback& cb,
                 std::vector<uint8_t>& data, bool& no_memory) {
    if constexpr (L::S == 1) {
        return extract_bytewise<L>(w, capacity, cb, data, no_memory);
    } else {
        return extract_grouped<L>(w, capacity, cb, data, no_memory);
    }
}

// Runs `fn.template operator()<Layout>()` for the layout of (bits, depth, use alpha); false
// when the combination selects none.
template <class Fn>
bool with_layout(int64_t bits, int depth, bool use_alpha, Fn&& fn) {
    const int channels = static_cast<int>(stego_channel_count(depth, use_alpha));
    if (channels == 0)
        return false;
    const bool wide = depth == 32;
    if (channels == 4) {
        switch (bits) {
            case 1:
                fn.template operator()<layouts::Bits1Channels4>();
                return true;
            case 2:
                fn.template operator()<layouts::Bits2Channels4>();
                return true;
            case 3:
                fn.template operator()<layouts::Bits3Channels4>();
                return true;
            case 4:
                fn.template operator()<layouts::Bits4Channels4>();
                return true;
            default:
                return false;
        }
    }
    switch (bits) {
        case 1:
            wide ? fn.template operator()<layouts::Bits1Channels3<4>>()
                 : fn.template operator()<layouts::Bits1Channels3<3>>();
            return true;
        case 2:
            wide ? fn.template operator()<layouts::Bits2Channels3<4>>()
                 : fn.template operator()<layouts::Bits2Channels3<3>>();
            return true;
        case 3:
            wide ? fn.template operator()<layouts::Bits3Channels3<4>>()
                 : fn.template operator()<layouts::Bits3Channels3<3>>();
            return true;
        case 4:
            wide ? fn.template operator()<layouts::Bits4Channels3<4>>()
                 : fn.template operator()<layouts::Bits4Channels3<3>>();
            return true;
        default:
            return false;
    }
}

}  // namespace

int stego_embed(StegoContext& context) {
    PixelAccess access(context.image.get());
    if (!access)
        return 0;
    const Walk w = open_walk();
    const int64_t length = context.payload ? context.payload_length : 0;
    if (length <= 0 || w.base == nullptr)
        return 1;
    const uint8_t* stream = context.payload.get();
    const ProgressCallback cb = context.progress_callback;
    with_layout(context.bits_per_color, pixel_buffer_depth(), context.use_alpha != 0,
                [&]<class L>() { embed_with<L>(w, stream, length, cb); });
    return 1;
}

int stego_extract(StegoContext& context, std::vector<uint8_t>& data) {
    PixelAccess access(context.image.get());
    if (!access)
        return 0;
    const Walk w = open_walk();
    if (w.base == nullptr)
        return 0;
    const int depth = pixel_buffer_depth();
    const bool use_alpha = context.use_alpha != 0;
    const int64_t capacity = stego_capacity_for(pixel_buffer_width(), pixel_buffer_height(), depth,
                                                use_alpha, context.bits_per_color);
    const ProgressCallback cb = context.progress_callback;
    int result = 0;
    bool no_memory = false;
    with_layout(context.bits_per_color, depth, use_alpha,
                [&]<class L>() { result = extract_with<L>(w, capacity, cb, data, no_memory); });
    context.out_of_memory = context.out_of_memory || no_memory;
    return result;
}

}  // namespace corvane
