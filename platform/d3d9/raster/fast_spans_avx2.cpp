#include "platform/d3d9/raster/fast_spans_avx2.h"

#include <immintrin.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/raster/fast_span_lanes.h"
#include "platform/d3d9/raster/span_output_lanes.h"

// Only the functions marked so use AVX2: the file is built for the common
// instruction set, and nothing here runs before WideSpansUsable said yes.
#define QF_AVX2 __attribute__((target("avx2")))

namespace qfd3d9 {
namespace {

std::atomic<bool> forcedOff{false};

bool EnvironmentAsksNarrow() {
    const char* env = std::getenv("QF_D3D9_SPANS");
    return env != nullptr && std::strcmp(env, "sse2") == 0;
}

// Two four-lane halves as one eight-lane vector, `low` in lanes 0-3.
QF_AVX2 inline __m256i Join(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}
QF_AVX2 inline __m256 Join(__m128 low, __m128 high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}
QF_AVX2 inline __m256i JoinInts(int low, int high) { return Join(_mm_set1_epi32(low), _mm_set1_epi32(high)); }

// Lerp16 and Pair on eight pixels.
QF_AVX2 inline __m256i Lerp16x8(__m256i a, __m256i b, __m256i t) {
    const __m256i sum = _mm256_add_epi16(_mm256_slli_epi16(a, 8), _mm256_mullo_epi16(_mm256_sub_epi16(b, a), t));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(128)), 8);
}
QF_AVX2 inline __m256i Pair8(__m256i low, __m256i high) { return _mm256_or_si256(low, _mm256_slli_epi32(high, 16)); }

QF_AVX2 inline __m256i FloorInt8(__m256 x) {
    const __m256i i = _mm256_cvttps_epi32(x);
    // One less where truncation went up (negative fractions).
    const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(x, _mm256_cvtepi32_ps(i), _CMP_LT_OS));
    return _mm256_add_epi32(i, up);
}

QF_AVX2 inline __m256 Clamp01(__m256 v) {
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}
// 0..1 as a 0..256 weight and as a 0..255 byte, rounded.
QF_AVX2 inline __m256i Weight8(__m256 v) {
    return _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(Clamp01(v), _mm256_set1_ps(256.0f)), _mm256_set1_ps(0.5f)));
}
QF_AVX2 inline __m256i Byte8(__m256 v) {
    return _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(Clamp01(v), _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

// SpanOutputApply's source-alpha and additive blends and the write mask on
// eight pixels.
// Div255 on sixteen 16-bit lanes.
QF_AVX2 inline __m256i Div255x8(__m256i x) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// Byte8 for a saturating pack to clamp below zero: NaN, negatives and -inf
// come out negative or as the integer-indefinite value, which the pack
// takes to 0 as the float clamp would (min with v second keeps NaN).
QF_AVX2 inline __m256i ByteForPack8(__m256 v) {
    return _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(_mm256_min_ps(_mm256_set1_ps(1.0f), v), _mm256_set1_ps(255.0f)),
                      _mm256_set1_ps(0.5f)));
}

// Colour held as split 16-bit halves (below) packed into pixels.
QF_AVX2 inline __m256i PackSplit8(__m256i br, __m256i ga) {
    const __m256i interleave = _mm256_setr_epi8(0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15, 0, 8, 4, 12, 1, 9,
                                                5, 13, 2, 10, 6, 14, 3, 11, 7, 15);
    return _mm256_shuffle_epi8(_mm256_packus_epi16(br, ga), interleave);
}

// Packed pixels as split 16-bit halves: in each 128-bit half, four pixels'
// blue then four pixels' red (`br`), green then alpha (`ga`), as the
// saturating packs of whole channels give them.
QF_AVX2 inline void Split8(__m256i pixels, __m256i* br, __m256i* ga) {
    const __m256i takeBr = _mm256_setr_epi8(0, -1, 4, -1, 8, -1, 12, -1, 2, -1, 6, -1, 10, -1, 14, -1, 0, -1, 4, -1, 8,
                                            -1, 12, -1, 2, -1, 6, -1, 10, -1, 14, -1);
    const __m256i takeGa = _mm256_setr_epi8(1, -1, 5, -1, 9, -1, 13, -1, 3, -1, 7, -1, 11, -1, 15, -1, 1, -1, 5, -1, 9,
                                            -1, 13, -1, 3, -1, 7, -1, 11, -1, 15, -1);
    *br = _mm256_shuffle_epi8(pixels, takeBr);
    *ga = _mm256_shuffle_epi8(pixels, takeGa);
}

