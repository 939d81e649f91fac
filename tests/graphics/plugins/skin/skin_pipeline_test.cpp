// The skin pipeline on a recording renderer: skinned atomics are claimed by
// it, and its node blends on the processor or leaves the blend to the
// shader and draws through the path that matches.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/pipelines/pipeline.h"
#include "graphics/plugins/skin/skin_d3d9_pipeline.h"
#include "graphics/plugins/skin/skin_internal.h"
#include "tests/graphics/plugins/skin_engine.h"
#include "tools/scene_writer/scene_writers.h"

namespace {

// Handed to the pipeline install as a function, so the pipeline reads whatever values the test has
// set when it asks; SetUp resets them, and a test may change them before restarting the engine.
D3DCAPS9 deviceCaps{};
const D3DCAPS9* DeviceCaps() { return &deviceCaps; }

// Counts every call to each renderer hook. failInstance and failLock make Instance and Lock report
// failure, and stream is the vertex buffer that Lock hands out.
struct RendererLog {
    int instances = 0;
    int locks = 0;
    int unlocks = 0;
    int refreshes = 0;
    int fixed = 0;
    int shader = 0;
    bool failInstance = false;
    bool failLock = false;
    std::vector<float> stream;
};
// Global because the hooks are plain functions with no context argument; SetUp replaces it before
// each test.
RendererLog rendererLog;

// Besides counting, it makes the shader-or-processor choice for a skinned geometry, passing
// whether the atomic has a hierarchy, so the choice tracks the caps the pipeline was given.
bool Instance(QfAtomic* atomic, const QfSkinD3D9Caps& caps) {
    ++rendererLog.instances;
    if (rendererLog.failInstance) return false;
    if (QfSkin* skin = QfSkinGeometryGetSkin(atomic->geometry)) {
        QfSkinD3D9ChooseSkinning(skin, QfSkinAtomicGetHierarchy(atomic) != nullptr, caps);
    }
    return true;
}
void* Lock(QfAtomic* atomic, int32_t* stride) {
    ++rendererLog.locks;
    if (rendererLog.failLock) return nullptr;
    // Six zero floats per vertex, position then normal, matching the stride of 24 bytes reported
    // back to the caller.
    rendererLog.stream.assign(6 * static_cast<size_t>(atomic->geometry->numVertices), 0.0f);
    *stride = 24;
    return rendererLog.stream.data();
}
void Unlock(QfAtomic*) { ++rendererLog.unlocks; }
void Refresh(QfAtomic*) { ++rendererLog.refreshes; }
// The comma expression counts the call and then returns 1 as success; Shader does the same.
int32_t Fixed(QfAtomic*) { return ++rendererLog.fixed, 1; }
int32_t Shader(QfAtomic*) { return ++rendererLog.shader, 1; }

class SkinPipeline : public qftest::SkinEngine {
protected:
    // The skin pipeline is installed with DeviceCaps before the base class registers its own
    // dependants.
    void RegisterAnimDependants() override {
        QfSkinD3D9PipelineInstall(DeviceCaps, true);
        SkinEngine::RegisterAnimDependants();
    }
    void SetUp() override {
        // deviceCaps is global and outlives each test, so it is rebuilt here. Hardware transform
        // and lighting, these shader versions and 96 constants make the device that the
        // shader-skinning test expects to blend in the shader.
        deviceCaps = D3DCAPS9{};
        deviceCaps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
        deviceCaps.VertexShaderVersion = 0xFFFE0101;
        deviceCaps.PixelShaderVersion = 0xFFFF0101;
        deviceCaps.MaxVertexShaderConst = 96;
        rendererLog = RendererLog{};
        SkinEngine::SetUp();
        // Hooks are set after the engine has started in SkinEngine::SetUp.
        const QfSkinD3D9RendererHooks hooks{Instance, Lock, Unlock, Refresh, Fixed, Shader};
        QfSkinD3D9RendererHooksSet(&hooks);
        frame_ = QfFrameCreate();
        // A three-node hierarchy with node ids 0 to 2, posed half a second into the animation and
        // with its matrices updated, so a skeleton is ready before any draw.
        const int32_t ids[3] = {0, 1, 2};
        hierarchy_ = QfAnimHierarchyCreate(3, nullptr, ids, 0, qfANIMKEYFRAMEDECLAREDSIZE);
        QfFrameSetAnimHierarchy(frame_, hierarchy_);
        animation_ = MakeAnimation(3,
                                   {{0, 0, kIdentityQuat, {0, 0, 0}},
                                    {0, 1, AxisAngle(0, 0, 1, 0.5f), {0, 0, 0}},
                                    {1, 0, kIdentityQuat, {0, 1, 0}},
                                    {1, 1, kIdentityQuat, {0, 1, 0}},
                                    {2, 0, kIdentityQuat, {0, 1, 0}},
                                    {2, 1, kIdentityQuat, {0, 1, 0}}},
                                   1.0f);
        QfAnimPlayerSetAnimation(hierarchy_->player, animation_);
        QfAnimPlayerAddTime(hierarchy_->player, 0.5f);
        QfAnimHierarchyUpdateMatrices(hierarchy_);
        // Three rows of strip with a skin of 3 bones and at most 2 weights per vertex.
        geometry_ = Strip(3);
        QfSkinGeometrySetSkin(geometry_, StripSkin(3, 3, 2));
        // Reading the atomic back from a stream is what gives it the skin pipeline; no hierarchy
        // is attached yet, so each test decides whether to attach one.
        atomic_ = ReadBack(geometry_);
        ASSERT_NE(atomic_, nullptr);
        QfAtomicSetFrame(atomic_, frame_);
    }
    void TearDown() override {
        // The atomic is destroyed before its geometry and frame, and the renderer hooks are
        // cleared before the engine stops; the global pipeline hooks are reset afterwards so none
        // of them carries into the next test.
        QfAtomicDestroy(atomic_);
        QfGeometryDestroy(geometry_);
        QfFrameDestroy(frame_);
        QfAnimationDestroy(animation_);
        QfSkinD3D9RendererHooksSet(nullptr);
        SkinEngine::TearDown();
        QfSkinPipelineHooksInstalled = QfSkinPipelineHooks{nullptr, nullptr};
    }
    // The atomic as a stream gives it: the skin plug-in claims it.
    QfAtomic* ReadBack(QfGeometry* geometry) {
        // A temporary atomic exists only to be written out; it is destroyed once its bytes are
        // taken, and the atomic that is read back is a new object.
        QfAtomic* made = QfAtomicCreate();
        QfAtomicSetGeometry(made, geometry, 0);
        qfscene::ChunkWriter out;
        qfscene::WriteAtomic(out, made, 0, -1);
        QfAtomicDestroy(made);
        QfFrame* frames[1] = {frame_};
        return ReadChunk(out.Take(), qfCHUNKATOMIC, [&](QfStream* s) {
            // The read resolves the atomic's frame against this one-entry list, so the result sits
            // on frame_.
            QfFrameList list{frames, 1};
            return QfAtomicStreamRead(s, &list, nullptr, 0);
        });
    }
    QfSkin* Skin() { return QfSkinGeometryGetSkin(atomic_->geometry); }
    // A draw counts as having succeeded when executing the atomic's pipeline returns non-null.
    bool Draw() { return QfPipelineExecute(atomic_->pipeline, atomic_, 1) != nullptr; }

