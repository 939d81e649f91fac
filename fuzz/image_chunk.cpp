// Feeds arbitrary bytes to the image chunk reader (the stream inside the
// 0x18 container); a read image is converted, gamma-corrected, resampled and
// quantised so its record is walked whole.
#include <cstddef>
#include <cstdint>

#include "fuzz/picture_fuzz_engine.h"
#include "graphics/core/images/image.h"
#include "graphics/core/images/image_resample.h"
#include "graphics/core/images/palette_quantizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = qffuzz::StartEngine([] {});
    if (!started) return 0;
    qffuzz::FuzzStream input(data, size);
    if (!input.stream) return 0;
    QfImage* image = QfImageStreamRead(input.stream);
    if (!image) return 0;
    if (image->width <= 256 && image->height <= 256) {
        QfImageApplyGamma(image);
        QfImage* small = QfImageCreateResampled(image, 1 + image->width / 3, 1 + image->height / 2);
        if (small) {
            QfPaletteQuantizer quantizer;
            if (QfPaletteQuantizerInit(&quantizer)) {
                QfPaletteQuantizerAddImage(&quantizer, small, 1.0f);
                uint8_t palette[256][4];
                QfPaletteQuantizerMakePalette(palette, 1 + data[0] % 256, &quantizer);
                std::vector<uint8_t> indices(static_cast<size_t>(small->width) * static_cast<size_t>(small->height));
                QfPaletteQuantizerMapImage(indices.data(), small->width, 8, 0, &quantizer, small);
                QfPaletteQuantizerDeinit(&quantizer);
            }
            QfImageDestroy(small);
        }
    }
    QfImageDestroy(image);
    return 0;
}