// BlendSourceAlpha16 on eight pixels whose colour comes as split halves:
// each channel's s and the target's d as s a + d (255 - a), divided by 255
// once; answers packed pixels.
QF_AVX2 inline __m256i BlendSplitOver8(__m256i srcBr, __m256i srcGa, __m256i dst) {
    const __m256i spread = _mm256_setr_epi8(8, 9, 10, 11, 12, 13, 14, 15, 8, 9, 10, 11, 12, 13, 14, 15, 8, 9, 10, 11,
                                            12, 13, 14, 15, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i factor = _mm256_shuffle_epi8(srcGa, spread);
    const __m256i inverse = _mm256_sub_epi16(_mm256_set1_epi16(255), factor);
    __m256i dstBr, dstGa;
    Split8(dst, &dstBr, &dstGa);
    const __m256i br = Div255x8(_mm256_add_epi16(_mm256_mullo_epi16(srcBr, factor), _mm256_mullo_epi16(dstBr, inverse)));
    const __m256i ga = Div255x8(_mm256_add_epi16(_mm256_mullo_epi16(srcGa, factor), _mm256_mullo_epi16(dstGa, inverse)));
    return PackSplit8(br, ga);
}

QF_AVX2 inline __m256i OutputApply8(const SpanOutput& o, __m256i colour, __m256i dst) {
    if (o.kind == SpanOutput::kAdditive) {
        colour = _mm256_adds_epu8(colour, dst);
    } else {
        __m256i br, ga;
        Split8(colour, &br, &ga);
        colour = BlendSplitOver8(br, ga, dst);
    }
    if (o.keep != 0) {
        const __m256i keep = _mm256_set1_epi32(static_cast<int>(o.keep));
        colour = _mm256_or_si256(_mm256_andnot_si256(keep, colour), _mm256_and_si256(keep, dst));
    }
    return colour;
}

// ApproxLog2x4 of eight values.
QF_AVX2 inline __m256 ApproxLog2x8(__m256 x) {
    const __m256i bits = _mm256_castps_si256(x);
    const __m256i e =
        _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(0xFF)), _mm256_set1_epi32(127));
    const __m256 m = _mm256_sub_ps(_mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFF)),
                                                                       _mm256_set1_epi32(0x3F800000))),
                                   _mm256_set1_ps(1.0f));
    const __m256 p = _mm256_mul_ps(
        m, _mm256_add_ps(_mm256_set1_ps(kLog2C1),
                         _mm256_mul_ps(m, _mm256_add_ps(_mm256_set1_ps(kLog2C2),
                                                        _mm256_mul_ps(m, _mm256_set1_ps(kLog2C3))))));
    return _mm256_add_ps(_mm256_cvtepi32_ps(e), p);
}

QF_AVX2 inline __m256i Select8(__m256i mask, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, mask); }

// Texel steps of level 0 per pixel along one screen axis: w (plane - c dQ)
// times the level's size, as LodPlanar takes them.
QF_AVX2 inline __m256 TexelStep8(__m256 w, float plane, __m256 c, __m256 dQ, __m256 size) {
    return _mm256_mul_ps(_mm256_mul_ps(w, _mm256_sub_ps(_mm256_set1_ps(plane), _mm256_mul_ps(c, dQ))), size);
}

// The level choices of eight consecutive span segments, as SegmentMips.
struct SegmentMips8 {
    alignas(32) int level0[8];
    alignas(32) int level1[8];
    alignas(32) int weight[8];
};

