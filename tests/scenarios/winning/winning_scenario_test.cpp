// Every enemy killed: the thirteen red soldiers of the level fall one after
// another; each leaves the AI world in the frame that sees its health gone
// and counts once, the kill text goes "Enemy Killed 0", "Enemy Killed 1",
// "Enemies Killed 2" ... "Enemies Killed 13" and stays there. That is all
// the game does about it: no message, no end; the fallen stay in the game
// world shrunk, the user's soldier plays on as the AI world's last entity.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "demo/application/skirmhold_application.h"
#include "framework/characters/character.h"
#include "graphics/core/frames/frame.h"
#include "tests/scenarios/scenario_harness.h"

namespace {

using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::RunRecord;
using scenario::Script;
namespace scan = scenario::scan;

constexpr int kEnemies = 13;

struct Roll {
    int kills;
    int entities;  // soldiers still in the AI world
    int dead;      // enemies whose shrinking is over
    int inWorld;   // enemies still in the game world
    float enemyHealth[kEnemies + 1];
    QfVector3 player;
};

class WinningScenario : public scenario::ScenarioTest {};

TEST_F(WinningScenario, ThirteenKillsAreCountedAndTheGamePlaysOn) {
    // Enemy k takes a rifle hit (5 health) every frame from frame 4 + 2k:
    // its tenth, from 50, kills it; the kills come two frames apart.
    constexpr int kFirstHit = 6;
    constexpr int kFrames = 90;
    RunOptions options;
    options.configEdits = {{"<Hud/>", ""}};
    // The user walks a little after the last kill: the game still answers.
    options.script.Hold(70, 10, scan::kUp);
    options.frames = kFrames;
    std::vector<Roll> rolls;
    options.onFrame = [&](const FrameRecord& f, CSkirmholdApplication& game) {
        Roll r{};
        r.kills = game.GetKillCount();
        for (int i = 0; i < game.GetCharacterCount(); ++i) r.entities += game.GetEntity(i) != nullptr ? 1 : 0;
        for (int k = 1; k <= kEnemies; ++k) {
            CCharacter* c = game.GetCharacter(k);
            r.dead += c->m_Dead ? 1 : 0;
            r.inWorld += c->m_InWorld != 0 ? 1 : 0;
            r.enemyHealth[k] = c->m_Health;
            const int first = kFirstHit + 2 * (k - 1);
            if (f.index >= first && f.index < first + 12) c->TakeHit();
        }
        r.player = game.GetCharacter(0)->GetFrame()->modelling.pos;
        rolls.push_back(r);
    };
    const RunRecord run = Run(options);
    ASSERT_EQ(run.characterCount, kEnemies + 1);
    ASSERT_EQ(rolls.size(), static_cast<std::size_t>(kFrames));
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
    EXPECT_EQ(run.result, 0);
    EXPECT_FALSE(run.exitedFromInside);
    ASSERT_EQ(static_cast<int>(run.frames.size()), kFrames);

    for (int i = 1; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Roll& now = rolls[static_cast<std::size_t>(i)];
        const Roll& before = rolls[static_cast<std::size_t>(i) - 1];
        // A soldier whose health the last frame took leaves the AI world in
        // this one and counts once; two never fall in one frame.
        int fallen = 0;
        for (int k = 1; k <= kEnemies; ++k) fallen += before.enemyHealth[k] > 0.0f && now.enemyHealth[k] <= 0.0f;
        EXPECT_LE(fallen, 1);
        EXPECT_EQ(now.kills + now.entities, kEnemies + 1);
        EXPECT_GE(now.kills, before.kills);
        EXPECT_LE(now.kills - before.kills, 1);
        const std::string kills = now.kills < 2 ? "Enemy Killed " + std::to_string(now.kills)
                                                : "Enemies Killed " + std::to_string(now.kills);
        EXPECT_TRUE(run.frames[static_cast<std::size_t>(i)].Printed(kills)) << kills;
        EXPECT_EQ(now.inWorld, kEnemies);
    }
    // The kills, two frames apart, the last before frame 50.
    int thirteenth = -1;
    for (int i = 0; i < kFrames && thirteenth < 0; ++i) {
        if (rolls[static_cast<std::size_t>(i)].kills == kEnemies) thirteenth = i;
    }
    ASSERT_GE(thirteenth, 0) << "the count never reached 13";
    EXPECT_EQ(thirteenth, kFirstHit + 2 * (kEnemies - 1) + 10);
    EXPECT_EQ(rolls[static_cast<std::size_t>(thirteenth) - 2].kills, kEnemies - 1);
    // Nothing more to count, nothing ends: the text stays, every fallen
    // soldier finished shrinking, the user's soldier is the last entity
    // and still walks.
    const Roll& last = rolls.back();
    EXPECT_EQ(last.kills, kEnemies);
    EXPECT_EQ(last.entities, 1);
    EXPECT_EQ(last.dead, kEnemies);
    EXPECT_TRUE(run.frames.back().Printed("Enemies Killed 13"));
    EXPECT_TRUE(run.frames.back().gameUpdated);
    const QfVector3& from = rolls[69].player;
    const QfVector3& to = last.player;
    EXPECT_GT(std::hypot(to.x - from.x, to.z - from.z), 0.3f);
}

}  // namespace
