/*
 * A file system over the Win32 file API. QfWin32FsCreate allocates a QfFileSystem with a pool of
 * file slots and fills its operation table with the functions below. Every path is first mapped
 * under the file system's root by BuildFileName. Open turns a slot idle; Read and Write mark it
 * busy for the transfer and leave it idle or failed, and Close and Cancel mark it free. OS errors
 * go to the manager through QfFsManagerSetLastOsError, and Term closes every slot still holding a
 * handle before freeing the pool.
 */
#include "graphics/toolkits/win32_fs.h"

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/memory/memory.h"
#include "graphics/toolkits/fs_manager.h"
#include "platform/win32/file_api.h"

#include <cstring>

namespace {

// Root + the text after the first colon (the whole path without one), every
// slash a backslash, into a buffer of the longest file name. False when it
// does not fit.
using FileName = char[kQfWin32FsMaxFileName + 1];

// Only the first colon counts, so "host:data/a.txt" under root "C:\game\" becomes
// "C:\game\data\a.txt". The root itself is copied unchanged.
bool BuildFileName(const QfFileSystem* fileSystem, const char* path, FileName& out) {
    const QfStringFunctions& text = QfEngine->stringFunctions;
    const char* colon = text.findFirst(path, ':');
    const char* rest = colon ? colon + 1 : path;
    size_t rootLength = text.length(fileSystem->root);
    size_t restLength = text.length(rest);
    // A total equal to the maximum still fits, because the buffer has one more byte for the
    // terminator.
    if (rootLength + restLength > static_cast<size_t>(kQfWin32FsMaxFileName)) return false;
    std::memcpy(out, fileSystem->root, rootLength);
    for (size_t i = 0; i < restLength; ++i) out[rootLength + i] = rest[i] == '/' ? '\\' : rest[i];
    out[rootLength + restLength] = '\0';
    return true;
}

QfFsFile* GetSlot(QfFileSystem* fileSystem, int index) {
    // With a pool of no slots every index gives null.
    if (index < 0 || index >= fileSystem->maxOpenFiles) return nullptr;
    return &fileSystem->slots[index];
}

int Open(QfFileSystem* fileSystem, QfFsFile* file, const char* path, std::uint32_t flags) {
    FileName name;
    if (!BuildFileName(fileSystem, path, name)) {
        // The file system's root and the path together are too long: said
        // as such, not taken for a file that is not there.
        QfFsManagerSetLastOsError(ERROR_FILENAME_EXCED_RANGE);
        return QF_FS_OPEN_BAD_NAME;
    }
    DWORD access = 0;
    DWORD share = 0;
    DWORD creation;
    DWORD attributes;
    // A write open creates or truncates the file; with append it opens an existing file and keeps
    // its contents. A plain read open needs the file to exist.
    if (flags & QF_FS_OPEN_WRITE) {
        access = GENERIC_WRITE;
        share = FILE_SHARE_WRITE;
        creation = (flags & QF_FS_OPEN_APPEND) ? OPEN_ALWAYS : CREATE_ALWAYS;
        attributes = FILE_ATTRIBUTE_NORMAL;
    } else {
        creation = OPEN_EXISTING;
        attributes = FILE_ATTRIBUTE_READONLY;
    }
    // Read and write combine, adding both the access and the share bits.
    if (flags & QF_FS_OPEN_READ) {
        access |= GENERIC_READ;
        share |= FILE_SHARE_READ;
    }
    HANDLE handle = CreateFileA(name, access, share, nullptr, creation, attributes, nullptr);
    // The error is taken straight after CreateFileA and recorded even on success.
    DWORD error = GetLastError();
    if (handle == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED) {
        // A folder is refused as access denied: say it is a folder.
        const DWORD kind = GetFileAttributesA(name);
        if (kind != INVALID_FILE_ATTRIBUTES && (kind & FILE_ATTRIBUTE_DIRECTORY)) error = ERROR_DIRECTORY_NOT_SUPPORTED;
    }
    QfFsManagerSetLastOsError(error);
    if (handle == INVALID_HANDLE_VALUE) return QF_FS_OPEN_FAILED;
    DWORD high = 0;
    // GetFileSize returns the low 32 bits and writes the high 32 through the pointer; they are
    // joined into one 64-bit size.
    DWORD low = GetFileSize(handle, &high);
    file->handle = handle;
    file->size = (static_cast<std::uint64_t>(high) << 32) | low;
    file->position = 0;
    file->overlapped = 0;
    // Append moves the OS pointer to the end so the first write lands after the existing bytes,
    // and the tracked position follows it.
    if (flags & QF_FS_OPEN_APPEND) {
        LONG moveHigh = 0;
        SetFilePointer(handle, 0, &moveHigh, FILE_END);
        file->position = file->size;
    }
    file->state = QF_FS_FILE_IDLE;
    return QF_FS_OPEN_OK;
}

void Close(QfFsFile* file) {
    file->state = QF_FS_FILE_FREE;
    // The handle field is reset so the slot no longer carries a closed handle.
    CloseHandle(file->handle);
    file->handle = INVALID_HANDLE_VALUE;
}

// ReadFile and WriteFile move at most a DWORD at a time.
constexpr std::size_t kLargestTransfer = 0x40000000;

std::size_t Read(QfFsFile* file, void* buffer, std::size_t count) {
    // A busy or failed slot reads nothing and answers 0.
    if (file->state != QF_FS_FILE_IDLE) return 0;
    file->state = QF_FS_FILE_BUSY;
    std::size_t total = 0;
    auto* out = static_cast<char*>(buffer);
    while (total < count) {
        // Each pass asks for at most 0x40000000 bytes, so a request of three times that takes
        // three passes when none comes back short.
        DWORD piece = static_cast<DWORD>(count - total < kLargestTransfer ? count - total : kLargestTransfer);
        DWORD got = 0;
        // Bytes that arrived in the failing pass still count in the position and in the result.
        if (!ReadFile(file->handle, out + total, piece, &got, nullptr)) {
            QfFsManagerSetLastOsError(GetLastError());
            file->position += got;
            file->state = QF_FS_FILE_FAILED;
            return total + got;
        }
        total += got;
        // A short read means end of file, so the loop stops instead of asking again.
        if (got < piece) break;  // end of file
    }
    QfFsManagerSetLastOsError(GetLastError());
    file->position += total;
    file->state = QF_FS_FILE_IDLE;
    return total;
}

std::size_t Write(QfFsFile* file, const void* buffer, std::size_t count) {
    // A free or reserved slot holds no handle of the caller's. A failed slot
    // keeps its handle, so a write may be tried again.
    if (file->state != QF_FS_FILE_IDLE && file->state != QF_FS_FILE_FAILED) return 0;
    file->state = QF_FS_FILE_BUSY;
    std::size_t total = 0;
    const auto* in = static_cast<const char*>(buffer);
    // A write that returns fewer bytes than asked does not stop the loop; the next pass starts
    // where it ended.
    while (total < count) {
        DWORD piece = static_cast<DWORD>(count - total < kLargestTransfer ? count - total : kLargestTransfer);
        DWORD put = 0;
        if (!WriteFile(file->handle, in + total, piece, &put, nullptr)) {
            QfFsManagerSetLastOsError(GetLastError());
            total += put;
            file->position += total;
            file->state = QF_FS_FILE_FAILED;
            return total;
        }
        total += put;
    }
    file->position += total;
    // The end-of-file test compares with the size: a file that grows keeps
    // it true.
    if (file->position > file->size) file->size = file->position;
    file->state = QF_FS_FILE_IDLE;
    return total;
}

std::int64_t Seek(QfFsFile* file, std::int64_t offset, int origin) {
    if (file->state == QF_FS_FILE_FREE || file->state == QF_FS_FILE_RESERVED) return -1;
    // Any origin other than start or current counts as from the end.
    DWORD method = origin == QF_FS_SEEK_START ? FILE_BEGIN : origin == QF_FS_SEEK_CURRENT ? FILE_CURRENT : FILE_END;
    // The 64-bit offset is split: the low 32 bits are passed directly and the high 32 bits by
    // pointer, so offset 0x100000005 gives high 1 and low 5.
    LONG high = static_cast<LONG>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD low = SetFilePointer(file->handle, static_cast<LONG>(offset & 0xFFFFFFFF), &high, method);
    DWORD error = GetLastError();
    // INVALID_SET_FILE_POINTER is also a valid low half of a large position, so it means failure
    // only together with a last error.
    if (low == INVALID_SET_FILE_POINTER && error != NO_ERROR) {
        QfFsManagerSetLastOsError(error);
        return -1;
    }
    // SetFilePointer has written the new position's upper half back into high.
    file->position = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) | low;
    return static_cast<std::int64_t>(file->position);
}

