// The alarm passed on through the communication team, by what raised it:
// a patrol that sees the user's soldier walk out from behind cover raises
// the patrol alarm, and by the next frame every patrol and sentry attacks
// while the guards stay at their posts and the soldiers without team only
// hide; a guard shot in the back raises the guard alarm, and by the next
// frame every guard has joined the attack team and attacks while the
// sentries stay where they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "demo/application/skirmhold_application.h"
#include "tests/scenarios/scenario_harness.h"
#include "tests/scenarios/soldiers/soldier_watch.h"

namespace {

using scenario::AiLook;
using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::SoldierLook;
namespace scan = scenario::scan;
using EState = CStateBrain::EState;

// Roles by creation order (character i has role i - 1).
constexpr int kLastSentry = 6;
constexpr int kLastGuard = 10;

enum class Raised { kPatrolAlarm, kGuardAlarm };

struct Case {
    const char* name;
    RunOptions options;  // the configuration's edits and the input
    Raised raised;
    int firstAlarmed;  // the character who raises it
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    {
        Case c{"APatrolSeesHim", RunOptions(), Raised::kPatrolAlarm, scenario::kYardAlarmRaiser};
        scenario::WalkIntoThePatrolsSight(c.options);
        c.options.frames = 150;
        cases.push_back(c);
    }
    {
        // Five metres behind the westernmost guard (-20, 16), who faces
        // east as every soldier starts, the user's soldier fires at his back
        // in the first-person view (its shots reach as far as the camera
        // sees: the arena is drawn).
        const float ax = 0.98480775f;  // the start heading's forward
        const float az = -0.17364818f;
        Case c{"GuardShotInTheBack", RunOptions(), Raised::kGuardAlarm, 9};
        c.options.configEdits = {{scenario::WrittenStart("0", "-26"), scenario::Start(-20.0f - 5.0f * ax, 16.0f - 5.0f * az)},
                                 {"<Hud/>", ""}};
        c.options.script.Press(2, scan::kC).RawButton(6, true, true);
        c.options.frames = 75;
        cases.push_back(c);
    }
    return cases;
}

class AlarmScenario : public scenario::ScenarioTest {
protected:
    std::vector<AiLook> Play(const Case& c) {
        RunOptions options = c.options;
        std::vector<AiLook> looks;
        options.onFrame = [&looks](const FrameRecord&, CSkirmholdApplication& game) {
            looks.push_back(scenario::LookAtSoldiers(game));
        };
        const scenario::RunRecord run = Run(options);
        EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
        EXPECT_EQ(static_cast<int>(looks.size()), c.options.frames);
        return looks;
    }

