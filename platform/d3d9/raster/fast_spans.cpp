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

// Mip filtering the fast spans serve, chosen per span routine.
enum MipKind { kMipNone, kMipPoint, kMipLinear };

// One level's texels as blue/red and green/alpha 16-bit pairs of four
// pixels, point- or linear-filtered at texture coordinates (u, v).
template <bool kLinear, bool kPow2Wrap>
__attribute__((always_inline)) inline void SampleLevel4(const SpanLevel& level, __m128 u, __m128 v, __m128i* rb, __m128i* ag) {
    const __m128i pairMask = _mm_set1_epi32(0x00FF00FF);
    const __m128i oneI = _mm_set1_epi32(1);
    const __m128 half = _mm_set1_ps(0.5f), k256 = _mm_set1_ps(256.0f);
    const D3DCOLOR* texels = level.texels;
    auto floorInt = [](__m128 x) {
        const __m128i i = _mm_cvttps_epi32(x);
        // One less where truncation went up (negative fractions).
        const __m128i up = _mm_castps_si128(_mm_cmplt_ps(x, _mm_cvtepi32_ps(i)));
        return _mm_add_epi32(i, up);
    };
    // Texel offsets of four pixels from their column and row indices.
    auto offsets = [&](__m128i iu, __m128i iv) {
        if constexpr (kPow2Wrap) {
            return _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(iv, _mm_set1_epi32(level.height - 1)),
                                               _mm_cvtsi32_si128(level.shift)),
                                 _mm_and_si128(iu, _mm_set1_epi32(level.width - 1)));
        } else {
            alignas(16) int su[4], sv[4], o[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(su), iu);
            _mm_store_si128(reinterpret_cast<__m128i*>(sv), iv);
            for (int lane = 0; lane < 4; ++lane) o[lane] = level.axisV(sv[lane]) * level.width + level.axisU(su[lane]);
            return _mm_load_si128(reinterpret_cast<const __m128i*>(o));
        }
    };
    auto gather = [&](__m128i offset) {
        alignas(16) int o[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(o), offset);
        return _mm_set_epi32(static_cast<int>(texels[o[3]]), static_cast<int>(texels[o[2]]),
                             static_cast<int>(texels[o[1]]), static_cast<int>(texels[o[0]]));
    };
    const __m128 x = _mm_mul_ps(u, _mm_set1_ps(level.fw)), y = _mm_mul_ps(v, _mm_set1_ps(level.fh));
    if constexpr (kLinear) {
        const __m128 fu = _mm_sub_ps(x, half), fv = _mm_sub_ps(y, half);
        const __m128i ju = floorInt(fu), jv = floorInt(fv);
        const __m128i sx = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(fu, _mm_cvtepi32_ps(ju)), k256), half));
        const __m128i sy = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(fv, _mm_cvtepi32_ps(jv)), k256), half));
        __m128i t00, t01, t10, t11;
        if constexpr (kPow2Wrap) {
            // Two 8-byte pairs per pixel, a pitch apart, from the wrapped copy.
            const __m128i o = _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(jv, _mm_set1_epi32(level.height - 1)),
                                                          _mm_cvtsi32_si128(level.wrappedShift)),
                                            _mm_and_si128(ju, _mm_set1_epi32(level.width - 1)));
            alignas(16) int oi[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(oi), o);
            const D3DCOLOR* top = level.wrapped;
            const D3DCOLOR* bottom = top + (std::size_t{1} << level.wrappedShift);
            LoadPairs4(top, oi, &t00, &t01);
            LoadPairs4(bottom, oi, &t10, &t11);
        } else {
            const __m128i ju1 = _mm_add_epi32(ju, oneI), jv1 = _mm_add_epi32(jv, oneI);
            const __m128i o00 = offsets(ju, jv), o01 = offsets(ju1, jv);
            const __m128i o10 = offsets(ju, jv1), o11 = offsets(ju1, jv1);
            // Where every right-hand texel follows its left-hand one in memory
            // (no wrap or clamp between them), each pair is one 64-bit load.
            const __m128i next = _mm_and_si128(_mm_cmpeq_epi32(_mm_add_epi32(o00, oneI), o01),
                                               _mm_cmpeq_epi32(_mm_add_epi32(o10, oneI), o11));
            if (_mm_movemask_ps(_mm_castsi128_ps(next)) == 0xF) {
                auto pairs = [&](__m128i offset, __m128i* left, __m128i* right) {
                    alignas(16) int o[4];
                    _mm_store_si128(reinterpret_cast<__m128i*>(o), offset);
                    LoadPairs4(texels, o, left, right);
                };
                pairs(o00, &t00, &t01);
                pairs(o10, &t10, &t11);
            } else {
                t00 = gather(o00);
                t01 = gather(o01);
                t10 = gather(o10);
                t11 = gather(o11);
            }
        }
        const __m128i sx2 = Pair(sx, sx), sy2 = Pair(sy, sy);
        const __m128i topRb = Lerp16(_mm_and_si128(t00, pairMask), _mm_and_si128(t01, pairMask), sx2);
        const __m128i topAg = Lerp16(_mm_srli_epi16(t00, 8), _mm_srli_epi16(t01, 8), sx2);
        const __m128i botRb = Lerp16(_mm_and_si128(t10, pairMask), _mm_and_si128(t11, pairMask), sx2);
        const __m128i botAg = Lerp16(_mm_srli_epi16(t10, 8), _mm_srli_epi16(t11, 8), sx2);
        *rb = Lerp16(topRb, botRb, sy2);
        *ag = Lerp16(topAg, botAg, sy2);
    } else {
        const __m128i t = gather(offsets(floorInt(x), floorInt(y)));
        *rb = _mm_and_si128(t, pairMask);
        *ag = _mm_srli_epi16(t, 8);
    }
}

