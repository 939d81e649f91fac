#include "platform/win32/headless.h"

#include <deque>

#include "platform/win32/clock.h"
#include "platform/win32/messages.h"

namespace qfwin32 {
namespace {

struct Session {
    bool active = false;
    HeadlessOptions options;
    std::deque<ScriptEvent> script;
    std::int64_t frames = 0;
    bool closeSent = false;
};

Session& State() {
    static Session session;
    return session;
}

std::int64_t EventNanoseconds(const ScriptEvent& e) {
    return static_cast<std::int64_t>(e.timeMs) * 1000000;
}

}  // namespace

void HeadlessBegin(const HeadlessOptions& options, std::vector<ScriptEvent> script) {
    Session& s = State();
    s = Session{};
    s.active = true;
    s.options = options;
    s.script.assign(script.begin(), script.end());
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
        HWND target = MainWindow();
        if (target != nullptr) PostMessageA(target, e.message, e.wParam, e.lParam);
    }
}

bool HeadlessCountFrame() {
    Session& s = State();
    if (!s.active) return true;
    if (s.options.frameLimit >= 0 && s.frames >= s.options.frameLimit) {
        if (!s.closeSent && MainWindow() != nullptr) {
            s.closeSent = true;
            PostMessageA(MainWindow(), WM_CLOSE, 0, 0);
        } else {
            // The program kept running after WM_CLOSE (or has no window):
            // end its loop so that a run always ends.
            PostQuitMessage(0);
        }
        return false;
    }
    ++s.frames;
    ClockAdvanceMilliseconds(s.options.frameStepMs);
    return true;
}

bool HeadlessNextEventTime(std::int64_t* nanoseconds) {
    Session& s = State();
    if (!s.active || s.script.empty()) return false;
    *nanoseconds = EventNanoseconds(s.script.front());
    return true;
}

}  // namespace qfwin32