// SegmentMips4 for the segments starting at x, x + 4, ..., x + 28, one per
// lane, in the same operations.
template <bool kLinearMip>
QF_AVX2 __attribute__((always_inline)) inline void SegmentMips8x(const PixelSetup& s, const Gradients& g, float uRow,
                                                                 float vRow, float invWRow, int x, SegmentMips8* out) {
    const int tex = s.texAttribute[0];
    const StageSampler& sampler = s.sampler[0];
    const __m256 zero = _mm256_setzero_ps(), half = _mm256_set1_ps(0.5f);
    const __m256i starts = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28));
    const __m256 fx = _mm256_add_ps(_mm256_cvtepi32_ps(starts), _mm256_set1_ps(1.5f));
    const __m256 invW = _mm256_add_ps(_mm256_set1_ps(invWRow), _mm256_mul_ps(_mm256_set1_ps(g.dInvWdx), fx));
    const __m256 w = _mm256_and_ps(_mm256_cmp_ps(invW, zero, _CMP_NEQ_UQ), _mm256_div_ps(_mm256_set1_ps(1.0f), invW));
    const __m256 u =
        _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(uRow), _mm256_mul_ps(_mm256_set1_ps(g.dadx[tex]), fx)), w);
    const __m256 v =
        _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(vRow), _mm256_mul_ps(_mm256_set1_ps(g.dadx[tex + 1]), fx)), w);
    const __m256 width = _mm256_set1_ps(s.spanLevels[0].fw), height = _mm256_set1_ps(s.spanLevels[0].fh);
    const __m256 dQdx = _mm256_set1_ps(g.dInvWdx), dQdy = _mm256_set1_ps(g.dInvWdy);
    const __m256 dudx = TexelStep8(w, g.dadx[tex], u, dQdx, width), dvdx = TexelStep8(w, g.dadx[tex + 1], v, dQdx, height);
    const __m256 dudy = TexelStep8(w, g.dady[tex], u, dQdy, width), dvdy = TexelStep8(w, g.dady[tex + 1], v, dQdy, height);
    const __m256 rho = _mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(dudy, dudy), _mm256_mul_ps(dvdy, dvdy)),
                                     _mm256_add_ps(_mm256_mul_ps(dudx, dudx), _mm256_mul_ps(dvdx, dvdx)));
    const __m256 positive = _mm256_cmp_ps(rho, zero, _CMP_GT_OS);
    const __m256 lod = _mm256_or_ps(_mm256_and_ps(positive, _mm256_mul_ps(half, ApproxLog2x8(rho))),
                                    _mm256_andnot_ps(positive, _mm256_set1_ps(-100.0f)));
    const __m256i minify = _mm256_castps_si256(_mm256_cmp_ps(lod, zero, _CMP_GT_OS));
    const __m256 maxLevel = _mm256_set1_ps(static_cast<float>(sampler.levels - 1));
    const __m256i baseLevel = _mm256_set1_epi32(static_cast<int>(sampler.baseLevel));
    if constexpr (!kLinearMip) {
        __m256i l = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_add_ps(lod, half), maxLevel));
        l = Select8(_mm256_cmpgt_epi32(baseLevel, l), baseLevel, l);
        l = Select8(minify, l, baseLevel);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->level0), l);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->level1), l);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->weight), _mm256_setzero_si256());
    } else {
        const __m256 baseLevelF = _mm256_set1_ps(static_cast<float>(sampler.baseLevel));
        const __m256 clamped = _mm256_max_ps(_mm256_min_ps(lod, maxLevel), baseLevelF);
        __m256i l0 = _mm256_cvttps_epi32(clamped);
        const __m256 fraction =
            _mm256_and_ps(_mm256_castsi256_ps(minify), _mm256_sub_ps(clamped, _mm256_cvtepi32_ps(l0)));
        l0 = Select8(minify, l0, baseLevel);
        const __m256i lastLevel = _mm256_set1_epi32(static_cast<int>(sampler.levels) - 1);
        const __m256i l1a = _mm256_add_epi32(l0, _mm256_set1_epi32(1));
        const __m256i l1 = Select8(_mm256_cmpgt_epi32(l1a, lastLevel), lastLevel, l1a);
        __m256i t = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(fraction, _mm256_set1_ps(256.0f)), half));
        t = _mm256_andnot_si256(_mm256_cmpeq_epi32(l1, l0), t);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->level0), l0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->level1), l1);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->weight), t);
    }
}

// Depth integers, loads, the test and the masked write of eight pixels, as
// the four-pixel versions compute them.
template <DepthKind K>
QF_AVX2 inline __m256i DepthIntegers8(__m256 z, double scale) {
    const __m256 zc = Clamp01(z);
    if constexpr (K == kDepth32) {
        alignas(32) float f[8];
        alignas(32) DWORD i[8];
        _mm256_store_ps(f, zc);
        for (int lane = 0; lane < 8; ++lane) i[lane] = static_cast<DWORD>(static_cast<double>(f[lane]) * scale + 0.5);
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(i));
    } else {
        const __m256d k = _mm256_set1_pd(scale), half = _mm256_set1_pd(0.5);
        const __m128i lo =
            _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(zc)), k), half));
        const __m128i hi =
            _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(zc, 1)), k), half));
        return Join(lo, hi);
    }
}

template <DepthKind K>
QF_AVX2 inline __m256i DepthLoad8(const BYTE* p) {
    if constexpr (K == kDepth16) {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    } else {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return K == kDepth24 ? _mm256_srli_epi32(v, 8) : v;
    }
}

template <DepthKind K, bool kLessEqual>
QF_AVX2 inline __m256i DepthPasses8(__m256i z, __m256i stored) {
    if constexpr (K == kDepth32) {
        const __m256i bias = _mm256_set1_epi32(static_cast<int>(0x80000000u));
        z = _mm256_xor_si256(z, bias);
        stored = _mm256_xor_si256(stored, bias);
    }
    if constexpr (kLessEqual) return _mm256_andnot_si256(_mm256_cmpgt_epi32(z, stored), _mm256_set1_epi32(-1));
    return _mm256_cmpgt_epi32(stored, z);
}

template <DepthKind K>
QF_AVX2 inline void DepthStore8(BYTE* p, __m256i z, __m256i pass) {
    if constexpr (K == kDepth16) {
        DepthStore4<K>(p, _mm256_castsi256_si128(z), _mm256_castsi256_si128(pass));
        DepthStore4<K>(p + 8, _mm256_extracti128_si256(z, 1), _mm256_extracti128_si256(pass, 1));
    } else {
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i value =
            K == kDepth24 ? _mm256_or_si256(_mm256_and_si256(old, _mm256_set1_epi32(0xFF)), _mm256_slli_epi32(z, 8))
                          : z;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(old, value, pass));
    }
}

