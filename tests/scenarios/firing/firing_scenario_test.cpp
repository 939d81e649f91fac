// The user's soldier firing in the first-person view (C pressed once) at
// two red soldiers standing in line straight ahead of him: a shot every
// 0.15 s of trigger, 5 health a hit, the tenth hit takes the soldier out of
// the AI world in that frame, he shrinks for half a second and stays in the
// game world, shots then reach the one behind him, and the kill text goes
// "Enemy Killed 0", "Enemy Killed 1", "Enemies Killed 2". A soldier out of
// the rifle's reach takes nothing and no sparks fly; each tracer leaves
// flight after its 30 m, so a trigger held past 32 shots never finds the
// rifle's 32 tracers all in flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "demo/application/skirmhold_application.h"
#include "framework/characters/character.h"
#include "graphics/core/frames/frame.h"
#include "framework/weapon/bullet.h"
#include "framework/weapon/character_weapon.h"
#include "framework/weapon/spark_emitter.h"
#include "tests/scenarios/scenario_harness.h"

namespace {

using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::RunRecord;
using scenario::Script;
namespace scan = scenario::scan;

// The user's soldier at the west wall facing east (his start heading, 100
// degrees), the three patrols on the platform out of sight, two sentries
// (they move only on a patrol's alarm) ahead of him.
std::string Soldiers(float firstAhead, float secondAhead) {
    // His facing at heading 100.
    const float ax = 0.98480775f;
    const float az = -0.17364818f;
    auto at = [&](float d) {
        return "<InitialPosition x=\"" + std::to_string(-28.0f + ax * d) + "\" y=\"0\" z=\"" + std::to_string(az * d) +
               "\"/>";
    };
    return "<Characters number=\"6\"/>"
           "<InitialPosition x=\"-28\" y=\"0\" z=\"0\"/>"
           "<InitialPosition x=\"20\" y=\"3\" z=\"25\"/>"
           "<InitialPosition x=\"24\" y=\"3\" z=\"25\"/>"
           "<InitialPosition x=\"22\" y=\"3\" z=\"20\"/>" +
           at(firstAhead) + at(secondAhead);
}

struct Look {
    bool shot;          // the player's rifle fired in this frame
    int tracers;        // the player's rifle's tracers in flight
    int sparks;         // impacts that emitted sparks in this frame
    float health[2];    // of the two sentries
    bool inAi[2];       // their entities are in the AI world
    bool inWorld[2];    // their characters in the game world
    bool dead[2];
    int shrinkSteps[2];
    float moved[2];     // metres from where they started
};

class FiringScenario : public scenario::ScenarioTest {
protected:
    // `poke`, when given, acts on the game at the end of each frame, before
    // the frame is looked at.
    std::vector<Look> Fire(float firstAhead, float secondAhead, int triggerFrame, int frames, RunRecord* record,
                           const std::function<void(int, CSkirmholdApplication&)>& poke = nullptr) {
        RunOptions options;
        options.configEdits = {{"<Characters number=\"14\"/>", Soldiers(firstAhead, secondAhead)}, {"<Hud/>", ""}};
        options.script.Press(2, scan::kC).RawButton(triggerFrame, true, true);
        options.frames = frames;
        std::vector<Look> looks;
        int hitRing = gHitSparkRing;
        int worldRing = gWorldSparkRing;
        QfVector3 start[2] = {};
        options.onFrame = [&](const FrameRecord& f, CSkirmholdApplication& game) {
            if (poke) poke(f.index, game);
            Look look{};
            const CCharacterWeapon* rifle = game.GetCharacter(0)->m_Weapon;
            look.shot = rifle->m_Trigger && rifle->m_FireTimer == 0.0f;
            look.tracers = 0;
            for (const CBullet& b : rifle->m_Bullets) look.tracers += b.m_InFlight ? 1 : 0;
            look.sparks = (gHitSparkRing - hitRing + kSparkRingSize) % kSparkRingSize +
                          (gWorldSparkRing - worldRing + kSparkRingSize) % kSparkRingSize;
            hitRing = gHitSparkRing;
            worldRing = gWorldSparkRing;
            for (int k = 0; k < 2; ++k) {
                const CCharacter* c = game.GetCharacter(4 + k);
                const QfVector3& p = c->GetFrame()->modelling.pos;
                if (f.index == 0) start[k] = p;
                look.health[k] = c->m_Health;
                look.inAi[k] = game.GetEntity(4 + k) != nullptr;
                look.inWorld[k] = c->m_InWorld != 0;
                look.dead[k] = c->m_Dead;
                look.shrinkSteps[k] = c->m_DeathSteps;
                const float dx = p.x - start[k].x;
                const float dz = p.z - start[k].z;
                look.moved[k] = dx * dx + dz * dz;
            }
            looks.push_back(look);
        };
        *record = Run(options);
        EXPECT_TRUE(record->boxes.empty()) << record->boxes.front().text;
        EXPECT_EQ(static_cast<int>(looks.size()), frames);
        return looks;
    }
};

constexpr int kTrigger = 6;

TEST_F(FiringScenario, TwoSoldiersInLineFallToTenShotsEach) {
    RunRecord run;
    const std::vector<Look> looks = Fire(8.0f, 12.0f, kTrigger, 150, &run);
    ASSERT_EQ(looks.size(), 150u);
    std::vector<int> shots;
    int firstKill = -1;
    int secondKill = -1;
    for (int i = 0; i < 150; ++i) {
        const Look& l = looks[static_cast<std::size_t>(i)];
        if (l.shot) shots.push_back(i);
        if (firstKill < 0 && l.health[0] <= 0.0f) firstKill = i;
        if (secondKill < 0 && l.health[1] <= 0.0f) secondKill = i;
        // They stood where they were put.
        EXPECT_LT(l.moved[0], 0.01f) << "frame " << i;
        EXPECT_LT(l.moved[1], 0.01f) << "frame " << i;
    }
    // The kill texts, frame by frame (a kill that never came: the text
    // before it throughout).
    for (int i = 0; i < 150; ++i) {
        const FrameRecord& f = run.frames[static_cast<std::size_t>(i)];
        const bool first = firstKill >= 0 && i >= firstKill;
        const bool second = secondKill >= 0 && i >= secondKill;
        const char* kills = second ? "Enemies Killed 2" : first ? "Enemy Killed 1" : "Enemy Killed 0";
        EXPECT_TRUE(f.Printed(kills)) << "frame " << i;
        EXPECT_TRUE(f.Printed("Health 10000000")) << "frame " << i;
    }
    // A shot every 0.15 s of trigger (the fifth frame of 33 ms), the first
    // after 0.15 s: six in the first second.
    ASSERT_GE(shots.size(), 6u);
    EXPECT_EQ(shots[0], kTrigger + 4);
    for (std::size_t k = 1; k < shots.size(); ++k) EXPECT_EQ(shots[k] - shots[k - 1], 5);
    int inFirstSecond = 0;
    for (int s : shots) inFirstSecond += s < kTrigger + 30 ? 1 : 0;
    EXPECT_EQ(inFirstSecond, 6);
    // 5 health a hit from 50: the tenth shot kills the first.
    ASSERT_GE(firstKill, 0);
    EXPECT_EQ(firstKill, shots[9]);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(looks[static_cast<std::size_t>(shots[static_cast<std::size_t>(k)])].health[0], 50.0f - 5.0f * (k + 1));
    }
    // Out of the AI world in the frame of the kill, still in the game
    // world, shrinking for half a second, then dead.
    EXPECT_TRUE(looks[static_cast<std::size_t>(firstKill) - 1].inAi[0]);
    EXPECT_FALSE(looks[static_cast<std::size_t>(firstKill)].inAi[0]);
    EXPECT_TRUE(looks.back().inWorld[0]);
    int deadAt = -1;
    for (int i = firstKill; i < 150 && deadAt < 0; ++i) {
        if (looks[static_cast<std::size_t>(i)].dead[0]) deadAt = i;
    }
    EXPECT_GE(deadAt - firstKill, 14);
    EXPECT_LE(deadAt - firstKill, 16);
    // One step of 0.98 for each 1/200 s at zero health: past a hundred
    // when he is dead, the last frame's steps included.
    EXPECT_GT(looks[static_cast<std::size_t>(deadAt)].shrinkSteps[0], 100);
    EXPECT_LE(looks[static_cast<std::size_t>(deadAt)].shrinkSteps[0], 107);
    EXPECT_LT(looks[static_cast<std::size_t>(deadAt) - 1].shrinkSteps[0], 101);
    // Shots go on into the dying one, then past the dead one into the
    // second, who falls to his tenth hit.
    ASSERT_GE(secondKill, 0);
    int hitsOnSecond = 0;
    for (std::size_t k = 0; k < shots.size() && shots[k] <= secondKill; ++k) {
        const std::size_t at = static_cast<std::size_t>(shots[k]);
        if (at > 0 && looks[at].health[1] < looks[at - 1].health[1]) ++hitsOnSecond;
        if (static_cast<int>(at) < deadAt) {
            EXPECT_EQ(looks[at].health[1], 50.0f);
        }
    }
    EXPECT_EQ(hitsOnSecond, 10);
    EXPECT_FALSE(looks[static_cast<std::size_t>(secondKill)].inAi[1]);
    // Every shot sparked where it landed.
    for (int s : shots) {
        if (s <= secondKill) {
            EXPECT_EQ(looks[static_cast<std::size_t>(s)].sparks, 1) << "frame " << s;
        }
    }

}

