// The headless session: the program's message loop runs on the virtual
// clock, fed by an input script, for a given number of frames. A frame is
// one turn of the loop that found the queue empty (an idle event for an
// active window) or one wait of an inactive window (a timer message).
// Before each frame the virtual clock moves by the frame step and the input
// due by then is handled; once the
// frame limit is reached the main window gets WM_CLOSE. Message boxes and
// dialogs never block in a headless session (message_box.h, dialog.h).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/input_script.h"

namespace qfwin32 {

struct HeadlessOptions {
    std::uint32_t frameStepMs = 20;
    std::int64_t frameLimit = -1;  // -1: no limit (the script or the program ends the run)
};

// Starts a session on the virtual clock at time 0.
void HeadlessBegin(const HeadlessOptions& options, std::vector<ScriptEvent> script);
// Ends it; the clock stays virtual until ClockReset.
void HeadlessEnd();
bool HeadlessActive();
std::int64_t HeadlessFrames();
// Script events not yet delivered.
std::size_t HeadlessPendingEvents();

// Used by the message queue: posts the events due now. At an empty queue,
// HeadlessAdvanceFrame moves the clock for the next frame and posts what
// became due (true when it moved); input due by a frame's time is handled
// before the frame's idle. HeadlessCountFrame then lets the frame run (true),
// or, at the limit, posts WM_CLOSE (false). Last, the time of the next
// scripted event (false when none).
void HeadlessDeliverDue();
bool HeadlessAdvanceFrame();
bool HeadlessCountFrame();
// The same for a wait of an inactive window: the clock is not stepped (the
// wait moves it to the next timer or scripted event).
bool HeadlessCountWait();
bool HeadlessNextEventTime(std::int64_t* nanoseconds);

}  // namespace qfwin32
