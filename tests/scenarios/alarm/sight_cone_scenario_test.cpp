// A guard's sight, as a table: the user's soldier, firing no shot, stands
// 3.5 m from a guard at eight bearings round the guard's facing and at two
// heights (his feet a metre above the floor and a metre below it, held
// there each frame); the guard raises the alarm exactly where his sight
// cone says he is seen: everywhere in front of his head, nowhere behind
// it, whether the user's soldier stands higher or lower than his eye. Every
// other soldier is taken out of the AI world at the first frame, so that
// the guard alone decides.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ai/core/engine/flat_api.h"
#include "demo/application/skirmhold_application.h"
#include "framework/characters/character.h"
#include "tests/scenarios/scenario_harness.h"
#include "tests/scenarios/soldiers/soldier_watch.h"

namespace sightcone {

using scenario::FrameRecord;
using scenario::RunOptions;
using EState = CStateBrain::EState;

// The guard: the eighth enemy (the first guard) moved to the open yard.
constexpr int kSightGuard = 8;
constexpr float kGuardX = -2.0f;
constexpr float kGuardZ = -15.0f;
// Every soldier starts facing heading 100 degrees.
constexpr float kFacingX = 0.98480775f;
constexpr float kFacingZ = -0.17364818f;
constexpr float kSightDistance = 3.5f;
constexpr int kSightFrames = 60;  // the brains' first second, then a second more

struct SightCase {
    float bearing;  // degrees off the guard's facing
    float feetY;    // the user's soldier's feet
};

class SightConeScenario : public scenario::ScenarioTest {
protected:
    // Whether the guard took up the attack.
    bool Alarmed(const SightCase& c) {
        const float radians = c.bearing * 3.14159265f / 180.0f;
        const float dx = kFacingX * std::cos(radians) - kFacingZ * std::sin(radians);
        const float dz = kFacingX * std::sin(radians) + kFacingZ * std::cos(radians);
        const QfVector3 held{kGuardX + kSightDistance * dx, c.feetY, kGuardZ + kSightDistance * dz};
        RunOptions options;
        options.configEdits = {{scenario::WrittenStart("10", "14"), scenario::Start(kGuardX, kGuardZ)},
                               {scenario::WrittenStart("0", "-26"), scenario::Start(held.x, held.z)},
                               {"<Hud/>", ""},
                               {"farClip=\"3000\"", "farClip=\"0.2\""}};
        options.frames = kSightFrames;
        bool alarmed = false;
        int frames = 0;
        options.onFrame = [&](const FrameRecord& f, CSkirmholdApplication& game) {
            ++frames;
            if (f.index == 0) {
                for (int i = 1; i <= scenario::kEnemies; ++i) {
                    if (i != kSightGuard && game.GetEntity(i) != nullptr) {
                        Tavo::AiRemoveEntity(game.GetAiWorld(), game.GetEntity(i));
                    }
                }
            }
            CCharacter* player = game.GetCharacter(0);
            ASSERT_NE(player, nullptr);
            player->SetPosition(&held);
            const CStateBrain* guard = scenario::StateBrainOf(game.GetEntity(kSightGuard));
            ASSERT_NE(guard, nullptr);
            ASSERT_GE(guard->GetRole(), 7);
            ASSERT_LE(guard->GetRole(), 10);
            if (guard->GetState() == EState::kAttack) alarmed = true;
        };
        const scenario::RunRecord run = Run(options);
        EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
        EXPECT_EQ(frames, kSightFrames);
        return alarmed;
    }

    void Check(float feetY) {
        for (int k = 0; k < 8; ++k) {
            const SightCase c{22.5f + 45.0f * static_cast<float>(k), feetY};
            const bool inFront = std::cos(c.bearing * 3.14159265f / 180.0f) > 0.0f;
            EXPECT_EQ(Alarmed(c), inFront) << "the user's soldier at " << c.bearing << " degrees, feet at " << feetY;
        }
    }
};

TEST_F(SightConeScenario, AboveTheGuardsEyeHeIsSeenInFrontAndNeverBehind) { Check(1.0f); }
TEST_F(SightConeScenario, BelowTheGuardsEyeHeIsSeenInFrontAndNeverBehind) { Check(-1.0f); }

}  // namespace sightcone
