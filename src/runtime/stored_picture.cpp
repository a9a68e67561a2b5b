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
#include "runtime/bmp_codec.h"
#include "runtime/ico_decoder.h"
#include "runtime/jp2_decoder.h"
#include "runtime/jpeg_decoder.h"
#include "runtime/png_codec.h"
#include "runtime/tga_decoder.h"
#include "runtime/tiff_decoder.h"

namespace corvane {

namespace {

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
        const bool crc_ok = crc32(crc32(0, nullptr, 0), type, static_cast<uInt>(length) + 4) ==
                            load_be32(body + length);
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
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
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
    // The loaders' own tests, in the loaders' order: a file is described as what it loads as.
    StoredPicture picture;
    if (is_png(data, size)) {
        picture.format = StoredFormat::Png;
        describe_png(data, size, picture);
    } else if (is_jpeg(data, size)) {
        picture.format = StoredFormat::Jpeg;
        describe_jpeg(data, size, picture);
    } else if (is_jp2(data, size)) {
        picture.format = StoredFormat::Jpeg2000;
        static const uint8_t kStart[4] = {0xff, 0x4f, 0xff, 0x51};
        const uint8_t* start = std::search(data, data + size, kStart, kStart + 4);
        if (start != data + size)
            describe_codestream(start, static_cast<size_t>(data + size - start), picture);
    } else if (is_tiff(data, size)) {
        picture.format = StoredFormat::Tiff;
    } else if (is_bmp(data, size)) {
        picture.format = StoredFormat::Bmp;
        if (size >= 30) {
            picture.bmp_bits = load_le16(data + 28);
            picture.palette = picture.bmp_bits <= 8;
        }
    } else if (is_ico(data, size)) {
        picture.format = StoredFormat::Ico;
    } else if (is_tga(data, size)) {
        picture.format = StoredFormat::Tga;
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

void note_decoded_alpha(StoredPicture& stored, const Image& loaded) {
    if (stored.format == StoredFormat::Tiff || stored.format == StoredFormat::Tga ||
        stored.format == StoredFormat::Jpeg2000) {
        stored.alpha = !loaded.is_icon() && loaded.depth() == 32;
    }
}

}  // namespace corvane
