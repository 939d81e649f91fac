#include "graphics/core/camera_module.h"

#include <cstring>

int32_t QfCameraModuleOffset = -1;

// The module's own state is not built yet: open gives it a clean extension.
void* QfCameraModuleOpen(void* instance, int32_t offset, int32_t size) {
    QfCameraModuleOffset = offset;
    std::memset(static_cast<char*>(instance) + offset, 0, static_cast<size_t>(size));
    return instance;
}

void* QfCameraModuleClose(void* instance, int32_t, int32_t) { return instance; }
