// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// Internal to platform/d3d9/raster: the pieces the fast spans of every
// vector width share (combiner shapes, depth access, the 16-bit lerp,
// segment mip selection). In an unnamed namespace on purpose: each span file
// gets its own copy, compiled for its own instruction set, so no copy built
// for a wider unit can stand in for another file's.
#pragma once

#include <emmintrin.h>

#include <cstring>

#include "platform/d3d9/raster/fast_spans.h"
#include "platform/d3d9/raster/pixel_pipeline.h"
#include "platform/d3d9/raster/texture_sampler.h"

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

// Four depth values of kind K at once: integers from the 0..1 plane values
// (the same double arithmetic as DepthToInteger), loads, the test and the
// masked write.
template <DepthKind K>
__m128i DepthIntegers(__m128 z, double scale) {
    const __m128 zc = _mm_min_ps(_mm_max_ps(z, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    if constexpr (K == kDepth32) {
        // Beyond the signed range: converted one by one.
        alignas(16) float f[4];
        alignas(16) DWORD i[4];
        _mm_store_ps(f, zc);
        for (int lane = 0; lane < 4; ++lane) i[lane] = static_cast<DWORD>(static_cast<double>(f[lane]) * scale + 0.5);
        return _mm_load_si128(reinterpret_cast<const __m128i*>(i));
    } else {
        const __m128d k = _mm_set1_pd(scale), half = _mm_set1_pd(0.5);
        const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(zc), k), half));
        const __m128i hi = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(zc, zc)), k), half));
        return _mm_unpacklo_epi64(lo, hi);
    }
}

template <DepthKind K>
__m128i DepthLoad4(const BYTE* p) {
    if constexpr (K == kDepth16) {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    } else {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return K == kDepth24 ? _mm_srli_epi32(v, 8) : v;
    }
}

// Lanes where the new depth passes LESS or LESSEQUAL against the stored one.
template <DepthKind K, bool kLessEqual>
__m128i DepthPasses(__m128i z, __m128i stored) {
    if constexpr (K == kDepth32) {
        // Unsigned compare through the signed one.
        const __m128i bias = _mm_set1_epi32(static_cast<int>(0x80000000u));
        z = _mm_xor_si128(z, bias);
        stored = _mm_xor_si128(stored, bias);
    }
    if constexpr (kLessEqual) return _mm_andnot_si128(_mm_cmpgt_epi32(z, stored), _mm_set1_epi32(-1));
    return _mm_cmpgt_epi32(stored, z);
}

inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

template <DepthKind K>
void DepthStore4(BYTE* p, __m128i z, __m128i pass) {
    if constexpr (K == kDepth16) {
        // Through the signed pack: values 0..65535 shifted into its range.
        const __m128i shifted = _mm_sub_epi32(z, _mm_set1_epi32(0x8000));
        const __m128i words =
            _mm_xor_si128(_mm_packs_epi32(shifted, shifted), _mm_set1_epi16(static_cast<short>(0x8000)));
        const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), Select(_mm_packs_epi32(pass, pass), words, old));
    } else {
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i value =
            K == kDepth24 ? _mm_or_si128(_mm_and_si128(old, _mm_set1_epi32(0xFF)), _mm_slli_epi32(z, 8)) : z;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), Select(pass, value, old));
    }
}

// The depth test and write of the lanes first..end-1 of a partly covered
// group, one by one, at zp (lane 0's depth); zi: the lanes' depths.
// Answers the lanes that passed, bit per lane.
template <DepthKind K, bool kLessEqual>
int DepthTestLanes(BYTE* zp, const DWORD* zi, int first, int end, bool zWrite) {
    int live = 0;
    for (int lane = first; lane < end; ++lane) {
        BYTE* p = zp + lane * Depth<K>::kBytes;
        const DWORD stored = Depth<K>::Load(p);
        if (!(kLessEqual ? zi[lane] <= stored : zi[lane] < stored)) continue;
        live |= 1 << lane;
        if (zWrite) Depth<K>::Store(p, zi[lane]);
    }
    return live;
}

// The depths `z` of the lanes in `live` (bit per lane) written at zp.
template <DepthKind K>
void DepthStoreLanes(BYTE* zp, __m128i z, int live) {
    alignas(16) DWORD zi[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(zi), z);
    for (int lane = 0; lane < 4; ++lane) {
        if (live & (1 << lane)) Depth<K>::Store(zp + lane * Depth<K>::kBytes, zi[lane]);
    }
}

