// A team-mate in the line of fire stops the shot: after the patrol's alarm,
// once an attack-team member fires from its attack position, another member
// is held on the line between it and the user's soldier. The shooter fires
// nothing while the line is blocked: it leaves its position for cover at
// once, and when it comes back to it still blocked, leaves again at once.
// Once the team-mate is taken off the line, it attacks and fires again.
#include <gtest/gtest.h>

#include <vector>

#include "demo/application/skirmhold_application.h"
#include "framework/characters/character.h"
#include "graphics/core/frames/frame.h"
#include "tests/scenarios/scenario_harness.h"
#include "tests/scenarios/soldiers/soldier_watch.h"

namespace {

using scenario::AiLook;
using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::SoldierLook;
using Fight = CSkirmholdAgent::EState;

constexpr int kMembers = 7;       // characters 1 to 7
constexpr int kBlockFrames = 105;  // 3.5 s
constexpr int kAfterFrames = 150;  // 8 s: cover, its wait and the way back
constexpr int kLastFrame = 380;
constexpr float kAhead = 0.4f;  // of the way from the shooter to the target

class LineOfFireScenario : public scenario::ScenarioTest {};

TEST_F(LineOfFireScenario, ATeamMateInTheLineOfFireStopsTheShotUntilTheLineIsClear) {
    std::vector<AiLook> looks;
    int shooter = -1;
    int mate = -1;
    int blockFrom = -1;  // the first frame the team-mate stands in the line
    QfVector3 mateWas{};
    RunOptions options;
    scenario::WalkIntoThePatrolsSight(options);
    options.frames = kLastFrame;
    options.onFrame = [&](const FrameRecord& frame, CSkirmholdApplication& game) {
        looks.push_back(scenario::LookAtSoldiers(game));
        const AiLook& look = looks.back();
        if (shooter < 0) {
            // The first member that fires from B.
            for (int i = 1; i <= kMembers && shooter < 0; ++i) {
                const SoldierLook& s = look.soldiers[static_cast<std::size_t>(i)];
                if (s.fight == Fight::kAttack && s.shot) shooter = i;
            }
            if (shooter < 0) return;
            mate = shooter == 1 ? 2 : 1;
            mateWas = game.GetCharacter(mate)->GetFrame()->modelling.pos;
            blockFrom = frame.index + 1;
        }
        if (frame.index + 1 >= blockFrom + kBlockFrames) {
            // The line is cleared once: the team-mate goes back where it
            // was taken from, and its brain has it again.
            if (frame.index + 1 == blockFrom + kBlockFrames) game.GetCharacter(mate)->SetPosition(&mateWas);
            return;
        }
        // On the line, ahead of the shooter, for the next frame's thinking.
        const SoldierLook& s = look.soldiers[static_cast<std::size_t>(shooter)];
        const QfVector3 on{s.position.x + kAhead * (look.player.x - s.position.x), s.feet.y,
                           s.position.z + kAhead * (look.player.z - s.position.z)};
        game.GetCharacter(mate)->SetPosition(&on);
    };
    const scenario::RunRecord run = Run(options);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
    ASSERT_EQ(static_cast<int>(looks.size()), kLastFrame);
    ASSERT_GT(shooter, 0);
    ASSERT_LT(blockFrom + kBlockFrames + kAfterFrames, kLastFrame) << "the first shot from B came at " << blockFrom;
    const auto at = [&](int f) -> const SoldierLook& {
        return looks[static_cast<std::size_t>(f)].soldiers[static_cast<std::size_t>(shooter)];
    };

    // Blocked: no shot. The attack it was in ends at once for cover (its
    // time was not over), on the same edge; the one it returns to B for
    // ends at its first think.
    const float attackEnd = at(blockFrom - 1).endTime;
    EXPECT_EQ(at(blockFrom).fight, Fight::kGoToHidingPosition);
    EXPECT_EQ(at(blockFrom).edge, at(blockFrom - 1).edge);
    EXPECT_LT(looks[static_cast<std::size_t>(blockFrom)].aiTime, attackEnd);
    int cut = 0;
    for (int f = blockFrom; f < blockFrom + kBlockFrames; ++f) {
        EXPECT_FALSE(at(f).shot) << "soldier " << shooter << " frame " << f;
        if (at(f).fight != Fight::kAttack) continue;
        ++cut;
        EXPECT_EQ(at(f + 1).fight, Fight::kGoToHidingPosition) << "soldier " << shooter << " frame " << f;
        EXPECT_LT(looks[static_cast<std::size_t>(f) + 1].aiTime, at(f).endTime) << "soldier " << shooter << " frame " << f;
    }
    EXPECT_EQ(cut, 1) << "soldier " << shooter << " came back to B once while blocked";

    // Clear: it attacks from B again and fires.
    int firesAgain = -1;
    for (int f = blockFrom + kBlockFrames; f < kLastFrame && firesAgain < 0; ++f) {
        if (at(f).fight == Fight::kAttack && at(f).shot) firesAgain = f;
    }
    EXPECT_GE(firesAgain, 0) << "soldier " << shooter << " never fired again after frame "
                             << blockFrom + kBlockFrames;
}

}  // namespace
