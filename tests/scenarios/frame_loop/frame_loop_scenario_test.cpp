// The game's frame loop as it runs: the information panel holds the game
// (not the world) from the first frame until Space, which opens the play on
// the camera following the user's soldier, the frame rate reads
// "[wait]" until two hundred frames are counted, a long frame reaches the
// updates capped and the counter whole, and the same input gives the same
// frames, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "demo/application/skirmhold_application.h"
#include "framework/camera/camera.h"
#include "framework/characters/character.h"
#include "framework/application/framework_globals.h"
#include "framework/hud/hud.h"
#include "framework/lifts/lift.h"
#include "framework/models/model.h"
#include "framework/world/game_world.h"
#include "graphics/core/cameras/camera.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/vector_ops.h"
#include "framework/fps/fps_counter.h"
#include "tests/scenarios/scenario_harness.h"

namespace {

using scenario::FrameRecord;
using scenario::RunOptions;
using scenario::RunRecord;
using scenario::Script;
namespace scan = scenario::scan;

class FrameLoopScenario : public scenario::ScenarioTest {};

// The user's soldier alone: the loop, not the soldiers, is under test.
const std::pair<std::string, std::string> kOneSoldier{"<Characters number=\"14\"/>", "<Characters number=\"1\"/>"};

TEST_F(FrameLoopScenario, ThePanelHoldsTheGameUntilSpaceAndTheRateWaitsTwoHundredFrames) {
    constexpr int kSpaceFrame = 12;
    constexpr int kRateFrames = 200;
    RunOptions options;
    options.configEdits = {kOneSoldier};
    options.script.Press(kSpaceFrame, scan::kSpace);
    options.frames = kRateFrames + 3;
    const RunRecord run = Run(options);
    ASSERT_EQ(static_cast<int>(run.frames.size()), options.frames);

    for (const FrameRecord& f : run.frames) {
        SCOPED_TRACE("frame " + std::to_string(f.index));
        // The first frame's update runs (of no time: it measures from
        // itself) and opens the panel; then only the world goes on. The
        // panel reads Space after the game's update, which resumes in the
        // next frame.
        EXPECT_EQ(f.gameUpdated, f.index == 0 || f.index > kSpaceFrame);
        EXPECT_TRUE(f.worldUpdated);
        if (f.index == 0) {
            EXPECT_EQ(f.step, 0.0f);
        }
        // The game's texts every frame, paused or not.
        EXPECT_TRUE(f.Printed("Health 10000000"));
        EXPECT_TRUE(f.Printed("Enemy Killed 0"));
        if (f.index < kRateFrames) {
            EXPECT_TRUE(f.Printed("FPS : [wait]"));
        }
    }
    // Frame 200 is drawn after the counter's 201st update: the rate of the
    // first two hundred frames' times.
    float block = 0.0f;
    for (int i = 0; i < kRateFrames; ++i) block += run.frames[static_cast<std::size_t>(i)].elapsed;
    char rate[32];
    std::snprintf(rate, sizeof rate, "FPS : %2.2f", static_cast<double>(static_cast<float>(kRateFrames) / block));
    EXPECT_EQ(run.frames[kRateFrames].TextStarting("FPS : "), rate);
    EXPECT_EQ(run.frames[kRateFrames + 1].TextStarting("FPS : "), rate);
}

// Where a world point falls on a camera's view window (x across, y up; the
// window's edges at the view window's half sizes, at depth 1) and how far
// ahead of the camera it lies.
struct OnView {
    float x, y, depth;
};
OnView Project(const QfMatrix& camera, const QfVector3& point) {
    auto unit = [](const QfVector3& v) { return QfV3Scale(v, 1.0f / std::sqrt(QfV3Dot(v, v))); };
    const QfVector3 d = QfV3Sub(point, camera.pos);
    const float depth = QfV3Dot(d, unit(camera.at));
    return OnView{QfV3Dot(d, unit(camera.right)) / depth, QfV3Dot(d, unit(camera.up)) / depth, depth};
}

// The game as configured, all its soldiers: Space closes the panel onto
// the camera following the user's soldier, his feet and head in the
// picture's middle column, and it keeps him there as he walks, turns and
// runs.
TEST_F(FrameLoopScenario, SpaceOpensThePlayBehindTheUserSoldierAndKeepsHimInViewAsHeWalks) {
    constexpr int kSpaceFrame = 4;
    constexpr int kFrames = 70;
    struct Seen {
        int cameraMode;
        QfVector3 soldier;
        OnView feet, head;
        QfVector2 window;  // the view window's half sizes
    };
    RunOptions options;
    options.script.Press(kSpaceFrame, scan::kSpace)
        .Hold(8, 60, scan::kUp)
        .Hold(20, 12, scan::kX)
        .Hold(34, 15, scan::kRightShift)
        .Hold(52, 12, scan::kZ);
    options.frames = kFrames;
    std::vector<Seen> seen;
    options.onFrame = [&seen](const FrameRecord&, CSkirmholdApplication& game) {
        const QfMatrix& eye = gCamera->GetFrame()->modelling;
        const QfVector3 feet = game.GetCharacter(0)->GetFrame()->modelling.pos;
        const QfVector3 head{feet.x, feet.y + 1.8f, feet.z};
        seen.push_back(Seen{gCamera->GetMode(), feet, Project(eye, feet), Project(eye, head),
                            gCamera->GetCamera()->viewWindow});
    };
    const RunRecord run = Run(options);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
    ASSERT_EQ(static_cast<int>(seen.size()), kFrames);
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Seen& s = seen[static_cast<std::size_t>(i)];
        // The panel holds the camera in Free until Space; the camera's
        // update runs before the panel's, so Follow places it a frame on.
        EXPECT_EQ(s.cameraMode, i < kSpaceFrame ? CCamera::kFree : CCamera::kFollow);
        if (i <= kSpaceFrame) continue;
        for (const OnView& v : {s.feet, s.head}) {
            EXPECT_GT(v.depth, 3.0f);
            EXPECT_LT(v.depth, 9.0f);
            EXPECT_LT(std::fabs(v.x), s.window.x / 4.0f);
            EXPECT_LT(std::fabs(v.y), s.window.y);
        }
    }
    // He walked, turned and ran: the view kept him over ground covered.
    const QfVector3& from = seen[kSpaceFrame].soldier;
    const QfVector3& to = seen.back().soldier;
    EXPECT_GT(std::hypot(to.x - from.x, to.z - from.z), 3.0f) << "the soldier did not walk";
}

