// The whole shell run headless: start-up, scripted input through the
// message queue and the window procedure, frames on the virtual clock and
// shut-down, over the engine double.
#include <algorithm>
#include <cstring>

#include "graphics/shared/skel/win/headless_run.h"
#include "graphics/shared/skel/win/skeleton_state.h"
#include "platform/win32/clock.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/window/cursor.h"
#include "platform/win32/headless.h"
#include "platform/win32/process.h"
#include "tests/graphics/shared/skel/win/skel_doubles.h"

namespace {

// Installs the engine double and a plain command line, and routes the application hook to the
// virtual App so tests can wrap it.
class SkelWinMainTest : public skeltest::SkelTest {
protected:
    void SetUp() override {
        SkelTest::SetUp();
        SkelSetEngineFunctions(&skeltest::EngineDoubleFunctions());
        qfwin32::CommandLineSet("game.exe");
        skeltest::AppHook() = [this](std::int32_t event, void* data) { return App(event, data); };
    }

    // Installs the recording input handlers once plugins are attached, so later input is logged.
    // It accepts the image-format event, notes SkelGetTime at each idle, and otherwise returns the
    // AppAnswers entry or SKEL_RESULT_NOT_HANDLED.
    virtual std::int32_t App(std::int32_t event, void*) {
        if (event == SKEL_EVENT_PLUGINS_ATTACHED) skeltest::InstallInputHandlers();
        if (event == SKEL_EVENT_REGISTER_IMAGE_FORMATS) return SKEL_RESULT_SUCCESS;
        if (event == SKEL_EVENT_IDLE) idleTimes_.push_back(SkelGetTime());
        auto it = skeltest::AppAnswers().find(event);
        return it == skeltest::AppAnswers().end() ? SKEL_RESULT_NOT_HANDLED : it->second;
    }

    // Runs the whole shell on the current command line with the given script and frame count, and
    // returns SkelRunHeadless's result: 0 for a normal run, -1 when the script cannot be read.
    int Run(const char* script, std::int64_t frames) {
        SkelHeadlessRun run;
        run.commandLine = GetCommandLineA();
        run.script = script;
        run.frames = frames;
        return SkelRunHeadless(run);
    }

    std::vector<std::int32_t> EventCodes() {
        std::vector<std::int32_t> codes;
        for (const auto& e : skeltest::Events()) codes.push_back(e.event);
        return codes;
    }

    std::vector<std::uint32_t> idleTimes_;
};

TEST_F(SkelWinMainTest, AHeadlessRunGivesNFramesOnTheVirtualClockThenShutsDown) {
    // "-vms" and the quoted path give two pre-init arguments, then an argument with an open-file
    // event for each. The quotes are removed and the inner space is kept.
    qfwin32::CommandLineSet("game.exe -vms \"models\\my lab.qfw\"");
    EXPECT_EQ(Run("", 5), 0);
    // Five frames on the 20 ms virtual step give 20 through 100.
    EXPECT_EQ(idleTimes_, (std::vector<std::uint32_t>{20, 40, 60, 80, 100}));
    EXPECT_EQ(qfwin32::HeadlessFrames(), 0);  // the session ended

    const std::vector<std::int32_t> codes = EventCodes();
    // The first 17 events run from platform start through the first two idles.
    const std::vector<std::int32_t> start(codes.begin(), codes.begin() + 17);
    EXPECT_EQ(start, (std::vector<std::int32_t>{
                         SKEL_EVENT_INIT_PLATFORM, SKEL_EVENT_PRE_INIT_ARGUMENT,
                         SKEL_EVENT_PRE_INIT_ARGUMENT, SKEL_EVENT_INIT_ENGINE,
                         SKEL_EVENT_MEMORY_FUNCTIONS, SKEL_EVENT_ENGINE_INITIALISED,
                         SKEL_EVENT_ATTACH_PLUGINS, SKEL_EVENT_PLUGINS_ATTACHED,
                         SKEL_EVENT_SELECT_DEVICE, SKEL_EVENT_REGISTER_IMAGE_FORMATS,
                         SKEL_EVENT_ARGUMENT, SKEL_EVENT_OPEN_FILE, SKEL_EVENT_ARGUMENT,
                         SKEL_EVENT_OPEN_FILE, SKEL_EVENT_RESIZE, SKEL_EVENT_IDLE,
                         SKEL_EVENT_IDLE}));
    EXPECT_EQ(codes[codes.size() - 2], SKEL_EVENT_TERM_ENGINE);
    EXPECT_EQ(codes.back(), SKEL_EVENT_TERM_PLATFORM);
    const auto arguments = skeltest::EventsOf(SKEL_EVENT_ARGUMENT);
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments[1].text, "models\\my lab.qfw");
    const auto resize = skeltest::EventsOf(SKEL_EVENT_RESIZE);
    ASSERT_EQ(resize.size(), 1u);
    EXPECT_EQ(resize[0].rect.width, 640);
    EXPECT_EQ(resize[0].rect.height, 480);

