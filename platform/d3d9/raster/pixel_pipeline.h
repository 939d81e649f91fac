// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// Per-pixel work after coverage: depth and stencil (compared in the depth
// format's own integer domain), the stage combiner, specular, fog, the alpha
// test, blending and the write into the render target's format. What it
// derives from the state is kept in PixelSetup; spans are handed to the
// span routine chosen for that set-up.
#pragma once

#include <cstdint>

#include "platform/d3d9/resources/pixel_format.h"
#include "platform/d3d9/raster/combiner.h"
#include "platform/d3d9/raster/float_to_int.h"
#include "platform/d3d9/raster/span_level.h"
#include "platform/d3d9/raster/span_output.h"

namespace qfd3d9 {

class Surface;
struct DrawCall;

constexpr int kMaxAttributes = 4 + 4 + 1 + 4 * kCombinerStages;
static_assert(kMaxAttributes <= 64, "attribute sets are 64-bit masks");

// Plane equations of everything interpolated across a primitive: values at
// the origin of the screen and steps per pixel in x and y. Attributes are
// divided by w (multiplied by 1/w) so they interpolate linearly.
struct Gradients {
    float z, dzdx, dzdy;
    float invW, dInvWdx, dInvWdy;
    float a[kMaxAttributes], dadx[kMaxAttributes], dady[kMaxAttributes];
};

// What a specialised span derives from the set-up alone: made once per draw
// when the span is chosen (ChooseSpan), not per row (a small triangle's rows
// are a pixel or two).
struct SpanDraw {
    bool specular = false, fog = false, tableFog = false, fogFlat = false;
    // The texel's alpha times the diffuse's.
    bool alphaTimesDiffuse = false;
    // Alpha from the diffuse byte, or forced opaque; otherwise from the
    // texel (times the alpha weight, 256 for the texel alone).
    bool alphaFromDiffuse = false;
    DWORD orMask = 0, keepRgb = 0;
    // orMask's two parts: alpha forced to one by the stage (before the
    // output stage), the target format's unused byte (after it).
    DWORD srcOr = 0, targetOr = 0;
    // The colour is the texel times diffuse, or the texel alone.
    bool timesDiffuse = false;
    DWORD fogRb = 0, fogG = 0;  // the fog colour as blue/red and green pairs
    // A second stage multiplies the colour (and, with factorAlpha, the
    // alpha) by the texture factor, whose bytes are the blue/red and
    // green/alpha pairs below (alpha 255 where it is left alone).
    bool factor = false;
    DWORD factorRb = 0, factorGa = 0;
};

struct PixelSetup;
using SpanRoutine = void (*)(const PixelSetup& setup, const Gradients& g, int y, int x0, int x1);

enum DepthKind { kDepthNone, kDepth16, kDepth15S1, kDepth24, kDepth32 };

struct PixelSetup {
    // Target and depth surfaces.
    BYTE* color = nullptr;
    UINT colorPitch = 0, colorBytes = 0;
    D3DFORMAT colorFormat = D3DFMT_UNKNOWN;
    PixelSpan span{};
    BYTE* depth = nullptr;
    UINT depthPitch = 0;
    DepthKind depthKind = kDepthNone;
    double depthScale = 0;  // 0..1 to the integer domain
    int stencilBits = 0;
    // Where pixels may land: viewport, scissor and target intersected.
    int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
    // Tests.
    bool zTest = false, zWrite = false;
    DWORD zFunc = D3DCMP_LESSEQUAL;
    bool stencil = false;
    DWORD stencilFunc = D3DCMP_ALWAYS, stencilRef = 0, stencilMask = ~0u, stencilWriteMask = ~0u;
    DWORD stencilFail = 1, stencilZFail = 1, stencilPass = 1;
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS, alphaRef = 0;
    // Colour.
    bool blend = false;
    DWORD srcBlend = D3DBLEND_ONE, destBlend = D3DBLEND_ZERO, blendOp = D3DBLENDOP_ADD;
    DWORD writeMask = 0xF;
    bool specularAdd = false;
    bool fog = false;
    DWORD fogTable = D3DFOG_NONE;  // pixel fog from w; NONE: interpolated vertex fog
    ColorF fogColor{};
    float fogStart = 0, fogEnd = 1, fogDensity = 1;
    Combiner combiner;
    StageSampler sampler[kCombinerStages];
    bool projected[kCombinerStages]{};
    int texComponents[kCombinerStages]{};  // 2 or 3 (cube maps)
    bool needLod[kCombinerStages]{};
    // Attribute slots: diffuse 0-3, specular 4-7, fog 8, stage texture
    // coordinates from 9 (four each, -1: not interpolated); a program's
    // stages beyond the texture stages have none.
    int texAttribute[kCombinerProgramStages]{};
    int attributeCount = 9;
    bool flat = false;
    // Stage 0's levels as the specialised spans read them (0: none).
    SpanLevel spanLevels[16];
    int spanLevelCount = 0;
    // The alpha test, blending and write mask as the specialised spans do
    // them; outputServed false where they cannot.
    SpanOutput output;
    bool outputServed = true;
    SpanRoutine spanRoutine = nullptr;
    // The routine for a short span (SpanIsShort): the four-pixel one where
    // spanRoutine works on eight (the same pixels).
    SpanRoutine spanShort = nullptr;
    // Attributes whose planes the span routine reads (bit a: attribute a):
    // triangle set-up skips the rest.
    std::uint64_t spanPlanes = ~std::uint64_t{0};
    const char* spanName = "";
    // The specialised span's constants for this draw.
    SpanDraw spanDraw;
};

// Rows of up to this many pixels take the short-span routine.
constexpr int kShortSpanPixels = 4;

// Whether the row x0..x1 - 1 takes the short-span routine: rows of a few
// pixels (a small triangle's), and rows inside one group of four from a
// multiple of four. The eight-pixel spans would work on mostly empty lanes
// there, through their per-lane paths for partial groups.
inline bool SpanIsShort(int x0, int x1) { return x1 - x0 <= kShortSpanPixels || x1 - (x0 & ~3) <= 4; }

// Fills `setup` from a draw call (everything but the interpolants).
void PixelSetupBuild(PixelSetup* setup, const DrawCall& draw);

// Integer depth of a 0..1 value, and the comparison of two such.
inline DWORD DepthToInteger(const PixelSetup& s, float z) { return UnitToInteger(z, s.depthScale); }
bool Compare(DWORD func, DWORD value, DWORD reference);

// The generic span: every state, per pixel.
void SpanGeneric(const PixelSetup& setup, const Gradients& g, int y, int x0, int x1);

}  // namespace qfd3d9
