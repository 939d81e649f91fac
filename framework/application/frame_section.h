// A section of a frame: work that a frame's split by subsystem times apart
// from the step it runs in (app_trace.h), told to the trace the running
// application was given. The AI thinks inside the game's update, the
// characters' dynamics and animation too, and the skinned models draw
// inside the world's drawing: the steps alone would hide them.
#pragma once

#include "framework/application/app_trace.h"

// The trace sections go to: the running application's (null: nowhere).
inline IAppTrace* gFrameSectionTrace = nullptr;

// Open for the scope it lives in; the trace that saw the start sees the end.
class CFrameSection {
public:
    explicit CFrameSection(EFrameSection section) : m_Trace(gFrameSectionTrace), m_Section(section) {
        if (m_Trace != nullptr) m_Trace->Section(m_Section, true);
    }
    ~CFrameSection() {
        if (m_Trace != nullptr) m_Trace->Section(m_Section, false);
    }
    CFrameSection(const CFrameSection&) = delete;
    CFrameSection& operator=(const CFrameSection&) = delete;

private:
    IAppTrace* m_Trace;
    EFrameSection m_Section;
};
