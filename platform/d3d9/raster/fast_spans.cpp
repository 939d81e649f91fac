#include "platform/d3d9/raster/fast_spans.h"

#include <emmintrin.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/d3d9/raster/fast_span_lanes.h"
#include "platform/d3d9/raster/fast_spans_avx2.h"
#include "platform/d3d9/raster/span_output_lanes.h"
#include "platform/d3d9/resources/texture.h"

namespace qfd3d9 {
namespace {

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
// masked. Filtering, modulation, specular and fog take the integer steps
// the generic span takes on its bytes (texture_sampler.cpp, SpanGeneric),
// so the two give the same pixels (checked by the span-equivalence tests). WideSpan in
// fast_spans_avx2.cpp does the same eight pixels at a time: a change here is
// made there too (the wide-span tests compare the two bit for bit).
template <DepthKind K, bool kLessEqual, bool kTextured, bool kLinear, bool kPow2Wrap, MipKind kMip>
void FastSpan(const PixelSetup& s, const Gradients& g, int y, int x0, int x1) {
    SpanRow r;
    SpanRowMake(s, g, y, kTextured, &r);
    const float* row = r.row;
    const float invWRow = r.invWRow;
    const bool specular = r.specular, fog = r.fog, tableFog = r.tableFog;
    // Mipmapped spans walk the row's level-of-detail segments: groups of
    // four pixels from a multiple of four, lanes outside the span masked.
    const int xStart = kMip != kMipNone ? x0 & kLodSegmentMask : x0;
    DWORD* out = reinterpret_cast<DWORD*>(s.color + static_cast<std::size_t>(y) * s.colorPitch) + xStart;
    constexpr UINT kDepthBytes = K != kDepthNone ? Depth<K>::kBytes : 0;
    BYTE* zp = K != kDepthNone ? s.depth + static_cast<std::size_t>(y) * s.depthPitch +
                                     static_cast<std::size_t>(xStart) * kDepthBytes
                               : nullptr;
    const bool alphaFromDiffuse = r.alphaFromDiffuse;
    // With the alpha test on, depth is written after it, for the pixels
    // that pass both.
    const SpanOutput& output = s.output;
    const bool outputActive = output.active;
    const bool readsTarget = output.blend || output.keep != 0;
    [[maybe_unused]] const bool zLate = output.alphaTest && s.zWrite;
    const bool zWrite = s.zWrite && !zLate;
    const __m128i orMask = _mm_set1_epi32(static_cast<int>(outputActive ? r.srcOr : r.orMask));
    const __m128i targetOr = _mm_set1_epi32(static_cast<int>(r.targetOr));
    const bool timesDiffuse = r.timesDiffuse;
    const bool factor = r.factor;
    const __m128i factorRb = _mm_set1_epi32(static_cast<int>(r.factorRb));
    const __m128i factorGa = _mm_set1_epi32(static_cast<int>(r.factorGa));
    const __m128i keepRgb = _mm_set1_epi32(static_cast<int>(r.keepRgb));
    const double zScale = s.depthScale;
    const __m128 lanes = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    const __m128 k256 = _mm_set1_ps(256.0f), k255 = _mm_set1_ps(255.0f);
    const __m128i pairMask = _mm_set1_epi32(0x00FF00FF), full = _mm_set1_epi32(255);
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
    const bool fogFlat = r.fogFlat;
    const __m128i fogRb = _mm_set1_epi32(static_cast<int>(r.fogRb));
    const __m128i fogG = _mm_set1_epi32(static_cast<int>(r.fogG));
    __m128 rowV[10], dV[10];
    for (int i = 0; i < 10; ++i) {
        rowV[i] = _mm_set1_ps(row[i]);
        dV[i] = _mm_set1_ps(r.d[i]);
    }
    const __m128 zRowV = _mm_set1_ps(r.zRow), dzV = _mm_set1_ps(g.dzdx);
    const __m128 invWRowV = _mm_set1_ps(invWRow), dInvWV = _mm_set1_ps(g.dInvWdx);
    const __m128 four = _mm_set1_ps(4.0f);
    __m128 fx = _mm_add_ps(_mm_set1_ps(static_cast<float>(xStart)), lanes);
    for (int xs = xStart; xs < x1; xs += 4, out += 4, zp += 4 * kDepthBytes, fx = _mm_add_ps(fx, four)) {
        // Lanes inside the span, and those still to be written.
        const int first = x0 > xs ? x0 - xs : 0, end = x1 - xs < 4 ? x1 - xs : 4;
        const int inside = ((1 << end) - 1) & ~((1 << first) - 1);
        int live = inside;
        [[maybe_unused]] __m128i z = _mm_setzero_si128();
        if constexpr (K != kDepthNone) {
            z = DepthIntegers<K>(_mm_add_ps(zRowV, _mm_mul_ps(dzV, fx)), zScale);
            if (inside == 0xF) {
                const __m128i pass = DepthPasses<K, kLessEqual>(z, DepthLoad4<K>(zp));
                live = _mm_movemask_ps(_mm_castsi128_ps(pass));
                if (live != 0 && zWrite) DepthStore4<K>(zp, z, pass);
            } else {
                alignas(16) DWORD zi[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(zi), z);
                live = DepthTestLanes<K, kLessEqual>(zp, zi, first, end, zWrite);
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
            // Integer modulation: 8-bit texel channels times the diffuse
            // bytes over 255, rounded (the bytes the generic span makes).
            const bool alphaTimes = r.alphaTimesDiffuse;
            if (timesDiffuse) {
                rb = Div255(_mm_mullo_epi16(rb, Pair(byte(a[2]), byte(a[0]))));
                ag = Div255(_mm_mullo_epi16(ag, Pair(byte(a[1]), alphaTimes ? byte(a[3]) : full)));
            } else if (alphaTimes) {
                ag = Div255(_mm_mullo_epi16(ag, Pair(full, byte(a[3]))));
            }
            colour = _mm_or_si128(rb, _mm_slli_epi16(ag, 8));
        } else {
            colour = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(byte(a[0]), 16), _mm_slli_epi32(byte(a[1]), 8)),
                                  byte(a[2]));
        }
        if (alphaFromDiffuse) colour = _mm_or_si128(_mm_and_si128(colour, keepRgb), _mm_slli_epi32(byte(a[3]), 24));
        if (factor) {
            const __m128i rb = Div255(_mm_mullo_epi16(_mm_and_si128(colour, pairMask), factorRb));
            const __m128i ag = Div255(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(colour, 8), pairMask), factorGa));
            colour = _mm_or_si128(rb, _mm_slli_epi16(ag, 8));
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
        colour = _mm_or_si128(colour, orMask);
        if (outputActive) {
            if (output.alphaTest) {
                live &= AlphaTestPasses(output, colour);
                if constexpr (K != kDepthNone) {
                    if (zLate && live != 0) DepthStoreLanes<K>(zp, z, live);
                }
                if (live == 0) continue;
            }
            // The alpha test alone leaves the target's pixels unread.
            if (readsTarget) colour = SpanOutputApply(output, colour, SpanOutputLoad(out, first, end, r.targetOr));
            colour = _mm_or_si128(colour, targetOr);
        }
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

std::atomic<bool> forcedGeneric{false};
std::atomic<bool> skipped{false};

void SpanNothing(const PixelSetup&, const Gradients&, int, int, int) {}

}  // namespace

void SpansForceGeneric(bool generic) { forcedGeneric.store(generic, std::memory_order_relaxed); }

void SpansSkip(bool skip) { skipped.store(skip, std::memory_order_relaxed); }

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

namespace {

SpanRoutine ChooseByState(const PixelSetup& s, const char** name, std::uint64_t* planes, SpanRoutine* shortSpan,
                          SpanDraw* draw) {
    *name = "generic";
    *planes = ~std::uint64_t{0};
    *shortSpan = SpanGeneric;
    if (forcedGeneric.load(std::memory_order_relaxed)) return SpanGeneric;
    if (s.colorFormat != D3DFMT_A8R8G8B8 && s.colorFormat != D3DFMT_X8R8G8B8) return SpanGeneric;
    if (s.stencil || !s.outputServed) return SpanGeneric;
    // Vertex fog and linear table fog; the exponential curves take the
    // generic span.
    if (s.fog && s.fogTable != D3DFOG_NONE && s.fogTable != D3DFOG_LINEAR) return SpanGeneric;
    // Two stages where the second multiplies by the texture factor.
    bool factorAlpha = false;
    if (s.combiner.count > 2 || (s.combiner.count == 2 && !FactorStage(s.combiner.stage[1], &factorAlpha))) {
        return SpanGeneric;
    }
    bool textured = false;
    MipKind mip = kMipNone;
    if (s.combiner.count >= 1) {
        const CombinerStage& st = s.combiner.stage[0];
        if ((st.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP) return SpanGeneric;
        const StageSampler& sm = s.sampler[0];
        const bool bound = st.samples && sm.texture != nullptr;
        ColorShape color = Classify<ColorShape>(st.colorOp, st.colorArg, bound, ColorShape::Diffuse,
                                                ColorShape::Texture, ColorShape::TextureTimesDiffuse,
                                                ColorShape::One, ColorShape::Other);
        // White (a lone unbound texture) is not a shape served here.
        if (color != ColorShape::Diffuse && color != ColorShape::TextureTimesDiffuse && color != ColorShape::Texture) {
            return SpanGeneric;
        }
        if (st.alphaOp != D3DTOP_DISABLE) {
            const AlphaShape alpha = Classify<AlphaShape>(st.alphaOp, st.alphaArg, bound, AlphaShape::Diffuse,
                                                          AlphaShape::Texture, AlphaShape::TextureTimesDiffuse,
                                                          AlphaShape::One, AlphaShape::Other);
            if (alpha == AlphaShape::Other) return SpanGeneric;
            // Alpha forced to one goes in after the factor would apply.
            if (alpha == AlphaShape::One && factorAlpha) return SpanGeneric;
        }
        textured = color == ColorShape::TextureTimesDiffuse || color == ColorShape::Texture;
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
    SpanRoutine narrow = SpanGeneric;
    switch (kind) {
    case kDepthNone: narrow = PickFunc<kDepthNone>(lessEqual, textured, linear, pow2Wrap, mip); break;
    case kDepth16: narrow = PickFunc<kDepth16>(lessEqual, textured, linear, pow2Wrap, mip); break;
    case kDepth24: narrow = PickFunc<kDepth24>(lessEqual, textured, linear, pow2Wrap, mip); break;
    case kDepth32: narrow = PickFunc<kDepth32>(lessEqual, textured, linear, pow2Wrap, mip); break;
    default: return SpanGeneric;
    }
    *shortSpan = narrow;
    SpanDrawMake(s, textured, draw);
    // Eight pixels at a time where the processor allows, for the shapes the
    // wide spans serve.
    if ((!textured || pow2Wrap) && WideSpansUsable()) {
        if (const SpanRoutine wide = WideSpanPick(kind, lessEqual, textured, linear, mip)) return wide;
    }
    return narrow;
}

}  // namespace

SpanRoutine ChooseSpan(const PixelSetup& s, const char** name, std::uint64_t* planes, SpanRoutine* shortSpan,
                       SpanDraw* draw) {
    const SpanRoutine chosen = ChooseByState(s, name, planes, shortSpan, draw);
    if (!skipped.load(std::memory_order_relaxed)) return chosen;
    // The chosen span's planes are still set up: only its pixels are left out.
    *name = "none";
    *shortSpan = SpanNothing;
    return SpanNothing;
}

}  // namespace qfd3d9
