// The vertex stage on its own: fetch plans for every declaration type, the
// FVF layouts, transforms, lighting against hand computation, fog, texture
// coordinate generation and transforms, and rebuilds by state version; the
// four-lane stage against the one-vertex stage, lane by lane.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/raster/draw_call.h"
#include "platform/d3d9/raster/fixed_vertex_stage.h"
#include "tests/platform/d3d9/vertex_shader_twin.h"

namespace {

using namespace qfd3d9;

TEST(D3D9VertexFetch, EveryDeclarationTypeFillsMissingComponents) {
    struct Case {
        BYTE type;
        std::vector<BYTE> bytes;
        float want[4];
    };
    // Each float is copied out byte by byte with memcpy, so the bytes in a float row are exactly
    // the float's own memory, the same form a vertex stream holds on the little-endian layout the
    // other rows are written for.
    auto f32 = [](std::initializer_list<float> values) {
        std::vector<BYTE> out;
        out.reserve(values.size() * 4);  // all at once: GCC 12 misreads growth in steps as overflow
        for (float v : values) {
            BYTE b[4];
            std::memcpy(b, &v, 4);
            out.insert(out.end(), b, b + 4);
        }
        return out;
    };
    // Each row pairs the raw element bytes with the four floats expected back; a type with fewer
    // than four components must come back with the unsupplied ones filled from (0, 0, 0, 1). For
    // example, FLOAT1 2.5 gives (2.5, 0, 0, 1).
    const Case cases[] = {
        {D3DDECLTYPE_FLOAT1, f32({2.5f}), {2.5f, 0, 0, 1}},
        {D3DDECLTYPE_FLOAT2, f32({1, 2}), {1, 2, 0, 1}},
        {D3DDECLTYPE_FLOAT3, f32({1, 2, 3}), {1, 2, 3, 1}},
        {D3DDECLTYPE_FLOAT4, f32({1, 2, 3, 4}), {1, 2, 3, 4}},
        // ARGB 0x80FF4000 stored little-endian: B, G, R, A.
        {D3DDECLTYPE_D3DCOLOR, {0x00, 0x40, 0xFF, 0x80}, {1.0f, 64 / 255.f, 0, 128 / 255.f}},
        {D3DDECLTYPE_UBYTE4, {1, 2, 3, 255}, {1, 2, 3, 255}},
        {D3DDECLTYPE_SHORT2, {0xFF, 0xFF, 5, 0}, {-1, 5, 0, 1}},
        {D3DDECLTYPE_SHORT4, {1, 0, 2, 0, 3, 0, 0xFE, 0xFF}, {1, 2, 3, -2}},
        {D3DDECLTYPE_UBYTE4N, {0, 51, 255, 102}, {0, 0.2f, 1, 0.4f}},
        {D3DDECLTYPE_SHORT2N, {0xFF, 0x7F, 0x01, 0x80}, {1, -1, 0, 1}},
        {D3DDECLTYPE_SHORT4N, {0xFF, 0x7F, 0, 0, 0x01, 0x80, 0, 0}, {1, 0, -1, 0}},
        {D3DDECLTYPE_USHORT2N, {0xFF, 0xFF, 0, 0}, {1, 0, 0, 1}},
        {D3DDECLTYPE_USHORT4N, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}, {1, 0, 1, 0}},
        // 10:10:10: x 1, y 2, z 1023.
        {D3DDECLTYPE_UDEC3, {0x01, 0x08, 0xF0, 0x3F}, {1, 2, 1023, 1}},
        // x 511, y -511 (513), z 0.
        {D3DDECLTYPE_DEC3N, {0xFF, 0x05, 0x08, 0x00}, {1, -1, 0, 1}},
        // Halves 1.0 (0x3C00) and -2.0 (0xC000).
        {D3DDECLTYPE_FLOAT16_2, {0x00, 0x3C, 0x00, 0xC0}, {1, -2, 0, 1}},
        {D3DDECLTYPE_FLOAT16_4, {0x00, 0x3C, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x38}, {1, -2, 0, 0.5f}},
    };
    // The 1e-3 tolerance absorbs the rounding of normalised types, whose results are fractions
    // such as n / 255 that are not exact in float.
    for (const Case& c : cases) {
        float out[4];
        DecodeElement(c.type, c.bytes.data(), out);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.want[i], 1e-3f) << "type " << int(c.type) << " comp " << i;
    }
}

// Fetching a vertex gives every element's slot what the element's decoder
// gives, whatever the slot held before, for every type, from the vertex's
// own place in its stream.
TEST(D3D9VertexFetch, FetchedSlotsAreTheDecodersWholeOutput) {
    // One element per declaration type, each 16 bytes after the last, so every type sits at its
    // own offset inside a single vertex.
    std::vector<D3DVERTEXELEMENT9> elements;
    WORD offset = 0;
    for (BYTE type = D3DDECLTYPE_FLOAT1; type < D3DDECLTYPE_UNUSED; ++type) {
        elements.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0});
        offset = static_cast<WORD>(offset + 16);
    }
    // The declaration types run from FLOAT1 up to UNUSED, which makes 17 types; 16 bytes each is
    // room for the widest type, so one vertex spans 17 * 16 bytes.
    constexpr UINT kStride = 17 * 16;
    std::vector<BYTE> stream(3 * kStride);
    // The i * 29 + 7 pattern, wrapped to a byte, makes every element's bytes differ from its
    // neighbours' and from the other vertices'. A fetch from the wrong offset or the wrong vertex
    // then decodes to different values.
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<BYTE>(i * 29 + 7);
    // Only stream 0 is set; the other entries of both arrays stay zero.
    const BYTE* streams[kStreamCount] = {stream.data()};
    const UINT strides[kStreamCount] = {kStride};
    for (const D3DVERTEXELEMENT9& e : elements) {
        // One element at a time through slot TEXCOORD0.
        const InputLayout layout = InputLayoutFromElements(&e, 1);
        FetchedVertex out;
        // The 0x7F fill leaves non-zero garbage in the slot beforehand, so the check fails if the
        // fetch leaves any component of the slot unwritten.
        std::memset(&out, 0x7F, sizeof out);
        // Vertex index 2 means bytes from 2 * kStride on, which is the same place the reference
        // decode reads from on the next lines.
        FetchVertexAt(layout, streams, strides, 2, &out);
        float want[4];
        DecodeElement(e.Type, stream.data() + 2 * kStride + e.Offset, want);
        // The comparison is bitwise because arbitrary bytes can decode to NaN floats, and
        // EXPECT_EQ on floats would call two identical NaNs unequal.
        EXPECT_EQ(std::memcmp(out.v[kSlotTexCoord0], want, sizeof want), 0) << "type " << int(e.Type);
    }
}

