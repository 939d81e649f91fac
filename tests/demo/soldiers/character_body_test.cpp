// The soldier body over a real framework character: what the AI's classes
// write reaches the character's requests, what they read comes from its
// frame, profile, health and skeleton; and the entity the AI engine creates
// for a character sees it through that body.
#include <gtest/gtest.h>

#include "ai/core/entities/entity_attribute.h"
#include "demo/ai_classes/default_entity_class.h"
#include "demo/ai_classes/demo_class_registrations.h"
#include "demo/soldiers/character_body.h"
#include "demo/soldiers/soldier_entity.h"
#include "framework/characters/character.h"
#include "framework/characters/character_profile.h"
#include "graphics/core/frames/frame.h"
#include "tests/demo/demo_ai_fixture.h"
#include "tests/framework/characters/character_fixture.h"

namespace {

class CharacterBodyTest : public charactertest::CharacterFixture {};

TEST_F(CharacterBodyTest, RequestsAimAndShotsReachTheCharacter) {
    CCharacter* c = NewCharacter(false);
    CCharacterBody body(c);
    body.SetGait(kGaitAlertWalk);
    body.SetForwardRequest(0.75f);
    body.SetSideRequest(-0.5f);
    body.SetTurnRequest(4.0f);
    EXPECT_EQ(c->m_Gait, kGaitAlertWalk);
    EXPECT_FLOAT_EQ(c->m_Forward, 0.75f);
    EXPECT_FLOAT_EQ(c->m_Side, -0.5f);
    EXPECT_FLOAT_EQ(c->m_Turn, 4.0f);
    EXPECT_EQ(body.GetGait(), kGaitAlertWalk);
    EXPECT_FLOAT_EQ(body.GetForwardRequest(), 0.75f);
    EXPECT_FLOAT_EQ(body.GetSideRequest(), -0.5f);
    EXPECT_FLOAT_EQ(body.GetTurnRequest(), 4.0f);

    body.SetAimTarget(Tavo::CVec3(1.0f, 2.0f, 3.0f));
    EXPECT_FLOAT_EQ(c->m_AimTarget.x, 1.0f);
    EXPECT_FLOAT_EQ(c->m_AimTarget.y, 2.0f);
    EXPECT_FLOAT_EQ(c->m_AimTarget.z, 3.0f);
    EXPECT_FALSE(c->m_ShootRequest);
    body.Shoot();
    EXPECT_TRUE(c->m_ShootRequest);
}

TEST_F(CharacterBodyTest, ReadsTheFrameProfileHealthAndGaitSpeed) {
    CCharacter* c = NewCharacter(false);
    profile_->m_Height = 1.8f;
    profile_->m_Width = 0.6f;
    c->m_Health = 37.6f;
    QfMatrix* m = QfFrameGetMatrix(c->GetFrame());
    m->pos = {4.0f, 0.5f, -2.0f};
    m->at = {1.0f, 0.0f, 0.0f};
    m->right = {0.0f, 0.0f, -1.0f};
    CCharacterBody body(c);
    EXPECT_FLOAT_EQ(body.GetPosition().x, 4.0f);
    EXPECT_FLOAT_EQ(body.GetPosition().y, 0.5f);
    EXPECT_FLOAT_EQ(body.GetPosition().z, -2.0f);
    EXPECT_FLOAT_EQ(body.GetForwardAxis().x, 1.0f);
    EXPECT_FLOAT_EQ(body.GetRightAxis().z, -1.0f);
    EXPECT_FLOAT_EQ(body.GetHeight(), 1.8f);
    EXPECT_FLOAT_EQ(body.GetWidth(), 0.6f);
    EXPECT_FLOAT_EQ(body.GetHealth(), 37.6f);
    // Speeds follow the gait as the character answers them.
    const struct {
        int gait;
        float speed;
    } speeds[] = {{kGaitWalk, 2.0f}, {kGaitRun, 9.0f}, {kGaitAlertWalk, 0.0f}, {kGaitStandAim, 0.0f}};
    for (const auto& row : speeds) {
        body.SetGait(row.gait);
        EXPECT_FLOAT_EQ(body.GetForwardSpeed(), row.speed) << "gait " << row.gait;
    }
    // No weapon: the gun is at the body; no skeleton: the head looks up.
    EXPECT_FLOAT_EQ(body.GetGunPosition().x, 4.0f);
    EXPECT_FLOAT_EQ(body.GetHeadUp().y, 1.0f);
}

TEST_F(CharacterBodyTest, AFramelessCharacterStandsAtTheOriginFacingTheWorldAxes) {
    CCharacter c;
    CCharacterBody body(&c);
    EXPECT_FLOAT_EQ(body.GetPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(body.GetForwardAxis().z, 1.0f);
    EXPECT_FLOAT_EQ(body.GetRightAxis().x, 1.0f);
    EXPECT_FLOAT_EQ(body.GetHeight(), 0.0f);
    EXPECT_FLOAT_EQ(body.GetForwardSpeed(), 0.0f);
}

class SoldierEntityTest : public DemoAiTest {};

TEST_F(SoldierEntityTest, TheCreatedEntityDrivesItsCharacter) {
    ASSERT_NE(MakeWorld(BasicConfig()), nullptr);
    CCharacter character;
    CCharacterProfile profile("Soldier", 1.0f);
    profile.m_Height = 1.8f;
    profile.m_ForwardRun = 4.0f;
    character.m_Profile = &profile;
    character.m_Health = 50.0f;
    character.m_Gait = kGaitWalk;

    // The registry's creator is the game's.
    ASSERT_EQ(DefaultEntityClassDescriptor().GetCreator(), &CreateSoldierEntity);
    Tavo::CEntity* entity = CreateSoldierEntity("Soldier1", &character);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->GetHostData(), &character);
    EXPECT_EQ(character.m_Gait, kGaitRun);
    EXPECT_FLOAT_EQ(Tavo::AttributeOf<Tavo::CEntityMaxSpeed>(entity)->value, 8.0f);
    character.m_Health = 37.6f;
    ASSERT_TRUE(entity->Update());
    EXPECT_EQ(Tavo::AttributeOf<Tavo::CEntityHealth>(entity)->current, 37);
    EXPECT_FLOAT_EQ(entity->position.y, 0.9f);
    delete entity;  // the body goes with it (the leak check sees it)

    // Without a character: an entity that drives nothing.
    Tavo::CEntity* bodiless = CreateSoldierEntity("Soldier2", nullptr);
    ASSERT_NE(bodiless, nullptr);
    EXPECT_TRUE(bodiless->Update());
    EXPECT_EQ(static_cast<CDefaultEntityClass*>(bodiless)->GetBody(), nullptr);
    delete bodiless;
}

}  // namespace
