// Skinned atomics drawn by the skin pipeline on the stand-in rasteriser: the
// generated soldier blended by the vertex shader and by the processor gives
// the same picture, at rest and with an arm lowered, and the arm's pixels
// move with it; a device reset loses none of a processor-blended skin's
// vertex data, and a refused vertex-buffer lock does not lose the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/memory/resources.h"
#include "graphics/d3d9/world_renderer/instanced_mesh.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/world_renderer/world_renderer.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/skin/skin_d3d9_render.h"
#include "graphics/plugins/skin/skin_internal.h"
#include "platform/d3d9/diagnostics/call_log.h"
#include "platform/d3d9/diagnostics/profile.h"
#include "platform/d3d9/diagnostics/test_hooks.h"
#include "tests/graphics/d3d9/world_fixture.h"
#include "tools/scene_writer/scene_writers.h"
#include "tools/scene_writer/soldier.h"

namespace qfd3d9test {
namespace {

constexpr int32_t kRightShoulder = 26;

// The pipeline is made at the skin plug-in's open from these capabilities:
// the device's own, less vertex shaders when the test wants the processor.
bool processorOnly = false;
D3DCAPS9 pipelineCaps{};
const D3DCAPS9* PipelineCaps() {
    pipelineCaps = qfd3d9::ProfileDefault().adapters[0].caps;
    if (processorOnly) pipelineCaps.VertexShaderVersion = 0;
    return &pipelineCaps;
}

class SkinRenderTest : public WorldDrawTest {
protected:
    void AttachPlugins() override {
        QfSkinD3D9PipelineInstall(PipelineCaps, true);
        QfSkinD3D9RendererHooksSet(&QfSkinD3D9RendererHooksGet());
        WorldDrawTest::AttachPlugins();
        ASSERT_EQ(QfAnimPluginAttach(), 1);
        ASSERT_EQ(QfAnimHierarchyPluginAttach(), 1);
        ASSERT_EQ(QfSkinPluginAttach(), 1);
    }

    void SetUp() override {
        WorldDrawTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(FloorWorld({255, 0, 0, 255}, {0, 255, 0, 255}, {}, qfGEOMETRYNORMALS | qfGEOMETRYLIGHT), nullptr);
        auto* root = reinterpret_cast<QfPlaneSector*>(world_->rootSector);
        reinterpret_cast<QfWorldSector*>(root->leftSubTree)->numTriangles = 0;
        reinterpret_cast<QfWorldSector*>(root->rightSubTree)->numTriangles = 0;
        Sun({0, 0, 1});
        QfClump* made = qfscene::MakeSoldierClump();
        ASSERT_NE(made, nullptr);
        qfscene::ChunkWriter out;
        ASSERT_TRUE(qfscene::WriteClump(out, made, true));
        QfClumpDestroy(made);
        std::vector<uint8_t> bytes = out.Take();
        QfMemoryBlock block{bytes.data(), bytes.size()};
        QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
        ASSERT_NE(stream, nullptr);
        if (QfStreamFindChunk(stream, qfCHUNKCLUMP, nullptr, nullptr)) clump_ = QfClumpStreamRead(stream);
        QfStreamClose(stream, nullptr);
        ASSERT_NE(clump_, nullptr);
        QfFrame* top = QfClumpGetFrame(clump_)->child;
        ASSERT_NE(top, nullptr);
        hierarchy_ = QfFrameGetAnimHierarchy(top);
        ASSERT_NE(hierarchy_, nullptr);
        QfAnimHierarchyAttach(hierarchy_);
        // Bones straight from the node frames: the frames are the pose.
        hierarchy_->flags |= qfANIMHIERARCHYNOMATRICES;
        QfClumpForEachAtomic(
            clump_, [](QfAtomic* a, void* data) -> QfAtomic* { return *static_cast<QfAtomic**>(data) = a, nullptr; },
            &atomic_);
        ASSERT_NE(atomic_, nullptr);
        ASSERT_NE(QfSkinAtomicSetHierarchy(atomic_, hierarchy_), nullptr);
        const QfVector3 at{0, -0.95f, 2.2f};
        QfFrameTranslate(QfClumpGetFrame(clump_), &at, qfCOMBINEREPLACE);
    }

