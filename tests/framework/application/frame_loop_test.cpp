// The frame loop without an engine: the time step handed to the updates
// (capped) and to the frame-rate counter (not), the steps a paused frame
// keeps, the frame that never runs after an error box, and the answers to
// the shell's events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/application/standard_application.h"
#include "framework/fps/fps_counter.h"
#include "framework/application/framework_globals.h"
#include "framework/input/input.h"
#include "framework/physics/physics_manager.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/shared/skel/win/skeleton_state.h"
#include "platform/win32/clock.h"
#include "tests/framework/application/app_recorder.h"

namespace {

using frameworktest::RecordingGame;
using frameworktest::Steps;

class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The whole of gSkel is copied here and written back in TearDown, so tests may change quit
        // or clientWidth without reaching the next test.
        saved_ = gSkel;
        // With the virtual clock, time moves only where a test advances it, so each frame's
        // measured time is exactly the milliseconds the test added.
        qfwin32::ClockUseVirtual();
        gPaused = false;
    }
    void TearDown() override {
        // The singletons that a frame may create are destroyed, so the next test builds fresh ones
        // and the FPS counter starts with no samples.
        CInput::DestroyInstance();
        CPhysicsManager::Destroy();
        CFpsCounter::DestroyInstance();
        // These global flags are set by individual tests and are cleared here after every test,
        // whatever the test did.
        gPaused = false;
        gErrorShown = false;
        gAppActive = false;
        qfwin32::ClockReset();
        gSkel = saved_;
    }
    // One frame after the clock moved by ms; the game's entries of it.
    std::vector<frameworktest::TraceEntry> Frame(std::uint32_t ms) {
        // The clock moves before UpdateFrame so the frame measures ms since the previous one. The
        // entries are cleared first so that the returned list holds this frame's steps alone.
        qfwin32::ClockAdvanceMilliseconds(ms);
        game_.entries.clear();
        game_.UpdateFrame();
        return game_.entries;
    }
    // Holds the shell globals taken in SetUp. It is value-initialised until then.
    SkelGlobals saved_{};
    // One game serves the whole test, so consecutive Frame calls measure from the same game's
    // previous frame.
    RecordingGame game_;
};

TEST_F(FrameLoopTest, TheUpdatesGetTheStepCappedAt0_0333WhileTheCounterGetsTheTrueTime) {
    struct Case {
        std::uint32_t ms;
        bool capped;
    };
    // The first frame measures from itself: 0.
    const Case cases[] = {{500, false}, {20, false}, {33, false}, {34, true}, {50, true}, {1000, true}};
    bool first = true;
    for (const Case& c : cases) {
        Frame(c.ms);
        SCOPED_TRACE(c.ms);
        struct {
            float step, elapsed;
        } expected;
        // The comparisons below use EXPECT_EQ, not a tolerance. So for 50 ms the float product 50
        // * 0.001f must match the recorded value bit for bit.
        expected.elapsed = first ? 0.0f : static_cast<float>(c.ms) * 0.001f;
        expected.step = c.capped ? 0.0333f : expected.elapsed;
        // This checks the table itself: each capped flag must agree with the time exceeding
        // 0.0333. A mistyped case then fails here rather than in the step checks.
        EXPECT_EQ(c.capped, expected.elapsed > 0.0333f);
        first = false;
        // FrameBegin and FpsUpdate get the true elapsed time. The game, world and physics-manager
        // updates get the capped step.
        EXPECT_EQ(game_.Values(EAppStep::FrameBegin), std::vector<float>{expected.elapsed});
        EXPECT_EQ(game_.Values(EAppStep::GameUpdate), std::vector<float>{expected.step});
        EXPECT_EQ(game_.Values(EAppStep::WorldUpdate), std::vector<float>{expected.step});
        EXPECT_EQ(game_.Values(EAppStep::PhysicsManagerUpdate), std::vector<float>{expected.step});
        EXPECT_EQ(game_.Values(EAppStep::FpsUpdate), std::vector<float>{expected.elapsed});
        ASSERT_FALSE(game_.entries.empty());
        bool updated = false;
        // The plain "Update" entry has no EAppStep, so it is found by name. At least one must
        // appear, and each must carry the capped step.
        for (const auto& e : game_.entries) {
            if (e.what == "Update") {
                EXPECT_EQ(e.value, expected.step);
                updated = true;
            }
        }
        EXPECT_TRUE(updated);
    }
    // 1.0 is the last case's 1000 ms in seconds. Had the counter been given the capped step, it
    // would have seen 0.0333.
    EXPECT_EQ(CFpsCounter::GetInstance()->Sample(5), 1.0f) << "the counter saw the true time";
}