// The fast span: 32-bit ARGB target, optional depth of kind K with LESS or
// LESSEQUAL, Gouraud colour, optionally times one point- or
// linear-filtered texture, mipmapped by kMip; kPow2Wrap when both axes wrap
// a power-of-two size (addressing by masks in the vector unit). Specular
// and fog (vertex fog or linear table fog) are applied when the set-up asks.
//
// Four pixels at a time in SSE2: the planes, 1/w, depth test and write,
// the level of detail (once per segment, through the generic span's own
// functions, so both pick the same levels), texel addresses,
// filtering, modulation and the write; tails and partly covered groups are
// masked. Filtering, modulation, specular and fog weigh with 8-bit integer
// weights where the generic span uses floats: the two differ by at most 2
// steps per channel (checked by the span-equivalence tests).
template <DepthKind K, bool kLessEqual, bool kTextured, bool kLinear, bool kPow2Wrap, MipKind kMip>
void FastSpan(const PixelSetup& s, const Gradients& g, int y, int x0, int x1) {
    // Planes evaluated per pixel as (base + dy * y) + dx * x, exactly as the
    // generic span does: diffuse 0-3, texture u v 4-5, specular 6-8, fog 9.
    const float fy = static_cast<float>(y);
    const float zRow = g.z + g.dzdy * fy, invWRow = g.invW + g.dInvWdy * fy;
    const int tex = kTextured ? s.texAttribute[0] : 0;
    const bool specular = s.specularAdd, fog = s.fog;
    const bool tableFog = fog && s.fogTable != D3DFOG_NONE;
    int attribute[10] = {0, 1, 2, 3, tex, tex + 1, 4, 5, 6, 8};
    bool used[10] = {true, true, true, true, kTextured, kTextured, specular, specular, specular, fog && !tableFog};
    float row[10] = {}, d[10] = {};
    for (int i = 0; i < 10; ++i) {
        if (!used[i]) continue;
        row[i] = g.a[attribute[i]] + g.dady[attribute[i]] * fy;
        d[i] = g.dadx[attribute[i]];
    }
    // Mipmapped spans walk the row's level-of-detail segments: groups of
    // four pixels from a multiple of four, lanes outside the span masked.
    const int xStart = kMip != kMipNone ? x0 & kLodSegmentMask : x0;
    DWORD* out = reinterpret_cast<DWORD*>(s.color + static_cast<std::size_t>(y) * s.colorPitch) + xStart;
    constexpr UINT kDepthBytes = K != kDepthNone ? Depth<K>::kBytes : 0;
    BYTE* zp = K != kDepthNone ? s.depth + static_cast<std::size_t>(y) * s.depthPitch +
                                     static_cast<std::size_t>(xStart) * kDepthBytes
                               : nullptr;
    const AlphaShape alphaShape = s.combiner.count == 0 ? AlphaShape::Diffuse
                                  : s.combiner.stage[0].alphaOp == D3DTOP_DISABLE ? AlphaShape::Diffuse
                                  : Classify<AlphaShape>(s.combiner.stage[0].alphaOp, s.combiner.stage[0].alphaArg,
                                                         kTextured, AlphaShape::Diffuse, AlphaShape::Texture,
                                                         AlphaShape::TextureTimesDiffuse, AlphaShape::One,
                                                         AlphaShape::Other);
    // Alpha from the diffuse byte, or forced opaque; otherwise from the
    // texel (times the alpha weight, 256 for the texel alone).
    const bool alphaFromDiffuse = kTextured ? alphaShape != AlphaShape::Texture &&
                                                  alphaShape != AlphaShape::TextureTimesDiffuse &&
                                                  alphaShape != AlphaShape::One
                                            : alphaShape != AlphaShape::One;
    const bool zWrite = s.zWrite;
    // X8 targets keep their unused byte set, as the format's packer does.
    const DWORD fixedAlpha = s.colorFormat == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    const __m128i orMask = _mm_set1_epi32(static_cast<int>(
        fixedAlpha | (alphaShape == AlphaShape::One ? 0xFF000000u : 0u)));
    const __m128i keepRgb = _mm_set1_epi32(alphaFromDiffuse ? 0x00FFFFFF : -1);
    const double zScale = s.depthScale;
    const __m128 lanes = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    const __m128 k256 = _mm_set1_ps(256.0f), k255 = _mm_set1_ps(255.0f);
    const __m128i pairMask = _mm_set1_epi32(0x00FF00FF), round = _mm_set1_epi16(128);
    const __m128i alphaWeight = _mm_set1_epi32(256);
    auto clamp01 = [&](__m128 v) { return _mm_min_ps(_mm_max_ps(v, zero), one); };
    auto weight = [&](__m128 v) { return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamp01(v), k256), half)); };
    auto byte = [&](__m128 v) { return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamp01(v), k255), half)); };
    // Level of detail: texel steps of level 0 per pixel, both screen axes,
    // once per segment at its centre.
    const StageSampler& sampler = s.sampler[0];
    // The levels of the segments from mipsStart to mipsEnd.
    SegmentMips mips;
    int mipsStart = 0, mipsEnd = 0;
    // Specular and fog.
    const __m128 fogEnd = _mm_set1_ps(s.fogEnd), fogRange = _mm_set1_ps(s.fogEnd - s.fogStart);
    const bool fogFlat = tableFog && s.fogEnd == s.fogStart;
    const __m128i fogRb = _mm_set1_epi32(static_cast<int>(
        (static_cast<DWORD>(ToByte255(s.fogColor.r)) << 16) | static_cast<DWORD>(ToByte255(s.fogColor.b))));
    const __m128i fogG = _mm_set1_epi32(static_cast<int>(ToByte255(s.fogColor.g)));
    __m128 rowV[10], dV[10];
    for (int i = 0; i < 10; ++i) {
        rowV[i] = _mm_set1_ps(row[i]);
        dV[i] = _mm_set1_ps(d[i]);
    }
    const __m128 zRowV = _mm_set1_ps(zRow), dzV = _mm_set1_ps(g.dzdx);
    const __m128 invWRowV = _mm_set1_ps(invWRow), dInvWV = _mm_set1_ps(g.dInvWdx);
    const __m128 four = _mm_set1_ps(4.0f);
    __m128 fx = _mm_add_ps(_mm_set1_ps(static_cast<float>(xStart)), lanes);
    for (int xs = xStart; xs < x1; xs += 4, out += 4, zp += 4 * kDepthBytes, fx = _mm_add_ps(fx, four)) {
        // Lanes inside the span, and those still to be written.
        const int first = x0 > xs ? x0 - xs : 0, end = x1 - xs < 4 ? x1 - xs : 4;
        const int inside = ((1 << end) - 1) & ~((1 << first) - 1);
        int live = inside;
        if constexpr (K != kDepthNone) {
            const __m128i z =
                DepthIntegers<K>(_mm_add_ps(zRowV, _mm_mul_ps(dzV, fx)), zScale);
            if (inside == 0xF) {
                const __m128i pass = DepthPasses<K, kLessEqual>(z, DepthLoad4<K>(zp));
                live = _mm_movemask_ps(_mm_castsi128_ps(pass));
                if (live != 0 && zWrite) DepthStore4<K>(zp, z, pass);
            } else {
                alignas(16) DWORD zi[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(zi), z);
                live = 0;
                for (int lane = first; lane < end; ++lane) {
                    BYTE* p = zp + lane * kDepthBytes;
                    const DWORD stored = Depth<K>::Load(p);
                    if (!(kLessEqual ? zi[lane] <= stored : zi[lane] < stored)) continue;
                    live |= 1 << lane;
                    if (zWrite) Depth<K>::Store(p, zi[lane]);
                }
            }
            if (live == 0) continue;
        }
        const __m128 invW = _mm_add_ps(invWRowV, _mm_mul_ps(dInvWV, fx));
        const __m128 w = _mm_div_ps(one, invW);
        // Planes the shapes always read; specular and vertex fog below.
        const auto plane = [&](int i) { return _mm_mul_ps(_mm_add_ps(rowV[i], _mm_mul_ps(dV[i], fx)), w); };
        __m128 a[6];
        for (int i = 0; i < (kTextured ? 6 : 4); ++i) a[i] = plane(i);
        __m128i colour;
        if constexpr (kTextured) {
            // Texels as blue/red and green/alpha 16-bit pairs.
            __m128i rb, ag;
            if constexpr (kMip == kMipNone) {
                SampleLevel4<kLinear, kPow2Wrap>(s.spanLevels[sampler.baseLevel], a[4], a[5], &rb, &ag);
            } else {
                // The segment's levels, four segments at a time, as the
                // generic span chooses them.
                if (xs >= mipsEnd) {
                    SegmentMips4<kMip == kMipLinear>(s, g, row[4], row[5], invWRow, xs, &mips);
                    mipsStart = xs;
                    mipsEnd = xs + 16;
                }
                const int segment = (xs - mipsStart) >> 2;
                SampleLevel4<kLinear, kPow2Wrap>(s.spanLevels[mips.level0[segment]], a[4], a[5], &rb, &ag);
                if constexpr (kMip == kMipLinear) {
                    const int t = mips.weight[segment];
                    if (t != 0) {
                        __m128i rb1, ag1;
                        SampleLevel4<kLinear, kPow2Wrap>(s.spanLevels[mips.level1[segment]], a[4], a[5], &rb1, &ag1);
                        const __m128i t2 = _mm_set1_epi16(static_cast<short>(t));
                        rb = Lerp16(rb, rb1, t2);
                        ag = Lerp16(ag, ag1, t2);
                    }
                }
            }
            // Integer modulation: 8-bit texel channels times 0..256 colour
            // weights, rounded.
            const __m128i alphaW = alphaShape == AlphaShape::TextureTimesDiffuse ? weight(a[3]) : alphaWeight;
            rb = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(rb, Pair(weight(a[2]), weight(a[0]))), round), 8);
            ag = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(ag, Pair(weight(a[1]), alphaW)), round), 8);
            colour = _mm_or_si128(rb, _mm_slli_epi16(ag, 8));
        } else {
            colour = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(byte(a[0]), 16), _mm_slli_epi32(byte(a[1]), 8)),
                                  byte(a[2]));
        }
        if (specular) {
            const __m128i add = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(byte(plane(6)), 16),
                                                          _mm_slli_epi32(byte(plane(7)), 8)),
                                             byte(plane(8)));
            colour = _mm_adds_epu8(colour, add);
        }
        if (fog) {
            __m128 f;
            if (!tableFog) {
                f = plane(9);
            } else if (fogFlat) {
                f = _mm_and_ps(_mm_cmplt_ps(w, fogEnd), one);
            } else {
                f = _mm_div_ps(_mm_sub_ps(fogEnd, w), fogRange);
            }
            // c f + fog (1 - f) per colour channel, alpha kept.
            const __m128i fw = weight(f), fw2 = Pair(fw, fw);
            const __m128i crb = _mm_and_si128(colour, pairMask), cg = _mm_and_si128(_mm_srli_epi32(colour, 8), _mm_set1_epi32(0xFF));
            const __m128i mixRb = Lerp16(fogRb, crb, fw2), mixG = Lerp16(fogG, cg, fw2);
            colour = _mm_or_si128(_mm_and_si128(colour, _mm_set1_epi32(static_cast<int>(0xFF000000u))),
                                  _mm_or_si128(_mm_and_si128(mixRb, pairMask),
                                               _mm_slli_epi32(_mm_and_si128(mixG, _mm_set1_epi32(0xFF)), 8)));
        }
        if (alphaFromDiffuse) colour = _mm_or_si128(_mm_and_si128(colour, keepRgb), _mm_slli_epi32(byte(a[3]), 24));
        colour = _mm_or_si128(colour, orMask);
        if (live == 0xF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), colour);
        } else if (inside == 0xF) {
            const __m128i keep = _mm_cmpeq_epi32(
                _mm_and_si128(_mm_set1_epi32(live), _mm_set_epi32(8, 4, 2, 1)), _mm_setzero_si128());
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Select(keep, old, colour));
        } else {
            alignas(16) DWORD pixel[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(pixel), colour);
            for (int lane = first; lane < end; ++lane) {
                if (live & (1 << lane)) out[lane] = pixel[lane];
            }
        }
    }
}

