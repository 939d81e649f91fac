#pragma once
// graphics/core/cameras/ holds camera objects, their frustums and stream
// chunks.
//
// Core module 0x405: cameras.
#include <cstdint>

#include "graphics/core/engine/engine_instance.h"

struct QfFreeList;
struct QfCameraModule {
    QfFreeList* freeList;
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfCameraModuleOffset;

inline QfCameraModule* QfCameraModuleData() {
    return QfEngineExtension<QfCameraModule>(QfCameraModuleOffset);
}

void* QfCameraModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfCameraModuleClose(void* instance, int32_t offset, int32_t size);
