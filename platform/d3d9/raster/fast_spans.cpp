#include "platform/d3d9/raster/fast_spans.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "platform/d3d9/texture.h"

namespace qfd3d9 {
namespace {

// How the combiner's output relates to its inputs in the shapes the fast
// spans serve.
enum class ColorShape { Diffuse, Texture, TextureTimesDiffuse, One, Other };
enum class AlphaShape { Diffuse, Texture, TextureTimesDiffuse, One, Other };

bool IsDiffuse(DWORD arg) {
    const DWORD a = arg & ~static_cast<DWORD>(D3DTA_ALPHAREPLICATE);
    return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT;  // stage 0: current is diffuse
}
bool IsTexture(DWORD arg) { return arg == D3DTA_TEXTURE; }

// What one operation of stage 0 makes of diffuse and texture; `textured`
// whether a texture is bound (an unbound one reads as opaque white).
template <class Shape>
Shape Classify(DWORD op, const DWORD* args, bool textured, Shape diffuse, Shape texture, Shape product, Shape one,
               Shape other) {
    auto arg = [&](DWORD a) {
        if (IsDiffuse(a)) return diffuse;
        if (IsTexture(a)) return textured ? texture : one;
        return other;
    };
    switch (op) {
    case D3DTOP_SELECTARG1: return arg(args[1]);
    case D3DTOP_SELECTARG2: return arg(args[2]);
    case D3DTOP_MODULATE: {
        const Shape a = arg(args[1]), b = arg(args[2]);
        if (a == other || b == other) return other;
        if (a == one) return b;
        if (b == one) return a;
        if ((a == diffuse && b == texture) || (a == texture && b == diffuse)) return product;
        return other;
    }
    default: return other;
    }
}

// Bilinear step between two ARGB texels, two channels per 32-bit lane;
// `t` in 0..256.
inline DWORD Lerp2(DWORD a, DWORD b, DWORD t) {
    const DWORD rb = (((a & 0x00FF00FFu) * (256 - t) + (b & 0x00FF00FFu) * t) >> 8) & 0x00FF00FFu;
    const DWORD ag = (((a >> 8) & 0x00FF00FFu) * (256 - t) + ((b >> 8) & 0x00FF00FFu) * t) & 0xFF00FF00u;
    return rb | ag;
}

// A 0..1 colour as a 0..256 weight.
inline DWORD Weight(float v) {
    const float c = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    return static_cast<DWORD>(c * 256.0f + 0.5f);
}

inline DWORD Byte(float v) {
    const float c = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    return static_cast<DWORD>(c * 255.0f + 0.5f);
}

// Addressing of one texel index: a mask for power-of-two wraps (the common
// case), a division only for other sizes.
struct Axis {
    int size;
    int mask;  // size - 1 when wrapping a power of two, else -1
    bool wrap;
    int operator()(int i) const {
        if (mask >= 0) return i & mask;
        if (wrap) {
            const int m = i % size;
            return m < 0 ? m + size : m;
        }
        return i < 0 ? 0 : i >= size ? size - 1 : i;
    }
};

Axis MakeAxis(int size, bool wrap) {
    const bool pow2 = (size & (size - 1)) == 0;
    return Axis{size, wrap && pow2 ? size - 1 : -1, wrap};
}

// floor() without a library call (no rounding instruction in base x86-64).
inline int FloorInt(float f) {
    const int i = static_cast<int>(f);
    return f < static_cast<float>(i) ? i - 1 : i;
}

// Depth formats the spans read and write directly.
template <DepthKind K>
struct Depth {
    static DWORD Load(const BYTE* p) {
        if constexpr (K == kDepth16) {
            WORD v;
            std::memcpy(&v, p, 2);
            return v;
        } else {
            DWORD v;
            std::memcpy(&v, p, 4);
            return K == kDepth24 ? v >> 8 : v;
        }
    }
    static void Store(BYTE* p, DWORD z) {
        if constexpr (K == kDepth16) {
            const WORD v = static_cast<WORD>(z);
            std::memcpy(p, &v, 2);
        } else if constexpr (K == kDepth24) {
            DWORD v;
            std::memcpy(&v, p, 4);
            v = (v & 0xFF) | (z << 8);
            std::memcpy(p, &v, 4);
        } else {
            std::memcpy(p, &z, 4);
        }
    }
    static constexpr UINT kBytes = K == kDepth16 ? 2 : 4;
};

struct SpanState {
    const PixelSetup* s;
    const DecodedLevel* level;
    bool wrapU, wrapV;
    AlphaShape alpha;
};

// The fast span: 32-bit ARGB target, optional depth of kind K with LESS or
// LESSEQUAL, Gouraud colour, optionally times one point- or
// linear-filtered texture.
template <DepthKind K, bool kLessEqual, bool kTextured, bool kLinear>
void FastSpan(const PixelSetup& s, const Gradients& g, int y, int x0, int x1) {
    // Planes evaluated per pixel as (base + dy * y) + dx * x, exactly as the
    // generic span does.
    const float fy = static_cast<float>(y);
    const float zRow = g.z + g.dzdy * fy, invWRow = g.invW + g.dInvWdy * fy;
    const int tex = kTextured ? s.texAttribute[0] : 0;
    float row[6], d[6];
    for (int i = 0; i < 4; ++i) {
        row[i] = g.a[i] + g.dady[i] * fy;
        d[i] = g.dadx[i];
    }
    if (kTextured) {
        row[4] = g.a[tex] + g.dady[tex] * fy;
        row[5] = g.a[tex + 1] + g.dady[tex + 1] * fy;
        d[4] = g.dadx[tex];
        d[5] = g.dadx[tex + 1];
    }
    DWORD* out = reinterpret_cast<DWORD*>(s.color + static_cast<std::size_t>(y) * s.colorPitch) + x0;
    BYTE* zp = K != kDepthNone ? s.depth + static_cast<std::size_t>(y) * s.depthPitch +
                                     static_cast<std::size_t>(x0) * Depth<K>::kBytes
                               : nullptr;
    const DecodedLevel* level = kTextured ? s.sampler[0].level[0] : nullptr;
    const int tw = kTextured ? static_cast<int>(level->width) : 1, th = kTextured ? static_cast<int>(level->height) : 1;
    const float ftw = static_cast<float>(tw), fth = static_cast<float>(th);
    const Axis axisU = MakeAxis(tw, s.sampler[0].addressU == D3DTADDRESS_WRAP);
    const Axis axisV = MakeAxis(th, s.sampler[0].addressV == D3DTADDRESS_WRAP);
    const D3DCOLOR* texels = kTextured ? level->texels.data() : nullptr;
    const AlphaShape alphaShape = s.combiner.count == 0 ? AlphaShape::Diffuse
                                  : s.combiner.stage[0].alphaOp == D3DTOP_DISABLE ? AlphaShape::Diffuse
                                  : Classify<AlphaShape>(s.combiner.stage[0].alphaOp, s.combiner.stage[0].alphaArg,
                                                         kTextured, AlphaShape::Diffuse, AlphaShape::Texture,
                                                         AlphaShape::TextureTimesDiffuse, AlphaShape::One,
                                                         AlphaShape::Other);
    const bool zWrite = s.zWrite;
    // X8 targets keep their unused byte set, as the format's packer does.
    const DWORD fixedAlpha = s.colorFormat == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    const double zScale = s.depthScale;
    // Four pixels at a time: the planes, 1/w, the colour weights and the
    // texel positions in SSE2 (the same operations in the same order as the
    // scalar forms, so the results are identical), then depth, texels and
    // the write pixel by pixel.
    const __m128 lanes = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    const __m128 k256 = _mm_set1_ps(256.0f), k255 = _mm_set1_ps(255.0f);
    alignas(16) float zs[4];
    alignas(16) int weight[4][4], byte[4][4], iu[4], iv[4], tx[4], ty[4];
    auto weights = [&](__m128 v, int* w256, int* w255) {
        const __m128 c = _mm_min_ps(_mm_max_ps(v, zero), one);
        _mm_store_si128(reinterpret_cast<__m128i*>(w256), _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, k256), half)));
        _mm_store_si128(reinterpret_cast<__m128i*>(w255), _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, k255), half)));
    };
    auto floorInt = [&](__m128 v) {
        const __m128i i = _mm_cvttps_epi32(v);
        // One less where truncation went up (negative fractions).
        const __m128i up = _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(i)));
        return _mm_add_epi32(i, up);
    };
    for (int xs = x0; xs < x1; xs += 4) {
        const __m128 fx = _mm_add_ps(_mm_set1_ps(static_cast<float>(xs)), lanes);
        _mm_store_ps(zs, _mm_add_ps(_mm_set1_ps(zRow), _mm_mul_ps(_mm_set1_ps(g.dzdx), fx)));
        const __m128 invW = _mm_add_ps(_mm_set1_ps(invWRow), _mm_mul_ps(_mm_set1_ps(g.dInvWdx), fx));
        const __m128 w = _mm_div_ps(one, invW);
        __m128 a[6];
        for (int i = 0; i < (kTextured ? 6 : 4); ++i) {
            a[i] = _mm_mul_ps(_mm_add_ps(_mm_set1_ps(row[i]), _mm_mul_ps(_mm_set1_ps(d[i]), fx)), w);
        }
        for (int c = 0; c < 4; ++c) weights(a[c], weight[c], byte[c]);
        if constexpr (kTextured) {
            const __m128 u = _mm_mul_ps(a[4], _mm_set1_ps(ftw)), v = _mm_mul_ps(a[5], _mm_set1_ps(fth));
            if constexpr (kLinear) {
                const __m128 fu = _mm_sub_ps(u, half), fv = _mm_sub_ps(v, half);
                const __m128i ju = floorInt(fu), jv = floorInt(fv);
                _mm_store_si128(reinterpret_cast<__m128i*>(iu), ju);
                _mm_store_si128(reinterpret_cast<__m128i*>(iv), jv);
                _mm_store_si128(reinterpret_cast<__m128i*>(tx),
                                _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(fu, _mm_cvtepi32_ps(ju)), k256)));
                _mm_store_si128(reinterpret_cast<__m128i*>(ty),
                                _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(fv, _mm_cvtepi32_ps(jv)), k256)));
            } else {
                _mm_store_si128(reinterpret_cast<__m128i*>(iu), floorInt(u));
                _mm_store_si128(reinterpret_cast<__m128i*>(iv), floorInt(v));
            }
        }
        const int count = x1 - xs < 4 ? x1 - xs : 4;
        for (int lane = 0; lane < count; ++lane, ++out) {
            DWORD zi = 0;
            if constexpr (K != kDepthNone) {
                const float z = zs[lane];
                const float zc = z < 0.0f ? 0.0f : z > 1.0f ? 1.0f : z;
                zi = static_cast<DWORD>(static_cast<double>(zc) * zScale + 0.5);
                BYTE* p = zp;
                zp += Depth<K>::kBytes;
                const DWORD stored = Depth<K>::Load(p);
                if (!(kLessEqual ? zi <= stored : zi < stored)) continue;
                if (zWrite) Depth<K>::Store(p, zi);
            }
            if constexpr (kTextured) {
                // Integer filtering and modulation: 8-bit texel channels
                // times 0..256 colour weights.
                D3DCOLOR t;
                if constexpr (kLinear) {
                    const int u0 = axisU(iu[lane]), u1 = axisU(iu[lane] + 1);
                    const D3DCOLOR* r0 = texels + static_cast<std::size_t>(axisV(iv[lane])) * tw;
                    const D3DCOLOR* r1 = texels + static_cast<std::size_t>(axisV(iv[lane] + 1)) * tw;
                    const DWORD sx = static_cast<DWORD>(tx[lane]), sy = static_cast<DWORD>(ty[lane]);
                    t = Lerp2(Lerp2(r0[u0], r0[u1], sx), Lerp2(r1[u0], r1[u1], sx), sy);
                } else {
                    t = texels[static_cast<std::size_t>(axisV(iv[lane])) * tw + axisU(iu[lane])];
                }
                const DWORD red = (((t >> 16) & 0xFF) * static_cast<DWORD>(weight[0][lane]) + 128) >> 8;
                const DWORD green = (((t >> 8) & 0xFF) * static_cast<DWORD>(weight[1][lane]) + 128) >> 8;
                const DWORD blue = ((t & 0xFF) * static_cast<DWORD>(weight[2][lane]) + 128) >> 8;
                DWORD alpha;
                if (alphaShape == AlphaShape::Texture) alpha = t >> 24;
                else if (alphaShape == AlphaShape::TextureTimesDiffuse) {
                    alpha = ((t >> 24) * static_cast<DWORD>(weight[3][lane]) + 128) >> 8;
                } else if (alphaShape == AlphaShape::One) alpha = 0xFF;
                else alpha = static_cast<DWORD>(byte[3][lane]);
                *out = (alpha << 24) | (red << 16) | (green << 8) | blue | fixedAlpha;
            } else {
                const DWORD alpha = alphaShape == AlphaShape::One ? 0xFFu : static_cast<DWORD>(byte[3][lane]);
                *out = (alpha << 24) | (static_cast<DWORD>(byte[0][lane]) << 16) |
                       (static_cast<DWORD>(byte[1][lane]) << 8) | static_cast<DWORD>(byte[2][lane]) | fixedAlpha;
            }
        }
    }
}