// Two levels' texels as blue/red and green/alpha 16-bit pairs of eight
// pixels, point- or linear-filtered at (u, v): lanes 0-3 from `low`, 4-7
// from `high` (a group spans two level-of-detail segments). Wrapped
// power-of-two levels only, linear ones through their wrapped-edge copies.
template <bool kLinear>
QF_AVX2 __attribute__((always_inline)) inline void SampleLevels8(const SpanLevel& low, const SpanLevel& high, __m256 u,
                                                                 __m256 v, __m256i* rb, __m256i* ag) {
    const __m256i pairMask = _mm256_set1_epi32(0x00FF00FF);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 x = _mm256_mul_ps(u, Join(_mm_set1_ps(low.fw), _mm_set1_ps(high.fw)));
    const __m256 y = _mm256_mul_ps(v, Join(_mm_set1_ps(low.fh), _mm_set1_ps(high.fh)));
    const __m256i uMask = JoinInts(low.width - 1, high.width - 1);
    const __m256i vMask = JoinInts(low.height - 1, high.height - 1);
    alignas(32) int o[8];
    if constexpr (kLinear) {
        const __m256 k256 = _mm256_set1_ps(256.0f);
        const __m256 fu = _mm256_sub_ps(x, half), fv = _mm256_sub_ps(y, half);
        const __m256i ju = FloorInt8(fu), jv = FloorInt8(fv);
        const __m256i sx =
            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(fu, _mm256_cvtepi32_ps(ju)), k256), half));
        const __m256i sy =
            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(fv, _mm256_cvtepi32_ps(jv)), k256), half));
        // Two 8-byte pairs per pixel, a pitch apart, from the wrapped copies.
        const __m256i shift = JoinInts(low.wrappedShift, high.wrappedShift);
        _mm256_store_si256(reinterpret_cast<__m256i*>(o), _mm256_add_epi32(_mm256_sllv_epi32(_mm256_and_si256(jv, vMask), shift),
                                                                           _mm256_and_si256(ju, uMask)));
        __m128i l[4], r[4];
        LoadPairs4(low.wrapped, o, &l[0], &r[0]);
        LoadPairs4(high.wrapped, o + 4, &l[1], &r[1]);
        LoadPairs4(low.wrapped + (std::size_t{1} << low.wrappedShift), o, &l[2], &r[2]);
        LoadPairs4(high.wrapped + (std::size_t{1} << high.wrappedShift), o + 4, &l[3], &r[3]);
        const __m256i t00 = Join(l[0], l[1]), t01 = Join(r[0], r[1]);
        const __m256i t10 = Join(l[2], l[3]), t11 = Join(r[2], r[3]);
        const __m256i sx2 = Pair8(sx, sx), sy2 = Pair8(sy, sy);
        const __m256i topRb = Lerp16x8(_mm256_and_si256(t00, pairMask), _mm256_and_si256(t01, pairMask), sx2);
        const __m256i topAg = Lerp16x8(_mm256_srli_epi16(t00, 8), _mm256_srli_epi16(t01, 8), sx2);
        const __m256i botRb = Lerp16x8(_mm256_and_si256(t10, pairMask), _mm256_and_si256(t11, pairMask), sx2);
        const __m256i botAg = Lerp16x8(_mm256_srli_epi16(t10, 8), _mm256_srli_epi16(t11, 8), sx2);
        *rb = Lerp16x8(topRb, botRb, sy2);
        *ag = Lerp16x8(topAg, botAg, sy2);
    } else {
        const __m256i shift = JoinInts(low.shift, high.shift);
        _mm256_store_si256(reinterpret_cast<__m256i*>(o),
                           _mm256_add_epi32(_mm256_sllv_epi32(_mm256_and_si256(FloorInt8(y), vMask), shift),
                                            _mm256_and_si256(FloorInt8(x), uMask)));
        const D3DCOLOR* a = low.texels;
        const D3DCOLOR* b = high.texels;
        const __m256i t = _mm256_setr_epi32(static_cast<int>(a[o[0]]), static_cast<int>(a[o[1]]),
                                            static_cast<int>(a[o[2]]), static_cast<int>(a[o[3]]),
                                            static_cast<int>(b[o[4]]), static_cast<int>(b[o[5]]),
                                            static_cast<int>(b[o[6]]), static_cast<int>(b[o[7]]));
        *rb = _mm256_and_si256(t, pairMask);
        *ag = _mm256_srli_epi16(t, 8);
    }
}

// A lane mask of all ones in the lanes whose bit `lanes` sets.
QF_AVX2 inline __m256i LaneMask8(int lanes) {
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(lanes), laneBits), laneBits);
}