    QfFrame* frame_ = nullptr;
    QfAnimHierarchy* hierarchy_ = nullptr;
    QfAnimation* animation_ = nullptr;
    QfGeometry* geometry_ = nullptr;
    QfAtomic* atomic_ = nullptr;
};

TEST_F(SkinPipeline, ASkinnedAtomicReadFromAStreamIsDrawnByTheSkinPipeline) {
    QfPipeline* pipeline = QfSkinGetPipeline();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(atomic_->pipeline, pipeline);
    EXPECT_EQ(pipeline->pluginId, qfSKINPLUGINID);
    EXPECT_EQ(pipeline->pluginValue, qfSKINPIPELINEID);
    EXPECT_NE(QfPipelineFindNodeByName(pipeline, "nodeD3D9SkinAtomicAllInOne.ovx", nullptr, nullptr), nullptr);
    // The capabilities set in SetUp give 28 bones per shader.
    EXPECT_EQ(QfSkinD3D9PipelineCaps().bonesPerShader, 28u);
    // An unskinned geometry keeps the default pipeline.
    QfGeometry* plain = Strip(2);
    QfAtomic* other = ReadBack(plain);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->pipeline, nullptr);
    QfAtomicDestroy(other);
    QfGeometryDestroy(plain);
}

TEST_F(SkinPipeline, AnAtomicWithoutAHierarchyIsDrawnUnskinned) {
    // With no hierarchy, nothing is locked or blended: the geometry goes down the fixed path
    // unskinned.
    ASSERT_TRUE(Draw());
    EXPECT_EQ(rendererLog.locks, 0);
    EXPECT_EQ(rendererLog.fixed, 1);
    EXPECT_EQ(rendererLog.shader, 0);
}