// Sizes here: XYZ 12 bytes, NORMAL 12, PSIZE 4, DIFFUSE 4, texture set 0 two floats (8), set 1
// three floats. That gives the offsets 0, 12, 24, 28, 32 and 40.
TEST(D3D9VertexFetch, FvfTurnsIntoTheDeclarationItStandsFor) {
    const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1);
    const std::vector<D3DVERTEXELEMENT9> e = FvfElements(fvf);
    ASSERT_EQ(e.size(), 6u);
    const WORD offsets[] = {0, 12, 24, 28, 32, 40};
    const BYTE usages[] = {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_NORMAL, D3DDECLUSAGE_PSIZE,
                           D3DDECLUSAGE_COLOR,    D3DDECLUSAGE_TEXCOORD, D3DDECLUSAGE_TEXCOORD};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(e[i].Offset, offsets[i]);
        EXPECT_EQ(e[i].Usage, usages[i]);
    }
    // TEXCOORDSIZE3(1) changes only set 1, so that set alone becomes FLOAT3, and the set number
    // becomes the usage index.
    EXPECT_EQ(e[5].Type, D3DDECLTYPE_FLOAT3);
    EXPECT_EQ(e[5].UsageIndex, 1);
    // An XYZRHW layout is flagged as pre-transformed so the stage can tell such vertices apart.
    EXPECT_TRUE(InputLayoutFromFvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE).pretransformed);
}

// A fixed-function stage over a state of our own.
class D3D9VertexStage : public ::testing::Test {
protected:
    // Every test starts from the default state, with an XYZ | NORMAL layout that matches what Run
    // fills in. draw_ only points at the fixture's layout_ and state_, so a test that reassigns
    // layout_ or edits state_ is seen at the next prepare without rebinding anything.
    void SetUp() override {
        StateSetDefaults(&state_, 64, 64, true);
        FixedVertexStageInit(&stage_);
        layout_ = InputLayoutFromFvf(D3DFVF_XYZ | D3DFVF_NORMAL);
        draw_.layout = &layout_;
        draw_.state = &state_;
    }

    // Every slot starts as (0, 0, 0, 1), the value of an input the layout lacks. Position and
    // normal each get w = 1. Prepare runs on every call, so a state change reaches the stage only
    // through prepare and the version counters. Each vertex run here is also checked through the
    // four-lane runner.
    RasterVertex Run(float x, float y, float z, float nx, float ny, float nz) {
        FetchedVertex in{};
        for (auto& slot : in.v) slot[0] = slot[1] = slot[2] = 0, slot[3] = 1;
        const float p[4] = {x, y, z, 1}, n[4] = {nx, ny, nz, 1};
        std::memcpy(in.v[kSlotPosition], p, sizeof p);
        std::memcpy(in.v[kSlotNormal], n, sizeof n);
        stage_.program.prepare(&stage_.program, draw_);
        RasterVertex out;
        stage_.program.run(&stage_.program, in, &out);
        ExpectLanesGive(in, out);
        return out;
    }

    // The four-lane stage gives `want` for `in` in every lane, beside three
    // other vertices, and in a batch of three; idle lanes are left alone.
    void ExpectLanesGive(const FetchedVertex& in, const RasterVertex& want) {
        // A count of 4 fills every lane; a count of 3 leaves lane 3 idle, which lets the idle-lane
        // check below run.
        for (int count : {4, 3}) {
            for (int lane = 0; lane < count; ++lane) {
                FetchedVertex batch[4];
                RasterVertex got[4];
                RasterVertex* outs[4] = {&got[0], &got[1], &got[2], &got[3]};
                std::memset(got, 0x7F, sizeof got);
                // The other lanes hold vertices built from `in` by qftest::VaryVertex, with a
                // different argument per lane, so a lane that read its neighbour's data would give
                // different bits.
                for (int l = 0; l < 4; ++l) batch[l] = l == lane ? in : qftest::VaryVertex(in, l + 1);
                stage_.program.runLanes(&stage_.program, batch, outs, count);
                for (int l = 0; l < count; ++l) {
                    RasterVertex one;
                    // Running the one-vertex stage again after runLanes shows the four-lane run
                    // left nothing behind that changes its result.
                    stage_.program.run(&stage_.program, batch[l], &one);
                    if (l == lane) {
                        EXPECT_EQ(std::memcmp(&one, &want, sizeof one), 0) << "the one-vertex stage moved";
                    }
                    if (!qftest::SameVertexBits(one, got[l], "the four-lane stage")) {
                        ADD_FAILURE() << "lane " << l << " of " << count << ", the vertex under test in lane " << lane;
                        // This stops at the first bad lane so one fault does not flood the log
                        // with every later lane.
                        return;
                    }
                }
                if (count < 4) {
                    RasterVertex untouched;
                    std::memset(&untouched, 0x7F, sizeof untouched);
                    // With count 3, got[3] must still hold the 0x7F fill written before the call.
                    EXPECT_EQ(std::memcmp(&got[3], &untouched, sizeof untouched), 0) << "an idle lane was written";
                }
            }
        }
    }

    // Render states are DWORDs, so a float state is stored as its bit pattern. The version bump
    // makes the next prepare pick up this change and any render state written directly just before
    // it.
    void SetFloat(DWORD rs, float v) { std::memcpy(&state_.renderStates[rs], &v, 4); ++state_.versions.renderStates; }

    // Value-initialised, so every field SetUp and the defaults do not set starts at zero.
    DeviceState state_{};
    FixedVertexStage stage_;
    InputLayout layout_;
    DrawCall draw_;
};

