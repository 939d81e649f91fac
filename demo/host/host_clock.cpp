/*
 * Holds the clock's state in gClock. CalibrateClock fills it, either on the first HostGetTime or
 * when called directly, and HostClockReset clears it. Calibration first picks the performance
 * counter, or the millisecond tick count when the platform reports no frequency. Only if the
 * processor checks pass does it time the time-stamp counter against that source and switch to it.
 * HostGetTime reads the chosen counter, subtracts its start, and scales the difference by
 * secondsPerTick.
 */
#include "demo/host/host_clock.h"

#include <cctype>
#include <cstring>
#include <string>

#include "platform/win32/clock.h"
#include "platform/win32/processor.h"

namespace {

struct ClockState {
    bool calibrated = false;
    bool performanceCounter = false;
    bool timeStampCounter = false;
    double secondsPerTick = 0.0;
    std::int64_t startTick = 0;
    DWORD startMilliseconds = 0;
};

ClockState gClock;

// Intel processors whose time-stamp counter rate is not steady: brand index
// (leaf 1 EBX low byte) and a range of signatures (leaf 1 EAX low 12 bits);
// 0 to 0xFFF stands for any signature.
struct UnsteadyIntel {
    DWORD brandIndex;
    DWORD lowest;
    DWORD highest;
};

constexpr UnsteadyIntel kUnsteadyIntel[] = {
    {0, 0x570, 0x58F}, {0, 0x66A, 0x66A}, {0, 0x66D, 0x66D}, {2, 0x681, 0x681}, {2, 0x68A, 0x68A},
    {2, 0x690, 0x69F}, {6, 0x000, 0xFFF}, {7, 0x000, 0xFFF}, {14, 0xF13, 0xFFF}, {15, 0x000, 0xFFF},
};

constexpr DWORD kTimeStampCounterBit = 1u << 4;
constexpr DWORD kFrequencyControlBit = 1u << 1;
constexpr double kCounterCalibrationSeconds = 0.03;
constexpr DWORD kTickCalibrationMilliseconds = 1000;

// The vendor text is the twelve bytes of EBX, EDX and ECX, in that order, with no terminator.
std::string VendorOf(const qfwin32::CpuidRegisters& leaf0) {
    char text[12];
    std::memcpy(text, &leaf0.ebx, 4);
    std::memcpy(text + 4, &leaf0.edx, 4);
    std::memcpy(text + 8, &leaf0.ecx, 4);
    return std::string(text, sizeof text);
}

bool IsUnsteadyIntel(const qfwin32::CpuidRegisters& leaf1) {
    const DWORD brandIndex = leaf1.ebx & 0xFF;
    // A row matches when the brand index is equal and the signature lies within its inclusive
    // range.
    const DWORD signature = leaf1.eax & 0xFFF;
    for (const UnsteadyIntel& row : kUnsteadyIntel) {
        if (row.brandIndex == brandIndex && signature >= row.lowest && signature <= row.highest) return true;
    }
    return false;
}

bool BrandSaysMobile() {
    // Leaves 0x80000002 to 0x80000004 give 48 bytes of brand text; the 49th byte stays zero, so
    // strstr stops there.
    char brand[49] = {};
    for (DWORD i = 0; i < 3; ++i) {
        const qfwin32::CpuidRegisters part = qfwin32::Cpuid(0x80000002u + i);
        std::memcpy(brand + 16 * i, &part, 16);
    }
    // Lowercased, so any capitalisation of the word matches.
    for (char& c : brand) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::strstr(brand, "mobile") != nullptr;
}

std::int64_t PerformanceCounter() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

std::int64_t TimeStamp() { return static_cast<std::int64_t>(qfwin32::ReadTimeStampCounter()); }

}  // namespace

bool IsTimeStampCounterUsable() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    // Two or more processors rule the counter out before any CPUID query is made.
    if (info.dwNumberOfProcessors >= 2) return false;
    if (!qfwin32::CpuidAvailable()) return false;
    const qfwin32::CpuidRegisters leaf0 = qfwin32::Cpuid(0);
    // A highest standard leaf of 0 means leaf 1 cannot be asked.
    if (leaf0.eax == 0) return false;
    const qfwin32::CpuidRegisters leaf1 = qfwin32::Cpuid(1);
    if ((leaf1.edx & kTimeStampCounterBit) == 0) return false;
    const DWORD maxExtended = qfwin32::Cpuid(0x80000000u).eax;
    const std::string vendor = VendorOf(leaf0);
    if (vendor == "GenuineIntel") {
        if (IsUnsteadyIntel(leaf1)) return false;
        if (maxExtended >= 0x80000004u && BrandSaysMobile()) return false;
    } else if (vendor == "AuthenticAMD") {
        // Leaf 0x80000007 is read only when the highest extended leaf goes past 0x80000006; a set
        // frequency-control bit rules the counter out.
        if (maxExtended > 0x80000006u && (qfwin32::Cpuid(0x80000007u).edx & kFrequencyControlBit) != 0) {
            return false;
        }
    }
    // Vendors other than these two pass once the counter is present.
    return true;
}

