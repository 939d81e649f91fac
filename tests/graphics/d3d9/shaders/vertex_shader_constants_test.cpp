// Vertex-shader constants: the light block for fixture scenes, its upload,
// the fog and colour constants and the matrix cache.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/core/cameras/camera.h"
#include "graphics/d3d9/shaders/vertex_shader_constants.h"
#include "tests/graphics/d3d9/driver_fixture.h"
#include "tests/graphics/d3d9/scene_fixture.h"

namespace qfd3d9test {
namespace {

using qfd3d9key::Make;

class ShaderConstantsTest : public DriverTest {
protected:
    // If the base setup failed fatally nothing here runs; otherwise the scene is installed with
    // world_ current, no world matrix is set, so light positions and directions pass unchanged,
    // and atomic, sector and world are linked.
    void SetUp() override {
        DriverTest::SetUp();
        if (HasFatalFailure()) return;
        SceneInstall(&world_);
        QfD3D9WorldMatrixSet(nullptr);
        atomic_.sectors = {&sector_};
        sector_.world = &world_;
    }
    void TearDown() override {
        // SceneRemove runs first, destroying lights while the services are still set, before the
        // world matrix and the base fixture are undone.
        SceneRemove(&lights_);
        QfD3D9WorldMatrixSet(nullptr);
        DriverTest::TearDown();
    }

    // Registers from 4 as written, and the key after.
    std::vector<float> Block(void* object, int32_t kind, QfD3D9VertexShaderKey* key) {
        // Filled with -7 so unwritten floats stand out, and sized for the largest light block; the
        // callback returns one past the last float written and the vector is cut there, so index 0
        // is c4 and the size is 4 per register written.
        std::vector<float> block(4 * qfD3D9SHADERLIGHTREGISTERSMAX, -7.0f);
        float* end = QfD3D9VertexShaderLightingCallback(object, kind, block.data(), key);
        block.resize(static_cast<size_t>(end - block.data()));
        return block;
    }

    static void ExpectRegister(const std::vector<float>& b, int reg, float x, float y, float z, float w) {
        // c4 sits at offset 0; the assertion stops the check if the block never reached the
        // register.
        ASSERT_GE(b.size(), static_cast<size_t>(4 * (reg - 4) + 4)) << "register " << reg;
        const float* r = b.data() + 4 * (reg - 4);
        EXPECT_FLOAT_EQ(r[0], x) << "c" << reg << ".x";
        EXPECT_FLOAT_EQ(r[1], y) << "c" << reg << ".y";
        EXPECT_FLOAT_EQ(r[2], z) << "c" << reg << ".z";
        EXPECT_FLOAT_EQ(r[3], w) << "c" << reg << ".w";
    }

