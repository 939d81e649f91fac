#include "platform/win32/headless.h"

#include <deque>

#include "platform/win32/clock.h"
#include "platform/win32/messages.h"
#include "platform/win32/window/raw_mouse.h"
#include "platform/win32/window/window.h"
#include "platform/win32/window/window_messages_internal.h"

namespace qfwin32 {
namespace {

struct Session {
    bool active = false;
    HeadlessOptions options;
    std::deque<ScriptEvent> script;
    std::int64_t frames = 0;
    bool closeSent = false;
    bool advanced = false;  // the clock moved for a frame whose idle has not run yet
};

Session& State() {
    static Session session;
    return session;
}

std::int64_t EventNanoseconds(const ScriptEvent& e) {
    return static_cast<std::int64_t>(e.timeMs) * 1000000;
}

bool AtLimit() {
    const Session& s = State();
    return s.options.frameLimit >= 0 && s.frames >= s.options.frameLimit;
}

// At the limit: asks the main window to close, or, when the program kept
// running after that (or has no window), ends its loop, so that a run
// always ends. Answers whether the limit was reached.
bool EndAtLimit() {
    Session& s = State();
    if (!AtLimit()) return false;
    if (!s.closeSent && MainWindow() != nullptr) {
        s.closeSent = true;
        PostMessageA(MainWindow(), WM_CLOSE, 0, 0);
    } else {
        PostQuitMessage(0);
    }
    return true;
}

}  // namespace

void HeadlessBegin(const HeadlessOptions& options, std::vector<ScriptEvent> script) {
    Session& s = State();
    s = Session{};
    s.active = true;
    s.options = options;
    s.script.assign(script.begin(), script.end());
    // A run starts with nothing left over from an earlier one (a quit
    // posted while the last window was destroyed).
    QueueReset();
    ClockUseVirtual(0);
}

void HeadlessEnd() { State() = Session{}; }

bool HeadlessActive() { return State().active; }

std::int64_t HeadlessFrames() { return State().frames; }

std::size_t HeadlessPendingEvents() { return State().script.size(); }

void HeadlessDeliverDue() {
    Session& s = State();
    if (!s.active) return;
    const std::int64_t now = ClockNowNanoseconds();
    while (!s.script.empty() && EventNanoseconds(s.script.front()) <= now) {
        const ScriptEvent e = s.script.front();
        s.script.pop_front();
        if (e.message == kScriptRawMouseMove) {
            RawMouseMotion(GET_X_LPARAM(e.lParam), GET_Y_LPARAM(e.lParam));
            continue;
        }
        if (e.message == kScriptRawMouseButton) {
            RawMouseButton(static_cast<int>(e.wParam), e.lParam != 0);
            continue;
        }
        HWND target = MainWindow();
        if (target == nullptr) continue;
        // A scripted resize is the user's: the client area takes the size
        // before the window hears of it, as on the screen.
        if (e.message == WM_SIZE) WindowResizeClient(target, LOWORD(e.lParam), HIWORD(e.lParam));
        PostMessageA(target, e.message, e.wParam, e.lParam);
    }
}

bool HeadlessAdvanceFrame() {
    Session& s = State();
    if (!s.active || s.advanced || AtLimit()) return false;
    ++s.frames;
    ClockAdvanceMilliseconds(s.options.frameStepMs);
    s.advanced = true;
    HeadlessDeliverDue();
    return true;
}

bool HeadlessCountFrame() {
    Session& s = State();
    if (!s.active) return true;
    if (s.advanced) {
        s.advanced = false;
        return true;
    }
    if (!AtLimit()) {
        ++s.frames;
        ClockAdvanceMilliseconds(s.options.frameStepMs);
    }
    return !EndAtLimit();
}

bool HeadlessCountWait() {
    Session& s = State();
    if (!s.active) return true;
    s.advanced = false;
    if (!AtLimit()) {
        ++s.frames;
        return true;
    }
    return !EndAtLimit();
}

bool HeadlessNextEventTime(std::int64_t* nanoseconds) {
    Session& s = State();
    if (!s.active || s.script.empty()) return false;
    *nanoseconds = EventNanoseconds(s.script.front());
    return true;
}

}  // namespace qfwin32
