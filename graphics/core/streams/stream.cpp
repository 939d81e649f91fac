/*
 * Implements a binary stream over four kinds of store: a file opened here by name, a file the
 * caller already opened, a memory block, or caller callbacks. Each public call switches on the
 * stream's type and hands off to a helper for that kind. Stream records come from the stream
 * module's freelist, so QfStreamOpen answers null whenever that module is not open, and
 * QfStreamClose gives the record back to it. Read, write and skip add to the record's offset only
 * what the helper reports as done, and QfStreamRewind uses that offset to limit how far it may
 * move back.
 */
#include "graphics/core/streams/stream.h"

#include <cstring>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/streams/stream_module.h"
#include "graphics/core/streams/stream_report.h"
#include "graphics/toolkits/fs_manager.h"
#include "graphics/toolkits/fs_stdio.h"
#include "platform/win32/last_error.h"

namespace {

// Hands a record back to the module freelist. If the module has closed since the stream opened,
// the freelist is null and the record is not freed anywhere.
void GiveBack(QfStream* stream) {
    if (QfFreeList* freeList = QfStreamModuleFreeList()) QfFreeListEntryFree(freeList, stream);
}

// Sets up the memory cursor for the access. Read starts at 0 over the given length. Write starts
// with no block, so MakeRoom allocates on the first write. Append keeps the caller's block with
// the cursor at its end: appending to {block, 10} sets position and size both to 10, so the first
// non-empty write goes through MakeRoom's growth path.
bool OpenMemory(QfStream* stream, int32_t access, const QfMemoryBlock* memory) {
    QfStreamMemory& m = stream->body.memory;
    // A length without a block would be read from, or appended after,
    // memory nobody allocated.
    if ((access == qfSTREAMREAD || access == qfSTREAMAPPEND) && !memory->block && memory->length != 0) {
        QfStreamReport(qfERRBADARGUMENT, "Memory block length without a block");
        return false;
    }
    switch (access) {
        case qfSTREAMREAD:
            m.position = 0;
            m.size = memory->length;
            m.block = static_cast<uint8_t*>(memory->block);
            return true;
        case qfSTREAMWRITE:
            m.position = 0;
            m.size = 0;
            m.block = nullptr;
            return true;
        case qfSTREAMAPPEND:
            m.position = memory->length;
            m.size = memory->length;
            m.block = static_cast<uint8_t*>(memory->block);
            return true;
        default:
            QfStreamReport(qfERRSTREAMACCESS, "Invalid stream access");
            return false;
    }
}

// Maps the access to a binary stdio-style mode: "wb" truncates an existing file, "ab" adds at its
// end. When the open fails, the recorded message carries the OS error text if one was set.
bool OpenFileName(QfStream* stream, int32_t access, const char* name) {
    const char* mode;
    switch (access) {
        case qfSTREAMREAD: mode = "rb"; break;
        case qfSTREAMWRITE: mode = "wb"; break;
        case qfSTREAMAPPEND: mode = "ab"; break;
        default: QfStreamReport(qfERRSTREAMACCESS, "Invalid stream access"); return false;
    }
    // Every failure on the way sets the error again, so a stale one is not
    // given as the reason.
    QfFsManagerSetLastOsError(ERROR_SUCCESS);
    stream->body.file = QfFsFOpen(name, mode);
    if (!stream->body.file) {
        const DWORD error = QfFsManagerGetLastOsError();
        // A value still at ERROR_SUCCESS means the failing open left no OS error, so only the
        // generic message can be given.
        if (error == ERROR_SUCCESS) {
            QfStreamReport(qfERRFILEOPEN, "Unable to open the file");
        } else {
            QfErrorRecord(qfPLUGINCORE,
                          QfErrorMakeCode(qfERRFILEOPEN, "Unable to open the file: %s", QfFsManagerOsErrorText(error)));
        }
        return false;
    }
    return true;
}

// Reads with an element size of 1, so a partial read answers exactly the bytes got. A short count
// is then told apart as end of file or read error by the end-of-file flag.
size_t ReadFromFile(QfStream* stream, void* buffer, size_t length) {
    QfFsFile* file = stream->body.file;
    size_t got = QfFsFRead(buffer, 1, length, file);
    if (got < length) {
        if (QfFsFEof(file)) {
            QfStreamReport(qfERRENDOFSTREAM, "End of stream");
        } else {
            QfStreamReport(qfERRSTREAMREAD, "Read from the stream failed");
        }
    }
    return got;
}

// Grows a written memory stream so that n more bytes fit.
bool MakeRoom(QfStreamMemory& m, size_t n) {
    // A write stream starts with no block, and the first call allocates one block of
    // qfSTREAMMEMORYBLOCKSIZE bytes even when n is larger. For n = 1000 it allocates 512, finds
    // 512 < 1000 below, and grows to 1512.
    if (!m.block) {
        m.block = static_cast<uint8_t*>(QfMalloc(qfSTREAMMEMORYBLOCKSIZE, qfSTREAMBLOCKHINT));
        if (!m.block) return false;
        m.size = qfSTREAMMEMORYBLOCKSIZE;
    }
    // Enough spare capacity needs no reallocation. Otherwise capacity grows by one block, or by n
    // when n is larger: size 512, position 500, n 20 grows to 1024.
    if (m.size - m.position >= n) return true;
    size_t growth = n > qfSTREAMMEMORYBLOCKSIZE ? n : qfSTREAMMEMORYBLOCKSIZE;
    size_t capacity;
    // Refuses a capacity that would wrap past SIZE_MAX instead of reallocating to a small block.
    if (__builtin_add_overflow(m.size, growth, &capacity)) return false;
    auto* grown = static_cast<uint8_t*>(QfRealloc(m.block, capacity, qfSTREAMGROWHINT));
    if (!grown) return false;
    // m.block and m.size are replaced only after a successful reallocation, so a failure leaves
    // the stream's fields as they were.
    m.block = grown;
    m.size = capacity;
    return true;
}

}  // namespace