    void TearDown() override {
        if (clump_ != nullptr) QfClumpDestroy(clump_);
        WorldDrawTest::TearDown();
        QfSkinD3D9RendererHooksSet(nullptr);
        QfSkinPipelineHooksInstalled = QfSkinPipelineHooks{nullptr, nullptr};
        processorOnly = false;
    }

    // The right arm lowered: the shoulder turned a quarter about the view axis.
    void LowerArm() {
        const QfVector3 axis{0, 0, 1};
        QfFrameRotate(hierarchy_->nodes[kRightShoulder].frame, &axis, 90.0f, qfCOMBINEPRECONCAT);
    }

    std::vector<uint32_t> Picture() {
        const qfd3d9::Image* image = Frame({atomic_}, 0xFFFFFF);
        if (image == nullptr) return {};
        std::vector<uint32_t> p = image->pixels;
        for (uint32_t& v : p) v &= 0xFFFFFF;
        return p;
    }

    // The next instancing as on a device without vertex shaders (or with
    // them again): the atomic's device data are dropped and rebuilt.
    void UseProcessor() { Reinstance(ProcessorInstance); }
    void UseShader() { Reinstance(QfSkinD3D9RendererHooksGet().instance); }
    static bool ProcessorInstance(QfAtomic* atomic, const QfSkinD3D9Caps& caps) {
        QfSkinD3D9Caps without = caps;
        without.shaderSkinning = 0;
        without.maxVertexShaderConst = 0;
        without.bonesPerShader = 0;
        return QfSkinD3D9RendererHooksGet().instance(atomic, without);
    }
    void Reinstance(bool (*instance)(QfAtomic*, const QfSkinD3D9Caps&)) {
        QfSkinD3D9RendererHooks hooks = QfSkinD3D9RendererHooksGet();
        hooks.instance = instance;
        QfSkinD3D9RendererHooksSet(&hooks);
        if (atomic_->geometry->repEntry != nullptr) QfResourcesFreeEntry(atomic_->geometry->repEntry);
    }

    QfClump* clump_ = nullptr;
    QfAnimHierarchy* hierarchy_ = nullptr;
    QfAtomic* atomic_ = nullptr;
};

int Channel(uint32_t p, int shift) { return static_cast<int>(p >> shift & 0xFF); }
int Difference(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s : {0, 8, 16}) d = std::max(d, std::abs(Channel(a, s) - Channel(b, s)));
    return d;
}
// Pixels whose colours differ by more than tolerance in any channel.
size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += Difference(a[i], b[i]) > tolerance ? 1 : 0;
    return n;
}
size_t Covered(const std::vector<uint32_t>& a) {
    size_t n = 0;
    for (uint32_t p : a) n += p != 0xFFFFFFu ? 1 : 0;
    return n;
}

// Covered pixels in the box x0..x1, y0..y1 (inclusive).
size_t CoveredIn(const std::vector<uint32_t>& a, int x0, int x1, int y0, int y1) {
    size_t n = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) n += a[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)] != 0xFFFFFFu;
    }
    return n;
}

// Both blends run the same bones over the same vertices; only rounding of
// the shader's packed weights and normals may differ.
TEST_F(SkinRenderTest, TheShaderAndTheProcessorDrawTheSameSoldierAtRestAndPosed) {
    QfSkin* skin = QfSkinGeometryGetSkin(atomic_->geometry);
    for (bool posed : {false, true}) {
        if (posed) LowerArm();
        UseShader();
        const std::vector<uint32_t> shader = Picture();
        EXPECT_EQ(skin->shaderSkinning, 1);
        UseProcessor();
        const std::vector<uint32_t> processor = Picture();
        EXPECT_EQ(skin->shaderSkinning, 0);
        ASSERT_EQ(shader.size(), 320u * 240u);
        ASSERT_EQ(processor.size(), shader.size());
        EXPECT_GT(Covered(shader), 2000u) << "posed " << posed;
        EXPECT_EQ(Covered(processor), Covered(shader)) << "posed " << posed;
        EXPECT_LE(Differing(shader, processor, 8), Covered(shader) / 100) << "posed " << posed;
    }
}