void CalibrateClock() {
    // Starting from an empty state means a second calibration never keeps an earlier time-stamp
    // choice.
    gClock = ClockState{};
    gClock.calibrated = true;
    LARGE_INTEGER frequency{};
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
        gClock.performanceCounter = true;
        gClock.secondsPerTick = 1.0 / static_cast<double>(frequency.QuadPart);
        gClock.startTick = PerformanceCounter();
    } else {
        // Without a performance counter, ticks are the milliseconds of GetTickCount.
        gClock.secondsPerTick = 0.001;
        gClock.startMilliseconds = GetTickCount();
    }
    if (!IsTimeStampCounterUsable()) return;

    HANDLE process = GetCurrentProcess();
    const DWORD oldClass = GetPriorityClass(process);
    // The realtime class is raised to lessen interruptions between the paired counter and stamp
    // readings; the old class is restored right after the loop.
    SetPriorityClass(process, REALTIME_PRIORITY_CLASS);
    double seconds = 0.0;
    std::int64_t ticks = 0;
    if (gClock.performanceCounter) {
        const std::int64_t counter0 = PerformanceCounter();
        const std::int64_t stamp0 = TimeStamp();
        std::int64_t counter1 = counter0, stamp1 = stamp0;
        do {
            counter1 = PerformanceCounter();
            stamp1 = TimeStamp();
        } while (static_cast<double>(counter1 - counter0) * gClock.secondsPerTick < kCounterCalibrationSeconds);
        seconds = static_cast<double>(counter1 - counter0) * gClock.secondsPerTick;
        ticks = stamp1 - stamp0;
    } else {
        const DWORD first = GetTickCount();
        DWORD ms0 = first;
        // Waits for the millisecond count to change, so the measurement starts on a tick edge
        // rather than partway through one.
        while ((ms0 = GetTickCount()) == first) {
        }
        const std::int64_t stamp0 = TimeStamp();
        DWORD ms1 = ms0;
        std::int64_t stamp1 = stamp0;
        do {
            ms1 = GetTickCount();
            stamp1 = TimeStamp();
        } while (ms1 - ms0 < kTickCalibrationMilliseconds);
        seconds = static_cast<double>(ms1 - ms0) * 0.001;
        ticks = stamp1 - stamp0;
    }
    SetPriorityClass(process, oldClass);
    // A counter that did not move would give an infinite rate: keep the
    // counter chosen above.
    if (ticks <= 0) return;
    gClock.timeStampCounter = true;
    // Example: 3000000 stamps over 0.03 s give 1e-8 seconds per tick, which is a 100 MHz rate.
    gClock.secondsPerTick = seconds / static_cast<double>(ticks);
    // Time restarts from zero here, so HostGetTime counts from the end of calibration.
    gClock.startTick = TimeStamp();
}

double HostGetTime(std::uintptr_t) {
    if (!gClock.calibrated) CalibrateClock();
    // The time-stamp counter is used whenever calibration chose it, ahead of the performance
    // counter.
    if (gClock.timeStampCounter) return static_cast<double>(TimeStamp() - gClock.startTick) * gClock.secondsPerTick;
    if (gClock.performanceCounter) {
        return static_cast<double>(PerformanceCounter() - gClock.startTick) * gClock.secondsPerTick;
    }
    // The tick-count fallback: milliseconds since startMilliseconds, converted to seconds.
    return static_cast<double>(GetTickCount() - gClock.startMilliseconds) * 0.001;
}

CHostClockSource HostClockSource() {
    // Answers None until a calibration has run; asking this does not itself calibrate.
    if (!gClock.calibrated) return CHostClockSource::None;
    if (gClock.timeStampCounter) return CHostClockSource::TimeStampCounter;
    return gClock.performanceCounter ? CHostClockSource::PerformanceCounter : CHostClockSource::TickCount;
}

double HostClockSecondsPerTick() { return gClock.secondsPerTick; }
void HostClockReset() { gClock = ClockState{}; }