    // Everything was released: engine, window, timer resolution, drops.
    const auto& log = skeltest::CallLog();
    // From the first "E14" entry on, the log must hold only the engine shut-down calls in this
    // order and end with "E17".
    const auto termEngine = std::find(log.begin(), log.end(), "E14");
    ASSERT_NE(termEngine, log.end());
    EXPECT_EQ(std::vector<std::string>(termEngine, log.end()),
              (std::vector<std::string>{"E14", "charsetClose", "texDictionaryForEach",
                                        "texDictionaryDestroy 0x1000", "texDictionaryDestroy 0x2000",
                                        "fsManagerClose", "stop", "close", "term", "E17"}));
    EXPECT_EQ(qfwin32::MainWindow(), nullptr);
    EXPECT_EQ(qfwin32::ClockOpenPeriods(), 0);
    EXPECT_FALSE(gSkel.running);
}

// The title and class are read at the first idle. The cursor starts at the centre (320, 240) of
// the 640x480 client.
TEST_F(SkelWinMainTest, TheWindowHasTheShellTitleAndTheCursorStartsAtTheClientCentre) {
    std::string title;
    std::string className;
    skeltest::AppAnswers()[SKEL_EVENT_RESIZE] = SKEL_RESULT_SUCCESS;
    skeltest::AppHook() = [&](std::int32_t event, void* data) -> std::int32_t {
        if (event == SKEL_EVENT_IDLE && title.empty()) {
            title = qfwin32::WindowTitle(SkelGetWindowHandle());
            className = qfwin32::WindowClassName(SkelGetWindowHandle());
        }
        return App(event, data);
    };
    EXPECT_EQ(Run("", 1), 0);
    EXPECT_EQ(title, "Quillforge Application");
    EXPECT_EQ(className, "QfAppClass");
    POINT cursor;
    GetCursorPos(&cursor);
    // Client centre plus the overlapped window's frame (4) and caption (19).
    EXPECT_EQ(cursor.x, 320 + 4);
    EXPECT_EQ(cursor.y, 240 + 4 + 19);

    // The application handles platform start-up itself, calling SkelInitGlobals before setting a
    // title, and the window created afterwards carries that title.
    skeltest::AppHook() = [&](std::int32_t event, void* data) -> std::int32_t {
        if (event == SKEL_EVENT_INIT_PLATFORM) {
            SkelInitGlobals();
            SkelSetWindowTitle("Quillforge AI Game Engine - Skirmhold");
            return SKEL_RESULT_SUCCESS;
        }
        if (event == SKEL_EVENT_IDLE) title = qfwin32::WindowTitle(SkelGetWindowHandle());
        return App(event, data);
    };
    EXPECT_EQ(Run("", 1), 0);
    EXPECT_EQ(title, "Quillforge AI Game Engine - Skirmhold");
}

// The repeated 0xC8 gives no second key-down, so the two downs come from 0xC8 and 0x01. The first
// move only sets a base, and the second yields the delta (+10, -10). The key-up at 90 comes after
// the quit and is never delivered.
TEST_F(SkelWinMainTest, ScriptedKeysAndMovesReachTheHandlersAndEscapeEndsTheLoop) {
    const char* script =
        "10 key down 0xC8\n"
        "10 key down 0xC8 repeat\n"
        "30 key up 0xC8\n"
        "30 move 100 100\n"
        "50 move 110 90\n"
        "50 button left down shift\n"
        "70 key down 0x01\n"
        "90 key up 0x2C\n";
    EXPECT_EQ(Run(script, 100), 0);
    const auto downs = skeltest::EventsOf(SKEL_EVENT_KEY_DOWN);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].key.keyCode, 0x93);
    EXPECT_EQ(downs[1].key.keyCode, 0x80);
    EXPECT_EQ(skeltest::EventsOf(SKEL_EVENT_KEY_UP).size(), 1u);
    const auto moves = skeltest::EventsOf(SKEL_EVENT_MOUSE_MOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].mouse.deltaX, 10.0f);
    EXPECT_EQ(moves[0].mouse.deltaY, -10.0f);
    EXPECT_EQ(skeltest::EventsOf(SKEL_EVENT_LEFT_BUTTON_DOWN).size(), 1u);
    EXPECT_EQ(skeltest::EventsOf(SKEL_EVENT_QUIT).size(), 1u);
    // Escape at 70 ms: frames at 20, 40, 60 ran; nothing after the quit.
    EXPECT_EQ(idleTimes_, (std::vector<std::uint32_t>{20, 40, 60}));
    EXPECT_EQ(skeltest::EventsOf(SKEL_EVENT_TERM_PLATFORM).size(), 1u);
}

