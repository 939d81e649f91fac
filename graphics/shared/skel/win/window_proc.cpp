// The main window's procedure: window messages become shell events.
#include "graphics/shared/skel/win/skeleton_state.h"
#include "platform/win32/window/cursor.h"
#include "platform/win32/window/drag_drop.h"

namespace {

// Timer id used with SetTimer and KillTimer below: while the window is inactive the pump blocks in
// WaitMessage, so a WM_TIMER every kIdleTimerPeriod ms is what keeps idle events coming.
constexpr UINT_PTR kIdleTimer = 1;
constexpr UINT kIdleTimerPeriod = 20;  // ms: idle frames while inactive

// Bits 16 to 23 of lParam hold the scan code and bit 24 flags an extended key, which adds 0x80 so
// extended keys get codes apart from the main block; for example scan 0x1D with bit 24 set becomes
// 0x9D.
SkelKeyboardRecord KeyRecord(LPARAM lParam) {
    std::int32_t scan = static_cast<std::int32_t>((static_cast<std::uint32_t>(lParam) >> 16) & 0xFF);
    if (static_cast<std::uint32_t>(lParam) & (1u << 24)) scan += 0x80;
    return SkelKeyboardRecord{scan, SkelTranslateScanCode(scan)};
}

// GET_X_LPARAM and GET_Y_LPARAM keep the sign, so positions left of or above the client area stay
// negative while the mouse is captured; the deltas stay zero.
SkelMouseRecord ButtonRecord(WPARAM wParam, LPARAM lParam) {
    SkelMouseRecord record{};
    record.x = static_cast<float>(GET_X_LPARAM(lParam));
    record.y = static_cast<float>(GET_Y_LPARAM(lParam));
    record.shift = (wParam & MK_SHIFT) != 0 ? 1 : 0;
    record.control = (wParam & MK_CONTROL) != 0 ? 1 : 0;
    return record;
}

// LOWORD and HIWORD give the new client size; nothing is sent before the engine runs or for a zero
// side, as when minimised.
void OnSize(HWND window, LPARAM lParam) {
    const std::int32_t width = LOWORD(lParam);
    const std::int32_t height = HIWORD(lParam);
    if (!gSkel.running || width <= 0 || height <= 0) return;
    SkelRectangle rect{0, 0, width, height};
    SkelDispatchEvent(SKEL_EVENT_RESIZE, &rect);
    // The resize handler may rewrite the rectangle; only when it changed both sides is the capture
    // dropped and, for a maximised window, WM_WINDOWPOSCHANGED sent.
    if (rect.width != width && rect.height != height) {
        ReleaseCapture();
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        GetWindowPlacement(window, &placement);
        if (placement.showCmd == SW_SHOWMAXIMIZED) SendMessageA(window, WM_WINDOWPOSCHANGED, 0, 0);
    }
}

// Moves are ignored while inactive; the first move after mouseDeltaValid is cleared only records
// the position, so no delta is measured from a stale point.
void OnMouseMove(LPARAM lParam) {
    if (!gSkel.active) return;
    const float x = static_cast<float>(GET_X_LPARAM(lParam));
    const float y = static_cast<float>(GET_Y_LPARAM(lParam));
    if (gSkel.mouseDeltaValid) {
        SkelMouseRecord record{};
        record.x = x;
        record.y = y;
        record.deltaX = x - gSkel.window.lastMouseX;
        record.deltaY = y - gSkel.window.lastMouseY;
        SkelSendMouseEvent(SKEL_EVENT_MOUSE_MOVE, &record);
    } else {
        gSkel.mouseDeltaValid = true;
    }
    gSkel.window.lastMouseX = x;
    gSkel.window.lastMouseY = y;
}

}  // namespace

// WM_CLOSE and WM_DESTROY both release any cursor clip and post WM_QUIT, which ends the pump;
// destroying the window is left to the code after the pump.
LRESULT SkelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: DragAcceptFiles(window, TRUE); return 0;
    case WM_CLOSE:
    case WM_DESTROY:
        ClipCursor(nullptr);
        PostQuitMessage(0);
        return 0;
    case WM_SIZE: OnSize(window, lParam); return 0;
    case WM_ACTIVATE: {
        // LOWORD(wParam) is nonzero for both keyboard and click activation.
        const bool activated = LOWORD(wParam) != 0;
        if (activated) KillTimer(window, kIdleTimer);
        else SetTimer(window, kIdleTimer, kIdleTimerPeriod, nullptr);
        gSkel.active = activated;
        SkelDispatchEvent(SKEL_EVENT_ACTIVATE,
                          reinterpret_cast<void*>(static_cast<std::intptr_t>(activated ? 1 : 0)));
        return 0;
    }
    case WM_TIMER:
        if (gSkel.running) SkelDispatchEvent(SKEL_EVENT_IDLE, nullptr);
        return 0;
    // During a drag-resize the pump is not running, so idle frames are sent from here, and the
    // window is resized to the dragged rectangle at once rather than when the drag ends.
    case WM_SIZING: {
        if (gSkel.running) SkelDispatchEvent(SKEL_EVENT_IDLE, nullptr);
        const RECT* rect = reinterpret_cast<const RECT*>(lParam);
        if (rect != nullptr) {
            SetWindowPos(window, nullptr, 0, 0, rect->right - rect->left, rect->bottom - rect->top,
                         SWP_NOMOVE);
        }
        return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        // Bit 30 is the key's previous state, so held keys produce one KEY_DOWN per press, not a
        // stream of repeats.
        if (static_cast<std::uint32_t>(lParam) & (1u << 30)) return 0;  // auto-repeat
        SkelKeyboardRecord record = KeyRecord(lParam);
        SkelSendKeyboardEvent(SKEL_EVENT_KEY_DOWN, &record);
        // Only WM_KEYDOWN quits on Escape; an Escape arriving as WM_SYSKEYDOWN does not.
        if (message == WM_KEYDOWN && record.keyCode == kSkelKeyEscape) {
            SkelDispatchEvent(SKEL_EVENT_QUIT, nullptr);
        }
        return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        SkelKeyboardRecord record = KeyRecord(lParam);
        SkelSendKeyboardEvent(SKEL_EVENT_KEY_UP, &record);
        return 0;
    }
    case WM_MOUSEMOVE: OnMouseMove(lParam); return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        // Capture keeps the button-up message coming even when it is released outside the window.
        SetCapture(window);
        SkelMouseRecord record = ButtonRecord(wParam, lParam);
        SkelSendMouseEvent(message == WM_LBUTTONDOWN ? SKEL_EVENT_LEFT_BUTTON_DOWN
                                                     : SKEL_EVENT_RIGHT_BUTTON_DOWN,
                           &record);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        ReleaseCapture();
        SkelSendMouseEvent(message == WM_LBUTTONUP ? SKEL_EVENT_LEFT_BUTTON_UP
                                                   : SKEL_EVENT_RIGHT_BUTTON_UP,
                           nullptr);
        return 0;
    case WM_MOUSEWHEEL: {
        // Only the direction is passed on: a zero or positive delta counts as forward.
        std::int32_t forward = GET_WHEEL_DELTA_WPARAM(wParam) >= 0 ? 1 : 0;
        SkelSendMouseEvent(SKEL_EVENT_MOUSE_WHEEL, &forward);
        return 0;
    }
    case WM_DROPFILES: SkelHandleDroppedFiles(reinterpret_cast<HDROP>(wParam)); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}
