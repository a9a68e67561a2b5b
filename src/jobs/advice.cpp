// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/advice.h"

#include <cstdio>
#include <cstdlib>

#include "engine/stego_context.h"
#include "jobs/byte_buffer.h"
#include "jobs/format_size.h"
#include "jobs/messages.h"
#include "jobs/room.h"
#include "jobs/strong_step.h"
#include "runtime/file_io.h"
#include "runtime/image_io.h"
#include "runtime/stored_picture.h"
#include "strong/strong_codec.h"
#include "transforms/compression/compressed_layer.h"

namespace corvane {

namespace {

// Bytes left free beyond the format's own, so that an advised setting is not filled to the last
// byte.
constexpr int64_t kAdviceSpare = 8;

std::string percent_text(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

const char* yes_no(int64_t flag) {
    return flag != 0 ? "Yes" : "No";
}

}  // namespace

const char* advice_failure_message(const AppState& state) {
    if (state.advice.out_of_memory)
        return kMessageNoMemory;
    const Image* image = state.current_image.get();
    if (image && image->width() * image->height() < kStegoMinimumPixels)
        return kMessageAdviceImageTooSmall;
    return kMessageAdviceFailed;
}

bool calculate_advice(AdviceResult& result, const AppState& state, const std::string& image_path,
                      const std::string& data_path, bool strong, bool encrypt) {
    result = AdviceResult{};
    if (!state.current_image)
        return false;

    int64_t n = 0;
    int64_t m = 0;
    {
        ReadResult data = read_whole_file(data_path);
        if (data.status != ReadStatus::Ok) {
            result.out_of_memory = data.status == ReadStatus::NoMemory;
            return false;
        }
        n = static_cast<int64_t>(data.bytes.size());
        ByteBuffer layer = ByteBuffer::zeroed(data.bytes.size() + kCompressedLayerSlack, false);
        if (!layer.ok()) {
            result.out_of_memory = true;
            return false;
        }
        m = build_compressed_layer(data.bytes.data(), layer.data(), static_cast<int32_t>(n),
                                   layer.size());
    }
    const bool compression_works = m > 0;

    LoadError load_error = LoadError::None;
    ImagePtr image = load_image(image_path, &load_error);
    if (!image) {
        result.out_of_memory = load_error == LoadError::NoMemory;
        return false;
    }
    if (strong) {
        // The strong mode takes the picture as it is: only compression is left to choose.
        AppState carrier;
        carrier.current_image = std::move(image);
        bool out_of_memory = false;
        carrier.current_stored = describe_picture_file(image_path, &out_of_memory);
        if (out_of_memory) {
            result.out_of_memory = true;
            return false;
        }
        note_decoded_alpha(carrier.current_stored, *carrier.current_image);
        JobSettings tried;
        tried.strong = true;
        const Room room = room_for(tried, carrier);
        result.strong = 1;
        result.strong_kind =
            strong_carrier_rule(carrier.current_stored, *carrier.current_image).kind;
        result.data_size = n;
        result.space = room.capacity;
        result.safe_space = strong_safe_room(carrier);
        const bool plain_fits = room.fits(n);
        const bool packed_fits = compression_works && room.fits(m);
        if (!plain_fits && !packed_fits)
            return true;
        result.found = 1;
        // Less data is fewer changes: compress whenever it makes the data smaller.
        result.compress = packed_fits && (m < n || !plain_fits) ? 1 : 0;
        result.compressed_size = m;
        return true;
    }
    const int64_t width = image->width();
    const int64_t height = image->height();
    const int64_t depth = image->depth();
    // An icon houses nothing until it is converted to a pixel image, whatever its depth.
    const bool icon = image->is_icon();
    image.reset();

    result.data_size = n;
    if (compression_works && n >= m) {
        result.compress = 1;
        result.compressed_size = m;
    }
    auto room_at = [&](BitsPerColor bits, int64_t at_depth, bool alpha) {
        JobSettings tried;
        tried.encrypt = encrypt;
        tried.bits_per_color = bits;
        tried.use_alpha = alpha;
        return room_for(tried, width, height, at_depth);
    };
    // Whether the payload fits with kAdviceSpare bytes to spare, compressed or not.
    auto fits = [&](const Room& room) {
        const int64_t free = room.payload_room() - kAdviceSpare;
        return (compression_works && free >= m) || free >= n;
    };
    auto plain_fits = [&](const Room& room) { return room.payload_room() - kAdviceSpare >= n; };

    for (BitsPerColor bits = kMinBitsPerColor; bits <= kMaxBitsPerColor; ++bits) {
        const Room plain = room_at(bits, 24, false);
        const Room alpha = room_at(bits, 32, true);
        if (fits(plain)) {
            result.compress = plain_fits(plain) ? 0 : 1;
            result.use_alpha = 0;
            result.convert32 = icon ? 1 : 0;
            result.space = plain.capacity;
        } else if (fits(alpha)) {
            result.compress = plain_fits(alpha) ? 0 : 1;
            result.use_alpha = 1;
            result.convert32 = icon || depth != 32 ? 1 : 0;
            result.space = alpha.capacity;
        } else {
            continue;
        }
        result.found = 1;
        result.bits_per_color = bits;
        break;
    }
    return true;
}

std::vector<AdviceRow> advice_rows(const AdviceResult& result, SizeText size_text) {
    if (size_text == nullptr)
        size_text = two_decimal_size;
    std::vector<AdviceRow> rows;
    if (result.strong != 0) {
        rows.push_back({"Compress data", yes_no(result.compress)});
        rows.push_back({"Original size", size_text(result.data_size)});
        if (result.compress != 0)
            rows.push_back({"Compressed size", size_text(result.compressed_size)});
        rows.push_back({"Space when following advice", size_text(result.space)});
        const int64_t hidden =
            (result.compress != 0 ? result.compressed_size : result.data_size) + kStrongOverhead;
        const float share =
            result.safe_space == 0
                ? 0.0f
                : static_cast<float>(hidden) / static_cast<float>(result.safe_space) * 100.0f;
        rows.push_back({"Share of the picture's safe capacity used (lower is safer)",
                        percent_text(share) + "%"});
        return rows;
    }
    rows.push_back({"Bits per color", std::to_string(result.bits_per_color)});
    rows.push_back({"Use alpha channel", yes_no(result.use_alpha)});
    rows.push_back({"Convert to 32-bit image", yes_no(result.convert32)});
    rows.push_back({"Compress data", yes_no(result.compress)});
    rows.push_back({"Original size", size_text(result.data_size)});
    if (result.compress != 0) {
        const float saving =
            result.data_size == 0
                ? 0.0f
                : static_cast<float>(std::llabs(result.data_size - result.compressed_size)) /
                      static_cast<float>(result.data_size) * 100.0f;
        rows.push_back({"Compressed size", size_text(result.compressed_size) + " (" +
                                               percent_text(saving) + "% smaller)"});
    }
    rows.push_back({"Space when following advice", size_text(result.space)});
    const int64_t used = result.compress != 0 ? result.compressed_size : result.data_size;
    const float coverage =
        result.space == 0 ? 0.0f
                          : static_cast<float>(used) / static_cast<float>(result.space) * 100.0f;
    rows.push_back({"Data coverage (high % is better for security)", percent_text(coverage) + "%"});
    return rows;
}

}  // namespace corvane
