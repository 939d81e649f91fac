#include "graphics/core/vector_module.h"

#include <cstring>

int32_t QfVectorModuleOffset = -1;

// The module's own state is not built yet: open gives it a clean extension.
void* QfVectorModuleOpen(void* instance, int32_t offset, int32_t size) {
    QfVectorModuleOffset = offset;
    std::memset(static_cast<char*>(instance) + offset, 0, static_cast<size_t>(size));
    return instance;
}

void* QfVectorModuleClose(void* instance, int32_t, int32_t) { return instance; }