// Material changes the shader form must follow as the processor form's
// fixed-function lighting does: a material reflecting less light (the
// shader's light constants re-scaled) and a see-through material of a
// geometry that takes its materials' colour (vertex alpha and the colour
// constant).
TEST_F(SkinRenderTest, MaterialChangesShowAlikeInBothForms) {
    struct Case {
        const char* name;
        void (*change)(QfGeometry*, QfMaterial*);
    };
    const Case cases[] = {
        {"dimmer", [](QfGeometry*, QfMaterial* m) { m->surfaceProps.diffuse = 0.5f; }},
        {"see-through",
         [](QfGeometry* g, QfMaterial* m) {
             m->color.alpha = 96;
             g->flags |= qfGEOMETRYMODULATEMATERIALCOLOR;
         }},
    };
    QfGeometry* g = atomic_->geometry;
    const QfMaterialList& list = g->matList;
    ASSERT_GT(list.numMaterials, 0);
    const uint32_t flags = g->flags;
    for (const Case& c : cases) {
        std::vector<QfMaterial> saved;
        for (int32_t i = 0; i < list.numMaterials; ++i) saved.push_back(*list.materials[i]);
        UseShader();
        const std::vector<uint32_t> plain = Picture();
        for (int32_t i = 0; i < list.numMaterials; ++i) c.change(g, list.materials[i]);
        UseShader();
        const std::vector<uint32_t> shader = Picture();
        UseProcessor();
        const std::vector<uint32_t> processor = Picture();
        ASSERT_EQ(shader.size(), plain.size()) << c.name;
        ASSERT_EQ(processor.size(), plain.size()) << c.name;
        EXPECT_EQ(Covered(shader), Covered(plain)) << c.name;
        EXPECT_GT(Differing(plain, shader, 8), Covered(plain) / 2) << c.name;
        EXPECT_LE(Differing(shader, processor, 8), Covered(plain) / 100) << c.name;
        for (int32_t i = 0; i < list.numMaterials; ++i) *list.materials[i] = saved[static_cast<size_t>(i)];
        g->flags = flags;
    }
}

// The right arm (on the picture's right: +x is on the camera's left) held
// out at shoulder height at rest; lowered, its place there is empty while
// the left arm stays.
TEST_F(SkinRenderTest, ALoweredArmLeavesItsPlaceBesideTheBodyInBothForms) {
    for (bool shader : {true, false}) {
        QfFrame* shoulder = hierarchy_->nodes[kRightShoulder].frame;
        const QfMatrix rest = *QfFrameGetMatrix(shoulder);
        if (shader) {
            UseShader();
        } else {
            UseProcessor();
        }
        const std::vector<uint32_t> before = Picture();
        LowerArm();
        const std::vector<uint32_t> after = Picture();
        const char* form = shader ? "shader" : "processor";
        EXPECT_GT(CoveredIn(before, 185, 220, 80, 95), 40u) << form;
        EXPECT_EQ(CoveredIn(after, 185, 220, 80, 95), 0u) << form;
        EXPECT_EQ(CoveredIn(after, 95, 135, 80, 95), CoveredIn(before, 95, 135, 80, 95)) << form;
        EXPECT_GT(Differing(before, after, 8), 100u) << form;
        QfFrameTransform(shoulder, &rest, qfCOMBINEREPLACE);
    }
}

