/*
 * Holds the pipeline module's process-wide state: the open count, the packet heap, the single
 * execution context and the two ends of the scratch area. Open clears the module's extension,
 * creates the packet heap and a free list of pipeline records, fills default settings, and resets
 * the context and the scratch area; close destroys the free list and the heap. The scratch area is
 * a two-ended bump allocator: records are taken downward from the top or upward from the bottom in
 * 8-byte steps until the ends meet.
 */
#include "graphics/core/pipelines/pipeline_module.h"

#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/pipelines/packet_heap.h"

int32_t QfPipelineModuleOffset = -1;

namespace {

int32_t openCount = 0;
// Storage for the free list's own record, handed to QfFreeListCreateWithBlocks.
QfFreeList freeListRecord;
QfPacketHeap* packetHeap = nullptr;
QfPipelineExecutionContext context{};
uint8_t* scratchBottom = nullptr;
uint8_t* scratchTop = nullptr;

constexpr int32_t pipelinesPerBlock = 64;
constexpr uint32_t freeListHint = 0x40409;

// Whether a scratch request can be met, and the bytes it takes. The request
// is checked against the room left before either end moves, so neither end
// can pass the other or leave the area, whatever n is.
bool ScratchFits(int32_t n, size_t* bytes) {
    // n is rounded up to a multiple of 8 (13 takes 16), so both ends stay 8-byte aligned. A
    // negative n or an unset area fails.
    if (!scratchBottom || !scratchTop || n < 0) return false;
    *bytes = (static_cast<size_t>(n) + 7) & ~size_t{7};
    return *bytes <= static_cast<size_t>(scratchTop - scratchBottom);
}

}  // namespace

bool QfPipelineModuleIsOpen() { return openCount > 0; }
QfPacketHeap* QfPipelineModulePacketHeap() { return packetHeap; }
QfPipelineExecutionContext* QfPipelineModuleContext() { return &context; }

void QfPipelineScratchSet(void* bottom, void* top) {
    scratchBottom = static_cast<uint8_t*>(bottom);
    scratchTop = static_cast<uint8_t*>(top);
    if (!bottom || !top) return;
    // Both ends on 8-byte boundaries, so that every record taken is aligned.
    const auto low = reinterpret_cast<uintptr_t>(bottom);
    const auto high = reinterpret_cast<uintptr_t>(top);
    // Example: a bottom at 0x1003 moves up 5 to 0x1008, and a top at 0x2005 moves down 5 to
    // 0x2000.
    const uintptr_t up = (8 - low % 8) % 8;
    const uintptr_t down = high % 8;
    // A reversed or too-narrow range becomes empty, with top equal to bottom, so only zero-byte
    // requests succeed.
    if (high < low || high - low < up + down) {
        scratchTop = scratchBottom;
        return;
    }
    scratchBottom += up;
    scratchTop -= down;
}
void* QfPipelineScratchBottom() { return scratchBottom; }
void* QfPipelineScratchTop() { return scratchTop; }

void* QfPipelineScratchTakeTop(int32_t n) {
    size_t bytes = 0;
    if (!ScratchFits(n, &bytes)) return nullptr;
    // Top records are handed out downward, so each new one lies below the previous one.
    scratchTop -= bytes;
    return scratchTop;
}

void* QfPipelineScratchTakeBottom(int32_t n) {
    size_t bytes = 0;
    if (!ScratchFits(n, &bytes)) return nullptr;
    uint8_t* taken = scratchBottom;
    scratchBottom += bytes;
    return taken;
}

void* QfPipelineScratchAllocTop(int32_t n) {
    void* taken = QfPipelineScratchTakeTop(n);
    if (!taken) QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Scratch area cannot give %d bytes", n));
    return taken;
}

void* QfPipelineScratchAllocBottom(int32_t n) {
    void* taken = QfPipelineScratchTakeBottom(n);
    if (!taken) QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Scratch area cannot give %d bytes", n));
    return taken;
}

QfPipelineSettings* QfPipelineSettingsFill(QfPipelineSettings* record) {
    static constexpr QfPipelineSettings defaults = {{7, 2, 5, 6, 0, 1, 1, 2, -1, 0, -1}};
    if (!record) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "No settings record"));
        return nullptr;
    }
    if (QfEngine->state == qfENGINESTATESTARTED && openCount > 0) {
        *record = QfPipelineModuleData()->settings;
        return record;
    }
    // Outside a started, open module, defaults are given only to the module's own settings record,
    // as QfPipelineModuleOpen requests, and only once the offset is registered and the engine is
    // opened.
    if (QfPipelineModuleOffset < 0 || QfEngine->state < qfENGINESTATEOPENED ||
        record != &QfPipelineModuleData()->settings) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRPIPELINESETTINGS, "Settings asked before start"));
        return nullptr;
    }
    *record = defaults;
    return record;
}

void* QfPipelineModuleOpen(void* instance, int32_t offset, int32_t size) {
    // Only one open at a time; a second open answers null.
    if (openCount > 0) return nullptr;
    QfPipelineModuleOffset = offset;
    auto* module = QfPluginExtension<QfPipelineModule>(instance, offset);
    std::memset(static_cast<void*>(module), 0, static_cast<size_t>(size));
    packetHeap = QfPacketHeapCreate(qfPACKETHEAPSIZE);
    if (!packetHeap) return nullptr;
    module->freeList = QfFreeListCreateWithBlocks(static_cast<int32_t>(sizeof(QfPipeline)),
                                                  pipelinesPerBlock, 4, 1, &freeListRecord,
                                                  freeListHint);
    // A failure here destroys the heap already made before answering null.
    if (!module->freeList) {
        QfPacketHeapDestroy(packetHeap);
        packetHeap = nullptr;
        return nullptr;
    }
    QfPipelineSettingsFill(&module->settings);
    module->maxNodeCount = qfPIPELINEMAXNODES;
    context = QfPipelineExecutionContext{};
    QfPipelineScratchSet(nullptr, nullptr);
    ++openCount;
    return instance;
}

void* QfPipelineModuleClose(void* instance, int32_t offset, int32_t) {
    auto* module = QfPluginExtension<QfPipelineModule>(instance, offset);
    if (module->freeList) {
        QfFreeListDestroy(module->freeList);
        module->freeList = nullptr;
    }
    QfPacketHeapDestroy(packetHeap);
    packetHeap = nullptr;
    // Never goes below zero when close comes without a matching open.
    if (openCount > 0) --openCount;
    return instance;
}
