#include "graphics/core/raster_module.h"

#include <cstring>

int32_t QfRasterModuleOffset = -1;

// The module's own state is not built yet: open gives it a clean extension.
void* QfRasterModuleOpen(void* instance, int32_t offset, int32_t size) {
    QfRasterModuleOffset = offset;
    std::memset(static_cast<char*>(instance) + offset, 0, static_cast<size_t>(size));
    return instance;
}

void* QfRasterModuleClose(void* instance, int32_t, int32_t) { return instance; }
