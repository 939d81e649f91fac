/*
 * Converts 32-bit words between host order and the little-endian order that streams use. Writes go
 * through a 256-byte staging buffer piece by piece, so the caller's array is never modified. Reads
 * convert in place, and only after the whole byte count has arrived.
 */
#include "graphics/core/streams/stream_words.h"

#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_report.h"

namespace {

constexpr size_t kStagingBytes = 256;

// Writes 32-bit words little-endian through a small staging buffer.
QfStream* WriteWords(QfStream* stream, const void* values, size_t byteCount) {
    const auto* in = static_cast<const uint8_t*>(values);
    uint8_t staging[kStagingBytes];
    while (byteCount) {
        // 256-byte pieces hold whole words, so only the final piece can end in a partial word: 10
        // bytes give two converted words and 2 bytes copied as they stand.
        size_t piece = byteCount < kStagingBytes ? byteCount : kStagingBytes;
        size_t words = piece / 4;
        for (size_t i = 0; i < words; ++i) {
            uint32_t word;
            std::memcpy(&word, in + i * 4, 4);
            QfWriteLittleEndian32(staging + i * 4, word);
        }
        std::memcpy(staging + words * 4, in + words * 4, piece - words * 4);
        // A failed piece stops the loop; pieces already written stay in the stream.
        if (!QfStreamWrite(stream, staging, piece)) return nullptr;
        in += piece;
        byteCount -= piece;
    }
    return stream;
}

}  // namespace

QfStream* QfStreamWriteReal32(QfStream* stream, const float* values, size_t byteCount) {
    static_assert(sizeof(float) == 4, "reals are IEEE single precision");
    return WriteWords(stream, values, byteCount);
}

QfStream* QfStreamWriteInt32(QfStream* stream, const int32_t* values, size_t byteCount) {
    return WriteWords(stream, values, byteCount);
}

QfStream* QfStreamRead32(QfStream* stream, void* buffer, size_t byteCount) {
    size_t got = QfStreamRead(stream, buffer, byteCount);
    if (got != byteCount) {
        // A short read is a failure: the caller's record is incomplete.
        QfStreamReport(qfERRSTREAMREAD, "Short read of 32-bit values");
        return nullptr;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    // The i + 4 <= byteCount bound leaves the trailing bytes of a partial word untouched.
    for (size_t i = 0; i + 4 <= byteCount; i += 4) {
        uint32_t word = QfReadLittleEndian32(bytes + i);
        std::memcpy(bytes + i, &word, 4);
    }
    return stream;
}
