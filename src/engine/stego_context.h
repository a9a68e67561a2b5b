// The steganography engine object: one setting (bits per colour, alpha use), a private copy of
// one image, its measured layout and capacity, and optionally the payload stream to embed.
//
// Calling order: stego_create -> stego_attach_image -> (stego_set_payload) ->
// (stego_set_progress_callback) -> stego_embed or stego_extract (embedding.h) -> stego_free.
// A context is used by one thread at a time; contexts share nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/image.h"

namespace corvane {

// Called once per group of pixels during embedding and extraction, on the thread that runs
// them, with (current, last) as embedding.h describes. Non-zero goes on, 0 stops.
struct ProgressCallback {
    int (*function)(void* user, int64_t current, int64_t last) = nullptr;
    void* user = nullptr;
    explicit operator bool() const { return function != nullptr; }
    int operator()(int64_t current, int64_t last) const { return function(user, current, last); }
};

// "STEN" followed by the data length as a 32-bit little-endian integer.
inline constexpr uint8_t kPayloadMagic[4] = {0x53, 0x54, 0x45, 0x4E};
inline constexpr int64_t kPayloadHeaderSize = 8;

struct StegoContext {
    int64_t bits_per_color = 0;  // 1 to 4
    int64_t use_alpha = 0;       // non-zero: a 32-bit image carries payload in alpha too
    ImagePtr image;              // the private copy of the attached image
    std::unique_ptr<uint8_t[]> payload;  // header + data + 8 zero bytes
    int64_t payload_length = 0;  // T = data length + 8; 0 before a payload is set
    int64_t pixel_format = 0;
    int64_t pitch = 0;
    int64_t bottom_up = 0;
    int64_t width = 0;
    int64_t height = 0;
    int64_t depth = 0;
    int64_t capacity = 0;  // stream bytes the image can house, header included
    ProgressCallback progress_callback;
};

using StegoContextPtr = std::unique_ptr<StegoContext>;

StegoContextPtr stego_create(int64_t bits_per_color, bool use_alpha);
int stego_attach_image(StegoContext& context, const Image* image);
int64_t stego_measure(StegoContext& context);
int64_t stego_capacity_for(int64_t width, int64_t height, int64_t depth, bool use_alpha,
                           int64_t bits_per_color);
int stego_set_payload(StegoContext& context, const uint8_t* data, int64_t length);
void stego_set_progress_callback(StegoContext& context, ProgressCallback callback);
int stego_free(StegoContextPtr& context);

}  // namespace corvane