TEST_F(SkinRenderTest, TheShaderFormUploadsEveryBoneInOneCallAndLocksNoVertices) {
    UseShader();
    ASSERT_FALSE(Picture().empty());  // instanced
    qfd3d9::CallLogEnable(true);
    qfd3d9::CallLogClear();
    ASSERT_FALSE(Picture().empty());
    // The used bones (every node but the root and the weapon hand) are one
    // run: one upload of three registers each, after the light block
    // (c0-c6: transform, ambient, one directional light) and the cloth's
    // colour (c7).
    const QfSkin* skin = QfSkinGeometryGetSkin(atomic_->geometry);
    ASSERT_EQ(skin->numUsedBones, 34);
    ASSERT_EQ(skin->usedBones[0], 1);
    const std::vector<qfd3d9::CallRecord> uploads = qfd3d9::CallLogFind("IDirect3DDevice9::SetVertexShaderConstantF");
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0].args, "0, 7");
    EXPECT_EQ(uploads[1].args, "7, 1");
    EXPECT_EQ(uploads[2].args, "11, 102");  // first bone register 8, bone 1 at 8 + 3
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DVertexBuffer9::Lock"), 0u);
    qfd3d9::CallLogEnable(false);
}

TEST_F(SkinRenderTest, TheProcessorFormRefillsRoomOfTheSharedRingEachFrame) {
    UseProcessor();
    ASSERT_FALSE(Picture().empty());
    const QfD3D9InstancedMeshHeader* header = QfD3D9InstancedMeshHeaderOf(atomic_->geometry->repEntry);
    EXPECT_EQ(header->streams[0].kept, 1);
    EXPECT_EQ(header->streams[0].managed, 0);
    EXPECT_EQ(header->streams[0].stride, 24u);
    qfd3d9::CallLogEnable(true);
    qfd3d9::CallLogClear();
    ASSERT_FALSE(Picture().empty());
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DVertexBuffer9::Lock"), 1u);
    qfd3d9::CallLogEnable(false);
    // Two atomics of one skeleton each take their own room in one frame; the
    // second, on a frame of its own, is blended into its own space and so
    // lands exactly on the first.
    const std::vector<uint32_t> one = Picture();
    QfAtomic* twin = QfAtomicCreate();
    ASSERT_NE(twin, nullptr);
    QfAtomicSetGeometry(twin, atomic_->geometry, 0);
    twin->pipeline = atomic_->pipeline;
    QfFrame* aside = QfFrameCreate();
    const QfVector3 by{0.5f, 0, 2.2f};
    QfFrameTranslate(aside, &by, qfCOMBINEREPLACE);
    QfAtomicSetFrame(twin, aside);
    ASSERT_NE(QfSkinAtomicSetHierarchy(twin, hierarchy_), nullptr);
    qfd3d9::CallLogEnable(true);
    qfd3d9::CallLogClear();
    const qfd3d9::Image* image = Frame({atomic_, twin}, 0xFFFFFF);
    ASSERT_NE(image, nullptr);
    std::vector<uint32_t> both = image->pixels;
    for (uint32_t& v : both) v &= 0xFFFFFF;
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DVertexBuffer9::Lock"), 2u);
    qfd3d9::CallLogEnable(false);
    EXPECT_EQ(Differing(one, both, 0), 0u);
    QfAtomicDestroy(twin);
    QfFrameDestroy(aside);
}

// Room of the shared ring holds only this frame's blend: a refused lock is
// tried once more on fresh room, so the model stays in the frame; only a
// second refusal in a row leaves it out, of that frame alone.
TEST_F(SkinRenderTest, TheProcessorFormTriesARefusedLockOfTheRingOnceMore) {
    UseProcessor();
    const std::vector<uint32_t> before = Picture();
    ASSERT_GT(Covered(before), 1000u);
    ASSERT_EQ(QfD3D9InstancedMeshHeaderOf(atomic_->geometry->repEntry)->streams[0].kept, 1);
    qfd3d9::CallLogEnable(true);
    qfd3d9::CallLogClear();
    qfd3d9::FaultInject("IDirect3DVertexBuffer9::Lock", D3DERR_INVALIDCALL);
    EXPECT_EQ(Differing(before, Picture(), 0), 0u);
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DVertexBuffer9::Lock"), 2u);
    qfd3d9::CallLogEnable(false);
    qfd3d9::FaultInject("IDirect3DVertexBuffer9::Lock", D3DERR_INVALIDCALL, 0, 2);
    EXPECT_EQ(Covered(Picture()), 0u);
    EXPECT_EQ(Differing(before, Picture(), 0), 0u);
    qfd3d9::FaultClearAll();
}

