// Feeds arbitrary bytes to the PNG image reader over a memory stream; a read
// image is gamma-corrected and, when palettised, converted to 32 bits, so its
// rows and palette are walked whole (an index past the palette shows there).
#include <cstddef>
#include <cstdint>

#include "fuzz/picture_fuzz_engine.h"
#include "graphics/core/image.h"
#include "graphics/toolkits/png_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = qffuzz::StartEngine([] {});
    if (!started) return 0;
    qffuzz::FuzzStream input(data, size);
    if (!input.stream) return 0;
    QfImage* image = QfImageReadPngStream(input.stream);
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