// Takes a record from the module freelist and fills type and access, then the branch for the type
// decides whether the stream opened. Any failure gives the record back before answering null, so a
// caller never holds a half-opened stream.
QfStream* QfStreamOpen(int32_t type, int32_t access, const void* data) {
    // Streams exist only while the engine is started.
    QfFreeList* freeList = QfStreamModuleFreeList();
    if (!freeList) return nullptr;
    auto* stream = static_cast<QfStream*>(QfFreeListEntryAlloc(freeList, qfSTREAMRECORDHINT));
    if (!stream) return nullptr;
    // Zeroing starts offset at 0 and clears every body field before the branch fills only its own.
    std::memset(stream, 0, sizeof *stream);
    stream->type = type;
    stream->access = access;
    stream->freeOnClose = 1;
    bool opened = false;
    switch (type) {
        case qfSTREAMFILE: {
            auto* file = static_cast<QfFsFile*>(const_cast<void*>(data));
            // A caller's file counts as open only when it is non-null and its handle is valid.
            // QfStreamClose never closes it.
            opened = file && file->handle != INVALID_HANDLE_VALUE;
            stream->body.file = file;
            break;
        }
        case qfSTREAMFILENAME:
            opened = OpenFileName(stream, access, static_cast<const char*>(data));
            break;
        case qfSTREAMMEMORY:
            if (!data) {
                QfStreamReport(qfERRBADARGUMENT, "No memory block");
                break;
            }
            opened = OpenMemory(stream, access, static_cast<const QfMemoryBlock*>(data));
            break;
        case qfSTREAMCUSTOM:
            if (!data) {
                QfStreamReport(qfERRBADARGUMENT, "No callbacks");
                break;
            }
            // The callbacks and their data pointer are copied into the record, so the caller's
            // QfStreamCustom need not outlive this call. A null callback makes the matching
            // operation answer failure later.
            stream->body.custom = *static_cast<const QfStreamCustom*>(data);
            opened = true;
            break;
        default:
            QfStreamReport(qfERRSTREAMTYPE, "Invalid stream type");
            break;
    }
    if (!opened) {
        QfFreeListEntryFree(freeList, stream);
        return nullptr;
    }
    return stream;
}

