// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// A texture level as the specialised spans address it: texels, size, the
// row shift of power-of-two widths and each axis's wrap or clamp.
#pragma once

#include "platform/d3d9/d3d9_interfaces.h"

namespace qfd3d9 {

// Addressing of one texel index: a mask for power-of-two wraps (the common
// case), a division only for other sizes.
struct Axis {
    int size = 1;
    int mask = 0;  // size - 1 when wrapping a power of two, else -1
    bool wrap = true;
    int operator()(int i) const {
        if (mask >= 0) return i & mask;
        if (wrap) {
            const int m = i % size;
            return m < 0 ? m + size : m;
        }
        return i < 0 ? 0 : i >= size ? size - 1 : i;
    }
};

inline Axis MakeAxis(int size, bool wrap) {
    const bool pow2 = (size & (size - 1)) == 0;
    return Axis{size, wrap && pow2 ? size - 1 : -1, wrap};
}

struct SpanLevel {
    const D3DCOLOR* texels = nullptr;
    // The texels with wrapped edges (DecodedLevelWrapped) where the linear
    // filter wraps a power-of-two level on both axes, else null; the log2
    // of their pitch.
    const D3DCOLOR* wrapped = nullptr;
    int wrappedShift = 0;
    int width = 1, height = 1, shift = 0;  // shift: log2 of a power-of-two width
    float fw = 1, fh = 1;
    Axis axisU, axisV;
};

}  // namespace qfd3d9
