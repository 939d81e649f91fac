// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// Span routines specialised by state: the common set-ups (colour format,
// depth format and function, one modulated texture stage, no blending) get
// straight loops; everything else takes the generic span.
#pragma once

#include <cstdint>

#include "platform/d3d9/raster/pixel_pipeline.h"

namespace qfd3d9 {

// Mip filtering the fast spans serve, chosen per span routine.
enum MipKind { kMipNone, kMipPoint, kMipLinear };

// Fills the set-up's span levels from stage 0's sampler.
void SpanLevelsBuild(PixelSetup* setup);
// Gives the span levels their wrapped-edge copies (DecodedLevelWrapped)
// where the chosen span filters wrapped power-of-two levels linearly.
// Made here, before the draw is split over threads, never during a span.
void SpanLevelsWrap(PixelSetup* setup);
// The routine for the set-up, its name, and the attributes whose planes it
// reads (bit a: attribute a; every bit for the generic span).
// The generic span for every set-up chosen from now on (tests).
void SpansForceGeneric(bool generic);
// A span that draws nothing for every set-up chosen from now on (benchmarks).
void SpansSkip(bool skip);
// `shortSpan`: the routine for short spans (SpanIsShort); `draw`: the
// specialised span's constants for the set-up (left alone for the generic).
SpanRoutine ChooseSpan(const PixelSetup& setup, const char** name, std::uint64_t* planes, SpanRoutine* shortSpan,
                       SpanDraw* draw);

}  // namespace qfd3d9
