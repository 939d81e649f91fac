/*
 * Fog factor for each D3DFOG mode; any other mode gives 1.
 */
#include "platform/d3d9/raster/fog.h"

#include <algorithm>
#include <cmath>

namespace qfd3d9 {

float FogFactor(const FogParameters& f, float d) {
    switch (f.mode) {
    case D3DFOG_LINEAR:
        // Equal start and end would divide by zero, so linear fog becomes a step: 1 before end, 0
        // from end on.
        return f.end == f.start ? (d < f.end ? 1.0f : 0.0f) : std::clamp((f.end - d) / (f.end - f.start), 0.0f, 1.0f);
    case D3DFOG_EXP: return std::exp(-d * f.density);
    case D3DFOG_EXP2: return std::exp(-(d * f.density) * (d * f.density));
    default: return 1.0f;
    }
}

}  // namespace qfd3d9
