// The whole game's frame headless at 640 x 480 on the Direct3D 9 driver and
// the stand-in device: the arena with its furniture, crates and balls, the
// user's soldier standing in the open at his start under the following
// camera, and the 13 red soldiers of the game's content driven by their
// brains, the clock stepped 33 ms a frame, the random sequence seeded.
// Run it on two cores: taskset -c 0,1 qf_bench_demo_frame.
// - fight: the user's soldier stands in a patrol's view, so once the
//   brains' first second is over the patrol raises the alarm and the
//   guards see him too (should the content change that, the soldiers'
//   radio calls the patrol alarm, then the guard alarm once every patrol
//   and sentry answered it); the frames measured are those of the fight
//   that follows: soldiers running to their attack positions, firing,
//   hiding and coming back. Counters:
//   "median ms", "p99 ms", "max ms": the frame's wall-clock time;
//   "cpu median ms", "cpu p99 ms": the processor time all the process's
//     threads spent on a frame (steadier than the wall clock on a busy
//     machine);
//   the mean split, ms a frame: "AI", "physics", "anim+skin" (the
//     skeletons' animation and the skinned soldiers' drawing less the
//     device's time on their pixels, "skin pixels"), "drawing" (the rest
//     of the drawing, those pixels included, and showing the frame),
//     "rest" (the input, the game's and the world's other updates, the
//     camera, the counters);
//   "attacking": soldiers whose brain attacks at the end; "health lost":
//     the user's soldier's over the frames measured (the soldiers' hits);
// - the baseline, in the same run: the frames of the same game before the
//   alarm, while the brains hold their soldiers still in their first
//   second: "idle median ms" ("attacking before": soldiers attacking by
//   its end, 0); "ratio" is the fight's median over it.
// Needs the build's content folder (QF_CONTENT_DIR).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <vector>

#include "ai/core/brains/brain.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/entities/entity.h"
#include "demo/ai_classes/demo_class_registrations.h"
#include "demo/application/skirmhold_application.h"
#include "demo/brains/state_brain.h"
#include "demo/teams/com_team.h"
#include "framework/camera/camera.h"
#include "framework/characters/character.h"
#include "framework/application/framework_globals.h"
#include "framework/input/input.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/shared/skel/win/skeleton_state.h"
#include "platform/crt/rand.h"
#include "platform/d3d9/diagnostics/test_hooks.h"
#include "platform/win32/clock.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/window/window.h"
#include "framework/run/frame_timer.h"

namespace {

CSkirmholdApplication* gGame = nullptr;

}  // namespace

std::int32_t HandleAppEvent(std::int32_t event, void* data) {
    return gGame != nullptr ? gGame->HandleEvent(event, data) : SKEL_RESULT_NOT_HANDLED;
}

