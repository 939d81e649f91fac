// Reading a clump chunk (type 16): counts, the frame list, the geometry
// list, the atomics, lights and cameras with the frames they hang on, the
// extensions. Objects join the clump as they are read, so a failure at any
// point is undone by destroying the clump.
#include <cstddef>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/streams/stream.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/scene/scene_stream.h"
#include "graphics/plugins/world/world_ids.h"

namespace {

constexpr size_t kClumpStructBytes = 12;
constexpr uint32_t kGeometryListHint = QfMemoryHint(qfMEMHINTTEMPORARY, 26);

bool Refuse(const char* message, int64_t value) {
    QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRWORLDBADDATA, message, value));
    return false;
}

struct GeometryList {
    QfGeometry** geometries = nullptr;
    int32_t count = 0;  // read so far
};

void ReleaseGeometries(GeometryList* list) {
    for (int32_t i = 0; i < list->count; ++i) QfGeometryDestroy(list->geometries[i]);
    QfFree(list->geometries);
    *list = GeometryList{};
}

bool ReadGeometryList(QfStream* stream, GeometryList* list) {
    uint32_t length = 0;
    if (!QfStreamFindChunk(stream, qfCHUNKGEOMETRYLIST, &length, nullptr)) return false;
    uint8_t countBytes[4];
    uint32_t structLength = 0;
    if (!QfSceneReadStruct(stream, countBytes, sizeof countBytes, &structLength)) return false;
    const int32_t count = QfSceneInt32(countBytes);
    // Each geometry takes at least a chunk header: the count must fit the
    // list's chunk, and the stream (the chunk's length may lie), before it
    // sizes an allocation.
    const uint64_t room = length >= qfCHUNKHEADERSIZE + structLength ? length - qfCHUNKHEADERSIZE - structLength : 0;
    if (count < 0 || static_cast<uint64_t>(count) * qfCHUNKHEADERSIZE > room ||
        !QfStreamHolds(stream, static_cast<uint64_t>(count), qfCHUNKHEADERSIZE)) {
        return Refuse("Geometry list of %lld geometries", count);
    }
    if (count == 0) return true;
    list->geometries = static_cast<QfGeometry**>(QfMalloc(sizeof(QfGeometry*) * static_cast<size_t>(count), kGeometryListHint));
    if (!list->geometries) {
        QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRNOMEMORY, "Geometry list of %d", count));
        return false;
    }
    while (list->count < count) {
        if (!QfStreamFindChunk(stream, qfCHUNKGEOMETRY, nullptr, nullptr)) return false;
        QfGeometry* geometry = QfGeometryStreamRead(stream);
        if (!geometry) return false;
        list->geometries[list->count++] = geometry;
    }
    return true;
}

// The frame a light or camera hangs on; -1 in *index when there are no
// frames. False for an index outside the list.
bool ReadFrameIndex(QfStream* stream, const QfFrameList* frames, QfFrame** frame) {
    uint8_t bytes[4];
    if (!QfSceneReadStruct(stream, bytes, sizeof bytes, nullptr)) return false;
    const int32_t index = QfSceneInt32(bytes);
    *frame = nullptr;
    if (frames->count == 0) return true;
    if (index < 0 || index >= frames->count) return Refuse("Clump object names frame %lld", index);
    *frame = frames->frames[index];
    return true;
}

bool ReadBody(QfStream* stream, QfClump* clump, const int32_t counts[3], QfFrameList* frames,
              GeometryList* geometries) {
    if (!QfStreamFindChunk(stream, qfCHUNKFRAMELIST, nullptr, nullptr)) return false;
    if (!QfFrameListStreamRead(stream, frames)) return false;
    if (frames->count > 0) QfClumpSetFrame(clump, frames->frames[0]);
    // Every frame must hang below frame 0: the clump destroys only that
    // hierarchy, so a second root would be lost.
    for (int32_t i = 1; i < frames->count; ++i) {
        if (!QfFrameGetParent(frames->frames[i])) {
            // Not in the clump's hierarchy: destroy it here.
            for (int32_t j = frames->count - 1; j >= 1; --j) {
                if (QfFrameGetRoot(frames->frames[j]) != frames->frames[0]) QfFrameDestroy(frames->frames[j]);
            }
            return Refuse("Frame %lld of a clump has no parent", i);
        }
    }
    if (!ReadGeometryList(stream, geometries)) return false;
    for (int32_t i = 0; i < counts[0]; ++i) {
        if (!QfStreamFindChunk(stream, qfCHUNKATOMIC, nullptr, nullptr)) return false;
        QfAtomic* atomic = QfAtomicStreamRead(stream, frames, geometries->geometries, geometries->count);
        if (!atomic) return false;
        QfClumpAddAtomic(clump, atomic);
    }
    for (int32_t i = 0; i < counts[1]; ++i) {
        QfFrame* frame = nullptr;
        if (!ReadFrameIndex(stream, frames, &frame)) return false;
        if (!QfStreamFindChunk(stream, qfCHUNKLIGHT, nullptr, nullptr)) return false;
        QfLight* light = QfLightStreamRead(stream);
        if (!light) return false;
        if (frame) QfObjectSetFrame(&light->object, frame);
        QfClumpAddLight(clump, light);
    }
    for (int32_t i = 0; i < counts[2]; ++i) {
        QfFrame* frame = nullptr;
        if (!ReadFrameIndex(stream, frames, &frame)) return false;
        if (!QfStreamFindChunk(stream, qfCHUNKCAMERA, nullptr, nullptr)) return false;
        QfCamera* camera = QfCameraStreamRead(stream);
        if (!camera) return false;
        if (frame) QfObjectSetFrame(&camera->object, frame);
        QfClumpAddCamera(clump, camera);
    }
    return true;
}

}  // namespace

QfClump* QfClumpStreamRead(QfStream* stream) {
    uint8_t record[kClumpStructBytes];
    uint32_t length = 0;
    if (!QfSceneReadStruct(stream, record, sizeof record, &length)) return nullptr;
    if (length < kClumpStructBytes) {
        Refuse("Clump struct of %lld bytes", length);
        return nullptr;
    }
    const int32_t counts[3] = {QfSceneInt32(record), QfSceneInt32(record + 4), QfSceneInt32(record + 8)};
    for (int32_t count : counts) {
        if (count < 0) {
            Refuse("Clump count %lld", count);
            return nullptr;
        }
    }
    QfClump* clump = QfClumpCreate();
    if (!clump) return nullptr;
    QfFrameList frames{nullptr, 0};
    GeometryList geometries;
    bool ok = ReadBody(stream, clump, counts, &frames, &geometries);
    ReleaseGeometries(&geometries);
    QfFrameListDeinit(&frames);
    ok = ok && QfPluginRegistryReadExtensions(&QfClumpRegistry, stream, clump) != nullptr;
    if (!ok) {
        QfClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}