// One bilinear step on four pixels at once, channels as 16-bit lanes
// (blue/red or green/alpha pairs): (a (256 - t) + b t + 128) >> 8 per channel,
// `t` in 0..256, rounded. Taken as (a << 8) + (b - a) t + 128 in 16-bit
// arithmetic: the product wraps, but the true sum lies in 0..65408, so the
// wrapped one equals it (one multiply instead of two).
inline __m128i Lerp16(__m128i a, __m128i b, __m128i t) {
    const __m128i sum = _mm_add_epi16(_mm_slli_epi16(a, 8), _mm_mullo_epi16(_mm_sub_epi16(b, a), t));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
}

// The texels at base + o[i] and their right neighbours, for four pixels.
inline void LoadPairs4(const D3DCOLOR* base, const int* o, __m128i* left, __m128i* right) {
    const auto load = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + o[i])); };
    const __m128 p01 = _mm_castsi128_ps(_mm_unpacklo_epi64(load(0), load(1)));
    const __m128 p23 = _mm_castsi128_ps(_mm_unpacklo_epi64(load(2), load(3)));
    *left = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
    *right = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
}

// A 0..256 weight per pixel in both 16-bit halves of its lane.
inline __m128i Pair(__m128i low, __m128i high) { return _mm_or_si128(low, _mm_slli_epi32(high, 16)); }

// ApproxLog2 of four values, the same operations in the same order.
inline __m128 ApproxLog2x4(__m128 x) {
    const __m128i bits = _mm_castps_si128(x);
    const __m128i e = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xFF)), _mm_set1_epi32(127));
    const __m128 m = _mm_sub_ps(
        _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x7FFFFF)), _mm_set1_epi32(0x3F800000))),
        _mm_set1_ps(1.0f));
    const __m128 p = _mm_mul_ps(
        m, _mm_add_ps(_mm_set1_ps(kLog2C1),
                      _mm_mul_ps(m, _mm_add_ps(_mm_set1_ps(kLog2C2), _mm_mul_ps(m, _mm_set1_ps(kLog2C3))))));
    return _mm_add_ps(_mm_cvtepi32_ps(e), p);
}

// The level choices of four consecutive span segments: the first level,
// the second and the second's 0..256 weight (0: the first alone).
struct SegmentMips {
    alignas(16) int level0[4];
    alignas(16) int level1[4];
    alignas(16) int weight[4];
};

