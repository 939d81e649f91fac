// Models standing on a lift put on their dynamics spheres after the physics
// step: a rider's frame stands where the step left its sphere (not a step
// behind, as a walker's on the floor does), a skinned rider's world-space
// bones move with his frame, and neither a destroyed dynamics nor the
// carriers of a released world are reached.
#include <gtest/gtest.h>

#include <memory>

#include "framework/dynamics/lift_platform.h"
#include "framework/dynamics/model_dynamics.h"
#include "framework/dynamics/sphere_followers.h"
#include "framework/models/model.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/scene/clump.h"
#include "tests/framework/characters/character_fixture.h"
#include "tests/framework/physics/physics_level.h"

namespace sphere_followers_test {

using frameworktest::PhysicsLevelTest;

class SphereFollowersTest : public PhysicsLevelTest {
protected:
    void TearDown() override {
        for (CModel* owner : owners_) {
            owner->Unload();
            delete owner;
        }
        PhysicsLevelTest::TearDown();
    }
    // A crate model riding a new sphere centred at (x, y, z), its feet 0.4
    // below.
    CModel* Owner(CModelDynamics* dynamics, float x, float y, float z) {
        auto* owner = new CModel();
        owners_.push_back(owner);
        EXPECT_EQ(owner->Load("models/crate.qfm"), 1);
        owner->SetScale(1.0f);
        const QfVector3 feet{x, y - 0.4f, z};
        owner->SetPosition(&feet);
        const QfVector3 centre{x, y, z};
        EXPECT_EQ(dynamics->Attach(owner, &centre), 1);
        return owner;
    }
    static QfVector3 At(const CModel* model) { return QfFrameGetMatrix(model->GetFrame())->pos; }

