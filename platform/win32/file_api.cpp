/*
 * Serves the Win32 file calls over POSIX descriptors kept in one process-wide table behind a
 * mutex. CreateFileA maps the name, opens the file, and Register files the descriptor under a
 * handle. Every later call turns the handle back into its descriptor through FindLocked, which
 * refuses closed and stale handles, and CloseHandle frees the slot for reuse. Each call sets the
 * last error on failure and, except CloseHandle, also on success. The open hook is read once per
 * CreateFileA, between the type check and the open.
 */
#include "platform/win32/file_api.h"

#include "platform/win32/path_mapping.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Handles are table positions with a generation count, so a handle that
// was closed stays invalid even when its slot is reused.
struct FileEntry {
    // -1 marks a free slot, which Register reuses and FindLocked refuses.
    int fd = -1;
    // Bumped on each reuse of the slot and copied into the handle's high word, so an older handle
    // to the same slot no longer matches.
    std::uint32_t generation = 0;
};

struct HandleTable {
    std::mutex lock;
    std::vector<FileEntry> entries;
};

// A function-local static, built on first use and shared by every thread and every call in this
// file.
HandleTable& Handles() {
    static HandleTable table;
    return table;
}

// The low 32 bits hold index + 1 and the bits above them hold the generation, so slot 0 with
// generation 1 gives 0x100000001. The low word is never 0, and generations stay below 2^31, so the
// top bit is always clear: a handle is never null and never has all bits set.
HANDLE MakeHandle(std::size_t index, std::uint32_t generation) {
    std::uintptr_t value = (static_cast<std::uintptr_t>(generation) << 32) | (index + 1);
    return reinterpret_cast<HANDLE>(value);
}

// The table position of a live handle, or -1.
long FindLocked(HandleTable& table, HANDLE handle) {
    // Must be called with the table's lock held. A low word of 0 or past the table end is not a
    // handle of this table; a free slot or a different generation means the handle was closed,
    // even when the slot now holds another file.
    std::uintptr_t value = reinterpret_cast<std::uintptr_t>(handle);
    std::uintptr_t low = value & 0xFFFFFFFFu;
    if (low == 0 || low > table.entries.size()) return -1;
    const FileEntry& entry = table.entries[low - 1];
    if (entry.fd < 0 || entry.generation != static_cast<std::uint32_t>(value >> 32)) return -1;
    return static_cast<long>(low - 1);
}

// Answers -1 for any handle FindLocked refuses; callers turn that into ERROR_INVALID_HANDLE.
int Descriptor(HANDLE handle) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    long index = FindLocked(table, handle);
    return index < 0 ? -1 : table.entries[index].fd;
}

HANDLE Register(int fd) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    // First fit: the lowest free slot is taken, so the table grows only when every slot is in use.
    std::size_t index = 0;
    while (index < table.entries.size() && table.entries[index].fd >= 0) ++index;
    if (index == table.entries.size()) table.entries.push_back({});
    FileEntry& entry = table.entries[index];
    entry.fd = fd;
    // Generations wrap within 31 bits and skip 0: a slot at 0x7FFFFFFF goes to 0x80000000, which
    // is masked to 0 and then set to 1.
    entry.generation = (entry.generation + 1) & 0x7FFFFFFFu;
    if (entry.generation == 0) entry.generation = 1;
    return MakeHandle(index, entry.generation);
}

// Only plain files are opened: a folder is refused as on Windows; a pipe, a
// device or a socket would block a reader for ever or never end.
DWORD NotAFileError(mode_t mode) { return S_ISDIR(mode) ? ERROR_ACCESS_DENIED : ERROR_BAD_FILE_TYPE; }

