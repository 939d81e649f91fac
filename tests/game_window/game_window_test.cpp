// The whole game played in a window on a real display (Xvfb under the test
// command), as `scripts/run.sh --window` plays it: a minute of keys, mouse
// motion and buttons sent through the X server (XTest), a resize of the
// window half-way, and Escape at the end. The game's clock is the virtual
// one, moved on by a fixed step at each frame, so that a minute of play
// takes far less than a minute; input still takes the real way: X server,
// window back end, window messages, the shell, the framework's input.
// Without a display the test skips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "demo/application/skirmhold_application.h"
#include "framework/application/app_trace.h"
#include "framework/camera/camera.h"
#include "framework/characters/character.h"
#include "framework/application/framework_globals.h"
#include "framework/run/game_run.h"
#include "graphics/core/frames/frame.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "platform/d3d9/present/present.h"
#include "platform/win32/clock.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/message_box.h"
#include "platform/win32/messages.h"
#include "platform/win32/process.h"
#include "platform/win32/window/screen.h"
#include "platform/win32/window/screen_test_hooks.h"

// Last: the X headers' macros (None, Status) would reach ours.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#ifndef QF_CONTENT_DIR
#error "the window test needs the build's content folder (QF_CONTENT_DIR)"
#endif

namespace {
// While set, the engine's start is counted and refused: a run that must end
// at its window would otherwise go on without one, for ever.
bool gRefuseEngine = false;
int gEngineStarts = 0;
}  // namespace

std::int32_t HandleAppEvent(std::int32_t event, void* data) {
    if (gRefuseEngine && event == SKEL_EVENT_INIT_ENGINE) {
        ++gEngineStarts;
        return SKEL_RESULT_FAIL;
    }
    CSkirmholdApplication* game = CSkirmholdApplication::GetInstance();
    return game != nullptr ? game->HandleEvent(event, data) : SKEL_RESULT_NOT_HANDLED;
}

namespace {

// Each frame moves the game's clock on by this much: a minute of play is
// 300 frames (the updates get at most 1/30 s of it each, the frame-rate
// counter all of it), which the sanitizer build draws in well under a
// minute, the more so at the smaller size the window takes early on.
constexpr std::uint32_t kFrameMs = 200;
constexpr int kPlayFrames = 60000 / kFrameMs;
// The window's new client size.
constexpr int kResizedWidth = 320;
constexpr int kResizedHeight = 240;
// Frames allowed for the window to show before the play starts, and after
// Escape for the game to end.
constexpr int kMapFrames = 200;
constexpr int kEndFrames = 50;

// What a frame left.
struct Seen {
    bool paused;
    int cameraMode;
    QfVector3 soldier;
    int rasterWidth, rasterHeight;  // the camera's
    unsigned width, height;         // of the frame shown
};

// The person at the keyboard: sends the X events the script gives for each
// frame, once the window is on the display and has the focus.
class CPlayer : public IAppTrace {
public:
    CPlayer() : m_X(XOpenDisplay(nullptr)) {
        // A key held over frames is one press, as a person's with the
        // repeat off: C held must step the camera once.
        if (m_X == nullptr) return;
        XKeyboardState keyboard{};
        XGetKeyboardControl(m_X, &keyboard);
        m_RepeatWasOn = keyboard.global_auto_repeat == AutoRepeatModeOn;
        XAutoRepeatOff(m_X);
    }
    ~CPlayer() override {
        if (m_X == nullptr) return;
        if (m_RepeatWasOn) XAutoRepeatOn(m_X);
        XCloseDisplay(m_X);
    }
    bool Open() const { return m_X != nullptr; }

