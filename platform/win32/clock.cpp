/*
 * Serves the Windows timer calls from one nanosecond source: CLOCK_MONOTONIC, or a virtual time
 * that moves only through the ClockAdvance calls. timeGetTime, GetTickCount and the performance
 * counter all derive from ClockNowNanoseconds. timeBeginPeriod and timeEndPeriod only count open
 * periods per value, which ClockOpenPeriods sums to check that begins and ends balance.
 */
#include "platform/win32/clock.h"

#include <ctime>
#include <map>

namespace {

struct ClockState {
    bool isVirtual = false;
    std::int64_t virtualNow = 0;
    std::map<UINT, int> periods;  // period -> begins not yet ended
};

ClockState& State() {
    static ClockState state;
    return state;
}

constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;

}  // namespace

namespace qfwin32 {

void ClockUseVirtual(std::int64_t startNanoseconds) {
    State().isVirtual = true;
    State().virtualNow = startNanoseconds;
}

void ClockUseReal() { State().isVirtual = false; }

bool ClockIsVirtual() { return State().isVirtual; }

void ClockAdvanceMilliseconds(std::uint32_t milliseconds) {
    // Widened before multiplying: 4294967295 ms times 1000000 needs 64 bits.
    ClockAdvanceNanoseconds(static_cast<std::int64_t>(milliseconds) * 1000000);
}

void ClockAdvanceNanoseconds(std::int64_t nanoseconds) {
    // Zero and negative steps are ignored, so virtual time does not go back.
    if (State().isVirtual && nanoseconds > 0) State().virtualNow += nanoseconds;
}

std::int64_t ClockNowNanoseconds() {
    if (State().isVirtual) return State().virtualNow;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int ClockOpenPeriods() {
    int open = 0;
    for (const auto& [period, count] : State().periods) open += count;
    return open;
}

void ClockReset() {
    // Replacing the whole state also clears the virtual time and every open period.
    State() = ClockState{};
}

}  // namespace qfwin32

DWORD timeGetTime() {
    // Divided first, then cut to 32 bits, so the value wraps after 2^32 ms of source time.
    return static_cast<DWORD>(static_cast<std::uint64_t>(qfwin32::ClockNowNanoseconds() / 1000000));
}

DWORD GetTickCount() { return timeGetTime(); }

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (frequency == nullptr) return FALSE;
    frequency->QuadPart = qfwin32::kPerformanceFrequency;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
    if (counter == nullptr) return FALSE;
    // The counter is the nanosecond time itself, because kPerformanceFrequency is 1000000000.
    counter->QuadPart = qfwin32::ClockNowNanoseconds();
    return TRUE;
}

UINT timeGetDevCaps(TIMECAPS* caps, UINT size) {
    if (caps == nullptr || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
    caps->wPeriodMin = kPeriodMin;
    caps->wPeriodMax = kPeriodMax;
    return TIMERR_NOERROR;
}

UINT timeBeginPeriod(UINT period) {
    if (period < kPeriodMin || period > kPeriodMax) return TIMERR_NOCANDO;
    // Only counts begins per period value; the timer resolution itself is not changed.
    ++State().periods[period];
    return TIMERR_NOERROR;
}

UINT timeEndPeriod(UINT period) {
    auto it = State().periods.find(period);
    if (it == State().periods.end() || it->second == 0) return TIMERR_NOCANDO;
    // An entry goes when its count reaches 0, so an end with no matching begin fails.
    if (--it->second == 0) State().periods.erase(it);
    return TIMERR_NOERROR;
}
