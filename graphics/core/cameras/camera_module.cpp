/*
 * Opens and closes the camera module's slot in the engine instance. Open records the slot offset
 * that QfCameraModuleData reads and creates a free list sized from the camera registry's current
 * size. Close destroys that free list. openCount counts successful opens.
 */
#include "graphics/core/cameras/camera_module.h"

#include "graphics/core/cameras/camera.h"
#include "graphics/core/memory/freelist.h"

int32_t QfCameraModuleOffset = -1;

namespace {
int32_t openCount = 0;
QfFreeList freeListRecord;
constexpr int32_t camerasPerBlock = 4;
constexpr uint32_t freeListHint = 0x40005;
}  // namespace

void* QfCameraModuleOpen(void* instance, int32_t offset, int32_t) {
    QfCameraModuleOffset = offset;
    auto* module = QfPluginExtension<QfCameraModule>(instance, offset);
    module->freeList = QfFreeListCreateWithBlocks(QfCameraRegistry.currentSize, camerasPerBlock, 4,
                                                  1, &freeListRecord, freeListHint);
    // A free list that cannot be made returns null and leaves openCount unchanged.
    if (module->freeList == nullptr) return nullptr;
    ++openCount;
    return instance;
}

void* QfCameraModuleClose(void* instance, int32_t offset, int32_t) {
    auto* module = QfPluginExtension<QfCameraModule>(instance, offset);
    if (module->freeList) {
        QfFreeListDestroy(module->freeList);
        module->freeList = nullptr;
    }
    if (openCount > 0) --openCount;
    return instance;
}