TEST_F(FrameLoopScenario, AFrameLongerThanACapReachesTheUpdatesCappedAndTheCounterWhole) {
    struct Case {
        std::uint32_t frameMs;
        float step;     // handed to the updates
        float elapsed;  // handed to the frame-rate counter
    };
    const Case cases[] = {
        {20, 0.02f, 0.02f},
        {33, 0.033f, 0.033f},
        {34, 0.0333f, 0.034f},
        {50, 0.0333f, 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frameMs) + " ms frames");
        RunOptions options;
        options.configEdits = {kOneSoldier};
        options.script = Script(c.frameMs);
        options.script.Press(1, scan::kSpace);
        options.frames = 8;
        // What the counter and the user's soldier were handed: the
        // counter's last sample, and the soldier's animation-change timer,
        // which grows by each update's step once it stands still.
        std::vector<float> samples;
        std::vector<float> timers;
        options.onFrame = [&](const FrameRecord&, CSkirmholdApplication&) {
            const CFpsCounter* counter = CFpsCounter::GetInstance();
            samples.push_back(counter->Sample(counter->HistoryCount() - 1));
            timers.push_back(gCharacters[0]->m_AnimationChangeTimer);
        };
        const RunRecord run = Run(options);
        ASSERT_EQ(run.frames.size(), 8u);
        for (std::size_t i = 1; i < run.frames.size(); ++i) {
            EXPECT_EQ(run.frames[i].timeMs - run.frames[i - 1].timeMs, c.frameMs);
            EXPECT_FLOAT_EQ(run.frames[i].step, c.step);
            EXPECT_FLOAT_EQ(run.frames[i].elapsed, c.elapsed);
            EXPECT_FLOAT_EQ(samples[i], c.elapsed);
        }
        // The panel closed in frame 1; the game runs from frame 2.
        for (std::size_t i = 4; i < timers.size(); ++i) EXPECT_NEAR(timers[i] - timers[i - 1], c.step, 1e-5f);
        // The steps the application reported for the game's update and the
        // counter's agree with the frames'.
        std::vector<float> updates;
        std::vector<float> counter;
        for (const auto& [step, value] : run.steps) {
            if (step == EAppStep::GameUpdate) updates.push_back(value);
            if (step == EAppStep::FpsUpdate) counter.push_back(value);
        }
        ASSERT_EQ(counter.size(), 8u);
        ASSERT_FALSE(updates.empty());
        EXPECT_FLOAT_EQ(counter.back(), c.elapsed);
        EXPECT_FLOAT_EQ(updates.back(), c.step);
    }
}

