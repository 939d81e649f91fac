// Host memory for AI tests: malloc and free with counters, and a check that
// every free matches a live allocation.
#pragma once

#include <cstddef>

namespace aihost {

struct MemoryCounters {
    std::size_t allocations = 0;
    std::size_t frees = 0;
    std::size_t liveBlocks = 0;
    std::size_t liveBytes = 0;
    std::size_t unknownFrees = 0;  // frees of pointers the host never gave
    std::size_t failAfter = static_cast<std::size_t>(-1);  // allocations before refusing
};

MemoryCounters& Memory();
void ResetMemoryCounters();

void* HostAllocate(std::size_t bytes);
void HostFree(void* pointer);

// Makes the AI host allocator use the counted functions (child capacity 10,
// as the game passes), as the current and root allocator.
void InstallHostMemory();

}  // namespace aihost
