#pragma once
// Times the frame loop by the application's steps: each frame's wall-clock
// time, and how it splits between the subsystems (the time from one step to
// the next is the earlier step's). Sections (framework/application/
// frame_section.h) take their time out of the step they run in: the AI,
// the physics, the animation and the skinning are subsystems of their own,
// and a section inside another one takes its time out of the outer one.
// The run commands print it per frame, the frame benchmarks sum it.
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "framework/application/app_trace.h"

namespace qfgame {

enum ESubsystem {
    kInput,           // the input's update and the camera keys
    kGame,            // the game's update: the soldier's choices of moves and animations, the weapons
    kWorld,           // the world's update: models and gameplay objects
    kCamera,          // the panel's and the camera's updates
    kPhysicsManager,  // the physics manager's frame, the sparks and the frame-rate counter
    kWorldDrawing,    // clearing and drawing the level and its models
    kOverlays,        // the game's drawing, texts, pointer, panel, debug drawing, sparks
    kPresent,         // ending the camera's update and showing the frame
    // The sections, wherever they run.
    kAi,              // the AI world's thinking
    kPhysics,         // the physics step, the characters' dynamics, grabbing
    kAnimation,       // the skeletons' animation
    kSkinning,        // drawing the skinned models
    // Presenting waiting for room in the PNG frame writer's queue: the
    // frame loop's share of writing the frames (they are written behind it).
    kPngWait,
    kSubsystemCount
};
const char* SubsystemName(int subsystem);
ESubsystem SubsystemOf(EAppStep step);
ESubsystem SubsystemOf(EFrameSection section);

struct FrameTiming {
    double total = 0.0;  // seconds
    std::array<double, kSubsystemCount> parts{};
};

// The frames a run timed, counted, and their times summed: what the means
// need, whatever the run's length.
struct FrameTotals {
    std::int64_t count = 0;
    FrameTiming sum;
};

class CFrameTimer : public IAppTrace {
public:
    // The clock in seconds; the steady clock unless given. `waited`, when
    // given, is a growing count of seconds spent waiting for the frame
    // writer: what it grew by between two marks is taken out of what ran
    // then (at most the time between the marks) and charged to kPngWait.
    // Without `keepFrames` only the totals are kept, so that a game played
    // for hours holds no more than one that played a frame.
    using ClockFunction = double (*)();
    explicit CFrameTimer(ClockFunction clock = SteadySeconds, ClockFunction waited = nullptr, bool keepFrames = true)
        : m_Clock(clock), m_Waited(waited), m_KeepFrames(keepFrames) {}

    void Step(EAppStep step, float value) override;
    void Section(EFrameSection section, bool begin) override;
    // Closes the frame in progress (at the end of a run).
    void Finish();
    // Each frame's timing (none unless kept) and the totals of all.
    const std::vector<FrameTiming>& Frames() const { return m_Frames; }
    const FrameTotals& Totals() const { return m_Totals; }

    static double SteadySeconds();

private:
    // Charges the time since the last mark to what runs now.
    void Charge(double now);

    static constexpr int kMaxDepth = 8;
    ClockFunction m_Clock;
    ClockFunction m_Waited;
    bool m_KeepFrames;
    double m_LastWaited = 0.0;
    bool m_InFrame = false;
    EAppStep m_Last = EAppStep::FrameBegin;
    double m_LastTime = 0.0;
    // The sections open, innermost last; deeper ones are charged to the
    // deepest kept.
    std::array<ESubsystem, kMaxDepth> m_Open{};
    int m_Depth = 0;
    FrameTiming m_Current;
    std::vector<FrameTiming> m_Frames;
    FrameTotals m_Totals;
};

}  // namespace qfgame