TEST_F(D3D9VertexStage, LightingMatchesHandComputation) {
    state_.material.Diffuse = {0.8f, 0.6f, 0.4f, 0.7f};
    state_.material.Ambient = {0.5f, 0.5f, 0.5f, 1};
    state_.material.Emissive = {0.05f, 0, 0, 0};
    state_.renderStates[D3DRS_AMBIENT] = 0xFF202020;  // 32/255
    D3DLIGHT9 dir{};
    dir.Type = D3DLIGHT_DIRECTIONAL;
    dir.Diffuse = {1, 1, 1, 1};
    dir.Direction = {0, 0, 1};  // shining away from the viewer, along +z
    D3DLIGHT9 point{};
    point.Type = D3DLIGHT_POINT;
    point.Diffuse = {0.5f, 0.25f, 1, 1};
    point.Ambient = {0.1f, 0.1f, 0.1f, 0};
    point.Position = {0, 3, 0};
    point.Range = 10;
    point.Attenuation0 = 1;
    point.Attenuation1 = 0.5f;
    state_.lights[0] = LightSlot{dir, true};
    state_.lights[1] = LightSlot{point, true};
    // Both counters are bumped so the next prepare rebuilds its lighting data from the new lights,
    // material and ambient.
    ++state_.versions.lighting;
    ++state_.versions.renderStates;
    // Normal (0, 1, -1) unnormalised; NORMALIZENORMALS on.
    state_.renderStates[D3DRS_NORMALIZENORMALS] = TRUE;
    const RasterVertex v = Run(0, 0, 0, 0, 1, -1);
    // (0, 1, -1) divided by its length, the square root of 2.
    const float n[3] = {0, 0.70710678f, -0.70710678f};
    // Directional: L = (0, 0, -1), N.L = 0.7071.
    const float nlDir = -n[2];
    // Point at distance 3 straight up: L = (0, 1, 0), attenuation 1 / (1 + 1.5).
    const float nlPoint = n[1], att = 1.0f / 2.5f;
    // The ambient term is the global ambient plus each light's ambient times that light's
    // attenuation; the directional light's ambient is left at zero.
    const float ambient = 32 / 255.f + 0.1f * att;
    // Emissive, plus material ambient times total ambient, plus material diffuse times the sum of
    // light diffuse times N.L times attenuation. For red: 0.05 + 0.5 * 0.1655 + 0.8 * (0.7071 +
    // 0.5 * 0.7071 * 0.4) = 0.05 + 0.0828 + 0.6788 = 0.8116.
    const float want[3] = {
        0.05f + 0.5f * ambient + 0.8f * (1 * nlDir + 0.5f * nlPoint * att),
        0.5f * ambient + 0.6f * (1 * nlDir + 0.25f * nlPoint * att),
        0.5f * ambient + 0.4f * (1 * nlDir + 1 * nlPoint * att),
    };
    // Each channel is clamped at 1.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(v.diffuse[c], std::min(1.0f, want[c]), 1e-4f) << c;
    EXPECT_NEAR(v.diffuse[3], 0.7f, 1e-6f);  // alpha from the diffuse source
    // Without normalisation the long normal lights more strongly.
    state_.renderStates[D3DRS_NORMALIZENORMALS] = FALSE;
    ++state_.versions.renderStates;
    const RasterVertex raw = Run(0, 0, 0, 0, 1, -1);
    // With the normal left at length 1.414, both N.L terms grow by that factor. Blue goes from
    // about 0.479 to about 0.643, below the clamp both times. Red would reach 1.09 and be clamped,
    // which is why channel 2 is compared.
    EXPECT_GT(raw.diffuse[2], v.diffuse[2]);
}

// The spot sits 5 units behind the origin, aiming along +z. Each vertex uses the normal (0, 0,
// -1), which faces the light, and Attenuation0 = 1 leaves attenuation at 1. Falloff 1 makes the
// penumbra factor linear in rho.
TEST_F(D3D9VertexStage, SpotConeAndRange) {
    state_.material.Diffuse = {1, 1, 1, 1};
    D3DLIGHT9 spot{};
    spot.Type = D3DLIGHT_SPOT;
    spot.Diffuse = {1, 1, 1, 1};
    spot.Position = {0, 0, -5};
    spot.Direction = {0, 0, 1};
    spot.Range = 100;
    spot.Attenuation0 = 1;
    spot.Theta = 0.4f;
    spot.Phi = 0.8f;
    spot.Falloff = 1;
    state_.lights[0] = LightSlot{spot, true};
    ++state_.versions.lighting;
    // On the axis: full; outside the outer cone: nothing; in the penumbra:
    // (rho - cos(phi/2)) / (cos(theta/2) - cos(phi/2)).
    EXPECT_NEAR(Run(0, 0, 0, 0, 0, -1).diffuse[0], 1.0f, 1e-5f);
    const float angle = 0.3f;  // between theta/2 = 0.2 and phi/2 = 0.4
    // At z = 0, five units from the light along the axis, an x offset of 5 * tan(angle) puts the
    // vertex exactly `angle` radians off the spot axis.
    const float x = 5 * std::tan(angle);
    const RasterVertex pen = Run(x, 0, 0, 0, 0, -1);
    const float rho = std::cos(angle);
    const float spotFactor = (rho - std::cos(0.4f)) / (std::cos(0.2f) - std::cos(0.4f));
    // The light vector from the vertex is (-x, 0, -5) over its length, so against the normal (0,
    // 0, -1) its cosine is 5 / sqrt(25 + x * x).
    const float nl = 5 / std::sqrt(25 + x * x);
    EXPECT_NEAR(pen.diffuse[0], spotFactor * nl, 1e-4f);
    // 0.5 radians off axis is past phi / 2 = 0.4, so the vertex lies outside the outer cone.
    EXPECT_NEAR(Run(5 * std::tan(0.5f), 0, 0, 0, 0, -1).diffuse[0], 0.0f, 1e-6f);
    // Beyond the range the light gives nothing.
    state_.lights[0].light.Range = 4;
    ++state_.versions.lighting;
    EXPECT_NEAR(Run(0, 0, 0, 0, 0, -1).diffuse[0], 0.0f, 1e-6f);
}