template <DepthKind K, bool kLessEqual, bool kLinear, bool kPow2Wrap>
SpanRoutine PickMip(MipKind mip) {
    switch (mip) {
    case kMipPoint: return FastSpan<K, kLessEqual, true, kLinear, kPow2Wrap, kMipPoint>;
    case kMipLinear: return FastSpan<K, kLessEqual, true, kLinear, kPow2Wrap, kMipLinear>;
    default: return FastSpan<K, kLessEqual, true, kLinear, kPow2Wrap, kMipNone>;
    }
}

template <DepthKind K, bool kLessEqual>
SpanRoutine Pick(bool textured, bool linear, bool pow2Wrap, MipKind mip) {
    if (!textured) return FastSpan<K, kLessEqual, false, false, false, kMipNone>;
    if (pow2Wrap) return linear ? PickMip<K, kLessEqual, true, true>(mip) : PickMip<K, kLessEqual, false, true>(mip);
    return linear ? PickMip<K, kLessEqual, true, false>(mip) : PickMip<K, kLessEqual, false, false>(mip);
}

template <DepthKind K>
SpanRoutine PickFunc(bool lessEqual, bool textured, bool linear, bool pow2Wrap, MipKind mip) {
    return lessEqual ? Pick<K, true>(textured, linear, pow2Wrap, mip) : Pick<K, false>(textured, linear, pow2Wrap, mip);
}

}  // namespace

