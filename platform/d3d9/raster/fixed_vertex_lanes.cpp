// The fixed-function stage on four vertices at once, one per SSE lane.
// Transforms and lighting run on vectors holding one component of the four
// vertices, with the one-vertex stage's operations in its order, so every
// lane gives the bits `run` gives. A light that does not reach a lane (out
// of range, facing away, no highlight) adds a +0 term there, which changes
// no sum: every sum starts at +0 or a colour and none can become -0. What
// is rare or per set (a spot's penumbra and a specular power that is not a
// whole number, both through powf; fog; texture coordinates) runs lane by
// lane through the one-vertex stage's own code.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cmath>

#include "platform/d3d9/raster/draw_call.h"
#include "platform/d3d9/raster/fixed_vertex_stage.h"

namespace qfd3d9 {
namespace {

__m128 Select(__m128 mask, __m128 yes, __m128 no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }

__m128 Negate(__m128 v) { return _mm_xor_ps(v, _mm_set1_ps(-0.0f)); }

__m128 Dot3(const __m128 a[3], const __m128 b[3]) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], b[0]), _mm_mul_ps(a[1], b[1])), _mm_mul_ps(a[2], b[2]));
}

// Divided by the length where the length is above 0, as the one-vertex
// stage does (a zero or NaN length leaves the vector as it is).
void Normalize3(__m128 v[3]) {
    const __m128 length = _mm_sqrt_ps(Dot3(v, v));
    const __m128 positive = _mm_cmpgt_ps(length, _mm_setzero_ps());
    for (int c = 0; c < 3; ++c) v[c] = Select(positive, _mm_div_ps(v[c], length), v[c]);
}

// std::clamp(v, 0, 1) lane by lane, NaN and -0 kept as it keeps them:
// maxps and minps return their second operand on NaN or equality.
__m128 Clamp01(__m128 v) { return _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_setzero_ps(), v)); }

// Component c of four points through a matrix, summed as TransformPoint sums.
__m128 Through(const D3DMATRIX& m, const __m128 p[4], int c) {
    __m128 r = _mm_add_ps(_mm_mul_ps(p[0], _mm_set1_ps(m.m[0][c])), _mm_mul_ps(p[1], _mm_set1_ps(m.m[1][c])));
    r = _mm_add_ps(r, _mm_mul_ps(p[2], _mm_set1_ps(m.m[2][c])));
    return _mm_add_ps(r, _mm_mul_ps(p[3], _mm_set1_ps(m.m[3][c])));
}

