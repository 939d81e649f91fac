/*
 * Sets up and tears down the raster module's extension of the engine instance. Open stores the
 * offset that QfRasterModuleData reads, puts a zeroed don't-allocate blank raster at the bottom of
 * the context stack, and creates the free list that QfRasterCreate draws records from. Close
 * destroys that list.
 */
#include "graphics/core/rasters/raster_module.h"

#include <cstring>

#include "graphics/core/memory/freelist.h"

int32_t QfRasterModuleOffset = -1;

namespace {
int32_t openCount = 0;
QfFreeList freeListRecord;
constexpr int32_t rastersPerBlock = 128;
constexpr uint32_t freeListHint = 0x40407;
}  // namespace

void* QfRasterModuleOpen(void* instance, int32_t offset, int32_t) {
    QfRasterModuleOffset = offset;
    auto* module = QfPluginExtension<QfRasterModule>(instance, offset);
    std::memset(&module->blankRaster, 0, sizeof(QfRaster));
    module->blankRaster.flags = qfRASTERDONTALLOCATE;
    for (QfRaster*& slot : module->contextStack) slot = nullptr;
    module->contextStack[0] = &module->blankRaster;
    module->contextTop = 0;
    // Entries are sized from the registry's current size at open, so extensions registered before
    // then fit inside each record.
    module->freeList = QfFreeListCreateWithBlocks(QfRasterRegistry.currentSize, rastersPerBlock, 4,
                                                  1, &freeListRecord, freeListHint);
    if (module->freeList == nullptr) return nullptr;
    ++openCount;
    return instance;
}

void* QfRasterModuleClose(void* instance, int32_t offset, int32_t) {
    auto* module = QfPluginExtension<QfRasterModule>(instance, offset);
    if (module->freeList) {
        QfFreeListDestroy(module->freeList);
        module->freeList = nullptr;
    }
    // The guard keeps the count from going below zero.
    if (openCount > 0) --openCount;
    return instance;
}
