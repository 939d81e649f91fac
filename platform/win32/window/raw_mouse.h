// Relative mouse input beneath the window messages: motion counts and button
// changes as the mouse reports them, before any cursor movement. The window
// back end and headless input scripts produce them; one consumer (the
// DirectInput stand-in) takes them. Without a consumer they are dropped, as
// a device that nobody reads keeps nothing.
//
// The keyboard focus decides who may read them: a window back end tells
// which window has it (null: none of ours). Without a back end the main
// window counts as focused, so that headless runs always read input.
#pragma once

#include "platform/win32/win32_types.h"

namespace qfwin32 {

struct RawMouseEvent {
    LONG dx = 0;
    LONG dy = 0;
    int button = -1;  // -1 motion only; 0 left, 1 right, 2 middle
    bool down = false;
};

using RawMouseSink = void (*)(const RawMouseEvent& event);

// Replaces the consumer (null: none).
void RawMouseSetSink(RawMouseSink sink);
void RawMouseMotion(LONG dx, LONG dy);
void RawMouseButton(int button, bool down);

// The window with the keyboard focus. Until a back end reports one, the
// main window has it.
HWND FocusWindow();
void FocusSetWindow(HWND window);
// Back to "the main window has it" (between tests and when a back end closes).
void FocusReset();

}  // namespace qfwin32
