// A headless framework frame at 640 x 480 on the Direct3D 9 driver and the
// stand-in device: the game's content (the arena, its camera, lights,
// crates and balls, the heads-up panel) with the user's soldier, run by
// the framework's application as the game runs it, the clock stepped 33 ms
// a frame.
// - playing: the panel closed, the soldier walking and turning under the
//   input, the camera following him: the whole frame (UpdateFrame), split by
//   subsystem from the application's steps: input, game update (the
//   soldier's animation and dynamics), world update (the physics step and
//   the models), camera, physics manager (with the sparks and the
//   frame-rate counter), world drawing, overlays, present (counters in ms a
//   frame);
// - drawing: the same state drawn only (RenderFrame), the baseline: "ratio"
//   is the whole frame's time over the drawing's;
// - panel: the first frames, the panel open and the game paused.
// Needs the build's content folder (QF_CONTENT_DIR).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "framework/camera/camera.h"
#include "framework/application/framework_globals.h"
#include "framework/hud/hud.h"
#include "framework/input/input.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/shared/skel/win/skeleton_state.h"
#include "platform/win32/clock.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/message_box.h"
#include "platform/win32/window/window.h"
#include "framework/run/frame_timer.h"
#include "tools/framework_game/framework_game.h"
#include "framework/run/game_run.h"

std::int32_t HandleAppEvent(std::int32_t event, void* data) { return qfgame::GameHandleAppEvent(event, data); }

namespace {

constexpr std::uint32_t kFrameMs = 33;

// The game started through the application's own events, as the shell's
// entry point sends them.
class Game {
public:
    bool Start() {
        std::error_code error;
        std::filesystem::current_path(QF_CONTENT_DIR, error);
        if (error) return false;
        qfwin32::DebugOutputToStderr(false);
        qfwin32::ClockUseVirtual();
        qfgame::GameSetApplication(&game_);
        if (SkelDispatchEvent(SKEL_EVENT_INIT_PLATFORM, nullptr) != SKEL_RESULT_SUCCESS) return false;
        window_ = qfwin32::WindowCreate(0, 0, gSkel.clientWidth, gSkel.clientHeight);
        gSkel.window.window = window_;
        SkelDispatchEvent(SKEL_EVENT_INIT_ENGINE, window_);
        SkelRectangle size{0, 0, gSkel.clientWidth, gSkel.clientHeight};
        SkelDispatchEvent(SKEL_EVENT_RESIZE, &size);
        return !gErrorShown && gHud != nullptr && game_.Player() != nullptr;
    }
    void Frame() {
        qfwin32::ClockAdvanceMilliseconds(kFrameMs);
        SkelDispatchEvent(SKEL_EVENT_IDLE, nullptr);
    }
    // Closes the panel, follows the soldier and walks him.
    void Play() {
        CInput* input = CInput::GetInstance();
        input->m_Fire = 1;
        Frame();
        input->m_Fire = 0;
        gCamera->SetMode(CCamera::kFollow);
        input->m_Forward = 1.0f;
        input->m_Turn = 0.3f;
    }
    void Stop() {
        SkelDispatchEvent(SKEL_EVENT_TERM_ENGINE, nullptr);
        SkelDispatchEvent(SKEL_EVENT_TERM_PLATFORM, nullptr);
        qfwin32::WindowDestroy(window_);
        qfgame::GameSetApplication(nullptr);
        qfwin32::ClockReset();
    }
    qfgame::CFrameworkGame game_;
    HWND window_ = nullptr;
};

void Report(benchmark::State& state, const qfgame::CFrameTimer& timer) {
    const auto& frames = timer.Frames();
    if (frames.empty()) return;
    const double n = static_cast<double>(frames.size());
    for (int s = 0; s < qfgame::kSubsystemCount; ++s) {
        double sum = 0.0;
        for (const auto& f : frames) sum += f.parts[static_cast<std::size_t>(s)];
        state.counters[qfgame::SubsystemName(s)] = sum * 1000.0 / n;
    }
}

void BM_FrameworkFrame(benchmark::State& state) {
    Game game;
    if (!game.Start()) {
        state.SkipWithError("the game did not start (build the content first)");
        game.Stop();
        return;
    }
    const bool playing = state.range(0) != 0;
    if (playing) game.Play();
    qfgame::CFrameTimer timer;
    game.game_.SetTrace(&timer);
    // Drawing alone, the baseline, over as many frames as the whole frame
    // gets below.
    const int baselineFrames = 40;
    const auto drawStart = std::chrono::steady_clock::now();
    for (int i = 0; i < baselineFrames; ++i) game.game_.RenderFrame();
    const double draw = std::chrono::duration<double>(std::chrono::steady_clock::now() - drawStart).count() / baselineFrames;
    timer = qfgame::CFrameTimer();
    double whole = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        game.Frame();
        whole += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    timer.Finish();
    game.game_.SetTrace(nullptr);
    Report(state, timer);
    state.counters["drawing only ms"] = draw * 1000.0;
    state.counters["ratio"] = frames > 0 ? whole / static_cast<double>(frames) / draw : 0.0;
    state.counters["paused"] = gPaused ? 1.0 : 0.0;
    game.Stop();
}
BENCHMARK(BM_FrameworkFrame)->ArgName("playing")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(120);

}  // namespace