TEST_F(D3D9VertexStage, SpecularHighlightIsTheHalfwayCosineToThePower) {
    state_.material.Specular = {1, 1, 1, 1};
    state_.renderStates[D3DRS_SPECULARENABLE] = TRUE;
    D3DLIGHT9 dir{};
    dir.Type = D3DLIGHT_DIRECTIONAL;
    dir.Specular = {1, 0.5f, 0.25f, 1};
    // The vertex normal (0, 0, -1) is 45 degrees from the direction to the light, (0, 1, -1) /
    // sqrt 2. The eye direction is (0, 0, -1) in both viewer modes, so the halfway vector sits
    // halfway between, at 22.5 degrees from the normal.
    dir.Direction = {0, -1, 1};  // down and away: towards the light is (0, 1, -1)
    state_.lights[0] = LightSlot{dir, true};
    ++state_.versions.lighting;
    // Facing the eye straight on, with the eye at the origin (local viewer)
    // or along -z (not): the same halfway vector, 22.5 degrees off the
    // normal.
    const double nh = std::cos(3.14159265358979 / 8);
    for (const BOOL local : {TRUE, FALSE}) {
        state_.renderStates[D3DRS_LOCALVIEWER] = local;
        // The powers include a fractional one and some at and past 256, so no single table or
        // integer-power path covers them all.
        for (const float power : {1.0f, 2.0f, 10.0f, 64.0f, 200.0f, 256.0f, 7.5f, 300.0f}) {
            state_.material.Power = power;
            ++state_.versions.lighting;
            ++state_.versions.renderStates;
            const RasterVertex v = Run(0, 0, 5, 0, 0, -1);
            // The reference power is taken in double.
            const double want = std::pow(nh, static_cast<double>(power));
            const double scale[3] = {1, 0.5, 0.25};
            for (int c = 0; c < 3; ++c) {
                // The tolerance is relative because at power 300 the expected value is about
                // 0.9239^300, near 5e-11, where any fixed absolute tolerance would pass anything.
                EXPECT_NEAR(v.specular[c], scale[c] * want, 1e-4 * scale[c] * want) << power << " " << c << " " << local;
            }
        }
    }
    // No highlight on a face turned from the light.
    state_.material.Power = 10;
    ++state_.versions.lighting;
    // The normal (0, 0, 1) turns away from the light, so N.L is negative and the highlight must be
    // exactly zero.
    EXPECT_EQ(Run(0, 0, 5, 0, 0, 1).specular[0], 0.0f);
}

