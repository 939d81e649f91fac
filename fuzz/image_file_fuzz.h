#pragma once
// Shared by the image file fuzz targets: the bytes go to the reader over a
// memory stream; a read image is gamma-corrected and, when palettised,
// converted to 32 bits, so its rows and palette are walked whole (an index
// past the palette shows there).
#include <cstddef>
#include <cstdint>

#include "fuzz/picture_fuzz_engine.h"
#include "graphics/core/images/image.h"

namespace qffuzz {

inline int FuzzImageReader(QfImage* (*reader)(QfStream*), const uint8_t* data, size_t size) {
    static const bool started = StartEngine([] {});
    if (!started) return 0;
    FuzzStream input(data, size);
    if (!input.stream) return 0;
    QfImage* image = reader(input.stream);
    if (!image) return 0;
    QfImageApplyGamma(image);
    if (image->depth != 32 && image->width <= 1024 && image->height <= 1024) {
        QfImage* wide = QfImageCreate(image->width, image->height, 32);
        if (wide && QfImageAllocatePixels(wide)) QfImageConvertPixels(wide, image);
        if (wide) QfImageDestroy(wide);
    }
    QfImageDestroy(image);
    return 0;
}

}  // namespace qffuzz
