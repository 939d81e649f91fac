// The clocks of the stand-in: timeGetTime, GetTickCount and the performance
// counter all read one time source, so that the frame clock and anything
// timed from the performance counter never drift apart. The source is the
// monotonic clock, or a virtual clock that only moves when the headless
// harness (or a test) advances it, which makes runs repeat exactly.
#pragma once

#include <cstdint>

#include "platform/win32/win32_types.h"

#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u

struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};

// Milliseconds of the time source, wrapping at 32 bits.
DWORD timeGetTime();
DWORD GetTickCount();
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
// Minimum period 1 ms, maximum 1000000 ms.
UINT timeGetDevCaps(TIMECAPS* caps, UINT size);
// Raise and restore the timer resolution; each end must match a begin of
// the same period (TIMERR_NOCANDO otherwise, or for a period outside the
// capabilities).
UINT timeBeginPeriod(UINT period);
UINT timeEndPeriod(UINT period);

namespace qfwin32 {

// Performance-counter ticks per second: the counter counts nanoseconds.
constexpr std::int64_t kPerformanceFrequency = 1000000000;

// Switches between the monotonic clock and the virtual clock. The virtual
// clock starts at the given time (nanoseconds).
void ClockUseVirtual(std::int64_t startNanoseconds = 0);
void ClockUseReal();
bool ClockIsVirtual();
// Moves the virtual clock forward (ignored on the real clock).
void ClockAdvanceMilliseconds(std::uint32_t milliseconds);
void ClockAdvanceNanoseconds(std::int64_t nanoseconds);
// Nanoseconds of the time source.
std::int64_t ClockNowNanoseconds();
// Timer-resolution periods begun and not yet ended (0 when balanced).
int ClockOpenPeriods();
// Back to the real clock with no period open (between tests).
void ClockReset();

}  // namespace qfwin32
