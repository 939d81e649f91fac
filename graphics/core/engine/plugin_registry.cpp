/*
 * Manages registries of plug-in extensions placed behind an object's fixed part: each registration
 * takes an entry from one shared freelist, gets the registry's current size as its offset and
 * grows that size by the rounded extension size. Init, deinit and copy walk the entries calling
 * constructors first to last, destructors last to first, and copy functions. The stream and
 * callback setters attach functions to an entry already registered. Open must come before any
 * registration; close frees the entries of every remembered registry and resets each to its base
 * size.
 */
#include "graphics/core/engine/plugin_registry.h"

#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"

namespace {

constexpr int32_t entriesPerBlock = 64;

// One freelist serves the entries of all registries.
QfFreeList entryFreeList;
bool registryOpen = false;

// Every registry that got an entry since open, so that close can find them
// (in plain-heap mode the entries are separate heap blocks).
QfPluginRegistry** registriesInUse = nullptr;
int32_t registriesInUseCount = 0;

void* Identity(void* object, int32_t, int32_t) { return object; }
void* IdentityCopy(void* destination, const void*, int32_t, int32_t) { return destination; }

// A linear search keeps each registry listed once; the array grows by one per new registry and
// stays unchanged when the reallocation fails.
bool RememberRegistry(QfPluginRegistry* registry) {
    for (int32_t i = 0; i < registriesInUseCount; ++i) {
        if (registriesInUse[i] == registry) return true;
    }
    auto* grown = static_cast<QfPluginRegistry**>(
        QfRealloc(registriesInUse, sizeof(QfPluginRegistry*) * (registriesInUseCount + 1),
                  qfMEMHINTGLOBAL | qfMEMHINTREALLOCATED));
    if (!grown) return false;
    registriesInUse = grown;
    registriesInUse[registriesInUseCount++] = registry;
    return true;
}

}  // namespace

// A constructor plug-ins may pass to have their extension zeroed.
void* QfPluginExtensionZero(void* object, int32_t offset, int32_t size) {
    std::memset(static_cast<char*>(object) + offset, 0, static_cast<size_t>(size));
    return object;
}

// Calling it again while open does nothing and answers 1.
int32_t QfPluginRegistryOpen() {
    if (registryOpen) return 1;
    if (!QfFreeListCreateWithBlocks(static_cast<int32_t>(sizeof(QfPluginEntry)), entriesPerBlock,
                                    4, 1, &entryFreeList, qfMEMHINTGLOBAL)) {
        return 0;
    }
    registryOpen = true;
    return 1;
}

// Offsets handed out before close are no longer valid afterwards; the registries themselves stay
// usable after a new open.
int32_t QfPluginRegistryClose() {
    if (!registryOpen) return 1;
    for (int32_t i = 0; i < registriesInUseCount; ++i) {
        QfPluginRegistry* registry = registriesInUse[i];
        for (QfPluginEntry* entry = registry->first; entry;) {
            QfPluginEntry* next = entry->next;
            QfFreeListEntryFree(&entryFreeList, entry);
            entry = next;
        }
        registry->currentSize = registry->baseSize;
        registry->first = nullptr;
        registry->last = nullptr;
    }
    if (registriesInUse) QfFree(registriesInUse);
    registriesInUse = nullptr;
    registriesInUseCount = 0;
    QfFreeListDestroy(&entryFreeList);
    registryOpen = false;
    return 1;
}

bool QfPluginRegistryIsOpen() { return registryOpen; }

// Answers the first entry with the id; AddPlugin keeps ids unique per registry.
QfPluginEntry* QfPluginRegistryFindEntry(const QfPluginRegistry* registry, int32_t pluginId) {
    for (QfPluginEntry* entry = registry->first; entry; entry = entry->next) {
        if (entry->pluginId == pluginId) return entry;
    }
    return nullptr;
}

// Answers the new offset or -1. A closed registry or a negative size gives -1 with no error
// recorded. The registry is remembered before the duplicate and size checks, so it stays listed
// even when adding fails. A duplicate records a refusal but answers the existing offset, so a
// caller that checks only for -1 sees success.
int32_t QfPluginRegistryAddPlugin(QfPluginRegistry* registry, int32_t size, int32_t pluginId,
                                  QfPluginConstructor constructor, QfPluginDestructor destructor,
                                  QfPluginCopy copy) {
    if (!registryOpen || size < 0) return -1;
    if (QfEngineGetOpenCount() != 0) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRPLUGINREFUSED, "Engine is open"));
        return -1;
    }
    if (!RememberRegistry(registry)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Unable to remember registry"));
        return -1;
    }
    if (QfPluginEntry* existing = QfPluginRegistryFindEntry(registry, pluginId)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRPLUGINREFUSED, "Plug-in already registered"));
        return existing->offset;
    }
    // Rounded in 64 bits: a size near the 32-bit limit must not wrap.
    const int64_t rounded = (int64_t{size} + qfPLUGINEXTENSIONALIGNMENT - 1) &
                            ~int64_t{qfPLUGINEXTENSIONALIGNMENT - 1};
    const int64_t newSize = int64_t{registry->currentSize} + rounded;
    // A sizeLimit of 0 means no limit; a refusal here records no error.
    if (newSize > INT32_MAX || (registry->sizeLimit != 0 && newSize > registry->sizeLimit)) {
        return -1;
    }
    auto* entry = static_cast<QfPluginEntry*>(QfFreeListEntryAlloc(&entryFreeList, qfMEMHINTGLOBAL));
    if (!entry) return -1;
    // The offset is the size before this entry, so extensions lie in registration order.
    entry->offset = registry->currentSize;
    entry->size = size;
    entry->pluginId = pluginId;
    entry->streamRead = nullptr;
    entry->streamWrite = nullptr;
    entry->streamSize = nullptr;
    entry->postRead = nullptr;
    entry->claim = nullptr;
    // Null functions are replaced, so the walks below call every entry without checking.
    entry->constructor = constructor ? constructor : Identity;
    entry->destructor = destructor ? destructor : Identity;
    entry->copy = copy ? copy : IdentityCopy;
    entry->registry = registry;
    entry->next = nullptr;
    // Appended at the tail of the doubly linked list, which fixes the constructor and destructor
    // order.
    entry->prev = registry->last;
    if (registry->last) {
        registry->last->next = entry;
    } else {
        registry->first = entry;
    }
    registry->last = entry;
    registry->currentSize = static_cast<int32_t>(newSize);
    return entry->offset;
}