// The trigger held for 5.8 s at a soldier 50 m away: nothing hit, no
// sparks, and every tracer flies its 30 m and leaves flight, so the
// rifle's 32 tracers never run out: the shots keep their pace after the
// 32nd (when tracers that never landed would have used every one up).
TEST_F(FiringScenario, ASoldierOutOfReachTakesNothingAndNoSparksFly) {
    RunRecord run;
    constexpr int kHeld = 176;
    const std::vector<Look> looks = Fire(50.0f, 55.0f, kTrigger, kTrigger + kHeld, &run);
    ASSERT_EQ(static_cast<int>(looks.size()), kTrigger + kHeld);
    std::vector<int> shots;
    int most = 0;
    for (int i = 0; i < kTrigger + kHeld; ++i) {
        const Look& l = looks[static_cast<std::size_t>(i)];
        if (l.shot) shots.push_back(i);
        EXPECT_EQ(l.sparks, 0) << "frame " << i;
        EXPECT_EQ(l.health[0], 50.0f) << "frame " << i;
        EXPECT_LE(l.tracers, kWeaponBullets) << "frame " << i;
        // A tracer flies 30 m at 40 m/s, 1.32 m a frame: past its 30 m in
        // its 23rd frame, when it leaves flight. A shot leaves every fifth
        // frame: the tracers in flight are those of the last 22 frames.
        int recent = 0;
        for (int s : shots) recent += s > i - 22 ? 1 : 0;
        EXPECT_EQ(l.tracers, recent) << "frame " << i;
        most = std::max(most, l.tracers);
    }
    EXPECT_EQ(most, 5);
    int inFirstSecond = 0;
    for (int s : shots) inFirstSecond += s < kTrigger + 30 ? 1 : 0;
    EXPECT_EQ(inFirstSecond, 6);
    ASSERT_GT(shots.size(), static_cast<std::size_t>(kWeaponBullets));
    for (std::size_t k = 1; k < shots.size(); ++k) EXPECT_EQ(shots[k] - shots[k - 1], 5) << "shot " << k;
}