    // At a frame counted from the start of play.
    void At(int frame, std::function<void()> action) { m_Script.emplace(frame, std::move(action)); }
    void Key(int frame, KeySym symbol, bool down) {
        At(frame, [this, symbol, down] {
            XTestFakeKeyEvent(m_X, XKeysymToKeycode(m_X, symbol), down ? True : False, CurrentTime);
        });
    }
    void Hold(int frame, int frames, KeySym symbol) {
        Key(frame, symbol, true);
        Key(frame + frames, symbol, false);
    }
    void Button(int frame, unsigned button, bool down) {
        At(frame, [this, button, down] { XTestFakeButtonEvent(m_X, button, down ? True : False, CurrentTime); });
    }
    void Motion(int frame, int dx, int dy) {
        At(frame, [this, dx, dy] { XTestFakeRelativeMotionEvent(m_X, dx, dy, CurrentTime); });
    }
    void Resize(int frame, int width, int height) {
        At(frame, [this, width, height] { XResizeWindow(m_X, m_Native, width, height); });
    }

    void Step(EAppStep step, float) override {
        if (step == EAppStep::GameTerminate) m_Terminated = true;
        if (step == EAppStep::ShowRaster) Look();
        if (step != EAppStep::FrameBegin) return;
        // The last frame has been shown by now.
        if (!m_Seen.empty()) {
            if (const qfd3d9::Image* picture = qfd3d9::PresentedFrame(qfwin32::MainWindow())) {
                m_Seen.back().width = picture->width;
                m_Seen.back().height = picture->height;
            }
        }
        qfwin32::ClockAdvanceMilliseconds(kFrameMs);
        ++m_Frames;
        if (m_PlayFrom < 0) {
            Start();
            return;
        }
        const int frame = m_Frames - m_PlayFrom;
        auto [from, to] = m_Script.equal_range(frame);
        for (auto it = from; it != to; ++it) it->second();
        if (from != to) XSync(m_X, False);
        // A game that never ends on Escape is closed like a window.
        if (frame > kPlayFrames + kEndFrames) PostMessageA(qfwin32::MainWindow(), WM_CLOSE, 0, 0);
    }

    int PlayFrom() const { return m_PlayFrom; }
    bool Terminated() const { return m_Terminated; }
    const std::vector<Seen>& Looks() const { return m_Seen; }

private:
    // The window on the display, mapped: the focus to it (no window
    // manager hands it out), then play.
    void Start() {
        if (m_Frames > kMapFrames) {
            PostMessageA(qfwin32::MainWindow(), WM_CLOSE, 0, 0);
            return;
        }
        m_Native = qfwin32::ScreenNativeWindow(qfwin32::MainWindow());
        XWindowAttributes attributes{};
        if (m_Native == 0 || XGetWindowAttributes(m_X, m_Native, &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            return;
        }
        XSetInputFocus(m_X, m_Native, RevertToParent, CurrentTime);
        XSync(m_X, False);
        m_PlayFrom = m_Frames;
    }

    void Look() {
        if (m_PlayFrom < 0) return;
        Seen s{};
        s.paused = gPaused;
        s.cameraMode = gCamera != nullptr ? gCamera->GetMode() : 0;
        s.rasterWidth = gCamera != nullptr ? gCamera->RasterWidth() : 0;
        s.rasterHeight = gCamera != nullptr ? gCamera->RasterHeight() : 0;
        if (gCharacterCount > 0 && gCharacters[0] != nullptr) s.soldier = gCharacters[0]->GetFrame()->modelling.pos;
        m_Seen.push_back(s);
    }

private:
    Display* m_X;
    bool m_RepeatWasOn = false;
    unsigned long m_Native = 0;
    std::multimap<int, std::function<void()>> m_Script;
    int m_Frames = 0;
    int m_PlayFrom = -1;
    bool m_Terminated = false;
    std::vector<Seen> m_Seen;
};

// The game's folder: every entry of the content folder linked.
std::filesystem::path PrepareFolder() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::current_path() / "game_window";
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(QF_CONTENT_DIR)) {
        fs::create_symlink(entry.path(), folder / entry.path().filename());
    }
    return folder;
}

