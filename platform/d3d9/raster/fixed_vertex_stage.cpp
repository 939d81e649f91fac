/*
 * The fixed-function vertex stage, one vertex per call. Prepare rebuilds the cached matrices,
 * view-space lights and render-state copies only when one of the draw state's version counters has
 * moved, then works out the per-draw texture component counts, directly copied sets and colour
 * slots. Run then transforms each vertex to clip and view space, lights it or copies its colours,
 * and fills fog, texture coordinates and point size. A pretransformed layout skips all of this
 * through FixedPassThrough. The exported helpers are shared with the four-lane stage, which
 * repeats these operations in the same order.
 */
#include "platform/d3d9/raster/fixed_vertex_stage.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/raster/draw_call.h"
#include "platform/d3d9/raster/fog.h"
#include "platform/d3d9/raster/matrix_math.h"

namespace qfd3d9 {
namespace {

// nh to the material's power: by repeated squaring where the power is a
// small whole number (the usual case), which costs a few multiplies where
// powf costs a hundred cycles.
float SpecularPower(float nh, float power) {
    // FixedWholePower gives -1 unless the power is a whole number in 0..256. For power 5 (binary
    // 101) the loop gives result=nh and base=nh², then base=nh⁴, then result=nh⁵. Power 0 returns
    // 1.
    const int whole = FixedWholePower(power);
    if (whole >= 0) {
        int n = whole;
        float result = 1.0f, base = nh;
        while (n != 0) {
            if (n & 1) result *= base;
            base *= base;
            n >>= 1;
        }
        return result;
    }
    // Reached for fractional powers or powers outside 0..256. The caller only passes nh > 0.
    return std::pow(nh, power);
}

// Unpacks an ARGB DWORD into r, g, b, a in 0..1. For example, 0x00FF8040 gives 1, 128/255, 64/255
// and alpha 0. The top byte needs no mask because DWORD is 32-bit unsigned.
void ColorOf(DWORD argb, float out[4]) {
    out[0] = ((argb >> 16) & 0xFF) / 255.0f;
    out[1] = ((argb >> 8) & 0xFF) / 255.0f;
    out[2] = (argb & 0xFF) / 255.0f;
    out[3] = (argb >> 24) / 255.0f;
}

// A zero or NaN length fails len > 0, so the vector is left as it is. The lane stage's Normalize3
// copies this rule.
void Normalize3(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Uses only rows 0..2, so the matrix's translation row never moves a direction.
void TransformDirection(const D3DMATRIX& m, const D3DVECTOR& v, float out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c];
}

// Each block rebuilds only when its version changes. Lights and texture generation also depend on
// the transforms, so a transform change rebuilds them too. needsNormal is recomputed every time
// because it depends on both lighting and texGen. The stamps are written last, so a later Prepare
// with the same versions skips Rebuild.
void Rebuild(FixedVertexStage* st, const DeviceState& s) {
    const StateVersions& v = s.versions;
    if (v.transforms != st->transformsVersion) {
        // Index 256 is the world matrix in D3D9's transform numbering. The products follow
        // TransformPoint's point-times-matrix order: world, then view, then projection. The normal
        // matrix is derived from world-view.
        st->worldView = MatrixMultiply(s.transforms[256], s.transforms[D3DTS_VIEW]);
        st->worldViewProjection = MatrixMultiply(st->worldView, s.transforms[D3DTS_PROJECTION]);
        NormalMatrix(st->worldView, st->normalMatrix);
    }
    if (v.lighting != st->lightingVersion || v.transforms != st->transformsVersion) {
        const D3DMATRIX& view = s.transforms[D3DTS_VIEW];
        st->lights.clear();
        // Disabled lights are dropped here, so Light never has to test whether a light is enabled.
        for (const auto& [index, slot] : s.lights) {
            if (!slot.enabled) continue;
            const D3DLIGHT9& l = slot.light;
            ViewLight vl{};
            vl.type = l.Type;
            FixedColourOf(l.Diffuse, vl.diffuse);
            FixedColourOf(l.Specular, vl.specular);
            FixedColourOf(l.Ambient, vl.ambient);
            const float p[4] = {l.Position.x, l.Position.y, l.Position.z, 1.0f};
            float pv[4];
            TransformPoint(view, p, pv);
            std::copy(pv, pv + 3, vl.position);
            TransformDirection(view, l.Direction, vl.direction);
            Normalize3(vl.direction);
            if (l.Type == D3DLIGHT_DIRECTIONAL) {
                // For a directional light the stored direction points towards the light, so Light
                // can use it as toLight directly. Spot lights keep the from-light direction, which
                // is why Light negates their dot product.
                for (float& c : vl.direction) c = -c;  // towards the light
            }
            vl.range = l.Range;
            vl.att0 = l.Attenuation0;
            vl.att1 = l.Attenuation1;
            vl.att2 = l.Attenuation2;
            // Theta and Phi are full cone angles, so half of each is used. For example, Theta =
            // π/2 gives cosTheta = cos(π/4) ≈ 0.707.
            vl.cosTheta = std::cos(l.Theta * 0.5f);
            vl.cosPhi = std::cos(l.Phi * 0.5f);
            vl.falloff = l.Falloff;
            st->lights.push_back(vl);
        }
        // The material is copied only in this block, so only a change of the lighting or
        // transforms version picks up a new material.
        st->material = s.material;
    }
    if (v.renderStates != st->renderVersion) {
        const auto& rs = s.renderStates;
        st->lighting = rs[D3DRS_LIGHTING] != 0;
        st->normalize = rs[D3DRS_NORMALIZENORMALS] != 0;
        st->specular = rs[D3DRS_SPECULARENABLE] != 0;
        st->localViewer = rs[D3DRS_LOCALVIEWER] != 0;
        st->colorVertex = rs[D3DRS_COLORVERTEX] != 0;
        st->diffuseSource = rs[D3DRS_DIFFUSEMATERIALSOURCE];
        st->ambientSource = rs[D3DRS_AMBIENTMATERIALSOURCE];
        st->specularSource = rs[D3DRS_SPECULARMATERIALSOURCE];
        st->emissiveSource = rs[D3DRS_EMISSIVEMATERIALSOURCE];
        ColorOf(rs[D3DRS_AMBIENT], st->globalAmbient);
        const bool fog = rs[D3DRS_FOGENABLE] != 0;
        // Vertex fog runs only when fog is on and table fog mode is NONE. Otherwise fogMode stays
        // NONE and Run writes fog = 1.
        st->fogMode = fog && rs[D3DRS_FOGTABLEMODE] == D3DFOG_NONE ? rs[D3DRS_FOGVERTEXMODE] : D3DFOG_NONE;
        st->rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
        st->fogStart = RenderStateFloat(s, D3DRS_FOGSTART);
        st->fogEnd = RenderStateFloat(s, D3DRS_FOGEND);
        st->fogDensity = RenderStateFloat(s, D3DRS_FOGDENSITY);
        st->pointSize = RenderStateFloat(s, D3DRS_POINTSIZE);
    }
    if (v.stages != st->stagesVersion || v.transforms != st->transformsVersion) {
        for (int i = 0; i < kTexCoordSets; ++i) {
            const auto& ts = s.stageStates[i];
            StageTexGen& g = st->texGen[i];
            // The low 16 bits of TEXCOORDINDEX pick the source set, and the high 16 bits pick the
            // generation mode. The low byte of the transform flags is the transform's component
            // count.
            g.source = ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
            g.generate = ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF0000u;
            g.count = ts[D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF;
            g.projected = (ts[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) != 0;
            g.matrix = s.transforms[D3DTS_TEXTURE0 + i];
        }
    }
    // The normal is needed for lighting and for the three generation modes that read it. Without
    // those, Run leaves the normal at zero and never reads the normal slot.
    st->needsNormal = st->lighting;
    for (const StageTexGen& g : st->texGen) {
        if (g.generate == D3DTSS_TCI_CAMERASPACENORMAL || g.generate == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR ||
            g.generate == D3DTSS_TCI_SPHEREMAP) {
            st->needsNormal = true;
        }
    }
    st->transformsVersion = v.transforms;
    st->lightingVersion = v.lighting;
    st->renderVersion = v.renderStates;
    st->stagesVersion = v.stages;
    ++st->rebuilds;
}

// Stores the draw for Run and the helpers, which all reach the layout through st->draw. The loops
// below depend on the layout, so they run on every draw, even when Rebuild is skipped.
void Prepare(VertexProgram* self, const DrawCall& draw) {
    auto* st = reinterpret_cast<FixedVertexStage*>(self);
    st->draw = &draw;
    const StateVersions& v = draw.state->versions;
    if (v.transforms != st->transformsVersion || v.lighting != st->lightingVersion ||
        v.renderStates != st->renderVersion || v.stages != st->stagesVersion) {
        Rebuild(st, *draw.state);
    }
    for (int i = 0; i < kTexCoordSets; ++i) {
        // Masking with 7 keeps the source index within the eight coordinate slots.
        const int slot = kSlotTexCoord0 + static_cast<int>(st->texGen[i].source & 7);
        int components = 4;
        for (const InputElement& e : draw.layout->elements) {
            if (e.slot == slot) {
                // FLOAT1 gives 1 component, FLOAT3 gives 3, and FLOAT4, SHORT4 and FLOAT16_4 give
                // 4. Any other type gives 2. A set the layout does not declare keeps 4. If several
                // elements match, the last one wins.
                components = e.type == D3DDECLTYPE_FLOAT1 ? 1 : e.type == D3DDECLTYPE_FLOAT3 ? 3
                             : e.type == D3DDECLTYPE_FLOAT4 || e.type == D3DDECLTYPE_SHORT4 ||
                                       e.type == D3DDECLTYPE_FLOAT16_4 ? 4 : 2;
            }
        }
        st->texComponents[i] = components;
    }
    st->copiedSets = 0;
    for (int i = 0; i < kTexCoordSets; ++i) {
        const StageTexGen& g = st->texGen[i];
        st->copiedSlot[i] = kSlotTexCoord0 + static_cast<int>(g.source & 7);
        // A set with no generation and no transform is marked for FixedTexCoords' single
        // load-and-store copy.
        if (g.generate == 0 && g.count == 0) st->copiedSets |= 1u << i;
    }
    const DWORD sources[4] = {st->diffuseSource, st->ambientSource, st->specularSource, st->emissiveSource};
    // The order is diffuse, ambient, specular, emissive. The lane stage's SourceColour indexes
    // colourSlots in this same order.
    for (int k = 0; k < 4; ++k) st->colourSlots[k] = FixedColourSlot(*st, sources[k], *draw.layout);
}

// The colour a material source names: the vertex colour when it has one.
const float* Source(const FixedVertexStage& st, DWORD source, const float* material, const FetchedVertex& in,
                    const InputLayout& layout) {
    // Returns either a pointer into the vertex or the caller's material array. The result must not
    // outlive either one.
    const int slot = FixedColourSlot(st, source, layout);
    return slot < 0 ? material : in.v[slot];
}

void Light(const FixedVertexStage& st, const FetchedVertex& in, const float pos[3], const float normal[3],
           RasterVertex* out) {
    const InputLayout& layout = *st.draw->layout;
    float matDiffuse[4], matAmbient[4], matSpecular[4], matEmissive[4];
    FixedColourOf(st.material.Diffuse, matDiffuse);
    FixedColourOf(st.material.Ambient, matAmbient);
    FixedColourOf(st.material.Specular, matSpecular);
    FixedColourOf(st.material.Emissive, matEmissive);
    const float* cd = Source(st, st.diffuseSource, matDiffuse, in, layout);
    const float* ca = Source(st, st.ambientSource, matAmbient, in, layout);
    const float* cs = Source(st, st.specularSource, matSpecular, in, layout);
    const float* ce = Source(st, st.emissiveSource, matEmissive, in, layout);
    float ambient[3] = {st.globalAmbient[0], st.globalAmbient[1], st.globalAmbient[2]};
    float diffuse[3] = {0, 0, 0}, specular[3] = {0, 0, 0};
    // Without a local viewer, or without specular, the eye direction is this fixed vector.
    float toEye[3] = {0.0f, 0.0f, -1.0f};
    // Only the specular highlight looks towards the eye.
    if (st.localViewer && st.specular) {
        toEye[0] = -pos[0];
        toEye[1] = -pos[1];
        toEye[2] = -pos[2];
        Normalize3(toEye);
    }
    for (const ViewLight& l : st.lights) {
        float toLight[3];
        float attenuation = 1.0f, spot = 1.0f;
        if (l.type == D3DLIGHT_DIRECTIONAL) {
            std::copy(l.direction, l.direction + 3, toLight);
        } else {
            toLight[0] = l.position[0] - pos[0];
            toLight[1] = l.position[1] - pos[1];
            toLight[2] = l.position[2] - pos[2];
            const float d = std::sqrt(Dot3(toLight, toLight));
            // Past its range a light adds nothing at all, not even its ambient term.
            if (d > l.range) continue;
            Normalize3(toLight);
            const float denominator = l.att0 + l.att1 * d + l.att2 * d * d;
            // For example, att0=1, att1=0.5 and d=2 give 1/2. A denominator of zero or below
            // leaves attenuation at 1 instead of dividing.
            attenuation = denominator > 0.0f ? 1.0f / denominator : 1.0f;
            if (l.type == D3DLIGHT_SPOT) {
                // rho is the cosine between the spot's axis and the light-to-vertex direction. For
                // example, cosTheta 0.9, cosPhi 0.7 and rho 0.8 give 0.5^falloff.
                const float rho = -Dot3(toLight, l.direction);
                if (rho > l.cosTheta) spot = 1.0f;
                else if (rho <= l.cosPhi) spot = 0.0f;
                else spot = std::pow((rho - l.cosPhi) / (l.cosTheta - l.cosPhi), l.falloff);
            }
        }
        const float scale = attenuation * spot;
        // Ambient is added before the facing test, so surfaces turned away from a light still get
        // its ambient term.
        for (int c = 0; c < 3; ++c) ambient[c] += l.ambient[c] * scale;
        const float nl = Dot3(normal, toLight);
        // A light the normal faces away from, or is edge-on to, adds no diffuse or specular light.
        if (nl <= 0.0f) continue;
        for (int c = 0; c < 3; ++c) diffuse[c] += l.diffuse[c] * nl * scale;
        if (st.specular) {
            // The half vector between the eye and light directions, whose dot with the normal
            // drives the highlight.
            float half[3] = {toEye[0] + toLight[0], toEye[1] + toLight[1], toEye[2] + toLight[2]};
            Normalize3(half);
            const float nh = Dot3(normal, half);
            if (nh > 0.0f) {
                const float power = SpecularPower(nh, st.material.Power);
                for (int c = 0; c < 3; ++c) specular[c] += l.specular[c] * power * scale;
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        // Emissive plus ambient plus diffuse, clamped to 0..1. Alpha comes only from the diffuse
        // source.
        out->diffuse[c] = std::clamp(ce[c] + ca[c] * ambient[c] + cd[c] * diffuse[c], 0.0f, 1.0f);
        out->specular[c] = st.specular ? std::clamp(cs[c] * specular[c], 0.0f, 1.0f) : 0.0f;
    }
    out->diffuse[3] = std::clamp(cd[3], 0.0f, 1.0f);
    out->specular[3] = 0.0f;
}

}  // namespace

float FixedVertexFog(const FixedVertexStage& st, const float pos[3]) {
    // Range fog measures the distance from the eye, while plain fog uses only |z|.
    const float d = st.rangeFog ? std::sqrt(Dot3(pos, pos)) : std::fabs(pos[2]);
    return FogFactor(FogParameters{st.fogMode, st.fogStart, st.fogEnd, st.fogDensity}, d);
}

void FixedTexCoords(const FixedVertexStage& st, const FetchedVertex& in, const float pos[3], const float normal[3],
                    RasterVertex* out) {
    // _mm_set_epi32 lists lanes from high to low, so lane 3 (w) is cleared. OR-ing in wOne then
    // sets w to exactly 1.0 while x, y and z keep their bits.
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 wOne = _mm_set_ps(1.0f, 0, 0, 0);
    // Only the sets the draw reads: storing all eight of every vertex cost
    // as much as the lighting.
    for (unsigned sets = st.program.texSetsRead & 0xFFu; sets != 0; sets &= sets - 1) {
        // Sets are visited lowest first, clearing one bit per pass.
        const int i = __builtin_ctz(sets);
        if (st.copiedSets >> i & 1) {
            // The common case: the set as it is with w = 1, straight into
            // the output in one load and one store (float by float, each
            // load waited for the store before it, as they might overlap).
            const __m128 src = _mm_loadu_ps(in.v[st.copiedSlot[i]]);
            _mm_storeu_ps(out->tex[i], _mm_or_ps(_mm_and_ps(src, xyz), wOne));
            continue;
        }
        const StageTexGen& g = st.texGen[i];
        float t[4] = {0, 0, 0, 1};
        int components = 2;
        switch (g.generate) {
        case D3DTSS_TCI_CAMERASPACENORMAL:
            std::copy(normal, normal + 3, t);
            components = 3;
            break;
        case D3DTSS_TCI_CAMERASPACEPOSITION:
            std::copy(pos, pos + 3, t);
            components = 3;
            break;
        case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR: {
            // The eye vector mirrored about the normal.
            float e[3] = {pos[0], pos[1], pos[2]};
            // Without a local viewer the eye vector is (0,0,1), mirrored as r = e - 2(e·n)n.
            if (!st.localViewer) e[0] = e[1] = 0.0f, e[2] = 1.0f;
            Normalize3(e);
            const float en = Dot3(e, normal);
            for (int c = 0; c < 3; ++c) t[c] = e[c] - 2.0f * en * normal[c];
            components = 3;
            break;
        }
        default: {
            const float* src = in.v[kSlotTexCoord0 + (g.source & 7)];
            std::copy(src, src + 4, t);
            // How many components the set carries decides where the 1 goes
            // for the texture transform.
            components = st.texComponents[i];
            break;
        }
        }
        if (g.count != 0) {
            float padded[4] = {0, 0, 0, 0};
            // The 1 goes just after the last component the set carries. A two-component (u,v) set
            // becomes (u,v,1,0), so matrix row 2 acts as its translation.
            for (int c = 0; c < components && c < 4; ++c) padded[c] = t[c];
            if (components < 4) padded[components] = 1.0f;
            TransformPoint(g.matrix, padded, t);
            if (g.projected && g.count >= 2) {
                // q is the last transformed component the count names. For example, count 3 takes
                // t[2].
                const float q = t[g.count - 1];
                // The division happens per pixel; the divisor rides in w.
                t[3] = q;
            } else {
                t[3] = 1.0f;
            }
        } else {
            t[3] = 1.0f;
        }
        std::copy(t, t + 4, out->tex[i]);
    }
}

// Copies the position, colours and read sets as given, with each set's w forced to 1. No
// generation, texture transform or lighting runs here.
void FixedPassThrough(const FixedVertexStage& st, const FetchedVertex& in, RasterVertex* out) {
    const InputLayout& layout = *st.draw->layout;
    // Screen position and reciprocal of w, passed through; no lighting.
    const float* p = in.v[kSlotPositionT];
    std::copy(p, p + 4, out->position);
    FixedUnlitColours(layout, in, out);
    for (unsigned sets = st.program.texSetsRead & 0xFFu; sets != 0; sets &= sets - 1) {
        const int i = __builtin_ctz(sets);
        std::copy_n(in.v[kSlotTexCoord0 + (st.texGen[i].source & 7)], 4, out->tex[i]);
        out->tex[i][3] = 1.0f;
    }
    // For pretransformed vertices, fog comes from the specular colour's alpha.
    out->fog = layout.has(kSlotColor1) ? in.v[kSlotColor1][3] : 1.0f;
    out->pointSize = layout.has(kSlotPointSize) ? in.v[kSlotPointSize][0] : st.pointSize;
}

void FixedUnlitColours(const InputLayout& layout, const FetchedVertex& in, RasterVertex* out) {
    // Without vertex colours, diffuse defaults to opaque white and specular to all zero.
    static constexpr float kWhite[4] = {1, 1, 1, 1};
    static constexpr float kBlack[4] = {0, 0, 0, 0};
    std::copy_n(layout.has(kSlotColor0) ? in.v[kSlotColor0] : kWhite, 4, out->diffuse);
    std::copy_n(layout.has(kSlotColor1) ? in.v[kSlotColor1] : kBlack, 4, out->specular);
}

namespace {

void Run(const VertexProgram* self, const FetchedVertex& in, RasterVertex* out) {
    const auto* st = reinterpret_cast<const FixedVertexStage*>(self);
    const InputLayout& layout = *st->draw->layout;
    if (layout.pretransformed) {
        FixedPassThrough(*st, in, out);
        return;
    }
    const float* p = in.v[kSlotPosition];
    // Clip-space position for the rasteriser. The view-space position below feeds lighting, fog
    // and the coordinate generators.
    TransformPoint(st->worldViewProjection, p, out->position);
    float view[4];
    TransformPoint(st->worldView, p, view);
    float normal[3] = {0, 0, 0};
    if (st->needsNormal) {
        const float* n = in.v[kSlotNormal];
        for (int c = 0; c < 3; ++c) {
            normal[c] = n[0] * st->normalMatrix[0][c] + n[1] * st->normalMatrix[1][c] + n[2] * st->normalMatrix[2][c];
        }
        if (st->normalize) Normalize3(normal);
    }
    if (st->lighting) {
        Light(*st, in, view, normal, out);
    } else {
        FixedUnlitColours(layout, in, out);
    }
    out->fog = st->fogMode != D3DFOG_NONE ? FixedVertexFog(*st, view) : 1.0f;
    // Called even when the draw reads no set, in which case its loop does nothing. The lane stage
    // skips the call instead.
    FixedTexCoords(*st, in, view, normal, out);
    out->pointSize = layout.has(kSlotPointSize) ? in.v[kSlotPointSize][0] : st->pointSize;
}

}  // namespace

int FixedWholePower(float power) {
    // The range is checked before the cast, so the cast cannot overflow. NaN fails every
    // comparison and gives -1, as do 2.5 and 300, while 2.0 gives 2.
    return power >= 0.0f && power <= 256.0f && power == static_cast<float>(static_cast<int>(power))
               ? static_cast<int>(power)
               : -1;
}

int FixedColourSlot(const FixedVertexStage& st, DWORD source, const InputLayout& layout) {
    // Vertex colours count only with COLORVERTEX on and the named colour present in the layout.
    // Otherwise -1 tells callers to use the material.
    if (!st.colorVertex) return -1;
    if (source == D3DMCS_COLOR1 && layout.has(kSlotColor0)) return kSlotColor0;
    if (source == D3DMCS_COLOR2 && layout.has(kSlotColor1)) return kSlotColor1;
    return -1;
}

void FixedColourOf(const D3DCOLORVALUE& c, float out[4]) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// Installs the three entry points. concurrent marks the stage as callable from several threads at
// once.
void FixedVertexStageInit(FixedVertexStage* stage) {
    stage->program.prepare = Prepare;
    stage->program.run = Run;
    stage->program.runLanes = FixedVertexStageRunLanes;
    stage->program.concurrent = true;
}

}  // namespace qfd3d9