// An adapter without stream offsets: the processor form keeps the second
// stream (colours here) in a dynamic buffer of its own, which a device reset
// empties; the geometry must be written again before it is next drawn.
class SkinResetTest : public SkinRenderTest {
protected:
    qfd3d9::Profile ChosenProfile() override { return qfd3d9::ProfileStreamOffsetQuirk(); }

    // An unlit quad of two baked colours skinned wholly to the soldier's
    // node 0, which stands at the clump's place at rest; with more than one
    // morph target (alike: the skin blends the first) each of its atomics
    // has streams of its own.
    QfAtomic* ColouredQuad(int32_t morphTargets = 1) {
        QfGeometry* g = QuadGeometry(qfGEOMETRYPRELIT | qfGEOMETRYNORMALS, {255, 255, 255, 255}, 0.5f);
        if (g == nullptr) return nullptr;
        for (int i = 0; i < 4; ++i) {
            g->morphTarget[0].verts[i].y += 1.0f;
            g->preLitLum[i] = i < 2 ? QfRGBA{200, 40, 40, 255} : QfRGBA{40, 40, 200, 255};
        }
        if (morphTargets > 1 && QfGeometryAddMorphTargets(g, morphTargets - 1) != 1) return nullptr;
        for (int32_t m = 1; m < morphTargets; ++m) {
            for (int i = 0; i < 4; ++i) {
                g->morphTarget[m].verts[i] = g->morphTarget[0].verts[i];
                g->morphTarget[m].normals[i] = g->morphTarget[0].normals[i];
            }
        }
        QfSkin* skin = QfSkinCreate(qfscene::kSoldierNodes, 1, 4);
        if (skin == nullptr) return nullptr;
        const QfSkin* soldier = QfSkinGeometryGetSkin(atomic_->geometry);
        for (int32_t b = 0; b < qfscene::kSoldierNodes; ++b) skin->inverseMatrices[b] = soldier->inverseMatrices[b];
        for (int v = 0; v < 4; ++v) skin->vertexBoneWeights[4 * v] = 1.0f;
        skin->maxNumWeightsPerVertex = 1;
        QfSkinGeometrySetSkin(g, skin);
        QfAtomic* quad = AtomicAt(g, {0, -0.95f, 2.2f});
        quad->pipeline = atomic_->pipeline;
        return QfSkinAtomicSetHierarchy(quad, hierarchy_);
    }
};

