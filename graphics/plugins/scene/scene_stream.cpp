// The struct chunk every scene object begins with, and the texture chunks
// materials and their effects carry.
#include "graphics/plugins/scene/scene_stream.h"

#include <cstring>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/textures/texture.h"

bool QfSceneReadBytes(QfStream* stream, void* buffer, size_t length) {
    // Anything other than the full length counts as a failure, short reads included.
    if (QfStreamRead(stream, buffer, length) == length) return true;
    QfErrorRecord(0, QfErrorMakeCode(qfERRSTREAMREAD, "Stream ends inside a scene chunk"));
    return false;
}

bool QfSceneReadStruct(QfStream* stream, void* record, size_t capacity, uint32_t* length) {
    uint32_t bodyLength = 0;
    // When no struct chunk is found, the record is left as it was, not zero-filled.
    if (!QfStreamFindChunk(stream, qfCHUNKSTRUCT, &bodyLength, nullptr)) return false;
    std::memset(record, 0, capacity);
    // With a capacity of 24, a 20-byte body reads 20 and leaves the last 4 bytes 0; a 30-byte body
    // reads 24 and skips 6.
    const size_t wanted = bodyLength < capacity ? bodyLength : capacity;
    if (!QfSceneReadBytes(stream, record, wanted)) return false;
    if (bodyLength > capacity && !QfStreamSkip(stream, bodyLength - capacity)) return false;
    if (length) *length = bodyLength;
    return true;
}

bool QfSceneReadTextureChunk(QfStream* stream, QfTexture** texture) {
    *texture = nullptr;
    uint32_t length = 0;
    if (!QfStreamFindChunk(stream, qfCHUNKTEXTURE, &length, nullptr)) return false;
    // The offset before the texture read lets the stream be moved to the chunk's exact end
    // afterwards.
    const uint64_t start = stream->offset;
    *texture = QfTextureStreamRead(stream);
    const uint64_t used = stream->offset - start;
    // Example: a chunk of 100 bytes whose read used 90 is skipped forward 10; one that used 110 is
    // rewound 10.
    if (used < length) return QfStreamSkip(stream, static_cast<size_t>(length - used)) != nullptr;
    if (used > length) return QfStreamRewind(stream, static_cast<size_t>(used - length)) != nullptr;
    // A null texture still answers true here once the stream sits at the chunk end.
    return true;
}
