// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/jp2_decoder.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"

namespace corvane {

namespace {

constexpr uint8_t kJp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'};
constexpr uint8_t kCodestreamSignature[4] = {0xff, 0x4f, 0xff, 0x51};  // SOC, then SIZ
constexpr uint64_t kMaxWorkingSet = uint64_t{1} << 30;
// Even a flat picture needs some bytes per code-block; a few hundred bytes declaring a hundred
// million pixels are a decompression bomb, which OpenJPEG would spend seconds filling in.
constexpr uint64_t kMaxPixelsPerByte = 65536;

// OpenJPEG keeps about 12 KiB for every tile the header declares as soon as it reads the header,
// before a byte of the tiles: a few bytes declaring tiles of 8 x 8 pixels over a 10248 x 384
// picture take 730 MiB. Real files use tiles of 256 pixels square or more.
constexpr uint64_t kMaxTiles = 4096;
// A tile needs at least its tile-part header (SOT, 12 bytes) and the start of its data (SOD).
constexpr uint64_t kLeastTileBytes = 14;

// The codestream: all of a raw codestream, or the contents of a .jp2 file's first jp2c box.
// False when the boxes run past the data or no codestream box is found.
bool find_codestream(const uint8_t* data, size_t size, const uint8_t*& stream, size_t& length) {
    if (size >= 4 && data[0] == 0xff && data[1] == 0x4f) {
        stream = data;
        length = size;
        return true;
    }
    for (size_t pos = 0; size - pos >= 8;) {
        uint64_t box = load_be32(data + pos);
        size_t header = 8;
        if (box == 1) {
            if (size - pos < 16)
                return false;
            box = uint64_t{load_be32(data + pos + 8)} << 32 | load_be32(data + pos + 12);
            header = 16;
        } else if (box == 0) {
            box = size - pos;  // the last box runs to the end
        }
        if (box < header || box > size - pos)
            return false;
        if (std::memcmp(data + pos + 4, "jp2c", 4) == 0) {
            stream = data + pos + header;
            length = static_cast<size_t>(box) - header;
            return true;
        }
        pos += static_cast<size_t>(box);
    }
    return false;
}

// OpenJPEG's bookkeeping for one code-block, which it keeps for every code-block of a tile
// before decoding it: code-blocks of 4 x 4 samples over a 10248 x 384 picture of four
// components take 390 MiB for a file of 93 bytes.
constexpr uint64_t kCodeBlockBytes = 512;
constexpr uint64_t kMaxCodeBlockBytes = uint64_t{256} << 20;

// The smallest code-block (log2 of its samples) that the COD and COC markers of one header
// declare, walking its marker segments from `pos` to the first of SOT or SOD; `pos` ends there.
// False when a segment runs past the stream.
bool smallest_code_block(const uint8_t* stream, size_t length, size_t& pos, uint32_t components,
                         int& smallest) {
    while (length - pos >= 4 && stream[pos] == 0xff) {
        const uint8_t marker = stream[pos + 1];
        if (marker == 0x90 || marker == 0x93)  // SOT, SOD
            return true;
        const size_t segment = load_be16(stream + pos + 2);
        if (segment < 2 || segment > length - pos - 2)
            return false;
        const uint8_t* body = stream + pos + 4;
        const size_t body_length = segment - 2;
        // COD: Scod, progression, layers (2), transform; then levels, xcb, ycb. COC: the
        // component (1 byte, 2 past 256 components), Scoc; then levels, xcb, ycb.
        const size_t at = marker == 0x52 ? 5 : marker == 0x53 ? (components > 256 ? 3 : 2) : 0;
        if (at > 0) {
            if (body_length < at + 3)
                return false;
            smallest = std::min(smallest, (body[at + 1] & 0x0f) + (body[at + 2] & 0x0f) + 4);
        }
        pos += 2 + segment;
    }
    return true;
}

// Whether the tiles and code-blocks the codestream declares are few enough for OpenJPEG to take
// on, and the tiles no more than its bytes can hold: checked from the markers before OpenJPEG
// reads them, since it takes their memory as it reads. None when they are; TooLarge for too
// many; Damaged for markers that run past the stream.
LoadError layout_refusal(const uint8_t* data, size_t size) {
    const uint8_t* stream = nullptr;
    size_t length = 0;
    // SOC, SIZ and its fields up to the number of components.
    if (!find_codestream(data, size, stream, length) || length < 42 || stream[0] != 0xff ||
        stream[1] != 0x4f || stream[2] != 0xff || stream[3] != 0x51) {
        return LoadError::Damaged;
    }
    const uint64_t width = load_be32(stream + 8);
    const uint64_t height = load_be32(stream + 12);
    const uint64_t tile_width = load_be32(stream + 24);
    const uint64_t tile_height = load_be32(stream + 28);
    const uint64_t tile_x0 = load_be32(stream + 32);
    const uint64_t tile_y0 = load_be32(stream + 36);
    const uint32_t components = load_be16(stream + 40);
    if (tile_width == 0 || tile_height == 0 || width <= tile_x0 || height <= tile_y0 ||
        components == 0) {
        return LoadError::Damaged;
    }
    const uint64_t tiles = ((width - tile_x0 + tile_width - 1) / tile_width) *
                           ((height - tile_y0 + tile_height - 1) / tile_height);
    if (tiles > kMaxTiles || tiles * kLeastTileBytes > length)
        return LoadError::TooLarge;
    // The main header, then every tile-part header: a tile may declare smaller code-blocks.
    int smallest = 30;
    size_t pos = 4 + load_be16(stream + 4);
    if (pos > length || !smallest_code_block(stream, length, pos, components, smallest))
        return LoadError::Damaged;
    while (length - pos >= 12 && stream[pos] == 0xff && stream[pos + 1] == 0x90) {
        const size_t start = pos;
        // Psot: the tile-part's length, 0 to the end.
        const uint64_t part = load_be32(stream + pos + 6);
        pos += 12;
        if (!smallest_code_block(stream, length, pos, components, smallest))
            return LoadError::Damaged;
        if (part == 0 || part > length - start)
            break;
        pos = start + static_cast<size_t>(part);
    }
    const uint64_t samples = (width - std::min(width, uint64_t{load_be32(stream + 16)})) *
                             (height - std::min(height, uint64_t{load_be32(stream + 20)})) *
                             components;
    return (samples >> smallest) * kCodeBlockBytes <= kMaxCodeBlockBytes ? LoadError::None
                                                                         : LoadError::TooLarge;
}

struct Source {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

OPJ_SIZE_T read_fn(void* buffer, OPJ_SIZE_T length, void* user) {
    auto* s = static_cast<Source*>(user);
    if (s->pos >= s->size)
        return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = std::min(length, s->size - s->pos);
    std::memcpy(buffer, s->data + s->pos, n);
    s->pos += n;
    return n;
}

OPJ_OFF_T skip_fn(OPJ_OFF_T length, void* user) {
    auto* s = static_cast<Source*>(user);
    if (length < 0 || static_cast<uint64_t>(length) > s->size - s->pos)
        return -1;
    s->pos += static_cast<size_t>(length);
    return length;
}

OPJ_BOOL seek_fn(OPJ_OFF_T offset, void* user) {
    auto* s = static_cast<Source*>(user);
    if (offset < 0 || static_cast<uint64_t>(offset) > s->size)
        return OPJ_FALSE;
    s->pos = static_cast<size_t>(offset);
    return OPJ_TRUE;
}

void quiet(const char*, void*) {}

struct Resources {
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    ~Resources() {
        if (image)
            opj_image_destroy(image);
        if (stream)
            opj_stream_destroy(stream);
        if (codec)
            opj_destroy_codec(codec);
    }
};

// One component's sample for picture pixel (x, y), scaled to 8 bits.
struct Plane {
    const opj_image_comp_t* comp;
    int64_t dx, dy;

