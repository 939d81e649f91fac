// A dying soldier's shrink is his frame's alone: his stored scale stays
// the profile's, and turning him (the AI turns soldiers by their heading)
// keeps him as small as he has become, neither whole again nor 490 times
// his size.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/framework/characters/character_fixture.h"

namespace death_shrink_test {

using charactertest::CharacterFixture;

class DeathShrinkTest : public CharacterFixture {};

TEST_F(DeathShrinkTest, TheShrinkStaysOutOfTheStoredScaleAndATurnKeepsIt) {
    CCharacter* soldier = NewCharacter(false);
    soldier->SetScale(1.5f);
    const QfVector3 feet{3.0f, 0.0f, -2.0f};
    soldier->SetPosition(&feet);
    EXPECT_NEAR(FrameScale(soldier), 0.003f, 1e-7f);
    soldier->m_Health = 0.0f;
    soldier->Update(0.0333f);
    ASSERT_EQ(soldier->m_DeathSteps, 6);
    EXPECT_EQ(soldier->GetScale(), 1.5f);
    const float shrunk = 0.003f * std::pow(0.98f, 6.0f);
    EXPECT_NEAR(FrameScale(soldier), shrunk, 1e-7f);
    // Turned: a rotation about +y at the size he has now, where he stood.
    soldier->SetHeading(90.0f);
    EXPECT_NEAR(FrameScale(soldier), shrunk, 1e-7f);
    const QfMatrix& m = *QfFrameGetMatrix(soldier->GetFrame());
    EXPECT_NEAR(m.at.x, shrunk, 1e-7f);
    EXPECT_NEAR(m.at.z, 0.0f, 1e-7f);
    EXPECT_EQ(m.pos.x, 3.0f);
    EXPECT_EQ(m.pos.z, -2.0f);
    // The shrink goes on from there.
    soldier->Update(0.0333f);
    EXPECT_NEAR(FrameScale(soldier), 0.003f * std::pow(0.98f, static_cast<float>(soldier->m_DeathSteps)), 1e-7f);
    EXPECT_EQ(soldier->GetScale(), 1.5f);
}

}  // namespace death_shrink_test
