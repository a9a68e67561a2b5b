// The eight channel layouts: how the bits of a group of stream bytes are spread over the low
// bits of a group of pixels. This is the stored format of every stego image, so each bit goes
// exactly where the layout's table puts it.
//
// Each layout is a struct with
//   P, S, B   pixels per group, stream bytes per group, bytes per pixel (3 or 4)
//   put(px, s)          writes stream bytes s[0 .. S-1] into the P pixels at px
//   get(px, s)          reads them back into s[0 .. S-1]
//   put_run(px, s, n)   n consecutive groups: pixels px[0 .. n*P*B-1], bytes s[0 .. n*S-1]
//   get_run(px, s, n)   the same for reading
// Within a pixel the bytes are c0 (blue), c1 (green), c2 (red) and, for 4-byte pixels, c3
// (alpha). Writing replaces only the bits of the slots; every other bit of a pixel is kept.
// The 3-channel layouts are instantiated for 3-byte pixels and for 4-byte pixels whose alpha
// byte is left alone.
#pragma once

#include <cstdint>

namespace corvane::layouts {

namespace detail {

// Replaces the bits of `mask` in the channel byte with those of `bits`.
inline void set_slot(uint8_t& channel, unsigned mask, unsigned bits) {
    channel = static_cast<uint8_t>((channel & ~mask) | (bits & mask));
}

// Runs `Layout::put` / `Layout::get` over n consecutive groups.
template <class Layout>
struct GroupLoops {
    static void put_run(uint8_t* px, const uint8_t* s, int64_t n) {
        for (int64_t g = 0; g < n; ++g) {
            Layout::put(px + g * Layout::P * Layout::B, s + g * Layout::S);
        }
    }
    static void get_run(const uint8_t* px, uint8_t* s, int64_t n) {
        for (int64_t g = 0; g < n; ++g) {
            Layout::get(px + g * Layout::P * Layout::B, s + g * Layout::S);
        }
    }
};

}  // namespace detail

// 1 bit per colour, 3 channels: one byte in three pixels; red of the third pixel is not used.
template <int Bpp>
struct Bits1Channels3 : detail::GroupLoops<Bits1Channels3<Bpp>> {
    static constexpr int P = 3, S = 1, B = Bpp;
    static void put(uint8_t* px, const uint8_t* s) {
        const unsigned b = s[0];
        detail::set_slot(px[0], 1, b);
        detail::set_slot(px[1], 1, b >> 1);
        detail::set_slot(px[2], 1, b >> 2);
        detail::set_slot(px[B + 0], 1, b >> 3);
        detail::set_slot(px[B + 1], 1, b >> 4);
        detail::set_slot(px[B + 2], 1, b >> 5);
        detail::set_slot(px[2 * B + 0], 1, b >> 6);
        detail::set_slot(px[2 * B + 1], 1, b >> 7);
    }
    static void get(const uint8_t* px, uint8_t* s) {
        s[0] = static_cast<uint8_t>((px[0] & 1) | (px[1] & 1) << 1 | (px[2] & 1) << 2 |
                                    (px[B + 0] & 1) << 3 | (px[B + 1] & 1) << 4 |
                                    (px[B + 2] & 1) << 5 | (px[2 * B + 0] & 1) << 6 |
                                    (px[2 * B + 1] & 1) << 7);
    }
};

// 2 bits per colour, 3 channels: one byte in two pixels; green and red of the second unused.
template <int Bpp>
struct Bits2Channels3 : detail::GroupLoops<Bits2Channels3<Bpp>> {
    static constexpr int P = 2, S = 1, B = Bpp;
    static void put(uint8_t* px, const uint8_t* s) {
        const unsigned b = s[0];
        detail::set_slot(px[0], 3, b);
        detail::set_slot(px[1], 3, b >> 2);
        detail::set_slot(px[2], 3, b >> 4);
        detail::set_slot(px[B], 3, b >> 6);
    }
    static void get(const uint8_t* px, uint8_t* s) {
        s[0] = static_cast<uint8_t>((px[0] & 3) | (px[1] & 3) << 2 | (px[2] & 3) << 4 |
                                    (px[B] & 3) << 6);
    }
};

// 3 bits per colour, 3 channels: one byte per pixel; red carries only 2 bits.
template <int Bpp>
struct Bits3Channels3 : detail::GroupLoops<Bits3Channels3<Bpp>> {
    static constexpr int P = 1, S = 1, B = Bpp;
    static void put(uint8_t* px, const uint8_t* s) {
        const unsigned b = s[0];
        detail::set_slot(px[0], 7, b);
        detail::set_slot(px[1], 7, b >> 3);
        detail::set_slot(px[2], 3, b >> 6);
    }
    static void get(const uint8_t* px, uint8_t* s) {
        s[0] = static_cast<uint8_t>((px[0] & 7) | (px[1] & 7) << 3 | (px[2] & 3) << 6);
    }
};

// 4 bits per colour, 3 channels: three bytes in two pixels, one nibble per channel, low first.
template <int Bpp>
struct Bits4Channels3 : detail::GroupLoops<Bits4Channels3<Bpp>> {
    static constexpr int P = 2, S = 3, B = Bpp;
    static void put(uint8_t* px, const uint8_t* s) {
        detail::set_slot(px[0], 15, s[0]);
        detail::set_slot(px[1], 15, s[0] >> 4);
        detail::set_slot(px[2], 15, s[1]);
        detail::set_slot(px[B + 0], 15, s[1] >> 4);
        detail::set_slot(px[B + 1], 15, s[2]);
        detail::set_slot(px[B + 2], 15, s[2] >> 4);
    }
    static void get(const uint8_t* px, uint8_t* s) {
        s[0] = static_cast<uint8_t>((px[0] & 15) | (px[1] & 15) << 4);
        s[1] = static_cast<uint8_t>((px[2] & 15) | (px[B + 0] & 15) << 4);
        s[2] = static_cast<uint8_t>((px[B + 1] & 15) | (px[B + 2] & 15) << 4);
    }
};

// 1 bit per colour, 4 channels: one byte in two pixels.
struct Bits1Channels4 : detail::GroupLoops<Bits1Channels4> {
    static constexpr int P = 2, S = 1, B = 4;
    static void put(uint8_t* px, const uint8_t* s) {
        const unsigned b = s[0];
        for (int i = 0; i < 8; ++i)
            detail::set_slot(px[i], 1, b >> i);
    }
    static void get(const uint8_t* px, uint8_t* s) {
        unsigned b = 0;
        for (int i = 0; i < 8; ++i)
            b |= (px[i] & 1u) << i;
        s[0] = static_cast<uint8_t>(b);
    }
};

// 2 bits per colour, 4 channels: one byte per pixel.
struct Bits2Channels4 : detail::GroupLoops<Bits2Channels4> {
    static constexpr int P = 1, S = 1, B = 4;
    static void put(uint8_t* px, const uint8_t* s) {
        const unsigned b = s[0];
        for (int i = 0; i < 4; ++i)
            detail::set_slot(px[i], 3, b >> (2 * i));
    }
    static void get(const uint8_t* px, uint8_t* s) {
        s[0] = static_cast<uint8_t>((px[0] & 3) | (px[1] & 3) << 2 | (px[2] & 3) << 4 |
                                    (px[3] & 3) << 6);
    }
};

// 3 bits per colour, 4 channels: three bytes in two pixels. The 24 stream bits x (x = s0 |
// s1 << 8 | s2 << 16) do not run in plain order: red of the first pixel holds x7 x6 x8 and
// green of the second x15 x17 x16 (highest slot bit first); every other channel holds the next
// three bits in order.
struct Bits3Channels4 : detail::GroupLoops<Bits3Channels4> {
    static constexpr int P = 2, S = 3, B = 4;
    static void put(uint8_t* px, const uint8_t* s) {
        const unsigned x = s[0] | s[1] << 8 | s[2] << 16;
        detail::set_slot(px[0], 7, x);
        detail::set_slot(px[1], 7, x >> 3);
        detail::set_slot(px[2], 7, (x >> 5 & 6) | (x >> 8 & 1));
        detail::set_slot(px[3], 7, x >> 9);
        detail::set_slot(px[4], 7, x >> 12);
        detail::set_slot(px[5], 7, (x >> 13 & 4) | (x >> 16 & 3));
        detail::set_slot(px[6], 7, x >> 18);
        detail::set_slot(px[7], 7, x >> 21);
    }
    static void get(const uint8_t* px, uint8_t* s) {
        const unsigned x = (px[0] & 7u) | (px[1] & 7u) << 3 | (px[2] & 6u) << 5 |
                           (px[2] & 1u) << 8 | (px[3] & 7u) << 9 | (px[4] & 7u) << 12 |
                           (px[5] & 4u) << 13 | (px[5] & 3u) << 16 | (px[6] & 7u) << 18 |
                           (px[7] & 7u) << 21;
        s[0] = static_cast<uint8_t>(x);
        s[1] = static_cast<uint8_t>(x >> 8);
        s[2] = static_cast<uint8_t>(x >> 16);
    }
};

// 4 bits per colour, 4 channels: two bytes per pixel, one nibble per channel, low first.
struct Bits4Channels4 : detail::GroupLoops<Bits4Channels4> {
    static constexpr int P = 1, S = 2, B = 4;
    static void put(uint8_t* px, const uint8_t* s) {
        detail::set_slot(px[0], 15, s[0]);
        detail::set_slot(px[1], 15, s[0] >> 4);
        detail::set_slot(px[2], 15, s[1]);
        detail::set_slot(px[3], 15, s[1] >> 4);
    }
    static void get(const uint8_t* px, uint8_t* s) {
        s[0] = static_cast<uint8_t>((px[0] & 15) | (px[1] & 15) << 4);
        s[1] = static_cast<uint8_t>((px[2] & 15) | (px[3] & 15) << 4);
    }
};

}  // namespace corvane::layouts
