/*
 * Answers processor queries from the first of three sources: a test's ProcessorTable when one is
 * set, else fixed headless values while the clock is virtual, else the machine through sysconf,
 * CPUID and the time-stamp counter. Each query checks the sources again, so ProcessorUseTable and
 * ProcessorReset take effect at once. The priority class lives only in this state, and every
 * accepted value is also appended to a history.
 */
#include "platform/win32/processor.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/win32/clock.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define QF_PROCESSOR_X86 1
#else
#define QF_PROCESSOR_X86 0
#endif

namespace {

// The headless answers: two processors (so no time-stamp clock is chosen)
// and a counter that follows the virtual clock at 1 GHz.
constexpr DWORD kHeadlessProcessors = 2;
constexpr std::uint64_t kHeadlessTicksPerSecond = 1000000000;

struct ProcessorState {
    std::optional<qfwin32::ProcessorTable> table;
    DWORD priorityClass = NORMAL_PRIORITY_CLASS;
    std::vector<DWORD> history;
};

ProcessorState& State() {
    static ProcessorState state;
    return state;
}

HANDLE CurrentProcessHandle() {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}

std::uint64_t TicksOfTimeSource(std::uint64_t ticksPerSecond) {
    // The product is taken in 128 bits because at 1 GHz it passes 64 bits after about 18 seconds.
    // For example, 2 s at 3e9 ticks per second gives 2e9 * 3e9 / 1e9 = 6e9 ticks; at 1 GHz the
    // ticks equal the nanoseconds.
    const auto nanoseconds = static_cast<unsigned __int128>(qfwin32::ClockNowNanoseconds());
    return static_cast<std::uint64_t>(nanoseconds * ticksPerSecond / 1000000000u);
}

DWORD Word(const char* text) {
    DWORD value = 0;
    // Packs four characters into one register value in the machine's byte order.
    std::memcpy(&value, text, 4);
    return value;
}

DWORD MachineProcessors() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 on failure; both that and 0 count as one processor.
    return online > 0 ? static_cast<DWORD>(online) : 1;
}

}  // namespace

void GetSystemInfo(SYSTEM_INFO* info) {
    if (info == nullptr) return;
    *info = SYSTEM_INFO{};
    info->dwPageSize = 4096;
    info->dwAllocationGranularity = 65536;
    const ProcessorState& state = State();
    if (state.table) {
        info->dwNumberOfProcessors = state.table->processors;
    } else if (qfwin32::ClockIsVirtual()) {
        info->dwNumberOfProcessors = kHeadlessProcessors;
    } else {
        info->dwNumberOfProcessors = MachineProcessors();
    }
    const DWORD count = std::min<DWORD>(info->dwNumberOfProcessors, 8 * sizeof(ULONG_PTR));
    // Shifting by the full width of ULONG_PTR is undefined, so a count that fills the word takes
    // the all-ones branch. Two processors give 0b11, and zero give 0.
    info->dwActiveProcessorMask = count >= 8 * sizeof(ULONG_PTR) ? ~ULONG_PTR{0} : (ULONG_PTR{1} << count) - 1;
}

HANDLE GetCurrentProcess() { return CurrentProcessHandle(); }

DWORD GetPriorityClass(HANDLE process) {
    return process == CurrentProcessHandle() ? State().priorityClass : 0;
}

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
    if (process != CurrentProcessHandle()) return FALSE;
    switch (priorityClass) {
    case IDLE_PRIORITY_CLASS:
    case NORMAL_PRIORITY_CLASS:
    case HIGH_PRIORITY_CLASS:
    case REALTIME_PRIORITY_CLASS:
        break;
    default:
        return FALSE;
    }
    State().priorityClass = priorityClass;
    State().history.push_back(priorityClass);
    return TRUE;
}

namespace qfwin32 {

ProcessorTable MakeProcessorTable(const ProcessorDescription& d) {
    ProcessorTable table;
    table.processors = d.processors;
    // The vendor is cut or zero-padded to 12 characters. Registers are listed in EAX, EBX, ECX,
    // EDX order, so characters 4 to 7 land in EDX and 8 to 11 in ECX.
    char vendor[12] = {};
    std::memcpy(vendor, d.vendor.data(), std::min<std::size_t>(d.vendor.size(), sizeof vendor));
    // Leaf 0 answers the vendor in EBX, EDX, ECX.
    table.leaves.push_back({0, {d.maxStandardLeaf, Word(vendor), Word(vendor + 8), Word(vendor + 4)}});
    table.leaves.push_back({1, {d.signature, d.brandIndex & 0xFF, 0, d.featureEdx}});
    table.leaves.push_back({0x80000000u, {d.maxExtendedLeaf, 0, 0, 0}});
    char brand[48] = {};
    std::memcpy(brand, d.brand.data(), std::min<std::size_t>(d.brand.size(), sizeof brand));
    // The 48 brand bytes are split over leaves 0x80000002 to 0x80000004, 16 bytes each, four per
    // register.
    for (DWORD i = 0; i < 3; ++i) {
        const char* part = brand + 16 * i;
        table.leaves.push_back({0x80000002u + i, {Word(part), Word(part + 4), Word(part + 8), Word(part + 12)}});
    }
    table.leaves.push_back({0x80000007u, {0, 0, 0, d.powerManagementEdx}});
    // timeStampTicksPerSecond stays 0 here, so a table made this way reads the time-stamp counter
    // as 0 unless the caller sets a rate.
    return table;
}

void ProcessorUseTable(const ProcessorTable& table) { State().table = table; }

void ProcessorReset() {
    State().table.reset();
    State().priorityClass = NORMAL_PRIORITY_CLASS;
    State().history.clear();
}

bool CpuidAvailable() {
    const ProcessorState& state = State();
    if (state.table) return state.table->cpuidAvailable;
    return QF_PROCESSOR_X86 != 0;
}

CpuidRegisters Cpuid(DWORD leaf) {
    CpuidRegisters answer;
    const ProcessorState& state = State();
    if (state.table) {
        if (!state.table->cpuidAvailable) return answer;
        // The first entry with the leaf wins; an unlisted leaf falls through to four zeros.
        for (const CpuidLeaf& entry : state.table->leaves) {
            if (entry.leaf == leaf) return entry.registers;
        }
        return answer;
    }
#if QF_PROCESSOR_X86
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The range check keeps a leaf beyond the processor's highest from
    // answering the highest leaf's values.
    const unsigned highest = __get_cpuid_max(leaf & 0x80000000u, nullptr);
    // __get_cpuid_max answers 0 when CPUID is absent; the leaf's high bit selects the standard or
    // the extended range.
    if (highest != 0 && leaf <= highest) __cpuid_count(leaf, 0, a, b, c, d);
    answer = {a, b, c, d};
#endif
    return answer;
}

std::uint64_t ReadTimeStampCounter() {
    const ProcessorState& state = State();
    // A table's rate applies even while the clock is virtual, so the table overrides the headless
    // counter too.
    if (state.table) return TicksOfTimeSource(state.table->timeStampTicksPerSecond);
    if (ClockIsVirtual()) return TicksOfTimeSource(kHeadlessTicksPerSecond);
#if QF_PROCESSOR_X86
    return __rdtsc();
#else
    return TicksOfTimeSource(kHeadlessTicksPerSecond);
#endif
}

const std::vector<DWORD>& PriorityClassHistory() { return State().history; }

}  // namespace qfwin32
