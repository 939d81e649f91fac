// The near attack: after the patrol alarm, once a member has reached its
// attack position, the user's soldier is put 2 m from that position towards
// where he stood. The team sends a member to an attack position less than
// 5 m from him, and that attack lasts the near half second plus the random
// part the member drew for it (up to a second, crouched when below half of
// it), exactly; every attack of the run lasts the time its distance gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "demo/application/skirmhold_application.h"
#include "demo/brains/state_brain.h"
#include "framework/characters/character.h"
#include "graphics/core/frames/frame.h"
#include "tests/scenarios/scenario_harness.h"
#include "tests/scenarios/soldiers/soldier_watch.h"

// Its own names: the test files are compiled in batches.
namespace near_attack {
namespace {

using scenario::AiLook;
using scenario::FrameRecord;
using scenario::RunOptions;
using Fight = CSkirmholdAgent::EState;

constexpr int kMembers = 7;   // characters 1 to 7
constexpr int kFrames = 155;  // the near attack starts at frame 149
constexpr int kPlayerStill = 110;  // he has stood still since frame 90
constexpr float kPutAway = 2.0f;   // from the attack position, towards him

struct Arrival {
    int member;
    int frame;
    float distance;  // to the user's soldier
    float time;      // from the arrival to the attack's end
    float draw;      // the random part the member drew for this attack
    bool crouched;
};

class NearAttackScenario : public scenario::ScenarioTest {};

TEST_F(NearAttackScenario, AnAttackFromWithinFiveMetresLastsHalfASecondAndItsRandomPart) {
    RunOptions options;
    scenario::WalkIntoThePatrolsSight(options);
    options.frames = kFrames;
    // On this seed the near attack is soldier 5's at frame 149, 3.7 m from
    // the user's soldier, standing, with a random part of 0.755 s (1.255 s
    // in all); a time that still counted the distance below 5 m would be
    // 0.234 s shorter.
    options.seed = 6;
    std::vector<AiLook> looks;
    std::vector<Arrival> arrivals;
    int put = -1;
    options.onFrame = [&](const FrameRecord& f, CSkirmholdApplication& game) {
        looks.push_back(scenario::LookAtSoldiers(game));
        if (looks.size() < 2) return;
        const AiLook& now = looks.back();
        const AiLook& was = looks[looks.size() - 2];
        for (int i = 1; i <= kMembers; ++i) {
            const scenario::SoldierLook& s = now.soldiers[static_cast<std::size_t>(i)];
            if (s.fight != Fight::kAttack || was.soldiers[static_cast<std::size_t>(i)].fight == Fight::kAttack) continue;
            const CStateBrain* brain = scenario::StateBrainOf(game.GetEntity(i));
            const float d = std::sqrt(Tavo::Vec3LengthSquared(Tavo::Vec3Subtract(now.player, s.position)));
            const CSkirmholdAgent* agent = brain->GetSkirmholdAgent();
            arrivals.push_back(
                Arrival{i, f.index, d, s.endTime - now.aiTime, agent->GetAttackDraw(), agent->CrouchesWhileAttacking()});
            if (put >= 0 || f.index < kPlayerStill) continue;
            // Put him beside the position the member fires from.
            const float dx = now.player.x - s.b.x;
            const float dz = now.player.z - s.b.z;
            const float length = std::hypot(dx, dz);
            CCharacter* player = game.GetCharacter(0);
            const QfVector3 at{s.b.x + kPutAway * dx / length, player->GetFrame()->modelling.pos.y,
                               s.b.z + kPutAway * dz / length};
            player->SetPosition(&at);
            put = f.index;
        }
    };
    const scenario::RunRecord run = Run(options);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
    ASSERT_EQ(static_cast<int>(looks.size()), kFrames);
    ASSERT_GE(put, 0) << "no member reached its attack position after frame " << kPlayerStill;

    int near = 0;
    for (const Arrival& a : arrivals) {
        SCOPED_TRACE("soldier " + std::to_string(a.member) + " frame " + std::to_string(a.frame) + " at " +
                     std::to_string(a.distance) + " m");
        // 0.5 s + 4.5 s x (d - 5 m) / 25 m, d kept within 5 and 30 m, plus
        // r in [0, 1]: crouched for r below 0.5.
        EXPECT_GE(a.draw, 0.0f);
        EXPECT_LE(a.draw, 1.0f);
        EXPECT_EQ(a.crouched, a.draw < 0.5f);
        if (a.distance < 4.9f) {
            // Near: the distance no longer counts, so the time is the half
            // second and the draw, exactly.
            ++near;
            EXPECT_NEAR(a.time, 0.5f + a.draw, 1e-4f) << "drew " << a.draw;
            EXPECT_GE(a.time, a.crouched ? 0.5f : 1.0f - 1e-3f);
            EXPECT_LT(a.time, a.crouched ? 1.0f : 1.5f + 1e-3f);
            continue;
        }
        constexpr float kDistanceSlack = 0.02f;  // the soldier's last step before his think
        const float base = 0.5f + 4.5f * (std::min(std::max(a.distance, 5.0f), 30.0f) - 5.0f) / 25.0f;
        EXPECT_GE(a.time, base + (a.crouched ? 0.0f : 0.5f) - kDistanceSlack);
        EXPECT_LE(a.time, base + (a.crouched ? 0.5f : 1.0f) + kDistanceSlack);
    }
    EXPECT_GE(near, 1) << "no attack from within 5 m";
}

}  // namespace
}  // namespace near_attack
