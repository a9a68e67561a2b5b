// What every image fuzz target does with a decoded image: read every byte it owns, and put an
// icon image through the 32-bit conversion, so that a wrong size or pitch shows up under
// AddressSanitizer.
#pragma once

#include <cstdint>

#include "engine/image.h"

namespace corvane {

inline void exercise_image(const ImagePtr& image) {
    if (!image) return;
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < image->size_bytes(); ++i) sink = sink ^ image->data()[i];
    if (image->is_icon()) {
        ImagePtr converted = create_image(image->width(), image->height(), 32);
        if (converted) draw_image(*converted, *image, 0, 0);
    }
}

}  // namespace corvane