// AlphaTestPasses on eight pixels' alphas (one per 32-bit lane), as a lane
// mask.
QF_AVX2 inline __m256i AlphaTestPasses8(const SpanOutput& o, __m256i a) {
    const __m256i ref = _mm256_set1_epi32(o.alphaRef);
    const __m256i all = _mm256_set1_epi32(-1);
    __m256i pass;
    switch (o.alphaFunc) {
    case D3DCMP_NEVER: return _mm256_setzero_si256();
    case D3DCMP_LESS: pass = _mm256_cmpgt_epi32(ref, a); break;
    case D3DCMP_EQUAL: pass = _mm256_cmpeq_epi32(a, ref); break;
    case D3DCMP_LESSEQUAL: pass = _mm256_xor_si256(_mm256_cmpgt_epi32(a, ref), all); break;
    case D3DCMP_GREATER: pass = _mm256_cmpgt_epi32(a, ref); break;
    case D3DCMP_NOTEQUAL: pass = _mm256_xor_si256(_mm256_cmpeq_epi32(a, ref), all); break;
    case D3DCMP_GREATEREQUAL: pass = _mm256_xor_si256(_mm256_cmpgt_epi32(ref, a), all); break;
    default: return all;
    }
    return pass;
}

// The alpha test on a group's `alpha` lanes: answers the lanes of `live` it
// passes, and under a late depth write (`zLate`) writes their depths `z`
// now, through the depth test's lanes `zPass` where the group is whole.
template <DepthKind K>
QF_AVX2 inline int AlphaTestGroup(const SpanOutput& o, __m256i alpha, int live, bool zLate, BYTE* zp, __m256i z,
                                  __m256i zPass, int inside) {
    const __m256i alphaPass = AlphaTestPasses8(o, alpha);
    live &= _mm256_movemask_ps(_mm256_castsi256_ps(alphaPass));
    if constexpr (K != kDepthNone) {
        if (zLate && live != 0) {
            if (inside == 0xFF) {
                DepthStore8<K>(zp, z, _mm256_and_si256(zPass, alphaPass));
            } else {
                DepthStoreLanes<K>(zp, _mm256_castsi256_si128(z), live & 0xF);
                DepthStoreLanes<K>(zp + 4 * Depth<K>::kBytes, _mm256_extracti128_si256(z, 1), live >> 4);
            }
        }
    }
    return live;
}

// The lanes `live` of a group's `colour` written at `out`; `inside`: the
// lanes first..end-1 inside the span.
QF_AVX2 inline void StoreGroup(DWORD* out, __m256i colour, int live, int inside, int first, int end) {
    if (live == 0xFF) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), colour);
    } else if (inside == 0xFF) {
        const __m256i write = LaneMask8(live);
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(old, colour, write));
    } else {
        alignas(32) DWORD pixel[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(pixel), colour);
        for (int lane = first; lane < end; ++lane) {
            if (live & (1 << lane)) out[lane] = pixel[lane];
        }
    }
}

// The target's pixels under a group, `targetOr` set in each; a partial
// group (`inside` not whole) reads only its lanes first..end-1, never past
// the span's ends.
QF_AVX2 inline __m256i LoadGroup(const DWORD* out, int inside, int first, int end, DWORD targetOr) {
    if (inside == 0xFF) {
        return _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(out)),
                               _mm256_set1_epi32(static_cast<int>(targetOr)));
    }
    __m128i part[2];
    for (int h = 0; h < 2; ++h) {
        const int hFirst = first > 4 * h ? first - 4 * h : 0;
        const int hEnd = end < 4 * h ? 0 : end - 4 * h > 4 ? 4 : end - 4 * h;
        part[h] = hFirst < hEnd ? SpanOutputLoad(out + 4 * h, hFirst, hEnd, targetOr) : _mm_setzero_si128();
    }
    return Join(part[0], part[1]);
}

