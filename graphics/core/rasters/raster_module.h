#pragma once
// graphics/core/rasters/ holds the engine's rasters, made and locked through
// the driver.
//
// Core module 0x407: rasters.
#include <cstdint>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/rasters/raster.h"

struct QfFreeList;

struct QfRasterModule {
    QfRaster* contextStack[10];
    int32_t contextTop;
    QfRaster blankRaster;  // the only context: nothing pushes onto the stack
    QfFreeList* freeList;
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfRasterModuleOffset;

inline QfRasterModule* QfRasterModuleData() {
    return QfEngineExtension<QfRasterModule>(QfRasterModuleOffset);
}

void* QfRasterModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfRasterModuleClose(void* instance, int32_t offset, int32_t size);