// Transfers here finish before they return, so waiting only reports the slot's state.
int Wait(QfFsFile* file) { return file->state; }

int Cancel(QfFsFile* file) {
    file->state = QF_FS_FILE_FREE;
    return 1;
}

int IsEof(QfFsFile* file) {
    // A position of all ones also counts as end of file.
    return file->position >= file->size || file->position == ~static_cast<std::uint64_t>(0);
}

int Status(QfFsFile* file) { return file->state; }

int Exists(QfFileSystem* fileSystem, const char* path) {
    FileName name;
    // A path too long to build counts as not existing.
    if (!BuildFileName(fileSystem, path, name)) return 0;
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

// Closes what is still open, then frees the pool: nothing outlives the
// manager.
void Term(QfFileSystem* fileSystem) {
    for (int i = 0; i < fileSystem->maxOpenFiles; ++i) {
        QfFsFile* file = &fileSystem->slots[i];
        // Free and reserved slots hold no open handle, so only the others are closed.
        if (file->state != QF_FS_FILE_FREE && file->state != QF_FS_FILE_RESERVED) Close(file);
    }
    QfFree(fileSystem->slots);
    fileSystem->slots = nullptr;
}

}  // namespace

QfFileSystem* QfWin32FsCreate(int maxOpenFiles, const char* root, const char* name) {
    // A null root or name, an empty name or a negative count is refused before anything is
    // allocated.
    if (!root || !name || !*name || maxOpenFiles < 0) return nullptr;
    if (!QfFsManagerIsOpen() || QfFsManagerIsNameInUse(name)) return nullptr;
    auto* fileSystem = static_cast<QfFileSystem*>(QfCalloc(1, sizeof(QfFileSystem), kQfFsMemoryHint));
    if (!fileSystem) return nullptr;
    fileSystem->getSlot = GetSlot;
    fileSystem->ops = {Open, Close, Read, Write, Seek, Wait, Cancel, IsEof, Status, Exists};
    fileSystem->term = Term;
    fileSystem->slots = static_cast<QfFsFile*>(
        QfCalloc(maxOpenFiles > 0 ? static_cast<size_t>(maxOpenFiles) : 1, sizeof(QfFsFile), kQfFsMemoryHint));
    if (!fileSystem->slots) {
        QfFree(fileSystem);
        return nullptr;
    }
    for (int i = 0; i < maxOpenFiles; ++i) fileSystem->slots[i].fileSystem = fileSystem;

    size_t nameLength = QfEngine->stringFunctions.length(name);
    size_t rootLength = QfEngine->stringFunctions.length(root);
    // Creation is also refused when the manager has no room, when another file system already has
    // this root, or when the name and its terminator do not fit.
    bool refused = QfFsManagerIsFull() || QfFsManagerFindByRoot(root) != nullptr ||
                   nameLength >= static_cast<size_t>(kQfFsNameCapacity);
    if (!refused) {
        std::memcpy(fileSystem->name, name, nameLength + 1);
        fileSystem->maxOpenFiles = maxOpenFiles;
        for (int i = 0; i < maxOpenFiles; ++i) {
            fileSystem->slots[i].state = QF_FS_FILE_FREE;
            fileSystem->slots[i].overlapped = 0;
            fileSystem->slots[i].handle = INVALID_HANDLE_VALUE;
        }
        // The root is copied, so the caller's string need not outlive the file system.
        fileSystem->root = static_cast<char*>(QfMalloc(rootLength + 1, kQfFsMemoryHint));
        refused = fileSystem->root == nullptr;
        if (!refused) std::memcpy(fileSystem->root, root, rootLength + 1);
    }
    // Any refusal frees the pool and the record. The root is allocated only on the branch that can
    // succeed, and a failed allocation leaves it null.
    if (refused) {
        QfFree(fileSystem->slots);
        QfFree(fileSystem);
        return nullptr;
    }
    fileSystem->state = 2;
    fileSystem->flags = 0;
    fileSystem->registerHook = nullptr;
    fileSystem->unregisterHook = nullptr;
    return fileSystem;
}