int32_t QfPluginRegistryGetOffset(const QfPluginRegistry* registry, int32_t pluginId) {
    const QfPluginEntry* entry = QfPluginRegistryFindEntry(registry, pluginId);
    return entry ? entry->offset : -1;
}

// Overwrites any stream functions set before; -1 when the id is not registered.
int32_t QfPluginRegistryAddStream(QfPluginRegistry* registry, int32_t pluginId,
                                  QfPluginStreamRead read, QfPluginStreamWrite write,
                                  QfPluginStreamSize size) {
    QfPluginEntry* entry = QfPluginRegistryFindEntry(registry, pluginId);
    if (!entry) return -1;
    entry->streamRead = read;
    entry->streamWrite = write;
    entry->streamSize = size;
    return entry->offset;
}

namespace {

// Stores one callback in the entry of a registered plug-in; its offset, or -1.
template <typename Callback>
int32_t SetCallback(QfPluginRegistry* registry, int32_t pluginId, Callback QfPluginEntry::*slot,
                    Callback callback) {
    QfPluginEntry* entry = QfPluginRegistryFindEntry(registry, pluginId);
    if (!entry) return -1;
    entry->*slot = callback;
    return entry->offset;
}

}  // namespace

int32_t QfPluginRegistryAddPostReadCallback(QfPluginRegistry* registry, int32_t pluginId,
                                            QfPluginPostRead callback) {
    return SetCallback(registry, pluginId, &QfPluginEntry::postRead, callback);
}

int32_t QfPluginRegistryAddClaimCallback(QfPluginRegistry* registry, int32_t pluginId,
                                         QfPluginClaim callback) {
    return SetCallback(registry, pluginId, &QfPluginEntry::claim, callback);
}

// When a constructor answers null, the destructors of the entries before it run in reverse; the
// failing entry's own destructor is not called, and the answer is null.
QfPluginRegistry* QfPluginRegistryInitObject(QfPluginRegistry* registry, void* object) {
    for (QfPluginEntry* entry = registry->first; entry; entry = entry->next) {
        if (!entry->constructor(object, entry->offset, entry->size)) {
            for (QfPluginEntry* done = entry->prev; done; done = done->prev) {
                done->destructor(object, done->offset, done->size);
            }
            return nullptr;
        }
    }
    return registry;
}

QfPluginRegistry* QfPluginRegistryDeinitObject(QfPluginRegistry* registry, void* object) {
    for (QfPluginEntry* entry = registry->last; entry; entry = entry->prev) {
        entry->destructor(object, entry->offset, entry->size);
    }
    return registry;
}

QfPluginRegistry* QfPluginRegistryCopyObject(QfPluginRegistry* registry, void* destination,
                                             const void* source) {
    for (QfPluginEntry* entry = registry->first; entry; entry = entry->next) {
        entry->copy(destination, source, entry->offset, entry->size);
    }
    return registry;
}

// Null when the plug-in has no claim callback or the callback answers null.
QfPluginRegistry* QfPluginRegistryCallClaimCallback(QfPluginRegistry* registry, int32_t pluginId,
                                                    void* object, uint32_t value) {
    QfPluginEntry* entry = QfPluginRegistryFindEntry(registry, pluginId);
    if (!entry || !entry->claim) return nullptr;
    return entry->claim(object, entry->offset, entry->size, value) ? registry : nullptr;
}

// Each plug-in with both a size and a write function, and a positive size, adds its bytes plus a
// 12-byte chunk header: 100 and 0 bytes give 112. No plug-ins give 0; a total beyond INT32_MAX
// gives -1.
int32_t QfPluginRegistryGetExtensionsSize(const QfPluginRegistry* registry, const void* object) {
    constexpr int64_t chunkHeaderBytes = 12;
    // Summed wide: plug-ins together may announce more than a chunk length holds.
    int64_t total = 0;
    for (const QfPluginEntry* entry = registry->first; entry; entry = entry->next) {
        if (!entry->streamSize || !entry->streamWrite) continue;
        const int32_t bytes = entry->streamSize(object, entry->offset, entry->size);
        if (bytes <= 0) continue;
        total += bytes + chunkHeaderBytes;
        if (total > INT32_MAX) return -1;
    }
    return static_cast<int32_t>(total);
}