TEST_F(SkinResetTest, TheProcessorFormsSecondStreamIsWrittenAgainAfterAReset) {
    ASSERT_EQ(QfD3D9Device.caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET, 0u);
    QfAtomic* quad = ColouredQuad();
    ASSERT_NE(quad, nullptr);
    UseProcessor();
    const auto picture = [&] {
        const qfd3d9::Image* image = Frame({quad}, 0xFFFFFF);
        std::vector<uint32_t> p = image != nullptr ? image->pixels : std::vector<uint32_t>{};
        for (uint32_t& v : p) v &= 0xFFFFFF;
        return p;
    };
    const std::vector<uint32_t> before = picture();
    ASSERT_EQ(before.size(), 320u * 240u);
    const QfD3D9InstancedMeshHeader* header = QfD3D9InstancedMeshHeaderOf(quad->geometry->repEntry);
    EXPECT_EQ(QfSkinGeometryGetSkin(quad->geometry)->shaderSkinning, 0);
    EXPECT_EQ(header->useStreamOffsets, 0u);
    EXPECT_NE(header->streams[1].stride, 0u);
    EXPECT_EQ(header->streams[1].managed, 0);
    EXPECT_GT(Covered(before), 1000u);
    // Both baked colours show.
    size_t reddish = 0, bluish = 0;
    for (uint32_t p : before) {
        reddish += p != 0xFFFFFFu && Channel(p, 16) > Channel(p, 0) + 60 ? 1 : 0;
        bluish += p != 0xFFFFFFu && Channel(p, 0) > Channel(p, 16) + 60 ? 1 : 0;
    }
    EXPECT_GT(reddish, 300u);
    EXPECT_GT(bluish, 300u);

    qfd3d9::DeviceAllowReset(Device());
    qfd3d9::CallLogEnable(true);
    qfd3d9::CallLogClear();
    picture();  // the frame the device is reset in
    const std::vector<uint32_t> after = picture();
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DDevice9::Reset"), 1u);
    qfd3d9::CallLogEnable(false);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(Differing(before, after, 0), 0u);
}

// Two atomics of one skinned geometry share its instance: both are drawn
// again in full after a reset, and the geometry is listed once.
TEST_F(SkinResetTest, AtomicsSharingAGeometryAreBothWrittenAgainAfterAReset) {
    QfAtomic* quad = ColouredQuad();
    ASSERT_NE(quad, nullptr);
    QfAtomic* twin = AtomicAt(quad->geometry, {0.8f, -0.95f, 2.2f});
    twin->pipeline = quad->pipeline;
    ASSERT_NE(QfSkinAtomicSetHierarchy(twin, hierarchy_), nullptr);
    UseProcessor();
    const int32_t listed = QfD3D9ReinstanceListCount();
    const auto picture = [&] {
        const qfd3d9::Image* image = Frame({quad, twin}, 0xFFFFFF);
        std::vector<uint32_t> p = image != nullptr ? image->pixels : std::vector<uint32_t>{};
        for (uint32_t& v : p) v &= 0xFFFFFF;
        return p;
    };
    const std::vector<uint32_t> before = picture();
    ASSERT_EQ(before.size(), 320u * 240u);
    EXPECT_GT(Covered(before), 2000u);
    EXPECT_EQ(QfD3D9ReinstanceListCount(), listed + 1);
    qfd3d9::DeviceAllowReset(Device());
    picture();
    EXPECT_EQ(Differing(before, picture(), 0), 0u);
}

// Atomics of a morphing skinned geometry each own their streams: a reset
// has both written again, not only the first drawn after it, and one
// atomic's end leaves the other listed.
TEST_F(SkinResetTest, AtomicsSharingAMorphingGeometryAreEachWrittenAgainAfterAReset) {
    QfAtomic* quad = ColouredQuad(2);
    ASSERT_NE(quad, nullptr);
    QfAtomic* twin = AtomicAt(quad->geometry, {0.8f, -0.95f, 2.2f});
    twin->pipeline = quad->pipeline;
    ASSERT_NE(QfSkinAtomicSetHierarchy(twin, hierarchy_), nullptr);
    UseProcessor();
    const int32_t listed = QfD3D9ReinstanceListCount();
    const auto picture = [&](std::vector<QfAtomic*> atomics) {
        const qfd3d9::Image* image = Frame(atomics, 0xFFFFFF);
        std::vector<uint32_t> p = image != nullptr ? image->pixels : std::vector<uint32_t>{};
        for (uint32_t& v : p) v &= 0xFFFFFF;
        return p;
    };
    const std::vector<uint32_t> before = picture({quad, twin});
    ASSERT_EQ(before.size(), 320u * 240u);
    EXPECT_GT(Covered(before), 2000u);
    EXPECT_EQ(quad->geometry->repEntry, nullptr);
    ASSERT_NE(quad->repEntry, nullptr);
    ASSERT_NE(twin->repEntry, nullptr);
    EXPECT_EQ(QfD3D9InstancedMeshHeaderOf(twin->repEntry)->streams[1].managed, 0);
    EXPECT_EQ(QfD3D9ReinstanceListCount(), listed + 2);
    for (int reset = 0; reset < 2; ++reset) {
        qfd3d9::DeviceAllowReset(Device());
        picture({quad, twin});
        EXPECT_EQ(Differing(before, picture({quad, twin}), 0), 0u) << "reset " << reset;
    }
    EXPECT_EQ(QfD3D9ReinstanceListCount(), listed + 2);

    const std::vector<uint32_t> alone = picture({twin});
    QfFrame* frame = QfAtomicGetFrame(quad);
    atomics_.erase(std::find(atomics_.begin(), atomics_.end(), quad));
    QfAtomicDestroy(quad);
    QfFrameDestroy(frame);
    EXPECT_EQ(QfD3D9ReinstanceListCount(), listed + 1);
    qfd3d9::DeviceAllowReset(Device());
    picture({twin});
    EXPECT_EQ(Differing(alone, picture({twin}), 0), 0u);
}

