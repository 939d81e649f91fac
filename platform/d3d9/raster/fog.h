// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// The fog factor at distance d (1: no fog, 0: all fog colour), the same for
// vertex fog and for table fog per pixel.
#pragma once

#include "platform/d3d9/d3d9_states.h"

namespace qfd3d9 {

struct FogParameters {
    DWORD mode;  // D3DFOG_*
    float start, end, density;
};

float FogFactor(const FogParameters& fog, float d);

}  // namespace qfd3d9
