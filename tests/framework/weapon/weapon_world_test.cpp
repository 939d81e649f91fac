// The weapon's shots in a game world: the generated two-wall level (the
// nearer wall's face at x = 2) with physics crates placed by the physics
// manager in front of the wall and behind it. A shot stops at the nearest
// thing it crosses: the tracer's range, the sparks and the crate pushed all
// come from that hit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/characters/character.h"
#include "framework/input/input.h"
#include "framework/models/model.h"
#include "framework/physics/physics_manager.h"
#include "framework/weapon/character_weapon.h"
#include "framework/weapon/spark_emitter.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/scene/clump.h"
#include "physics/body/body_obj.h"
#include "physics/context/dyn.h"
#include "tests/framework/physics/physics_level.h"

namespace weapon_world_test {

using frameworktest::PhysicsLevelTest;

class WeaponWorldTest : public PhysicsLevelTest {
protected:
    bool AttachMorePlugins() override { return QfAnimPluginAttach() && QfAnimHierarchyPluginAttach(); }

    void SetUp() override {
        PhysicsLevelTest::SetUp();
        if (HasFatalFailure()) return;
        // Rings of emitters without containers: they keep the impact point.
        for (int i = 0; i < kSparkRingSize; ++i) {
            gHitSparks[i] = new CSparkEmitter;
            gWorldSparks[i] = new CSparkEmitter;
        }
        gHitSparkRing = gWorldSparkRing = 0;
        CPhysicsManager* manager = CPhysicsManager::GetInstance();
        Element(manager, "Models", {});
        Element(manager, "Box",
                {"name", "Crate", "clumpFilename", "models/crate.qfm", "dx", "0.5", "dy", "0.5", "dz", "0.5", "mass",
                 "10", "slide", "0.8", "bounce", "0"});
        manager->EndElement("Models");
        Element(manager, "Instances", {});
        // Made behind the wall first: a query that names the first model it
        // crosses names this one.
        for (const char* z : {"0", "2"}) {
            ASSERT_TRUE(Element(manager, "Instance", {"model", "Crate", "px", "3.5", "py", "0.5", "pz", z}));
        }
        ASSERT_TRUE(Element(manager, "Instance", {"model", "Crate", "px", "1", "py", "0.5", "pz", "0"}));
        manager->EndElement("Instances");
        behindInLane0_ = gWorld->GetModel(1);
        behindInLane2_ = gWorld->GetModel(2);
        inFront_ = gWorld->GetModel(3);
        shooter_ = new CCharacter;
        shooter_->m_Clump = QfClumpCreate();
        QfClumpSetFrame(shooter_->m_Clump, QfFrameCreate());
        QfAnimHierarchy* h = QfAnimHierarchyCreate(36, nullptr, nullptr, 0, qfANIMKEYFRAMEDECLAREDSIZE);
        ASSERT_NE(h, nullptr);
        shooter_->CSkeleton::m_Hierarchy = h;
        shooter_->CSkeleton::m_OwnsHierarchy = true;
        weapon_ = new CCharacterWeapon;
        weapon_->m_Owner = shooter_;
        weapon_->m_FlashModel = new CModel;
        shooter_->m_Weapon = weapon_;
    }

    void TearDown() override {
        if (shooter_ != nullptr) {
            shooter_->Release();  // releases the weapon and the spark rings
            delete shooter_;
        }
        ReleaseSparks();
        CPhysicsManager::Destroy();
        CInput::DestroyInstance();
        PhysicsLevelTest::TearDown();
    }

    static bool Element(CPhysicsManager* manager, const char* name, std::vector<const char*> attributes) {
        attributes.push_back(nullptr);
        return manager->StartElement(name, attributes.data());
    }

