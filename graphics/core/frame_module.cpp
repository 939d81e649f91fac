#include "graphics/core/frame_module.h"

#include <cstring>

int32_t QfFrameModuleOffset = -1;

// The module's own state is not built yet: open gives it a clean extension.
void* QfFrameModuleOpen(void* instance, int32_t offset, int32_t size) {
    QfFrameModuleOffset = offset;
    std::memset(static_cast<char*>(instance) + offset, 0, static_cast<size_t>(size));
    return instance;
}

void* QfFrameModuleClose(void* instance, int32_t, int32_t) { return instance; }