namespace {

constexpr std::uint32_t kFrameMs = 33;
// Frames after the panel closes before the frames of the baseline: the
// first frames load and upload what the game draws. The baseline ends
// before the brains' first second (30 frames) does.
constexpr int kSettleFrames = 8;
constexpr int kIdleFrames = 20;
// The alarm comes after the brains' first second; each wait for the
// brains to answer it is bounded.
constexpr int kAnswerFrames = 90;
constexpr int kFightFrames = 600;

// The frame timer, and the device's time on pixels (its rasterising less
// the vertex programs) inside the skinned draws: the soldiers' pixels are
// drawing, not skinning.
class CSplitTrace : public IAppTrace {
public:
    void Step(EAppStep step, float value) override { timer.Step(step, value); }
    void Section(EFrameSection section, bool begin) override {
        timer.Section(section, begin);
        if (section != EFrameSection::Skinning) return;
        IDirect3DDevice9* device = QfD3D9Device.device;
        const long long pixels = device != nullptr ? qfd3d9::DeviceRasterNanoseconds(device) -
                                                         qfd3d9::DeviceVertexNanoseconds(device)
                                                   : 0;
        if (begin) {
            m_PixelsAtBegin = pixels;
        } else {
            skinPixels += 1e-9 * static_cast<double>(pixels - m_PixelsAtBegin);
        }
    }
    qfgame::CFrameTimer timer;
    double skinPixels = 0.0;  // seconds

private:
    long long m_PixelsAtBegin = 0;
};

// The game started through the shell's events as its program starts it.
class Game {
public:
    bool Start() {
        std::error_code error;
        std::filesystem::current_path(QF_CONTENT_DIR, error);
        if (error) return false;
        qfwin32::DebugOutputToStderr(false);
        qfwin32::ClockUseVirtual();
        qfcrt::srand(1);
        CStateBrain::ResetSharedCounters();
        m_Game = new CSkirmholdApplication();
        gGame = m_Game;
        if (SkelDispatchEvent(SKEL_EVENT_INIT_PLATFORM, nullptr) != SKEL_RESULT_SUCCESS) return false;
        m_Window = qfwin32::WindowCreate(0, 0, gSkel.clientWidth, gSkel.clientHeight);
        gSkel.window.window = m_Window;
        SkelDispatchEvent(SKEL_EVENT_INIT_ENGINE, m_Window);
        SkelRectangle size{0, 0, gSkel.clientWidth, gSkel.clientHeight};
        SkelDispatchEvent(SKEL_EVENT_RESIZE, &size);
        if (gErrorShown || m_Game->GetAiWorld() == nullptr || m_Game->GetCharacterCount() != 14 ||
            gCamera == nullptr) {
            return false;
        }
        // Fire closes the panel; the camera follows the user's soldier.
        CInput* input = CInput::GetInstance();
        input->m_Fire = 1;
        Frame();
        input->m_Fire = 0;
        gCamera->SetMode(CCamera::kFollow);
        return !gPaused;
    }
    // The frame's wall-clock seconds; `cpu` adds the processor seconds
    // all of the process's threads spent on it.
    double Frame(double* cpu = nullptr) {
        qfwin32::ClockAdvanceMilliseconds(kFrameMs);
        const double cpuStart = ProcessSeconds();
        const auto start = std::chrono::steady_clock::now();
        SkelDispatchEvent(SKEL_EVENT_IDLE, nullptr);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (cpu != nullptr) *cpu = ProcessSeconds() - cpuStart;
        return wall;
    }
    static double ProcessSeconds() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }
    // Soldiers whose brain attacks.
    int Attacking() const {
        int n = 0;
        for (int i = 1; i < m_Game->GetCharacterCount(); ++i) {
            const Tavo::CEntity* entity = m_Game->GetEntity(i);
            const Tavo::CBrain* brain = entity != nullptr ? entity->GetBrain() : nullptr;
            if (brain != nullptr && brain->GetClass() == &StateBrainDescriptor() &&
                static_cast<const CStateBrain*>(brain)->GetState() == CStateBrain::EState::kAttack) {
                ++n;
            }
        }
        return n;
    }
    // Broadcasts on the soldiers' radio and runs frames until `answered`
    // soldiers attack (or the bound).
    bool Alarm(std::int32_t message, int answered) {
        Tavo::CTeam* team = m_Game->GetComTeam();
        if (team == nullptr || team->GetClass() != &ComTeamDescriptor()) return false;
        static_cast<CComTeam*>(team)->BroadcastMessage(message);
        for (int i = 0; i < kAnswerFrames && Attacking() < answered; ++i) Frame();
        return Attacking() >= answered;
    }
    float PlayerHealth() const {
        const CCharacter* player = m_Game->GetCharacter(0);
        return player != nullptr ? player->m_Health : 0.0f;
    }
    void SetTrace(IAppTrace* trace) { m_Game->SetTrace(trace); }
    void Stop() {
        if (m_Game != nullptr) {
            m_Game->SetTrace(nullptr);
            SkelDispatchEvent(SKEL_EVENT_TERM_ENGINE, nullptr);
            SkelDispatchEvent(SKEL_EVENT_TERM_PLATFORM, nullptr);
        }
        if (m_Window != nullptr) qfwin32::WindowDestroy(m_Window);
        gGame = nullptr;
        if (m_Game != nullptr && m_Game->GetAiConfig() != nullptr) Tavo::AiFreeConfig(m_Game->GetAiConfig());
        delete m_Game;
        m_Game = nullptr;
        Tavo::AiShutdown();
        qfwin32::ClockReset();
    }

private:
    CSkirmholdApplication* m_Game = nullptr;
    HWND m_Window = nullptr;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void BM_DemoFrame(benchmark::State& state) {
    Game game;
    if (!game.Start()) {
        state.SkipWithError("the game did not start (build the content first)");
        game.Stop();
        return;
    }
    for (int i = 0; i < kSettleFrames; ++i) game.Frame();
    std::vector<double> idle;
    for (int i = 0; i < kIdleFrames; ++i) idle.push_back(game.Frame());
    const int attackingBefore = game.Attacking();
    // Patrols, sentries and the sentries without team answer the patrol
    // alarm; the guards then answer theirs.
    constexpr int kGuards = 4;
    if (!game.Alarm(kMessagePatrolAlarm, 13 - kGuards) || !game.Alarm(kMessageGuardAlarm, 13)) {
        state.SkipWithError("the soldiers did not answer the alarm");
        game.Stop();
        return;
    }
    CSplitTrace trace;
    qfgame::CFrameTimer& timer = trace.timer;
    game.SetTrace(&trace);
    const float health = game.PlayerHealth();
    std::vector<double> whole, cpu;
    whole.reserve(kFightFrames);
    cpu.reserve(kFightFrames);
    for (auto _ : state) {
        double seconds = 0.0;
        whole.push_back(game.Frame(&seconds));
        cpu.push_back(seconds);
    }
    timer.Finish();
    game.SetTrace(nullptr);

    double parts[qfgame::kSubsystemCount] = {};
    double total = 0.0;
    for (const qfgame::FrameTiming& f : timer.Frames()) {
        total += f.total;
        for (int s = 0; s < qfgame::kSubsystemCount; ++s) parts[s] += f.parts[static_cast<std::size_t>(s)];
    }
    const double n = static_cast<double>(std::max<std::size_t>(timer.Frames().size(), 1));
    const auto ms = [n](double seconds) { return seconds * 1000.0 / n; };
    const double drawing =
        parts[qfgame::kWorldDrawing] + parts[qfgame::kOverlays] + parts[qfgame::kPresent] + trace.skinPixels;
    const double animation = parts[qfgame::kAnimation] + parts[qfgame::kSkinning] - trace.skinPixels;
    state.counters["median ms"] = Percentile(whole, 0.5) * 1000.0;
    state.counters["p99 ms"] = Percentile(whole, 0.99) * 1000.0;
    state.counters["max ms"] = Percentile(whole, 1.0) * 1000.0;
    state.counters["cpu median ms"] = Percentile(cpu, 0.5) * 1000.0;
    state.counters["cpu p99 ms"] = Percentile(cpu, 0.99) * 1000.0;
    state.counters["AI"] = ms(parts[qfgame::kAi]);
    state.counters["physics"] = ms(parts[qfgame::kPhysics]);
    state.counters["anim+skin"] = ms(animation);
    state.counters["skin pixels"] = ms(trace.skinPixels);
    state.counters["drawing"] = ms(drawing);
    state.counters["rest"] = ms(total - parts[qfgame::kAi] - parts[qfgame::kPhysics] - animation - drawing);
    state.counters["idle median ms"] = Percentile(idle, 0.5) * 1000.0;
    state.counters["ratio"] = Percentile(whole, 0.5) / Percentile(idle, 0.5);
    state.counters["attacking before"] = attackingBefore;
    state.counters["attacking"] = game.Attacking();
    state.counters["health lost"] = health - game.PlayerHealth();
    game.Stop();
}
BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMillisecond)->Iterations(kFightFrames);

}  // namespace
