// The lift in the shaft of the platform's west side, met in the game: from
// its bottom point it starts up at once, rises at 2 m/s, stands 3 s at the
// top, comes down at 2 m/s, stands 3 s at the bottom and rises again; a
// soldier standing on it rides with it, the user's soldier as well as an
// enemy sentry waiting for the alarm. (No patrol route of the AI data
// leads over the lift; the sentry is put on it.) The pointer over the
// platform offers no move: the lift moves it, not the user.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "demo/application/skirmhold_application.h"
#include "framework/camera/camera.h"
#include "framework/characters/character.h"
#include "framework/application/framework_globals.h"
#include "framework/lifts/lift.h"
#include "framework/models/model.h"
#include "framework/world/game_world.h"
#include "graphics/core/frames/frame.h"
#include "tests/scenarios/lift/lift_content.h"
#include "tests/scenarios/scenario_harness.h"
#include "tests/scenarios/soldiers/soldier_watch.h"

// Its own names: the test files are compiled in batches.
namespace lift_ride {
namespace {

using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::RunRecord;
using scenario::Script;

using namespace scenario::lift;

struct Seen {
    float step;
    float platform;  // the platform's centre, y
    QfVector3 rider;  // the riding soldier's feet
    bool waiting;     // the sentry's brain still waits for the alarm
};

enum class Motion { kStill, kUp, kDown };

// A stretch of frames in which the platform moved one way or stood.
struct Phase {
    Motion motion;
    int first;
    int last;
    float seconds;  // the steps of its frames
};

std::vector<Phase> PhasesOf(const std::vector<Seen>& s) {
    std::vector<Phase> phases;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const float dy = s[i].platform - s[i - 1].platform;
        const Motion m = dy > 0.01f ? Motion::kUp : dy < -0.01f ? Motion::kDown : Motion::kStill;
        if (phases.empty() || phases.back().motion != m) {
            phases.push_back(Phase{m, static_cast<int>(i), static_cast<int>(i), 0.0f});
        }
        phases.back().last = static_cast<int>(i);
        phases.back().seconds += s[i].step;
    }
    return phases;
}

// "up 0-43 1.419 s, still 44-134 3.003 s, ...", for a failure's message.
std::string Describe(const std::vector<Phase>& phases) {
    static const char* const kNames[] = {"still", "up", "down"};
    std::string text;
    for (const Phase& p : phases) {
        if (!text.empty()) text += ", ";
        text += std::string(kNames[static_cast<int>(p.motion)]) + " " + std::to_string(p.first) + "-" +
                std::to_string(p.last) + " " + std::to_string(p.seconds) + " s";
    }
    return text;
}

// The platform's speed over a phase, leaving out its first three frames,
// in which the platform at rest catches up with its joint.
float SteadySpeed(const std::vector<Seen>& s, const Phase& p) {
    const int from = p.first + 2;
    float seconds = 0.0f;
    for (int i = from + 1; i <= p.last; ++i) seconds += s[static_cast<std::size_t>(i)].step;
    const float rise = s[static_cast<std::size_t>(p.last)].platform - s[static_cast<std::size_t>(from)].platform;
    return std::fabs(rise) / seconds;
}

struct Rider {
    const char* name;
    int character;  // who stands on the lift
    std::vector<std::pair<std::string, std::string>> edits;
};

class LiftScenario : public scenario::ScenarioTest {
protected:
    std::vector<Seen> Play(const Rider& rider, int frames) {
        RunOptions options;
        options.configEdits = rider.edits;
        // No information page; the camera's far plane brought in, so that
        // the frames cost little to draw.
        options.configEdits.push_back({"<Hud/>", ""});
        options.configEdits.push_back({"farClip=\"3000\"", "farClip=\"0.2\""});
        options.frames = frames;
        std::vector<Seen> seen;
        options.onFrame = [&seen, &rider](const FrameRecord& f, CSkirmholdApplication& game) {
            if (f.index == 0 && rider.character != 0) scenario::HideThePlayerUnderThePlatform(game);
            const CLift* lift = gWorld->GetLiftCount() > 0 ? gWorld->GetLift(0) : nullptr;
            const CCharacter* c = game.GetCharacter(rider.character);
            if (lift == nullptr || lift->GetPlatformModel() == nullptr || c == nullptr) return;
            const CStateBrain* brain = scenario::StateBrainOf(game.GetEntity(rider.character));
            seen.push_back(Seen{f.step, lift->GetPlatformModel()->GetFrame()->modelling.pos.y,
                                c->GetFrame()->modelling.pos,
                                brain != nullptr && brain->GetState() == CStateBrain::EState::kWaitForAlert});
        };
        const RunRecord run = Run(options);
        EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
        EXPECT_EQ(static_cast<int>(seen.size()), frames);
        return seen;
    }
};

std::string OnTheLift(float x) {
    return "<InitialPosition x=\"" + std::to_string(x) + "\" y=\"0.3\" z=\"" + std::to_string(kLiftZ) + "\"/>";
}

TEST_F(LiftScenario, TheLiftCyclesAndCarriesTheSoldierStandingOnIt) {
    const Rider riders[] = {
        {"the user's soldier", 0,
         {{"<Characters number=\"14\"/>", "<Characters number=\"1\"/>"},
          {scenario::WrittenStart("0", "-26"), OnTheLift(kLiftX)}}},
        // Three patrols and a sentry; the user's soldier below the floor
        // under the platform, where he falls away out of every soldier's
        // sight, so that the sentry keeps waiting where he stands.
        {"a sentry", 4,
         {{"<Characters number=\"14\"/>", "<Characters number=\"5\"/>"},
          {scenario::WrittenStart("-14", "-22"), OnTheLift(kLiftX)}}},
    };
    // Up, 3 s at the top, down, 3 s at the bottom and a little way up.
    constexpr int kFrames = 280;
    for (const Rider& rider : riders) {
        SCOPED_TRACE(rider.name);
        const std::vector<Seen> s = Play(rider, kFrames);
        ASSERT_EQ(s.size(), static_cast<std::size_t>(kFrames));
        const float step = s[1].step;

        const std::vector<Phase> phases = PhasesOf(s);
        ASSERT_FALSE(phases.empty());
        // It may stand a frame while its joint takes hold.
        std::size_t p = phases[0].motion == Motion::kStill && phases[0].last <= 2 ? 1 : 0;
        ASSERT_GE(phases.size(), p + 5) << "fewer phases than a whole cycle: " << Describe(phases);
        const Phase& up = phases[p];
        const Phase& top = phases[p + 1];
        const Phase& down = phases[p + 2];
        const Phase& bottom = phases[p + 3];
        const Phase& again = phases[p + 4];
        ASSERT_TRUE(up.motion == Motion::kUp && top.motion == Motion::kStill && down.motion == Motion::kDown &&
                    bottom.motion == Motion::kStill && again.motion == Motion::kUp)
            << "not up, still, down, still, up: " << Describe(phases);
        EXPECT_LE(up.first, 2) << "the lift did not start up at once";
        // Travels at 2 m/s...
        EXPECT_NEAR(SteadySpeed(s, up), kSpeed, 0.02f);
        EXPECT_NEAR(SteadySpeed(s, down), kSpeed, 0.02f);
        EXPECT_NEAR(SteadySpeed(s, again), kSpeed, 0.02f);
        // ...between its ends, which it may pass by one step before turning...
        const float high = s[static_cast<std::size_t>(top.first)].platform;
        const float low = s[static_cast<std::size_t>(bottom.first)].platform;
        EXPECT_GE(high, kTop - 0.005f);
        EXPECT_LE(high, kTop + kSpeed * step + 0.005f);
        EXPECT_GE(low, kBottom - kSpeed * step - 0.005f);
        EXPECT_LE(low, kBottom + 0.005f);
        // ...and stands 3 s at each (to within a frame).
        EXPECT_NEAR(top.seconds, kWait, step + 0.005f);
        EXPECT_NEAR(bottom.seconds, kWait, step + 0.005f);

        // The rider stays on the platform all the way, over its middle and
        // his feet within 0.05 m of its top: going up, stopping, standing,
        // going down and starting again (the first frames leave him time to
        // land from where he was put).
        struct Stretch {
            const char* what;
            int first, last;
        };
        const Stretch stretches[] = {
            {"going up", 5, up.last},
            {"stopping at the top", top.first, top.first + 15},
            {"standing at the top", top.first + 16, top.last},
            {"going down", down.first, down.last},
            {"stopping at the bottom", bottom.first, bottom.first + 15},
            {"standing at the bottom", bottom.first + 16, bottom.last},
            {"starting up again", again.first, kFrames - 1},
        };
        for (const Stretch& stretch : stretches) {
            SCOPED_TRACE(stretch.what);
            for (int i = stretch.first; i <= stretch.last; ++i) {
                SCOPED_TRACE("frame " + std::to_string(i));
                const Seen& now = s[static_cast<std::size_t>(i)];
                const float above = now.rider.y - (now.platform + kHalfThickness);
                EXPECT_LT(std::hypot(now.rider.x - kLiftX, now.rider.z - kLiftZ), 0.1f);
                EXPECT_NEAR(above, 0.0f, 0.05f);
                if (rider.character != 0) {
                    EXPECT_TRUE(now.waiting);
                }
            }
        }
        // Standing on it at the end of each wait: on top, then at the bottom.
        for (const Phase* wait : {&top, &bottom}) {
            const Seen& end = s[static_cast<std::size_t>(wait->last)];
            EXPECT_NEAR(end.rider.y, end.platform + kHalfThickness, 0.01f) << "frame " << wait->last;
        }
        EXPECT_GT(s[static_cast<std::size_t>(top.last)].rider.y, kTop);
    }
}

TEST_F(LiftScenario, ThePointerOverThePlatformOffersNoMove) {
    RunOptions options;
    // The free camera west of the lift, looking down at its platform; the
    // pointer in the middle of the picture.
    options.configEdits = {{"<Characters number=\"14\"/>", "<Characters number=\"1\"/>"},
                           {"<Hud/>", ""},
                           scenario::kStartOnFreeCamera,
                           {"<InitialPosition x=\"-6\" y=\"7\" z=\"2\"/>",
                            "<InitialPosition x=\"11\" y=\"3\" z=\"21.2\"/>"},
                           {"<InitialTarget x=\"-19\" y=\"0\" z=\"21\"/>",
                            "<InitialTarget x=\"15.2\" y=\"0.3\" z=\"21.2\"/>"}};
    options.script = Script().RawMove(1, 160, 120);
    options.frames = 6;
    int onPlatform = 0;
    options.onFrame = [&onPlatform](const FrameRecord& f, CSkirmholdApplication&) {
        if (f.index < 2) return;
        CModel* model = nullptr;
        QfVector3 point{};
        const CLift* lift = gWorld->GetLiftCount() > 0 ? gWorld->GetLift(0) : nullptr;
        if (lift == nullptr || !gCamera->PickUnderPointer(&point, nullptr, &model)) return;
        if (model != lift->GetPlatformModel()) return;
        ++onPlatform;
        EXPECT_FALSE(f.Printed("RIGHT CTRL + Mouse to move object")) << "frame " << f.index;
        EXPECT_EQ(f.TextStarting("Click here to "), "") << "frame " << f.index;
    };
    const RunRecord run = Run(options);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
    EXPECT_EQ(onPlatform, 4) << "the pointer was not over the platform";
}

}  // namespace
}  // namespace lift_ride