// Releases what the stream itself owns for its type. Answers 1, or 0 for a null stream, an unknown
// type, or a file-name stream whose close failed.
int32_t QfStreamClose(QfStream* stream, QfMemoryBlock* out) {
    if (!stream) return 0;
    int32_t result = 1;
    switch (stream->type) {
        case qfSTREAMFILENAME:
            result = QfFsFClose(stream->body.file) == 0;
            break;
        case qfSTREAMMEMORY:
            // A read stream's block stays the caller's and is left untouched here.
            if (stream->access == qfSTREAMWRITE || stream->access == qfSTREAMAPPEND) {
                if (out) {
                    out->block = stream->body.memory.block;
                    // The length handed out is the cursor position, not the capacity: 700 bytes
                    // written into a 1024-byte block give {block, 700}. For append, the position
                    // includes the bytes the block held at open.
                    out->length = stream->body.memory.position;
                } else if (stream->access == qfSTREAMWRITE) {
                    // Nobody else knows this block: without an out record it
                    // would be lost.
                    QfFree(stream->body.memory.block);
                }
            }
            break;
        case qfSTREAMFILE:
            break;  // the caller closes its file
        case qfSTREAMCUSTOM:
            if (stream->body.custom.close) stream->body.custom.close(stream->body.custom.data);
            break;
        default:
            QfStreamReport(qfERRSTREAMTYPE, "Invalid stream type");
            return 0;
    }
    // QfStreamOpen always sets freeOnClose, so every record it made returns to the freelist here.
    if (stream->freeOnClose) GiveBack(stream);
    return result;
}

namespace {

// A memory read past the data records end of stream yet still copies what is left: asking 10 bytes
// with 4 left copies 4 and answers 4.
size_t ReadAny(QfStream* stream, void* buffer, size_t length) {
    switch (stream->type) {
        case qfSTREAMMEMORY: {
            QfStreamMemory& m = stream->body.memory;
            size_t available = m.size - m.position;
            if (available < length) {
                QfStreamReport(qfERRENDOFSTREAM, "End of stream");
                length = available;
            }
            // Skipping the copy on zero length keeps memcpy from being given the null block of a
            // read stream opened over an empty block.
            if (length) std::memcpy(buffer, m.block + m.position, length);
            m.position += length;
            return length;
        }
        case qfSTREAMCUSTOM: {
            if (!stream->body.custom.read) return 0;
            size_t got = stream->body.custom.read(stream->body.custom.data, buffer, length);
            // A callback claiming more than was asked is clamped, so the offset never counts bytes
            // the buffer could not have held.
            return got > length ? length : got;
        }
        case qfSTREAMFILE:
        case qfSTREAMFILENAME:
            return ReadFromFile(stream, buffer, length);
        default:
            QfStreamReport(qfERRSTREAMTYPE, "Invalid stream type");
            return 0;
    }
}

}  // namespace

// offset grows by the bytes actually got, so a short read still advances it by the partial amount.
size_t QfStreamRead(QfStream* stream, void* buffer, size_t length) {
    size_t got = ReadAny(stream, buffer, length);
    stream->offset += got;
    return got;
}

namespace {

QfStream* WriteAny(QfStream* stream, const void* buffer, size_t length) {
    switch (stream->type) {
        case qfSTREAMMEMORY: {
            QfStreamMemory& m = stream->body.memory;
            if (!MakeRoom(m, length)) {
                QfStreamReport(qfERRNOMEMORY, "Unable to grow the memory stream");
                return nullptr;
            }
            if (length) std::memcpy(m.block + m.position, buffer, length);
            m.position += length;
            return stream;
        }
        case qfSTREAMCUSTOM:
            if (!stream->body.custom.write) return nullptr;
            // A custom write succeeds on any non-zero answer. File writes below must write the
            // whole count.
            return stream->body.custom.write(stream->body.custom.data, buffer, length) ? stream : nullptr;
        case qfSTREAMFILE:
        case qfSTREAMFILENAME:
            if (QfFsFWrite(buffer, 1, length, stream->body.file) != length) {
                QfStreamReport(qfERRSTREAMWRITE, "Write to the stream failed");
                return nullptr;
            }
            return stream;
        default:
            QfStreamReport(qfERRSTREAMTYPE, "Invalid stream type");
            return nullptr;
    }
}

}  // namespace

QfStream* QfStreamWrite(QfStream* stream, const void* buffer, size_t length) {
    if (!WriteAny(stream, buffer, length)) return nullptr;
    // offset advances only after the whole write succeeded, by the full length.
    stream->offset += length;
    return stream;
}

