// The AI's clock: seconds since calibration from the cheapest counter whose
// rate is steady. The processor's time-stamp counter is preferred; it is
// avoided where its rate can change (several processors, mobile processors,
// processors with frequency control), and then the performance counter, or
// failing that the millisecond count, is used. Headless runs see two
// processors and so count with the performance counter, which is the
// virtual clock.
#pragma once

#include <cstdint>

enum class CHostClockSource { None, TimeStampCounter, PerformanceCounter, TickCount };

// Whether the time-stamp counter may serve as the clock (see above; the
// answers come from the processor queries of the platform).
bool IsTimeStampCounterUsable();
// Chooses the counter and, for the time-stamp counter, measures its rate
// against the performance counter for 0.03 s (or the millisecond count for
// 1 s) with the process raised to the realtime priority class, restored
// afterwards.
void CalibrateClock();
// Seconds since calibration; calibrates on first use.
double HostGetTime(std::uintptr_t context);

CHostClockSource HostClockSource();
double HostClockSecondsPerTick();
// Forgets the calibration (tests).
void HostClockReset();
