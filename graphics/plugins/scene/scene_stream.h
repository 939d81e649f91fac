#pragma once
// graphics/plugins/scene/ holds atomics, clumps, lights, camera rays, object
// pipelines and scene chunks.
//
// Internal to the scene plug-ins: reading pieces every scene chunk shares.
#include <cstddef>
#include <cstdint>

struct QfStream;

// Reads exactly length bytes; a short read records 0x8000001A.
bool QfSceneReadBytes(QfStream* stream, void* buffer, size_t length);

// Finds the next struct chunk (version checked: 0x80000004) and reads its
// body into record, zero-filled first, so a shorter body leaves the missing
// fields 0; a longer body is read up to capacity and the rest skipped.
// *length (may be null) receives the body length. Answers true on success.
bool QfSceneReadStruct(QfStream* stream, void* record, size_t capacity, uint32_t* length);

// Reads the next texture chunk (type 6) and leaves the stream at its end,
// whatever the texture read consumed. False when the chunk is missing or the
// stream fails; a texture that cannot be had still answers true with
// *texture null (the reason left in the error record). The read's reference
// becomes the caller's.
struct QfTexture;
bool QfSceneReadTextureChunk(QfStream* stream, QfTexture** texture);

// Little-endian fields of a struct record.
inline int32_t QfSceneInt32(const uint8_t* bytes) {
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                                (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
}
inline float QfSceneReal32(const uint8_t* bytes) {
    const auto word = static_cast<uint32_t>(QfSceneInt32(bytes));
    float value;
    __builtin_memcpy(&value, &word, 4);
    return value;
}
