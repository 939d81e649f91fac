// Generated vertex shaders: exact text for a table of keys, the constant
// counts and layouts, every key a device can draw assembling and creating on
// that device, and the cache's lookups, order and replacement.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/core/memory/memory.h"
#include "graphics/d3d9/shaders/vertex_shader_key.h"
#include "platform/d3d9/d3dx9.h"
#include "tests/graphics/d3d9/driver_fixture.h"

namespace qfd3d9test {
namespace {

using qfd3d9key::Make;

std::string Text(QfD3D9VertexShaderKey key, QfD3D9VertexShaderProfile profile, int32_t wFog = 1,
                 int32_t constants = 256) {
    uint32_t length = 0;
    char* text = QfD3D9VertexShaderText(key, {profile, wFog, constants}, &length);
    if (text == nullptr) return "<none>";
    std::string s(text, length);
    QfFree(text);
    return s;
}

// The generator allocates through the engine: a started engine.
class VertexShaderTextTest : public DriverTest {};

// One row of the golden table: the key and target to generate for, and the exact text expected
// back. The name is used both as the gtest parameter name and by PrintTo.
struct GoldenCase {
    const char* name;
    QfD3D9VertexShaderKey key;
    QfD3D9VertexShaderProfile profile;
    int32_t wFog;
    const char* text;
};

// Without this overload, gtest would print a failing parameter as the raw bytes of the struct;
// with it, only the case name is shown.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

// In every row, the first three Make arguments are light counts. The fourth is the texture
// coordinate set count, the sixth the bone weights, the eleventh the fog mode and the twelfth the
// texture generation mode. The texts bear this out: one point light reads c[5]–c[7], and one spot
// light reads c[5]–c[9]. Each expected text lists its declarations first, then oPos, then fog,
// lighting and texture outputs in a fixed order, so any reordering in the generator fails here.
const GoldenCase kGolden[] = {
    {"UnlitColoursOneSet", Make(0, 0, 0, 1, false, 0, true, false, false, false, 0, 0), qfD3D9VS11, 1,
     "vs_1_1\n"
     "dcl_position0 v0\n"
     "dcl_color0 v4\n"
     "dcl_texcoord0 v5\n"
     "m4x4 oPos.xyzw, v0, c[0]\n"
     "add oD0, v4, c[4]\n"
     "mov oT0.xy, v5\n"},
    {"OneDirectionalLight", Make(1, 0, 0, 0, false, 0, false, true, false, false, 0, 0), qfD3D9VS20, 1,
     "vs_2_0\n"
     "dcl_position0 v0\n"
     "dcl_normal0 v3\n"
     "m4x4 oPos.xyzw, v0, c[0]\n"
     "mov r11, c[4]\n"
     "dp3 r6.x, c[5], v3\n"
     "max r6.x, c[5].w, -r6.x\n"
     "mad oD0, c[6], r6.x, r11\n"},
    {"PointLightMaterialColourLinearFog", Make(0, 1, 0, 0, false, 0, false, true, false, true, 1, 0), qfD3D9VS11, 0,
     "vs_1_1\n"
     "dcl_position0 v0\n"
     "dcl_normal0 v3\n"
     "m4x4 oPos.xyzw, v0, c[0]\n"
     "dp4 r0.w, v0, c[3]\n"
     "mad oFog, r0.w, c[9].x, c[9].y\n"
     "mov r11, c[4]\n"
     "add r7.xyz, -c[6].xyz, v0.xyz\n"
     "dp3 r1.x, r7, r7\n"
     "rsq r1.x, r1.x\n"
     "dp3 r6.x, v3, r7\n"
     "max r8.x, c[5].x, r1.x\n"
     "max r6.x, c[6].wwww, -r6.x\n"
     "add r8.x, -c[5].x, r8.x\n"
     "mul r6.x, r6.x, r8.x\n"
     "mad r11.xyz, c[7].xyz, r6.xxx, r11.xyz\n"
     "mul oD0, r11, c[8]\n"},
    {"SpotLightNormalisedExpFog", Make(0, 0, 1, 0, false, 0, false, true, true, false, 2, 0), qfD3D9VS11, 0,
     "vs_1_1\n"
     "dcl_position0 v0\n"
     "dcl_normal0 v3\n"
     "m4x4 oPos.xyzw, v0, c[0]\n"
     "dp4 r0.w, v0, c[3]\n"
     "mul r0.w, r0.w, c[10].x\n"
     "exp r0.w, r0.w\n"
     "rcp oFog, r0.w\n"
     "dp3 r5.w, v3, v3\n"
     "rsq r5.w, r5.w\n"
     "mul r5.xyz, v3, r5.w\n"
     "mov r11, c[4]\n"
     "add r7.xyz, -c[6].xyz, v0.xyz\n"
     "dp3 r1.x, r7, r7\n"
     "rsq r1.x, r1.x\n"
     "dp3 r6.x, r5, r7\n"
     "mul r7.xyz, r7.xyz, r1.x\n"
     "dp3 r7.w, r7, c[7]\n"
     "mad r9.x, r7.w, c[8].x, c[8].y\n"
     "min r9.x, r9.x, c[8].w\n"
     "max r8.x, c[5].x, r1.x\n"
     "max r9.x, c[6].wwww, r9.x\n"
     "max r6.x, c[6].wwww, -r6.x\n"
     "add r8.x, -c[5].x, r8.x\n"
     "mul r6.x, r6.x, r8.x\n"
     "mul r6.x, r6.x, r9.x\n"
     "mad oD0, c[9], r6.x, r11\n"},
    {"OneBoneVs11", Make(0, 0, 0, 0, false, 1, false, false, false, false, 0, 0), qfD3D9VS11, 1,
     "vs_1_1\n"
     "dcl_position0 v0\n"
     "dcl_blendindices0 v2\n"
     "mov a0.x, v2.x\n"
     "m4x3 r3.xyz, v0, c[a0.x + 5]\n"
     "mov r3.w, v0.w\n"
     "m4x4 oPos.xyzw, r3, c[0]\n"
     "mov oD0, c[4]\n"},
    {"TwoBonesWithNormalsVs11", Make(1, 0, 0, 0, false, 2, false, true, false, false, 0, 0), qfD3D9VS11, 1,
     "vs_1_1\n"
     "dcl_position0 v0\n"
     "dcl_blendweight0 v1\n"
     "dcl_blendindices0 v2\n"
     "dcl_normal0 v3\n"
     "mov a0.x, v2.x\n"
     "mul r8, v1.x, c[a0.x + 7]\n"
     "mul r9, v1.x, c[a0.x + 8]\n"
     "mul r10, v1.x, c[a0.x + 9]\n"
     "mov a0.x, v2.y\n"
     "mad r8, v1.y, c[a0.x + 7], r8\n"
     "mad r9, v1.y, c[a0.x + 8], r9\n"
     "mad r10, v1.y, c[a0.x + 9], r10\n"
     "m4x3 r3.xyz, v0, r8\n"
     "m3x3 r5.xyz, v3, r8\n"
     "mov r3.w, v0.w\n"
     "m4x4 oPos.xyzw, r3, c[0]\n"
     "mov r11, c[4]\n"
     "dp3 r6.x, c[5], r5\n"
     "max r6.x, c[5].w, -r6.x\n"
     "mad oD0, c[6], r6.x, r11\n"},
    {"TwoBonesWithoutNormalsVs20", Make(0, 0, 0, 0, false, 2, false, false, false, false, 0, 0), qfD3D9VS20, 1,
     "vs_2_0\n"
     "dcl_position0 v0\n"
     "dcl_blendweight0 v1\n"
     "dcl_blendindices0 v2\n"
     "mova a0.xy, v2\n"
     "m4x3 r5.xyz, v0, c[a0.x + 5]\n"
     "mul r3.xyz, v1.x, r5.xyz\n"
     "m4x3 r5.xyz, v0, c[a0.y + 5]\n"
     "mad r3.xyz, v1.y, r5.xyz, r3.xyz\n"
     "mov r3.w, v0.w\n"
     "m4x4 oPos.xyzw, r3, c[0]\n"
     "mov oD0, c[4]\n"},
    {"MorphWithNormalsAndSquaredFog", Make(1, 0, 0, 1, true, 0, false, true, false, false, 3, 0), qfD3D9VS2X, 0,
     "vs_2_x\n"
     "dcl_position0 v0\n"
     "dcl_normal0 v3\n"
     "dcl_texcoord0 v5\n"
     "dcl_position1 v14\n"
     "dcl_normal1 v15\n"
     "mul r3, v0, c[8].x\n"
     "mad r3, v14, c[8].y, r3\n"
     "mul r5, v3, c[8].x\n"
     "mad r5, v15, c[8].y, r5\n"
     "mov r3.w, v0.w\n"
     "m4x4 oPos.xyzw, r3, c[0]\n"
     "dp4 r0.w, r3, c[3]\n"
     "mul r0.w, r0.w, c[7].x\n"
     "mul r0.w, r0.w, r0.w\n"
     "exp r0.w, r0.w\n"
     "rcp oFog, r0.w\n"
     "mov r11, c[4]\n"
     "dp3 r6.x, c[5], r5\n"
     "max r6.x, c[5].w, -r6.x\n"
     "mad oD0, c[6], r6.x, r11\n"
     "mov oT0.xy, v5\n"},
    {"TangentSpaceDirectional", Make(1, 0, 0, 1, false, 0, false, true, false, false, 0, 8), qfD3D9VS20, 1,
     "vs_2_0\n"
     "dcl_position0 v0\n"
     "dcl_normal0 v3\n"
     "dcl_tangent0 v13\n"
     "dcl_texcoord0 v5\n"
     "m4x4 oPos.xyzw, v0, c[0]\n"
     "mov r4, v13\n"
     "mul r2, r4.zxyw, v3.yzxw\n"
     "mad r2, r4.yzxw, v3.zxyw, -r2\n"
     "dp3 r1.x, c[5], r4\n"
     "dp3 r1.y, c[5], r2\n"
     "dp3 r1.z, c[5], v3\n"
     "dp3 r1.w, r1, r1\n"
     "rsq r1.w, r1.w\n"
     "mul r1.xyz, r1, r1.w\n"
     "mad oT2.xyz, r1, c[7].z, c[7].z\n"
     "mov oT0.xy, v5\n"
     "mov oT1.xy, v5\n"},
    {"EnvironmentMapOneSet", Make(0, 0, 0, 1, false, 0, false, true, false, false, 0, 2), qfD3D9VS20, 1,
     "vs_2_0\n"
     "dcl_position0 v0\n"
     "dcl_normal0 v3\n"
     "dcl_texcoord0 v5\n"
     "m4x4 oPos.xyzw, v0, c[0]\n"
     "mov oD0, c[4]\n"
     "mov oT0.xy, v5\n"
     "dp4 oT1.x, v3, c[5]\n"
     "dp4 oT1.y, v3, c[6]\n"},
};

class VertexShaderGoldenTest : public DriverTest, public ::testing::WithParamInterface<GoldenCase> {};

// Compares the full text, so a changed register, swizzle or line order all count as differences.
TEST_P(VertexShaderGoldenTest, TextIsExactlyTheTemplatesInOrder) {
    const GoldenCase& c = GetParam();
    EXPECT_EQ(Text(c.key, c.profile, c.wFog), c.text);
}

INSTANTIATE_TEST_SUITE_P(Keys, VertexShaderGoldenTest, ::testing::ValuesIn(kGolden),
                         [](const auto& info) { return std::string(info.param.name); });

// Base registers c[0]–c[4] come first. Each directional light then takes two registers. Point
// lights take two each plus one shared register per group of four, and spot lights take four each
// plus one per group. For (2,5,1) that is 5 + 4 + (10+2) + (4+1) = 26. For fifteen of each it is 5
// + 30 + 34 + 64 = 133.
TEST_F(VertexShaderTextTest, ConstantCountsFollowTheLightGroups) {
    EXPECT_EQ(QfD3D9VertexShaderConstantCount(Make(2, 5, 1, 0, false, 0, false, true, false, false, 0, 0)), 26);
    // 26 light-and-base registers, plus material colour and fog, gives 28. The three bone weights
    // add nothing to the count.
    EXPECT_EQ(QfD3D9VertexShaderConstantCount(Make(2, 5, 1, 0, false, 3, false, true, false, true, 1, 0)), 28)
        << "fog and material colour, bones not counted";
    // Base 5, plus one morph weight register, plus the 6 registers of mode 11, gives 12.
    EXPECT_EQ(QfD3D9VertexShaderConstantCount(Make(0, 0, 0, 0, true, 0, false, false, false, false, 0, 11)), 12);
    EXPECT_EQ(QfD3D9VertexShaderConstantCount(Make(15, 15, 15, 0, false, 0, false, true, false, false, 0, 0)),
              5 + 30 + 34 + 64);
    // Registers each of the 13 texture generation modes needs, indexed by mode number.
    const uint32_t perMode[] = {0, 2, 2, 4, 0, 0, 2, 2, 1, 3, 4, 6, 0};
    for (uint32_t mode = 0; mode < 13; ++mode) EXPECT_EQ(QfD3D9TexGenRegisterCount(mode), static_cast<int32_t>(perMode[mode]));
}

// The registers after the lights are handed out in order: material colour, fog, morph weights,
// then bones. With bones present, the texture generation block moves to the top of the 256
// constants instead: 256 - 2 registers for mode 1 gives 254.
TEST_F(VertexShaderTextTest, LayoutPlacesRegistersAfterTheLights) {
    const QfD3D9VertexShaderTarget noWFog{qfD3D9VS20, 0, 256};
    QfD3D9VertexShaderLayout l =
        QfD3D9VertexShaderLayoutGet(Make(2, 5, 1, 0, true, 2, false, true, false, true, 1, 1), noWFog);
    EXPECT_EQ(l.materialColour, 26);
    EXPECT_EQ(l.fog, 27);
    EXPECT_EQ(l.morphWeights, 28);
    EXPECT_EQ(l.firstBone, 29);
    EXPECT_EQ(l.textureGeneration, 254) << "with bones: the top of the constant space";
    EXPECT_EQ(l.spare[0], 0xFF);
    // With wFog set and fog mode 1, no fog register is given out. The mode 1 block then follows
    // the five base registers and one directional light's two, so it starts at 7.
    l = QfD3D9VertexShaderLayoutGet(Make(1, 0, 0, 0, false, 0, false, true, false, false, 1, 1), {qfD3D9VS20, 1, 256});
    EXPECT_EQ(l.fog, 0xFF) << "the device fogs from w";
    EXPECT_EQ(l.materialColour, 0xFF);
    EXPECT_EQ(l.textureGeneration, 7);
    EXPECT_EQ(l.firstBone, 0xFF);
}

// Fifteen lights of every kind, with all options on, produce text longer than 4096 bytes. The
// material colour register lands at c[133], directly after the 133 registers the lights and base
// use.
TEST_F(VertexShaderTextTest, FifteenLightsOfEachKindPassTheOldBufferSize) {
    const QfD3D9VertexShaderKey key = Make(15, 15, 15, 2, true, 0, true, true, true, true, 3, 0);
    const std::string text = Text(key, qfD3D9VS20, 0);
    EXPECT_GT(text.size(), 4096u);
    EXPECT_EQ(text.find("vs_2_0\n"), 0u);
    EXPECT_NE(text.find("mul oD0, r11, c[133]\n"), std::string::npos) << "ends with the material colour";
}

TEST_F(VertexShaderTextTest, KeysNoShaderCanDrawAnswerNone) {
    EXPECT_EQ(Text(Make(0, 0, 0, 0, false, 5, false, false, false, false, 0, 0), qfD3D9VS20), "<none>")
        << "five bone weights";
    EXPECT_EQ(Text(0, qfD3D9VSNONE), "<none>");
}

// Fog modes 2 and 3 with wFog off must be built from the full-precision exp on every profile,
// never from expp. The golden texts show the pattern: scale, optionally square, exp, then rcp into
// oFog.
TEST_F(VertexShaderTextTest, ExponentialFogsNeverUseTheVersionOneExpp) {
    for (uint32_t fog : {2u, 3u}) {
        for (QfD3D9VertexShaderProfile p : {qfD3D9VS11, qfD3D9VS20, qfD3D9VS2X}) {
            const std::string text = Text(Make(0, 0, 0, 0, false, 0, false, false, false, false, fog, 0), p, 0);
            EXPECT_EQ(text.find("expp"), std::string::npos);
            EXPECT_NE(text.find("exp r0.w, r0.w\n"), std::string::npos);
        }
    }
}

// c[5] is the first register after the base for every light kind. The tangent modes must take
// their scale and bias from the last register of their own block, which is found through the
// layout. They must never take it from a light register's x or z.
TEST_F(VertexShaderTextTest, TangentModesReadTheirOwnConstantsNeverTheLights) {
    for (uint32_t mode : {8u, 9u}) {
        for (QfD3D9VertexShaderKey lights : {Make(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), Make(0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                                            Make(0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0)}) {
            // The two keys are merged with a bitwise OR, which relies on Make placing each field
            // in its own bits.
            const QfD3D9VertexShaderKey key = lights | Make(0, 0, 0, 1, false, 0, false, true, false, false, 0, mode);
            const QfD3D9VertexShaderLayout l = QfD3D9VertexShaderLayoutGet(key, {qfD3D9VS20, 1, 256});
            const std::string text = Text(key, qfD3D9VS20);
            const std::string k = "c[" + std::to_string(l.textureGeneration + QfD3D9TexGenRegisterCount(mode) - 1) + "]";
            EXPECT_EQ(text.find("c[5].x"), std::string::npos) << text;
            EXPECT_EQ(text.find("c[5].z"), std::string::npos) << text;
            EXPECT_NE(text.find(k + ".z, " + k + ".z"), std::string::npos) << text;
            // The block must start no earlier than count minus its own size. Without bones it sits
            // exactly there: one directional light with mode 8 gives a count of 8 and a block
            // start of 7.
            EXPECT_GT(l.textureGeneration, QfD3D9VertexShaderConstantCount(key) - QfD3D9TexGenRegisterCount(mode) - 1);
        }
    }
}

// Repeats the tangent check with one bone weight. In that case the block is placed at the top, so
// the text must use that high register, and the block must still end within 256.
TEST_F(VertexShaderTextTest, SkinnedTangentModesNameTheRegisterOfTheirConstants) {
    // With bones the generation registers sit at the top of the constant
    // space; the layout byte must name them (0xFF says none).
    for (uint32_t mode : {8u, 9u}) {
        const QfD3D9VertexShaderKey key = Make(1, 0, 0, 1, false, 1, false, true, false, false, 0, mode);
        const QfD3D9VertexShaderLayout l = QfD3D9VertexShaderLayoutGet(key, {qfD3D9VS20, 1, 256});
        ASSERT_NE(l.textureGeneration, qfD3D9NOREGISTER) << mode;
        const std::string k = "c[" + std::to_string(l.textureGeneration + QfD3D9TexGenRegisterCount(mode) - 1) + "]";
        EXPECT_NE(Text(key, qfD3D9VS20).find(k + ".z, " + k + ".z"), std::string::npos) << mode;
        EXPECT_LE(l.textureGeneration + QfD3D9TexGenRegisterCount(mode), 256) << mode;
    }
}

// Every key a device can draw gives a shader on that device; the others
// answer none without harm.
struct ProfileCase {
    const char* name;
    std::function<qfd3d9::Profile()> profile;
    QfD3D9VertexShaderProfile expected;
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

// Each parameter starts the driver with its own profile. The cache is opened after the driver is
// up and cleared before the driver goes down, so the shaders it holds are released while their
// device still exists.
class VertexShaderDeviceTest : public DriverTest, public ::testing::WithParamInterface<ProfileCase> {
protected:
    qfd3d9::Profile ChosenProfile() override { return GetParam().profile(); }
    void SetUp() override {
        DriverTest::SetUp();
        // If driver setup already failed fatally, opening the cache on a device that is not there
        // is skipped.
        if (HasFatalFailure()) return;
        ASSERT_EQ(QfD3D9VertexShaderCacheOpen(), 1);
    }
    void TearDown() override {
        QfD3D9VertexShaderCacheClear();
        DriverTest::TearDown();
    }
};

// What a key needs of its vertex data and the device.
bool Drawable(QfD3D9VertexShaderKey key, const QfD3D9VertexShaderTarget& target) {
    using namespace qfd3d9key;
    const uint32_t mode = TexGenMode(key), sets = TexCoordSets(key);
    const bool readsNormal = (mode >= 1 && mode <= 3) || mode == 10 || mode == 11;
    if (readsNormal && !Normals(key)) return false;
    const bool tangents = (mode == 8 || mode == 9) && Normals(key);
    const bool readsSet0 = mode == 1 || mode == 3 || mode == 5 || mode == 6 || mode == 11 || tangents;
    if (readsSet0 && sets < 1) return false;
    if ((mode == 4 || mode == 7) && sets < 2) return false;
    if (BoneWeights(key) > 4) return false;
    const int32_t bones = BoneWeights(key) ? 3 : 0;
    return QfD3D9VertexShaderConstantCount(key) + bones <= target.usableConstants;
}

// Opening the cache again (a new device) gives back the shaders it held:
// dropping them would leak every one.
TEST_P(VertexShaderDeviceTest, ReopeningTheCacheReleasesTheShadersItHeld) {
    QfD3D9VertexShaderLayout layout{};
    IDirect3DVertexShader9* shader =
        QfD3D9VertexShaderCacheFind(Make(1, 0, 0, 0, false, 0, false, true, false, false, 0, 0), &layout);
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(QfD3D9VertexShaderCacheCount(), 1);
    const ULONG held = shader->AddRef();
    ASSERT_EQ(QfD3D9VertexShaderCacheOpen(), 1);
    EXPECT_EQ(QfD3D9VertexShaderCacheCount(), 0);
    EXPECT_EQ(shader->Release(), held - 2) << "the cache kept its reference";
}

// Builds 13 × 4 × 8 × 3 = 1248 keys with normals over every mode, fog and light set. A second walk
// adds 6 × 32 × 5 × 4 = 3840 keys, where the five bits of bits drive the boolean fields and bits %
// 4 drives the fog.
TEST_P(VertexShaderDeviceTest, EveryDrawableKeyAssemblesValidatesAndIsCreated) {
    const QfD3D9VertexShaderTarget& target = QfD3D9VertexShaderCacheTarget();
    ASSERT_EQ(target.profile, GetParam().expected);
    std::vector<QfD3D9VertexShaderKey> keys;
    const uint32_t lightSets[][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 5, 1}, {4, 4, 4}, {5, 6, 5}, {15, 15, 15}};
    // Every mode, fog and light set with normals; then the other fields
    // walked against a few of them.
    for (uint32_t mode = 0; mode <= 12; ++mode) {
        for (uint32_t fog = 0; fog < 4; ++fog) {
            for (const auto& l : lightSets) {
                for (uint32_t sets : {0u, 1u, 2u}) {
                    // Odd fog values also set the ninth flag, and fog 3 also sets the tenth. This
                    // mixes those flags in without a further loop.
                    keys.push_back(Make(l[0], l[1], l[2], sets, false, 0, false, true, fog & 1, fog == 3, fog, mode));
                }
            }
        }
    }
    // Bone counts run up to 5, so keys the model rejects are generated too, and each must come
    // back null rather than fail in some other way.
    for (uint32_t bones = 0; bones <= 5; ++bones) {
        for (uint32_t bits = 0; bits < 32; ++bits) {
            for (uint32_t mode : {0u, 1u, 8u, 9u, 10u}) {
                for (const auto& l : {lightSets[0], lightSets[1], lightSets[4], lightSets[5]}) {
                    keys.push_back(Make(l[0], l[1], l[2], 2, bits & 1, bones, bits & 2, bits & 4, bits & 8, bits & 16,
                                        bits % 4, mode));
                }
            }
        }
    }
    int32_t drawable = 0, created = 0;
    for (QfD3D9VertexShaderKey key : keys) {
        QfD3D9VertexShaderLayout layout{};
        // Each shader generated here belongs to the test and is released at once, so thousands of
        // keys do not pile up on the device.
        IDirect3DVertexShader9* shader = QfD3D9VertexShaderGenerate(key, &layout);
        const bool expected = Drawable(key, target);
        drawable += expected;
        if (shader != nullptr) {
            ++created;
            shader->Release();
        }
        // On the first disagreement with the model, the text is assembled again with D3DX. The
        // failure then shows either the assembler's messages or that assembly passed and only
        // creation was refused. The loop then stops, so the output carries one clear case.
        if (expected != (shader != nullptr)) {
            uint32_t length = 0;
            char* text = QfD3D9VertexShaderText(key, target, &length);
            std::string errors = "<no text>";
            if (text != nullptr) {
                ID3DXBuffer* code = nullptr;
                ID3DXBuffer* messages = nullptr;
                if (FAILED(D3DXAssembleShader(text, length, nullptr, nullptr, 0, &code, &messages))) {
                    if (messages) errors = static_cast<const char*>(messages->GetBufferPointer());
                } else {
                    errors = "assembled; creation refused";
                }
                if (code) code->Release();
                if (messages) messages->Release();
                QfFree(text);
            }
            ADD_FAILURE() << std::hex << "key 0x" << key << (expected ? " failed: " : " unexpectedly drew: ") << errors;
            break;
        }
    }
    // Guards against the model refusing nearly every key, which would let the equality below pass
    // with almost nothing drawn.
    EXPECT_GT(drawable, 1000);
    EXPECT_EQ(created, drawable);
}

const ProfileCase kProfiles[] = {
    {"Vs11", qfd3d9::ProfileVs11, qfD3D9VS11},
    {"Vs20", qfd3d9::ProfileDefault, qfD3D9VS20},
    {"Vs2x", qfd3d9::ProfileVs2x, qfD3D9VS2X},
};

INSTANTIATE_TEST_SUITE_P(Profiles, VertexShaderDeviceTest, ::testing::ValuesIn(kProfiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Reuses the device fixture, but is instantiated only with the legacy profile, which has no vertex
// shader support.
class VertexShaderNoShadersTest : public VertexShaderDeviceTest {};

TEST_P(VertexShaderNoShadersTest, DeviceWithoutShadersCachesNone) {
    EXPECT_EQ(QfD3D9VertexShaderCacheTarget().profile, qfD3D9VSNONE);
    QfD3D9VertexShaderLayout layout{};
    EXPECT_EQ(QfD3D9VertexShaderCacheFind(Make(1, 0, 0, 0, false, 0, false, true, false, false, 0, 0), &layout), nullptr);
    // A key that cannot be created still takes an entry, so later finds do not try to generate it
    // again.
    EXPECT_EQ(QfD3D9VertexShaderCacheCount(), 1) << "the failure is cached";
}

INSTANTIATE_TEST_SUITE_P(Legacy, VertexShaderNoShadersTest,
                         ::testing::Values(ProfileCase{"Legacy", qfd3d9::ProfileLegacy, qfD3D9VSNONE}),
                         [](const auto& info) { return std::string(info.param.name); });

// A vs_1_1 device that claims every declaration type bit. The next test checks which of those bits
// survive opening the cache.
class VertexShaderVs11Test : public DriverTest {
protected:
    qfd3d9::Profile ChosenProfile() override {
        qfd3d9::Profile p = qfd3d9::ProfileVs11();
        p.adapters[0].caps.DeclTypes = 0xFFFF;
        return p;
    }
};

TEST_F(VertexShaderVs11Test, OpeningTheCacheKeepsOnlyTheDeclarationTypesOfSuchCards) {
    ASSERT_EQ(QfD3D9VertexShaderCacheOpen(), 1);
    // In the low byte, opening keeps only UBYTE4, UDEC3 and DEC3N. The high byte is left as the
    // device reported it.
    EXPECT_EQ(QfD3D9Device.caps.DeclTypes & 0xFF, static_cast<DWORD>(D3DDTCAPS_UBYTE4 | D3DDTCAPS_UDEC3 | D3DDTCAPS_DEC3N));
    EXPECT_EQ(QfD3D9Device.caps.DeclTypes & 0xFF00, 0xFF00u);
    EXPECT_EQ(QfD3D9VertexShaderCacheTarget().usableConstants, 96);
    // This fixture does not clear the cache on teardown, so the test does it before the driver
    // goes down.
    QfD3D9VertexShaderCacheClear();
}

// The cache: sorted keys, the memo, stamps from the render frame, and the
// least recently used entry replaced when a 257th key comes.
class VertexShaderCacheTest : public VertexShaderDeviceTest {};

// i % 16 directional and (i / 16) % 16 point lights give 256 distinct keys for i below 256. (i /
// 256) % 2 then alternates the set count for the next 256. Every key has normals and no texture
// generation, so each one is drawable.
QfD3D9VertexShaderKey Nth(uint32_t i) {
    // Distinct drawable keys: lights and sets vary, mode 0, no fog.
    return Make(i % 16, (i / 16) % 16, 0, (i / 256) % 2, false, 0, true, true, false, false, 0, 0);
}

// Keys are inserted out of order and must come back ascending by index. After that, repeated finds
// of the same key, back to back or alternating, must return the same shader without any
// CreateVertexShader call.
TEST_P(VertexShaderCacheTest, KeysStaySortedAndTheMemoAnswersRepeats) {
    QfD3D9VertexShaderLayout layout{};
    for (uint32_t i : {7u, 3u, 200u, 1u, 90u}) ASSERT_NE(QfD3D9VertexShaderCacheFind(Nth(i), &layout), nullptr);
    ASSERT_EQ(QfD3D9VertexShaderCacheCount(), 5);
    for (int32_t i = 1; i < 5; ++i) EXPECT_LT(QfD3D9VertexShaderCacheKey(i - 1), QfD3D9VertexShaderCacheKey(i));
    LogFrom(true);
    IDirect3DVertexShader9* first = QfD3D9VertexShaderCacheFind(Nth(90), &layout);
    EXPECT_EQ(QfD3D9VertexShaderCacheFind(Nth(90), &layout), first);
    EXPECT_EQ(QfD3D9VertexShaderCacheFind(Nth(3), &layout), QfD3D9VertexShaderCacheFind(Nth(3), &layout));
    EXPECT_EQ(qfd3d9::CallLogCount("CreateVertexShader"), 0u);
    EXPECT_EQ(QfD3D9VertexShaderCacheCount(), 5);
}

// The render frame runs from 65500 and passes 65535 at i = 36, falling to 0. Key 0 is then
// refreshed at frame 220. The replacement choice must treat these wrapped stamps as newer, so it
// evicts key 1 rather than keys stamped near 65535.
TEST_P(VertexShaderCacheTest, TwoHundredFiftySeventhKeyReplacesTheLeastRecentlyUsed) {
    QfD3D9VertexShaderLayout layout{};
    for (uint32_t i = 0; i < 256; ++i) {
        QfEngine->renderFrame = static_cast<uint16_t>(65500 + i);  // wraps past 0
        QfD3D9VertexShaderCacheFind(Nth(i), &layout);
    }
    ASSERT_EQ(QfD3D9VertexShaderCacheCount(), 256);
    // Key 0 is used again; key 1 is now the oldest.
    QfEngine->renderFrame = static_cast<uint16_t>(65500 + 256);
    QfD3D9VertexShaderCacheFind(Nth(0), &layout);
    // Two spot lights put this key outside the Nth set, so it is a genuine 257th key.
    const QfD3D9VertexShaderKey extra = Make(0, 0, 2, 1, false, 0, true, true, false, false, 0, 0);
    const int64_t before = qfd3d9::LiveObjects(qfd3d9::ObjectKind::VertexShader);
    ASSERT_NE(QfD3D9VertexShaderCacheFind(extra, &layout), nullptr);
    EXPECT_EQ(QfD3D9VertexShaderCacheCount(), 256);
    // One shader was created for the extra key and the evicted one was released, so the number
    // alive is unchanged.
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::VertexShader), before) << "the replaced shader was released";
    bool hasOne = false, hasZero = false, hasExtra = false;
    for (int32_t i = 0; i < 256; ++i) {
        if (i > 0) {
            EXPECT_LT(QfD3D9VertexShaderCacheKey(i - 1), QfD3D9VertexShaderCacheKey(i)) << "sorted at " << i;
        }
        hasOne |= QfD3D9VertexShaderCacheKey(i) == Nth(1);
        hasZero |= QfD3D9VertexShaderCacheKey(i) == Nth(0);
        hasExtra |= QfD3D9VertexShaderCacheKey(i) == extra;
    }
    EXPECT_FALSE(hasOne);
    EXPECT_TRUE(hasZero);
    EXPECT_TRUE(hasExtra);
    // Every remaining key is still found without generating.
    LogFrom(true);
    for (uint32_t i = 2; i < 256; ++i) QfD3D9VertexShaderCacheFind(Nth(i), &layout);
    EXPECT_EQ(qfd3d9::CallLogCount("CreateVertexShader"), 0u);
}

// Mode 1 reads normals and the key has none, so generation fails. The layout is still filled in:
// with no lights, the material colour follows the five base registers at 5.
TEST_P(VertexShaderCacheTest, FailedKeyIsCachedAsNoneWithItsLayout) {
    QfD3D9VertexShaderLayout layout{};
    const QfD3D9VertexShaderKey bad = Make(0, 0, 0, 0, false, 0, false, false, false, true, 0, 1);  // mode 1 needs normals
    EXPECT_EQ(QfD3D9VertexShaderCacheFind(bad, &layout), nullptr);
    EXPECT_EQ(layout.materialColour, 5);
    LogFrom(true);
    // The failure is cached, so the repeat returns null without trying to create the shader again.
    EXPECT_EQ(QfD3D9VertexShaderCacheFind(bad, &layout), nullptr);
    EXPECT_EQ(qfd3d9::CallLogCount("CreateVertexShader"), 0u);
    EXPECT_EQ(QfD3D9VertexShaderCacheCount(), 1);
}

// Binds a shader obtained through the callback, then clears the cache. Clearing must leave the
// device with no bound shader and no live shader objects, so nothing still points at a released
// shader.
TEST_P(VertexShaderCacheTest, ClearReleasesEveryShaderAndABoundOneIsUnbound) {
    QfD3D9VertexShaderLayout layout{};
    IDirect3DVertexShader9* shader = QfD3D9VertexShaderGetCallback(nullptr, Nth(5), &layout);
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(QfD3D9VertexShaderSet(shader), 1);
    QfD3D9VertexShaderCacheClear();
    EXPECT_EQ(QfD3D9VertexShaderCacheCount(), 0);
    IDirect3DVertexShader9* bound = nullptr;
    Device()->GetVertexShader(&bound);
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(qfd3d9::LiveObjects(qfd3d9::ObjectKind::VertexShader), 0);
}

INSTANTIATE_TEST_SUITE_P(Profiles, VertexShaderCacheTest, ::testing::ValuesIn(kProfiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qfd3d9test
