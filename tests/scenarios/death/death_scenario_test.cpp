// The user's soldier dies: with the guards alarmed and the level's thirteen
// soldiers about, his health runs out under rifle hits (1.5 each). In the
// frame that sees it gone his entity leaves the AI world, nothing is
// counted as a kill ("Enemy Killed 0" stays) and the health reads
// "Health   0"; he shrinks for half a second and is dead: the keys move him
// no more and his rifle stays silent. The game itself goes on: no message,
// no end, the soldiers keep their entities and the frames keep coming.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "demo/application/skirmhold_application.h"
#include "framework/characters/character.h"
#include "framework/weapon/character_weapon.h"
#include "graphics/core/frames/frame.h"
#include "tests/scenarios/scenario_harness.h"

namespace {

using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::RunRecord;
using scenario::Script;
namespace scan = scenario::scan;

struct Fate {
    float health;   // as the frame left it, before the scenario's hits
    bool entity;    // still in the AI world
    bool dead;
    int shrinkSteps;
    bool trigger;   // his rifle's trigger
    QfVector3 position;
    int kills;
    int enemyEntities;
};

class DeathScenario : public scenario::ScenarioTest {};

TEST_F(DeathScenario, TheUsersSoldierShrinksStopsAndTheGameGoesOn) {
    constexpr int kFrames = 120;
    constexpr int kHitsFrom = 10;  // ten hits of 1.5 from 15
    constexpr int kKeysFrom = 50;  // long after he is dead
    RunOptions options;
    options.configEdits = {{"<Hud/>", ""}};
    // After his death: run ahead, then aim and fire.
    options.script.Hold(kKeysFrom, 20, scan::kUp)
        .Hold(kKeysFrom, 20, scan::kRightShift)
        .Hold(kKeysFrom + 25, 30, scan::kLeftShift)
        .Hold(kKeysFrom + 30, 20, scan::kSpace);
    options.frames = kFrames;
    std::vector<Fate> fates;
    options.onFrame = [&](const FrameRecord& f, CSkirmholdApplication& game) {
        CCharacter* player = game.GetCharacter(0);
        Fate x{};
        x.health = player->m_Health;
        x.entity = game.GetEntity(0) != nullptr;
        x.dead = player->m_Dead;
        x.shrinkSteps = player->m_DeathSteps;
        x.trigger = player->m_Weapon->m_Trigger;
        x.position = player->GetFrame()->modelling.pos;
        x.kills = game.GetKillCount();
        for (int i = 1; i < game.GetCharacterCount(); ++i) x.enemyEntities += game.GetEntity(i) != nullptr ? 1 : 0;
        fates.push_back(x);
        // A guard hit once raises the alarm: the soldiers are after him.
        if (f.index == 2) game.GetCharacter(8)->TakeHit();
        // A player's health the enemies can take in ten hits, then the
        // hits, and more after his death.
        if (f.index == 0) player->m_Health = 15.0f;
        if (f.index >= kHitsFrom && f.index < kHitsFrom + 14) player->TakeHit();
    };
    const RunRecord run = Run(options);
    ASSERT_EQ(fates.size(), static_cast<std::size_t>(kFrames));
    ASSERT_EQ(run.frames.size(), static_cast<std::size_t>(kFrames));
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
    EXPECT_EQ(run.result, 0);
    EXPECT_FALSE(run.exitedFromInside);

    int gone = -1;  // the first frame that saw no health left
    int dead = -1;
    for (int i = 0; i < kFrames; ++i) {
        const Fate& x = fates[static_cast<std::size_t>(i)];
        if (gone < 0 && x.health <= 0.0f) gone = i;
        if (dead < 0 && x.dead) dead = i;
    }
    ASSERT_GT(gone, kHitsFrom) << "he never died";
    ASSERT_LE(gone, kHitsFrom + 10);
    ASSERT_GT(dead, gone);
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Fate& x = fates[static_cast<std::size_t>(i)];
        const FrameRecord& f = run.frames[static_cast<std::size_t>(i)];
        // His entity leaves the AI world in the frame that sees his health
        // gone (or the next, when a soldier updated after him shot last).
        if (i < gone) {
            EXPECT_TRUE(x.entity);
        }
        if (i > gone) {
            EXPECT_FALSE(x.entity);
        }
        EXPECT_GE(x.health, 0.0f);
        // His death is nobody's kill.
        EXPECT_EQ(x.kills, 0);
        EXPECT_TRUE(f.Printed("Enemy Killed 0"));
        if (i >= gone) {
            EXPECT_TRUE(f.Printed("Health   0"));
        }
        // The soldiers play on.
        EXPECT_EQ(x.enemyEntities, 13);
        EXPECT_TRUE(f.gameUpdated);
    }
    // Half a second of shrinking (200 steps of 0.98 a second), then dead.
    EXPECT_GE(dead - gone, 14);
    EXPECT_LE(dead - gone, 17);
    EXPECT_GT(fates[static_cast<std::size_t>(dead)].shrinkSteps, 100);
    // Dead: running, aiming and firing do nothing.
    const QfVector3& still = fates[kKeysFrom - 1].position;
    for (int i = kKeysFrom; i < kFrames; ++i) {
        const Fate& x = fates[static_cast<std::size_t>(i)];
        EXPECT_LT(std::hypot(x.position.x - still.x, x.position.z - still.z), 0.01f) << "frame " << i;
        EXPECT_FALSE(x.trigger) << "frame " << i;
    }
}

}  // namespace
