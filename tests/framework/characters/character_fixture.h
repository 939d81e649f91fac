// A character without a clump file for the update's logic: a small clump
// gives it a frame, a recording skeleton stands in for the soldier's, the
// profile's 37 roles are token animations of the fake reader, and the
// dynamics has no sphere. The engine runs with the world plug-ins.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "framework/animation/animation_command.h"
#include "framework/animation/shared_animation.h"
#include "framework/characters/character.h"
#include "framework/characters/character_profile.h"
#include "framework/application/framework_globals.h"
#include "framework/input/input.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/world/world_plugin.h"
#include "platform/win32/message_box.h"
#include "platform/win32/window/window.h"
#include "tests/framework/animation/animation_doubles.h"

namespace charactertest {

class CharacterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = qfwin32::WindowCreate(0, 0, 64, 48);
        ASSERT_NE(QfEngineInit(nullptr, 0, 0), 0);
        ASSERT_EQ(QfWorldPluginAttach(), 1);
        ASSERT_EQ(QfAnimPluginAttach(), 1);
        ASSERT_EQ(QfAnimHierarchyPluginAttach(), 1);
        ASSERT_EQ(QfEngineOpen(&window_), 1);
        ASSERT_EQ(QfEngineStart(), 1);
        qfwin32::MessageBoxReset();
        gErrorShown = false;
        reader_ = std::make_unique<animationtest::FakeAnimationReader>();
        profile_ = CreateCharacterProfile("Soldier", 1.0f);
        for (int role = 0; role < kAnimationRoleCount; ++role) {
            profile_->m_Animations[role] = AcquireAnimation((std::string(AnimationRoleName(role)) + ".qfa").c_str());
        }
        profile_->m_ForwardWalk = 2.0f;
        profile_->m_ForwardRun = 9.0f;
    }
    void TearDown() override {
        for (auto& c : characters_) {
            c->Release();
            c.reset();
        }
        characters_.clear();
        EXPECT_EQ(gCharacterCount, 0);
        EXPECT_EQ(gAnimationCommandPool, nullptr);
        DestroyCharacterProfiles();
        reader_.reset();
        CInput::DestroyInstance();
        qfwin32::MessageBoxReset();
        gErrorShown = false;
        QfEngineStop();
        QfEngineClose();
        QfEngineTerm();
        qfwin32::WindowDestroyAll();
    }
    // A character of the profile at the origin facing +z, its frame a
    // clump's; player-controlled as asked.
    CCharacter* NewCharacter(bool player) {
        auto c = std::make_unique<CCharacter>();
        c->m_Clump = QfClumpCreate();
        QfFrame* frame = QfFrameCreate();
        QfClumpSetFrame(c->m_Clump, frame);
        c->m_Profile = profile_;
        c->CModelDynamics::m_Owner = c.get();
        c->m_PlayerControlled = player;
        skeletons_.push_back(std::make_unique<animationtest::RecordingSkeleton>(&log_));
        c->CAnimator::Setup(skeletons_.back().get());
        characters_.push_back(std::move(c));
        return characters_.back().get();
    }
    // The role the current command plays (-1: none).
    int PlayingRole(const CCharacter* c) const {
        if (c->m_CurrentCommand == nullptr) return -1;
        for (int role = 0; role < kAnimationRoleCount; ++role) {
            if (c->m_CurrentCommand->m_Entries[0].m_Animation == profile_->m_Animations[role]) return role;
        }
        return -1;
    }
    static float FrameScale(CCharacter* c) {
        const QfVector3& r = c->GetFrame()->modelling.right;
        return std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    }

    HWND window_ = nullptr;
    std::unique_ptr<animationtest::FakeAnimationReader> reader_;
    CCharacterProfile* profile_ = nullptr;
    animationtest::SkeletonLog log_;
    std::vector<std::unique_ptr<animationtest::RecordingSkeleton>> skeletons_;
    std::vector<std::unique_ptr<CCharacter>> characters_;
};

}  // namespace charactertest