template <DepthKind K, bool kLessEqual>
SpanRoutine Pick(bool textured, bool linear) {
    if (!textured) return FastSpan<K, kLessEqual, false, false>;
    return linear ? FastSpan<K, kLessEqual, true, true> : FastSpan<K, kLessEqual, true, false>;
}

template <DepthKind K>
SpanRoutine PickFunc(bool lessEqual, bool textured, bool linear) {
    return lessEqual ? Pick<K, true>(textured, linear) : Pick<K, false>(textured, linear);
}

}  // namespace

SpanRoutine ChooseSpan(const PixelSetup& s, const char** name) {
    *name = "generic";
    if (s.colorFormat != D3DFMT_A8R8G8B8 && s.colorFormat != D3DFMT_X8R8G8B8) return SpanGeneric;
    if (s.writeMask != 0xF || s.stencil || s.alphaTest || s.blend || s.fog || s.specularAdd) return SpanGeneric;
    if (s.combiner.count > 1) return SpanGeneric;
    bool textured = false;
    if (s.combiner.count == 1) {
        const CombinerStage& st = s.combiner.stage[0];
        if ((st.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP) return SpanGeneric;
        const StageSampler& sm = s.sampler[0];
        const bool bound = st.samples && sm.texture != nullptr;
        ColorShape color = Classify<ColorShape>(st.colorOp, st.colorArg, bound, ColorShape::Diffuse,
                                                ColorShape::Texture, ColorShape::TextureTimesDiffuse,
                                                ColorShape::One, ColorShape::Other);
        // A lone texture or white is not a shape served here.
        if (color != ColorShape::Diffuse && color != ColorShape::TextureTimesDiffuse) return SpanGeneric;
        if (st.alphaOp != D3DTOP_DISABLE) {
            const AlphaShape alpha = Classify<AlphaShape>(st.alphaOp, st.alphaArg, bound, AlphaShape::Diffuse,
                                                          AlphaShape::Texture, AlphaShape::TextureTimesDiffuse,
                                                          AlphaShape::One, AlphaShape::Other);
            if (alpha == AlphaShape::Other) return SpanGeneric;
        }
        textured = color == ColorShape::TextureTimesDiffuse;
        if (textured) {
            if (sm.cube || s.needLod[0] || s.projected[0] || sm.level[0] == nullptr) return SpanGeneric;
            const auto easy = [](DWORD a) { return a == D3DTADDRESS_WRAP || a == D3DTADDRESS_CLAMP; };
            if (!easy(sm.addressU) || !easy(sm.addressV)) return SpanGeneric;
            if (sm.magFilter != D3DTEXF_POINT && sm.magFilter != D3DTEXF_LINEAR) return SpanGeneric;
        } else if (bound && st.samples) {
            // A texture read but not part of the colour: its alpha may be.
            return SpanGeneric;
        }
    }
    const bool linear = textured && s.sampler[0].magFilter == D3DTEXF_LINEAR;
    DepthKind kind = s.zTest ? s.depthKind : kDepthNone;
    if (s.zTest && s.zFunc != D3DCMP_LESS && s.zFunc != D3DCMP_LESSEQUAL) return SpanGeneric;
    if (kind == kDepth15S1) return SpanGeneric;
    const bool lessEqual = s.zFunc == D3DCMP_LESSEQUAL;
    *name = textured ? (linear ? "fast textured linear" : "fast textured point") : "fast gouraud";
    switch (kind) {
    case kDepthNone: return PickFunc<kDepthNone>(lessEqual, textured, linear);
    case kDepth16: return PickFunc<kDepth16>(lessEqual, textured, linear);
    case kDepth24: return PickFunc<kDepth24>(lessEqual, textured, linear);
    case kDepth32: return PickFunc<kDepth32>(lessEqual, textured, linear);
    default: return SpanGeneric;
    }
}

}  // namespace qfd3d9
