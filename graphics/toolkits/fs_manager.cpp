/*
 * Keeps one process-wide registry of file systems: a singly linked list, newest first, with a size
 * limit, a default entry, the last operating-system error and a lock. QfFsManagerOpen must run
 * first; until then, and after QfFsManagerClose, registering, lookups, routing and opening answer
 * null or 0. A path is routed to a file system by the root prefix before one of its colons. A file
 * slot is then reserved under the lock, opened outside it, and released under it again. Registered
 * file systems become the manager's: Close terminates and frees each of them.
 */
#include "graphics/toolkits/fs_manager.h"

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/memory/memory.h"
#include "platform/win32/critical_section.h"
#include "platform/win32/last_error.h"

#include <cstring>


namespace {

struct QfFsManager {
    int maxFileSystems;  // 0 or negative: no limit
    int count;
    QfFileSystem* defaultFileSystem;
    QfFileSystem* list;  // newest first
    // One value shared by every file system and thread; the latest setter wins, and the lock does
    // not guard it.
    DWORD lastOsError;
    // Also guards the lock itself: the lock is initialised only by Open and deleted only by Close.
    int open;
    CRITICAL_SECTION lock;
};

QfFsManager gManager;

}  // namespace

int QfFsManagerOpen(int maxFileSystems) {
    // A second Open is refused with 0 and keeps the first limit and registrations.
    if (gManager.open) return 0;
    gManager.maxFileSystems = maxFileSystems;
    gManager.count = 0;
    gManager.defaultFileSystem = nullptr;
    gManager.list = nullptr;
    gManager.lastOsError = 0;
    InitializeCriticalSection(&gManager.lock);
    gManager.open = 1;
    return 1;
}

void QfFsManagerClose() {
    if (!gManager.open) return;
    // Saves next before each entry is freed inside the loop.
    QfFileSystem* fileSystem = gManager.list;
    while (fileSystem) {
        QfFileSystem* next = fileSystem->next;
        // Termination runs before root is freed, so term can still read it; the unregister hook
        // gets the name before the entry holding it is freed.
        if (fileSystem->term) fileSystem->term(fileSystem);
        QfFree(fileSystem->root);
        fileSystem->root = nullptr;
        if (fileSystem->unregisterHook) fileSystem->unregisterHook(fileSystem->name);
        QfFree(fileSystem);
        fileSystem = next;
    }
    gManager.list = nullptr;
    gManager.defaultFileSystem = nullptr;
    gManager.count = 0;
    // The lock is deleted last; no file may be opened or closed after this until Open runs again.
    DeleteCriticalSection(&gManager.lock);
    gManager.open = 0;
}

int QfFsManagerIsOpen() { return gManager.open; }

int QfFsManagerIsFull() {
    // With a limit of 3, a fourth register fails; with 0 or less the list never fills.
    return gManager.maxFileSystems > 0 && gManager.count >= gManager.maxFileSystems;
}

int QfFsManagerRegister(QfFileSystem* fileSystem) {
    if (!gManager.open || !fileSystem) return 0;
    // Full lists and duplicate names are refused before the register hook runs, so a refused file
    // system gets no hook call.
    if (QfFsManagerIsFull() || QfFsManagerIsNameInUse(fileSystem->name)) return 0;
    if (fileSystem->registerHook) fileSystem->registerHook(fileSystem->name);
    // Pushed at the head, so name and root searches find newer file systems before older ones.
    fileSystem->next = gManager.list;
    gManager.list = fileSystem;
    gManager.count += 1;
    return 1;
}

QfFileSystem* QfFsManagerFindByName(const char* name) {
    if (!gManager.open || !name) return nullptr;
    for (QfFileSystem* f = gManager.list; f; f = f->next) {
        // A name of kQfFsNameCapacity characters or more matches nothing, since stored names are
        // compared only within that capacity.
        if (QfEngine->stringFunctions.length(name) < static_cast<size_t>(kQfFsNameCapacity) &&
            QfEngine->stringFunctions.compareBounded(f->name, name, kQfFsNameCapacity) == 0) {
            return f;
        }
    }
    return nullptr;
}

int QfFsManagerIsNameInUse(const char* name) { return QfFsManagerFindByName(name) != nullptr; }

QfFileSystem* QfFsManagerFindByRoot(const char* root) {
    if (!gManager.open || !root) return nullptr;
    for (QfFileSystem* f = gManager.list; f; f = f->next) {
        // Entries without a root are never matched.
        if (f->root && QfEngine->stringFunctions.compareNoCase(f->root, root) == 0) return f;
    }
    return nullptr;
}

// Not checked against the list: any pointer, or null, may be set, and it is kept even while the
// manager is closed.
void QfFsManagerSetDefault(QfFileSystem* fileSystem) { gManager.defaultFileSystem = fileSystem; }