// 50 ms frames: what the world, the camera and the panel do with their
// step shows it capped. The lift rises 2 m/s of step while the panel holds
// the game, the panel scrolls 100 pixels a second of step while its down
// button is held, and the camera's path, given back once Space closes the
// panel, runs 0.5 of its length a second of step.
TEST_F(FrameLoopScenario, TheWorldTheCameraAndThePanelMoveByTheCappedStep) {
    constexpr float kCapped = 0.0333f;
    struct Seen {
        float step;
        float platform;  // the lift platform's height
        float offset;    // the panel's scroll
        int room;
        int cameraMode;
        float path;  // the camera's place on its path
    };
    RunOptions options;
    options.configEdits = {kOneSoldier,
                           {"<CameraMode mode=\"Follow\"/>", "<CameraMode mode=\"Path\"/>"},
                           {"farClip=\"3000\"", "farClip=\"0.2\""}};
    // The panel's down button at 640 x 480 (its column from x 604, the
    // button from y 416 to 448), held from frame 2 to 6; Space at 8.
    options.script = Script(50);
    options.script.MouseMove(1, 320, 240).MouseMove(2, 620, 432).Button(2, true, true).Button(6, true, false);
    options.script.Press(8, scan::kSpace);
    options.frames = 14;
    std::vector<Seen> seen;
    options.onFrame = [&seen](const FrameRecord& f, CSkirmholdApplication&) {
        const CLift* lift = gWorld->GetLiftCount() > 0 ? gWorld->GetLift(0) : nullptr;
        const CModel* platform = lift != nullptr ? lift->GetPlatformModel() : nullptr;
        seen.push_back(Seen{f.step, platform != nullptr ? platform->GetFrame()->modelling.pos.y : -1.0f,
                            gHud != nullptr ? gHud->m_ScrollOffset : -1.0f, gHud != nullptr ? gHud->m_Room : 0,
                            gCamera->GetMode(), gCamera->m_PathParameter});
    };
    const RunRecord run = Run(options);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front().text;
    ASSERT_EQ(seen.size(), 14u);
    int scrolled = 0;
    int pathFrames = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Seen& now = seen[i];
        const Seen& before = seen[i - 1];
        EXPECT_FLOAT_EQ(now.step, kCapped);
        // The platform trails its anchor for its first frames, then keeps
        // its pace.
        if (i >= 4) {
            EXPECT_NEAR(now.platform - before.platform, 2.0f * kCapped, 0.004f);
        }
        const float scroll = now.offset - before.offset;
        if (scroll != 0.0f) {
            EXPECT_GT(before.room, 0);
            EXPECT_NEAR(scroll, CHud::kScrollSpeed * kCapped, 1e-3f);
            ++scrolled;
        }
        if (now.cameraMode == CCamera::kPath && before.cameraMode == CCamera::kPath) {
            EXPECT_NEAR(now.path - before.path, 0.5f * kCapped, 1e-5f);
            ++pathFrames;
        }
    }
    EXPECT_GE(scrolled, 3) << "the panel did not scroll";
    EXPECT_GE(pathFrames, 3) << "the camera did not fly its path";
}

TEST_F(FrameLoopScenario, TheSameInputGivesTheSameFramesBitForBit) {
    RunOptions options;
    options.script.Press(1, scan::kSpace).Press(3, scan::kC).Hold(5, 20, scan::kUp).Hold(12, 8, scan::kZ);
    options.frames = 30;
    const RunRecord first = Run(options);
    const RunRecord second = Run(options);
    ASSERT_EQ(first.frames.size(), 30u);
    ASSERT_EQ(second.frames.size(), first.frames.size());
    for (std::size_t i = 0; i < first.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_NE(first.frames[i].pictureHash, 0u);
        EXPECT_EQ(first.frames[i].pictureHash, second.frames[i].pictureHash);
        EXPECT_EQ(first.frames[i].texts, second.frames[i].texts);
    }
    // The walk changed the view.
    EXPECT_NE(first.frames[6].pictureHash, first.frames.back().pictureHash);
}

}  // namespace