// Three cases run on one game. When paused, the frame still records FrameBegin, InputUpdate,
// WorldUpdate, CameraUpdate and FpsUpdate, and the camera-key steps are dropped even though the
// keys are pressed.
TEST_F(FrameLoopTest, APausedFrameSkipsTheGameTheCameraKeysThePhysicsManagerAndTheSparksOnly) {
    using S = EAppStep;
    struct Case {
        bool paused;
        bool cameraKeys;
        std::vector<std::string> steps;
    };
    // StepName gives each EAppStep the text the recorder stores. This lets a list mix enum steps
    // with the plain "Update" entry.
    const auto N = frameworktest::StepName;
    const std::vector<Case> cases = {
        {false, false,
         {N(S::FrameBegin), N(S::InputUpdate), N(S::GameUpdate), "Update", N(S::WorldUpdate), N(S::CameraUpdate),
          N(S::PhysicsManagerUpdate), N(S::SparksUpdate), N(S::FpsUpdate)}},
        {false, true,
         {N(S::FrameBegin), N(S::InputUpdate), N(S::NextCameraMode), N(S::NextFixedCamera), N(S::GameUpdate),
          "Update", N(S::WorldUpdate), N(S::CameraUpdate), N(S::PhysicsManagerUpdate), N(S::SparksUpdate),
          N(S::FpsUpdate)}},
        {true, true, Steps({S::FrameBegin, S::InputUpdate, S::WorldUpdate, S::CameraUpdate, S::FpsUpdate})},
    };
    // The cases run in order, each one frame 20 ms after the last. The same input singleton
    // carries through, since only TearDown destroys it.
    for (const Case& c : cases) {
        gPaused = c.paused;
        CInput* input = CInput::GetInstance();
        input->m_NextCameraMode = c.cameraKeys ? 1 : 0;
        input->m_NextFixedCamera = c.cameraKeys ? 1 : 0;
        Frame(20);
        EXPECT_EQ(game_.Names(), c.steps) << "paused " << c.paused;
        // The keys wait while paused; a running frame takes them.
        EXPECT_EQ(input->m_NextCameraMode, c.paused && c.cameraKeys ? 1 : 0);
        EXPECT_EQ(input->m_NextFixedCamera, c.paused && c.cameraKeys ? 1 : 0);
    }
}

// The first idle event runs a normal frame. After gErrorShown is set, three more idle events 20 ms
// apart still return SKEL_RESULT_SUCCESS but record no step.
TEST_F(FrameLoopTest, AfterAnErrorBoxIdleEventsAnswer1AndRunNoFrame) {
    EXPECT_EQ(game_.HandleEvent(SKEL_EVENT_IDLE, nullptr), SKEL_RESULT_SUCCESS);
    EXPECT_TRUE(game_.Has(EAppStep::FrameBegin));
    game_.entries.clear();
    gErrorShown = true;
    for (int i = 0; i < 3; ++i) {
        qfwin32::ClockAdvanceMilliseconds(20);
        EXPECT_EQ(game_.HandleEvent(SKEL_EVENT_IDLE, nullptr), SKEL_RESULT_SUCCESS);
    }
    EXPECT_TRUE(game_.entries.empty());
    EXPECT_FALSE(gSkel.quit) << "the window stays until closed";
}

