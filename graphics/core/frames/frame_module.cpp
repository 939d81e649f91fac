/*
 * Opens and closes the frame module. Open stores the module's offset and builds the free list that
 * frame records come from, with entries of the frame registry's size at that moment, 50 to a
 * block. It also empties the engine's dirty-frame list. Close destroys the free list and lowers
 * the open count, never below zero.
 */
#include "graphics/core/frames/frame_module.h"

#include "graphics/core/frames/frame.h"
#include "graphics/core/memory/freelist.h"

int32_t QfFrameModuleOffset = -1;

namespace {
int32_t openCount = 0;
QfFreeList freeListRecord;
constexpr int32_t framesPerBlock = 50;
constexpr uint32_t freeListHint = 0x4000E;
}  // namespace

void* QfFrameModuleOpen(void* instance, int32_t offset, int32_t) {
    QfFrameModuleOffset = offset;
    auto* module = QfPluginExtension<QfFrameModule>(instance, offset);
    module->freeList = QfFreeListCreateWithBlocks(QfFrameRegistry.currentSize, framesPerBlock, 4, 1,
                                                  &freeListRecord, freeListHint);
    // On failure null is answered and the open is not counted, although the offset is already
    // stored.
    if (module->freeList == nullptr) return nullptr;
    QfLinkInitialise(&static_cast<QfEngineInstance*>(instance)->dirtyFrameList);
    ++openCount;
    return instance;
}

void* QfFrameModuleClose(void* instance, int32_t offset, int32_t) {
    auto* module = QfPluginExtension<QfFrameModule>(instance, offset);
    if (module->freeList) {
        QfFreeListDestroy(module->freeList);
        module->freeList = nullptr;
    }
    if (openCount > 0) --openCount;
    return instance;
}