    uint8_t at(int64_t x, int64_t y) const {
        const int64_t cx = std::min<int64_t>(comp->w - 1, x / dx);
        const int64_t cy = std::min<int64_t>(comp->h - 1, y / dy);
        int64_t v = comp->data[cy * comp->w + cx];
        const int prec = static_cast<int>(comp->prec);
        if (comp->sgnd)
            v += int64_t{1} << (prec - 1);
        if (prec > 8) {
            v >>= prec - 8;
        } else if (prec < 8) {
            v = v * 255 / ((int64_t{1} << prec) - 1);
        }
        return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
    }
};

uint8_t clamp8(double v) {
    return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
}

// A silent decompressor for a .jp2 file or a raw codestream, reading from `source`.
bool open_decoder(Resources& r, Source& source, bool codestream) {
    r.codec = opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    if (r.codec == nullptr)
        return false;
    opj_set_info_handler(r.codec, quiet, nullptr);
    opj_set_warning_handler(r.codec, quiet, nullptr);
    opj_set_error_handler(r.codec, quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(r.codec, &parameters))
        return false;
    r.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    if (r.stream == nullptr)
        return false;
    opj_stream_set_read_function(r.stream, read_fn);
    opj_stream_set_skip_function(r.stream, skip_fn);
    opj_stream_set_seek_function(r.stream, seek_fn);
    opj_stream_set_user_data(r.stream, &source, nullptr);
    opj_stream_set_user_data_length(r.stream, source.size);
    return true;
}

// The header's picture size, when it is one we decode: 1 to 4 components, within the image
// limits, the decoder's working set and the pixels a file of `file_size` bytes can carry.
bool header_acceptable(const opj_image_t& header, size_t file_size, int64_t& width,
                       int64_t& height) {
    if (header.x1 <= header.x0 || header.y1 <= header.y0 || header.numcomps < 1 ||
        header.numcomps > 4) {
        return false;
    }
    width = header.x1 - header.x0;
    height = header.y1 - header.y0;
    return image_size_ok(width, height, 32) &&
           static_cast<uint64_t>(width * height) * 4 * header.numcomps <= kMaxWorkingSet &&
           static_cast<uint64_t>(width * height) / kMaxPixelsPerByte <= file_size;
}

// The decoded components as a 24-bit image, or a 32-bit one when a component beyond the colour
// ones is alpha; null for colour spaces we do not convert or components we cannot sample.
ImagePtr to_pixel_image(const opj_image_t& img, int64_t width, int64_t height, LoadError* error) {
    // After decoding, a palette may have turned one component into three.
    const uint32_t n = img.numcomps;
    if (n < 1 || n > 4)
        return nullptr;
    Plane planes[4];
    for (uint32_t c = 0; c < n; ++c) {
        const opj_image_comp_t& comp = img.comps[c];
        if (comp.data == nullptr || comp.w == 0 || comp.h == 0 || comp.dx == 0 || comp.dy == 0 ||
            comp.prec < 1 || comp.prec > 31) {
            return nullptr;
        }
        planes[c] = Plane{&comp, comp.dx, comp.dy};
    }
    const bool color = n >= 3 && img.color_space != OPJ_CLRSPC_GRAY;
    const uint32_t color_count = color ? 3 : 1;
    const bool alpha = n > color_count;
    if (img.color_space == OPJ_CLRSPC_CMYK || img.color_space == OPJ_CLRSPC_EYCC)
        return nullptr;
    const bool ycc = color && img.color_space == OPJ_CLRSPC_SYCC;

    ImagePtr image = Image::allocate(width, height, alpha ? 32 : 24);
    if (!image) {
        set_load_error(error, allocation_refusal(width, height, alpha ? 32 : 24));
        return nullptr;
    }
    const int bpp = image->bytes_per_pixel();
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* row = image->row(height - 1 - y);
        for (int64_t x = 0; x < width; ++x) {
            uint8_t* d = row + x * bpp;
            if (!color) {
                d[0] = d[1] = d[2] = planes[0].at(x, y);
            } else if (ycc) {
                const double luma = planes[0].at(x, y);
                const double cb = planes[1].at(x, y) - 128.0;
                const double cr = planes[2].at(x, y) - 128.0;
                d[0] = clamp8(luma + 1.772 * cb);
                d[1] = clamp8(luma - 0.344136 * cb - 0.714136 * cr);
                d[2] = clamp8(luma + 1.402 * cr);
            } else {
                d[0] = planes[2].at(x, y);
                d[1] = planes[1].at(x, y);
                d[2] = planes[0].at(x, y);
            }
            if (alpha)
                d[3] = planes[color_count].at(x, y);
        }
    }
    return image;
}

}  // namespace

bool is_jp2(const uint8_t* data, size_t size) {
    return (size >= sizeof(kJp2Signature) &&
            std::memcmp(data, kJp2Signature, sizeof(kJp2Signature)) == 0) ||
           (size >= sizeof(kCodestreamSignature) &&
            std::memcmp(data, kCodestreamSignature, sizeof(kCodestreamSignature)) == 0);
}

ImagePtr decode_jp2(const uint8_t* data, size_t size, LoadError* error) {
    set_load_error(error, LoadError::Damaged);
    if (!is_jp2(data, size))
        return nullptr;
    if (const LoadError refusal = layout_refusal(data, size); refusal != LoadError::None) {
        set_load_error(error, refusal);
        return nullptr;
    }
    Source source{data, size, 0};
    Resources r;
    if (!open_decoder(r, source, data[0] == 0xff))
        return nullptr;
    if (!opj_read_header(r.stream, r.codec, &r.image) || r.image == nullptr)
        return nullptr;
    int64_t width = 0;
    int64_t height = 0;
    if (!header_acceptable(*r.image, size, width, height)) {
        if (width > 0 && height > 0 && !image_size_ok(width, height, 32))
            set_load_error(error, LoadError::TooLarge);
        return nullptr;
    }
    if (!opj_decode(r.codec, r.stream, r.image) || !opj_end_decompress(r.codec, r.stream)) {
        return nullptr;
    }
    ImagePtr image = to_pixel_image(*r.image, width, height, error);
    if (image)
        set_load_error(error, LoadError::None);
    return image;
}

}  // namespace corvane
