// The alarm passed on through the communication team, by what raised it:
// a patrol that sees the user's soldier walk out from behind cover raises
// the patrol alarm, and by the next frame every patrol and sentry attacks
// while the guards stay at their posts and the soldiers without team only
// hide; a guard shot in the back raises the guard alarm, and by the next
// frame every guard has joined the attack team and attacks while the
// sentries stay where they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/application/skirmhold_application.h"
#include "tests/scenarios/scenario_harness.h"
#include "tests/scenarios/soldiers/soldier_watch.h"

namespace {

using scenario::AiLook;
using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::Script;
using scenario::SoldierLook;
namespace scan = scenario::scan;
using EState = CStateBrain::EState;

// Roles by creation order (character i has role i - 1).
constexpr int kLastSentry = 6;
constexpr int kLastGuard = 10;
constexpr int kSoldiers = 13;

enum class Raised { kPatrolAlarm, kGuardAlarm };

struct Case {
    const char* name;
    // Edits of the configuration (the characters' starts), the first
    // occurrence each.
    std::vector<std::pair<std::string, std::string>> starts;
    Script script;
    int frames;
    Raised raised;
    int firstAlarmed;  // the character who raises it
};

std::string Start(float x, float z) {
    return "<InitialPosition x=\"" + std::to_string(x) + "\" y=\"0\" z=\"" + std::to_string(z) + "\"/>";
}

// A start as the configuration writes it.
std::string Written(const char* x, const char* z) {
    return std::string("<InitialPosition x=\"") + x + "\" y=\"0\" z=\"" + z + "\"/>";
}

const std::string kPlayerStart = Written("0", "-26");

std::vector<Case> Cases() {
    std::vector<Case> cases;
    {
        // Hidden behind the tall crates at (10, -1)..(12, -5) from the
        // east, the user's soldier walks east into the open yard, where the
        // level1 patrol, on its way along the yard, sees him. The guards
        // stand behind the yard's north wall, out of his sight.
        Case c{"APatrolSeesHim",
               {{kPlayerStart, Start(-5.0f, -23.0f)},
                {Written("10", "14"), Start(-8.0f, 14.0f)},
                {Written("-20", "16"), Start(-24.0f, 14.0f)},
                {Written("24", "8"), Start(-4.0f, 14.0f)},
                // Nothing of the arena drawn: the frames cost little.
                {"farClip=\"3000\"", "farClip=\"0.2\""}},
               Script(),
               150,
               Raised::kPatrolAlarm,
               2};
        c.script.Hold(35, 50, scan::kUp);
        cases.push_back(c);
    }
    {
        // Five metres behind the westernmost guard (-20, 16), who faces
        // east as every soldier starts, the user's soldier fires at his back
        // in the first-person view (its shots reach as far as the camera
        // sees: the arena is drawn).
        const float ax = 0.98480775f;  // the start heading's forward
        const float az = -0.17364818f;
        Case c{"GuardShotInTheBack",
               {{kPlayerStart, Start(-20.0f - 5.0f * ax, 16.0f - 5.0f * az)}},
               Script(),
               75,
               Raised::kGuardAlarm,
               9};
        c.script.Press(2, scan::kC).RawButton(6, true, true);
        cases.push_back(c);
    }
    return cases;
}

class AlarmScenario : public scenario::ScenarioTest {
protected:
    std::vector<AiLook> Play(const Case& c) {
        RunOptions options;
        options.configEdits = c.starts;
        options.configEdits.emplace_back("<Hud/>", "");
        options.script = c.script;
        options.frames = c.frames;
        std::vector<AiLook> looks;
        options.onFrame = [&looks](const FrameRecord&, CSkirmholdApplication& game) {
            looks.push_back(scenario::LookAtSoldiers(game));
        };
        const scenario::RunRecord run = Run(options);
        EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
        EXPECT_EQ(static_cast<int>(looks.size()), c.frames);
        return looks;
    }

    void Check(const Case& c);
};

void AlarmScenario::Check(const Case& c) {
    SCOPED_TRACE(c.name);
    const std::vector<AiLook> looks = Play(c);
    ASSERT_EQ(static_cast<int>(looks.size()), c.frames);
    const auto at = [&looks](int frame, int soldier) -> const SoldierLook& {
        return looks[static_cast<std::size_t>(frame)].soldiers[static_cast<std::size_t>(soldier)];
    };
    // The first frame with a soldier attacking: one soldier alone raised
    // the alarm.
    int first = -1;
    for (int f = 0; f < c.frames && first < 0; ++f) {
        for (int i = 1; i <= kSoldiers; ++i) {
            if (at(f, i).state == EState::kAttack) first = f;
        }
    }
    ASSERT_GT(first, 0) << "nobody was alarmed";
    // The soldiers think in the order they were made: those after the one
    // who raised it heard it in the same frame, the others in the next.
    int raiser = 0;
    for (int i = kSoldiers; i >= 1; --i) {
        if (at(first, i).state == EState::kAttack) raiser = i;
    }
    EXPECT_EQ(raiser, c.firstAlarmed);
    const int next = first + 1;
    ASSERT_LT(next + 10, c.frames);
    if (c.raised == Raised::kPatrolAlarm) {
        // From the next frame on: patrols and sentries attack as the team,
        // the guards stand, the soldiers without team attack alone: they
        // have no team, so they only hide and never fire.
        for (int f = next; f < c.frames; ++f) {
            for (int i = 1; i <= kSoldiers; ++i) {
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
        for (int f = next; f < c.frames; ++f) {
            for (int i = 1; i <= kSoldiers; ++i) {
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

}  // namespace
