// Animated models and skeletons over the generated soldier: the hierarchy
// found below the root frame and bound to the skin, the animator set up on
// it, a clump without a hierarchy refused, clones that own their
// hierarchies, and a blend a quarter of the way from one pose to another.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "framework/animation/animated_model.h"
#include "framework/animation/animation_command.h"
#include "framework/animation/shared_animation.h"
#include "framework/framework_globals.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/world/world_plugin.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "platform/win32/message_box.h"
#include "tests/framework/world/world_engine.h"
#include "platform/win32/window.h"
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

}  // namespace