// The processor form's buffer of its own keeps the last blend when a lock
// is refused: that frame shows it instead of losing the model.
TEST_F(SkinResetTest, ARefusedLockOfItsOwnBufferDrawsTheLastBlend) {
    QfAtomic* quad = ColouredQuad();
    ASSERT_NE(quad, nullptr);
    UseProcessor();
    const auto picture = [&] {
        const qfd3d9::Image* image = Frame({quad}, 0xFFFFFF);
        std::vector<uint32_t> p = image != nullptr ? image->pixels : std::vector<uint32_t>{};
        for (uint32_t& v : p) v &= 0xFFFFFF;
        return p;
    };
    const std::vector<uint32_t> before = picture();
    ASSERT_EQ(before.size(), 320u * 240u);
    ASSERT_GT(Covered(before), 1000u);
    const QfD3D9InstancedMeshHeader* header = QfD3D9InstancedMeshHeaderOf(quad->geometry->repEntry);
    ASSERT_EQ(header->streams[0].kept, 0);
    qfd3d9::FaultInject("IDirect3DVertexBuffer9::Lock", D3DERR_INVALIDCALL);
    EXPECT_EQ(Differing(before, picture(), 0), 0u);
    qfd3d9::FaultClearAll();
}

// A geometry destroyed before a reset leaves nothing on the re-instance
// list for the reset to touch.
TEST_F(SkinResetTest, ADestroyedGeometryLeavesTheReinstanceList) {
    const int32_t listed = QfD3D9ReinstanceListCount();
    QfAtomic* quad = ColouredQuad();
    ASSERT_NE(quad, nullptr);
    UseProcessor();
    ASSERT_NE(Frame({quad}, 0xFFFFFF), nullptr);
    EXPECT_EQ(QfD3D9ReinstanceListCount(), listed + 1);
    QfGeometry* g = quad->geometry;
    QfFrame* frame = QfAtomicGetFrame(quad);
    atomics_.erase(std::find(atomics_.begin(), atomics_.end(), quad));
    geometries_.erase(std::find(geometries_.begin(), geometries_.end(), g));
    QfAtomicDestroy(quad);
    QfFrameDestroy(frame);
    QfGeometryDestroy(g);
    EXPECT_EQ(QfD3D9ReinstanceListCount(), listed);
    qfd3d9::DeviceAllowReset(Device());
    qfd3d9::CallLogEnable(true);
    qfd3d9::CallLogClear();
    ASSERT_NE(Frame({atomic_}, 0xFFFFFF), nullptr);
    ASSERT_NE(Frame({atomic_}, 0xFFFFFF), nullptr);
    EXPECT_EQ(qfd3d9::CallLogCount("IDirect3DDevice9::Reset"), 1u);
    qfd3d9::CallLogEnable(false);
}

}  // namespace
}  // namespace qfd3d9test