// Atomic so that FileSetOpenHook may swap it while another thread is in CreateFileA, which copies
// it once into a local.
std::atomic<qfwin32::FileOpenHook> openHook{nullptr};

}  // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES /*security*/, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
    std::string path;
    if (DWORD error = QfWin32MapPath(fileName, &path); error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // With neither right asked for, the file is still opened read-only.
    bool read = (desiredAccess & GENERIC_READ) != 0;
    bool write = (desiredAccess & GENERIC_WRITE) != 0;
    int flags = O_CLOEXEC | (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY);
    switch (creationDisposition) {
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        // Truncating needs write access; without it the call fails with ERROR_INVALID_PARAMETER
        // before the file is touched.
        case TRUNCATE_EXISTING:
            if (!write) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            flags |= O_TRUNC;
            break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    struct stat before;
    // This look decides two things: an existing non-file is refused here, and whether the file
    // existed picks ERROR_ALREADY_EXISTS at the end.
    bool existed = ::stat(path.c_str(), &before) == 0;
    if (existed && !S_ISREG(before.st_mode)) {
        SetLastError(NotAFileError(before.st_mode));
        return INVALID_HANDLE_VALUE;
    }
    if (qfwin32::FileOpenHook hook = openHook) hook(path.c_str());
    // The mode matters only when O_CREAT creates the file; the read-only attribute then gives
    // 0444, still reduced by the umask.
    mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    // Not blocking while it opens: what the path names may change after the
    // look above, and a pipe would wait for a writer (or a reader) for ever.
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        // The type is checked again on the descriptor itself, since the name may lead somewhere
        // other than at the stat above.
        struct stat opened {};
        DWORD refusal = ERROR_SUCCESS;
        if (::fstat(fd, &opened) != 0) {
            refusal = QfWin32ErrorFromErrno(errno);
        } else if (!S_ISREG(opened.st_mode)) {
            refusal = NotAFileError(opened.st_mode);
        } else {
            // Once it is known to be a plain file, non-blocking mode is cleared, so later reads
            // and writes work as on an ordinary descriptor.
            const int status = ::fcntl(fd, F_GETFL);
            if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) refusal = QfWin32ErrorFromErrno(errno);
        }
        if (refusal != ERROR_SUCCESS) {
            ::close(fd);
            SetLastError(refusal);
            return INVALID_HANDLE_VALUE;
        }
    }
    // ENXIO is what a non-blocking open for writing gives for a FIFO with no reader.
    if (fd < 0 && errno == ENXIO) {
        // A pipe without a reader, opened for writing.
        SetLastError(ERROR_BAD_FILE_TYPE);
        return INVALID_HANDLE_VALUE;
    }
    if (fd < 0) {
        int error = errno;
        // A missing directory on the way is a path error, not a file error.
        if (error == ENOENT) {
            std::string::size_type slash = path.rfind('/');
            // The parent is the text before the last slash: "/a/b/c" gives "/a/b", "/c" gives "/"
            // (slash at 0), and a bare "c" gives ".". When the parent exists, only the file is
            // missing.
            std::string parent = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
            struct stat info;
            SetLastError(::stat(parent.c_str(), &info) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        } else {
            SetLastError(QfWin32ErrorFromErrno(error));
        }
        return INVALID_HANDLE_VALUE;
    }
    // Only the two dispositions that may open an existing file report it. CREATE_NEW has already
    // failed with EEXIST when the file existed, and the others leave ERROR_SUCCESS.
    bool reportsExisting = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
    SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return Register(fd);
}

