#pragma once
// graphics/core/streams/ holds the binary stream, chunk headers, word and
// string I/O.
//
// Binary streams: bytes read and written over a file opened by name, a file
// already open through the file-system manager, a block of memory, or four
// user callbacks. Chunk headers and the typed helpers are in chunk_header.h
// and stream_words.h.
#include <cstddef>
#include <cstdint>

struct QfFsFile;

enum QfStreamType : int32_t {
    qfSTREAMNATYPE = 0,
    qfSTREAMFILE = 1,      // a file already open through the file-system manager
    qfSTREAMFILENAME = 2,  // a file the stream opens and closes
    qfSTREAMMEMORY = 3,
    qfSTREAMCUSTOM = 4,    // user callbacks
};

enum QfStreamAccess : int32_t {
    qfSTREAMREAD = 1,
    qfSTREAMWRITE = 2,
    qfSTREAMAPPEND = 3,
};

// Memory handed to QfStreamOpen and filled by QfStreamClose. A block given
// for appending must come from the engine's allocate function: the stream
// grows it with the engine's reallocate.
struct QfMemoryBlock {
    void* block;
    size_t length;
};

using QfStreamCloseCallback = void (*)(void* data);
using QfStreamReadCallback = size_t (*)(void* data, void* buffer, size_t length);
using QfStreamWriteCallback = int32_t (*)(void* data, const void* buffer, size_t length);
using QfStreamSkipCallback = int32_t (*)(void* data, size_t length);

struct QfStreamCustom {
    QfStreamCloseCallback close;
    QfStreamReadCallback read;
    QfStreamWriteCallback write;
    QfStreamSkipCallback skip;
    void* data;
};

struct QfStreamMemory {
    size_t position;
    size_t size;  // bytes valid for reading, or the capacity when writing
    uint8_t* block;
};

union QfStreamBody {
    QfFsFile* file;
    QfStreamMemory memory;
    QfStreamCustom custom;
};

struct QfStream {
    int32_t type;    // QfStreamType
    int32_t access;  // QfStreamAccess
    QfStreamBody body;
    int32_t freeOnClose;
    // Bytes read, skipped or written since open: lets readers of nested data
    // check what a callback consumed.
    uint64_t offset;
};

// Memory hints of the stream module.
constexpr uint32_t qfSTREAMMODULEID = 0x404;
constexpr uint32_t qfSTREAMRECORDHINT = 0x30404;
constexpr uint32_t qfSTREAMBLOCKHINT = 0x30404;
constexpr uint32_t qfSTREAMGROWHINT = 0x1030404;
constexpr size_t qfSTREAMMEMORYBLOCKSIZE = 512;

// data: type 1 the open QfFsFile; type 2 the file name; type 3 a
// QfMemoryBlock; type 4 a QfStreamCustom.
QfStream* QfStreamOpen(int32_t type, int32_t access, const void* data);
// out receives a written memory stream's {block, bytes written}; the block is
// then the caller's. Answers non-zero on success.
int32_t QfStreamClose(QfStream* stream, QfMemoryBlock* out);
size_t QfStreamRead(QfStream* stream, void* buffer, size_t length);
QfStream* QfStreamWrite(QfStream* stream, const void* buffer, size_t length);
QfStream* QfStreamSkip(QfStream* stream, size_t length);
// Bytes a read stream still holds: memory and file streams know; a callback
// stream answers UINT64_MAX (no bound known).
uint64_t QfStreamBytesLeft(const QfStream* stream);
// Whether count records of at least recordBytes bytes each can still be read.
// Readers ask before sizing an allocation from a count read from the stream,
// so a few hostile bytes cannot make them reserve gigabytes; they refuse with
// their own error when not.
bool QfStreamHolds(const QfStream* stream, uint64_t count, uint64_t recordBytes);
// Moves a memory or file stream back by length bytes it already passed.
// Callback streams cannot go back: null, with 0x8000001A recorded.
QfStream* QfStreamRewind(QfStream* stream, size_t length);