void SpanLevelsBuild(PixelSetup* s) {
    s->spanLevelCount = 0;
    const StageSampler& sm = s->sampler[0];
    if (sm.texture == nullptr || sm.cube) return;
    for (UINT l = 0; l < sm.levels && l < 16; ++l) {
        const DecodedLevel* level = sm.level[l];
        if (level == nullptr) return;
        SpanLevel& out = s->spanLevels[l];
        out.texels = level->texels.data();
        out.width = static_cast<int>(level->width);
        out.height = static_cast<int>(level->height);
        out.fw = static_cast<float>(level->width);
        out.fh = static_cast<float>(level->height);
        out.shift = 0;
        while ((1 << out.shift) < out.width) ++out.shift;
        out.axisU = MakeAxis(out.width, sm.addressU == D3DTADDRESS_WRAP);
        out.axisV = MakeAxis(out.height, sm.addressV == D3DTADDRESS_WRAP);
        out.wrapped = nullptr;
        out.wrappedShift = out.shift + 1;
        s->spanLevelCount = static_cast<int>(l) + 1;
    }
}

void SpanLevelsWrap(PixelSetup* s) {
    // Only a specialised span filtering linearly reads them; other spans
    // leave the copies unmade (they would double the level's memory).
    const StageSampler& sm = s->sampler[0];
    if (s->spanRoutine == SpanGeneric || sm.magFilter != D3DTEXF_LINEAR || sm.minFilter != D3DTEXF_LINEAR) return;
    for (int l = 0; l < s->spanLevelCount; ++l) {
        SpanLevel& out = s->spanLevels[l];
        if (out.axisU.mask >= 0 && out.axisV.mask >= 0) out.wrapped = DecodedLevelWrapped(*sm.level[l]);
    }
}

