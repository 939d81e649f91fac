// Animated models and skeletons over the generated soldier: the hierarchy
// found below the root frame and bound to the skin, the animator set up on
// it, a clump without a hierarchy refused, clones that own their
// hierarchies, and a blend a quarter of the way from one pose to another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/animation/animated_model.h"
#include "framework/animation/animation_command.h"
#include "framework/animation/shared_animation.h"
#include "framework/application/standard_application.h"
#include "framework/application/framework_globals.h"
#include "graphics/core/cameras/camera.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/skin/skin_d3d9_render.h"
#include "graphics/plugins/skin/skin_internal.h"
#include "graphics/plugins/world/world_plugin.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "platform/d3d9/present/present.h"
#include "platform/win32/message_box.h"
#include "tests/framework/world/world_engine.h"
#include "platform/win32/window/window.h"
#include "tools/scene_writer/scene_writers.h"
#include "tools/scene_writer/soldier.h"

namespace {

// The game's engine (the shell over the Direct3D 9 driver, counting memory,
// files from the working folder) with the animation, hierarchy and skin
// plug-ins besides the world family; the soldier, the muzzle flash (a clump
// without a hierarchy) and two clips written into the working folder.
class AnimatedModelTest : public frameworktest::WorldEngineTest {
protected:
    bool AttachMorePlugins() override {
        return QfAnimPluginAttach() && QfAnimHierarchyPluginAttach() && QfSkinPluginAttach();
    }
    void SetUp() override {
        WorldEngineTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        const struct {
            const char* file;
            QfClump* clump;
        } clumps[] = {{"soldier.qfm", qfscene::MakeSoldierClump()}, {"flash.qfm", qfscene::MakeMuzzleFlashClump()}};
        for (const auto& c : clumps) {
            ASSERT_NE(c.clump, nullptr);
            qfscene::ChunkWriter out;
            ASSERT_TRUE(qfscene::WriteClump(out, c.clump, true));
            WriteFile(c.file, out.Take());
            QfClumpDestroy(c.clump);
        }
        for (const qfscene::SoldierClip& clip : qfscene::MakeSoldierClips()) {
            if (clip.role == "Walk" || clip.role == "Run") WriteFile(clip.file, clip.bytes);
        }
    }
    void TearDown() override {
        EXPECT_EQ(gAnimationCommandPool, nullptr);
        WorldEngineTest::TearDown();
    }
    static std::string Path(const char* file) { return file; }
};

TEST_F(AnimatedModelTest, LoadingFindsTheHierarchyBelowTheRootBindsTheSkinAndSetsUpTheAnimator) {
    CAnimatedModel model;
    ASSERT_EQ(model.Load(Path("soldier.qfm").c_str()), 1);
    QfAnimHierarchy* hierarchy = model.CSkeleton::m_Hierarchy;
    ASSERT_NE(hierarchy, nullptr);
    EXPECT_FALSE(model.m_OwnsHierarchy);
    EXPECT_EQ(hierarchy->numNodes, qfscene::kSoldierNodes);
    EXPECT_EQ(hierarchy->flags, 0x1000 | 0x3000);
    EXPECT_EQ(hierarchy->rootFrame, QfClumpGetFrame(model.GetClump())->child);
    QfClumpForEachAtomic(
        model.GetClump(),
        [](QfAtomic* atomic, void* data) -> QfAtomic* {
            EXPECT_EQ(QfSkinAtomicGetHierarchy(atomic), static_cast<QfAnimHierarchy*>(data));
            return atomic;
        },
        hierarchy);
    EXPECT_EQ(model.m_ModelSkeleton, static_cast<CSkeleton*>(&model));
    for (const CAnimationTrack& track : model.m_Tracks) {
        ASSERT_NE(track.m_Result, nullptr);
        EXPECT_TRUE(track.m_Result->m_OwnsHierarchy);
        EXPECT_EQ(track.m_Result->m_Hierarchy->numNodes, qfscene::kSoldierNodes);
    }
    EXPECT_EQ(model.GetBoneMatrix(35), &hierarchy->matrices[35]);
    EXPECT_EQ(model.GetBoneMatrix(36), nullptr);
    EXPECT_EQ(model.GetBoneMatrix(-1), nullptr);
    EXPECT_EQ(model.Release(), 1);
    EXPECT_EQ(model.CSkeleton::m_Hierarchy, nullptr);
    EXPECT_EQ(model.GetClump(), nullptr);
}

TEST_F(AnimatedModelTest, AClumpWithoutAHierarchyIsRefusedAndLeavesTheAnimatorWithoutASkeleton) {
    CAnimatedModel model;
    EXPECT_EQ(model.Load(Path("flash.qfm").c_str()), 0);
    EXPECT_EQ(model.m_ModelSkeleton, nullptr);
    EXPECT_EQ(model.CSkeleton::m_Hierarchy, nullptr);
    EXPECT_TRUE(qfwin32::MessageBoxes().empty());
    // Updates and plays do nothing harmful.
    CAnimationCommand* command = AllocAnimationCommand(kAnimationCommandKind);
    ASSERT_NE(command, nullptr);
    CSharedAnimation token{};
    command->m_Entries[0].m_Animation = &token;
    command->m_Entries[0].m_Weight = 1.0f;
    command->m_EntryCount = 1;
    EXPECT_TRUE(model.Play(command));
    model.CAnimator::Update(0.1f);
    EXPECT_EQ(model.GetBoneMatrix(35), nullptr);
    model.Release();
    // A missing file gives the model's message.
    CAnimatedModel missing;
    EXPECT_EQ(missing.Load(Path("nothing.qfm").c_str()), 0);
    EXPECT_EQ(qfwin32::MessageBoxes().size(), 1u);
    missing.Release();
    // Loading again unloads the first clump and its hierarchy with it: a
    // second clump without one, or a missing file, leaves no hierarchy.
    for (const char* second : {"flash.qfm", "nothing.qfm"}) {
        CAnimatedModel reloaded;
        ASSERT_EQ(reloaded.Load(Path("soldier.qfm").c_str()), 1);
        EXPECT_EQ(reloaded.Load(Path(second).c_str()), 0) << second;
        EXPECT_EQ(reloaded.CSkeleton::m_Hierarchy, nullptr) << second;
        EXPECT_EQ(reloaded.GetBoneMatrix(35), nullptr) << second;
        reloaded.CAnimator::Update(0.1f);
        reloaded.Release();
    }
    EXPECT_EQ(qfwin32::MessageBoxes().size(), 2u);
}

TEST_F(AnimatedModelTest, ABlendAtAQuarterKeepsThreeQuartersOfTheFirstPose) {
    CAnimatedModel model;
    ASSERT_EQ(model.Load(Path("soldier.qfm").c_str()), 1);
    CSharedAnimation* walk = AcquireAnimation(Path("walk.qfa").c_str());
    CSharedAnimation* run = AcquireAnimation(Path("run.qfa").c_str());
    ASSERT_NE(walk, nullptr);
    ASSERT_NE(run, nullptr);
    CSkeleton* first = model.NewClone();
    CSkeleton* second = model.NewClone();
    CSkeleton* mix = model.NewClone();
    ASSERT_NE(mix, nullptr);
    first->SetAnimation(walk);
    second->SetAnimation(run);
    // As the animator does with a track's skeletons when it starts a command.
    mix->SetAnimation(walk);
    first->AddTime(0.2f);
    second->AddTime(0.2f);
    EXPECT_NEAR(first->GetTime(), 0.2f, 1e-6f);
    mix->Blend(first, second, 0.25f);
    QfAnimPlayer* a = first->m_Hierarchy->player;
    QfAnimPlayer* b = second->m_Hierarchy->player;
    QfAnimPlayer* m = mix->m_Hierarchy->player;
    for (int32_t i = 0; i < qfscene::kSoldierNodes; ++i) {
        const auto* na = static_cast<QfAnimInterpFrame*>(QfAnimPlayerNode(a, i));
        const auto* nb = static_cast<QfAnimInterpFrame*>(QfAnimPlayerNode(b, i));
        const auto* nm = static_cast<QfAnimInterpFrame*>(QfAnimPlayerNode(m, i));
        EXPECT_NEAR(nm->t.y, 0.75f * na->t.y + 0.25f * nb->t.y, 1e-5f) << "node " << i;
        EXPECT_NEAR(nm->t.x, 0.75f * na->t.x + 0.25f * nb->t.x, 1e-5f) << "node " << i;
    }
    // The pelvis bobs differently in the two clips: the check has teeth.
    const auto* pa = static_cast<QfAnimInterpFrame*>(QfAnimPlayerNode(a, 1));
    const auto* pb = static_cast<QfAnimInterpFrame*>(QfAnimPlayerNode(b, 1));
    EXPECT_GT(std::fabs(pa->t.y - pb->t.y), 1e-4f);
    // Copies take the other's keys; the model skeleton is written too.
    model.CopyFrom(mix);
    EXPECT_FLOAT_EQ(static_cast<QfAnimInterpFrame*>(QfAnimPlayerNode(model.m_Hierarchy->player, 1))->t.y,
                    static_cast<QfAnimInterpFrame*>(QfAnimPlayerNode(m, 1))->t.y);
    for (CSkeleton* s : {first, second, mix}) {
        EXPECT_EQ(s->Release(), 1);
        EXPECT_EQ(s->m_Hierarchy, nullptr);
        delete s;
    }
    model.Release();
    ReleaseAnimation(walk);
    ReleaseAnimation(run);
    EXPECT_EQ(SharedAnimationCount(), 0);
}

// The soldier as the game draws him: the plug-ins attached by the
// framework's own list, a camera 3 m in front of him looking at his middle.
class DrawnSoldierTest : public AnimatedModelTest {
protected:
    bool AttachPlugins() override { return CStandardApplication::AttachEnginePlugins(); }
    void SetUp() override {
        AnimatedModelTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        camera_ = SkelCameraCreate(320, 240, 1);
        ASSERT_NE(camera_, nullptr);
        SkelRectangle client{0, 0, 320, 240};
        SkelCameraResize(camera_, &client, 1.0f, 4.0f / 3.0f);
        QfCameraSetNearClipPlane(camera_, 0.05f);
        QfCameraSetFarClipPlane(camera_, 100.0f);
        const QfVector3 eye{0.0f, 0.9f, -3.0f};
        QfFrameTranslate(QfObjectGetFrame(&camera_->object), &eye, qfCOMBINEREPLACE);
    }
    void TearDown() override {
        SkelCameraDestroy(camera_);
        AnimatedModelTest::TearDown();
        // Leave no renderer behind for the engines of later tests.
        QfSkinD3D9RendererHooksSet(nullptr);
        QfSkinPipelineHooksInstalled = QfSkinPipelineHooks{nullptr, nullptr};
    }

