// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/stored_picture.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "common/byte_order.h"

namespace corvane {

namespace {

constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t kJp2[12] = {0, 0, 0, 0x0c, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'};

bool starts_with(const uint8_t* data, size_t size, const uint8_t* prefix, size_t length) {
    return size >= length && std::memcmp(data, prefix, length) == 0;
}

void describe_png(const uint8_t* data, size_t size, StoredPicture& picture) {
    static const char* const kKept[] = {"gAMA", "cHRM", "sRGB", "iCCP", "pHYs"};
    size_t at = 8;
    int colour_type = -1;
    while (at + 12 <= size) {
        const uint32_t length = load_be32(data + at);
        if (length > size - at - 12)
            break;
        const uint8_t* type = data + at + 4;
        const uint8_t* body = data + at + 8;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            break;
        const bool crc_ok =
            crc32(crc32(0, nullptr, 0), type, static_cast<uInt>(length) + 4) == load_be32(body + length);
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
            picture.sample_bits = body[8];
            colour_type = body[9];
            picture.gray = colour_type == 0 || colour_type == 4;
            picture.alpha = colour_type == 4 || colour_type == 6;
            picture.palette = colour_type == 3;
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            picture.colour_key = colour_type == 0 || colour_type == 2;
        } else if (crc_ok) {
            for (const char* kept : kKept) {
                if (std::memcmp(type, kept, 4) == 0)
                    picture.png_chunks.insert(picture.png_chunks.end(), data + at,
                                              data + at + 12 + length);
            }
        }
        at += 12 + size_t{length};
    }
}

void describe_jpeg(const uint8_t* data, size_t size, StoredPicture& picture) {
    picture.lossy = true;
    size_t at = 2;
    while (at + 4 <= size && data[at] == 0xff) {
        const uint8_t marker = data[at + 1];
        const size_t length = load_be16(data + at + 2);
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 &&
                           marker != 0xc8 && marker != 0xcc;
        if (frame && at + 10 <= size) {
            picture.gray = data[at + 9] == 1;
            return;
        }
        if (marker == 0xda || length < 2)
            return;
        at += 2 + length;
    }
}

// A JPEG 2000 codestream from its start of codestream marker: SIZ gives the components, COD the
// wavelet (0: irreversible 9-7, lossy).
void describe_codestream(const uint8_t* data, size_t size, StoredPicture& picture) {
    size_t at = 2;
    while (at + 4 <= size && data[at] == 0xff) {
        const uint8_t marker = data[at + 1];
        const size_t length = load_be16(data + at + 2);
        if (marker == 0x51 && at + 40 <= size)
            picture.gray = load_be16(data + at + 38) == 1;
        if (marker == 0x52 && at + 14 <= size) {
            picture.lossy = data[at + 13] == 0;
            return;
        }
        if (marker == 0x90 || marker == 0x93 || length < 2)
            return;
        at += 2 + length;
    }
}

}  // namespace

StoredPicture describe_stored_picture(const uint8_t* data, size_t size) {
    StoredPicture picture;
    if (starts_with(data, size, kPng, sizeof kPng)) {
        picture.format = StoredFormat::Png;
        describe_png(data, size, picture);
    } else if (size >= 30 && data[0] == 'B' && data[1] == 'M') {
        picture.format = StoredFormat::Bmp;
        picture.bmp_bits = load_le16(data + 28);
        picture.palette = picture.bmp_bits <= 8;
    } else if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) {
        picture.format = StoredFormat::Jpeg;
        describe_jpeg(data, size, picture);
    } else if (starts_with(data, size, kJp2, sizeof kJp2) ||
               (size >= 4 && data[0] == 0xff && data[1] == 0x4f && data[2] == 0xff &&
                data[3] == 0x51)) {
        picture.format = StoredFormat::Jpeg2000;
        static const uint8_t kStart[4] = {0xff, 0x4f, 0xff, 0x51};
        const uint8_t* start = std::search(data, data + size, kStart, kStart + 4);
        if (start != data + size)
            describe_codestream(start, static_cast<size_t>(data + size - start), picture);
    } else if (size >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42) ||
                             (data[0] == 'M' && data[1] == 'M' && data[3] == 42))) {
        picture.format = StoredFormat::Tiff;
    } else if (size >= 4 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || data[2] == 2)) {
        picture.format = StoredFormat::Ico;
    }
    return picture;
}

StoredPicture describe_picture_file(const std::string& path, bool* out_of_memory) {
    if (out_of_memory != nullptr)
        *out_of_memory = false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    // No more than the file holds: a small picture needs no probe's worth of memory.
    std::error_code ignored;
    const std::uintmax_t size = std::filesystem::file_size(path, ignored);
    const size_t probe =
        ignored || size > kStoredPictureProbe ? kStoredPictureProbe : static_cast<size_t>(size);
    try {
        std::vector<uint8_t> head(probe);
        file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<size_t>(file.gcount()));
        return describe_stored_picture(head.data(), head.size());
    } catch (const std::bad_alloc&) {
        if (out_of_memory != nullptr)
            *out_of_memory = true;
        return {};
    }
}

}  // namespace corvane