// With the window inactive from time 0, idles come from timer 1 every 20 ms, and each wait moves
// the clock to the next tick. After the run timer 1 has no period left.
TEST_F(SkelWinMainTest, AnInactiveWindowGetsIdleFramesFromItsTwentyMillisecondTimer) {
    EXPECT_EQ(Run("0 deactivate\n100 activate\n", 8), 0);
    // Waiting moves the clock to each timer tick: 20, 40, 60, 80, 100 from
    // the timer; then active frames at the 20 ms step.
    ASSERT_GE(idleTimes_.size(), 6u);
    EXPECT_EQ(std::vector<std::uint32_t>(idleTimes_.begin(), idleTimes_.begin() + 4),
              (std::vector<std::uint32_t>{20, 40, 60, 80}));
    const auto activations = skeltest::EventsOf(SKEL_EVENT_ACTIVATE);
    ASSERT_EQ(activations.size(), 2u);
    EXPECT_EQ(activations[0].value, 0);
    EXPECT_EQ(activations[1].value, 1);
    EXPECT_EQ(qfwin32::TimerPeriod(SkelGetWindowHandle(), 1), 0u);
}

// The second run starts active, with idles at 20 and 40, as if the first run had never gone
// inactive.
TEST_F(SkelWinMainTest, ARunEndingInactiveLeavesTheNextRunActive) {
    EXPECT_EQ(Run("0 deactivate\n", 2), 0);
    idleTimes_.clear();
    EXPECT_EQ(Run("", 2), 0);
    EXPECT_EQ(idleTimes_, (std::vector<std::uint32_t>{20, 40}));
}

// With the engine start refused, no frame runs, only three events are seen, and the window and
// clock periods are released. The run still returns 0.
TEST_F(SkelWinMainTest, AFailingEngineStartDestroysTheWindowAndEndsThePlatform) {
    skeltest::AppAnswers()[SKEL_EVENT_INIT_ENGINE] = SKEL_RESULT_FAIL;
    EXPECT_EQ(Run("", 5), 0);
    EXPECT_TRUE(idleTimes_.empty());
    const std::vector<std::int32_t> codes = EventCodes();
    EXPECT_EQ(codes, (std::vector<std::int32_t>{SKEL_EVENT_INIT_PLATFORM, SKEL_EVENT_INIT_ENGINE,
                                                SKEL_EVENT_TERM_PLATFORM}));
    EXPECT_EQ(qfwin32::MainWindow(), nullptr);
    EXPECT_EQ(qfwin32::ClockOpenPeriods(), 0);
}

TEST_F(SkelWinMainTest, FailingPlatformOrWindowClassEndsAtOnce) {
    skeltest::AppAnswers()[SKEL_EVENT_INIT_PLATFORM] = SKEL_RESULT_FAIL;
    EXPECT_EQ(Run("", 5), 0);
    EXPECT_EQ(EventCodes(), (std::vector<std::int32_t>{SKEL_EVENT_INIT_PLATFORM}));

    // Both lists are cleared so the second run lets the platform start and reports only its own
    // events.
    skeltest::Events().clear();
    skeltest::AppAnswers().clear();
    qfwin32::FailNextClassRegistration();
    EXPECT_EQ(Run("", 5), 0);
    // The platform that did start is ended: the timer resolution is back.
    EXPECT_EQ(EventCodes(), (std::vector<std::int32_t>{SKEL_EVENT_INIT_PLATFORM,
                                                       SKEL_EVENT_TERM_PLATFORM}));
    EXPECT_EQ(qfwin32::ClockOpenPeriods(), 0);
}

