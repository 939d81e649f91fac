#pragma once
// graphics/core/memory/ holds the engine's memory functions and hints,
// freelists, arrays, lists and the resources arena.
//
// Core module 0x40B: the resources arena.
#include <cstdint>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/memory/link_list.h"

struct QfArenaHeap;

struct QfResourcesModule {
    int32_t arenaSize;
    int32_t bytesInUse;    // data bytes of the arena's entries
    int32_t bytesEvicted;  // from the current list since the last ageing
    QfArenaHeap* heap;     // null when the arena size is 0
    QfLink listA;
    QfLink listB;
    QfLink* olderList;
    QfLink* currentList;
};

// Offset of the module's extension in the engine instance (-1 until registered).
extern int32_t QfResourcesModuleOffset;

inline QfResourcesModule* QfResourcesModuleData() {
    return QfEngineExtension<QfResourcesModule>(QfResourcesModuleOffset);
}
bool QfResourcesModuleIsOpen();

void* QfResourcesModuleOpen(void* instance, int32_t offset, int32_t size);
void* QfResourcesModuleClose(void* instance, int32_t offset, int32_t size);

// Set-up and tear-down of the arena itself (resources.cpp).
bool QfResourcesArenaOpen(QfResourcesModule* module, int32_t size);
void QfResourcesArenaClose(QfResourcesModule* module);
