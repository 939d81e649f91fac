// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// The fast spans eight pixels at a time, for processors with AVX2: the
// textured shapes over wrapped power-of-two levels, the common case, and
// the untextured (Gouraud) shape. Chosen
// at run time; the four-pixel SSE2 spans serve every other processor and
// shape. Both give the same pixels, bit for bit.
#pragma once

#include "platform/d3d9/raster/fast_spans.h"
#include "platform/d3d9/raster/pixel_pipeline.h"

namespace qfd3d9 {

// Whether the wide spans may be chosen: the processor has AVX2, the
// environment does not ask for the narrow ones (QF_D3D9_SPANS=sse2, read
// once) and no test has forced them.
bool WideSpansUsable();
// Forces the four-pixel spans (true) or lets the wide ones be chosen again;
// draws set up afterwards follow it.
void WideSpansForceOff(bool off);
// The wide span for depth `kind` (kDepthNone: no test) with LESSEQUAL or
// LESS: `textured`, for a modulated texture over levels that wrap a
// power-of-two size on both axes, or else for Gouraud colour alone; null
// where there is none.
SpanRoutine WideSpanPick(DepthKind kind, bool lessEqual, bool textured, bool linear, MipKind mip);

}  // namespace qfd3d9
