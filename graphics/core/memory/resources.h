// graphics/core/memory/ holds the engine's memory functions and hints,
// freelists, arrays, lists and the resources arena.
//
// The resources arena: device-ready copies of geometry live in one fixed
// block and the least recently used are evicted when a new entry does not
// fit. Each entry remembers its owner's pointer to it, so eviction clears that
// pointer and the owner rebuilds on next use. Presenting a frame ages entries.
//
// An owner must free its entry (QfResourcesFreeEntry) before it is itself
// freed: eviction writes through the owner's slot. Debug builds assert when a
// slot no longer names its entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/core/memory/link_list.h"

struct QfResourcesEntry;

using QfResourcesDestroyCallback = void (*)(QfResourcesEntry* entry);

struct QfResourcesEntry {
    QfLink link; // in one of the arena lists; both null for a general-heap entry
    std::int32_t size; // data bytes after the header
    void* owner;
    QfResourcesEntry** ownerRef; // cleared when the entry is freed or evicted
    QfResourcesDestroyCallback destroy;
};

// The header keeps the data behind it aligned for any type.
static_assert(sizeof(QfResourcesEntry) % alignof(std::max_align_t) == 0);

inline void* QfResourcesEntryData(QfResourcesEntry* entry) { return entry + 1; }

QfResourcesEntry* QfResourcesAllocateEntry(void* owner, QfResourcesEntry** ownerRef,
                                           std::int32_t size, QfResourcesDestroyCallback destroy);
std::int32_t QfResourcesFreeEntry(QfResourcesEntry* entry);
// Marks an entry used in this frame: it moves to the front of the current list.
void QfResourcesUseEntry(QfResourcesEntry* entry);
std::int32_t QfResourcesAgeEntries();
std::int32_t QfResourcesEmptyArena();
std::int32_t QfResourcesSetArenaSize(std::int32_t size);