    SceneLights lights_;
    SceneWorld world_;
    SceneSector sector_;
    SceneAtomic atomic_;
};

TEST_F(ShaderConstantsTest, AtomicBlockHoldsItsLightsInOrderAndTheKeySaysHowMany) {
    SceneLight* sun = lights_.Make(qfD3D9LIGHTDIRECTIONAL, {0, 0, 0}, {0, -1, 0});
    sun->rgb[0] = 0.5f;
    SceneLight* sky = lights_.Make(qfD3D9LIGHTAMBIENT);
    sky->rgb[0] = 0.1f, sky->rgb[1] = 0.2f, sky->rgb[2] = 0.3f;
    world_.globals = {sun, sky};
    SceneLight* p1 = lights_.Make(qfD3D9LIGHTPOINT, {1, 0, 0});
    p1->radius = 4.0f;
    SceneLight* p2 = lights_.Make(qfD3D9LIGHTPOINT, {0, 2, 0});
    p2->radius = 8.0f;
    SceneLight* hard = lights_.Make(qfD3D9LIGHTSOFTSPOT, {0, 0, 3}, {0, 0, -1});
    hard->cone = std::acos(0.9995f);
    hard->radius = 2.5f;
    sector_.lights = {p1, p2, hard};
    // The key starts with counts of 9 that the callback must overwrite from the lights it finds,
    // while the other fields pass through.
    QfD3D9VertexShaderKey key = Make(9, 9, 9, 1, false, 0, false, true, false, false, 1, 0);
    const std::vector<float> b = Block(&atomic_, 1, &key);
    EXPECT_EQ(key, Make(1, 2, 1, 1, false, 0, false, true, false, false, 1, 0));
    ASSERT_EQ(b.size(), 4u * static_cast<size_t>(QfD3D9VertexShaderLightRegisterCount(key)));
    // c4 is the ambient colour with w 1; c5 and c6 hold the directional light's at vector as
    // given, then its colour.
    ExpectRegister(b, 4, 0.1f, 0.2f, 0.3f, 1.0f);
    ExpectRegister(b, 5, 0, -1, 0, 0);
    ExpectRegister(b, 6, 0.5f, 1, 1, 0);
    // One register holds the point lights' inverse radii, 1/4 and 1/8, four to a register; c8 to
    // c11 hold each point light's position then colour.
    ExpectRegister(b, 7, 0.25f, 0.125f, 0, 0);
    ExpectRegister(b, 8, 1, 0, 0, 0);
    ExpectRegister(b, 9, 1, 1, 1, 0);
    ExpectRegister(b, 10, 0, 2, 0, 0);
    // A spot takes five registers: inverse radius 1/2.5, position, direction, cone factors,
    // colour.
    ExpectRegister(b, 12, 0.4f, 0, 0, 0);
    ExpectRegister(b, 13, 0, 0, 3, 0);
    ExpectRegister(b, 14, 0, 0, -1, 0);
    // 1/(1 - 0.9995) would be 2000, but the expected first factor is the same one a hard spot gets
    // in the next test, so a cone this narrow is written as a hard edge; the second factor is -cos
    // times the first.
    ExpectRegister(b, 15, 999.99994f, -0.9995f * 999.99994f, 0.5f, 1.0f);
    ExpectRegister(b, 16, 1, 1, 1, 0);
}

TEST_F(ShaderConstantsTest, SoftConeFactorsFollowTheCosine) {
    SceneLight* soft = lights_.Make(qfD3D9LIGHTSOFTSPOT);
    soft->cone = std::acos(0.5f);
    SceneLight* hard = lights_.Make(qfD3D9LIGHTSPOT);
    hard->cone = std::acos(0.5f);
    sector_.lights = {soft, hard};
    QfD3D9VertexShaderKey key = 0;
    const std::vector<float> b = Block(&atomic_, 1, &key);
    // For a soft cone with cosine 0.5 the factors are 1/(1 - 0.5) = 2 and -0.5 * 2 = -1, so 2 cos
    // - 1 is 0 at the cone's edge and 1 on its axis.
    ExpectRegister(b, 8, 2.0f, -1.0f, 0.5f, 1.0f);
    ExpectRegister(b, 12, 999.99994f, -0.5f * 999.99994f, 0.5f, 1.0f);  // a hard edge
}

TEST_F(ShaderConstantsTest, SixteenthPointLightIsDroppedAndTheKeySaysFifteen) {
    // Positions step by 1/8 along z, so each light is distinct.
    for (int i = 0; i < 16; ++i) sector_.lights.push_back(lights_.Make(qfD3D9LIGHTPOINT, {0, 0, static_cast<float>(i) / 8}));
    QfD3D9VertexShaderKey key = 0;
    const std::vector<float> b = Block(&atomic_, 1, &key);
    EXPECT_EQ(qfd3d9key::Points(key), 15u);
    // 35 registers: the ambient, four holding fifteen inverse radii four to a register, and two
    // per point light.
    EXPECT_EQ(b.size(), 4u * (1 + 4 + 30));
}

TEST_F(ShaderConstantsTest, UnlitOrPrelitObjectsWriteOnlyTheAmbientRegister) {
    world_.globals = {lights_.Make(qfD3D9LIGHTAMBIENT)};
    // Without the light flag nothing is lit: the key comes back 0 and only c4 is written, all
    // zeros.
    atomic_.flags = qfD3D9FORMATNORMALS | qfD3D9FORMATPRELIT;
    QfD3D9VertexShaderKey key = 0xFFF;
    std::vector<float> b = Block(&atomic_, 1, &key);
    EXPECT_EQ(key, 0u);
    ASSERT_EQ(b.size(), 4u);
    ExpectRegister(b, 4, 0, 0, 0, 0);
    // With the light flag on a pre-lit atomic, c4 carries the ambient colour.
    atomic_.flags |= qfD3D9FORMATLIGHT;
    b = Block(&atomic_, 1, &key);
    ExpectRegister(b, 4, 1, 1, 1, 0);  // pre-lit: w 0
    // With no current world there are no lights to collect, so the block stops after the ambient
    // register.
    QfEngine->currentWorld = nullptr;
    b = Block(&atomic_, 1, &key);
    EXPECT_EQ(b.size(), 4u);
}

TEST_F(ShaderConstantsTest, SectorBlockTakesTiedLightsOncePerVisitWithoutDistance) {
    SceneLight* far = lights_.Make(qfD3D9LIGHTPOINT, {500, 0, 0});
    SceneLight* atomicsOnly = lights_.Make(qfD3D9LIGHTPOINT);
    atomicsOnly->flags = qfD3D9LIGHTLIGHTSATOMICS;
    // far is listed twice and 500 away: the sector block takes it once through its visit stamp and
    // tests no distance, while atomicsOnly is skipped because it does not light worlds, leaving
    // one point light.
    sector_.lights = {far, far, atomicsOnly};
    QfD3D9VertexShaderKey key = 0;
    Block(&sector_, 0xFF, &key);
    EXPECT_EQ(qfd3d9key::Points(key), 1u);
}

TEST_F(ShaderConstantsTest, UploadScalesColoursAndSendsFromRegisterFour) {
    world_.globals = {lights_.Make(qfD3D9LIGHTAMBIENT), lights_.Make(qfD3D9LIGHTDIRECTIONAL)};
    sector_.lights = {lights_.Make(qfD3D9LIGHTPOINT), lights_.Make(qfD3D9LIGHTSPOT)};
    QfD3D9VertexShaderKey key = 0;
    const std::vector<float> b = Block(&atomic_, 1, &key);
    LogFrom(true);
    // The first scale applies to the ambient colour and the second to each other light's colour; w
    // values, directions and cone factors are sent as they are.
    ASSERT_EQ(QfD3D9VertexShaderLightConstantsUpload(b.data(), key, 0.5f, 0.25f), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetVertexShaderConstantF"), 1u);
    // All 11 registers go in a single call starting at c4.
    EXPECT_EQ(qfd3d9::CallLogCount("SetVertexShaderConstantF", "4, 11"), 1u) << "ambient, 2 + 3 + 5 registers";
    std::vector<float> sent(4 * 11);
    Device()->GetVertexShaderConstantF(4, sent.data(), 11);
    EXPECT_FLOAT_EQ(sent[0], 0.5f);
    EXPECT_FLOAT_EQ(sent[3], 1.0f) << "w is not scaled";
    EXPECT_FLOAT_EQ(sent[4 * 2], 0.25f) << "directional colour";
    EXPECT_FLOAT_EQ(sent[4 * 1 + 2], 1.0f) << "a direction is not scaled";
    EXPECT_FLOAT_EQ(sent[4 * 5], 0.25f) << "point colour";
    EXPECT_FLOAT_EQ(sent[4 * 10], 0.25f) << "spot colour";
    EXPECT_FLOAT_EQ(sent[4 * 9], 999.99994f) << "cone not scaled";
    // b is the unscaled block, so the upload scales a copy of it.
    EXPECT_FLOAT_EQ(b[0], 1.0f) << "the caller's block is unchanged";
}

TEST_F(ShaderConstantsTest, ColourConstantIsBytesOverTwoHundredFiftyFive) {
    // Each byte over 255: 255 gives 1, 51 gives 0.2, 102 gives 0.4, written to register 30.
    const QfRGBA colour{255, 51, 0, 102};
    ASSERT_EQ(QfD3D9VertexShaderColorConstantSet(&colour, 30), 1);
    float v[4];
    Device()->GetVertexShaderConstantF(30, v, 1);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], 0.2f);
    EXPECT_FLOAT_EQ(v[3], 0.4f);
}

class FogConstantTest : public ShaderConstantsTest {
protected:
    // With W fog taken out of the caps, the layout must give the fog a constant, at c5.
    qfd3d9::Profile ChosenProfile() override {
        qfd3d9::Profile p = qfd3d9::ProfileDefault();
        p.adapters[0].caps.RasterCaps &= ~static_cast<DWORD>(D3DPRASTERCAPS_WFOG);
        return p;
    }
    // Builds a key with only the fog mode set, sets the fog constant and reads c5 back into
    // value_.
    float Constant(uint32_t fog) {
        const QfD3D9VertexShaderKey key = Make(0, 0, 0, 0, false, 0, false, false, false, false, fog, 0);
        const QfD3D9VertexShaderLayout layout = QfD3D9VertexShaderLayoutGet(key, {qfD3D9VS20, 0, 256});
        EXPECT_EQ(layout.fog, 5);
        EXPECT_EQ(QfD3D9VertexShaderFogConstantSet(key, &layout), 1);
        Device()->GetVertexShaderConstantF(5, value_, 1);
        return value_[0];
    }
    float value_[4] = {};
};

TEST_F(FogConstantTest, LinearFogFromTheCameraPlanes) {
    QfCamera camera{};
    camera.farPlane = 100.0f;
    camera.fogPlane = 60.0f;
    QfEngine->currentCamera = &camera;
    // Linear fog over a span of 100 - 60 = 40: x = -1/40 and y = 100/40, so x d + y is 1 at d 60
    // and 0 at d 100.
    EXPECT_FLOAT_EQ(Constant(1), -1.0f / 40.0f);
    EXPECT_FLOAT_EQ(value_[1], 100.0f / 40.0f);
    EXPECT_FLOAT_EQ(value_[3], 1.0f);
    camera.fogPlane = 100.0f;
    // With the fog plane at the far plane the constant is 0 and 1, so the fog factor stays 1 at
    // every distance.
    EXPECT_FLOAT_EQ(Constant(1), 0.0f) << "no span: no fog, never a division by zero";
    EXPECT_FLOAT_EQ(value_[1], 1.0f);
    // The camera is a local, so the engine's pointer to it is cleared before it goes out of scope.
    QfEngine->currentCamera = nullptr;
}

TEST_F(FogConstantTest, ExponentialFogsFromTheDensity) {
    const float density = 0.25f;
    DWORD bits;
    // The density reaches the render state as the bits of the float.
    std::memcpy(&bits, &density, 4);
    QfD3D9RenderStateSet(D3DRS_FOGDENSITY, bits);
    // The exponential constant is density times log2 e, so exp2(d k) equals e^(d density).
    EXPECT_FLOAT_EQ(Constant(2), 0.25f * 1.442695f);
    // The squared fog squares the scaled distance: exp2((d k)^2) must be
    // e^((d density)^2).
    const float k = Constant(3), d = 3.0f;
    EXPECT_NEAR(std::exp2((d * k) * (d * k)), std::exp((d * density) * (d * density)), 1e-4);
}

TEST_F(ShaderConstantsTest, DeviceFoggingFromWNeedsNoConstant) {
    const QfD3D9VertexShaderKey key = Make(0, 0, 0, 0, false, 0, false, false, false, false, 2, 0);
    // The same fog mode with the layout's second field 1 sets no constant at all.
    const QfD3D9VertexShaderLayout layout = QfD3D9VertexShaderLayoutGet(key, {qfD3D9VS20, 1, 256});
    LogFrom(true);
    EXPECT_EQ(QfD3D9VertexShaderFogConstantSet(key, &layout), 1);
    EXPECT_EQ(qfd3d9::CallLogCount("SetVertexShaderConstantF"), 0u);
}

D3DMATRIX Scaled(float s, float t) {
    // A diagonal scale s, s, s, 1 with t in row 3, column 2, which in Direct3D's row-vector
    // matrices moves along z.
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = i < 3 ? s : 1.0f;
    m.m[3][2] = t;
    return m;
}

TEST_F(ShaderConstantsTest, WorldViewProjectionWithoutAWorldIsViewProjectionTransposed) {
    const D3DMATRIX view = Scaled(2.0f, 5.0f), projection = Scaled(3.0f, 1.0f);
    QfD3D9TransformSet(D3DTS_VIEW, &view);
    QfD3D9TransformSet(D3DTS_PROJECTION, &projection);
    D3DXMATRIX wvp;
    QfD3D9WorldViewProjectionGet(&wvp);
    // 2 * 3 = 6 on the diagonal; the z translation 5 * 3 + 1 = 16 appears at [2][3] after
    // transposing.
    EXPECT_FLOAT_EQ(wvp.m[0][0], 6.0f);
    EXPECT_FLOAT_EQ(wvp.m[2][3], 16.0f) << "the translation moved to the last column";
    EXPECT_FLOAT_EQ(wvp.m[3][2], 0.0f);
    QfMatrix world;
    QfMatrixSetIdentity(&world);
    world.pos = {0, 0, 1};
    world.flags = 0;
    QfD3D9WorldMatrixSet(&world);
    QfD3D9WorldViewProjectionGet(&wvp);
    EXPECT_FLOAT_EQ(wvp.m[2][3], 22.0f) << "(1 x 2 + 5) x 3 + 1";
    const D3DMATRIX moved = Scaled(2.0f, 6.0f);
    // Setting the view through QfD3D9TransformSet refreshes the cached product: (1 * 2 + 6) * 3 +
    // 1 = 25.
    QfD3D9TransformSet(D3DTS_VIEW, &moved);
    QfD3D9WorldViewProjectionGet(&wvp);
    EXPECT_FLOAT_EQ(wvp.m[2][3], 25.0f) << "a new view is taken";
    const D3DMATRIX nearer = Scaled(3.0f, 2.0f);
    QfD3D9TransformSet(D3DTS_PROJECTION, &nearer);
    QfD3D9WorldViewProjectionGet(&wvp);
    EXPECT_FLOAT_EQ(wvp.m[2][3], 26.0f) << "a new projection is taken: (1 x 2 + 6) x 3 + 2";
}

TEST_F(ShaderConstantsTest, RigidWorldInvertsByTransposeAndKeepsRadii) {
    QfMatrix world{};
    // right (0,1,0) and up (-1,0,0) turn a quarter about z; with the orthonormal flag the inverse
    // is the transpose, and its translation is -(pos . right, pos . up, pos . at) = (-4, 3, -5).
    world.right = {0, 1, 0};
    world.up = {-1, 0, 0};
    world.at = {0, 0, 1};
    world.pos = {3, 4, 5};
    world.flags = qfMATRIXORTHONORMAL;
    QfD3D9WorldMatrixSet(&world);
    D3DXMATRIX inverse;
    QfD3D9InverseWorldMatrixGet(&inverse);
    EXPECT_FLOAT_EQ(inverse.m[0][1], -1.0f);
    EXPECT_FLOAT_EQ(inverse.m[1][0], 1.0f);
    EXPECT_FLOAT_EQ(inverse.m[3][0], -4.0f);
    EXPECT_FLOAT_EQ(inverse.m[3][1], 3.0f);
    EXPECT_FLOAT_EQ(inverse.m[3][2], -5.0f);
    EXPECT_FLOAT_EQ(inverse.m[3][3], 1.0f);
    const QfVector3 p{3, 5, 5};
    D3DXVECTOR3 local;
    // (3,5,5) minus pos is (0,1,0), which lies along right, so in object space it is (1,0,0).
    QfD3D9LightPositionToObject(&p, &local);
    EXPECT_NEAR(local.x, 1.0f, 1e-6);
    EXPECT_NEAR(local.y, 0.0f, 1e-6);
    float radius = 0;
    // A rigid world does not scale, so the radius comes back as 7.
    QfD3D9LightRadiusToObject(7.0f, &radius);
    EXPECT_EQ(radius, 7.0f);
}

TEST_F(ShaderConstantsTest, ScaledWorldUsesTheGeneralInverse) {
    QfMatrix world;
    QfMatrixSetIdentity(&world);
    world.right = {2, 0, 0};
    world.up = {0, 2, 0};
    world.at = {0, 0, 2};
    world.pos = {2, 0, 0};
    world.flags = 0;
    // A uniform scale of 2 with flags 0 takes the general inverse.
    QfD3D9WorldMatrixSet(&world);
    const QfVector3 p{4, 0, 0};
    D3DXVECTOR3 local;
    // (4 - 2) / 2 = 1 in object space.
    QfD3D9LightPositionToObject(&p, &local);
    EXPECT_NEAR(local.x, 1.0f, 1e-6);
    float radius = 0;
    // Under a scale of 2 the radius 6 becomes 3.
    QfD3D9LightRadiusToObject(6.0f, &radius);
    EXPECT_NEAR(radius, 3.0f, 1e-5) << "object-space distances are half the world's";
    const QfVector3 d{0, 0, 1};
    D3DXVECTOR3 dir;
    QfD3D9LightDirectionToObject(&d, &dir);
    EXPECT_NEAR(dir.z, 1.0f, 1e-5) << "directions through the orthonormal inverse keep unit length";
    QfD3D9WorldMatrixSet(nullptr);
    QfD3D9LightPositionToObject(&p, &local);
    EXPECT_EQ(local.x, 4.0f) << "no world: copied";
}

}  // namespace
}  // namespace qfd3d9test
