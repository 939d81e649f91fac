#include "graphics/core/texture_module.h"

#include <cstring>

int32_t QfTextureModuleOffset = -1;

// The module's own state is not built yet: open gives it a clean extension.
void* QfTextureModuleOpen(void* instance, int32_t offset, int32_t size) {
    QfTextureModuleOffset = offset;
    std::memset(static_cast<char*>(instance) + offset, 0, static_cast<size_t>(size));
    return instance;
}

void* QfTextureModuleClose(void* instance, int32_t, int32_t) { return instance; }
