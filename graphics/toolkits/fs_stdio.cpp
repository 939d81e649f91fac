/*
 * Offers stdio-style calls over the file-system manager. Each path is routed by QfFsManagerRoute
 * and opened into a slot by QfFsManagerOpenFile; later calls go straight to the operations of the
 * file's own file system. Element counts are turned into byte counts and back. Lines are cut out
 * of a single block read, and the unused bytes are given back by seeking.
 */
#include "graphics/toolkits/fs_stdio.h"

#include "graphics/core/engine/engine_instance.h"
#include "graphics/toolkits/fs_manager.h"

#include <cstring>

// Letters count anywhere in the text, in any order. "w" always adds binary, "a" adds it only with
// "b", and "r" without "+" gives read alone, so "rb" is just read. For example, "a+b" gives write,
// append, read and binary.
std::uint32_t QfFsModeFlags(const char* mode) {
    std::uint32_t flags = 0;
    if (!mode) return 0;
    auto has = [mode](char c) { return QfEngine->stringFunctions.findFirst(mode, c) != nullptr; };
    bool plus = has('+');
    if (has('r')) flags |= plus ? 0xBu : std::uint32_t{QF_FS_OPEN_READ};
    if (has('w')) {
        flags |= QF_FS_OPEN_WRITE | QF_FS_OPEN_BINARY;
        if (plus) flags |= QF_FS_OPEN_READ;
    }
    if (has('a')) {
        flags |= QF_FS_OPEN_WRITE | QF_FS_OPEN_APPEND;
        if (plus) flags |= QF_FS_OPEN_READ;
        if (has('b')) flags |= QF_FS_OPEN_BINARY;
    }
    return flags;
}

QfFsFile* QfFsFOpen(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    QfFileSystem* fileSystem = QfFsManagerRoute(path);
    if (!fileSystem) return nullptr;
    return QfFsManagerOpenFile(fileSystem, path, QfFsModeFlags(mode), nullptr, nullptr);
}

int QfFsFClose(QfFsFile* file) { return QfFsManagerCloseFile(file); }

namespace {

// The byte count of size x count elements, or false when it overflows.
bool ByteCount(std::size_t size, std::size_t count, std::size_t* bytes) {
    // A size of 0 is refused too, which keeps the divisions in the callers below from dividing by
    // zero.
    return size != 0 && !__builtin_mul_overflow(size, count, bytes);
}

}  // namespace

std::size_t QfFsFRead(void* buffer, std::size_t size, std::size_t count, QfFsFile* file) {
    std::size_t bytes;
    if (!file || !buffer || !ByteCount(size, count, &bytes)) return 0;
    // Counts whole elements only: 10 bytes read with size 4 answers 2.
    return file->fileSystem->ops.read(file, buffer, bytes) / size;
}

std::size_t QfFsFWrite(const void* buffer, std::size_t size, std::size_t count, QfFsFile* file) {
    std::size_t bytes;
    if (!file || !buffer || !ByteCount(size, count, &bytes)) return 0;
    return file->fileSystem->ops.write(file, buffer, bytes) / size;
}

int QfFsFSeek(QfFsFile* file, std::int64_t offset, int origin) {
    if (!file) return -1;
    int type;
    switch (origin) {
        case 0: type = QF_FS_SEEK_START; break;
        case 1: type = QF_FS_SEEK_CURRENT; break;
        case 2: type = QF_FS_SEEK_END; break;
        default: return -1;
    }
    return file->fileSystem->ops.seek(file, offset, type) < 0 ? -1 : 0;
}

char* QfFsFGets(char* buffer, int size, QfFsFile* file) {
    if (!buffer || !file || size < 2) return nullptr;
    // One read of up to size - 1 bytes, leaving room for the terminator.
    std::size_t got = file->fileSystem->ops.read(file, buffer, static_cast<std::size_t>(size - 1));
    if (got == 0) return nullptr;
    std::size_t length = got;  // bytes in the buffer after removing CRs
    for (std::size_t i = 0; i < length; ++i) {
        // A CR just before an LF is removed; a lone CR, or one ending the block, stays.
        if (buffer[i] == '\r' && i + 1 < length && buffer[i + 1] == '\n') {
            std::memmove(buffer + i, buffer + i + 1, length - i - 1);
            length -= 1;
        }
        if (buffer[i] == '\n') {
            buffer[i + 1] = '\0';
            // What was read beyond the line, counted in raw bytes: the CRs
            // removed so far were consumed too.
            std::size_t consumed = (i + 1) + (got - length);
            std::size_t beyond = got - consumed;
            if (beyond) file->fileSystem->ops.seek(file, -static_cast<std::int64_t>(beyond), QF_FS_SEEK_CURRENT);
            return buffer;
        }
    }
    // With no LF in the block, the whole block is the answer and nothing is given back.
    buffer[length] = '\0';
    return buffer;
}

int QfFsFEof(QfFsFile* file) {
    // A null file counts as at its end.
    if (!file) return 1;
    return file->fileSystem->ops.isEof(file);
}

int QfFsFExists(const char* path) {
    if (!path) return 0;
    QfFileSystem* fileSystem = QfFsManagerRoute(path);
    if (!fileSystem) return 0;
    return fileSystem->ops.exists(fileSystem, path) ? 1 : 0;
}
