/*
 * Open zeroes the image module's extension, then fills the gamma table for gamma 1, under which
 * each byte maps to itself. QfImageSetGamma finds the table through the stored offset, so it works
 * only after open has run.
 */
#include "graphics/core/image_module.h"

#include <cmath>
#include <cstring>

#include "graphics/core/engine_instance.h"

int32_t QfImageModuleOffset = -1;

void* QfImageModuleOpen(void* instance, int32_t offset, int32_t size) {
    QfImageModuleOffset = offset;
    std::memset(static_cast<char*>(instance) + offset, 0, static_cast<size_t>(size));
    QfImageSetGamma(1.0f);
    return instance;
}

void* QfImageModuleClose(void* instance, int32_t, int32_t) { return instance; }

int32_t QfImageSetGamma(float gamma) {
    uint8_t* table = QfEngineExtension<QfImageModule>(QfImageModuleOffset)->gammaTable;
    const float exponent = 1.0f / gamma;
    table[0] = 0;
    for (int i = 1; i < 256; ++i) {
        // Example: with gamma 2.2 and i = 128, 0.502 raised to 0.4545 gives 0.731; times 255 plus
        // 0.5 gives 186.9, which is stored as 186.
        const float value = 255.0f * powf(static_cast<float>(i) * 0.003921569f, exponent) + 0.5f;
        // A gamma of 0 or below would leave the byte range (or give NaN).
        table[i] = (value >= 255.0f) ? 255 : (value > 0.0f ? static_cast<uint8_t>(value) : 0);
    }
    return 1;
}
