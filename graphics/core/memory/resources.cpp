/*
 * Keeps a size-limited arena of owner-attached entries and evicts the least recently used ones
 * when a request does not fit. Each entry starts with a header holding a list link, its size, an
 * owner slot and a destroy callback. The module's two lists take turns as current and older:
 * entries allocated or used go to the front of the current list, and QfResourcesAgeEntries moves
 * everything into the older list between frames. Eviction takes the older list's tail first, then
 * the current list's tail. Releasing an entry runs its callback, clears the owner's slot, then
 * frees the memory.
 */
#include "graphics/core/memory/resources.h"

#include <cassert>
#include <cstddef>

#include "graphics/core/memory/arena_heap.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/resources_module.h"

namespace {

QfResourcesEntry* EntryFromLink(QfLink* link) {
    return reinterpret_cast<QfResourcesEntry*>(reinterpret_cast<char*>(link) -
                                               offsetof(QfResourcesEntry, link));
}

// An entry counts as in the arena only while its link's next is set; otherwise Release hands it to
// QfFree and QfResourcesUseEntry leaves it where it is.
bool InArena(const QfResourcesEntry* entry) { return entry->link.next != nullptr; }

void ClearOwnerRef(QfResourcesEntry* entry) {
    if (entry->ownerRef == nullptr) {
        return;
    }
    // A slot that no longer names its entry belongs to an owner that was freed
    // (or reused) without freeing the entry first.
    assert(*entry->ownerRef == entry && "resources entry outlived its owner");
    // The test repeats the assertion so that builds without asserts still leave alone a slot that
    // now names another entry.
    if (*entry->ownerRef == entry) {
        *entry->ownerRef = nullptr;
    }
}

// Destroy callback, owner's slot, then the memory.
void Release(QfResourcesModule* module, QfResourcesEntry* entry) {
    // The callback runs first, while the entry and its owner slot are still intact.
    if (entry->destroy != nullptr) {
        entry->destroy(entry);
    }
    ClearOwnerRef(entry);
    if (InArena(entry)) {
        QfLinkRemove(&entry->link);
        // bytesInUse counts payload sizes only, without the header, matching what allocation
        // added.
        module->bytesInUse -= entry->size;
        QfArenaHeapFree(entry);
    } else {
        QfFree(entry);
    }
}

void ReleaseAll(QfResourcesModule* module, QfLink* list) {
    while (!QfLinkIsEmpty(list)) {
        Release(module, EntryFromLink(list->next));
    }
}

// Evicts the least recently used entry: the older list's tail first.
bool EvictOne(QfResourcesModule* module) {
    if (!QfLinkIsEmpty(module->olderList)) {
        // Entries are always inserted at the front, so a list's tail is its least recently used
        // entry.
        Release(module, EntryFromLink(module->olderList->prev));
        return true;
    }
    if (!QfLinkIsEmpty(module->currentList)) {
        QfResourcesEntry* victim = EntryFromLink(module->currentList->prev);
        // Only evictions from the current list are counted, since they drop entries used since the
        // last aging; QfResourcesAgeEntries resets the count.
        module->bytesEvicted += victim->size;
        Release(module, victim);
        return true;
    }
    return false;
}

bool SetUpHeap(QfResourcesModule* module, std::int32_t size, std::uint32_t hint) {
    module->arenaSize = size;
    module->heap = nullptr;
    // A zero size leaves no heap, so every later allocation ends with the arena-full error.
    if (size == 0) {
        return true;
    }
    void* block = QfMalloc(static_cast<std::size_t>(size), hint);
    if (block == nullptr) {
        module->arenaSize = 0;
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Resources arena of %d bytes", size));
        return false;
    }
    module->heap = QfArenaHeapSetUp(block, static_cast<std::size_t>(size));
    if (module->heap == nullptr) {
        QfFree(block);
        QfErrorRecord(qfPLUGINCORE, QfErrorMakeCode(qfERRARENAFULL, "Resources arena too small"));
        return false;
    }
    return true;
}

} // namespace