    // The soldier drawn alone on blue: the bounding box of his pixels.
    struct Drawn {
        int pixels = 0;
        int width = 0, height = 0;
        std::vector<D3DCOLOR> picture;
    };
    Drawn Draw(QfClump* clump) {
        uint8_t blue[4] = {0, 0, 255, 255};
        QfCameraClear(camera_, blue, 3);
        Drawn drawn;
        if (QfCameraBeginUpdate(camera_) == nullptr) return drawn;
        QfClumpForEachAtomic(clump, [](QfAtomic* atomic, void*) { return QfAtomicRender(atomic); }, nullptr);
        QfCameraEndUpdate(camera_);
        SkelCameraShowRaster(camera_);
        const qfd3d9::Image* image = qfd3d9::PresentedFrame(window_);
        if (image == nullptr) return drawn;
        int left = 320, right = -1, top = 240, bottom = -1;
        for (UINT y = 0; y < image->height; ++y) {
            for (UINT x = 0; x < image->width; ++x) {
                if ((image->at(x, y) & 0xFFFFFF) == 0x0000FF) continue;
                ++drawn.pixels;
                left = std::min(left, static_cast<int>(x));
                right = std::max(right, static_cast<int>(x));
                top = std::min(top, static_cast<int>(y));
                bottom = std::max(bottom, static_cast<int>(y));
            }
        }
        drawn.width = right - left + 1;
        drawn.height = bottom - top + 1;
        drawn.picture = image->pixels;
        return drawn;
    }

