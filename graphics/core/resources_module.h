#pragma once
// Core module 0x40B: the resources arena.
#include <cstdint>

#include "graphics/core/link_list.h"
struct QfResourcesModule {
    int32_t arenaSize;
    int32_t bytesInUse;
    int32_t bytesEvicted;  // from the current list since the last ageing
    void* heap;            // null when the arena size is 0
    QfLink listA;
    QfLink listB;
    QfLink* olderList;
    QfLink* currentList;
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfResourcesModuleOffset;

void* QfResourcesModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfResourcesModuleClose(void* instance, int32_t offset, int32_t size);
