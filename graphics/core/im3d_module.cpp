#include "graphics/core/im3d_module.h"

#include <cstring>

int32_t QfIm3DModuleOffset = -1;

// The module's own state is not built yet: open gives it a clean extension.
void* QfIm3DModuleOpen(void* instance, int32_t offset, int32_t size) {
    QfIm3DModuleOffset = offset;
    std::memset(static_cast<char*>(instance) + offset, 0, static_cast<size_t>(size));
    return instance;
}

void* QfIm3DModuleClose(void* instance, int32_t, int32_t) { return instance; }
