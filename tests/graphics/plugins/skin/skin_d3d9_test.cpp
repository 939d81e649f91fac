// The skin pipeline's decisions on Direct3D 9 capability records: bones per
// shader, the choice between shader and processor, shader keys that shed
// lights to fit, bone registers and uploads, element types and the
// renormalisation rule.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/skin/skin_d3d9.h"
#include "graphics/plugins/skin/skin_internal.h"
#include "tests/graphics/plugins/skin_engine.h"

namespace {

// Builds a capability record with only the device caps, the two shader versions and the constant
// count set; every other field stays zero.
D3DCAPS9 Caps(DWORD devCaps, DWORD vs, DWORD ps, DWORD constants) {
    D3DCAPS9 caps{};
    caps.DevCaps = devCaps;
    caps.VertexShaderVersion = vs;
    caps.PixelShaderVersion = ps;
    caps.MaxVertexShaderConst = constants;
    return caps;
}

// Bones per shader are the constants left after the fixed registers, three per bone: 96 gives (96
// - 12) / 3 = 28, and 12 or fewer give none. Without hardware transform and lighting, or with
// either shader below 1.1, shader skinning is off and no bones are counted.
TEST(SkinD3D9Caps, BonesPerShaderFollowTheConstantRegistersAndStaySane) {
    const DWORD hw = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    const struct {
        const char* what;
        D3DCAPS9 caps;
        int32_t shader;
        uint32_t bones;
    } cases[] = {
        {"96 constants give 28 bones", Caps(hw, 0xFFFE0101, 0xFFFF0101, 96), 1, 28},
        {"no hardware transform and lighting", Caps(0, 0xFFFE0200, 0xFFFF0200, 256), 0, 0},
        {"a vertex shader below 1.1", Caps(hw, 0xFFFE0100, 0xFFFF0101, 96), 0, 0},
        {"a pixel shader below 1.1", Caps(hw, 0xFFFE0101, 0xFFFF0100, 96), 0, 0},
        {"fewer constants than the fixed registers", Caps(hw, 0xFFFE0101, 0xFFFF0101, 8), 1, 0},
        {"exactly the fixed registers", Caps(hw, 0xFFFE0101, 0xFFFF0101, 12), 1, 0},
        {"more constants than the shaders use", Caps(hw, 0xFFFE0300, 0xFFFF0300, 8192), 1, 81},
    };
    for (const auto& c : cases) {
        const QfSkinD3D9Caps caps = QfSkinD3D9CapsFrom(c.caps);
        EXPECT_EQ(caps.shaderSkinning, c.shader) << c.what;
        EXPECT_EQ(caps.bonesPerShader, c.bones) << c.what;
        // The stored constant count is capped, which is why 8192 constants give only 81 bones.
        EXPECT_LE(caps.maxVertexShaderConst, qfSKIND3D9MAXCONSTANTS) << c.what;
    }
}

// Fitting drops lights until the key's own constants plus three registers per bone fit: spot
// lights first, then point lights, then the directional light, and fog last.
TEST(SkinD3D9Caps, AKeyThatDoesNotFitShedsSpotLightsFirstAndFogLast) {
    // 3 spots, 2 points, 1 directional, fog, 2 weights; 20 bones.
    const QfD3D9VertexShaderKey full = qfd3d9key::Make(1, 2, 3, 1, false, 2, false, true, true, false, 1, 0);
    const auto count = [](QfD3D9VertexShaderKey k) { return static_cast<uint32_t>(QfD3D9VertexShaderConstantCount(k)); };
    // Registers needed by the 20 bones, three per bone.
    const uint32_t bones = 3 * 20;
    const auto lights = [](uint32_t d, uint32_t p, uint32_t s, uint32_t fog) {
        return qfd3d9key::Make(d, p, s, 1, false, 2, false, true, true, false, fog, 0);
    };
    const struct {
        const char* what;
        uint32_t constants;
        QfD3D9VertexShaderKey want;
    } cases[] = {
        {"a key that fits is left alone", count(full) + bones, full},
        {"one register short loses a spot light", count(full) + bones - 1, lights(1, 2, 2, 1)},
        {"every spot light goes before a point light", count(lights(1, 2, 0, 1)) + bones, lights(1, 2, 0, 1)},
        {"then the point lights", count(lights(1, 0, 0, 1)) + bones, lights(1, 0, 0, 1)},
        {"the fog stays while a light is left", count(lights(0, 0, 0, 1)) + bones, lights(0, 0, 0, 1)},
        {"the fog goes last", count(lights(0, 0, 0, 0)) + bones, lights(0, 0, 0, 0)},
        {"nothing more to take", 10, lights(0, 0, 0, 0)},
    };
    // With 10 constants nothing fits even with every light and the fog gone, and the fully
    // stripped key is still returned.
    for (const auto& c : cases) EXPECT_EQ(QfSkinD3D9FitKey(full, 20, c.constants), c.want) << c.what;
}

TEST(SkinD3D9Caps, TheShaderKeyCarriesTheGeometryAndTheWeights) {
    // The geometry flags turn on colours, normals, normalisation and material colour; 2 texture
    // sets, fog 3 and 4 weights pass into the key unchanged.
    const QfD3D9VertexShaderKey key =
        QfSkinD3D9ShaderKey(qfGEOMETRYNORMALS | qfGEOMETRYPRELIT | qfGEOMETRYMODULATEMATERIALCOLOR, 2, 3, 4);
    EXPECT_EQ(qfd3d9key::TexCoordSets(key), 2u);
    EXPECT_TRUE(qfd3d9key::Colours(key));
    EXPECT_TRUE(qfd3d9key::Normals(key));
    EXPECT_TRUE(qfd3d9key::Normalise(key));
    EXPECT_TRUE(qfd3d9key::MaterialColour(key));
    EXPECT_EQ(qfd3d9key::Fog(key), 3u);
    EXPECT_EQ(qfd3d9key::BoneWeights(key), 4u);
    const QfD3D9VertexShaderKey plain = QfSkinD3D9ShaderKey(0, 0, 0, 1);
    EXPECT_FALSE(qfd3d9key::Normals(plain));
    // A key with no geometry flags carries only its weight count.
    EXPECT_EQ(plain, qfd3d9key::Make(0, 0, 0, 0, false, 1, false, false, false, false, 0, 0));
}

// For each weight count, the weight type takes a format the decl caps offer, and D3DCOLOR when
// none is offered. Indices are UBYTE4 in the cases whose caps include it, and otherwise SHORT2 for
// two weights and SHORT4 for three or four.
TEST(SkinD3D9Caps, ElementTypesFollowDeclTypes) {
    const struct {
        int32_t weights;
        uint32_t declTypes;
        D3DDECLTYPE weightType;
        D3DDECLTYPE indexType;
    } cases[] = {
        {2, D3DDTCAPS_USHORT2N | D3DDTCAPS_SHORT2N, D3DDECLTYPE_USHORT2N, D3DDECLTYPE_SHORT2},
        {2, D3DDTCAPS_SHORT2N, D3DDECLTYPE_SHORT2N, D3DDECLTYPE_SHORT2},
        {2, D3DDTCAPS_DEC3N, D3DDECLTYPE_DEC3N, D3DDECLTYPE_SHORT2},
        {2, D3DDTCAPS_UBYTE4N, D3DDECLTYPE_UBYTE4N, D3DDECLTYPE_SHORT2},
        {2, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLTYPE_SHORT2},
        {3, D3DDTCAPS_DEC3N | D3DDTCAPS_UBYTE4, D3DDECLTYPE_DEC3N, D3DDECLTYPE_UBYTE4},
        {3, D3DDTCAPS_USHORT4N, D3DDECLTYPE_USHORT4N, D3DDECLTYPE_SHORT4},
        {4, D3DDTCAPS_SHORT4N | D3DDTCAPS_DEC3N, D3DDECLTYPE_SHORT4N, D3DDECLTYPE_SHORT4},
        {4, D3DDTCAPS_UBYTE4N | D3DDTCAPS_UBYTE4, D3DDECLTYPE_UBYTE4N, D3DDECLTYPE_UBYTE4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QfSkinD3D9BlendWeightType(c.weights, c.declTypes), c.weightType) << c.weights << " " << c.declTypes;
        EXPECT_EQ(QfSkinD3D9BlendIndicesType(c.weights, c.declTypes), c.indexType) << c.weights << " " << c.declTypes;
    }
}

TEST(SkinD3D9Caps, NormalsAreRenormalisedByTheRules) {
    QfMatrix identity;
    QfMatrixSetIdentity(&identity);
    QfMatrix scaled = identity;
    scaled.flags = 0;
    scaled.up = QfVector3{0, 2, 0};
    QfMatrix plain = identity;
    plain.flags = 0;
    QfMatrix flaggedNormal = scaled;
    flaggedNormal.flags = qfMATRIXNORMAL;
    // The first argument gates everything and the second forces renormalisation. Past those, a
    // matrix flagged qfMATRIXNORMAL is left alone, and the scaled matrix, whose up axis has length
    // 2, is renormalised.
    EXPECT_FALSE(QfSkinD3D9NormalizeNormals(false, true, scaled));
    EXPECT_TRUE(QfSkinD3D9NormalizeNormals(true, true, identity));
    EXPECT_FALSE(QfSkinD3D9NormalizeNormals(true, false, identity));
    EXPECT_FALSE(QfSkinD3D9NormalizeNormals(true, false, flaggedNormal));
    EXPECT_TRUE(QfSkinD3D9NormalizeNormals(true, false, scaled));
    EXPECT_FALSE(QfSkinD3D9NormalizeNormals(true, false, plain));
    // The squared length of each axis against [0.9, 1.1], not the length
    // against a tenth either side: they differ at 1.07 and 0.93.
    const struct {
        float scale;
        bool normalise;
    } scales[] = {{1.07f, true}, {1.04f, false}, {0.96f, false}, {0.93f, true}};
    for (const auto& c : scales) {
        for (int axis = 0; axis < 3; ++axis) {
            QfMatrix m = plain;
            QfVector3* rows[3] = {&m.right, &m.up, &m.at};
            *rows[axis] = QfVector3{rows[axis]->x * c.scale, rows[axis]->y * c.scale, rows[axis]->z * c.scale};
            // 1.07 squared is 1.1449 and 0.93 squared is 0.8649, both outside the range; 1.04 and
            // 0.96 square to 1.0816 and 0.9216, both inside.
            EXPECT_EQ(QfSkinD3D9NormalizeNormals(true, false, m), c.normalise) << c.scale << " axis " << axis;
        }
    }
}

class SkinD3D9Skins : public qftest::SkinEngine {};

// With caps giving 28 bones per shader, a skin uses the shader only when it has a hierarchy and
// its used bones fit. bonesPerPass takes the used bone count either way.
TEST_F(SkinD3D9Skins, ASkinNeedingMoreBonesThanFitIsBlendedOnTheProcessor) {
    const QfSkinD3D9Caps caps = QfSkinD3D9CapsFrom(Caps(D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0xFFFE0101, 0xFFFF0101, 96));
    const struct {
        const char* what;
        int32_t usedBones;
        bool hierarchy;
        bool shader;
    } cases[] = {
        {"28 bones fit", 28, true, true},
        {"29 do not", 29, true, false},
        {"no hierarchy draws without the shader", 3, false, false},
    };
    for (const auto& c : cases) {
        QfSkin* skin = QfSkinCreate(40, c.usedBones, 0);
        QfSkinD3D9ChooseSkinning(skin, c.hierarchy, caps);
        EXPECT_EQ(skin->bonesPerPass, c.usedBones) << c.what;
        EXPECT_EQ(skin->shaderSkinning != 0, c.shader) << c.what;
        QfSkinDestroy(skin);
    }
    // A split skin is judged by its bone limit: 40 used bones with a limit of 20 give 20 per pass,
    // on the shader.
    QfSkin* split = QfSkinCreate(40, 40, 0);
    split->split = QfSkinSplit{20, 1, 1, nullptr, nullptr, nullptr};
    QfSkinD3D9ChooseSkinning(split, true, caps);
    EXPECT_EQ(split->bonesPerPass, 20);
    EXPECT_TRUE(split->shaderSkinning);
    split->split.numMeshes = 0;
    QfSkinDestroy(split);
    // Caps without hardware transform and lighting keep even a two-bone skin on the processor.
    const QfSkinD3D9Caps software = QfSkinD3D9CapsFrom(Caps(0, 0xFFFE0101, 0xFFFF0101, 96));
    QfSkin* small = QfSkinCreate(2, 2, 0);
    QfSkinD3D9ChooseSkinning(small, true, software);
    EXPECT_FALSE(small->shaderSkinning);
    QfSkinDestroy(small);
}

TEST_F(SkinD3D9Skins, BoneRegistersAreThreePerSlot) {
    QfSkin* skin = QfSkinCreate(6, 3, 0);
    const uint8_t used[3] = {1, 3, 4};
    std::memcpy(skin->usedBones, used, 3);
    uint8_t table[256];
    // A 6-node skeleton fits in 28 bones per shader, so each node's register is 3 times its index.
    QfSkinD3D9BoneRegisterTable(skin, 6, 28, table);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(table[i], 3 * i) << "bone " << i;
    QfSkinD3D9BoneRegisterTable(skin, 40, 28, table);  // a skeleton larger than a shader holds
    // Past the shader size, a used bone's register is 3 times its place in the used list, so bones
    // 1, 3 and 4 get 0, 3 and 6.
    EXPECT_EQ(table[1], 0);
    EXPECT_EQ(table[3], 3);
    EXPECT_EQ(table[4], 6);
    skin->split.numMeshes = 1;
    skin->split.numRuns = 1;
    ASSERT_TRUE(QfSkinAllocateSplit(skin));
    // Split slots per node, with 255 for a node in no slot. Registers become 3 times the slot, and
    // 0 for a node without one.
    const uint8_t slots[6] = {255, 0, 255, 1, 2, 255};
    std::memcpy(skin->split.block, slots, 6);
    QfSkinD3D9BoneRegisterTable(skin, 40, 28, table);
    const uint8_t want[6] = {0, 0, 0, 3, 6, 0};
    EXPECT_EQ(std::memcmp(table, want, 6), 0);
    QfSkinDestroy(skin);
}

TEST_F(SkinD3D9Skins, BonesGoUpInRunsToTheirRegisters) {
    QfSkin* skin = QfSkinCreate(8, 5, 0);
    const uint8_t used[5] = {0, 1, 2, 5, 6};
    std::memcpy(skin->usedBones, used, 5);
    QfSkinD3D9BoneUpload uploads[8];
    // Fits, some bones carry no weight: runs at 3 x their first bone.
    ASSERT_EQ(QfSkinD3D9BoneUploads(skin, 0, 8, 28, 10, uploads, 8), 2);
    EXPECT_EQ(uploads[0].firstRegister, 10);
    EXPECT_EQ(uploads[0].count, 3);
    EXPECT_EQ(uploads[1].firstRegister, 10 + 15);
    EXPECT_EQ(uploads[1].firstBone, 5);
    EXPECT_EQ(uploads[1].count, 2);
    // Larger than a shader holds: runs at 3 x their place in the list.
    ASSERT_EQ(QfSkinD3D9BoneUploads(skin, 0, 40, 28, 10, uploads, 8), 2);
    // Bone 5 is at place 3 in the used list, so its run starts at 10 + 3 x 3 = 19.
    EXPECT_EQ(uploads[1].firstRegister, 10 + 9);
    // Every node a used bone: all rows in one call.
    skin->numUsedBones = 3;
    ASSERT_EQ(QfSkinD3D9BoneUploads(skin, 0, 3, 28, 10, uploads, 8), 1);
    EXPECT_EQ(uploads[0].count, 3);
    QfSkinDestroy(skin);
}

TEST_F(SkinD3D9Skins, ShaderWeightsClampAFirstWeightAboveOneWithoutTouchingTheSkin) {
    QfSkin* skin = QfSkinCreate(2, 2, 2);
    const float w[8] = {1.5f, 0.2f, 0, 0, 0.6f, 0.4f, 0, 0};
    std::memcpy(skin->vertexBoneWeights, w, sizeof w);
    float out[4];
    // Vertex 0 has weights 1.5 and 0.2, and the shader copy gets 1 and 0 while the skin keeps its
    // own values. Vertex 1 starts four floats on and passes 0.6 and 0.4 through unchanged.
    QfSkinD3D9VertexWeights(skin, 0, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(skin->vertexBoneWeights[0], 1.5f);
    EXPECT_EQ(skin->vertexBoneWeights[1], 0.2f);
    QfSkinD3D9VertexWeights(skin, 1, out);
    EXPECT_EQ(out[1], 0.4f);
    QfSkinDestroy(skin);
}

}  // namespace