// One input slot of the four vertices as four vectors of components.
void LoadSlot(const FetchedVertex* const lane[4], int slot, __m128 out[4]) {
    __m128 r0 = _mm_loadu_ps(lane[0]->v[slot]), r1 = _mm_loadu_ps(lane[1]->v[slot]),
           r2 = _mm_loadu_ps(lane[2]->v[slot]), r3 = _mm_loadu_ps(lane[3]->v[slot]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    out[0] = r0, out[1] = r1, out[2] = r2, out[3] = r3;
}

// Four vectors of components back into the four vertices' rows (`field`
// picks the row of a vertex), for the live lanes only.
template <class Field>
void StoreRows(const __m128 v[4], RasterVertex* const* out, int count, Field field) {
    __m128 r0 = v[0], r1 = v[1], r2 = v[2], r3 = v[3];
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    const __m128 rows[4] = {r0, r1, r2, r3};
    for (int l = 0; l < count; ++l) _mm_storeu_ps(field(out[l]), rows[l]);
}

// Four vectors of components as one row of four floats per lane.
void LaneRows(const __m128 v[4], float rows[4][4]) {
    __m128 r0 = v[0], r1 = v[1], r2 = v[2], r3 = v[3];
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(rows[0], r0), _mm_storeu_ps(rows[1], r1), _mm_storeu_ps(rows[2], r2), _mm_storeu_ps(rows[3], r3);
}

// A material colour (`which` of colourSlots), or the vertex colour its
// source names.
void SourceColour(const FixedVertexStage& st, int which, const D3DCOLORVALUE& material,
                  const FetchedVertex* const lane[4], __m128 out[4]) {
    const int slot = st.colourSlots[which];
    if (slot >= 0) {
        LoadSlot(lane, slot, out);
        return;
    }
    float c[4];
    FixedColourOf(material, c);
    for (int k = 0; k < 4; ++k) out[k] = _mm_set1_ps(c[k]);
}

// f(x, y) with y uniform, in the lanes of `mask` among the first `count`
// (powf costs too much to spend on lanes that drop the result).
__m128 PowLanes(__m128 x, float y, __m128 mask, int count) {
    alignas(16) float v[4];
    _mm_store_ps(v, x);
    const int wanted = _mm_movemask_ps(mask);
    for (int l = 0; l < count; ++l) {
        if (wanted & (1 << l)) v[l] = std::pow(v[l], y);
    }
    return _mm_load_ps(v);
}

// nh to the material's power, the one-vertex stage's way: repeated
// squaring for a whole power, powf otherwise.
__m128 SpecularPower(__m128 nh, float power, __m128 mask, int count) {
    int n = FixedWholePower(power);
    if (n < 0) return PowLanes(nh, power, mask, count);
    __m128 result = _mm_set1_ps(1.0f), base = nh;
    while (n != 0) {
        if (n & 1) result = _mm_mul_ps(result, base);
        base = _mm_mul_ps(base, base);
        n >>= 1;
    }
    return result;
}

void Light(const FixedVertexStage& st, const FetchedVertex* const lane[4], const __m128 pos[3],
           const __m128 normal[3], int count, __m128 diffuseOut[4], __m128 specularOut[4]) {
    __m128 cd[4], ca[4], cs[4], ce[4];
    SourceColour(st, 0, st.material.Diffuse, lane, cd);
    SourceColour(st, 1, st.material.Ambient, lane, ca);
    SourceColour(st, 2, st.material.Specular, lane, cs);
    SourceColour(st, 3, st.material.Emissive, lane, ce);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    __m128 ambient[3], diffuse[3] = {zero, zero, zero}, specular[3] = {zero, zero, zero};
    for (int c = 0; c < 3; ++c) ambient[c] = _mm_set1_ps(st.globalAmbient[c]);
    __m128 toEye[3] = {zero, zero, _mm_set1_ps(-1.0f)};
    // Only the specular highlight looks towards the eye.
    if (st.localViewer && st.specular) {
        for (int c = 0; c < 3; ++c) toEye[c] = Negate(pos[c]);
        Normalize3(toEye);
    }
    const int liveLanes = (1 << count) - 1;
    for (const ViewLight& l : st.lights) {
        __m128 toLight[3];
        __m128 reached = _mm_castsi128_ps(_mm_set1_epi32(-1));
        __m128 scale = one;
        if (l.type == D3DLIGHT_DIRECTIONAL) {
            for (int c = 0; c < 3; ++c) toLight[c] = _mm_set1_ps(l.direction[c]);
        } else {
            for (int c = 0; c < 3; ++c) toLight[c] = _mm_sub_ps(_mm_set1_ps(l.position[c]), pos[c]);
            const __m128 d = _mm_sqrt_ps(Dot3(toLight, toLight));
            reached = _mm_cmpngt_ps(d, _mm_set1_ps(l.range));
            if ((_mm_movemask_ps(reached) & liveLanes) == 0) continue;
            Normalize3(toLight);
            const __m128 denominator =
                _mm_add_ps(_mm_add_ps(_mm_set1_ps(l.att0), _mm_mul_ps(_mm_set1_ps(l.att1), d)),
                           _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(l.att2), d), d));
            const __m128 attenuation = Select(_mm_cmpgt_ps(denominator, zero), _mm_div_ps(one, denominator), one);
            __m128 spot = one;
            if (l.type == D3DLIGHT_SPOT) {
                const __m128 direction[3] = {_mm_set1_ps(l.direction[0]), _mm_set1_ps(l.direction[1]),
                                             _mm_set1_ps(l.direction[2])};
                const __m128 rho = Negate(Dot3(toLight, direction));
                const __m128 inside = _mm_cmpgt_ps(rho, _mm_set1_ps(l.cosTheta));
                const __m128 outside = _mm_andnot_ps(inside, _mm_cmple_ps(rho, _mm_set1_ps(l.cosPhi)));
                const __m128 penumbra = _mm_andnot_ps(_mm_or_ps(inside, outside), reached);
                const __m128 t = _mm_div_ps(_mm_sub_ps(rho, _mm_set1_ps(l.cosPhi)), _mm_set1_ps(l.cosTheta - l.cosPhi));
                spot = Select(inside, one, Select(outside, zero, PowLanes(t, l.falloff, penumbra, count)));
            }
            scale = _mm_mul_ps(attenuation, spot);
        }
        for (int c = 0; c < 3; ++c) {
            ambient[c] = _mm_add_ps(ambient[c], _mm_and_ps(reached, _mm_mul_ps(_mm_set1_ps(l.ambient[c]), scale)));
        }
        const __m128 nl = Dot3(normal, toLight);
        const __m128 lit = _mm_and_ps(reached, _mm_cmpnle_ps(nl, zero));
        if ((_mm_movemask_ps(lit) & liveLanes) == 0) continue;
        for (int c = 0; c < 3; ++c) {
            const __m128 term = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(l.diffuse[c]), nl), scale);
            diffuse[c] = _mm_add_ps(diffuse[c], _mm_and_ps(lit, term));
        }
        if (st.specular) {
            __m128 half[3];
            for (int c = 0; c < 3; ++c) half[c] = _mm_add_ps(toEye[c], toLight[c]);
            Normalize3(half);
            const __m128 nh = Dot3(normal, half);
            const __m128 shines = _mm_and_ps(lit, _mm_cmpgt_ps(nh, zero));
            if ((_mm_movemask_ps(shines) & liveLanes) == 0) continue;
            const __m128 power = SpecularPower(nh, st.material.Power, shines, count);
            for (int c = 0; c < 3; ++c) {
                const __m128 term = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(l.specular[c]), power), scale);
                specular[c] = _mm_add_ps(specular[c], _mm_and_ps(shines, term));
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        diffuseOut[c] = Clamp01(_mm_add_ps(_mm_add_ps(ce[c], _mm_mul_ps(ca[c], ambient[c])), _mm_mul_ps(cd[c], diffuse[c])));
        specularOut[c] = st.specular ? Clamp01(_mm_mul_ps(cs[c], specular[c])) : zero;
    }
    diffuseOut[3] = Clamp01(cd[3]);
    specularOut[3] = zero;
}

}  // namespace

