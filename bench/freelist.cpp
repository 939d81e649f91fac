// Freelist entries against the C heap for the engine's typical pattern:
// a burst of 64-byte objects created and then destroyed (per-frame matrices,
// streams, pipeline packets). Both run in the same program so the ratio is
// measured on one machine under one load.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "graphics/core/memory/memory.h"

namespace {

constexpr int32_t entrySize = 64;
constexpr int32_t entriesPerBlock = 128;

void FreeListAllocateFree(benchmark::State& state) {
    const auto burst = static_cast<size_t>(state.range(0));
    QfMemoryOpen(nullptr);
    QfFreeList* list = QfFreeListCreate(entrySize, entriesPerBlock, 16, qfMEMHINTGLOBAL);
    // One long-lived object keeps the first block, as in a running engine.
    void* resident = QfFreeListAlloc(list, qfMEMHINTOBJECT);
    std::vector<void*> entries(burst);
    for (auto _ : state) {
        for (size_t i = 0; i < burst; ++i) entries[i] = QfFreeListAlloc(list, qfMEMHINTOBJECT);
        benchmark::DoNotOptimize(entries.data());
        for (size_t i = 0; i < burst; ++i) QfFreeListFree(list, entries[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(burst));
    QfFreeListFree(list, resident);
    QfFreeListDestroy(list);
    QfMemoryClose();
}

void MallocFree(benchmark::State& state) {
    const auto burst = static_cast<size_t>(state.range(0));
    void* resident = std::malloc(entrySize);
    std::vector<void*> entries(burst);
    for (auto _ : state) {
        for (size_t i = 0; i < burst; ++i) entries[i] = std::malloc(entrySize);
        benchmark::DoNotOptimize(entries.data());
        for (size_t i = 0; i < burst; ++i) std::free(entries[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(burst));
    std::free(resident);
}

}  // namespace

BENCHMARK(MallocFree)->Arg(1)->Arg(16)->Arg(100)->Arg(1000);
BENCHMARK(FreeListAllocateFree)->Arg(1)->Arg(16)->Arg(100)->Arg(1000);
