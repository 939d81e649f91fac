#include "graphics/core/streams/chunk_header.h"

#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_report.h"
#include "graphics/core/streams/stream_words.h"

uint32_t QfChunkStampEncode(uint32_t version, uint32_t build) {
    return ((((version - 0x30000u) >> 8) & 0x3FFu) << 22) | ((version & 0x3Fu) << 16) | (build & 0xFFFFu);
}

void QfChunkStampDecode(uint32_t stamp, uint32_t* version, uint32_t* build) {
    if ((stamp & 0xFFFF0000u) == 0) {
        // Old form: the version alone, shifted.
        *version = stamp << 8;
        *build = 0;
        return;
    }
    *version = (((stamp >> 22) << 8) + 0x30000u) | ((stamp >> 16) & 0x3Fu);
    *build = stamp & 0xFFFFu;
}

bool QfChunkVersionSupported(uint32_t version) {
    return version >= qfCHUNKVERSIONMIN && version <= qfCHUNKVERSIONMAX;
}

int32_t QfStreamReadChunkHeader(QfStream* stream, uint32_t* type, uint32_t* length,
                                uint32_t* version, uint32_t* build) {
    uint8_t bytes[qfCHUNKHEADERSIZE];
    if (QfStreamRead(stream, bytes, sizeof bytes) != sizeof bytes) {
        QfStreamReport(qfERRSTREAMREAD, "Unable to read the chunk header");
        return 0;
    }
    uint32_t decodedVersion;
    uint32_t decodedBuild;
    QfChunkStampDecode(QfReadLittleEndian32(bytes + 8), &decodedVersion, &decodedBuild);
    if (type) *type = QfReadLittleEndian32(bytes);
    if (length) *length = QfReadLittleEndian32(bytes + 4);
    if (version) *version = decodedVersion;
    if (build) *build = decodedBuild;
    return 1;
}

int32_t QfChunkIsComplex(const QfChunkHeaderInfo* info) {
    switch (info->type) {
        case 5: case 6: case 7: case 8: case 9: case 10: case 11:
        case 14: case 15: case 16: case 18: case 20: case 26:
            return 1;
        default:
            return 0;
    }
}

QfStream* QfStreamReadChunkHeaderInfo(QfStream* stream, QfChunkHeaderInfo* info) {
    QfChunkHeaderInfo read{};
    if (!QfStreamReadChunkHeader(stream, &read.type, &read.length, &read.version, &read.build)) {
        return nullptr;
    }
    read.isComplex = QfChunkIsComplex(&read);
    *info = read;
    return stream;
}

QfStream* QfStreamWriteChunkHeader(QfStream* stream, uint32_t type, uint32_t length,
                                   uint32_t version, uint32_t build) {
    uint8_t bytes[qfCHUNKHEADERSIZE];
    QfWriteLittleEndian32(bytes, type);
    QfWriteLittleEndian32(bytes + 4, length);
    QfWriteLittleEndian32(bytes + 8, QfChunkStampEncode(version, build));
    return QfStreamWrite(stream, bytes, sizeof bytes);
}

