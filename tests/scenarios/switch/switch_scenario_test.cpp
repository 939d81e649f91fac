// The lift's switch on the platform's west face, worked with the mouse in
// the game: with the pointer over it, it offers "Click here to stop the
// lift" (or "start" when the lift is stopped); the left button held over it
// toggles it every 0.25 s, and never in the game's first 0.25 s; the lift
// stops where it is the moment the switch goes off, mid-travel, with the
// user's soldier standing on it, and goes on from there when it comes back
// on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "demo/application/skirmhold_application.h"
#include "framework/characters/character.h"
#include "framework/application/framework_globals.h"
#include "framework/input/input.h"
#include "framework/lifts/lift.h"
#include "framework/models/model.h"
#include "framework/switches/switch.h"
#include "framework/world/game_world.h"
#include "graphics/core/frames/frame.h"
#include "tests/scenarios/lift/lift_content.h"
#include "tests/scenarios/scenario_harness.h"

// Its own names: the test files are compiled in batches.
namespace switch_press {
namespace {

using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::RunRecord;
using scenario::Script;

using namespace scenario::lift;

constexpr float kToggleDelay = 0.25f;  // s

struct Seen {
    float step;
    bool held;        // the left button
    bool on;          // the switch
    float platform;   // the lift's platform's centre, y
    float rider;      // the feet of the user's soldier, standing on it
    std::string hint;  // "Click here to ..." printed, "" for none
};

class SwitchScenario : public scenario::ScenarioTest {
protected:
    std::vector<Seen> Play(Script script, int frames) {
        RunOptions options;
        // The user's soldier alone, on the lift; the free camera 3.5 m in
        // front of the switch (13.95, 1.5, 19), looking at it.
        options.configEdits = {{"<Characters number=\"14\"/>", "<Characters number=\"1\"/>"},
                               {"<InitialPosition x=\"0\" y=\"0\" z=\"-26\"/>",
                                "<InitialPosition x=\"15.2\" y=\"0.3\" z=\"21.2\"/>"},
                               {"<Hud/>", ""},
                               scenario::kStartOnFreeCamera,
                               {"<InitialPosition x=\"-6\" y=\"7\" z=\"2\"/>",
                                "<InitialPosition x=\"10.45\" y=\"1.5\" z=\"19\"/>"},
                               {"<InitialTarget x=\"-19\" y=\"0\" z=\"21\"/>",
                                "<InitialTarget x=\"13.95\" y=\"1.5\" z=\"19\"/>"}};
        options.script = std::move(script);
        options.frames = frames;
        std::vector<Seen> seen;
        options.onFrame = [&seen](const FrameRecord& f, CSkirmholdApplication& game) {
            if (gWorld->GetSwitchCount() == 0 || gWorld->GetLiftCount() == 0) return;
            const CModel* platform = gWorld->GetLift(0)->GetPlatformModel();
            const CCharacter* c = game.GetCharacter(0);
            if (platform == nullptr || c == nullptr) return;
            seen.push_back(Seen{f.step, CInput::GetInstance()->m_LeftButton != 0, gWorld->GetSwitch(0)->IsOn(),
                                platform->GetFrame()->modelling.pos.y, c->GetFrame()->modelling.pos.y,
                                f.TextStarting("Click here to ")});
        };
        const RunRecord run = Run(options);
        EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
        EXPECT_EQ(static_cast<int>(seen.size()), frames);
        return seen;
    }
};

TEST_F(SwitchScenario, HeldUnderThePointerItTogglesEveryQuarterSecondAndStopsTheLift) {
    constexpr int kPointer = 1;    // the pointer to the middle of the view
    constexpr int kEarly = 2;      // a click in the first 0.25 s
    constexpr int kHold = 10;      // held 40 frames (1.32 s)
    constexpr int kRelease = 50;
    constexpr int kClick = 60;     // one more click, 3 frames
    constexpr int kFrames = 75;
    Script script;
    // The mouse device moves the pointer two pixels a count from the top
    // left corner.
    script.RawMove(kPointer, 160, 120);
    script.RawButton(kEarly, true, true).RawButton(kEarly + 3, true, false);
    script.RawButton(kHold, true, true).RawButton(kRelease, true, false);
    script.RawButton(kClick, true, true).RawButton(kClick + 3, true, false);
    const std::vector<Seen> s = Play(script, kFrames);
    ASSERT_EQ(s.size(), static_cast<std::size_t>(kFrames));
    const float step = s[1].step;

    // A toggle in the first frame past 0.25 s since the last (or since the
    // start), while the button is held: with 33 ms frames, every eighth.
    const std::vector<int> expected = {kHold, kHold + 8, kHold + 16, kHold + 24, kHold + 32, kClick};
    std::vector<int> toggles;
    for (int i = 1; i < kFrames; ++i) {
        if (s[static_cast<std::size_t>(i)].on != s[static_cast<std::size_t>(i) - 1].on) toggles.push_back(i);
    }
    EXPECT_EQ(toggles, expected);
    EXPECT_TRUE(s[kEarly + 2].held) << "the early click was not seen";
    for (std::size_t t = 1; t < toggles.size(); ++t) {
        float since = 0.0f;
        for (int i = toggles[t - 1] + 1; i <= toggles[t]; ++i) since += s[static_cast<std::size_t>(i)].step;
        EXPECT_GT(since, kToggleDelay) << "toggle at frame " << toggles[t];
    }

    // The lift moves 2 m/s while the switch is on and stands while it is
    // off: it stops mid-travel and goes on from where it stood; the soldier
    // on it stops and goes on with it, his feet on its top.
    const float stopped = s[kHold].platform;
    EXPECT_GT(stopped, kBottom + 0.3f);
    EXPECT_LT(stopped, kTop - 0.3f);
    float expectedY = s[3].platform;
    for (int i = 4; i < kFrames; ++i) {
        const Seen& now = s[static_cast<std::size_t>(i)];
        const bool restarted = now.on && !s[static_cast<std::size_t>(i) - 1].on;
        if (now.on) expectedY += kSpeed * now.step;
        // A platform that came to rest in the physics world, while something
        // on it keeps it in the simulation, is not woken when its anchor
        // moves on: it follows a frame late.
        EXPECT_NEAR(now.platform, expectedY, restarted ? kSpeed * now.step + 0.003f : 0.003f) << "frame " << i;
        // Stopping throws him up a little, as at the lift's ends.
        EXPECT_NEAR(now.rider, now.platform + kHalfThickness, 0.25f) << "frame " << i;
    }
    EXPECT_FALSE(s[kRelease].on);
    EXPECT_NEAR(s[kClick - 1].platform, s[kHold + 32].platform, 0.003f);
    EXPECT_GT(s.back().platform, s[kClick].platform + 10 * kSpeed * step);

    // The hint, while the button is up: the action a click takes.
    for (int i = kPointer; i < kFrames; ++i) {
        const Seen& now = s[static_cast<std::size_t>(i)];
        const std::string want = now.held ? "" : now.on ? "Click here to stop the lift" : "Click here to start the lift";
        EXPECT_EQ(now.hint, want) << "frame " << i;
    }
}

}  // namespace
}  // namespace switch_press