TEST_F(SkinPipeline, ASkinThatFitsTheShaderIsBlendedByIt) {
    // Attaching the hierarchy means the Instance hook's choice sees one, and with SetUp's caps the
    // skin fits the shader.
    QfSkinAtomicSetHierarchy(atomic_, hierarchy_);
    ASSERT_TRUE(Draw());
    EXPECT_TRUE(Skin()->shaderSkinning);
    EXPECT_EQ(rendererLog.locks, 0);
    EXPECT_EQ(rendererLog.shader, 1);
    EXPECT_EQ(rendererLog.fixed, 0);
}

TEST_F(SkinPipeline, WithoutShaderSkinningTheProcessorBlendsIntoTheLockedStream) {
    QfSkinAtomicSetHierarchy(atomic_, hierarchy_);
    // Setting three used bones and choosing again with empty caps forces processor skinning for
    // this skin.
    Skin()->numUsedBones = 3;
    QfSkinD3D9Caps none{};
    QfSkinD3D9ChooseSkinning(Skin(), true, none);
    // A device that cannot: the pipeline is made again for it.
    QfEngineStop();
    deviceCaps.DevCaps = 0;
    ASSERT_TRUE(QfEngineStart());
    const QfSkinD3D9RendererHooks hooks{Instance, Lock, Unlock, Refresh, Fixed, Shader};
    QfSkinD3D9RendererHooksSet(&hooks);
    atomic_->pipeline = QfSkinGetPipeline();
    // Vertices and normals marked as changed since instancing: the zero refresh count shows the
    // processor blend rewrote them itself.
    geometry_->lockedSinceLastInst = qfGEOMETRYLOCKVERTICES | qfGEOMETRYLOCKNORMALS;
    ASSERT_TRUE(Draw());
    EXPECT_FALSE(Skin()->shaderSkinning);
    EXPECT_EQ(rendererLog.locks, 1);
    EXPECT_EQ(rendererLog.unlocks, 1);
    EXPECT_EQ(rendererLog.fixed, 1);
    EXPECT_EQ(rendererLog.refreshes, 0) << "the blend rewrote what was changed";
    // The stream holds the processor path's own result.
    std::vector<float> reference(rendererLog.stream.size(), 0.0f);
    // Clearing the bone cache makes the reference blend compute its bones afresh rather than reuse
    // the buffer the draw left.
    QfSkinBoneCacheForget();
    ASSERT_TRUE(QfSkinD3D9ProcessorBlend(atomic_, true, reference.data(), 24));
    EXPECT_EQ(rendererLog.stream, reference);
    // Vertex 1's blended position y is nonzero, so the stream was really written and not left at
    // Lock's zeros.
    EXPECT_NE(rendererLog.stream[1 * 6 + 1], 0.0f);
    // A failed lock skips the blend, not the draw.
    rendererLog.failLock = true;
    ASSERT_TRUE(Draw());
    EXPECT_EQ(rendererLog.fixed, 2);
}

TEST_F(SkinPipeline, AFailedInstancingLeavesTheAtomicUndrawn) {
    rendererLog.failInstance = true;
    // A failed instancing makes the draw fail before any draw hook runs.
    EXPECT_FALSE(Draw());
    EXPECT_EQ(rendererLog.fixed + rendererLog.shader, 0);
    // Without a renderer nothing is drawn and nothing fails.
    QfSkinD3D9RendererHooksSet(nullptr);
    rendererLog.failInstance = false;
    // With the hooks cleared the draw succeeds, and instances stays at 1, showing that no hook was
    // called.
    EXPECT_TRUE(Draw());
    EXPECT_EQ(rendererLog.instances, 1);
}

}  // namespace
