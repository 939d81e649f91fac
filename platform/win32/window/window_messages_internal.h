// Internal to platform/win32: what the window-class table and the message
// queue tell each other.
#pragma once

#include "platform/win32/messages.h"

namespace qfwin32 {

// Drops the window's posted messages and timers (the window is going away).
void QueueForgetWindow(HWND window);
// Empties the queue and the timers.
void QueueReset();

}  // namespace qfwin32
