/*
 * Keeps the cursor's position, display counter, clip rectangle and capture window in one state
 * object. Calls change that state and pass the visible effects on to the screen back end;
 * ClientToScreen reads the window table to place the client area.
 */
#include "platform/win32/window/cursor.h"

#include "platform/win32/window/screen.h"
#include "platform/win32/window/window.h"

namespace {

struct CursorState {
    POINT position{0, 0};
    int displayCounter = 0;
    bool clipped = false;
    RECT clip{0, 0, 0, 0};
    HWND capture = nullptr;
};

CursorState& State() {
    static CursorState state;
    return state;
}

}  // namespace

BOOL SetCursorPos(int x, int y) {
    CursorState& s = State();
    // Right and bottom are exclusive: with a clip of 0, 0, 640, 480, a move to 700, -5 lands on
    // 639, 0, and that clamped point is both stored and sent to the screen.
    if (s.clipped) {
        if (x < s.clip.left) x = s.clip.left;
        if (x >= s.clip.right) x = s.clip.right - 1;
        if (y < s.clip.top) y = s.clip.top;
        if (y >= s.clip.bottom) y = s.clip.bottom - 1;
    }
    s.position = POINT{x, y};
    qfwin32::ScreenWarpCursor(x, y);
    return TRUE;
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) return FALSE;
    *point = State().position;
    return TRUE;
}

int ShowCursor(BOOL show) {
    // The counter starts at 0, so one hide makes it -1 and hides the cursor, and one show brings
    // it back to 0 and shows it.
    State().displayCounter += show ? 1 : -1;
    qfwin32::ScreenShowCursor(State().displayCounter >= 0);
    return State().displayCounter;
}

BOOL ClipCursor(const RECT* rect) {
    State().clipped = rect != nullptr;
    if (rect != nullptr) State().clip = *rect;
    return TRUE;
}

HWND SetCapture(HWND window) {
    HWND previous = State().capture;
    State().capture = window;
    return previous;
}

BOOL ReleaseCapture() {
    State().capture = nullptr;
    return TRUE;
}

HWND GetCapture() { return State().capture; }

BOOL ClientToScreen(HWND window, POINT* point) {
    RECT outer;
    if (point == nullptr || !GetWindowRect(window, &outer)) return FALSE;
    // The client area sits inside the frame: left edge and caption.
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)),
                       GetMenu(window) != nullptr, static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)));
    point->x += outer.left - frame.left;
    point->y += outer.top - frame.top;
    return TRUE;
}

namespace qfwin32 {

int CursorDisplayCounter() { return State().displayCounter; }

bool CursorClipped() { return State().clipped; }

void CursorReset() {
    // The screen is told the cursor shows, matching the counter of 0 just restored.
    State() = CursorState{};
    ScreenShowCursor(true);
}

}  // namespace qfwin32