    std::vector<CModel*> owners_;
};

// A crate model registered as a lift platform that stands still (its
// riders still stand on a lift).
struct StillPlatform : ILiftPlatform {
    CModel* model = nullptr;
    const CModel* GetPlatformModel() const override { return model; }
    QfVector3 GetCurrentVelocity() const override { return QfVector3{0.0f, 0.0f, 0.0f}; }
};

TEST_F(SphereFollowersTest, ARiderStandsWhereTheStepLeftItsSphereAWalkerOnTheFloorAStepBehind) {
    StillPlatform platform;
    platform.model = new CModel();
    ASSERT_EQ(platform.model->Load("models/crate.qfm"), 1);
    platform.model->m_RayTestTarget = 1;
    const QfVector3 centre{-4.0f, -0.25f, -6.0f};  // its top at y 0.25
    platform.model->SetPosition(&centre);
    ASSERT_TRUE(gWorld->AddModel(platform.model));  // the world releases it
    ASSERT_TRUE(RegisterLiftPlatform(&platform));
    CModelDynamics walker;
    CModel* walking = Owner(&walker, -6.0f, 0.4f, 6.0f);
    walker.m_ForwardSpeed = 2.0f;
    for (int i = 0; i < 3; ++i) {  // under way
        walker.Update(0.02f);
        Run(1, 0.02f);
    }
    // The platform has no body: the rider's sphere is on it for one step.
    CModelDynamics rider;
    CModel* riding = Owner(&rider, -4.0f, 0.65f, -6.0f);  // his feet on its top
    rider.m_ForwardSpeed = 0.5f;
    rider.Update(0.02f);
    walker.Update(0.02f);
    ASSERT_TRUE(rider.m_OnLift);
    EXPECT_FALSE(walker.m_OnLift);
    const QfVector3 walkerPlaced = At(walking);
    Run(1, 0.02f);
    const QfVector3 sphere = At(rider.m_SphereModel);
    EXPECT_EQ(At(riding).x, sphere.x);
    EXPECT_EQ(At(riding).y, sphere.y - 0.4f);
    EXPECT_EQ(At(riding).z, sphere.z);
    EXPECT_GT(At(riding).z, -6.0f + 0.005f) << "the step moved him";
    // On the floor the model stays where its update put it.
    EXPECT_EQ(At(walking).z, walkerPlaced.z);
    EXPECT_GT(At(walker.m_SphereModel).z - walkerPlaced.z, 0.02f);
    UnregisterLiftPlatform(&platform);
}

TEST_F(SphereFollowersTest, NeitherADestroyedDynamicsNorAReleasedWorldsCarriersAreReached) {
    auto dynamics = std::make_unique<CModelDynamics>();
    Owner(dynamics.get(), -6.0f, 0.4f, -6.0f);
    CModelDynamics kept;
    Owner(&kept, -6.0f, 0.4f, 6.0f);
    dynamics.reset();
    Run(2, 0.02f);
    // The world goes with its carriers while one owner rides a lift (so that
    // following would read his carrier); a new one steps without them.
    kept.m_OnLift = true;
    delete gWorld;
    gWorld = new CGameWorld(1.0f);
    ASSERT_TRUE(gWorld->LoadWorldFile(MakeLevel(frameworktest::TwoWallLevel()).c_str(), kWorldDrawNormal));
    Run(2, 0.02f);
    // The owners' clumps outlived the world; the carriers did not.
    kept.m_SphereModel = nullptr;
}

class SkinnedFollowerTest : public charactertest::CharacterFixture {};

TEST_F(SkinnedFollowerTest, OnALiftWorldSpaceBonesMoveWithTheFrameAndLocalOnesStay) {
    const struct {
        const char* what;
        bool onLift, local;
    } cases[] = {{"world-space bones", true, false}, {"local-space bones", true, true}, {"off a lift", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool local = c.local;
        const bool moves = c.onLift;
        CCharacter* soldier = NewCharacter(false);
        QfAnimHierarchy* h = QfAnimHierarchyCreate(3, nullptr, nullptr, 0, qfANIMKEYFRAMEDECLAREDSIZE);
        ASSERT_NE(h, nullptr);
        if (local) h->flags |= qfANIMHIERARCHYLOCALSPACEMATRICES;
        for (int i = 0; i < 3; ++i) h->matrices[i].pos = QfVector3{0.0f, 0.5f * i, 0.0f};
        soldier->CSkeleton::m_Hierarchy = h;
        soldier->CSkeleton::m_OwnsHierarchy = true;
        // A carrier standing at (1, 2.4, 3) without physics.
        CModel carrier;
        carrier.m_Clump = QfClumpCreate();
        QfClumpSetFrame(carrier.m_Clump, QfFrameCreate());
        QfFrameGetMatrix(carrier.GetFrame())->pos = QfVector3{1.0f, 2.4f, 3.0f};
        soldier->m_SphereModel = &carrier;
        soldier->m_RadiusOffset = 0.4f;
        soldier->m_OnLift = c.onLift;
        soldier->FollowSphere();
        const QfVector3 at = QfFrameGetMatrix(soldier->GetFrame())->pos;
        EXPECT_EQ(at.x, moves ? 1.0f : 0.0f);
        EXPECT_EQ(at.y, moves ? 2.0f : 0.0f);
        EXPECT_EQ(at.z, moves ? 3.0f : 0.0f);
        const bool bonesMove = moves && !local;
        for (int i = 0; i < 3; ++i) {
            const QfVector3& bone = h->matrices[i].pos;
            EXPECT_EQ(bone.x, bonesMove ? 1.0f : 0.0f) << i;
            EXPECT_EQ(bone.y, 0.5f * i + (bonesMove ? 2.0f : 0.0f)) << i;
            EXPECT_EQ(bone.z, bonesMove ? 3.0f : 0.0f) << i;
        }
        soldier->m_SphereModel = nullptr;
        carrier.Unload();
    }
}

// A dynamics registered again is kept once: one unregistering (its
// destructor's) takes it out, so no later step puts its owner on its
// sphere or reaches the destroyed dynamics.
class FollowerTableTest : public charactertest::CharacterFixture {};

TEST_F(FollowerTableTest, ADynamicsRegisteredTwiceLeavesTheTableAtOneUnregistering) {
    CModel owner;
    owner.m_Clump = QfClumpCreate();
    QfClumpSetFrame(owner.m_Clump, QfFrameCreate());
    CModel carrier;  // at (1, 2.4, 3) without physics
    carrier.m_Clump = QfClumpCreate();
    QfClumpSetFrame(carrier.m_Clump, QfFrameCreate());
    QfFrameGetMatrix(carrier.GetFrame())->pos = QfVector3{1.0f, 2.4f, 3.0f};
    {
        CModelDynamics rider;
        rider.m_Owner = &owner;
        rider.m_SphereModel = &carrier;
        rider.m_RadiusOffset = 0.4f;
        rider.m_OnLift = true;
        EXPECT_TRUE(RegisterSphereFollower(&rider));
        EXPECT_TRUE(RegisterSphereFollower(&rider));
        UnregisterSphereFollower(&rider);
        PutModelsOnTheirSpheres();
        EXPECT_EQ(QfFrameGetMatrix(owner.GetFrame())->pos.y, 0.0f) << "put on its sphere after it left";
        // Registered once, a step puts it there.
        EXPECT_TRUE(RegisterSphereFollower(&rider));
        PutModelsOnTheirSpheres();
        EXPECT_EQ(QfFrameGetMatrix(owner.GetFrame())->pos.y, 2.0f);
        rider.m_SphereModel = nullptr;
    }
    PutModelsOnTheirSpheres();  // reaches nothing of the destroyed dynamics
    carrier.Unload();
    owner.Unload();
}

}  // namespace sphere_followers_test