QfResourcesEntry* QfResourcesAllocateEntry(void* owner, QfResourcesEntry** ownerRef,
                                           std::int32_t size, QfResourcesDestroyCallback destroy) {
    QfResourcesModule* module = QfResourcesModuleData();
    if (size < 0) {
        if (ownerRef != nullptr) {
            *ownerRef = nullptr;
        }
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Resources entry of %d bytes", size));
        return nullptr;
    }
    // Sizes are added in 64 bits: a size near the int limit cannot wrap.
    const std::uint64_t bytes = static_cast<std::uint64_t>(size) + sizeof(QfResourcesEntry);
    void* memory = nullptr;
    if (module->heap != nullptr && bytes <= static_cast<std::uint64_t>(module->arenaSize)) {
        memory = QfArenaHeapAlloc(module->heap, bytes);
        // Entries are evicted one at a time with a retry after each, so only as many as the
        // request needs are dropped; once both lists are empty the loop stops with memory still
        // null.
        while (memory == nullptr && EvictOne(module)) {
            memory = QfArenaHeapAlloc(module->heap, bytes);
        }
    } else {
        // It can never fit: the whole arena goes, as for any failed request.
        while (EvictOne(module)) {
        }
    }
    if (memory == nullptr) {
        // The slot is cleared on failure too, so the owner never keeps a pointer to an entry it
        // did not get.
        if (ownerRef != nullptr) {
            *ownerRef = nullptr;
        }
        QfErrorRecord(qfPLUGINCORE, QfErrorMakeCode(qfERRARENAFULL, "Resources arena cannot hold %d bytes", size));
        return nullptr;
    }
    auto* entry = static_cast<QfResourcesEntry*>(memory);
    entry->size = size;
    entry->owner = owner;
    entry->ownerRef = ownerRef;
    entry->destroy = destroy;
    // A new entry counts as used in the current frame.
    QfLinkInsertAfter(module->currentList, &entry->link);
    module->bytesInUse += size;
    if (ownerRef != nullptr) {
        *ownerRef = entry;
    }
    return entry;
}

std::int32_t QfResourcesFreeEntry(QfResourcesEntry* entry) {
    Release(QfResourcesModuleData(), entry);
    return 1;
}

void QfResourcesUseEntry(QfResourcesEntry* entry) {
    if (InArena(entry)) {
        // Moving to the front keeps the tail least recent; an entry taken out of the older list
        // survives the next aging ahead of everything left there.
        QfLinkRemove(&entry->link);
        QfLinkInsertAfter(QfResourcesModuleData()->currentList, &entry->link);
    }
}

std::int32_t QfResourcesAgeEntries() {
    QfResourcesModule* module = QfResourcesModuleData();
    QfLink* older = module->olderList;
    QfLink* current = module->currentList;
    // Example: current holds C1 C2 and older holds O1; after the splice the current list holds C1
    // C2 O1 and older is empty, and the swap below makes that full list the older one, so the next
    // frame starts with an empty current list.
    if (!QfLinkIsEmpty(older)) {
        // Older entries go behind this frame's entries.
        QfLink* first = older->next;
        QfLink* last = older->prev;
        first->prev = current->prev;
        current->prev->next = first;
        last->next = current;
        current->prev = last;
        QfLinkInitialise(older);
    }
    module->olderList = current;
    module->currentList = older;
    module->bytesEvicted = 0;
    return 1;
}

std::int32_t QfResourcesEmptyArena() {
    QfResourcesModule* module = QfResourcesModuleData();
    ReleaseAll(module, &module->listA);
    ReleaseAll(module, &module->listB);
    module->bytesEvicted = 0;
    return 1;
}

std::int32_t QfResourcesSetArenaSize(std::int32_t size) {
    if (size < 0) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Resources arena size %d", size));
        return 0;
    }
    // Before the module opens, the size is only stored on the engine for the later open to use.
    if (!QfResourcesModuleIsOpen()) {
        QfEngine->arenaSize = size;
        return 1;
    }
    QfResourcesModule* module = QfResourcesModuleData();
    // Every entry is released before the heap it lives in is freed, so callbacks and owner slots
    // still see valid entries.
    QfResourcesEmptyArena();
    if (module->heap != nullptr) {
        QfFree(module->heap);
    }
    return SetUpHeap(module, size, 0x3040B) ? 1 : 0;
}

// Module open and close, called from the engine's module table.
bool QfResourcesArenaOpen(QfResourcesModule* module, std::int32_t size) {
    QfLinkInitialise(&module->listA);
    QfLinkInitialise(&module->listB);
    module->currentList = &module->listA;
    module->olderList = &module->listB;
    module->bytesInUse = 0;
    module->bytesEvicted = 0;
    return SetUpHeap(module, size, 0x4040B);
}

void QfResourcesArenaClose(QfResourcesModule* module) {
    // Emptying first runs every destroy callback and clears every owner slot before the arena
    // memory goes.
    QfResourcesEmptyArena();
    if (module->heap != nullptr) {
        QfFree(module->heap);
        module->heap = nullptr;
    }
}
