// The weapon over characters without clump files (a 36-node hierarchy
// gives the shooter its hand): the muzzle frame, which character a shot
// hits, reach, the aim test, the fire rate, the bullet slots and the spark
// rings. There is no game world: a shot that hits no character hits
// nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/models/model.h"
#include "framework/weapon/character_weapon.h"
#include "framework/weapon/spark_emitter.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "platform/crt/rand.h"
#include "tests/framework/characters/character_fixture.h"

namespace {

using charactertest::CharacterFixture;

class CharacterWeaponTest : public CharacterFixture {
protected:
    void SetUp() override {
        CharacterFixture::SetUp();
        // Rings of emitters without containers: they count emissions.
        for (int i = 0; i < kSparkRingSize; ++i) {
            gHitSparks[i] = new CSparkEmitter;
            gWorldSparks[i] = new CSparkEmitter;
        }
    }
    void TearDown() override {
        ReleaseSparks();
        CharacterFixture::TearDown();
    }
    // A character standing at position (its feet).
    CCharacter* Stand(const QfVector3& position, bool player = false) {
        CCharacter* c = NewCharacter(player);
        c->GetFrame()->modelling.pos = position;
        return c;
    }
    // Gives the character a hand (node 35 of a hierarchy it owns) and a
    // weapon with a flash model without a clump, aiming along the barrel.
    CCharacterWeapon* Arm(CCharacter* c, const QfMatrix& hand) {
        QfAnimHierarchy* h = QfAnimHierarchyCreate(36, nullptr, nullptr, 0, qfANIMKEYFRAMEDECLAREDSIZE);
        EXPECT_NE(h, nullptr);
        h->matrices[CCharacterWeapon::kHandNode] = hand;
        c->CSkeleton::m_Hierarchy = h;
        c->CSkeleton::m_OwnsHierarchy = true;
        auto* weapon = new CCharacterWeapon;
        weapon->m_Owner = c;
        weapon->m_FlashModel = new CModel;
        c->m_Weapon = weapon;  // released with the character
        return weapon;
    }
    // A hand at position whose barrel (right axis) points along barrel
    // (horizontal), up +y, at = right x up. With the hand at (0.11, 0.95, 0)
    // and the barrel +z the muzzle is at (0, 1, 0.6).
    static QfMatrix Hand(const QfVector3& position, const QfVector3& barrel) {
        QfMatrix m;
        QfMatrixSetIdentity(&m);
        m.right = barrel;
        m.up = QfVector3{0, 1, 0};
        m.at = QfVector3{-barrel.z, 0, barrel.x};
        m.pos = position;
        return m;
    }
    // Fires one shot: the trigger held just past one interval.
    static void FireOnce(CCharacterWeapon* weapon) {
        weapon->m_Trigger = true;
        weapon->Update(0.16f);
        weapon->m_Trigger = false;
    }
    static int InFlight(const CCharacterWeapon* weapon) {
        int n = 0;
        for (const CBullet& b : weapon->m_Bullets) n += b.m_InFlight ? 1 : 0;
        return n;
    }
};

TEST_F(CharacterWeaponTest, TheMuzzleSitsOffTheHandAlongItsNormalisedAxes) {
    CCharacter* shooter = Stand({0, 0, 0});
    QfMatrix hand = Hand({1, 2, 3}, {0, 0, 1});
    // A scaled hand (the model frame's 0.002 x scale): axes are normalised.
    hand.right = QfVector3{0, 0, 0.002f};
    hand.up = QfVector3{0, 0.002f, 0};
    hand.at = QfVector3{-0.002f, 0, 0};
    CCharacterWeapon* weapon = Arm(shooter, hand);
    QfVector3 position, up, at, right;
    ASSERT_TRUE(weapon->GetMuzzleFrame(&position, &up, &at, &right));
    EXPECT_NEAR(right.z, 1.0f, 1e-6f);
    EXPECT_NEAR(up.y, 1.0f, 1e-6f);
    EXPECT_NEAR(at.x, -1.0f, 1e-6f);
    // + 0.05 up + 0.11 at + 0.6 right.
    EXPECT_NEAR(position.x, 1.0f - 0.11f, 1e-6f);
    EXPECT_NEAR(position.y, 2.05f, 1e-6f);
    EXPECT_NEAR(position.z, 3.6f, 1e-6f);
    QfVector3 viaCharacter;
    shooter->GetWeaponFrame(&viaCharacter, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(viaCharacter.z, position.z);
}

TEST_F(CharacterWeaponTest, AShotHitsACharacterWithin085OfTheLineAtOneAboveItsFeet) {
    const struct {
        float offset;  // of the target's hit point from the shot line
        bool hit;
    } cases[] = {{0.0f, true}, {0.84f, true}, {0.86f, false}, {-0.84f, true}};
    for (const auto& c : cases) {
        CCharacter* shooter = Stand({0, 0, 0});
        CCharacterWeapon* weapon = Arm(shooter, Hand({0.11f, 0.95f, 0}, {0, 0, 1}));
        CCharacter* target = Stand({c.offset, 0.0f, 10.0f});
        FireOnce(weapon);
        EXPECT_EQ(target->m_Health, c.hit ? 95.0f : 100.0f) << c.offset;
        EXPECT_EQ(InFlight(weapon), 1) << c.offset;
        const CBullet& bullet = weapon->m_Bullets[0];
        EXPECT_NEAR(bullet.m_Range, c.hit ? 10.0f - 0.6f : 30.0f, 1e-3f) << c.offset;
        shooter->m_Dead = true;  // out of the next cases' way
        target->m_Dead = true;
    }
    EXPECT_EQ(gHitSparkRing, 3);
    EXPECT_EQ(gWorldSparkRing, 0);
}

// The shooter made before the character he shoots and after him, as in the
// game the user's soldier (made first) shoots the soldiers and they shoot
// him: the one on the line is hit once either way, never the shooter (his
// own hit point is within reach of the line, 0.6 behind the muzzle).
TEST_F(CharacterWeaponTest, AShotHitsTheCharacterOnItsLineWhicheverOfTheTwoWasMadeFirst) {
    const struct {
        const char* what;
        bool shooterFirst;
        bool shooterIsUser, targetIsUser;
        float targetHealth;  // after the hit
    } cases[] = {
        {"the user's soldier shooting a soldier made after him", true, true, false, 100.0f - kCharacterHitDamage},
        {"a soldier shooting the user's soldier made before him", false, false, true, 100.0f - kPlayerHitDamage},
        {"a soldier shooting a soldier made after him", true, false, false, 100.0f - kCharacterHitDamage},
        {"a soldier shooting a soldier made before him", false, false, false, 100.0f - kCharacterHitDamage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CCharacter* first = NewCharacter(c.shooterFirst ? c.shooterIsUser : c.targetIsUser);
        CCharacter* second = NewCharacter(c.shooterFirst ? c.targetIsUser : c.shooterIsUser);
        CCharacter* shooter = c.shooterFirst ? first : second;
        CCharacter* target = c.shooterFirst ? second : first;
        target->GetFrame()->modelling.pos = QfVector3{0, 0, 10};
        CCharacterWeapon* weapon = Arm(shooter, Hand({0.11f, 0.95f, 0}, {0, 0, 1}));
        const int ring = gHitSparkRing;
        FireOnce(weapon);
        EXPECT_EQ(target->m_Health, c.targetHealth);
        EXPECT_EQ(shooter->m_Health, 100.0f);
        ASSERT_EQ(InFlight(weapon), 1);
        EXPECT_NEAR(weapon->m_Bullets[0].m_Range, 10.0f - 0.6f, 1e-3f);
        EXPECT_EQ(gHitSparkRing, ring + 1) << "one burst of hit sparks";
        shooter->m_Dead = true;  // out of the next cases' way
        target->m_Dead = true;
    }
}

TEST_F(CharacterWeaponTest, TheNearerOfTwoCharactersOnTheLineIsHitAndOneOutOfReachIsNot) {
    CCharacter* shooter = Stand({0, 0, 0});
    CCharacterWeapon* weapon = Arm(shooter, Hand({0.11f, 0.95f, 0}, {0, 0, 1}));
    CCharacter* far = Stand({0, 0, 20});
    CCharacter* near = Stand({0.5f, 0, 12});
    CCharacter* outOfReach = Stand({0, 0, 50});
    FireOnce(weapon);
    EXPECT_EQ(near->m_Health, 95.0f);
    EXPECT_EQ(far->m_Health, 100.0f);
    near->m_Dead = true;  // dead characters are skipped
    far->m_Dead = true;
    weapon->m_FireTimer = 0.0f;
    FireOnce(weapon);
    EXPECT_EQ(outOfReach->m_Health, 100.0f);
    EXPECT_NEAR(weapon->m_Bullets[1].m_Range, 30.0f, 1e-4f);
    EXPECT_EQ(gHitSparkRing, 1) << "no sparks for a miss";
    // The tracer flies 40 units a second and leaves flight past its range.
    const CBullet& tracer = weapon->m_Bullets[1];
    const float z0 = tracer.m_Position.z;
    weapon->Update(0.5f);
    EXPECT_NEAR(tracer.m_Position.z - z0, 20.0f, 1e-3f);
    EXPECT_TRUE(tracer.m_InFlight);
    weapon->Update(0.3f);
    EXPECT_FALSE(tracer.m_InFlight);
}

TEST_F(CharacterWeaponTest, AnAimTargetMoreThanAbout258DegreesOffTheBarrelGivesNoShotWhileAttached) {
    CCharacter* shooter = Stand({0, 0, 0});
    CCharacterWeapon* weapon = Arm(shooter, Hand({0.11f, 0.95f, 0}, {0, 0, 1}));
    const QfVector3 start{0, 1, 0.6f};
    const struct {
        float degrees;
        bool fires;
    } cases[] = {{0.0f, true}, {25.0f, true}, {26.5f, false}, {60.0f, false}};
    for (const auto& c : cases) {
        const float r = c.degrees / 57.29578f;
        const QfVector3 target{start.x + 10 * std::sin(r), start.y, start.z + 10 * std::cos(r)};
        for (bool attached : {true, false}) {
            for (CBullet& b : weapon->m_Bullets) b.m_InFlight = false;
            weapon->SetAim(1, &target);
            weapon->m_Attached = attached;
            weapon->m_FireTimer = 0.0f;
            FireOnce(weapon);
            // Detached (first-person) shots go to the target whatever the barrel.
            EXPECT_EQ(InFlight(weapon), c.fires || !attached ? 1 : 0) << c.degrees << " attached " << attached;
            EXPECT_EQ(weapon->m_CanFire, c.fires || !attached) << c.degrees;
        }
    }
}

TEST_F(CharacterWeaponTest, TheTriggerHeldOneSecondFiresSixShots) {
    CCharacter* shooter = Stand({0, 0, 0});
    CCharacterWeapon* weapon = Arm(shooter, Hand({0.11f, 0.95f, 0}, {0, 0, 1}));
    CCharacter* target = Stand({0, 0, 5});
    weapon->m_Trigger = true;
    for (int i = 0; i < 100; ++i) {
        weapon->Update(0.01f);
        if (i == 13) {
            EXPECT_EQ(target->m_Health, 100.0f) << "nothing before 0.15 s";
        }
    }
    EXPECT_EQ(target->m_Health, 100.0f - 6 * 5.0f);
}

TEST_F(CharacterWeaponTest, WithAll32BulletsInFlightNoShotIsFired) {
    CCharacter* shooter = Stand({0, 0, 0});
    CCharacterWeapon* weapon = Arm(shooter, Hand({0.11f, 0.95f, 0}, {0, 0, 1}));
    CCharacter* target = Stand({0, 0, 5});
    for (CBullet& b : weapon->m_Bullets) b.Init({0, -50, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1000.0f);
    FireOnce(weapon);
    EXPECT_EQ(target->m_Health, 100.0f);
    // One slot frees: the lowest free slot takes the next shot.
    weapon->m_Bullets[7].m_InFlight = false;
    weapon->m_FireTimer = 0.0f;
    FireOnce(weapon);
    EXPECT_EQ(target->m_Health, 95.0f);
    EXPECT_NEAR(weapon->m_Bullets[7].m_Range, 4.4f, 1e-3f);
}

TEST_F(CharacterWeaponTest, TheNinthImpactRestartsTheRingsFirstEmitter) {
    CCharacter* shooter = Stand({0, 0, 0});
    CCharacterWeapon* weapon = Arm(shooter, Hand({0.11f, 0.95f, 0}, {0, 0, 1}));
    Stand({0, 0, 5});
    for (int shot = 0; shot < 8; ++shot) {
        weapon->m_FireTimer = 0.0f;
        FireOnce(weapon);
        // Age the emitters so a restart shows.
        for (CSparkEmitter* e : gHitSparks) e->m_Age = e->m_Age > 0.0f ? 1.0f : 0.0f;
    }
    EXPECT_EQ(gHitSparkRing, 0);
    for (CSparkEmitter* e : gHitSparks) EXPECT_EQ(e->m_Age, 1.0f);
    weapon->m_FireTimer = 0.0f;
    FireOnce(weapon);
    EXPECT_EQ(gHitSparkRing, 1);
    EXPECT_FLOAT_EQ(gHitSparks[0]->m_Age, 0.001f);
    EXPECT_EQ(gHitSparks[1]->m_Age, 1.0f);
    // Every particle starts at the impact: 4.4 along the shot from the muzzle.
    EXPECT_NEAR(gHitSparks[0]->m_Particles[3].position.z, 5.0f, 1e-3f);
}

TEST_F(CharacterWeaponTest, SparksBurstWithTheFifteenBitGeneratorAndFallUnderGravity) {
    CSparkEmitter* e = gHitSparks[0];
    e->m_Scale = 0.01f;
    qfcrt::srand(7);
    e->Emit({1, 2, 3});
    qfcrt::srand(7);
    for (const CSparkEmitter::SParticle& p : e->m_Particles) {
        const int r1 = qfcrt::rand();
        const int r2 = qfcrt::rand();
        const int r3 = qfcrt::rand();
        EXPECT_FLOAT_EQ(p.velocity.x, static_cast<float>(r1 % 200 - 100) * 0.01f * 80.0f * 0.01f);
        EXPECT_FLOAT_EQ(p.velocity.y, (static_cast<float>(r2 % 200 - 100) * 0.01f * 150.0f + 20.0f) * 0.01f);
        EXPECT_FLOAT_EQ(p.velocity.z, static_cast<float>(r3 % 200 - 100) * 0.01f * 80.0f * 0.01f);
        EXPECT_FLOAT_EQ(p.position.x, 1.0f);
    }
    EXPECT_TRUE(e->IsLive());
    EXPECT_EQ(e->m_LiveCount, 0);
}

}  // namespace