TEST(GameWindow, AMinuteOfPlayWithAResizeEndsCleanlyOnEscape) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (the test command runs this under Xvfb)";
    if (!qfwin32::ScreenAvailable()) GTEST_SKIP() << "the display cannot be opened";
    CPlayer player;
    ASSERT_TRUE(player.Open());

    // Timed in seconds of play: the page closed, the camera stepped on, a
    // walk with turns, a run and steps aside, the window made smaller, the
    // mouse looking about with the left button, the rifle, the fixed
    // cameras, the camera's flight, a crate pulled, a jump, aiming and
    // firing, then Escape.
    const int s = 1000 / static_cast<int>(kFrameMs);
    player.Hold(1 * s, 1, XK_space);
    player.Hold(2 * s, 1, XK_c);
    player.Hold(3 * s, 8 * s, XK_Up);
    player.Hold(4 * s, s, XK_x);
    player.Hold(6 * s, 2 * s, XK_Shift_R);
    player.Hold(9 * s, s, XK_z);
    player.Resize(10 * s, kResizedWidth, kResizedHeight);
    player.Hold(12 * s, 3 * s, XK_Left);
    player.Hold(16 * s, 3 * s, XK_Right);
    player.Button(20 * s, Button1, true);
    for (int k = 0; k < 10; ++k) player.Motion(20 * s + k, 7, -3);
    player.Button(22 * s, Button1, false);
    player.Hold(26 * s, 1, XK_c);
    player.Button(27 * s, Button1, true);
    for (int k = 0; k < 10; ++k) player.Motion(27 * s + k, -5, 2);
    player.Button(29 * s, Button1, false);
    player.Hold(30 * s, 2 * s, XK_Up);
    player.Hold(33 * s, 1, XK_c);
    player.Hold(34 * s, 1, XK_Tab);
    player.Hold(36 * s, 1, XK_Tab);
    player.Hold(38 * s, 1, XK_c);
    player.Hold(44 * s, 1, XK_c);
    player.Hold(46 * s, 1, XK_c);
    player.Hold(47 * s, 5 * s, XK_Control_R);
    for (int k = 0; k < 20; ++k) player.Motion(47 * s + k, -4, 1);
    player.Hold(53 * s, 1, XK_KP_Insert);  // keypad 0: jump
    player.Hold(54 * s, 3 * s, XK_Shift_L);
    player.Hold(55 * s, s, XK_space);
    player.Hold(kPlayFrames, 1, XK_Escape);

    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(PrepareFolder());
    CSkirmholdApplication* game = CSkirmholdApplication::GetInstance();
    ASSERT_NE(game, nullptr);
    game->SetTrace(&player);
    qfwin32::MessageBoxReset();
    qfwin32::DebugOutputClear();
    qfwin32::ClockUseVirtual(0);
    qfwin32::ScreenEnable(true);
    qfwin32::CommandLineSet("skirmhold");
    qfd3d9::PresentedFramesClear();
    const int result = WinMain(qfwin32::ProgramInstance(), nullptr, GetCommandLineA(), SW_SHOWNORMAL);
    qfwin32::ScreenEnable(false);
    qfwin32::ScreenCloseAll();
    game->SetTrace(nullptr);
    qfwin32::ClockReset();
    std::filesystem::current_path(previous);

    ASSERT_GE(player.PlayFrom(), 0) << "the window never showed";
    // Escape ended the game from inside its loop: every frame of the minute
    // ran, and then only the ones until the quit was seen.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(player.Terminated());
    const std::vector<Seen>& seen = player.Looks();
    ASSERT_GE(static_cast<int>(seen.size()), kPlayFrames);
    EXPECT_LE(static_cast<int>(seen.size()), kPlayFrames + 5) << "Escape did not end the game";
    for (const auto& box : qfwin32::MessageBoxes()) ADD_FAILURE() << "message box: " << box.text;
    EXPECT_EQ(qfwin32::DebugOutputLog().find("Error: "), std::string::npos) << qfwin32::DebugOutputLog();

    // The input arrived: Space closed the page onto the camera following the
    // soldier, C moved it on to first person, the arrows moved the soldier.
    EXPECT_TRUE(seen.front().paused);
    EXPECT_EQ(seen.front().cameraMode, CCamera::kFree);
    EXPECT_FALSE(seen[static_cast<std::size_t>(2 * s - 1)].paused);
    EXPECT_EQ(seen[static_cast<std::size_t>(2 * s - 1)].cameraMode, CCamera::kFollow);
    EXPECT_EQ(seen[static_cast<std::size_t>(3 * s)].cameraMode, CCamera::kFps);
    const QfVector3& a = seen[static_cast<std::size_t>(3 * s)].soldier;
    const QfVector3& b = seen[static_cast<std::size_t>(11 * s)].soldier;
    EXPECT_GT(std::hypot(b.x - a.x, b.z - a.z), 1.0f) << "the soldier did not walk";
    // The resize: the camera and the frames shown take the new size, the
    // device kept.
    EXPECT_EQ(seen[static_cast<std::size_t>(9 * s)].width, 640u);
    EXPECT_EQ(seen[static_cast<std::size_t>(12 * s)].rasterWidth, kResizedWidth);
    EXPECT_EQ(seen[static_cast<std::size_t>(12 * s)].rasterHeight, kResizedHeight);
    EXPECT_EQ(seen[static_cast<std::size_t>(12 * s)].width, static_cast<unsigned>(kResizedWidth));
    EXPECT_EQ(seen[static_cast<std::size_t>(12 * s)].height, static_cast<unsigned>(kResizedHeight));
    EXPECT_EQ(seen[seen.size() - 2].width, static_cast<unsigned>(kResizedWidth));
}