    void Check(const Case& c);
};

void AlarmScenario::Check(const Case& c) {
    SCOPED_TRACE(c.name);
    const std::vector<AiLook> looks = Play(c);
    ASSERT_EQ(static_cast<int>(looks.size()), c.options.frames);
    const auto at = [&looks](int frame, int soldier) -> const SoldierLook& {
        return looks[static_cast<std::size_t>(frame)].soldiers[static_cast<std::size_t>(soldier)];
    };
    // The first frame with a soldier attacking: one soldier alone raised
    // the alarm.
    int first = -1;
    for (int f = 0; f < c.options.frames && first < 0; ++f) {
        for (int i = 1; i <= scenario::kEnemies; ++i) {
            if (at(f, i).state == EState::kAttack) first = f;
        }
    }
    ASSERT_GT(first, 0) << "nobody was alarmed";
    // The soldiers think in the order they were made: those after the one
    // who raised it heard it in the same frame, the others in the next.
    int raiser = 0;
    for (int i = scenario::kEnemies; i >= 1; --i) {
        if (at(first, i).state == EState::kAttack) raiser = i;
    }
    EXPECT_EQ(raiser, c.firstAlarmed);
    const int next = first + 1;
    ASSERT_LT(next + 10, c.options.frames);
    if (c.raised == Raised::kPatrolAlarm) {
        // From the next frame on: patrols and sentries attack as the team,
        // the guards stand, the soldiers without team attack alone: they
        // have no team, so they only hide and never fire.
        for (int f = next; f < c.options.frames; ++f) {
            for (int i = 1; i <= scenario::kEnemies; ++i) {
                const SoldierLook& s = at(f, i);
                const int role = i - 1;
                if (role <= kLastGuard && role > kLastSentry) {
                    EXPECT_EQ(s.state, EState::kGuard) << "soldier " << i << " frame " << f;
                    continue;
                }
                EXPECT_EQ(s.state, EState::kAttack) << "soldier " << i << " frame " << f;
                EXPECT_EQ(s.teamed, role <= kLastSentry) << "soldier " << i;
                if (role > kLastGuard) {
                    EXPECT_FALSE(s.shot) << "soldier " << i << " frame " << f;
                }
            }
        }
    } else {
        // The guard was hit just before he raised it.
        ASSERT_LT(at(first, c.firstAlarmed).health, at(0, c.firstAlarmed).health);
        for (int f = next; f < c.options.frames; ++f) {
            for (int i = 1; i <= scenario::kEnemies; ++i) {
                const SoldierLook& s = at(f, i);
                const int role = i - 1;
                if (role > kLastSentry && role <= kLastGuard) {
                    EXPECT_EQ(s.state, EState::kAttack) << "soldier " << i << " frame " << f;
                    EXPECT_TRUE(s.teamed) << "soldier " << i << " frame " << f;
                    EXPECT_GE(s.slot, 0) << "soldier " << i << " frame " << f << ": not in the attack team";
                } else if (f == next) {
                    // Nobody else took the guards' alarm.
                    EXPECT_NE(s.state, EState::kAttack) << "soldier " << i;
                }
            }
        }
    }
}

// One run a case.
TEST_F(AlarmScenario, APatrolThatSeesHimWakesThePatrolsAndSentries) { Check(Cases()[0]); }
TEST_F(AlarmScenario, AGuardShotWakesTheGuardsAlone) { Check(Cases()[1]); }

// The soldiers think, path-find, take their edges and fire on the AI's
// clock: the same input and seed give the same fight, frame for frame,
// bit for bit.
TEST_F(AlarmScenario, TheSameAlarmPlaysTheSameFightBitForBit) {
    struct Frame {
        std::uint64_t picture = 0;
        std::vector<std::string> texts;
        AiLook look;
    };
    const auto play = [this]() {
        RunOptions options = Cases()[0].options;
        std::vector<Frame> frames;
        options.onFrame = [&frames](const FrameRecord& f, CSkirmholdApplication& game) {
            frames.push_back(Frame{f.pictureHash, f.texts, scenario::LookAtSoldiers(game)});
        };
        Run(options);
        return frames;
    };
    const std::vector<Frame> first = play();
    const std::vector<Frame> second = play();
    ASSERT_EQ(first.size(), static_cast<std::size_t>(Cases()[0].options.frames));
    ASSERT_EQ(second.size(), first.size());
    bool fought = false;
    for (std::size_t f = 0; f < first.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const Frame& a = first[f];
        const Frame& b = second[f];
        EXPECT_EQ(a.picture, b.picture);
        EXPECT_EQ(a.texts, b.texts);
        EXPECT_EQ(a.look.aiTime, b.look.aiTime);
        ASSERT_EQ(a.look.soldiers.size(), b.look.soldiers.size());
        for (std::size_t i = 1; i < a.look.soldiers.size(); ++i) {
            const SoldierLook& x = a.look.soldiers[i];
            const SoldierLook& y = b.look.soldiers[i];
            EXPECT_TRUE(x.feet.x == y.feet.x && x.feet.y == y.feet.y && x.feet.z == y.feet.z) << "soldier " << i;
            EXPECT_EQ(x.state, y.state) << "soldier " << i;
            EXPECT_EQ(x.fight, y.fight) << "soldier " << i;
            EXPECT_EQ(x.edge, y.edge) << "soldier " << i;
            EXPECT_EQ(x.shot, y.shot) << "soldier " << i;
            EXPECT_EQ(x.health, y.health) << "soldier " << i;
            fought = fought || x.shot;
        }
    }
    EXPECT_TRUE(fought) << "nobody fired: the run compared no fight";
}

}  // namespace
