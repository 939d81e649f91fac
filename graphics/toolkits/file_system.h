// Named file systems and their file slots. A file system has a root (a path
// prefix), a table of file operations and a fixed pool of file slots; the
// file-system manager (fs_manager.h) routes paths to file systems and the
// stdio-like functions (fs_stdio.h) open files through it.
#pragma once

#include "platform/win32/win32_types.h"

#include <cstddef>
#include <cstdint>

struct QfFileSystem;
struct QfFsFile;

// Open-mode flags, from the mode text of QfFsFOpen.
enum : std::uint32_t {
    QF_FS_OPEN_READ = 0x1,
    QF_FS_OPEN_WRITE = 0x2,
    QF_FS_OPEN_BINARY = 0x4,   // no effect on the Win32 file system
    QF_FS_OPEN_APPEND = 0x8,   // keep the contents and start at the end
};

// States of a file slot.
enum QfFsFileState : int {
    QF_FS_FILE_FREE = 1,
    QF_FS_FILE_IDLE = 2,
    QF_FS_FILE_BUSY = 3,
    QF_FS_FILE_FAILED = 4,
    QF_FS_FILE_RESERVED = 5,
};

// Results of the open operation.
enum : int {
    QF_FS_OPEN_OK = 1,
    QF_FS_OPEN_FAILED = 3,      // the operating system refused the file
    QF_FS_OPEN_BAD_NAME = 5,    // the file name does not fit
};

// Seek origins of the seek operation (QfFsFSeek maps SEEK_SET and friends
// onto these).
enum : int {
    QF_FS_SEEK_START = 1,
    QF_FS_SEEK_CURRENT = 2,
    QF_FS_SEEK_END = 3,
};

constexpr int kQfFsNameCapacity = 8;  // 7 characters and a terminator
constexpr std::uint32_t kQfFsMemoryHint = 0x401BE;
constexpr std::uint32_t kQfFsTemporaryHint = 0x101BE;  // freed before the call returns

using QfFsCompletionCallback = void (*)(QfFsFile* file, void* data);

struct QfFsOperations {
    int (*open)(QfFileSystem* fileSystem, QfFsFile* file, const char* path, std::uint32_t flags);
    void (*close)(QfFsFile* file);
    std::size_t (*read)(QfFsFile* file, void* buffer, std::size_t count);
    std::size_t (*write)(QfFsFile* file, const void* buffer, std::size_t count);
    // Answers the new position, or -1 when the move was refused.
    std::int64_t (*seek)(QfFsFile* file, std::int64_t offset, int origin);
    int (*wait)(QfFsFile* file);
    int (*cancel)(QfFsFile* file);
    int (*isEof)(QfFsFile* file);
    int (*status)(QfFsFile* file);
    int (*exists)(QfFileSystem* fileSystem, const char* path);
};

struct QfFileSystem {
    QfFsFile* (*getSlot)(QfFileSystem* fileSystem, int index);
    int maxOpenFiles;
    int state;  // 2 once set up
    char* root;
    std::uint32_t flags;
    void (*term)(QfFileSystem* fileSystem);
    void (*registerHook)(const char* name);
    void (*unregisterHook)(const char* name);
    QfFsOperations ops;
    char name[kQfFsNameCapacity];
    QfFsFile* slots;
    QfFileSystem* next;  // the manager's list, newest first
};

// One file slot. Size and position are 64-bit values.
struct QfFsFile {
    std::uint64_t size;
    std::uint64_t position;
    int overlapped;  // 0 in this system
    int openMarker;  // 2 once opened through the manager
    int state;       // QfFsFileState
    QfFileSystem* fileSystem;
    HANDLE handle;
};
