// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// Float-to-integer conversions on the pixel path, where values come from
// caller data that may be NaN or far out of range: NaN reads as 0 and
// everything else saturates, so no conversion overflows.
#pragma once

#include <cmath>

namespace qfd3d9 {

// floor(v) as an int, held within +-2^30 (beyond that a texel index only
// repeats the same wrap or clamp).
inline int FloorToInt(float v) {
    constexpr float kLimit = 1073741824.0f;
    if (!(v > -kLimit)) return v != v ? 0 : -(1 << 30);
    if (!(v < kLimit)) return 1 << 30;
    return static_cast<int>(std::floor(v));
}

// A 0..1 value (NaN as 0) scaled to 0..scale and rounded.
inline unsigned UnitToInteger(float v, double scale) {
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<unsigned>(static_cast<double>(c) * scale + 0.5);
}

}  // namespace qfd3d9