// Every one of the rifle's 32 tracers in flight, each put there a second
// short of its range (as tracers that never landed would stay): the trigger
// held at the soldier 8 m ahead fires nothing, hits nothing and sparks
// nothing until they leave flight; the next shot after that hits him.
TEST_F(FiringScenario, WithAllThirtyTwoTracersInFlightTheRifleFiresNothingUntilOneLeaves) {
    constexpr int kFill = kTrigger - 2;
    constexpr int kFrames = 50;
    RunRecord run;
    const std::vector<Look> looks =
        Fire(8.0f, 12.0f, kTrigger, kFrames, &run, [](int frame, CSkirmholdApplication& game) {
            if (frame != kFill) return;
            // Straight up from high above him, out of everyone's way.
            CCharacter* player = game.GetCharacter(0);
            QfVector3 from = player->GetFrame()->modelling.pos;
            from.y += 50.0f;
            const QfVector3 up{0.0f, 1.0f, 0.0f};
            const QfVector3 side{1.0f, 0.0f, 0.0f};
            for (CBullet& b : player->m_Weapon->m_Bullets) {
                if (!b.m_InFlight) b.Init(from, side, up, QfVector3{0.0f, 0.0f, 1.0f}, CBullet::kSpeed * 1.0f);
            }
        });
    ASSERT_EQ(static_cast<int>(looks.size()), kFrames);
    int left = -1;  // the first frame with a tracer out of flight
    int hit = -1;   // the first hit
    for (int i = kFill; i < kFrames; ++i) {
        const Look& l = looks[static_cast<std::size_t>(i)];
        if (left < 0 && l.tracers < kWeaponBullets) left = i;
        if (hit < 0 && l.health[0] < 50.0f) hit = i;
        if (left < 0) {
            EXPECT_EQ(l.tracers, kWeaponBullets) << "frame " << i;
            EXPECT_EQ(l.sparks, 0) << "frame " << i;
            EXPECT_EQ(l.health[0], 50.0f) << "frame " << i;
        }
    }
    // The tracers fly their second (30 frames of 33 ms and the one that
    // passes the range), meanwhile the trigger's timer ran out five times.
    ASSERT_GE(left, kFill + 30);
    EXPECT_LE(left, kFill + 32);
    ASSERT_GE(hit, left) << "a shot hit while every tracer was in flight";
    // The first shot after: within a fire interval (five frames), one
    // tracer, one burst of sparks, 5 health.
    EXPECT_LE(hit - left, 5);
    EXPECT_EQ(looks[static_cast<std::size_t>(hit)].tracers, 1);
    EXPECT_EQ(looks[static_cast<std::size_t>(hit)].sparks, 1);
    EXPECT_EQ(looks[static_cast<std::size_t>(hit)].health[0], 45.0f);
}

}  // namespace