// LodPlanar, LodFromRho and MipSelect (point or linear) of the segments
// starting at x, x + 4, x + 8 and x + 12 (x a segment's start) of a row,
// one per lane, with the scalar functions' operations in their order.
template <bool kLinearMip>
void SegmentMips4(const PixelSetup& s, const Gradients& g, float uRow, float vRow, float invWRow, int x,
                  SegmentMips* out) {
    const int tex = s.texAttribute[0];
    const StageSampler& sampler = s.sampler[0];
    const __m128 zero = _mm_setzero_ps(), half = _mm_set1_ps(0.5f);
    const __m128i starts = _mm_add_epi32(_mm_set1_epi32(x), _mm_set_epi32(12, 8, 4, 0));
    const __m128 fx = _mm_add_ps(_mm_cvtepi32_ps(starts), _mm_set1_ps(1.5f));
    const __m128 invW = _mm_add_ps(_mm_set1_ps(invWRow), _mm_mul_ps(_mm_set1_ps(g.dInvWdx), fx));
    const __m128 w = _mm_and_ps(_mm_cmpneq_ps(invW, zero), _mm_div_ps(_mm_set1_ps(1.0f), invW));
    const __m128 u = _mm_mul_ps(_mm_add_ps(_mm_set1_ps(uRow), _mm_mul_ps(_mm_set1_ps(g.dadx[tex]), fx)), w);
    const __m128 v = _mm_mul_ps(_mm_add_ps(_mm_set1_ps(vRow), _mm_mul_ps(_mm_set1_ps(g.dadx[tex + 1]), fx)), w);
    const __m128 width = _mm_set1_ps(s.spanLevels[0].fw), height = _mm_set1_ps(s.spanLevels[0].fh);
    const __m128 dQdx = _mm_set1_ps(g.dInvWdx), dQdy = _mm_set1_ps(g.dInvWdy);
    auto step = [&](float plane, __m128 c, __m128 dQ, __m128 size) {
        return _mm_mul_ps(_mm_mul_ps(w, _mm_sub_ps(_mm_set1_ps(plane), _mm_mul_ps(c, dQ))), size);
    };
    const __m128 dudx = step(g.dadx[tex], u, dQdx, width), dvdx = step(g.dadx[tex + 1], v, dQdx, height);
    const __m128 dudy = step(g.dady[tex], u, dQdy, width), dvdy = step(g.dady[tex + 1], v, dQdy, height);
    // max(a, b) as std::max takes it: b where a < b, else a (NaN included).
    const __m128 rho = _mm_max_ps(_mm_add_ps(_mm_mul_ps(dudy, dudy), _mm_mul_ps(dvdy, dvdy)),
                                  _mm_add_ps(_mm_mul_ps(dudx, dudx), _mm_mul_ps(dvdx, dvdx)));
    const __m128 positive = _mm_cmpgt_ps(rho, zero);
    const __m128 lod = _mm_or_ps(_mm_and_ps(positive, _mm_mul_ps(half, ApproxLog2x4(rho))),
                                 _mm_andnot_ps(positive, _mm_set1_ps(-100.0f)));
    // Magnified segments (lod <= 0 or NaN) read the base level alone.
    const __m128i minify = _mm_castps_si128(_mm_cmpgt_ps(lod, zero));
    const __m128 maxLevel = _mm_set1_ps(static_cast<float>(sampler.levels - 1));
    const __m128i baseLevel = _mm_set1_epi32(static_cast<int>(sampler.baseLevel));
    if constexpr (!kLinearMip) {
        __m128i l = _mm_cvttps_epi32(_mm_min_ps(_mm_add_ps(lod, half), maxLevel));
        l = Select(_mm_cmpgt_epi32(baseLevel, l), baseLevel, l);
        l = Select(minify, l, baseLevel);
        _mm_store_si128(reinterpret_cast<__m128i*>(out->level0), l);
        _mm_store_si128(reinterpret_cast<__m128i*>(out->level1), l);
        _mm_store_si128(reinterpret_cast<__m128i*>(out->weight), _mm_setzero_si128());
    } else {
        const __m128 baseLevelF = _mm_set1_ps(static_cast<float>(sampler.baseLevel));
        const __m128 clamped = _mm_max_ps(_mm_min_ps(lod, maxLevel), baseLevelF);
        __m128i l0 = _mm_cvttps_epi32(clamped);
        const __m128 fraction = _mm_and_ps(_mm_castsi128_ps(minify), _mm_sub_ps(clamped, _mm_cvtepi32_ps(l0)));
        l0 = Select(minify, l0, baseLevel);
        const __m128i lastLevel = _mm_set1_epi32(static_cast<int>(sampler.levels) - 1);
        const __m128i l1a = _mm_add_epi32(l0, _mm_set1_epi32(1));
        const __m128i l1 = Select(_mm_cmpgt_epi32(l1a, lastLevel), lastLevel, l1a);
        __m128i t = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(fraction, _mm_set1_ps(256.0f)), half));
        t = _mm_and_si128(t, _mm_xor_si128(_mm_cmpeq_epi32(l1, l0), _mm_set1_epi32(-1)));
        _mm_store_si128(reinterpret_cast<__m128i*>(out->level0), l0);
        _mm_store_si128(reinterpret_cast<__m128i*>(out->level1), l1);
        _mm_store_si128(reinterpret_cast<__m128i*>(out->weight), t);
    }
}

// A 0..1 colour channel as a byte, rounded.
inline int ToByte255(float v) { return static_cast<int>((v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) * 255.0f + 0.5f); }


// What a fast span derives from its row before its loop, beside the draw's
// constants.
struct SpanRow : SpanDraw {
    // Planes evaluated per pixel as (base + dy * y) + dx * x, exactly as the
    // generic span does: diffuse 0-3, texture u v 4-5, specular 6-8, fog 9.
    float row[10], d[10];
    float zRow, invWRow;
};

// Stage 1 as the specialised spans serve it: current times the texture
// factor (the material colour the engine sets that way), alpha left alone
// or multiplied the same way, sampling nothing.
inline bool FactorStage(const CombinerStage& st, bool* alphaToo) {
    const auto currentTimesFactor = [](const DWORD* args) {
        return (args[1] == D3DTA_CURRENT && args[2] == D3DTA_TFACTOR) ||
               (args[1] == D3DTA_TFACTOR && args[2] == D3DTA_CURRENT);
    };
    if (st.samples || (st.resultArg & D3DTA_SELECTMASK) != D3DTA_CURRENT || st.writeMask != 0xF ||
        st.scale != 1.0f || st.low != 0.0f || st.high != 1.0f) {
        return false;
    }
    if (st.colorOp != D3DTOP_MODULATE || !currentTimesFactor(st.colorArg)) return false;
    *alphaToo = st.alphaOp == D3DTOP_MODULATE && currentTimesFactor(st.alphaArg);
    return *alphaToo || st.alphaOp == D3DTOP_DISABLE ||
           (st.alphaOp == D3DTOP_SELECTARG1 && st.alphaArg[1] == D3DTA_CURRENT);
}

