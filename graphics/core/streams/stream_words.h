#pragma once
// graphics/core/streams/ holds the binary stream, chunk headers, word and
// string I/O.
//
// 32-bit words in streams: always little-endian, whatever the machine.
#include <cstddef>
#include <cstdint>
#include <cstring>

struct QfStream;

inline uint32_t QfReadLittleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

inline void QfWriteLittleEndian32(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

inline uint16_t QfReadLittleEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// byteCount is a multiple of 4 (trailing bytes of a partial word are written
// as they stand).
QfStream* QfStreamWriteReal32(QfStream* stream, const float* values, size_t byteCount);
QfStream* QfStreamWriteInt32(QfStream* stream, const int32_t* values, size_t byteCount);
// Reads byteCount bytes of 32-bit words (integers or reals) into buffer.
// Answers null, with the error recorded, when fewer bytes came.
QfStream* QfStreamRead32(QfStream* stream, void* buffer, size_t byteCount);
