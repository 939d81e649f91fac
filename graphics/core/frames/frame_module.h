#pragma once
// graphics/core/frames/ holds the frame hierarchy, its lists, walks and
// synchronisation.
//
// Core module 0x403: frames (the frame freelist; the dirty-frame list lives in the instance).
#include <cstdint>

#include "graphics/core/engine/engine_instance.h"

struct QfFreeList;
struct QfFrameModule {
    QfFreeList* freeList;
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfFrameModuleOffset;

inline QfFrameModule* QfFrameModuleData() {
    return QfEngineExtension<QfFrameModule>(QfFrameModuleOffset);
}

void* QfFrameModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfFrameModuleClose(void* instance, int32_t offset, int32_t size);
