/*
 * Passes relative mouse motion and button changes to one consumer function, and keeps the window a
 * back end reported as focused.
 */
#include "platform/win32/window/raw_mouse.h"

#include "platform/win32/messages.h"

namespace qfwin32 {
namespace {

struct RawMouseState {
    RawMouseSink sink = nullptr;
    bool focusReported = false;
    HWND focus = nullptr;
};

RawMouseState& State() {
    static RawMouseState state;
    return state;
}

}  // namespace

void RawMouseSetSink(RawMouseSink sink) { State().sink = sink; }

void RawMouseMotion(LONG dx, LONG dy) {
    // A move of 0, 0 is not sent; a button event always goes out with both counts at 0.
    if (State().sink == nullptr || (dx == 0 && dy == 0)) return;
    RawMouseEvent event;
    event.dx = dx;
    event.dy = dy;
    State().sink(event);
}

void RawMouseButton(int button, bool down) {
    if (State().sink == nullptr) return;
    RawMouseEvent event;
    event.button = button;
    event.down = down;
    State().sink(event);
}

// The flag separates a reported null focus from no report: only the latter falls back to the main
// window.
HWND FocusWindow() { return State().focusReported ? State().focus : MainWindow(); }

void FocusSetWindow(HWND window) {
    State().focusReported = true;
    State().focus = window;
}

void FocusReset() {
    State().focusReported = false;
    State().focus = nullptr;
}

}  // namespace qfwin32
