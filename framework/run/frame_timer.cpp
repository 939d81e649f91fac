/*
 * Charges the wall-clock time between trace marks to the subsystem that ran. Every Step or Section
 * call first charges the interval since the previous mark to the innermost open section, or else
 * to the previous step's subsystem. Any growth in the frame writer's wait is moved out of that
 * interval into kPngWait. FrameBegin, or any step outside the frame range, closes the frame in
 * progress into the totals and the kept list. Sections nest on a fixed stack whose overflow is
 * still counted.
 */
#include "framework/run/frame_timer.h"

#include <algorithm>

namespace qfgame {

const char* SubsystemName(int subsystem) {
    static const char* const kNames[kSubsystemCount] = {
        "input",    "game update", "world update", "camera",    "physics mgr", "world drawing",
        "overlays", "present",     "AI",           "physics",   "animation",   "skinning",
        "png wait"};
    // Out-of-range indices give "?".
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
    // Steps not listed, including those outside the frame range, count as overlays.
    default: return kOverlays;
    }
}

ESubsystem SubsystemOf(EFrameSection section) {
    switch (section) {
    case EFrameSection::Ai: return kAi;
    case EFrameSection::Physics: return kPhysics;
    case EFrameSection::Animation: return kAnimation;
    case EFrameSection::Skinning: return kSkinning;
    }
    return kAi;
}

double CFrameTimer::SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void CFrameTimer::Charge(double now) {
    const double waited = m_Waited != nullptr ? m_Waited() : 0.0;
    if (m_InFrame) {
        const double seconds = now - m_LastTime;
        // Past kMaxDepth, the time goes to the deepest kept slot.
        const ESubsystem running = m_Depth > 0 ? m_Open[static_cast<std::size_t>(
                                                     (m_Depth < kMaxDepth ? m_Depth : kMaxDepth) - 1)]
                                               : SubsystemOf(m_Last);
        // For example, 0.01 s between marks with the wait count grown by 0.004 gives 0.006 to the
        // subsystem and 0.004 to kPngWait; growth of 0.02 is clamped to 0.01.
        const double wait = std::clamp(waited - m_LastWaited, 0.0, seconds > 0.0 ? seconds : 0.0);
        m_Current.parts[running] += seconds - wait;
        m_Current.parts[kPngWait] += wait;
        m_Current.total += seconds;
    }
    // This is updated even outside a frame, so the gap before a FrameBegin is never charged to the
    // new frame.
    m_LastTime = now;
    m_LastWaited = waited;
}

void CFrameTimer::Step(EAppStep step, float) {
    Charge(m_Clock());
    // Steps outside a frame (start-up, shut-down) end the one in progress.
    const bool frameStep = step >= EAppStep::FrameBegin && step <= EAppStep::ShowRaster;
    // Charge runs first, so the interval ending at FrameBegin still belongs to the frame being
    // closed.
    if (step == EAppStep::FrameBegin || !frameStep) Finish();
    m_InFrame = frameStep;
    m_Last = step;
}

void CFrameTimer::Section(EFrameSection section, bool begin) {
    Charge(m_Clock());
    if (begin) {
        if (m_Depth < kMaxDepth) m_Open[static_cast<std::size_t>(m_Depth)] = SubsystemOf(section);
        ++m_Depth;
    } else if (m_Depth > 0) {
        // An end without a matching begin is ignored.
        --m_Depth;
    }
}

void CFrameTimer::Finish() {
    if (m_InFrame) {
        ++m_Totals.count;
        m_Totals.sum.total += m_Current.total;
        for (std::size_t s = 0; s < m_Current.parts.size(); ++s) m_Totals.sum.parts[s] += m_Current.parts[s];
        if (m_KeepFrames) m_Frames.push_back(m_Current);
    }
    m_Current = FrameTiming{};
    m_InFrame = false;
}

}  // namespace qfgame