    QfCamera* camera_ = nullptr;
};

// Walking, the soldier is drawn in his clip's pose, not in the rest pose his
// skin was made in (arms stretched out sideways, as wide as he is tall): his
// arms hang, so he is less than half as wide as tall, and his limbs move
// between two moments of the walk.
TEST_F(DrawnSoldierTest, AWalkingSoldierIsDrawnInTheClipsPoseNotInHisRestPose) {
    CAnimatedModel model;
    ASSERT_EQ(model.Load(Path("soldier.qfm").c_str()), 1);
    CSharedAnimation* walk = AcquireAnimation(Path("walk.qfa").c_str());
    ASSERT_NE(walk, nullptr);
    CAnimationCommand* command = AllocAnimationCommand(kAnimationCommandKind);
    ASSERT_NE(command, nullptr);
    command->m_Entries[0].m_Animation = walk;
    command->m_Entries[0].m_Weight = 1.0f;
    command->m_EntryCount = 1;
    ASSERT_TRUE(model.Play(command));
    model.CAnimator::Update(0.25f);  // past the cross-fade
    const Drawn early = Draw(model.GetClump());
    ASSERT_GT(early.pixels, 500) << "the soldier is in view";
    EXPECT_LT(early.width * 2, early.height) << early.width << " x " << early.height;
    model.CAnimator::Update(0.25f);
    const Drawn later = Draw(model.GetClump());
    ASSERT_EQ(later.picture.size(), early.picture.size());
    EXPECT_LT(later.width * 2, later.height) << later.width << " x " << later.height;
    int moved = 0;
    for (std::size_t i = 0; i < early.picture.size(); ++i) moved += early.picture[i] != later.picture[i] ? 1 : 0;
    EXPECT_GT(moved, 100);
    model.Release();
    ReleaseAnimation(walk);
}

}  // namespace