SpanRoutine ChooseSpan(const PixelSetup& s, const char** name, std::uint64_t* planes) {
    *name = "generic";
    *planes = ~std::uint64_t{0};
    if (s.colorFormat != D3DFMT_A8R8G8B8 && s.colorFormat != D3DFMT_X8R8G8B8) return SpanGeneric;
    if (s.writeMask != 0xF || s.stencil || s.alphaTest || s.blend) return SpanGeneric;
    // Vertex fog and linear table fog; the exponential curves take the
    // generic span.
    if (s.fog && s.fogTable != D3DFOG_NONE && s.fogTable != D3DFOG_LINEAR) return SpanGeneric;
    if (s.combiner.count > 1) return SpanGeneric;
    bool textured = false;
    MipKind mip = kMipNone;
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
            if (sm.cube || s.projected[0] || s.spanLevelCount < static_cast<int>(sm.levels)) return SpanGeneric;
            const auto easy = [](DWORD a) { return a == D3DTADDRESS_WRAP || a == D3DTADDRESS_CLAMP; };
            if (!easy(sm.addressU) || !easy(sm.addressV)) return SpanGeneric;
            if (sm.magFilter != D3DTEXF_POINT && sm.magFilter != D3DTEXF_LINEAR) return SpanGeneric;
            // One filter for minified and magnified pixels alike.
            if (sm.minFilter != sm.magFilter) return SpanGeneric;
            if (s.needLod[0]) {
                if (sm.mipFilter == D3DTEXF_POINT) mip = kMipPoint;
                else if (sm.mipFilter == D3DTEXF_LINEAR) mip = kMipLinear;
                else return SpanGeneric;
            }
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
    bool pow2Wrap = false;
    if (textured) {
        // Every level of a power-of-two chain is a power of two too.
        const StageSampler& sm = s.sampler[0];
        const auto pow2 = [](UINT n) { return (n & (n - 1)) == 0; };
        pow2Wrap = sm.addressU == D3DTADDRESS_WRAP && sm.addressV == D3DTADDRESS_WRAP && pow2(sm.level[0]->width) &&
                   pow2(sm.level[0]->height);
    }
    // Diffuse always; the texture's u and v, specular and vertex fog when
    // the span reads them.
    *planes = 0xF;
    if (textured) *planes |= std::uint64_t{3} << s.texAttribute[0];
    if (s.specularAdd) *planes |= 0x70;
    if (s.fog && s.fogTable == D3DFOG_NONE) *planes |= 0x100;
    *name = !textured                ? "fast gouraud"
            : mip == kMipLinear      ? (linear ? "fast textured trilinear" : "fast textured point, linear mip")
            : mip == kMipPoint       ? (linear ? "fast textured linear, point mip" : "fast textured point, point mip")
            : linear                 ? "fast textured linear"
                                     : "fast textured point";
    switch (kind) {
    case kDepthNone: return PickFunc<kDepthNone>(lessEqual, textured, linear, pow2Wrap, mip);
    case kDepth16: return PickFunc<kDepth16>(lessEqual, textured, linear, pow2Wrap, mip);
    case kDepth24: return PickFunc<kDepth24>(lessEqual, textured, linear, pow2Wrap, mip);
    case kDepth32: return PickFunc<kDepth32>(lessEqual, textured, linear, pow2Wrap, mip);
    default: return SpanGeneric;
    }
}

}  // namespace qfd3d9