// The fast span eight pixels at a time: 32-bit ARGB target, optional depth
// of kind K with LESS or LESSEQUAL, Gouraud colour, with kTextured times one
// point- or linear-filtered texture over wrapped power-of-two levels,
// mipmapped by kMip, specular and fog when the set-up asks. The same operations as the
// four-pixel FastSpan in the same order, so the same pixels; mipmapped spans
// walk groups of two level-of-detail segments from a multiple of eight.
template <DepthKind K, bool kLessEqual, bool kTextured, bool kLinear, MipKind kMip>
QF_AVX2 void WideSpan(const PixelSetup& s, const Gradients& g, int y, int x0, int x1) {
    SpanRow made;
    SpanRowMake(s, g, y, kTextured, &made);
    // Local copies whose address never escapes: the vector stores below may
    // alias anything, and would otherwise reload every flag per group.
    const SpanRow r = made;
    const int xStart = kMip != kMipNone ? x0 & ~7 : x0;
    DWORD* out = reinterpret_cast<DWORD*>(s.color + static_cast<std::size_t>(y) * s.colorPitch) + xStart;
    constexpr UINT kDepthBytes = K != kDepthNone ? Depth<K>::kBytes : 0;
    BYTE* zp = K != kDepthNone ? s.depth + static_cast<std::size_t>(y) * s.depthPitch +
                                     static_cast<std::size_t>(xStart) * kDepthBytes
                               : nullptr;
    // The output stage as FastSpan runs it, on each half of the group.
    const SpanOutput output = s.output;
    const bool outputActive = output.active;
    [[maybe_unused]] const bool zLate = output.alphaTest && s.zWrite;
    const bool zWrite = s.zWrite && !zLate;
    const double zScale = s.depthScale;
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i pairMask = _mm256_set1_epi32(0x00FF00FF);
    const __m256i orMask = _mm256_set1_epi32(static_cast<int>(outputActive ? r.srcOr : r.orMask));
    const __m256i keepRgb = _mm256_set1_epi32(static_cast<int>(r.keepRgb));
    const __m256i factorRb = _mm256_set1_epi32(static_cast<int>(r.factorRb));
    const __m256i factorGa = _mm256_set1_epi32(static_cast<int>(r.factorGa));
    // The same factors for colour held as split halves.
    const __m256i factorBrSplit =
        _mm256_unpacklo_epi64(_mm256_set1_epi16(static_cast<short>(r.factorRb & 0xFFFF)),
                              _mm256_set1_epi16(static_cast<short>(r.factorRb >> 16)));
    const __m256i factorGaSplit =
        _mm256_unpacklo_epi64(_mm256_set1_epi16(static_cast<short>(r.factorGa & 0xFFFF)),
                              _mm256_set1_epi16(static_cast<short>(r.factorGa >> 16)));
    const StageSampler& sampler = s.sampler[0];
    SegmentMips8 mips;
    int mipsStart = 0, mipsEnd = 0;
    const __m256 fogEnd = _mm256_set1_ps(s.fogEnd), fogRange = _mm256_set1_ps(s.fogEnd - s.fogStart);
    const __m256i fogRb = _mm256_set1_epi32(static_cast<int>(r.fogRb));
    const __m256i fogG = _mm256_set1_epi32(static_cast<int>(r.fogG));
    __m256 rowV[10], dV[10];
    for (int i = 0; i < 10; ++i) {
        rowV[i] = _mm256_set1_ps(r.row[i]);
        dV[i] = _mm256_set1_ps(r.d[i]);
    }
    const __m256 zRowV = _mm256_set1_ps(r.zRow), dzV = _mm256_set1_ps(g.dzdx);
    const __m256 invWRowV = _mm256_set1_ps(r.invWRow), dInvWV = _mm256_set1_ps(g.dInvWdx);
    const __m256 eight = _mm256_set1_ps(8.0f);
    // Gouraud colour, perhaps times the factor and alpha-tested, blended
    // over the target by its own alpha: kept as the channel pairs the
    // product and the blend take, never packed and taken apart again.
    const bool readsTarget = output.blend || output.keep != 0;
    [[maybe_unused]] const bool gouraudOver = !kTextured && outputActive && output.kind == SpanOutput::kSourceAlpha &&
                                              output.keep == 0 && r.alphaFromDiffuse && !r.specular && !r.fog &&
                                              r.srcOr == 0;
    __m256 fx = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(xStart)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
    for (int xs = xStart; xs < x1; xs += 8, out += 8, zp += 8 * kDepthBytes, fx = _mm256_add_ps(fx, eight)) {
        const int first = x0 > xs ? x0 - xs : 0, end = x1 - xs < 8 ? x1 - xs : 8;
        const int inside = ((1 << end) - 1) & ~((1 << first) - 1);
        int live = inside;
        [[maybe_unused]] __m256i z = _mm256_setzero_si256();
        // The depth test's lanes of a whole group, for a late depth write.
        [[maybe_unused]] __m256i zPass = _mm256_set1_epi32(-1);
        if constexpr (K != kDepthNone) {
            z = DepthIntegers8<K>(_mm256_add_ps(zRowV, _mm256_mul_ps(dzV, fx)), zScale);
            if (inside == 0xFF) {
                zPass = DepthPasses8<K, kLessEqual>(z, DepthLoad8<K>(zp));
                live = _mm256_movemask_ps(_mm256_castsi256_ps(zPass));
                if (live != 0 && zWrite) DepthStore8<K>(zp, z, zPass);
            } else {
                alignas(32) DWORD zi[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(zi), z);
                live = DepthTestLanes<K, kLessEqual>(zp, zi, first, end, zWrite);
            }
            if (live == 0) continue;
        }
        const __m256 w = _mm256_div_ps(one, _mm256_add_ps(invWRowV, _mm256_mul_ps(dInvWV, fx)));
        __m256 a[6];
        for (int i = 0; i < (kTextured ? 6 : 4); ++i) {
            a[i] = _mm256_mul_ps(_mm256_add_ps(rowV[i], _mm256_mul_ps(dV[i], fx)), w);
        }
        __m256i colour;
        if constexpr (!kTextured) {
            // The channels as the split halves saturating packs give (they
            // clamp below zero), times the factor there (alpha 0 unless
            // from the diffuse).
            const __m256i alpha = r.alphaFromDiffuse ? ByteForPack8(a[3]) : _mm256_setzero_si256();
            __m256i splitBr = _mm256_packus_epi32(ByteForPack8(a[2]), ByteForPack8(a[0]));
            __m256i splitGa = _mm256_packus_epi32(ByteForPack8(a[1]), alpha);
            if (r.factor) {
                splitBr = Div255x8(_mm256_mullo_epi16(splitBr, factorBrSplit));
                splitGa = Div255x8(_mm256_mullo_epi16(splitGa, factorGaSplit));
            }
            if (gouraudOver) {
                if (output.alphaTest) {
                    live = AlphaTestGroup<K>(output, _mm256_unpackhi_epi16(splitGa, _mm256_setzero_si256()), live, zLate,
                                             zp, z, zPass, inside);
                    if (live == 0) continue;
                }
                // The target's own alpha reaches only the alpha channel,
                // which a target without alpha sets whole below.
                const __m256i dst = LoadGroup(out, inside, first, end, 0);
                const __m256i targetOr = _mm256_set1_epi32(static_cast<int>(r.targetOr));
                const __m256i over = BlendSplitOver8(splitBr, splitGa, dst);
                StoreGroup(out, _mm256_or_si256(over, targetOr), live, inside, first, end);
                continue;
            }
            colour = PackSplit8(splitBr, splitGa);
        } else {
            __m256i rb, ag;
            if constexpr (kMip == kMipNone) {
                const SpanLevel& level = s.spanLevels[sampler.baseLevel];
                SampleLevels8<kLinear>(level, level, a[4], a[5], &rb, &ag);
            } else {
                if (xs >= mipsEnd) {
                    SegmentMips8x<kMip == kMipLinear>(s, g, r.row[4], r.row[5], r.invWRow, xs, &mips);
                    mipsStart = xs;
                    mipsEnd = xs + 32;
                }
                const int segment = (xs - mipsStart) >> 2;
                SampleLevels8<kLinear>(s.spanLevels[mips.level0[segment]], s.spanLevels[mips.level0[segment + 1]], a[4],
                                       a[5], &rb, &ag);
                if constexpr (kMip == kMipLinear) {
                    // A weight of 0 leaves its half's first level exactly.
                    const int t0 = mips.weight[segment], t1 = mips.weight[segment + 1];
                    if ((t0 | t1) != 0) {
                        __m256i rb1, ag1;
                        SampleLevels8<kLinear>(s.spanLevels[mips.level1[segment]],
                                               s.spanLevels[mips.level1[segment + 1]], a[4], a[5], &rb1, &ag1);
                        const __m256i t =
                            Join(_mm_set1_epi16(static_cast<short>(t0)), _mm_set1_epi16(static_cast<short>(t1)));
                        rb = Lerp16x8(rb, rb1, t);
                        ag = Lerp16x8(ag, ag1, t);
                    }
                }
            }
            const bool alphaTimes = r.alphaTimesDiffuse;
            const __m256i full = _mm256_set1_epi32(255);
            if (r.timesDiffuse) {
                rb = Div255x8(_mm256_mullo_epi16(rb, Pair8(Byte8(a[2]), Byte8(a[0]))));
                ag = Div255x8(_mm256_mullo_epi16(ag, Pair8(Byte8(a[1]), alphaTimes ? Byte8(a[3]) : full)));
            } else if (alphaTimes) {
                ag = Div255x8(_mm256_mullo_epi16(ag, Pair8(full, Byte8(a[3]))));
            }
            colour = _mm256_or_si256(rb, _mm256_slli_epi16(ag, 8));
        }
        // Untextured colour took the diffuse alpha and the factor above.
        if (r.alphaFromDiffuse && kTextured) {
            colour = _mm256_or_si256(_mm256_and_si256(colour, keepRgb), _mm256_slli_epi32(Byte8(a[3]), 24));
        }
        if (r.factor && kTextured) {
            const __m256i frb = Div255x8(_mm256_mullo_epi16(_mm256_and_si256(colour, pairMask), factorRb));
            const __m256i fag = Div255x8(
                _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(colour, 8), pairMask), factorGa));
            colour = _mm256_or_si256(frb, _mm256_slli_epi16(fag, 8));
        }
        if (r.specular) {
            __m256 sp[3];
            for (int i = 0; i < 3; ++i) sp[i] = _mm256_mul_ps(_mm256_add_ps(rowV[6 + i], _mm256_mul_ps(dV[6 + i], fx)), w);
            const __m256i add = _mm256_or_si256(
                _mm256_or_si256(_mm256_slli_epi32(Byte8(sp[0]), 16), _mm256_slli_epi32(Byte8(sp[1]), 8)), Byte8(sp[2]));
            colour = _mm256_adds_epu8(colour, add);
        }
        if (r.fog) {
            __m256 f;
            if (!r.tableFog) {
                f = _mm256_mul_ps(_mm256_add_ps(rowV[9], _mm256_mul_ps(dV[9], fx)), w);
            } else if (r.fogFlat) {
                f = _mm256_and_ps(_mm256_cmp_ps(w, fogEnd, _CMP_LT_OS), one);
            } else {
                f = _mm256_div_ps(_mm256_sub_ps(fogEnd, w), fogRange);
            }
            // c f + fog (1 - f) per colour channel, alpha kept.
            const __m256i fw = Weight8(f), fw2 = Pair8(fw, fw);
            const __m256i crb = _mm256_and_si256(colour, pairMask);
            const __m256i cg = _mm256_and_si256(_mm256_srli_epi32(colour, 8), _mm256_set1_epi32(0xFF));
            const __m256i mixRb = Lerp16x8(fogRb, crb, fw2), mixG = Lerp16x8(fogG, cg, fw2);
            colour = _mm256_or_si256(
                _mm256_and_si256(colour, _mm256_set1_epi32(static_cast<int>(0xFF000000u))),
                _mm256_or_si256(_mm256_and_si256(mixRb, pairMask),
                                _mm256_slli_epi32(_mm256_and_si256(mixG, _mm256_set1_epi32(0xFF)), 8)));
        }
        colour = _mm256_or_si256(colour, orMask);
        if (outputActive) {
            if (output.alphaTest) {
                live = AlphaTestGroup<K>(output, _mm256_srli_epi32(colour, 24), live, zLate, zp, z, zPass, inside);
                if (live == 0) continue;
            }
            const __m256i targetOr = _mm256_set1_epi32(static_cast<int>(r.targetOr));
            if (!readsTarget) {
                // The alpha test alone: the target's pixels play no part.
                StoreGroup(out, _mm256_or_si256(colour, targetOr), live, inside, first, end);
                continue;
            }
            __m128i half[2] = {_mm256_castsi256_si128(colour), _mm256_extracti128_si256(colour, 1)};
            const __m256i dst = LoadGroup(out, inside, first, end, r.targetOr);
            if (output.kind != SpanOutput::kFactors) {
                // The common blends on all eight pixels at once, the same
                // arithmetic as SpanOutputApply's.
                colour = _mm256_or_si256(OutputApply8(output, colour, dst), targetOr);
            } else {
                for (int h = 0; h < 2; ++h) {
                    const __m128i d = h == 0 ? _mm256_castsi256_si128(dst) : _mm256_extracti128_si256(dst, 1);
                    half[h] = SpanOutputApply(output, half[h], d);
                }
                colour = _mm256_or_si256(Join(half[0], half[1]), targetOr);
            }
        }
        StoreGroup(out, colour, live, inside, first, end);
    }
}

