/*
 * Counts host allocations in one process-wide record and keeps each live block's size in a map.
 * HostFree uses the map to reject pointers it never handed out, and tests compare live blocks
 * before and after. failAfter and failOnce inject refusals, and SweepAllocationFailures steps
 * these through one allocation index at a time. InstallHostMemory routes the AI allocator to these
 * functions.
 */
#include "tests/support/aihost/host_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unordered_map>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/memory/allocator.h"

namespace aihost {
namespace {

std::unordered_map<void*, std::size_t>& LiveBlocks() {
    static auto* blocks = new std::unordered_map<void*, std::size_t>();  // outlives static teardown
    return *blocks;
}

}  // namespace

MemoryCounters& Memory() {
    static MemoryCounters counters;
    return counters;
}

void ResetMemoryCounters() {
    MemoryCounters& m = Memory();
    const std::size_t liveBlocks = m.liveBlocks, liveBytes = m.liveBytes;
    m = MemoryCounters{};
    m.liveBlocks = liveBlocks;
    m.liveBytes = liveBytes;
}

void* HostAllocate(std::size_t bytes) {
    MemoryCounters& m = Memory();
    // Only served requests raise allocations, so failAfter 3 lets three through and refuses the
    // fourth onward. With failOnce, the first refusal lets later requests be served again.
    if (m.allocations >= m.failAfter && !(m.failOnce && m.refusals > 0)) {
        ++m.refusals;
        return nullptr;
    }
    // A zero-byte request still gets a distinct block, counted as 0 bytes.
    void* pointer = std::malloc(bytes == 0 ? 1 : bytes);
    if (pointer == nullptr) return nullptr;
    ++m.allocations;
    ++m.liveBlocks;
    m.liveBytes += bytes;
    if (bytes > m.largest) m.largest = bytes;
    LiveBlocks()[pointer] = bytes;
    return pointer;
}

void HostFree(void* pointer) {
    if (pointer == nullptr) return;
    MemoryCounters& m = Memory();
    auto found = LiveBlocks().find(pointer);
    if (found == LiveBlocks().end()) {
        ++m.unknownFrees;
        ADD_FAILURE() << "host free of " << pointer << ", which the host did not hand out";
        return;
    }
    ++m.frees;
    --m.liveBlocks;
    m.liveBytes -= found->second;
    // The entry is erased before the block is freed, so a second free of the same pointer is
    // reported as unknown.
    LiveBlocks().erase(found);
    std::free(pointer);
}

void InstallHostMemory() {
    Tavo::CHostAllocator& host = Tavo::CHostAllocator::Instance();
    host.Setup(10, HostAllocate, HostFree);
    Tavo::SetCurrentAllocator(&host);
    Tavo::SetRootAllocator(&host);
}

}  // namespace aihost

namespace aihost {

void SweepAllocationFailures(bool once, const std::function<void(std::size_t k)>& attempt,
                             const std::function<void()>& cleanup) {
    for (std::size_t k = 0;; ++k) {
        ASSERT_LT(k, 5000u) << "the sweep does not end";
        SCOPED_TRACE(testing::Message() << "once " << once << ", k " << k);
        const std::size_t liveBefore = Memory().liveBlocks;
        Memory().refusals = 0;
        Memory().failOnce = once;
        // k counts from the allocations already served, so k = 0 refuses the attempt's very first
        // allocation.
        Memory().failAfter = Memory().allocations + k;
        attempt(k);
        const bool refused = Memory().refusals > 0;
        // Injection is off before cleanup, so cleanup's own allocations are served.
        Memory().failAfter = static_cast<std::size_t>(-1);
        Memory().failOnce = false;
        if (cleanup) cleanup();
        ASSERT_EQ(Memory().liveBlocks, liveBefore);
        ASSERT_EQ(Memory().unknownFrees, 0u);
        // An attempt that met no refusal made fewer than k allocations, so a larger k would refuse
        // nothing new.
        if (!refused) break;
    }
}

}  // namespace aihost