// The descriptor behind a read or write, or -1 with the last error set when
// the call cannot go ahead (only synchronous transfers are served).
static int TransferDescriptor(HANDLE file, LPCVOID buffer, DWORD count, LPOVERLAPPED overlapped) {
    // The checks go in this order: overlapped, then handle, then buffer. A zero count with a null
    // buffer passes.
    if (overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const int fd = Descriptor(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (count && !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return fd;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    // Zeroed first, so every early failure reports nothing transferred.
    if (bytesRead) *bytesRead = 0;
    const int fd = TransferDescriptor(file, buffer, bytesToRead, overlapped);
    if (fd < 0) return FALSE;
    // Loop until the count is met or the end of the file: a short answer
    // means the end, as callers expect of a disk file.
    DWORD total = 0;
    auto* out = static_cast<char*>(buffer);
    while (total < bytesToRead) {
        ssize_t got = ::read(fd, out + total, bytesToRead - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            // EBADF on a live handle means the descriptor was not opened for this direction, for
            // example reading a file opened with only GENERIC_WRITE, so it is reported as
            // ERROR_ACCESS_DENIED.
            SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : QfWin32ErrorFromErrno(errno));
            // On a failure part-way, the bytes already read are still reported.
            if (bytesRead) *bytesRead = total;
            return FALSE;
        }
        if (got == 0) break;
        total += static_cast<DWORD>(got);
    }
    if (bytesRead) *bytesRead = total;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    if (bytesWritten) *bytesWritten = 0;
    const int fd = TransferDescriptor(file, buffer, bytesToWrite, overlapped);
    if (fd < 0) return FALSE;
    // Unlike ReadFile, there is no stop on a zero count: the loop ends only when every byte is
    // written or write fails.
    DWORD total = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (total < bytesToWrite) {
        ssize_t put = ::write(fd, in + total, bytesToWrite - total);
        if (put < 0) {
            if (errno == EINTR) continue;
            SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : QfWin32ErrorFromErrno(errno));
            if (bytesWritten) *bytesWritten = total;
            return FALSE;
        }
        total += static_cast<DWORD>(put);
    }
    if (bytesWritten) *bytesWritten = total;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh,
                     DWORD moveMethod) {
    int fd = Descriptor(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high word, the 32-bit distance is sign-extended, so -1 moves back one byte.
    std::int64_t distance = distanceToMove;
    if (distanceToMoveHigh) {
        // With a high word, the two words are joined as raw bits: high 0xFFFFFFFF with low
        // 0xFFFFFFFE gives -2, and high 1 with low 0 gives 4 GiB.
        std::uint64_t bits = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceToMoveHigh)) << 32) |
                             static_cast<std::uint32_t>(distanceToMove);
        distance = static_cast<std::int64_t>(bits);
    }
    int whence;
    switch (moveMethod) {
        case FILE_BEGIN: whence = SEEK_SET; break;
        case FILE_CURRENT: whence = SEEK_CUR; break;
        case FILE_END: whence = SEEK_END; break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_SET_FILE_POINTER;
    }
    // Work out the target first so that a refused move leaves the position.
    off_t origin = 0;
    if (whence == SEEK_CUR) {
        origin = ::lseek(fd, 0, SEEK_CUR);
    } else if (whence == SEEK_END) {
        struct stat info;
        // The end is taken from the file size, not by seeking there, so nothing moves before the
        // target is checked.
        origin = ::fstat(fd, &info) == 0 ? info.st_size : -1;
    }
    if (origin < 0) {
        SetLastError(QfWin32ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    // The first test stops origin + distance from overflowing; the second refuses any target
    // before byte 0, since origin is never negative here.
    if ((distance > 0 && origin > INT64_MAX - distance) || origin + distance < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    std::int64_t target = origin + distance;
    // 0xFFFFFFFF is itself INVALID_SET_FILE_POINTER, so with no high word only targets up to
    // 0xFFFFFFFE are served, and 0xFFFFFFFF or more is refused.
    if (!distanceToMoveHigh && target > 0xFFFFFFFE) {
        // The answer could not be told from the failure value.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // The move is a single absolute seek to the checked target.
    if (::lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        SetLastError(QfWin32ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    // The high word is written back only on success.
    if (distanceToMoveHigh) *distanceToMoveHigh = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(static_cast<std::uint64_t>(target) & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    int fd = Descriptor(file);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        SetLastError(fd < 0 ? ERROR_INVALID_HANDLE : QfWin32ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    // The low word is the return value and the high word is given only when asked for, so a size
    // of 4 GiB + 5 with no pointer answers just 5.
    if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

DWORD GetFileAttributesA(LPCSTR fileName) {
    std::string path;
    if (DWORD error = QfWin32MapPath(fileName, &path); error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : QfWin32ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // access checks whether this process may write the path, not the stored mode bits, so a file
    // writable only by its owner reads as read-only to another user.
    if (::access(path.c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL is given only when no other attribute was set.
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    SetLastError(ERROR_SUCCESS);
    return attributes;
}

BOOL CloseHandle(HANDLE object) {
    int fd;
    {
        // Marking the slot free under the lock makes the handle invalid to every other call before
        // close runs; Register may hand the slot out again at once.
        HandleTable& table = Handles();
        std::lock_guard<std::mutex> guard(table.lock);
        long index = FindLocked(table, object);
        if (index < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        fd = table.entries[index].fd;
        table.entries[index].fd = -1;
    }
    // The descriptor is released even when close reports an error.
    if (::close(fd) != 0 && errno != EINTR) {
        // EINTR counts as success, since the descriptor is released either way. On success the
        // last error is left as it was.
        SetLastError(QfWin32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

namespace qfwin32 {

// Takes effect from the next CreateFileA; null turns the hook off.
void FileSetOpenHook(FileOpenHook hook) { openHook = hook; }

}  // namespace qfwin32