namespace {

// Skips through the file functions alone, so that any file system serves.
// Lengths are unsigned and the move is 64-bit. A file system may seek past
// the end, so a read stream moves to the last byte skipped and reads it: a
// skip past the end stops at the end and fails.
QfStream* SkipInFile(QfStream* stream, size_t length) {
    QfFsFile* file = stream->body.file;
    const bool probe = stream->access == qfSTREAMREAD;
    // A read stream seeks one byte short and then reads that byte to prove it exists: skipping 100
    // seeks 99 and reads byte 100. length is never 0 here, because QfStreamSkip answers early, so
    // length - 1 cannot wrap.
    const uint64_t move = probe ? uint64_t{length} - 1 : uint64_t{length};
    // A move above INT64_MAX cannot be given as a signed offset and fails like a seek error.
    // Origin 1 is relative to the current position, as with stdio's SEEK_CUR.
    if (move > static_cast<uint64_t>(INT64_MAX) || QfFsFSeek(file, static_cast<int64_t>(move), 1) != 0) {
        QfStreamReport(QfFsFEof(file) ? uint32_t{qfERRENDOFSTREAM} : uint32_t{qfERRSTREAMREAD}, "Skip failed");
        return nullptr;
    }
    uint8_t last;
    if (probe && QfFsFRead(&last, 1, 1, file) != 1) {
        if (!QfFsFEof(file)) {
            QfStreamReport(qfERRSTREAMREAD, "Skip failed");
            return nullptr;
        }
        // Origin 2 moves to the end of the file, so a read stream that skipped past the end is
        // left at the end.
        QfFsFSeek(file, 0, 2);
        QfStreamReport(qfERRENDOFSTREAM, "End of stream");
        return nullptr;
    }
    return stream;
}

QfStream* SkipAny(QfStream* stream, size_t length) {
    switch (stream->type) {
        case qfSTREAMMEMORY: {
            QfStreamMemory& m = stream->body.memory;
            // Skipping past the data puts the cursor at the end and fails: skipping 10 with 4 left
            // leaves position equal to size.
            if (length > m.size - m.position) {
                m.position = m.size;
                QfStreamReport(qfERRENDOFSTREAM, "End of stream");
                return nullptr;
            }
            m.position += length;
            return stream;
        }
        case qfSTREAMCUSTOM:
            if (!stream->body.custom.skip) return nullptr;
            // A missing skip callback fails without recording an error.
            return stream->body.custom.skip(stream->body.custom.data, length) ? stream : nullptr;
        case qfSTREAMFILE:
        case qfSTREAMFILENAME:
            return SkipInFile(stream, length);
        default:
            QfStreamReport(qfERRSTREAMTYPE, "Invalid stream type");
            return nullptr;
    }
}

}  // namespace

// A zero length answers at once. offset grows only on success, though a failed file or memory skip
// may already have moved the cursor.
QfStream* QfStreamSkip(QfStream* stream, size_t length) {
    if (length == 0) return stream;
    if (!SkipAny(stream, length)) return nullptr;
    stream->offset += length;
    return stream;
}

QfStream* QfStreamRewind(QfStream* stream, size_t length) {
    // Clamps length to offset, the bytes passed since open, so the stream never moves back before
    // where it started: offset 30 with a request of 50 moves back 30.
    if (length > stream->offset) length = static_cast<size_t>(stream->offset);
    switch (stream->type) {
        case qfSTREAMMEMORY:
            if (length > stream->body.memory.position) break;
            stream->body.memory.position -= length;
            stream->offset -= length;
            return stream;
        case qfSTREAMFILE:
        case qfSTREAMFILENAME:
            // Seeks backward from the current position by length bytes.
            if (QfFsFSeek(stream->body.file, -static_cast<int64_t>(length), 1) != 0) break;
            stream->offset -= length;
            return stream;
        default:
            break;
    }
    QfStreamReport(qfERRSTREAMREAD, "The stream cannot go back");
    return nullptr;
}

uint64_t QfStreamBytesLeft(const QfStream* stream) {
    switch (stream->type) {
        case qfSTREAMMEMORY:
            // For a write or append memory stream, size is the capacity, so this is the room left
            // rather than data left.
            return stream->body.memory.size - stream->body.memory.position;
        case qfSTREAMFILE:
        case qfSTREAMFILENAME: {
            const QfFsFile* file = stream->body.file;
            // Uses the position and size kept in the QfFsFile and answers 0 when the position is
            // at or past the end.
            return file->position < file->size ? file->size - file->position : 0;
        }
        default:
            return UINT64_MAX;
    }
}

bool QfStreamHolds(const QfStream* stream, uint64_t count, uint64_t recordBytes) {
    uint64_t bytes;
    // An overflowing product answers false instead of wrapping to a small number that would pass:
    // count 2^40 with 2^30-byte records is refused.
    return !__builtin_mul_overflow(count, recordBytes, &bytes) && bytes <= QfStreamBytesLeft(stream);
}
