// Reading the frame-list chunk with which clumps store their hierarchies.
#include <bit>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"

namespace {

// Each record holds twelve little-endian floats at bytes 0 to 47 (the right, up, at and pos rows,
// three floats each) and the parent index at byte 48. Records follow one another every 56 bytes.
constexpr std::int32_t kRecordBytes = 56;
// Passed to QfMalloc as the memory hint for the frame pointer array.
constexpr std::uint32_t kFrameHint = 0x3000E;

// Destroys every frame made so far, children before parents.
void DestroyFrames(QfFrame** frames, std::int32_t made) {
    // Every parent index is lower than its child's, so walking from the last index down destroys
    // children before their parents.
    for (std::int32_t i = made - 1; i >= 0; --i) {
        QfFrameDestroy(frames[i]);
    }
}

// Decodes the four bytes as little-endian, whatever the host's byte order.
std::int32_t Int32At(const std::uint8_t* bytes) {
    return static_cast<std::int32_t>(QfReadLittleEndian32(bytes));
}

// The float's bits are reinterpreted as they are, not converted from an integer value.
float Real32At(const std::uint8_t* bytes) { return std::bit_cast<float>(QfReadLittleEndian32(bytes)); }

// Undoes a partial read by destroying frames[0] up to frames[made - 1] and freeing the pointer
// array. The caller's list is not written on any failure path.
void Fail(QfFrame** frames, std::int32_t made) {
    DestroyFrames(frames, made);
    if (frames != nullptr) {
        QfFree(frames);
    }
}

} // namespace

QfFrameList* QfFrameListStreamRead(QfStream* stream, QfFrameList* list) {
    std::uint32_t length = 0, version = 0;
    // The search refuses versions outside the supported range.
    if (!QfStreamFindChunk(stream, qfCHUNKSTRUCT, &length, &version)) {
        return nullptr;
    }
    std::uint8_t countBytes[4];
    if (QfStreamRead(stream, countBytes, 4) != 4) {
        return nullptr;
    }
    // Example: a chunk length of 116 leaves 112 bytes after the count, which is room for two
    // 56-byte records, so a count of 3 (168 bytes) is refused.
    const std::int32_t count = Int32At(countBytes);
    // The records must fit the chunk: this bounds the count before anything
    // is allocated.
    if (count < 0 || length < 4 || static_cast<std::uint64_t>(count) * kRecordBytes > length - 4) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Frame count %d does not fit the chunk", count));
        return nullptr;
    }
    // Nor may it outrun what the stream really holds: the declared length
    // may lie.
    if (!QfStreamHolds(stream, static_cast<std::uint64_t>(count), kRecordBytes)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Frame count %d beyond the stream's end", count));
        return nullptr;
    }
    QfFrame** frames = nullptr;
    // With a count of 0 no array is allocated: frames stays null, both loops are skipped and the
    // list comes back empty.
    if (count > 0) {
        frames = static_cast<QfFrame**>(QfMalloc(sizeof(QfFrame*) * static_cast<std::size_t>(count), kFrameHint));
        if (frames == nullptr) {
            QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Frame list of %d frames", count));
            return nullptr;
        }
    }
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t record[kRecordBytes];
        if (QfStreamRead(stream, record, kRecordBytes) != kRecordBytes) {
            // Only the i frames made so far exist, so only those are destroyed.
            Fail(frames, i);
            return nullptr;
        }
        // Example: frame 2 may name -1 (a root), 0 or 1.
        const std::int32_t parent = Int32At(record + 48);
        if (parent < -1 || parent >= i) {
            // Only earlier frames can be parents: this also rules out cycles.
            QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Frame %d names parent %d", i, parent));
            Fail(frames, i);
            return nullptr;
        }
        QfFrame* frame = QfFrameCreate();
        if (frame == nullptr) {
            Fail(frames, i);
            return nullptr;
        }
        frames[i] = frame;
        QfMatrix* m = &frame->modelling;
        QfVector3* rows[4] = {&m->right, &m->up, &m->at, &m->pos};
        for (int r = 0; r < 4; ++r) {
            rows[r]->x = Real32At(record + 12 * r);
            rows[r]->y = Real32At(record + 12 * r + 4);
            rows[r]->z = Real32At(record + 12 * r + 8);
        }
        // Both flags are cleared even when the matrix read is the identity. Orthonormal is set
        // again only within a 0.01 tolerance and a determinant of at least 0.99, so a mirrored
        // matrix (negative determinant) stays unmarked.
        m->flags &= ~(qfMATRIXORTHONORMAL | qfMATRIXIDENTITY);
        if (QfMatrixNormalError(m) <= 0.01f && QfMatrixOrthogonalError(m) <= 0.01f &&
            QfMatrixDeterminant(m) >= 0.99f) {
            m->flags |= qfMATRIXORTHONORMAL;
        }
        if (parent >= 0) {
            // The result is ignored: the parent check above already rules out the cycle case that
            // QfFrameAddChild refuses.
            QfFrameAddChild(frames[parent], frame);
        }
    }
    // Extensions are read only after every record, one set per frame in index order.
    for (std::int32_t i = 0; i < count; ++i) {
        if (QfPluginRegistryReadExtensions(&QfFrameRegistry, stream, frames[i]) == nullptr) {
            // Every frame exists by now, so all count of them are destroyed.
            Fail(frames, count);
            return nullptr;
        }
        if (frames[i]->object.parent == nullptr) {
            // MarkDirty sets the root's world bits, so the next QfFrameSyncDirty recomputes world
            // matrices down the whole hierarchy.
            QfFrameMarkDirty(frames[i]);
        }
    }
    // The list is written only on success. It receives the pointer array, which stays the caller's
    // until QfFrameListDeinit.
    list->frames = frames;
    list->count = count;
    return list;
}

QfFrameList* QfFrameListDeinit(QfFrameList* list) {
    // A zero count means no array was allocated by the read, so there is nothing to free. The
    // frames themselves are not destroyed here.
    if (list->count != 0) {
        QfFree(list->frames);
    }
    list->frames = nullptr;
    list->count = 0;
    return list;
}