// The application answers none of these, so the shell's defaults decide. "-vms" must match exactly
// and in lower case, and an argument becomes an open-file event with the same text.
TEST_F(SkelWinMainTest, ThePreInitArgumentDefaultAcceptsOnlyVms) {
    EXPECT_EQ(SkelDispatchEvent(SKEL_EVENT_PRE_INIT_ARGUMENT, const_cast<char*>("-vms")), SKEL_RESULT_SUCCESS);
    EXPECT_EQ(SkelDispatchEvent(SKEL_EVENT_PRE_INIT_ARGUMENT, const_cast<char*>("-VMS")), SKEL_RESULT_FAIL);
    EXPECT_EQ(SkelDispatchEvent(SKEL_EVENT_PRE_INIT_ARGUMENT, const_cast<char*>("-vmsx")), SKEL_RESULT_FAIL);
    EXPECT_EQ(SkelDispatchEvent(SKEL_EVENT_ENGINE_INITIALISED, nullptr), SKEL_RESULT_SUCCESS);
    EXPECT_EQ(SkelDispatchEvent(SKEL_EVENT_IDLE, nullptr), SKEL_RESULT_NOT_HANDLED);
    EXPECT_EQ(SkelDispatchEvent(SKEL_EVENT_ARGUMENT, const_cast<char*>("x")), SKEL_RESULT_SUCCESS);
    const auto open = skeltest::EventsOf(SKEL_EVENT_OPEN_FILE);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].text, "x");
}

TEST_F(SkelWinMainTest, AScriptThatDoesNotReadRunsNothingAndCountsAsAnError) {
    qfwin32::DebugOutputToStderr(false);
    const std::int32_t errors = SkelErrorCount();
    EXPECT_EQ(Run("0 key down 1\n10 jump\n", 5), -1);
    EXPECT_TRUE(skeltest::Events().empty());
    EXPECT_EQ(qfwin32::DebugOutputLog(), "Error: input script line 2: unknown event\n");
    EXPECT_EQ(SkelErrorCount(), errors + 1);
}

// Both runs log the time and code of every application call, plus via, code, key code and deltaX
// of each recorded event, and the two logs must match. The searched entry shows one
// keyboard-handler event in that form.
TEST_F(SkelWinMainTest, TwoRunsOfOneScriptSeeTheSameEventsAtTheSameTimes) {
    const char* script = "15 key down 0x39\n35 key up 0x39\n35 move 5 5\n55 move 9 1\n";
    std::vector<std::string> runs[2];
    for (auto& seen : runs) {
        skeltest::Events().clear();
        skeltest::AppHook() = [&seen, this](std::int32_t event, void* data) {
            seen.push_back(std::to_string(SkelGetTime()) + ":" + std::to_string(event));
            return App(event, data);
        };
        EXPECT_EQ(Run(script, 4), 0);
        for (const auto& e : skeltest::Events()) {
            seen.push_back(e.via + ":" + std::to_string(e.event) + ":" + std::to_string(e.key.keyCode) +
                           ":" + std::to_string(e.mouse.deltaX));
        }
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(std::find(runs[0].begin(), runs[0].end(), "keyboard:19:32:0.000000"), runs[0].end());
    EXPECT_FALSE(runs[0].empty());
}

// Thrown by the exit hook so ExitProcess unwinds out of Run instead of ending the test program.
struct ProcessEnded {
    UINT code;
};

TEST_F(SkelWinMainTest, AnExitFromInsideStartUpIsSeenThroughTheExitHook) {
    qfwin32::ProcessExitSetHook([](UINT code) { throw ProcessEnded{code}; });
    skeltest::AppAnswers()[SKEL_EVENT_INIT_ENGINE] = SKEL_RESULT_FAIL;
    // ExitProcess is called before App is reached, so the refusing answer for the engine start is
    // never used.
    skeltest::AppHook() = [this](std::int32_t event, void* data) -> std::int32_t {
        if (event == SKEL_EVENT_INIT_ENGINE) ExitProcess(0);
        return App(event, data);
    };
    bool ended = false;
    try {
        Run("", 5);
    } catch (const ProcessEnded& e) {
        ended = true;
        EXPECT_EQ(e.code, 0u);
    }
    EXPECT_TRUE(ended);
    qfwin32::HeadlessEnd();
    // What start-up made was released on the way out.
    EXPECT_EQ(qfwin32::MainWindow(), nullptr);
    EXPECT_EQ(qfwin32::ClockOpenPeriods(), 0);
    EXPECT_EQ(skeltest::EventsOf(SKEL_EVENT_TERM_PLATFORM).size(), 1u);
    // The class can be registered again by the next run.
    skeltest::AppAnswers().clear();
    skeltest::AppHook() = [this](std::int32_t event, void* data) { return App(event, data); };
    // One more run with one frame must reach its idle, which shows the window class was not left
    // registered.
    EXPECT_EQ(Run("", 1), 0);
    EXPECT_EQ(idleTimes_.size(), 1u);
}

}  // namespace
