// The program's one message queue, its window timers and the pump calls.
#include <ctime>
#include <deque>
#include <map>
#include <utility>

#include "platform/win32/clock.h"
#include "platform/win32/headless.h"
#include "platform/win32/window/screen.h"
#include "platform/win32/window/window_messages_internal.h"

namespace {

// A window timer. It fires when ClockNowNanoseconds reaches due, and each firing moves due one
// period past that moment.
struct Timer {
    UINT period;      // milliseconds
    std::int64_t due; // nanoseconds of the time source
};

// Order of delivery: posted messages first, then a pending WM_QUIT, then due timers. Keying timers
// by (window, id) means a second SetTimer with the same pair replaces the first.
struct Queue {
    std::deque<MSG> posted;
    bool quitPending = false;
    int quitCode = 0;
    std::map<std::pair<HWND, UINT_PTR>, Timer> timers;
};

Queue& State() {
    static Queue queue;
    return queue;
}

// Stamps each message with timeGetTime; the cursor point is always 0, 0.
MSG Make(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return MSG{window, message, wParam, lParam, timeGetTime(), POINT{0, 0}};
}

// The first timer that is due, taken and rescheduled from now.
bool TakeDueTimer(MSG* out) {
    // Timers are checked in key order, so the smallest due key wins.
    const std::int64_t now = qfwin32::ClockNowNanoseconds();
    for (auto& [key, timer] : State().timers) {
        if (timer.due <= now) {
            // Rescheduling counts from now, not from the old due time, so a late timer fires once
            // rather than catching up. Example: period 16, due 100 ms, now 130 ms gives a new due
            // time of 146 ms.
            timer.due = now + static_cast<std::int64_t>(timer.period) * 1000000;
            *out = Make(key.first, WM_TIMER, key.second, 0);
            return true;
        }
    }
    return false;
}

// Gives the earliest due time over all timers; with no timers it returns false and leaves *due
// unchanged.
bool NextTimerDue(std::int64_t* due) {
    bool any = false;
    for (const auto& [key, timer] : State().timers) {
        if (!any || timer.due < *due) *due = timer.due;
        any = true;
    }
    return any;
}

// The next message without the frame accounting of an empty queue.
bool Take(MSG* out, bool remove) {
    Queue& q = State();
    // Scripted input due by the current time enters the queue before anything is read, so it goes
    // ahead of any timer.
    qfwin32::HeadlessDeliverDue();
    if (!q.posted.empty()) {
        *out = q.posted.front();
        if (remove) q.posted.pop_front();
        return true;
    }
    // WM_QUIT waits until the posted messages are drained, and carries the exit code in wParam.
    if (q.quitPending) {
        *out = Make(nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
        if (remove) q.quitPending = false;
        return true;
    }
    if (!remove) {
        // Peeking must not reschedule a timer.
        const std::int64_t now = qfwin32::ClockNowNanoseconds();
        for (const auto& [key, timer] : q.timers) {
            if (timer.due <= now) {
                *out = Make(key.first, WM_TIMER, key.second, 0);
                return true;
            }
        }
        return false;
    }
    // Only a removing take reschedules the timer it returns.
    return TakeDueTimer(out);
}

}  // namespace

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window is accepted as a message for the thread; a handle that is not a live window is
    // refused.
    if (window != nullptr && !IsWindow(window)) return FALSE;
    State().posted.push_back(Make(window, message, wParam, lParam));
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    State().quitPending = true;
    State().quitCode = exitCode;
}

BOOL PeekMessageA(MSG* message, HWND, UINT, UINT, UINT remove) {
    if (message == nullptr) return FALSE;
    const bool take = (remove & PM_REMOVE) != 0;
    // The screen is serviced on every peek, whether or not a message is waiting.
    qfwin32::ScreenPump();
    if (Take(message, take)) return TRUE;
    // An empty queue: in a headless session this is a frame. Its time comes
    // first, with the input due by then; at the limit the main window is
    // asked to close.
    if (qfwin32::HeadlessAdvanceFrame() && Take(message, take)) return TRUE;
    // False means the frame limit was reached; taking once more returns the close request that was
    // just queued, within this same call.
    if (!qfwin32::HeadlessCountFrame()) return Take(message, take);
    return FALSE;
}