// A run in a window on the screen ends at the first idle event after an
// error box, as Escape ends it, and only then: frames before the box run.
TEST_F(FrameLoopTest, SetToEndAfterAnErrorBoxTheFirstIdleEventAfterTheBoxQuitsWithoutAFrame) {
    // quit is cleared explicitly because the test asserts that it turns true only once the box is
    // flagged.
    gSkel.quit = false;
    game_.SetEndAfterErrorBox(true);
    for (int i = 0; i < 2; ++i) {
        qfwin32::ClockAdvanceMilliseconds(20);
        game_.entries.clear();
        EXPECT_EQ(game_.HandleEvent(SKEL_EVENT_IDLE, nullptr), SKEL_RESULT_SUCCESS);
        EXPECT_TRUE(game_.Has(EAppStep::FrameBegin));
        EXPECT_FALSE(gSkel.quit) << "no box was shown";
    }
    // No clock advance is needed: the very next idle event records nothing and sets gSkel.quit.
    gErrorShown = true;
    game_.entries.clear();
    EXPECT_EQ(game_.HandleEvent(SKEL_EVENT_IDLE, nullptr), SKEL_RESULT_SUCCESS);
    EXPECT_TRUE(game_.entries.empty());
    EXPECT_TRUE(gSkel.quit);
    game_.SetEndAfterErrorBox(false);
}

// The answer column holds raw numbers. Most events expect 2; RESIZE, PLUGINS_ATTACHED and ACTIVATE
// expect 1.
TEST_F(FrameLoopTest, ShellEventsGetTheirAnswers) {
    struct Case {
        std::int32_t event;
        void* data;
        std::int32_t answer;
    };
    SkelRectangle rectangle{0, 0, 320, 200};
    // This is a writable array, so the events receive a non-const char pointer.
    char argument[] = "-x";
    const Case cases[] = {
        {SKEL_EVENT_RESIZE, &rectangle, 1},         {SKEL_EVENT_PLUGINS_ATTACHED, nullptr, 1},
        {SKEL_EVENT_ACTIVATE, nullptr, 1},          {SKEL_EVENT_ARGUMENT, argument, 2},
        {SKEL_EVENT_OPEN_FILE, argument, 2},        {SKEL_EVENT_ENGINE_INITIALISED, nullptr, 2},
        {SKEL_EVENT_REGISTER_IMAGE_FORMATS, nullptr, 2}, {SKEL_EVENT_SELECT_DEVICE, nullptr, 2},
        {SKEL_EVENT_TERM_PLATFORM, nullptr, 2},     {SKEL_EVENT_KEY_DOWN, nullptr, 2},
        {SKEL_EVENT_QUIT, nullptr, 2},              {SKEL_EVENT_PRE_INIT_ARGUMENT, argument, 2},
        {SKEL_EVENT_MEMORY_FUNCTIONS, nullptr, 2},  {SKEL_EVENT_MOUSE_MOVE, nullptr, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(game_.HandleEvent(c.event, c.data), c.answer) << "event " << c.event;
    // For ACTIVATE the data pointer is read as a flag. (void*)1 makes gAppActive true and nullptr
    // makes it false.
    EXPECT_EQ(game_.HandleEvent(SKEL_EVENT_ACTIVATE, reinterpret_cast<void*>(1)), 1);
    EXPECT_TRUE(gAppActive);
    EXPECT_EQ(game_.HandleEvent(SKEL_EVENT_ACTIVATE, nullptr), 1);
    EXPECT_FALSE(gAppActive);
    // 123 is set so that reading 640 afterwards shows INIT_PLATFORM reset the globals rather than
    // leaving them as they were.
    gSkel.clientWidth = 123;
    EXPECT_EQ(game_.HandleEvent(SKEL_EVENT_INIT_PLATFORM, nullptr), 1);
    EXPECT_EQ(gSkel.clientWidth, 640) << "the shell's globals start again";
    EXPECT_EQ(gSkel.clientHeight, 480);
    EXPECT_STREQ(SkelGetWindowTitle(), "Recording game");
    qfwin32::ClockReset();  // the timer period the platform's start opened
    EXPECT_TRUE(game_.entries.empty()) << "none of these ran a frame";
}

}  // namespace
