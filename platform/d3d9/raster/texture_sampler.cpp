#include "platform/d3d9/raster/texture_sampler.h"

#include <algorithm>
#include <cmath>

#include "platform/d3d9/raster/float_to_int.h"
#include "platform/d3d9/resources/texture.h"

namespace qfd3d9 {
namespace {

// A texel index addressed into 0..size-1; -1 for the border.
int Address(int i, int size, DWORD mode) {
    switch (mode) {
    case D3DTADDRESS_WRAP: {
        if ((size & (size - 1)) == 0) return i & (size - 1);
        const int m = i % size;
        return m < 0 ? m + size : m;
    }
    case D3DTADDRESS_MIRROR: {
        const int period = 2 * size;
        int m = i % period;
        if (m < 0) m += period;
        return m < size ? m : period - 1 - m;
    }
    case D3DTADDRESS_BORDER: return i < 0 || i >= size ? -1 : i;
    case D3DTADDRESS_MIRRORONCE: {
        const int m = i < 0 ? -1 - i : i;
        return std::min(m, size - 1);
    }
    default: return std::clamp(i, 0, size - 1);
    }
}

D3DCOLOR Texel(const StageSampler& s, const DecodedLevel& l, int x, int y) {
    const int ax = Address(x, static_cast<int>(l.width), s.addressU);
    const int ay = Address(y, static_cast<int>(l.height), s.addressV);
    if (ax < 0 || ay < 0) return s.border;
    return l.texels[static_cast<std::size_t>(ay) * l.width + static_cast<std::size_t>(ax)];
}

// A 0..1 filter weight as 0..256, rounded (NaN, from coordinates beyond
// float's range, as 0).
int Weight256(float t) { return static_cast<int>((t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f) * 256.0f + 0.5f); }

// a (256 - t) + b t per 8-bit channel, rounded: the filters' one rule, the
// same integer steps the specialised spans take four or eight texels at a
// time (so both read the same bytes).
D3DCOLOR Lerp(D3DCOLOR a, D3DCOLOR b, int t) {
    D3DCOLOR out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
        out |= static_cast<D3DCOLOR>((x * 256 + (y - x) * t + 128) >> 8) << shift;
    }
    return out;
}

D3DCOLOR SampleLevel(const StageSampler& s, const DecodedLevel& l, float u, float v, DWORD filter) {
    // Texel centres sit at (i + 0.5) / size.
    const float x = u * static_cast<float>(l.width), y = v * static_cast<float>(l.height);
    if (filter != D3DTEXF_LINEAR) return Texel(s, l, FloorToInt(x), FloorToInt(y));
    const float fx = x - 0.5f, fy = y - 0.5f;
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const int x0 = FloorToInt(fx), y0 = FloorToInt(fy);
    const int tx = Weight256(fx - x0f), ty = Weight256(fy - y0f);
    const D3DCOLOR top = Lerp(Texel(s, l, x0, y0), Texel(s, l, x0 + 1, y0), tx);
    const D3DCOLOR bottom = Lerp(Texel(s, l, x0, y0 + 1), Texel(s, l, x0 + 1, y0 + 1), tx);
    return Lerp(top, bottom, ty);
}

// Face and face coordinates of a cube-map direction.
UINT CubeFace(const float* d, float* u, float* v) {
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    UINT face;
    float sc, tc, ma;
    if (ax >= ay && ax >= az) {
        ma = ax;
        face = d[0] >= 0 ? 0 : 1;
        sc = d[0] >= 0 ? -d[2] : d[2];
        tc = -d[1];
    } else if (ay >= az) {
        ma = ay;
        face = d[1] >= 0 ? 2 : 3;
        sc = d[0];
        tc = d[1] >= 0 ? d[2] : -d[2];
    } else {
        ma = az;
        face = d[2] >= 0 ? 4 : 5;
        sc = d[2] >= 0 ? d[0] : -d[0];
        tc = -d[1];
    }
    if (ma <= 0.0f) ma = 1.0f;
    *u = 0.5f * (sc / ma + 1.0f);
    *v = 0.5f * (tc / ma + 1.0f);
    return face;
}

}  // namespace

void StageSamplerPrepare(StageSampler* s) {
    if (s->texture == nullptr) return;
    // A stale automatic chain is regenerated before anything is decoded, so
    // that the regeneration does not outdate copies made this draw.
    if (s->levels > 1) {
        for (UINT face = 0; face < s->texture->faces(); ++face) s->texture->level(face, 1);
    }
    if (s->cube) return;
    for (UINT l = 0; l < s->levels && l < 16; ++l) {
        s->level[l] = &DecodedLevelGet(s->texture, 0, l, s->palette, s->paletteVersion);
    }
}

ColorF SampleTexture(const StageSampler& s, const float* coord, float lod) {
    if (s.texture == nullptr) return ColorF{1, 1, 1, 1};
    UINT face = 0;
    float u = coord[0], v = coord[1];
    if (s.cube) face = CubeFace(coord, &u, &v);
    const bool magnify = !(lod > 0.0f);  // NaN too
    const DWORD filter = magnify ? s.magFilter : s.minFilter;
    auto levelAt = [&](UINT l) -> const DecodedLevel& {
        if (!s.cube && l < 16) return *s.level[l];
        return DecodedLevelGet(s.texture, face, l, s.palette, s.paletteVersion);
    };
    const MipChoice mip = MipSelect(s, lod);
    const D3DCOLOR a = SampleLevel(s, levelAt(mip.level0), u, v, filter);
    const int t = Weight256(mip.fraction);
    if (mip.level1 == mip.level0 || t == 0) return ColorFromArgb(a);
    return ColorFromArgb(Lerp(a, SampleLevel(s, levelAt(mip.level1), u, v, filter), t));
}

}  // namespace qfd3d9