BOOL WaitMessage() {
    qfwin32::ScreenPump();
    MSG peeked;
    if (Take(&peeked, false)) return TRUE;
    // The wake time is the earlier of the next timer and the next scripted event. Example: a timer
    // due at 50 ms and an event at 30 ms give 30 ms.
    std::int64_t next = 0;
    std::int64_t scripted = 0;
    bool any = NextTimerDue(&next);
    if (qfwin32::HeadlessNextEventTime(&scripted) && (!any || scripted < next)) {
        next = scripted;
        any = true;
    }
    if (qfwin32::HeadlessActive()) {
        if (!qfwin32::HeadlessCountWait()) return TRUE;  // at the limit: WM_CLOSE is posted
        if (!any) {
            // Nothing can ever arrive: end the run.
            if (!PostMessageA(qfwin32::MainWindow(), WM_CLOSE, 0, 0)) PostQuitMessage(0);
            return TRUE;
        }
        const std::int64_t now = qfwin32::ClockNowNanoseconds();
        // Headless runs never sleep; the virtual clock jumps straight to the wake time.
        if (next > now) qfwin32::ClockAdvanceNanoseconds(next - now);
        return TRUE;
    }
    if (!any) return TRUE;  // nothing to wait for: never block forever
    const std::int64_t now = qfwin32::ClockNowNanoseconds();
    // A real clock is slept on; a virtual clock outside a headless session is advanced instead.
    if (next > now && !qfwin32::ClockIsVirtual()) {
        const std::int64_t wait = next - now;
        // The wait is split into seconds and the remaining nanoseconds: 1,500,000,000 ns becomes 1
        // s and 500,000,000 ns.
        timespec pause{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        nanosleep(&pause, nullptr);
    } else if (next > now) {
        qfwin32::ClockAdvanceNanoseconds(next - now);
    }
    return TRUE;
}

// Produces no WM_CHAR; it only reports whether a message was given.
BOOL TranslateMessage(const MSG* message) { return message != nullptr ? TRUE : FALSE; }

LRESULT DispatchMessageA(const MSG* message) {
    // Messages without a window, such as WM_QUIT, are not dispatched and answer 0.
    if (message == nullptr || message->hwnd == nullptr) return 0;
    return SendMessageA(message->hwnd, message->message, message->wParam, message->lParam);
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, void*) {
    if (window == nullptr || !IsWindow(window)) return 0;
    // Example: an elapse of 1 becomes 10 ms.
    if (elapse < 10) elapse = 10;  // USER_TIMER_MINIMUM
    // Setting the timer again restarts its countdown from now.
    State().timers[{window, id}] =
        Timer{elapse, qfwin32::ClockNowNanoseconds() + static_cast<std::int64_t>(elapse) * 1000000};
    return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    // Returns FALSE when there is no timer with that window and id.
    return State().timers.erase({window, id}) != 0 ? TRUE : FALSE;
}

namespace qfwin32 {

UINT TimerPeriod(HWND window, UINT_PTR id) {
    auto it = State().timers.find({window, id});
    return it == State().timers.end() ? 0 : it->second.period;
}

int QueuedMessageCount() { return static_cast<int>(State().posted.size()); }

// Drops the window's posted messages and timers; the other messages keep their order.
void QueueForgetWindow(HWND window) {
    Queue& q = State();
    std::deque<MSG> kept;
    for (const MSG& m : q.posted) {
        if (m.hwnd != window) kept.push_back(m);
    }
    q.posted.swap(kept);
    for (auto it = q.timers.begin(); it != q.timers.end();) {
        it = it->first.first == window ? q.timers.erase(it) : std::next(it);
    }
}

// Also clears a pending WM_QUIT and its exit code.
void QueueReset() { State() = Queue{}; }

}  // namespace qfwin32