QfFileSystem* QfFsManagerGetDefault() { return gManager.defaultFileSystem; }

QfFileSystem* QfFsManagerRoute(const char* path) {
    // With no registered file system the answer is null, even when a default is set.
    if (!gManager.open || !path || !gManager.list) return nullptr;
    const QfStringFunctions& text = QfEngine->stringFunctions;
    const char* colon = text.findFirst(path, ':');
    // A path with no colon goes straight to the default.
    if (!colon) return gManager.defaultFileSystem;
    // One temporary block as long as the path holds every prefix, so no
    // prefix is too long to try.
    const size_t length = text.length(path);
    auto* prefix = static_cast<char*>(QfMalloc(length + 1, kQfFsTemporaryHint));
    if (!prefix) return nullptr;
    QfFileSystem* found = nullptr;
    // For "pak:data:a.txt" the prefixes "pak:" and then "pak:data:" are tried, each against every
    // file system newest first; the leftmost prefix that matches wins.
    for (; colon && !found; colon = text.findFirst(colon + 1, ':')) {
        const size_t prefixLength = static_cast<size_t>(colon - path) + 1;
        std::memcpy(prefix, path, prefixLength);
        prefix[prefixLength] = '\0';
        for (QfFileSystem* f = gManager.list; f && !found; f = f->next) {
            if (f->root && text.compareNoCase(f->root, prefix) == 0) found = f;
        }
    }
    // A failed allocation answers null rather than the default.
    QfFree(prefix);
    return found ? found : gManager.defaultFileSystem;
}

QfFsFile* QfFsManagerOpenFile(QfFileSystem* fileSystem, const char* path, std::uint32_t flags,
                              QfFsCompletionCallback /*callback*/, void* /*callbackData*/) {
    if (!fileSystem || !gManager.open || !path) return nullptr;
    QfFsFile* slot = nullptr;
    // Only the reservation is under the lock: a reserved slot keeps other threads off it while
    // ops.open runs unlocked.
    EnterCriticalSection(&gManager.lock);
    for (int i = 0; i < fileSystem->maxOpenFiles; ++i) {
        QfFsFile* candidate = fileSystem->getSlot(fileSystem, i);
        if (candidate && candidate->state == QF_FS_FILE_FREE) {
            candidate->state = QF_FS_FILE_RESERVED;
            slot = candidate;
            break;
        }
    }
    LeaveCriticalSection(&gManager.lock);
    // This error is recorded even though no operating-system call failed, so callers can report it
    // through QfFsManagerOsErrorText.
    if (!slot) {
        QfFsManagerSetLastOsError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    if (fileSystem->ops.open(fileSystem, slot, path, flags) == QF_FS_OPEN_OK) {
        slot->openMarker = 2;
        return slot;
    }
    // A failed open hands the slot back as free under the lock, so it can be taken again.
    EnterCriticalSection(&gManager.lock);
    slot->state = QF_FS_FILE_FREE;
    LeaveCriticalSection(&gManager.lock);
    return nullptr;
}

int QfFsManagerCloseFile(QfFsFile* file) {
    if (!file || !gManager.open) return -1;
    EnterCriticalSection(&gManager.lock);
    // A slot that is free (or still being opened) is not the caller's: closing
    // it again would close whatever handle it last held.
    bool opened = file->state != QF_FS_FILE_FREE && file->state != QF_FS_FILE_RESERVED;
    if (opened) {
        file->state = QF_FS_FILE_FREE;
        file->openMarker = 0;
        // Closing inside the lock keeps another thread from reserving the slot before the close
        // operation has finished with it.
        file->fileSystem->ops.close(file);
    }
    LeaveCriticalSection(&gManager.lock);
    return opened ? 0 : -1;
}

void QfFsManagerSetLastOsError(DWORD error) { gManager.lastOsError = error; }

DWORD QfFsManagerGetLastOsError() { return gManager.lastOsError; }

const char* QfFsManagerOsErrorText(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND: return "no such file";
        case ERROR_PATH_NOT_FOUND: return "a folder on its path does not exist";
        case ERROR_DIRECTORY_NOT_SUPPORTED: return "it is a folder, not a file";
        case ERROR_BAD_FILE_TYPE: return "it is not a plain file (a device or a pipe is not read)";
        case ERROR_ACCESS_DENIED: return "access is denied";
        case ERROR_TOO_MANY_OPEN_FILES: return "too many files are open";
        case ERROR_FILENAME_EXCED_RANGE: return "its name is too long";
        case ERROR_INVALID_NAME: return "its name is not valid";
        case ERROR_NOT_ENOUGH_MEMORY: return "out of memory";
        // Any code not listed gets this general text.
        default: return "the system refused it";
    }
}
