// Internal to the processor probe: runs a piece of code that may raise an
// illegal-instruction or segmentation fault (CPUID on a processor without it
// or with CPUID faulting on, SSE with its state disabled) and turns the fault
// into an answer. The previous handlers are restored afterwards. One thread.
#pragma once

#include <cstdint>

// Runs body(data): 1 when it completed, 0 when it faulted.
std::int32_t QfpCpuRunGuarded(void (*body)(void* data), void* data);