namespace {

// A chunk search reads its headers one at a time until it has skipped a
// chunk; from then on it takes them from a block read ahead, so that a run
// of small chunks (a file of zeros is one empty chunk every 12 bytes) costs
// the speed of its bytes, not one file read each. Only headers and bodies
// wholly inside the block are taken from it: at anything else the stream is
// moved back to where the search stands and read as before, so what is
// found, what fails and what is recorded stay the same. Streams that cannot
// go back, or whose length is unknown, are read header by header.
constexpr size_t kScanBlockSize = 8192;

struct ChunkScan {
    QfStream* stream;
    bool ahead;  // reading ahead
    size_t size;
    size_t used;
    uint8_t block[kScanBlockSize];
};

bool CanReadAhead(const QfStream* stream) {
    return stream->access == qfSTREAMREAD &&
           (stream->type == qfSTREAMMEMORY || stream->type == qfSTREAMFILE || stream->type == qfSTREAMFILENAME);
}

// Moves the stream back to where the search stands and stops reading ahead.
void GiveBackAhead(ChunkScan* scan) {
    const size_t unread = scan->size - scan->used;
    if (unread) QfStreamRewind(scan->stream, unread);
    scan->size = scan->used = 0;
}

// Refills the block when fewer than a header's bytes are left in it; false
// when a whole header is not there to read ahead.
bool HeaderAhead(ChunkScan* scan) {
    if (scan->size - scan->used >= qfCHUNKHEADERSIZE) return true;
    GiveBackAhead(scan);
    const uint64_t left = QfStreamBytesLeft(scan->stream);
    if (left < qfCHUNKHEADERSIZE) return false;
    const size_t want = left < kScanBlockSize ? static_cast<size_t>(left) : kScanBlockSize;
    scan->size = QfStreamRead(scan->stream, scan->block, want);
    scan->used = 0;
    return scan->size >= qfCHUNKHEADERSIZE;
}

// 1 read, 0 not (the stream's failure recorded); *readNothing tells a read
// that found no byte at all.
int32_t NextHeader(ChunkScan* scan, uint32_t* type, uint32_t* length, uint32_t* version, bool* readNothing) {
    *readNothing = false;
    if (scan->ahead && HeaderAhead(scan)) {
        const uint8_t* bytes = scan->block + scan->used;
        scan->used += qfCHUNKHEADERSIZE;
        uint32_t build;
        *type = QfReadLittleEndian32(bytes);
        *length = QfReadLittleEndian32(bytes + 4);
        QfChunkStampDecode(QfReadLittleEndian32(bytes + 8), version, &build);
        return 1;
    }
    GiveBackAhead(scan);
    const uint64_t before = scan->stream->offset;
    if (QfStreamReadChunkHeader(scan->stream, type, length, version, nullptr)) return 1;
    *readNothing = scan->stream->offset == before;
    return 0;
}

QfStream* SkipBody(ChunkScan* scan, uint32_t length) {
    if (scan->ahead && length <= scan->size - scan->used) {
        scan->used += length;
        return scan->stream;
    }
    GiveBackAhead(scan);
    scan->ahead = CanReadAhead(scan->stream);
    return QfStreamSkip(scan->stream, length);
}

// Passes the chunks of other types whose header and body lie wholly in the
// block and inside the enclosing chunk: the search's own loop, without a
// call per chunk. It stops before anything the loop must look at itself.
void PassWithinBlock(ChunkScan* scan, uint32_t type, uint64_t* remaining) {
    const uint8_t* block = scan->block;
    size_t used = scan->used;
    const size_t size = scan->size;
    uint64_t left = *remaining;
    while (size - used >= qfCHUNKHEADERSIZE && left >= qfCHUNKHEADERSIZE) {
        const uint8_t* h = block + used;
        const uint32_t found = QfReadLittleEndian32(h);
        const uint32_t length = QfReadLittleEndian32(h + 4);
        if (found == type || length > left - qfCHUNKHEADERSIZE || length > size - used - qfCHUNKHEADERSIZE) break;
        used += qfCHUNKHEADERSIZE + length;
        left -= qfCHUNKHEADERSIZE + length;
    }
    scan->used = used;
    *remaining = left;
}

enum class ScanEnd { found, ended, failed };

// The search of QfStreamFindChunkWithin and QfStreamFindChunkOrEnd, up to
// the header of the type (its version not checked). ended: the data stopped
// where a header would start.
ScanEnd ScanForChunk(QfStream* stream, uint32_t type, uint64_t* remaining, uint32_t* length, uint32_t* version) {
    ChunkScan local;
    local.stream = stream;
    local.ahead = false;
    local.size = local.used = 0;
    ChunkScan* scan = &local;
    for (;;) {
        if (scan->ahead) PassWithinBlock(scan, type, remaining);
        if (*remaining < qfCHUNKHEADERSIZE) {
            GiveBackAhead(scan);
            QfStreamReport(qfERRSTREAMREAD, "Chunk not found in its enclosing chunk");
            return ScanEnd::failed;
        }
        uint32_t foundType;
        uint32_t foundLength;
        uint32_t foundVersion;
        bool readNothing;
        if (!NextHeader(scan, &foundType, &foundLength, &foundVersion, &readNothing)) {
            return readNothing ? ScanEnd::ended : ScanEnd::failed;
        }
        *remaining -= qfCHUNKHEADERSIZE;
        if (foundLength > *remaining) {
            GiveBackAhead(scan);
            QfStreamReport(qfERRSTREAMREAD, "Chunk runs past its enclosing chunk");
            return ScanEnd::failed;
        }
        if (foundType == type) {
            GiveBackAhead(scan);
            *length = foundLength;
            *version = foundVersion;
            return ScanEnd::found;
        }
        // Every pass consumes at least the 12-byte header, so the search ends.
        if (!SkipBody(scan, foundLength)) return ScanEnd::failed;
        *remaining -= foundLength;
    }
}

}  // namespace

int32_t QfStreamFindChunkWithin(QfStream* stream, uint32_t type, uint64_t* remaining,
                                uint32_t* length, uint32_t* version) {
    uint32_t foundLength = 0;
    uint32_t foundVersion = 0;
    if (ScanForChunk(stream, type, remaining, &foundLength, &foundVersion) != ScanEnd::found) return 0;
    if (!QfChunkVersionSupported(foundVersion)) {
        QfStreamReport(qfERRCHUNKVERSION, "Chunk version not supported");
        return 0;
    }
    if (length) *length = foundLength;
    if (version) *version = foundVersion;
    return 1;
}

int32_t QfStreamFindChunk(QfStream* stream, uint32_t type, uint32_t* length, uint32_t* version) {
    uint64_t unbounded = UINT64_MAX;
    return QfStreamFindChunkWithin(stream, type, &unbounded, length, version);
}

int32_t QfStreamFindChunkOrEnd(QfStream* stream, uint32_t type, uint32_t* length, uint32_t* version) {
    uint64_t unbounded = UINT64_MAX;
    uint32_t foundLength = 0;
    uint32_t foundVersion = 0;
    switch (ScanForChunk(stream, type, &unbounded, &foundLength, &foundVersion)) {
        case ScanEnd::found: break;
        case ScanEnd::ended: return 0;
        case ScanEnd::failed: return -1;
    }
    if (length) *length = foundLength;
    if (version) *version = foundVersion;
    return 1;
}
