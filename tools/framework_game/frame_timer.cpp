/*
 * Charges wall-clock time to subsystems by application step. Each Step call adds the time since
 * the previous step to that previous step's subsystem and to the frame total. FrameBegin, or any
 * step outside the FrameBegin..ShowRaster range, stores the frame in progress. Finish closes the
 * last frame at the end of a run.
 */
#include "tools/framework_game/frame_timer.h"

namespace qfgame {

const char* SubsystemName(int subsystem) {
    static const char* const kNames[kSubsystemCount] = {"input",        "game update",   "world update",
                                                        "camera",       "physics mgr",   "world drawing",
                                                        "overlays",     "present"};
    // An index outside the table yields "?" rather than reading past the array.
    return subsystem >= 0 && subsystem < kSubsystemCount ? kNames[subsystem] : "?";
}

ESubsystem SubsystemOf(EAppStep step) {
    switch (step) {
    case EAppStep::FrameBegin:
    case EAppStep::InputUpdate:
    case EAppStep::NextCameraMode:
    case EAppStep::NextFixedCamera: return kInput;
    case EAppStep::GameUpdate: return kGame;
    case EAppStep::WorldUpdate: return kWorld;
    case EAppStep::HudUpdate:
    case EAppStep::CameraUpdate: return kCamera;
    case EAppStep::PhysicsManagerUpdate:
    case EAppStep::SparksUpdate:
    case EAppStep::FpsUpdate: return kPhysicsManager;
    case EAppStep::Clear:
    case EAppStep::WorldRender: return kWorldDrawing;
    case EAppStep::EndUpdate:
    case EAppStep::ShowRaster: return kPresent;
    // Every step not listed here, including any added later, counts as overlays.
    default: return kOverlays;
    }
}

void CFrameTimer::Step(EAppStep step, float) {
    const Clock::time_point now = Clock::now();
    // The first step after a step outside the frame range charges nothing, because no interval
    // inside a frame is open.
    if (m_InFrame) {
        const double seconds = std::chrono::duration<double>(now - m_LastTime).count();
        m_Current.parts[SubsystemOf(m_Last)] += seconds;
        m_Current.total += seconds;
    }
    // Steps outside a frame (start-up, shut-down) end the one in progress.
    const bool frameStep = step >= EAppStep::FrameBegin && step <= EAppStep::ShowRaster;
    // The interval before FrameBegin still goes to the previous frame. For example, if ShowRaster
    // comes at 15 ms and the next FrameBegin at 16 ms, that last 1 ms is charged to present before
    // the frame is stored.
    if (step == EAppStep::FrameBegin || !frameStep) Finish();
    m_InFrame = frameStep;
    m_Last = step;
    m_LastTime = now;
}

void CFrameTimer::Finish() {
    // Only an open frame is stored, so a second Finish in a row adds nothing.
    if (m_InFrame) m_Frames.push_back(m_Current);
    m_Current = FrameTiming{};
    m_InFrame = false;
}

}  // namespace qfgame