// Position (1, 2, 0) becomes (2, 2, 0) in world space and (2, 2, 10) in view space. The projection
// copies x and y and puts view z in w, so clip space is (2, 2, 10, 10). Linear fog is (end - d) /
// (end - start) = (15 - 10) / 10 = 0.5.
TEST_F(D3D9VertexStage, TransformsAndVertexFog) {
    D3DMATRIX world = IdentityMatrix();
    world._41 = 1;  // translate x by 1
    D3DMATRIX view = IdentityMatrix();
    view._43 = 10;  // camera 10 units back
    D3DMATRIX proj{};
    proj._11 = 1;
    proj._22 = 1;
    proj._33 = 1;
    proj._34 = 1;  // w = view z
    // Index 256 is D3DTS_WORLDMATRIX(0), the world matrix.
    state_.transforms[256] = world;
    state_.transforms[D3DTS_VIEW] = view;
    state_.transforms[D3DTS_PROJECTION] = proj;
    ++state_.versions.transforms;
    // Lighting is off, so the zero normal Run passes is never used for lighting.
    state_.renderStates[D3DRS_LIGHTING] = FALSE;
    state_.renderStates[D3DRS_FOGENABLE] = TRUE;
    state_.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR;
    SetFloat(D3DRS_FOGSTART, 5);
    SetFloat(D3DRS_FOGEND, 15);
    // Run is given the zero normal (0, 0, 0).
    const RasterVertex v = Run(1, 2, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(v.position[0], 2);
    EXPECT_FLOAT_EQ(v.position[1], 2);
    EXPECT_FLOAT_EQ(v.position[3], 10);
    EXPECT_NEAR(v.fog, 0.5f, 1e-6f);
    // Without a colour the vertex is opaque white.
    for (float c : v.diffuse) EXPECT_EQ(c, 1.0f);
}

// Each vertex fog curve against its formula at several view depths and
// densities (fog 1: clear, 0: all fog colour).
TEST_F(D3D9VertexStage, VertexFogCurvesFollowTheirFormulas) {
    // With the default transforms these expectations treat the vertex's z as its fog depth, so
    // each formula is fed d directly.
    state_.renderStates[D3DRS_LIGHTING] = FALSE;
    state_.renderStates[D3DRS_FOGENABLE] = TRUE;
    SetFloat(D3DRS_FOGSTART, 2);
    SetFloat(D3DRS_FOGEND, 12);
    struct Curve {
        DWORD mode;
        float density;
        float (*formula)(float d, float density);
    };
    const Curve curves[] = {
        {D3DFOG_LINEAR, 1.0f, [](float d, float) { return std::clamp((12 - d) / 10, 0.0f, 1.0f); }},
        {D3DFOG_EXP, 0.1f, [](float d, float k) { return std::exp(-d * k); }},
        {D3DFOG_EXP, 0.35f, [](float d, float k) { return std::exp(-d * k); }},
        {D3DFOG_EXP2, 0.1f, [](float d, float k) { return std::exp(-(d * k) * (d * k)); }},
        {D3DFOG_EXP2, 0.35f, [](float d, float k) { return std::exp(-(d * k) * (d * k)); }},
    };
    for (const Curve& c : curves) {
        // The mode is written directly; the SetFloat on the next line bumps the render-state
        // version, and that bump covers this change too.
        state_.renderStates[D3DRS_FOGVERTEXMODE] = c.mode;
        SetFloat(D3DRS_FOGDENSITY, c.density);
        for (const float d : {0.5f, 2.0f, 3.0f, 5.0f, 7.5f, 11.0f, 20.0f}) {
            const RasterVertex v = Run(0, 0, d, 0, 0, -1);
            EXPECT_NEAR(v.fog, c.formula(d, c.density), 1e-5f) << "mode " << c.mode << " density " << c.density
                                                               << " depth " << d;
        }
    }
}

// Stage 0 outputs the camera-space normal, which under the default transforms stays (0.6, 0.8, 0).
// Stage 1 takes the same three components plus an appended 1 through its matrix, so x = 2 * 0.6 +
// 0.5 * 1 = 1.7.
TEST_F(D3D9VertexStage, TextureGenerationAndTransform) {
    state_.renderStates[D3DRS_LIGHTING] = FALSE;
    state_.stageStates[0][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACENORMAL;
    state_.stageStates[1][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACENORMAL;
    state_.stageStates[1][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT3;
    D3DMATRIX scale = IdentityMatrix();
    scale._11 = 2;
    scale._41 = 0.5f;  // the 1 appended to a three-component coordinate picks up row 4
    state_.transforms[D3DTS_TEXTURE1] = scale;
    ++state_.versions.stages;
    ++state_.versions.transforms;
    const RasterVertex v = Run(0, 0, 0, 0.6f, 0.8f, 0);
    EXPECT_NEAR(v.tex[0][0], 0.6f, 1e-6f);
    EXPECT_NEAR(v.tex[0][1], 0.8f, 1e-6f);
    EXPECT_NEAR(v.tex[1][0], 1.7f, 1e-6f);
}

// Each stage reads the set its index names, passed on as it is or through
// its texture transform (a two-component set takes the 1 in its third
// component, so the matrix's third row translates it).
TEST_F(D3D9VertexStage, TextureSetsFollowTheirIndexAndTransform) {
    // Reassigning layout_ is enough, since draw_ still points at it. The stage reads slot
    // kSlotTexCoord0 + 7 below even though this layout has only two sets, because the input is
    // filled by hand and not fetched.
    layout_ = InputLayoutFromFvf(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
    state_.renderStates[D3DRS_LIGHTING] = FALSE;
    state_.stageStates[0][D3DTSS_TEXCOORDINDEX] = 1;
    state_.stageStates[1][D3DTSS_TEXCOORDINDEX] = 0;
    state_.stageStates[1][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2;
    state_.stageStates[2][D3DTSS_TEXCOORDINDEX] = 0;
    D3DMATRIX m = IdentityMatrix();
    m._11 = 2;
    m._32 = 0.5f;
    state_.transforms[D3DTS_TEXTURE1] = m;
    ++state_.versions.stages;
    ++state_.versions.transforms;
    FetchedVertex in{};
    for (auto& slot : in.v) slot[0] = slot[1] = slot[2] = 0, slot[3] = 1;
    const float t0[4] = {0.25f, 0.75f, 0, 1}, t1[4] = {0.1f, 0.2f, 0, 1};
    std::memcpy(in.v[kSlotTexCoord0], t0, sizeof t0);
    // A set passed on as it is keeps x, y and z and always has w = 1.
    state_.stageStates[3][D3DTSS_TEXCOORDINDEX] = 7;
    const float t7[4] = {0.5f, -2, 0.375f, 3};
    std::memcpy(in.v[kSlotTexCoord0 + 7], t7, sizeof t7);
    std::memcpy(in.v[kSlotTexCoord0 + 1], t1, sizeof t1);
    stage_.program.prepare(&stage_.program, draw_);
    RasterVertex out;
    stage_.program.run(&stage_.program, in, &out);
    ExpectLanesGive(in, out);
    // Stage 0 passes on set 1. Stage 1 transforms set 0 with z = 1: x = 2 * 0.25 = 0.5, y = 0.75 +
    // 0.5 * 1 = 1.25, z = 1. Stage 2 passes on set 0. Stage 3 passes on set 7 with w replaced by
    // 1. Each result is exact in float, so the checks use EXPECT_EQ.
    const float want[4][4] = {{0.1f, 0.2f, 0, 1}, {0.5f, 1.25f, 1, 1}, {0.25f, 0.75f, 0, 1}, {0.5f, -2, 0.375f, 1}};
    for (int s = 0; s < 4; ++s) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out.tex[s][c], want[s][c]) << "stage " << s << " component " << c;
    }
}

// A draw that reads some texture sets gets those sets as a draw that reads
// all of them gets them, from both runners, transformed or pre-transformed;
// the other sets are left as they were.
TEST_F(D3D9VertexStage, OnlyTheTextureSetsTheDrawReadsAreWritten) {
    // Three stages read texture sets in different ways: stage 1 passes set 0 through, stage 2 uses
    // a transform, and stage 5 generates its set from the camera-space position.
    state_.renderStates[D3DRS_LIGHTING] = FALSE;
    state_.stageStates[1][D3DTSS_TEXCOORDINDEX] = 0;
    state_.stageStates[2][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2;
    state_.stageStates[5][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACEPOSITION;
    D3DMATRIX m = IdentityMatrix();
    m._11 = 3;
    state_.transforms[D3DTS_TEXTURE2] = m;
    ++state_.versions.stages;
    ++state_.versions.transforms;
    // The loop runs once for a transformed layout and once for a pre-transformed one, each
    // carrying three texture sets.
    for (const DWORD fvf : {DWORD{D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3}, DWORD{D3DFVF_XYZRHW | D3DFVF_TEX3}}) {
        layout_ = InputLayoutFromFvf(fvf);
        FetchedVertex in[4];
        for (int l = 0; l < 4; ++l) {
            for (int k = 0; k < kInputSlotCount; ++k) {
                // Every lane, slot and component gets a distinct multiple of 0.125, exact in
                // float, so a set copied from the wrong place is caught.
                for (int c = 0; c < 4; ++c) in[l].v[k][c] = static_cast<float>(l * 100 + k * 4 + c) * 0.125f;
            }
        }
        // texSetsRead is a bit mask with bit n for set n: 0x26 names sets 1, 2 and 5, the ones the
        // stages above configure; 0x01 names set 0; 0x80 names set 7; and 0 names none.
        for (const unsigned read : {0x26u, 0x01u, 0x80u, 0x00u}) {
            // The reference comes from a prepare with the mask at 0xFF. The mask is then narrowed
            // after prepare, and both runners are expected to honour it without another prepare.
            stage_.program.texSetsRead = 0xFFu;
            stage_.program.prepare(&stage_.program, draw_);
            RasterVertex all[4];
            for (int l = 0; l < 4; ++l) stage_.program.run(&stage_.program, in[l], &all[l]);
            stage_.program.texSetsRead = read;
            for (int lanes = 0; lanes < 2; ++lanes) {
                RasterVertex got[4];
                RasterVertex* outs[4] = {&got[0], &got[1], &got[2], &got[3]};
                // The 0x7F fill lets the check below see that a set outside the mask kept its
                // prior bytes.
                std::memset(got, 0x7F, sizeof got);
                if (lanes != 0) {
                    stage_.program.runLanes(&stage_.program, in, outs, 4);
                } else {
                    for (int l = 0; l < 4; ++l) stage_.program.run(&stage_.program, in[l], &got[l]);
                }
                for (int l = 0; l < 4; ++l) {
                    for (int set = 0; set < kTexCoordSets; ++set) {
                        const bool wanted = (read >> set & 1u) != 0;
                        RasterVertex untouched;
                        std::memset(&untouched, 0x7F, sizeof untouched);
                        const float* want = wanted ? all[l].tex[set] : untouched.tex[set];
                        EXPECT_EQ(std::memcmp(got[l].tex[set], want, sizeof got[l].tex[set]), 0)
                            << "FVF " << fvf << ", sets " << read << ", set " << set << ", lane " << l
                            << (lanes != 0 ? ", four lanes" : ", one vertex");
                    }
                    // The position must match the reference whatever the mask, since the mask only
                    // limits texture sets.
                    EXPECT_EQ(std::memcmp(got[l].position, all[l].position, sizeof got[l].position), 0);
                }
            }
        }
    }
    stage_.program.texSetsRead = 0xFFu;
}

// stage_.rebuilds counts how often prepare rebuilt its derived state. After the first Run has
// built it, the next prepares must not rebuild: moving the vertex is not a state change, and a
// sampler version bump is in a group the stage ignores. A transforms bump must cause exactly one
// rebuild.
TEST_F(D3D9VertexStage, DerivedStateIsRebuiltOnlyWhenItsGroupChanged) {
    Run(0, 0, 0, 0, 0, 1);
    const unsigned rebuilds = stage_.rebuilds;
    Run(1, 0, 0, 0, 0, 1);
    ++state_.versions.samplers;  // not a group the vertex stage reads
    Run(1, 0, 0, 0, 0, 1);
    EXPECT_EQ(stage_.rebuilds, rebuilds);
    ++state_.versions.transforms;
    Run(1, 0, 0, 0, 0, 1);
    EXPECT_EQ(stage_.rebuilds, rebuilds + 1);
}

// The four-lane stage against the one-vertex stage over a table of states
// (every light type, specular on and off, local viewer, whole and
// fractional powers, material sources, fog modes, texture generation and
// transforms, pre-transformed vertices) and of vertices chosen to reach
// every branch (out of range, on the light, facing away, in the penumbra,
// zero and NaN normals), each vertex in every lane beside different
// neighbours.
TEST_F(D3D9VertexStage, FourLanesGiveTheOneVertexStagesBits) {
    DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX3 |
                D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE1(2);
    // The enabled lights sit in slots 0, 3, 5 and 7, with gaps between them, and slot 9 holds a
    // light that is present but disabled. The stage must skip a disabled slot wherever it appears,
    // rather than relying on the lights being packed together.
    const auto lights = [this](float power, bool specular, bool localViewer) {
        D3DLIGHT9 dir{};
        dir.Type = D3DLIGHT_DIRECTIONAL;
        dir.Diffuse = {0.45f, 0.35f, 0.25f, 1};
        dir.Specular = {0.6f, 0.6f, 0.3f, 1};
        dir.Ambient = {0.05f, 0.02f, 0, 0};
        dir.Direction = {0.3f, -0.4f, 0.8f};
        D3DLIGHT9 point{};
        point.Type = D3DLIGHT_POINT;
        point.Diffuse = {0.3f, 0.15f, 0.6f, 1};
        point.Specular = {0.7f, 0.5f, 0.25f, 1};
        point.Ambient = {0.1f, 0.2f, 0.3f, 0};
        point.Position = {1, 2, 3};
        point.Range = 4.5f;
        point.Attenuation0 = 0.5f;
        point.Attenuation1 = 0.25f;
        point.Attenuation2 = 0.125f;
        D3DLIGHT9 spot{};
        spot.Type = D3DLIGHT_SPOT;
        spot.Diffuse = {1, 0.9f, 0.8f, 1};
        spot.Specular = {0.3f, 0.3f, 0.9f, 1};
        spot.Position = {0, 0, -5};
        spot.Direction = {0.05f, 0, 1};
        spot.Range = 100;
        spot.Attenuation0 = 0.75f;
        spot.Attenuation1 = 0.05f;
        spot.Theta = 0.3f;
        spot.Phi = 0.9f;
        spot.Falloff = 1.7f;
        // A light of negative colour (it darkens) and one whose
        // attenuation is all zero.
        D3DLIGHT9 dark = point;
        dark.Diffuse = {-0.4f, -0.1f, -2, 1};
        dark.Position = {-1, -1, 1};
        dark.Range = 50;
        // All-zero attenuation gives a zero denominator in the 1 / (a0 + a1 * d + a2 * d * d)
        // attenuation term; the lanes must still match the one-vertex stage bit for bit.
        dark.Attenuation0 = dark.Attenuation1 = dark.Attenuation2 = 0;
        state_.lights.clear();
        state_.lights[0] = LightSlot{dir, true};
        state_.lights[3] = LightSlot{point, true};
        state_.lights[5] = LightSlot{spot, true};
        state_.lights[7] = LightSlot{dark, true};
        state_.lights[9] = LightSlot{dir, false};
        state_.material.Diffuse = {0.8f, 0.6f, 0.4f, 0.7f};
        state_.material.Ambient = {0.5f, 0.5f, 0.5f, 1};
        state_.material.Specular = {0.9f, 0.8f, 0.7f, 1};
        state_.material.Emissive = {0.05f, 0, 0.1f, 0};
        state_.material.Power = power;
        state_.renderStates[D3DRS_SPECULARENABLE] = specular;
        state_.renderStates[D3DRS_LOCALVIEWER] = localViewer;
        state_.renderStates[D3DRS_AMBIENT] = 0xFF201008;
    };
    struct Row {
        const char* name;
        std::function<void()> set;
    };
    const Row rows[] = {
        {"one directional light, no specular",
         [&] {
             lights(8, false, true);
             // Only the directional light and the disabled copy in slot 9 remain.
             state_.lights.erase(3), state_.lights.erase(5), state_.lights.erase(7);
         }},
        {"every light type, specular, whole power", [&] { lights(8, true, false); }},
        {"every light type, local viewer, fractional power", [&] { lights(7.5f, true, true); }},
        {"power 0, normalised normals", [&] {
             lights(0, true, true);
             state_.renderStates[D3DRS_NORMALIZENORMALS] = TRUE;
         }},
        {"power 256 and beyond", [&] { lights(256, true, false); }},
        {"power past 256", [&] { lights(300, true, true); }},
        {"vertex colours as every material source", [&] {
             lights(5, true, true);
             state_.renderStates[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
             state_.renderStates[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_COLOR2;
             state_.renderStates[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
             state_.renderStates[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_COLOR1;
         }},
        {"material alpha outside 0..1", [&] {
             lights(5, true, false);
             state_.material.Diffuse.a = 1.5f;
         }},
        {"negative material alpha", [&] {
             lights(5, false, false);
             state_.material.Diffuse.a = -0.25f;
         }},
        {"colour vertex off", [&] {
             lights(5, true, false);
             state_.renderStates[D3DRS_COLORVERTEX] = FALSE;
         }},
        {"unlit, linear range fog", [&] {
             state_.renderStates[D3DRS_LIGHTING] = FALSE;
             state_.renderStates[D3DRS_FOGENABLE] = TRUE;
             state_.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR;
             state_.renderStates[D3DRS_RANGEFOGENABLE] = TRUE;
             SetFloat(D3DRS_FOGSTART, 1);
             SetFloat(D3DRS_FOGEND, 9);
         }},
        {"lit, exp fog", [&] {
             lights(3, true, false);
             state_.renderStates[D3DRS_FOGENABLE] = TRUE;
             state_.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_EXP;
             SetFloat(D3DRS_FOGDENSITY, 0.3f);
         }},
        {"exp2 fog", [&] {
             state_.renderStates[D3DRS_FOGENABLE] = TRUE;
             state_.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_EXP2;
             SetFloat(D3DRS_FOGDENSITY, 0.2f);
         }},
        {"texture generation and transforms", [&] {
             lights(4, true, true);
             // The generation mode occupies the upper bits and a set index the lower bits, so this
             // stage both generates its coordinates and names set 1.
             state_.stageStates[0][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACENORMAL | 1;
             state_.stageStates[1][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACEPOSITION;
             state_.stageStates[1][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT3 | D3DTTFF_PROJECTED;
             state_.stageStates[2][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR;
             state_.stageStates[3][D3DTSS_TEXCOORDINDEX] = 1;
             state_.stageStates[3][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2;
             state_.stageStates[4][D3DTSS_TEXCOORDINDEX] = 2;
             state_.stageStates[5][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_SPHEREMAP;
             D3DMATRIX m = IdentityMatrix();
             // _34 = 0.5 gives the transformed coordinate a w that is not 1, which the PROJECTED
             // flag on stage 1 then uses.
             m._11 = 2, m._21 = 0.5f, m._32 = -1, m._41 = 0.25f, m._34 = 0.5f;
             state_.transforms[D3DTS_TEXTURE1] = m;
             state_.transforms[D3DTS_TEXTURE3] = m;
         }},
        {"texture generation, eye at infinity", [&] {
             lights(4, false, false);
             state_.stageStates[0][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR;
         }},
    };
    // A view turned about y and moved back, a world that scales unevenly
    // (normals need the inverse transpose), a perspective projection.
    D3DMATRIX view = IdentityMatrix();
    // Row 1 is (0.8, 0, -0.6) and row 3 is (0.6, 0, 0.8), a rotation about y, and _43 = 6 moves
    // everything 6 units along view z.
    view._11 = 0.8f, view._13 = -0.6f, view._31 = 0.6f, view._33 = 0.8f, view._43 = 6;
    D3DMATRIX world = IdentityMatrix();
    world._11 = 1.5f, world._22 = 0.75f, world._41 = 0.25f;
    D3DMATRIX proj{};
    // The projection puts view z in w and sets z' = z - 0.5.
    proj._11 = 0.75f, proj._22 = 1, proj._33 = 1.0f, proj._34 = 1, proj._43 = -0.5f;
    struct Vertex {
        float x, y, z, nx, ny, nz, size;
        D3DCOLOR diffuse, specular;
        float t0[2], t1[3], t2;
    };
    const float nan = std::nanf("");
    // Sixteen vertices. Their world positions come from the world matrix (x * 1.5 + 0.25, y *
    // 0.75, z), which is why some coordinates are written as quotients. For example, vertex 3
    // lands exactly on the point light at (1, 2, 3).
    const Vertex vertices[] = {
        {0, 0, 0, 0, 0, -1, 2, 0xFF808080, 0x40FF0000, {0.1f, 0.2f}, {1, 2, 3}, 0.5f},
        {1, 0.5f, -2, 0.3f, 0.4f, -1, 1, 0x80FF4020, 0xFF00FF00, {0.3f, 0.7f}, {-1, 0, 2}, 1.5f},
        {-2, 1, 1, 0, 1, 0, 3, 0x00123456, 0x12ABCDEF, {5, -5}, {0.5f, 0.5f, 0}, -2},
        // On the point light (zero distance: no direction), and just past its range.
        {1.0f / 1.5f - 0.25f / 1.5f, 2 / 0.75f, 3, 0, 0, -1, 1, 0xFFFFFFFF, 0xFFFFFFFF, {0, 0}, {0, 0, 0}, 0},
        {4, 6, 4, 1, 1, 1, 1, 0xFF0000FF, 0xFF00FFFF, {1, 1}, {1, 1, 1}, 1},
        // Facing away from every light; a zero normal; a long normal.
        {0.5f, -0.5f, 0.5f, -0.3f, 0.4f, -0.8f, 1, 0xFF336699, 0xFF996633, {2, 3}, {4, 5, 6}, 7},
        {0.2f, 0.3f, -1, 0, 0, 0, 1, 0xFF808080, 0xFF808080, {0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 0.5f},
        {-0.7f, -0.2f, 2, 3, -4, -12, 1, 0xFFC0C0C0, 0xFF404040, {8, 9}, {1, 0, 1}, 3},
        // In the spot's penumbra, on its axis, and outside its cone.
        {-3.2f / 1.5f, 0, 2, 0, 0, -1, 1, 0xFFFF8000, 0xFF0080FF, {1, 2}, {3, 4, 5}, 6},
        {-4.0f / 1.5f, 0, 4, 0.5f, 0, -1, 1, 0xFFFF8000, 0xFF0080FF, {1, 2}, {3, 4, 5}, 6},
        {0, 0, -4, 0, 0, -1, 1, 0xFF20FF20, 0xFFFF20FF, {0.25f, 0.75f}, {0, 1, 0}, 2},
        // A NaN normal, and a NaN position.
        {0.1f, 0.1f, 0.1f, nan, 0, -1, 1, 0xFF808080, 0xFF808080, {0, 1}, {1, 0, 0}, 1},
        {nan, 0, 1, 0, 0, -1, 1, 0xFF808080, 0xFF808080, {0, 1}, {1, 0, 0}, 1},
        // An infinite position and an infinite normal; negative zeros.
        {std::numeric_limits<float>::infinity(), 0, 1, 0, 0, -1, 1, 0xFF808080, 0xFF808080, {0, 1}, {1, 0, 0}, 1},
        {0.3f, 0.2f, 1, 0, -std::numeric_limits<float>::infinity(), -1, 1, 0xFF808080, 0xFF808080, {0, 1}, {1, 0, 0}, 1},
        {-0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -1, 1, 0xFF808080, 0xFF808080, {-0.0f, 1}, {1, -0.0f, 0}, -0.0f},
    };
    constexpr int kCount = static_cast<int>(sizeof vertices / sizeof vertices[0]);
    // The same rows run over three layouts: the full FVF, a bare position, normal and one set, and
    // a pre-transformed layout with a colour.
    const DWORD fvfs[] = {fvf, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1};
    for (const DWORD layoutFvf : fvfs) {
        layout_ = InputLayoutFromFvf(layoutFvf);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Each row starts from the defaults, so settings from one row do not carry into the
            // next.
            StateSetDefaults(&state_, 64, 64, true);
            state_.transforms[256] = world;
            state_.transforms[D3DTS_VIEW] = view;
            state_.transforms[D3DTS_PROJECTION] = proj;
            row.set();
            // All four groups are bumped, so prepare rebuilds whatever the row changed.
            ++state_.versions.transforms, ++state_.versions.lighting, ++state_.versions.renderStates,
                ++state_.versions.stages;
            stage_.program.prepare(&stage_.program, draw_);
            FetchedVertex in[kCount];
            for (int i = 0; i < kCount; ++i) {
                // The vertex as the fetch plan decodes it from a stream.
                const Vertex& v = vertices[i];
                // The vertex is laid out at the start of its own zeroed buffer. FetchVertex takes
                // no stride or index here, so it reads from that start.
                BYTE bytes[256] = {};
                const std::vector<D3DVERTEXELEMENT9> elements = FvfElements(layoutFvf);
                for (const D3DVERTEXELEMENT9& e : elements) {
                    const void* from = nullptr;
                    std::size_t size = 0;
                    // The pre-transformed position takes x and y times 40, z times 0.1, and the
                    // point size as its fourth component.
                    float rhw[4] = {v.x * 40, v.y * 40, v.z * 0.1f, v.size};
                    switch (e.Usage) {
                    case D3DDECLUSAGE_POSITION: from = &v.x, size = 12; break;
                    case D3DDECLUSAGE_POSITIONT: from = rhw, size = 16; break;
                    case D3DDECLUSAGE_NORMAL: from = &v.nx, size = 12; break;
                    case D3DDECLUSAGE_PSIZE: from = &v.size, size = 4; break;
                    case D3DDECLUSAGE_COLOR: from = e.UsageIndex == 0 ? &v.diffuse : &v.specular, size = 4; break;
                    case D3DDECLUSAGE_TEXCOORD:
                        from = e.UsageIndex == 0 ? static_cast<const void*>(v.t0)
                               : e.UsageIndex == 1 ? static_cast<const void*>(v.t1) : &v.t2;
                        // The copy size follows the set's declared type: set 2 of the full FVF is
                        // FLOAT1, set 1 is FLOAT3, and the other sets are FLOAT2.
                        size = e.Type == D3DDECLTYPE_FLOAT1 ? 4 : e.Type == D3DDECLTYPE_FLOAT2 ? 8 : 12;
                        break;
                    default: break;
                    }
                    if (from != nullptr) std::memcpy(bytes + e.Offset, from, size);
                }
                // The slots are reset to (0, 0, 0, 1) before the fetch, so an input the layout
                // lacks keeps the default a real draw would see.
                for (auto& slot : in[i].v) slot[0] = slot[1] = slot[2] = 0, slot[3] = 1;
                const BYTE* streams[kStreamCount] = {bytes};
                FetchVertex(layout_, streams, &in[i]);
            }
            RasterVertex want[kCount];
            // The one-vertex runner's results are the reference for every lane check below.
            for (int i = 0; i < kCount; ++i) stage_.program.run(&stage_.program, in[i], &want[i]);
            for (int i = 0; i < kCount; ++i) {
                for (int count = 1; count <= 4; ++count) {
                    for (int lane = 0; lane < count; ++lane) {
                        // Neighbours differ with the lane, the count and the vertex.
                        int index[4];
                        FetchedVertex batch[4];
                        for (int l = 0; l < 4; ++l) {
                            // The neighbours rotate through the table with the lane and the count.
                            // For example, vertex 0 under test in lane 1 of 4 puts vertex (0 + 1 +
                            // 0 + 12 + 1) % 16 = 14 in lane 0.
                            index[l] = l == lane ? i : (i + 1 + l + 3 * count + lane) % kCount;
                            batch[l] = in[index[l]];
                        }
                        RasterVertex got[4];
                        std::memset(got, 0x7F, sizeof got);
                        RasterVertex* outs[4] = {&got[0], &got[1], &got[2], &got[3]};
                        stage_.program.runLanes(&stage_.program, batch, outs, count);
                        for (int l = 0; l < count; ++l) {
                            // Each lane is checked against its own vertex's reference, so the
                            // neighbours are tested as well as the vertex under test.
                            if (!qftest::SameVertexBits(want[index[l]], got[l], "the four-lane stage")) {
                                ADD_FAILURE() << "fvf " << layoutFvf << ", vertex " << index[l] << " in lane " << l
                                              << " of " << count;
                                // Returning ends the whole test at the first mismatch; the trace
                                // and message name the row, layout, vertex and lane.
                                return;
                            }
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