template <DepthKind K, bool kLessEqual, bool kLinear>
SpanRoutine PickMip(MipKind mip) {
    switch (mip) {
    case kMipPoint: return WideSpan<K, kLessEqual, true, kLinear, kMipPoint>;
    case kMipLinear: return WideSpan<K, kLessEqual, true, kLinear, kMipLinear>;
    default: return WideSpan<K, kLessEqual, true, kLinear, kMipNone>;
    }
}

template <DepthKind K>
SpanRoutine PickDepth(bool lessEqual, bool textured, bool linear, MipKind mip) {
    if (!textured) {
        return lessEqual ? WideSpan<K, true, false, false, kMipNone> : WideSpan<K, false, false, false, kMipNone>;
    }
    if (lessEqual) return linear ? PickMip<K, true, true>(mip) : PickMip<K, true, false>(mip);
    return linear ? PickMip<K, false, true>(mip) : PickMip<K, false, false>(mip);
}

}  // namespace

bool WideSpansUsable() {
    static const bool available = __builtin_cpu_supports("avx2") && !EnvironmentAsksNarrow();
    return available && !forcedOff.load(std::memory_order_relaxed);
}

void WideSpansForceOff(bool off) { forcedOff.store(off, std::memory_order_relaxed); }

SpanRoutine WideSpanPick(DepthKind kind, bool lessEqual, bool textured, bool linear, MipKind mip) {
    switch (kind) {
    case kDepthNone: return PickDepth<kDepthNone>(lessEqual, textured, linear, mip);
    case kDepth16: return PickDepth<kDepth16>(lessEqual, textured, linear, mip);
    case kDepth24: return PickDepth<kDepth24>(lessEqual, textured, linear, mip);
    case kDepth32: return PickDepth<kDepth32>(lessEqual, textured, linear, mip);
    default: return nullptr;
    }
}

}  // namespace qfd3d9

#undef QF_AVX2
