// Host memory for AI tests: malloc and free with counters. Strict: a free of
// a pointer the host never handed out (or handed out and took back already)
// fails the running test and is not passed on to the C runtime.
#pragma once

#include <cstddef>

namespace aihost {

struct MemoryCounters {
    std::size_t allocations = 0;
    std::size_t frees = 0;
    std::size_t liveBlocks = 0;  // blocks handed out and not yet taken back
    std::size_t liveBytes = 0;
    std::size_t largest = 0;  // the largest block handed out since the last reset
    std::size_t unknownFrees = 0;  // frees of pointers the host never gave
    std::size_t failAfter = static_cast<std::size_t>(-1);  // allocations before refusing
    bool failOnce = false;  // refuse only the one allocation after failAfter, then serve again
    std::size_t refusals = 0;  // allocations refused because of failAfter
};

MemoryCounters& Memory();
// Clears the counts and the failure injection; blocks still live stay live
// (and counted), so a later free of one of them is still recognised.
void ResetMemoryCounters();

void* HostAllocate(std::size_t bytes);
void HostFree(void* pointer);

// Makes the AI host allocator use the counted functions (child capacity 10,
// as the game passes), as the current and root allocator.
void InstallHostMemory();

}  // namespace aihost

#include <functional>

namespace aihost {

// The allocation-failure sweep: for k = 0, 1, ... runs `attempt` with every
// allocation from the k-th on refused (with `once`, only the k-th), then,
// with allocations served again, `cleanup`; the live blocks must then be
// back where they were and no unknown pointer freed. Ends after the first
// attempt that met no refusal. `attempt` is told k and whether it refused.
void SweepAllocationFailures(bool once, const std::function<void(std::size_t k)>& attempt,
                             const std::function<void()>& cleanup = {});

}  // namespace aihost
