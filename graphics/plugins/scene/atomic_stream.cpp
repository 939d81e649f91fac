// Reading an atomic chunk (type 20): the struct naming its frame and
// geometry, an inline geometry when the clump has no geometry list, the
// extensions.
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/streams/stream.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/scene/pipeline_owner.h"
#include "graphics/plugins/scene/scene_stream.h"
#include "graphics/plugins/world/world_ids.h"

namespace {

// The frame index is in bytes 0-3, the geometry index in 4-7, and the flags byte at 8; a longer
// struct is refused.
constexpr size_t kAtomicStructBytes = 16;

QfAtomic* Fail(QfAtomic* atomic) {
    // Clears the pipeline owner holder before destroying, so a claim from a half-read atomic is
    // not left behind.
    QfAtomicPipelineOwner = QfPipelineOwnerHolder{0, 0};
    if (atomic) QfAtomicDestroy(atomic);
    return nullptr;
}

// Records bad data and answers null; each caller reaches this before any atomic exists.
QfAtomic* Refuse(const char* message, int64_t value) {
    QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRWORLDBADDATA, message, value));
    return nullptr;
}

}  // namespace

QfAtomic* QfAtomicStreamRead(QfStream* stream, const QfFrameList* frames, QfGeometry* const* geometries,
                             int32_t numGeometries) {
    uint8_t record[kAtomicStructBytes];
    uint32_t length = 0;
    if (!QfSceneReadStruct(stream, record, sizeof record, &length)) return nullptr;
    if (length > kAtomicStructBytes) return Refuse("Atomic struct of %lld bytes", length);
    const int32_t frameIndex = QfSceneInt32(record);
    const int32_t geometryIndex = QfSceneInt32(record + 4);
    // A null frame list counts as zero frames.
    const int32_t frameCount = frames ? frames->count : 0;
    // Indices name entries of the clump's lists; anything else would read
    // past them.
    if (frameCount > 0 && (frameIndex < 0 || frameIndex >= frameCount)) {
        return Refuse("Atomic names frame %lld", frameIndex);
    }
    if (numGeometries > 0 && (geometryIndex < 0 || geometryIndex >= numGeometries)) {
        return Refuse("Atomic names geometry %lld", geometryIndex);
    }
    QfAtomic* atomic = QfAtomicCreate();
    if (!atomic) return nullptr;
    // The stored flags byte replaces the 0x05 set at creation.
    atomic->object.object.flags = record[8];
    if (frameCount > 0) QfAtomicSetFrame(atomic, frames->frames[frameIndex]);
    if (numGeometries > 0) {
        // Flags 0 copy the local sphere from morph target 0 and mark the frame if the atomic is in
        // a world.
        QfAtomicSetGeometry(atomic, geometries[geometryIndex], 0);
    } else {
        if (!QfStreamFindChunk(stream, qfCHUNKGEOMETRY, nullptr, nullptr)) return Fail(atomic);
        QfGeometry* geometry = QfGeometryStreamRead(stream);
        if (!geometry) return Fail(atomic);
        QfAtomicSetGeometry(atomic, geometry, 0);
        QfGeometryDestroy(geometry);  // the atomic holds its own reference
    }
    // Cleared before the extensions are read, so only this atomic's extensions fill the holder
    // that is claimed afterwards.
    QfAtomicPipelineOwner = QfPipelineOwnerHolder{0, 0};
    if (!QfPluginRegistryReadExtensions(&QfAtomicRegistry, stream, atomic)) return Fail(atomic);
    QfPipelineOwnerClaim(&QfAtomicRegistry, &QfAtomicPipelineOwner, atomic);
    return atomic;
}
