#include "runtime/image_io.h"

#include "runtime/bmp_codec.h"
#include "runtime/file_io.h"
#include "runtime/ico_decoder.h"
#include "runtime/jp2_decoder.h"
#include "runtime/jpeg_decoder.h"
#include "runtime/png_codec.h"
#include "runtime/tga_decoder.h"
#include "runtime/tiff_decoder.h"

namespace corvane {

ImagePtr load_image_from_memory(const uint8_t* data, size_t size) {
    if (data == nullptr || size == 0)
        return nullptr;
    // Each format is recognised by its signature; TGA has none and comes last, after a strict
    // check of its header.
    if (is_png(data, size))
        return decode_png(data, size);
    if (is_jpeg(data, size))
        return decode_jpeg(data, size);
    if (is_jp2(data, size))
        return decode_jp2(data, size);
    if (is_tiff(data, size))
        return decode_tiff(data, size);
    if (is_bmp(data, size))
        return decode_bmp(data, size);
    if (is_ico(data, size))
        return decode_ico(data, size);
    if (is_tga(data, size))
        return decode_tga(data, size);
    return nullptr;
}

ImagePtr load_image(const std::string& path) {
    const ReadResult file = read_whole_file(path);
    if (file.status != ReadStatus::Ok)
        return nullptr;
    return load_image_from_memory(file.bytes.data(), file.bytes.size());
}

bool save_image(const Image& image, const std::string& path, SaveFormat format) {
    if (image.is_icon())
        return false;
    AtomicFile file;
    if (!file.open(path))
        return false;
    const bool written =
        format == SaveFormat::Png ? encode_png(image, file) : encode_bmp(image, file);
    return written && file.commit();
}

}  // namespace corvane
