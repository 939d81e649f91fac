/*
 * Creates a freelist when the engine module opens, keeps it in the module's instance extension and
 * destroys it at close. openCount, opens minus closes, is what QfSpareFreeListModuleGetCount
 * reports.
 */
#include "graphics/core/memory/spare_freelist_module.h"

#include "graphics/core/memory/memory.h"

int32_t QfSpareFreeListModuleOffset = -1;

namespace {
int32_t openCount = 0;
constexpr uint32_t moduleId = 0x412;
}  // namespace

void* QfSpareFreeListModuleOpen(void* instance, int32_t offset, int32_t) {
    QfSpareFreeListModuleOffset = offset;
    QfFreeList* freeList = QfFreeListCreate(33, 16, 4, QfMemoryHint(qfMEMHINTGLOBAL, moduleId));
    // Without a freelist the open fails before the extension or the count changes.
    if (!freeList) return nullptr;
    QfPluginExtension<QfSpareFreeListModule>(instance, offset)->freeList = freeList;
    ++openCount;
    return instance;
}

void* QfSpareFreeListModuleClose(void* instance, int32_t offset, int32_t) {
    auto* module = QfPluginExtension<QfSpareFreeListModule>(instance, offset);
    if (module->freeList) {
        QfFreeListDestroy(module->freeList);
        module->freeList = nullptr;
    }
    --openCount;
    return instance;
}

int32_t QfSpareFreeListModuleGetCount() { return openCount; }
