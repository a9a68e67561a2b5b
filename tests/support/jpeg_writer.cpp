// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/jpeg_writer.h"

#include <cstdlib>

// jpeglib.h needs FILE and size_t declared first.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace corvane::test {

// Compresses the rows that fill_row writes into an in-memory JPEG and returns its bytes; when
// luminance_table is non-null it receives table 0's 64 quantisation steps as chosen by the quality
// setting.
std::vector<uint8_t> write_jpeg(const JpegSettings& settings,
                                const std::function<void(int y, uint8_t* row)>& fill_row,
                                std::array<uint16_t, 64>* luminance_table) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    // libjpeg's memory destination allocates and grows this buffer itself and sets size only when
    // compression finishes, so the bytes are copied out before the buffer is freed with std::free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(settings.width);
    cinfo.image_height = static_cast<JDIMENSION>(settings.height);
    switch (settings.channels) {
        case JpegChannels::Gray:
            cinfo.input_components = 1;
            cinfo.in_color_space = JCS_GRAYSCALE;
            break;
        case JpegChannels::Rgb:
            cinfo.input_components = 3;
            cinfo.in_color_space = JCS_RGB;
            break;
        case JpegChannels::Cmyk:
            cinfo.input_components = 4;
            cinfo.in_color_space = JCS_CMYK;
            break;
    }
    // jpeg_set_defaults reads in_color_space, so it must come after the switch above.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, settings.quality, TRUE);
    // Setting every component to 1x1 sampling turns off the chroma subsampling that the defaults
    // choose.
    if (settings.full_resolution) {
        for (int c = 0; c < cinfo.num_components; ++c) {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    if (settings.channels == JpegChannels::Cmyk && !settings.adobe_marker)
        cinfo.write_Adobe_marker = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    if (luminance_table != nullptr) {
        for (int i = 0; i < 64; ++i)
            (*luminance_table)[static_cast<size_t>(i)] = cinfo.quant_tbl_ptrs[0]->quantval[i];
    }
    std::vector<uint8_t> row(static_cast<size_t>(settings.width) *
                             static_cast<size_t>(cinfo.input_components));
    // next_scanline starts at 0 and grows by one per write, so fill_row is called once per row,
    // top to bottom, into the same reused buffer.
    while (cinfo.next_scanline < cinfo.image_height) {
        fill_row(static_cast<int>(cinfo.next_scanline), row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Finishing flushes the last data and sets size; the copy must precede destroy and free.
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return bytes;
}

std::vector<uint8_t> write_jpeg_of(const Image& image, int quality, bool gray,
                                   std::array<uint16_t, 64>* luminance_table) {
    const JpegSettings settings{.width = static_cast<int>(image.width()),
                                .height = static_cast<int>(image.height()),
                                .channels = gray ? JpegChannels::Gray : JpegChannels::Rgb,
                                .quality = quality};
    // Rows are read from the bottom up and each pixel's first three bytes are reversed into R, G,
    // B; gray takes byte 1 alone.
    const int step = image.bytes_per_pixel();
    return write_jpeg(
        settings,
        [&](int y, uint8_t* row) {
            // For a height of 100, y 0 reads stored row 99.
            const uint8_t* source = image.row(image.height() - 1 - y);
            for (int64_t x = 0; x < image.width(); ++x) {
                const uint8_t* pixel = source + step * x;
                if (gray) {
                    row[x] = pixel[1];
                } else {
                    for (int c = 0; c < 3; ++c)
                        row[3 * x + c] = pixel[2 - c];
                }
            }
        },
        luminance_table);
}

}  // namespace corvane::test