void FixedVertexStageRunLanes(const VertexProgram* self, const FetchedVertex* in, RasterVertex* const* out, int count) {
    const auto* st = reinterpret_cast<const FixedVertexStage*>(self);
    const InputLayout& layout = *st->draw->layout;
    if (layout.pretransformed) {
        for (int l = 0; l < count; ++l) FixedPassThrough(*st, in[l], out[l]);
        return;
    }
    // Idle lanes repeat the first vertex (computed, never stored).
    const FetchedVertex* lane[4];
    for (int l = 0; l < 4; ++l) lane[l] = &in[l < count ? l : 0];
    __m128 p[4], clip[4], view[4];
    LoadSlot(lane, kSlotPosition, p);
    for (int c = 0; c < 4; ++c) {
        clip[c] = Through(st->worldViewProjection, p, c);
        view[c] = Through(st->worldView, p, c);
    }
    StoreRows(clip, out, count, [](RasterVertex* v) { return v->position; });
    const __m128 zero = _mm_setzero_ps();
    __m128 normal[4] = {zero, zero, zero, zero};
    if (st->needsNormal) {
        __m128 n[4];
        LoadSlot(lane, kSlotNormal, n);
        for (int c = 0; c < 3; ++c) {
            normal[c] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(n[0], _mm_set1_ps(st->normalMatrix[0][c])),
                                              _mm_mul_ps(n[1], _mm_set1_ps(st->normalMatrix[1][c]))),
                                   _mm_mul_ps(n[2], _mm_set1_ps(st->normalMatrix[2][c])));
        }
        if (st->normalize) Normalize3(normal);
    }
    if (st->lighting) {
        __m128 diffuse[4], specular[4];
        Light(*st, lane, view, normal, count, diffuse, specular);
        StoreRows(diffuse, out, count, [](RasterVertex* v) { return v->diffuse; });
        StoreRows(specular, out, count, [](RasterVertex* v) { return v->specular; });
    } else {
        for (int l = 0; l < count; ++l) FixedUnlitColours(layout, in[l], out[l]);
    }
    float viewRows[4][4], normalRows[4][4];
    LaneRows(view, viewRows);
    LaneRows(normal, normalRows);
    // A draw reading no coordinate set (untextured) skips the call.
    const bool texCoords = (st->program.texSetsRead & 0xFFu) != 0;
    for (int l = 0; l < count; ++l) {
        out[l]->fog = st->fogMode != D3DFOG_NONE ? FixedVertexFog(*st, viewRows[l]) : 1.0f;
        if (texCoords) FixedTexCoords(*st, in[l], viewRows[l], normalRows[l], out[l]);
        out[l]->pointSize = layout.has(kSlotPointSize) ? in[l].v[kSlotPointSize][0] : st->pointSize;
    }
}

}  // namespace qfd3d9
