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

int32_t QfStreamFindChunkWithin(QfStream* stream, uint32_t type, uint64_t* remaining,
                                uint32_t* length, uint32_t* version) {
    for (;;) {
        if (*remaining < qfCHUNKHEADERSIZE) {
            QfStreamReport(qfERRSTREAMREAD, "Chunk not found in its enclosing chunk");
            return 0;
        }
        uint32_t foundType;
        uint32_t foundLength;
        uint32_t foundVersion;
        if (!QfStreamReadChunkHeader(stream, &foundType, &foundLength, &foundVersion, nullptr)) {
            return 0;
        }
        *remaining -= qfCHUNKHEADERSIZE;
        if (foundLength > *remaining) {
            QfStreamReport(qfERRSTREAMREAD, "Chunk runs past its enclosing chunk");
            return 0;
        }
        if (foundType == type) {
            if (!QfChunkVersionSupported(foundVersion)) {
                QfStreamReport(qfERRCHUNKVERSION, "Chunk version not supported");
                return 0;
            }
            if (length) *length = foundLength;
            if (version) *version = foundVersion;
            return 1;
        }
        // Every pass consumes at least the 12-byte header, so the search ends.
        if (!QfStreamSkip(stream, foundLength)) return 0;
        *remaining -= foundLength;
    }
}

int32_t QfStreamFindChunk(QfStream* stream, uint32_t type, uint32_t* length, uint32_t* version) {
    uint64_t unbounded = UINT64_MAX;
    return QfStreamFindChunkWithin(stream, type, &unbounded, length, version);
}
