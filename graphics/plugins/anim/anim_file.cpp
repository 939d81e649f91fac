// Animation files: the first chunk 0x1B of a file, {version 0x100, scheme
// type id, key count, flags, duration} and then the keys as the scheme reads
// them. An animation is one allocation: header, keys, scheme data.
#include <cmath>
#include <cstddef>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/plugins/anim/anim.h"

namespace {

// Five 32-bit little-endian words: version, scheme type id, key count, flags and duration bits.
constexpr uint32_t kAnimHeaderBytes = 20;

void RecordAnimBadData(const char* why) {
    QfErrorRecord(qfANIMPLUGINID, QfErrorMakeCode(qfERRANIMBADDATA, "%s", why));
}

// Makes one zeroed allocation for the header, the keys and the scheme data. For example, 10 keys
// of 36 bytes with no scheme data take sizeof(QfAnimation) + 360 bytes, and schemeData is null. A
// negative data size counts as 0.
QfAnimation* AllocateAnimation(QfAnimScheme* scheme, int32_t count, int32_t flags, float duration) {
    const size_t keyBytes = static_cast<size_t>(count) * static_cast<size_t>(scheme->keyFrameSize);
    const size_t dataBytes = static_cast<size_t>(scheme->schemeDataSize > 0 ? scheme->schemeDataSize : 0);
    auto* animation = static_cast<QfAnimation*>(QfCalloc(1, sizeof(QfAnimation) + keyBytes + dataBytes, qfHINTANIMATION));
    if (!animation) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Animation of %d keys", count));
        return nullptr;
    }
    animation->scheme = scheme;
    animation->keyFrameCount = count;
    animation->flags = flags;
    animation->duration = duration;
    animation->keys = animation + 1;
    animation->schemeData = dataBytes ? static_cast<char*>(animation->keys) + keyBytes : nullptr;
    return animation;
}

// Checks the scheme cannot: every key time is a number and every previous
// key lies among the animation's keys.
bool AnimKeysInRange(const QfAnimation* animation) {
    const char* first = static_cast<const char*>(animation->keys);
    const size_t size = static_cast<size_t>(animation->scheme->keyFrameSize);
    const char* end = first + size * static_cast<size_t>(animation->keyFrameCount);
    for (int32_t i = 0; i < animation->keyFrameCount; ++i) {
        const auto* key = static_cast<const QfAnimKeyHeader*>(QfAnimationKey(animation, i));
        const char* previous = reinterpret_cast<const char*>(key->previous);
        if (!std::isfinite(key->time)) return false;
        // The previous pointer must hit the start of some key. With 36-byte keys, first + 72 (key
        // 2) passes, first + 40 fails, and anything outside [first, end) fails. With zero keys the
        // loop never runs and the result is true.
        if (previous < first || previous >= end || (previous - first) % static_cast<ptrdiff_t>(size) != 0) return false;
    }
    return true;
}

}  // namespace

// Records an unknown-scheme error or a bad-argument error for a negative count. A count of zero is
// allowed.
QfAnimation* QfAnimationCreate(int32_t typeId, int32_t keyFrameCount, int32_t flags, float duration) {
    QfAnimScheme* scheme = QfAnimGetScheme(typeId);
    if (!scheme) {
        QfErrorRecord(qfANIMPLUGINID, QfErrorMakeCode(qfERRANIMSCHEMEUNKNOWN, "Scheme %d", typeId));
        return nullptr;
    }
    if (keyFrameCount < 0) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Key count"));
        return nullptr;
    }
    QfAnimation* animation = AllocateAnimation(scheme, keyFrameCount, flags, duration);
    if (!animation) return nullptr;
    // Keys start as their own predecessors, which every reader accepts.
    for (int32_t i = 0; i < keyFrameCount; ++i) {
        auto* key = static_cast<QfAnimKeyHeader*>(QfAnimationKey(animation, i));
        // A key that points to itself passes AnimKeysInRange, because it lies among the keys at a
        // key boundary.
        key->previous = key;
    }
    return animation;
}

int32_t QfAnimationDestroy(QfAnimation* animation) {
    // Frees the header, keys and scheme data at once, because AllocateAnimation made them as one
    // block. It always returns 1.
    QfFree(animation);
    return 1;
}