// The window library's window creation failing after the display answered,
// with a reason of its own.
SDL_Window* RefuseGameWindow(const char*, int, int, int, int, Uint32) {
    SDL_SetError("the test refuses the window");
    return nullptr;
}

TEST(GameWindow, AWindowThatCannotBeMadeEndsTheRunBeforeAnyFrameSayingWhy) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (the test command runs this under Xvfb)";
    if (!qfwin32::ScreenAvailable()) GTEST_SKIP() << "the display cannot be opened";
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(PrepareFolder());
    CSkirmholdApplication* game = CSkirmholdApplication::GetInstance();
    ASSERT_NE(game, nullptr);
    qfwin32::DebugOutputClear();
    qfwin32::ScreenSetWindowMaker(RefuseGameWindow);
    gRefuseEngine = true;
    gEngineStarts = 0;
    qfgame::GameRunOptions options;
    options.window = true;
    qfgame::GameRunReport report;
    // The program's own steps: the run, then what it says of the window.
    testing::internal::CaptureStderr();
    qfgame::RunGame(game, options, &report);
    qfgame::SayWhenNoWindow("qf_skirmhold", report);
    const std::string said = testing::internal::GetCapturedStderr();
    qfwin32::ScreenSetWindowMaker(nullptr);
    gRefuseEngine = false;
    const bool windowLeft = qfwin32::MainWindow() != nullptr;
    const bool videoLeft = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    // The shell's start-up ended at the window: a quit for the window's end
    // is still queued, which the next run must not see.
    qfwin32::MessagesReset();
    qfwin32::ClockReset();
    std::filesystem::current_path(previous);

    EXPECT_EQ(said, "qf_skirmhold: the window cannot be made: the test refuses the window\n");
    EXPECT_EQ(report.windowFailure, "the test refuses the window");
    EXPECT_FALSE(report.windowShown);
    EXPECT_EQ(gEngineStarts, 0) << "the start-up went on past the window";
    EXPECT_TRUE(report.frames.empty()) << report.frames.size() << " frames played";
    EXPECT_EQ(qfgame::GameExitStatus(report, true), 1);
    EXPECT_FALSE(windowLeft) << "a window is left";
    EXPECT_FALSE(videoLeft) << "the video is left started";
    EXPECT_EQ(qfwin32::DebugOutputLog().find("Error: "), std::string::npos) << qfwin32::DebugOutputLog();
}

}  // namespace
