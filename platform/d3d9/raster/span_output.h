// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// What a specialised span does with a pixel's colour after the stages: the
// alpha test, blending and the colour write mask, taken from the set-up once
// per draw. The generic span does the same per pixel in floats.
#pragma once

#include "platform/d3d9/d3d9_interfaces.h"

namespace qfd3d9 {

struct SpanOutput {
    bool active = false;  // any of the three below
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    int alphaRef = 0;
    bool blend = false;
    // Source and destination factors (BOTHSRCALPHA and BOTHINVSRCALPHA
    // already split into their two).
    DWORD srcFactor = D3DBLEND_ONE, destFactor = D3DBLEND_ZERO;
    // The two blends the engine sets most, done without the factor tables:
    // source alpha over its inverse, and additive ONE/ONE.
    enum Kind { kFactors, kSourceAlpha, kAdditive };
    Kind kind = kFactors;
    DWORD keep = 0;  // target bits the write mask keeps
};

// The output stage of `blend`, `srcBlend`, `destBlend`, `blendOp`, the alpha
// test and the write mask, as the specialised spans serve them; answers
// false where they do not (other blend operations, the blend-factor
// factors). Blending ONE/ZERO changes nothing and is served as no blending
// (RasterForceGenericSpans draws through the generic span).
bool SpanOutputBuild(bool blend, DWORD srcBlend, DWORD destBlend, DWORD blendOp, bool alphaTest, DWORD alphaFunc,
                     DWORD alphaRef, DWORD writeMask, SpanOutput* out);

}  // namespace qfd3d9