QfAnimation* QfAnimationStreamRead(QfStream* stream, uint32_t length) {
    uint8_t header[kAnimHeaderBytes];
    if (length < kAnimHeaderBytes) {
        RecordAnimBadData("Chunk shorter than its header");
        return nullptr;
    }
    if (!QfStreamRead32(stream, header, sizeof header)) return nullptr;
    // A wrong version returns null without recording an error.
    if (static_cast<int32_t>(QfReadLittleEndian32(header)) != qfANIMFILEVERSION) return nullptr;
    const auto typeId = static_cast<int32_t>(QfReadLittleEndian32(header + 4));
    QfAnimScheme* scheme = QfAnimGetScheme(typeId);
    if (!scheme) {
        QfErrorRecord(qfANIMPLUGINID, QfErrorMakeCode(qfERRANIMSCHEMEUNKNOWN, "Scheme %d", typeId));
        return nullptr;
    }
    const auto count = static_cast<int32_t>(QfReadLittleEndian32(header + 8));
    const auto flags = static_cast<int32_t>(QfReadLittleEndian32(header + 12));
    const uint32_t durationBits = QfReadLittleEndian32(header + 16);
    float duration;
    // The duration word is read as the bits of a float, not converted from an integer.
    __builtin_memcpy(&duration, &durationBits, 4);
    // A duration that is not a positive number cannot wrap: a player would
    // loop on it for ever.
    if (count < 0 || !std::isfinite(duration) || duration <= 0.0f) {
        RecordAnimBadData("Key count or duration");
        return nullptr;
    }
    // The keys must fit the chunk before anything is sized from their count.
    QfAnimation probe{scheme, 1, flags, duration, nullptr, nullptr};
    // A one-key probe gives the scheme's stream bytes per key. For example, with 1000 keys of 36
    // bytes and a length of 20 + 3600, 36000 exceeds 3600 and the read is refused. The 64-bit
    // product cannot overflow. A size that is not positive skips both bounds.
    const int64_t keyBytes = scheme->streamSize(&probe);
    // The chunk's length may lie: the bytes the stream really has left bound
    // the keys as well.
    if (keyBytes > 0 && (static_cast<int64_t>(count) * keyBytes > static_cast<int64_t>(length - kAnimHeaderBytes) ||
                         !QfStreamHolds(stream, static_cast<uint64_t>(count), static_cast<uint64_t>(keyBytes)))) {
        RecordAnimBadData("Keys beyond the chunk");
        return nullptr;
    }
    QfAnimation* animation = AllocateAnimation(scheme, count, flags, duration);
    if (!animation) return nullptr;
    // A failed scheme read frees the block but records no error here.
    if (!scheme->streamRead(stream, animation)) {
        QfFree(animation);
        return nullptr;
    }
    if (!AnimKeysInRange(animation)) {
        RecordAnimBadData("Key time or previous key");
        QfFree(animation);
        return nullptr;
    }
    return animation;
}

QfAnimation* QfAnimationReadFile(const char* path) {
    QfStream* stream = QfStreamOpen(qfSTREAMFILENAME, qfSTREAMREAD, path);
    if (!stream) return nullptr;
    QfAnimation* animation = nullptr;
    uint32_t length = 0;
    // When the chunk is missing, the result stays null. The stream is closed on every path after a
    // successful open.
    if (QfStreamFindChunk(stream, qfCHUNKANIMATION, &length, nullptr)) {
        animation = QfAnimationStreamRead(stream, length);
    }
    QfStreamClose(stream, nullptr);
    return animation;
}

int32_t QfAnimationStreamGetSize(const QfAnimation* animation) {
    // The 20 header bytes plus whatever the scheme reports for the keys.
    return static_cast<int32_t>(kAnimHeaderBytes) + animation->scheme->streamSize(animation);
}

QfStream* QfAnimationStreamWrite(QfStream* stream, const QfAnimation* animation) {
    const int32_t words[4] = {qfANIMFILEVERSION, animation->scheme->typeId, animation->keyFrameCount,
                              animation->flags};
    // The four integer words are written first, then the duration as a real, then the keys through
    // the scheme. This matches the 20-byte header that QfAnimationStreamRead expects.
    if (!QfStreamWriteInt32(stream, words, sizeof words)) return nullptr;
    if (!QfStreamWriteReal32(stream, &animation->duration, 4)) return nullptr;
    return animation->scheme->streamWrite(stream, animation) ? stream : nullptr;
}
