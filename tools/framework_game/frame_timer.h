#pragma once
// Times the frame loop by the application's steps: each frame's wall-clock
// time, and how it splits between the subsystems (the time from one step to
// the next is the earlier step's). The run command prints it per frame, the
// frame benchmark sums it.
#include <array>
#include <chrono>
#include <vector>

#include "framework/application/app_trace.h"

namespace qfgame {

enum ESubsystem {
    kInput,           // the input's update and the camera keys
    kGame,            // the game's update: the soldier's animation and dynamics
    kWorld,           // the world's update: the physics step, models, gameplay objects
    kCamera,          // the panel's and the camera's updates
    kPhysicsManager,  // the physics manager, the sparks and the frame-rate counter
    kWorldDrawing,    // clearing and drawing the level and its models
    kOverlays,        // the game's drawing, texts, pointer, panel, debug drawing, sparks
    kPresent,         // ending the camera's update and showing the frame
    kSubsystemCount
};
const char* SubsystemName(int subsystem);
ESubsystem SubsystemOf(EAppStep step);

struct FrameTiming {
    double total = 0.0;  // seconds
    std::array<double, kSubsystemCount> parts{};
};

class CFrameTimer : public IAppTrace {
public:
    void Step(EAppStep step, float value) override;
    // Closes the frame in progress (at the end of a run).
    void Finish();
    const std::vector<FrameTiming>& Frames() const { return m_Frames; }

private:
    using Clock = std::chrono::steady_clock;
    bool m_InFrame = false;
    EAppStep m_Last = EAppStep::FrameBegin;
    Clock::time_point m_LastTime;
    FrameTiming m_Current;
    std::vector<FrameTiming> m_Frames;
};

}  // namespace qfgame
