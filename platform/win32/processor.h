// The processor as a program asks about it: CPUID leaves, the number of
// processors, the time-stamp counter and the process priority class. One
// layer answers all of them, from one of three sources:
// - a table that a test fills (vendor, signature, brand string, extended
//   leaves, processor count), which replaces the machine entirely;
// - the headless answers while the clock is virtual: two processors and a
//   time-stamp counter that follows the virtual clock. A program that picks
//   its clock the usual way therefore counts with the performance counter
//   (the virtual clock) and never calibrates against time that does not
//   move, so runs repeat exactly;
// - the machine itself otherwise (CPUID and the time-stamp counter where
//   the processor has them, the online processor count).
// The priority class is only recorded: the process's real scheduling never
// changes (raising it needs privileges and would gain nothing here).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

#define NORMAL_PRIORITY_CLASS 0x00000020u
#define IDLE_PRIORITY_CLASS 0x00000040u
#define HIGH_PRIORITY_CLASS 0x00000080u
#define REALTIME_PRIORITY_CLASS 0x00000100u

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    ULONG_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};

// Fills the record; the processor count is the layer's (see above).
void GetSystemInfo(SYSTEM_INFO* info);
// The one process: a pseudo handle, never closed.
HANDLE GetCurrentProcess();
// The recorded class of the current process (NORMAL_PRIORITY_CLASS at start).
DWORD GetPriorityClass(HANDLE process);
// Records the class; FALSE for another handle than GetCurrentProcess's or a
// class other than the four idle/normal/high/realtime values.
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
namespace qfwin32 {

// CPUID's four answer registers for one leaf.
struct CpuidRegisters {
    DWORD eax = 0;
    DWORD ebx = 0;
    DWORD ecx = 0;
    DWORD edx = 0;
};

struct CpuidLeaf {
    DWORD leaf;
    CpuidRegisters registers;
};

struct ProcessorTable {
    bool cpuidAvailable = true;   // false: the identification flag cannot be toggled
    DWORD processors = 1;
    std::vector<CpuidLeaf> leaves;  // a leaf not listed answers four zeros
    // The time-stamp counter counts the time source's nanoseconds at this
    // many ticks per second (0: it answers 0).
    std::uint64_t timeStampTicksPerSecond = 0;
};

// What a table is usually made of: leaf 0 (the highest standard leaf and
// the 12-character vendor), leaf 1 (signature in EAX, brand index in EBX's
// low byte, feature bits in EDX), the highest extended leaf and, when it
// reaches 0x80000004, the brand string (cut or zero-padded to 48
// characters), and leaf 0x80000007's EDX.
struct ProcessorDescription {
    std::string vendor = "GenuineIntel";
    DWORD maxStandardLeaf = 1;
    DWORD signature = 0;
    DWORD brandIndex = 0;
    DWORD featureEdx = 1u << 4;  // the time-stamp counter
    DWORD maxExtendedLeaf = 0;
    std::string brand;
    DWORD powerManagementEdx = 0;
    DWORD processors = 1;
};
ProcessorTable MakeProcessorTable(const ProcessorDescription& description);

// Replaces the machine by the table until ProcessorReset.
void ProcessorUseTable(const ProcessorTable& table);
// The machine (or the headless answers) again, the priority class normal
// and its history empty.
void ProcessorReset();

// The identification flag test: whether CPUID may be executed.
bool CpuidAvailable();
// CPUID of the leaf (sub-leaf 0); four zeros where there is no CPUID.
CpuidRegisters Cpuid(DWORD leaf);
// The processor's time-stamp counter.
std::uint64_t ReadTimeStampCounter();
// Every class SetPriorityClass recorded, in order.
const std::vector<DWORD>& PriorityClassHistory();

}  // namespace qfwin32