    // Aims the barrel along +x from a muzzle at (0, 0.5, z) and fires one
    // shot.
    void FireAlongX(float z) {
        QfMatrix hand;
        QfMatrixSetIdentity(&hand);
        hand.right = QfVector3{1, 0, 0};
        hand.up = QfVector3{0, 1, 0};
        hand.at = QfVector3{0, 0, 1};
        // The muzzle: + 0.05 up + 0.11 at + 0.6 right.
        hand.pos = QfVector3{-0.6f, 0.45f, z - 0.11f};
        shooter_->CSkeleton::m_Hierarchy->matrices[CCharacterWeapon::kHandNode] = hand;
        for (CBullet& b : weapon_->m_Bullets) b.m_InFlight = false;
        weapon_->m_FireTimer = 0.0f;
        weapon_->m_Trigger = true;
        weapon_->Update(0.16f);
        weapon_->m_Trigger = false;
    }

    // The linear velocity of a crate's rigid body (0 while it has none).
    static QfVector3 Velocity(const CModel* crate) {
        const QfpDyn* dyn = reinterpret_cast<QfpBodyObj*>(crate->m_PhysicsBody)->object.parts[0].dyn;
        if (dyn == nullptr) return QfVector3{0, 0, 0};
        return dyn->manager->dynArrays.velocity.data[dyn->index].linear.v;
    }

    CModel* behindInLane0_ = nullptr;
    CModel* behindInLane2_ = nullptr;
    CModel* inFront_ = nullptr;
    CCharacter* shooter_ = nullptr;
    CCharacterWeapon* weapon_ = nullptr;
};

TEST_F(WeaponWorldTest, AShotStopsAtTheNearestWallOrModelAndPushesOnlyWhatItStoppedAt) {
    struct Shot {
        const char* what;
        float lane;   // z of the line of fire
        float range;  // of the tracer: to the first face crossed
        CModel* pushed;  // null: no crate moves
    };
    const Shot shots[] = {
        {"a crate in front of the wall, another behind it", 0.0f, 0.5f, inFront_},
        {"the wall in front of a crate", 2.0f, 2.0f, nullptr},
        {"the wall alone", -2.0f, 2.0f, nullptr},
    };
    int sparks = 0;
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.what);
        const CModel* crates[] = {behindInLane0_, behindInLane2_, inFront_};
        for (const CModel* crate : crates) ASSERT_EQ(Velocity(crate).x, 0.0f);
        FireAlongX(shot.lane);
        // The tracer (it may have left flight already: the shot's frame
        // moves it 6.4 units).
        const CBullet& tracer = weapon_->m_Bullets[0];
        EXPECT_GT(tracer.m_Travelled, 0.0f);
        EXPECT_NEAR(tracer.m_Range, shot.range, 1e-3f);
        // The sparks burst where the shot stopped.
        ASSERT_EQ(gWorldSparkRing, ++sparks);
        const QfVector3 impact = gWorldSparks[sparks - 1]->m_Particles[0].position;
        EXPECT_NEAR(impact.x, shot.range, 1e-3f);
        EXPECT_NEAR(impact.y, 0.5f, 1e-4f);
        EXPECT_NEAR(impact.z, shot.lane, 1e-4f);
        for (CModel* crate : {behindInLane0_, behindInLane2_, inFront_}) {
            const QfVector3 v = Velocity(crate);
            EXPECT_NEAR(v.x, crate == shot.pushed ? 2.0f : 0.0f, 1e-5f) << "crate " << crate;
            EXPECT_EQ(v.y, 0.0f);
            EXPECT_EQ(v.z, 0.0f);
        }
        // At rest again for the next shot.
        if (shot.pushed != nullptr) {
            QfpDyn* dyn = reinterpret_cast<QfpBodyObj*>(shot.pushed->m_PhysicsBody)->object.parts[0].dyn;
            dyn->manager->dynArrays.velocity.data[dyn->index].linear.v = QfVector3{0, 0, 0};
        }
    }
    EXPECT_EQ(gHitSparkRing, 0) << "no character was hit";
}

}  // namespace weapon_world_test
