// The level's furniture met by the user's soldier in the game: a teleporter
// he walks into puts him at its exit, the bumper throws him up and back
// (-6, 12, 0), the laser beam by the yard's north wall is off for two
// seconds and on for one. (The lift, its switch and the swing door have
// scenarios of their own: lift/, switch/, door/.)
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "demo/application/skirmhold_application.h"
#include "framework/characters/character.h"
#include "framework/application/framework_globals.h"
#include "framework/lasers/laser_beam.h"
#include "framework/world/game_world.h"
#include "graphics/core/frames/frame.h"
#include "tests/scenarios/scenario_harness.h"

namespace {

using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::RunRecord;
using scenario::Script;
namespace scan = scenario::scan;

struct Seen {
    QfVector3 position;  // the user's soldier's feet
    bool laserOn;
    float step;
};

class FurnitureScenario : public scenario::ScenarioTest {
protected:
    // The user's soldier alone, starting at the point.
    std::vector<Seen> Play(const QfVector3& start, Script script, int frames) {
        RunOptions options;
        options.configEdits = {{"<Characters number=\"14\"/>",
                                "<Characters number=\"1\"/><InitialPosition x=\"" + std::to_string(start.x) +
                                    "\" y=\"" + std::to_string(start.y) + "\" z=\"" + std::to_string(start.z) + "\"/>"},
                               {"<Hud/>", ""}};
        options.script = std::move(script);
        options.frames = frames;
        std::vector<Seen> seen;
        options.onFrame = [&seen](const FrameRecord& f, CSkirmholdApplication& game) {
            const CLaserBeam* laser = gWorld->GetLaserBeamCount() > 0 ? gWorld->GetLaserBeam(0) : nullptr;
            seen.push_back(Seen{game.GetCharacter(0)->GetFrame()->modelling.pos, laser != nullptr && laser->IsOn(),
                                f.step});
        };
        const RunRecord run = Run(options);
        EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
        EXPECT_EQ(static_cast<int>(seen.size()), frames);
        return seen;
    }
};

float Distance(const QfVector3& a, float x, float z) { return std::hypot(a.x - x, a.z - z); }

TEST_F(FurnitureScenario, ATeleporterPutsTheSoldierWhoWalksInAtItsExit) {
    // Two metres short of the west teleporter's entry (-26, -6), facing it
    // (his start heading), walking in.
    Script script;
    script.Hold(5, 40, scan::kUp);
    const std::vector<Seen> s = Play({-27.97f, 0.0f, -5.65f}, script, 50);
    ASSERT_EQ(s.size(), 50u);
    int jump = -1;
    for (std::size_t i = 1; i < s.size() && jump < 0; ++i) {
        if (Distance(s[i].position, s[i - 1].position.x, s[i - 1].position.z) > 10.0f) jump = static_cast<int>(i);
    }
    ASSERT_GE(jump, 0) << "never moved at once";
    const QfVector3& before = s[static_cast<std::size_t>(jump) - 1].position;
    // Within a metre of the entry when it took him, at the exit (26, -4)
    // after it.
    EXPECT_LT(Distance(before, -26.0f, -6.0f), 1.05f);
    EXPECT_GT(Distance(s[4].position, -26.0f, -6.0f), 1.5f);
    EXPECT_LT(Distance(s[static_cast<std::size_t>(jump)].position, 26.0f, -4.0f), 0.3f);
    // Taken once: he walks on from the exit, away from the east entry.
    EXPECT_LT(Distance(s.back().position, 26.0f, -4.0f), 1.5f);
    EXPECT_GT(Distance(s.back().position, 26.0f, -6.0f), 1.0f);
}

TEST_F(FurnitureScenario, TheBumperThrowsTheSoldierUpAndBack) {
    // Standing a metre and a half east of the bumper at (12, -12).
    const std::vector<Seen> s = Play({13.5f, 0.0f, -12.0f}, Script(), 40);
    ASSERT_EQ(s.size(), 40u);
    // He settles on the floor in the first frames.
    const float ground = s[2].position.y;
    int off = -1;
    for (std::size_t i = 3; i < s.size() && off < 0; ++i) {
        if (s[i].position.y > ground + 0.05f) off = static_cast<int>(i);
    }
    ASSERT_GE(off, 3) << "never left the ground";
    // A frame into the flight he moves along the push (-6, 12, 0) times the
    // step, the rise less what gravity took.
    const QfVector3& a = s[static_cast<std::size_t>(off)].position;
    const QfVector3& b = s[static_cast<std::size_t>(off) + 1].position;
    const float dt = s[static_cast<std::size_t>(off) + 1].step;
    EXPECT_NEAR(b.x - a.x, -6.0f * dt, 0.005f);
    EXPECT_GT(b.y - a.y, 10.0f * dt);
    EXPECT_LT(b.y - a.y, 12.0f * dt);
    EXPECT_NEAR(b.z - a.z, 0.0f, 0.001f);
    float highest = 0.0f;
    for (const Seen& x : s) highest = std::max(highest, x.position.y);
    EXPECT_GT(highest, 2.0f);
    EXPECT_LT(s.back().position.x, 11.5f - 2.0f);
}

TEST_F(FurnitureScenario, TheLaserIsOffTwoSecondsThenOnOne) {
    const std::vector<Seen> s = Play({0.0f, 0.0f, -26.0f}, Script(), 100);
    ASSERT_EQ(s.size(), 100u);
    // Its timer counts the world's steps from its start time (0) and starts
    // again at each switch: on once it passes 2 s off, off once it passes
    // 1 s on.
    float timer = 0.0f;
    bool on = false;
    int switches = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        timer += s[i].step;
        if (on && timer > 1.0f) {
            on = false;
            timer = 0.0f;
            ++switches;
        }
        if (!on && timer > 2.0f) {
            on = true;
            timer = 0.0f;
            ++switches;
        }
        EXPECT_EQ(s[i].laserOn, on) << "frame " << i;
    }
    EXPECT_EQ(switches, 2);
    EXPECT_FALSE(s[59].laserOn);
    EXPECT_TRUE(s[62].laserOn);
    EXPECT_FALSE(s[95].laserOn);
}

}  // namespace
