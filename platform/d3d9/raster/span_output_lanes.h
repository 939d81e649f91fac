// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// Internal to platform/d3d9/raster: the output stage of the specialised
// spans (span_output.h) on four 32-bit ARGB pixels in SSE2. The wide spans
// run it on each half of their eight pixels, so both widths give the same
// bits. In an unnamed namespace as fast_span_lanes.h is, for the same reason.
#pragma once

#include <emmintrin.h>

#include "platform/d3d9/raster/span_output.h"

namespace qfd3d9 {
namespace {

// The lanes (bit per lane) whose alpha byte passes the alpha test.
inline int AlphaTestPasses(const SpanOutput& o, __m128i colour) {
    const __m128i a = _mm_srli_epi32(colour, 24);
    const __m128i ref = _mm_set1_epi32(o.alphaRef);
    __m128i pass;
    switch (o.alphaFunc) {
    case D3DCMP_NEVER: return 0;
    case D3DCMP_LESS: pass = _mm_cmplt_epi32(a, ref); break;
    case D3DCMP_EQUAL: pass = _mm_cmpeq_epi32(a, ref); break;
    case D3DCMP_LESSEQUAL: pass = _mm_xor_si128(_mm_cmpgt_epi32(a, ref), _mm_set1_epi32(-1)); break;
    case D3DCMP_GREATER: pass = _mm_cmpgt_epi32(a, ref); break;
    case D3DCMP_NOTEQUAL: pass = _mm_xor_si128(_mm_cmpeq_epi32(a, ref), _mm_set1_epi32(-1)); break;
    case D3DCMP_GREATEREQUAL: pass = _mm_xor_si128(_mm_cmplt_epi32(a, ref), _mm_set1_epi32(-1)); break;
    default: return 0xF;
    }
    return _mm_movemask_ps(_mm_castsi128_ps(pass));
}

// x / 255 rounded to nearest, for 16-bit lanes holding 0..65025: with
// q = x + 128, (q + q / 256) / 256 in integers, which is q 257 / 65536 (the
// dropped fraction of q / 256 never carries), one high-half multiply.
inline __m128i Div255(__m128i x) {
    return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Each pixel's alpha (channel 3 of its four 16-bit channels) in all four.
inline __m128i SpreadAlpha(__m128i x) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// A blend factor of two pixels as 0..255 per 16-bit channel (b, g, r, a).
inline __m128i BlendFactor16(DWORD factor, __m128i src, __m128i dst) {
    const __m128i full = _mm_set1_epi16(255);
    switch (factor) {
    case D3DBLEND_ZERO: return _mm_setzero_si128();
    case D3DBLEND_SRCCOLOR: return src;
    case D3DBLEND_INVSRCCOLOR: return _mm_sub_epi16(full, src);
    case D3DBLEND_SRCALPHA: return SpreadAlpha(src);
    case D3DBLEND_INVSRCALPHA: return _mm_sub_epi16(full, SpreadAlpha(src));
    case D3DBLEND_DESTALPHA: return SpreadAlpha(dst);
    case D3DBLEND_INVDESTALPHA: return _mm_sub_epi16(full, SpreadAlpha(dst));
    case D3DBLEND_DESTCOLOR: return dst;
    case D3DBLEND_INVDESTCOLOR: return _mm_sub_epi16(full, dst);
    case D3DBLEND_SRCALPHASAT: {
        // min(source alpha, 1 - destination alpha) on colour, one on alpha.
        const __m128i f = _mm_min_epi16(SpreadAlpha(src), _mm_sub_epi16(full, SpreadAlpha(dst)));
        const __m128i alphas = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
        return _mm_or_si128(_mm_andnot_si128(alphas, f), _mm_and_si128(alphas, full));
    }
    default: return full;  // ONE
    }
}

// Source and destination of two pixels blended: s fs + d fd per channel,
// summed before the one rounding as the generic span's sum is. Each product
// is at most 255 * 255; a sum past 65535 saturates, and any sum from 65025
// up gives 255.
inline __m128i Blend16(const SpanOutput& o, __m128i src, __m128i dst) {
    const __m128i ts = _mm_mullo_epi16(src, BlendFactor16(o.srcFactor, src, dst));
    const __m128i td = _mm_mullo_epi16(dst, BlendFactor16(o.destFactor, src, dst));
    // Unsigned minimum through the signed one (SSE2 has no unsigned form).
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i sum = _mm_xor_si128(
        _mm_min_epi16(_mm_xor_si128(_mm_adds_epu16(ts, td), bias), _mm_set1_epi16(static_cast<short>(65025 ^ 0x8000))),
        bias);
    return Div255(sum);
}

// s a + d (1 - a) per channel of two pixels, a the source's alpha: the
// factors' sum is one, so the sum never passes 65025 and needs no clamp.
inline __m128i BlendSourceAlpha16(__m128i src, __m128i dst) {
    const __m128i a = SpreadAlpha(src);
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(src, a), _mm_mullo_epi16(dst, _mm_sub_epi16(_mm_set1_epi16(255), a)));
    return Div255(sum);
}

// Blending with the target's pixels `dst` and the write mask, on four pixels.
// Additive blending (s 255 + d 255) / 255 is the saturated byte sum.
inline __m128i SpanOutputApply(const SpanOutput& o, __m128i colour, __m128i dst) {
    if (o.kind == SpanOutput::kAdditive) {
        colour = _mm_adds_epu8(colour, dst);
    } else if (o.kind == SpanOutput::kSourceAlpha) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = BlendSourceAlpha16(_mm_unpacklo_epi8(colour, zero), _mm_unpacklo_epi8(dst, zero));
        const __m128i hi = BlendSourceAlpha16(_mm_unpackhi_epi8(colour, zero), _mm_unpackhi_epi8(dst, zero));
        colour = _mm_packus_epi16(lo, hi);
    } else if (o.blend) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = Blend16(o, _mm_unpacklo_epi8(colour, zero), _mm_unpacklo_epi8(dst, zero));
        const __m128i hi = Blend16(o, _mm_unpackhi_epi8(colour, zero), _mm_unpackhi_epi8(dst, zero));
        colour = _mm_packus_epi16(lo, hi);
    }
    if (o.keep != 0) {
        const __m128i keep = _mm_set1_epi32(static_cast<int>(o.keep));
        colour = _mm_or_si128(_mm_andnot_si128(keep, colour), _mm_and_si128(keep, dst));
    }
    return colour;
}

// The target's four pixels at `out`, lanes first..end-1 (the others zero)
// where the group is partly inside the span: never read past its ends.
inline __m128i SpanOutputLoad(const DWORD* out, int first, int end, DWORD targetOr) {
    if (first == 0 && end == 4) {
        return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out)),
                            _mm_set1_epi32(static_cast<int>(targetOr)));
    }
    alignas(16) DWORD pixel[4] = {};
    for (int lane = first; lane < end; ++lane) pixel[lane] = out[lane] | targetOr;
    return _mm_load_si128(reinterpret_cast<const __m128i*>(pixel));
}

}  // namespace
}  // namespace qfd3d9