// The draw's span constants, for a span that reads stage 0's texture when
// `textured`.
inline void SpanDrawMake(const PixelSetup& s, bool textured, SpanDraw* r) {
    r->specular = s.specularAdd;
    r->fog = s.fog;
    r->tableFog = r->fog && s.fogTable != D3DFOG_NONE;
    r->fogFlat = r->tableFog && s.fogEnd == s.fogStart;
    const CombinerStage& st = s.combiner.stage[0];
    const AlphaShape a = s.combiner.count == 0 || st.alphaOp == D3DTOP_DISABLE
                             ? AlphaShape::Diffuse
                             : Classify<AlphaShape>(st.alphaOp, st.alphaArg, textured, AlphaShape::Diffuse,
                                                    AlphaShape::Texture, AlphaShape::TextureTimesDiffuse,
                                                    AlphaShape::One, AlphaShape::Other);
    r->alphaTimesDiffuse = a == AlphaShape::TextureTimesDiffuse;
    r->alphaFromDiffuse = textured ? a != AlphaShape::Texture && a != AlphaShape::TextureTimesDiffuse &&
                                         a != AlphaShape::One
                                   : a != AlphaShape::One;
    // X8 targets keep their unused byte set, as the format's packer does.
    const DWORD fixedAlpha = s.colorFormat == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    r->srcOr = a == AlphaShape::One ? 0xFF000000u : 0u;
    r->targetOr = fixedAlpha;
    r->orMask = r->targetOr | r->srcOr;
    r->timesDiffuse = !textured || s.combiner.count == 0 ||
                      Classify<ColorShape>(st.colorOp, st.colorArg, true, ColorShape::Diffuse, ColorShape::Texture,
                                           ColorShape::TextureTimesDiffuse, ColorShape::One,
                                           ColorShape::Other) != ColorShape::Texture;
    r->keepRgb = r->alphaFromDiffuse ? 0x00FFFFFFu : 0xFFFFFFFFu;
    r->fogRb = (static_cast<DWORD>(ToByte255(s.fogColor.r)) << 16) | static_cast<DWORD>(ToByte255(s.fogColor.b));
    r->fogG = static_cast<DWORD>(ToByte255(s.fogColor.g));
    bool factorAlpha = false;
    r->factor = s.combiner.count == 2 && FactorStage(s.combiner.stage[1], &factorAlpha);
    const ColorF& f = s.combiner.factor;
    r->factorRb = static_cast<DWORD>(ToByte255(f.r)) << 16 | static_cast<DWORD>(ToByte255(f.b));
    r->factorGa = static_cast<DWORD>(factorAlpha ? ToByte255(f.a) : 255) << 16 | static_cast<DWORD>(ToByte255(f.g));
}

// A row's set-up: the draw's constants and the row's planes. Inlined into
// every span: as a call it cost small triangles a tenth of their time.
__attribute__((always_inline)) inline void SpanRowMake(const PixelSetup& s, const Gradients& g, int y, bool textured,
                                                       SpanRow* r) {
    static_cast<SpanDraw&>(*r) = s.spanDraw;
    const float fy = static_cast<float>(y);
    r->zRow = g.z + g.dzdy * fy;
    r->invWRow = g.invW + g.dInvWdy * fy;
    // Only the planes the span reads (a small triangle's row is a pixel or
    // two: the others cost it more than its pixels); the rest stay zero.
    const auto plane = [&](int i, int attribute) {
        r->row[i] = g.a[attribute] + g.dady[attribute] * fy;
        r->d[i] = g.dadx[attribute];
    };
    for (int i = 0; i < 4; ++i) plane(i, i);
    for (int i = 4; i < 10; ++i) r->row[i] = r->d[i] = 0.0f;
    if (textured) {
        plane(4, s.texAttribute[0]);
        plane(5, s.texAttribute[0] + 1);
    }
    if (r->specular) {
        for (int i = 6; i < 9; ++i) plane(i, i - 2);
    }
    if (r->fog && !r->tableFog) plane(9, 8);
}

}  // namespace
}  // namespace qfd3d9
