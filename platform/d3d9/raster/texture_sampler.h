// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// Texture sampling for one stage: addressing (wrap, mirror, clamp, border),
// point and linear filtering, mip selection (none, point, linear) and cube
// maps, over the decoded levels.
#pragma once

#include <algorithm>
#include <cstring>

#include "platform/d3d9/raster/decoded_texture.h"

namespace qfd3d9 {

struct ColorF {
    float r, g, b, a;
};

inline ColorF ColorFromArgb(D3DCOLOR c) {
    constexpr float k = 1.0f / 255.0f;
    return ColorF{((c >> 16) & 0xFF) * k, ((c >> 8) & 0xFF) * k, (c & 0xFF) * k, (c >> 24) * k};
}

struct StageSampler {
    TextureLevels* texture = nullptr;  // null: no texture bound
    bool cube = false;
    UINT levels = 1;     // levels that can be sampled
    // The most detailed level used: D3DSAMP_MAXMIPLEVEL or the texture's
    // SetLOD, whichever is less detailed, within the chain.
    UINT baseLevel = 0;
    DWORD addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP, addressW = D3DTADDRESS_WRAP;
    DWORD magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT, mipFilter = D3DTEXF_NONE;
    D3DCOLOR border = 0;
    const PALETTEENTRY* palette = nullptr;
    unsigned paletteVersion = 0;
    const DecodedLevel* level[16]{};  // face 0 (2D) levels, fetched once per draw
};

// log2 of x > 0 from its exponent and a cubic in its mantissa (within
// 1e-4; exact at powers of two). The spans compute the same operations in
// the same order four lanes at a time, so both paths pick the same levels.
constexpr float kLog2C1 = 1.4425449f, kLog2C2 = -0.7181452f, kLog2C3 = 0.2755603f;
inline float ApproxLog2(float x) {
    unsigned bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int e = static_cast<int>((bits >> 23) & 0xFFu) - 127;
    const unsigned mb = (bits & 0x7FFFFFu) | 0x3F800000u;
    float m;
    std::memcpy(&m, &mb, sizeof m);
    m = m - 1.0f;
    return static_cast<float>(e) + m * (kLog2C1 + m * (kLog2C2 + m * kLog2C3));
}

// The level of detail from the squared texel step per pixel (the larger of
// the two screen axes): log2 of texels per pixel, -100 for no step at all.
inline float LodFromRho(float rho) { return rho > 0.0f ? 0.5f * ApproxLog2(rho) : -100.0f; }

// The level of detail of a 2D texture from the plane steps of its
// coordinates: u = U / Q at a pixel of 1 / Q = w, so du = w (dU - u dQ),
// scaled to texels of the level 0 size `width` x `height`.
inline float LodPlanar(float w, float u, float v, float dUdx, float dVdx, float dUdy, float dVdy, float dQdx,
                       float dQdy, float width, float height) {
    const float dudx = w * (dUdx - u * dQdx) * width;
    const float dvdx = w * (dVdx - v * dQdx) * height;
    const float dudy = w * (dUdy - u * dQdy) * width;
    const float dvdy = w * (dVdy - v * dQdy) * height;
    return LodFromRho(std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy));
}

// Mip selection is made once per span segment: the four pixels of a row
// whose x differ only in the two low bits share the level of detail taken
// at the segment's centre. Levels then depend on the screen position alone
// (not on where a span or a worker's rows begin), the specialised spans
// choose once per four pixels, and every span kind picks the same levels.
constexpr int kLodSegmentMask = ~3;
inline float LodSegmentCentre(int x) { return static_cast<float>(x & kLodSegmentMask) + 1.5f; }
// 1/w to w at a segment's centre (0 where 1/w is 0).
inline float LodSegmentW(float invW) { return invW != 0.0f ? 1.0f / invW : 0.0f; }

// The levels a sample reads and the weight of the second: magnified or
// without mip filtering the base level alone.
struct MipChoice {
    UINT level0, level1;
    float fraction;
    bool magnify;  // the magnification filter applies
};

inline MipChoice MipSelect(const StageSampler& s, float lod) {
    const bool magnify = !(lod > 0.0f);  // NaN too
    if (s.mipFilter == D3DTEXF_NONE || s.levels <= 1 || magnify) return MipChoice{s.baseLevel, s.baseLevel, 0.0f, magnify};
    const float maxLevel = static_cast<float>(s.levels - 1);
    if (s.mipFilter == D3DTEXF_POINT) {
        // The nearest level: rounding half up, as lod 0.5 lies midway.
        const UINT l = std::max(static_cast<UINT>(std::min(lod + 0.5f, maxLevel)), s.baseLevel);
        return MipChoice{l, l, 0.0f, false};
    }
    const float clamped = std::max(std::min(lod, maxLevel), static_cast<float>(s.baseLevel));
    const UINT l0 = static_cast<UINT>(clamped);
    return MipChoice{l0, std::min(l0 + 1, s.levels - 1), clamped - static_cast<float>(l0), false};
}

// Makes the decoded levels current and caches their pointers.
void StageSamplerPrepare(StageSampler* sampler);
// u, v (and w for cube maps) in texture space; `lod` is log2 of texels per
// pixel at level 0 (<= 0 magnifies).
ColorF SampleTexture(const StageSampler& sampler, const float* coord, float lod);

}  // namespace qfd3d9
