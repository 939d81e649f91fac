#pragma once
// The palette rule both image file readers keep: every entry a file does not
// give is the grey ramp (i, i, i, 255), so an index past a file's palette
// reads as that opaque grey whichever reader made the image. A reader fills
// the ramp first and then writes the file's entries over it.
#include <cstdint>

#include "graphics/core/images/image.h"

inline void QfImageFileFillGreyRamp(QfImage* image) {
    const int32_t entries = 1 << image->depth;
    for (int32_t i = 0; i < entries; ++i) {
        uint8_t* out = image->palette + i * 4;
        out[0] = out[1] = out[2] = static_cast<uint8_t>(i);
        out[3] = 255;
    }
}
