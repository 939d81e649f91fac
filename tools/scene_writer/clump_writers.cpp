// Writers of atomics, cameras, frame lists and clumps.
#include <algorithm>
#include <cstddef>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/scene/light.h"
#include "tools/scene_writer/scene_writers.h"

namespace qfscene {

namespace {

// Appends the object's extension chunk as the registry's writer produces it; false when that
// writer returns null or the stream fails.
bool Extensions(ChunkWriter& out, QfPluginRegistry* registry, const void* object) {
    return out.Engine([&](QfStream* stream) {
        return QfPluginRegistryWriteExtensions(registry, stream, object) != nullptr;
    });
}

// Children oldest first: the reader adds each as the newest, so the
// hierarchy it builds has the children in the order the writer found.
void CollectFrames(QfFrame* frame, std::vector<QfFrame*>* frames) {
    frames->push_back(frame);
    std::vector<QfFrame*> children;
    for (QfFrame* child = frame->child; child; child = child->next) children.push_back(child);
    // Recursing from the last child in the child/next list back to the first puts each frame
    // before all its descendants, with siblings in reverse of that list.
    for (auto at = children.rbegin(); at != children.rend(); ++at) CollectFrames(*at, frames);
}

int32_t IndexOf(const std::vector<QfFrame*>& frames, const QfFrame* frame) {
    const auto at = std::find(frames.begin(), frames.end(), frame);
    // A frame not in the list, null included, maps to index 0, the first frame.
    return at == frames.end() ? 0 : static_cast<int32_t>(at - frames.begin());
}

// The objects of a clump list, tail first.
template <typename T>
std::vector<T*> TailFirst(const QfLink* head, size_t linkOffset) {
    std::vector<T*> objects;
    // Walks prev from the sentinel head, which is not itself an object, and subtracts the link
    // member's offset to reach each containing object; an empty list gives an empty vector.
    for (QfLink* link = head->prev; link != head; link = link->prev) {
        objects.push_back(reinterpret_cast<T*>(reinterpret_cast<char*>(link) - linkOffset));
    }
    return objects;
}

void FrameIndexStruct(ChunkWriter& out, const std::vector<QfFrame*>& frames, QfFramedObject* object) {
    // A one-integer struct chunk naming the object's frame, written before each light and camera
    // of a clump.
    out.Begin(qfCHUNKSTRUCT).I32(IndexOf(frames, QfObjectGetFrame(object))).End();
}

}  // namespace

bool WriteAtomic(ChunkWriter& out, const QfAtomic* atomic, int32_t frameIndex, int32_t geometryIndex) {
    out.Begin(qfCHUNKATOMIC);
    out.Begin(qfCHUNKSTRUCT);
    // A negative geometryIndex means the geometry follows inline, so the struct stores 0 in its
    // place.
    out.I32(frameIndex).I32(geometryIndex < 0 ? 0 : geometryIndex).U32(atomic->object.object.flags).U32(0);
    out.End();
    // Fails when inline geometry is wanted but the atomic has none; the End below still runs, so
    // the chunk brackets stay balanced.
    bool ok = geometryIndex >= 0 || (atomic->geometry && WriteGeometry(out, atomic->geometry));
    ok = ok && Extensions(out, &QfAtomicRegistry, atomic);
    out.End();
    return ok && out.ok();
}

bool WriteCamera(ChunkWriter& out, const QfCamera* camera) {
    out.Begin(qfCHUNKCAMERA);
    out.Begin(qfCHUNKSTRUCT);
    out.F32(camera->viewWindow.x).F32(camera->viewWindow.y).F32(camera->viewOffset.x).F32(camera->viewOffset.y);
    out.F32(camera->nearPlane).F32(camera->farPlane).F32(camera->fogPlane).I32(camera->projection);
    out.End();
    const bool ok = Extensions(out, &QfCameraRegistry, camera);
    out.End();
    return ok && out.ok();
}

bool WriteFrameList(ChunkWriter& out, QfFrame* root, std::vector<QfFrame*>* frames) {
    frames->clear();
    if (root) CollectFrames(root, frames);
    out.Begin(qfCHUNKFRAMELIST);
    out.Begin(qfCHUNKSTRUCT);
    out.I32(static_cast<int32_t>(frames->size()));
    for (const QfFrame* frame : *frames) {
        const QfMatrix& m = frame->modelling;
        for (const QfVector3* row : {&m.right, &m.up, &m.at, &m.pos}) out.F32(row->x).F32(row->y).F32(row->z);
        // A list written from a frame inside a larger tree starts a tree of
        // its own: its first frame's parent is not in the list.
        const QfFrame* parent = QfFrameGetParent(frame);
        const bool listed = parent && std::find(frames->begin(), frames->end(), parent) != frames->end();
        // Each record is 4 rows of 3 floats plus two words, 56 bytes. For a root at frames[0] with
        // one child, the child's parent index is 0 and the root's is -1.
        out.I32(listed ? IndexOf(*frames, parent) : -1).U32(0);
    }
    out.End();
    bool ok = true;
    // After the first failure, the remaining frames get no extension chunk.
    for (const QfFrame* frame : *frames) ok = ok && Extensions(out, &QfFrameRegistry, frame);
    out.End();
    return ok && out.ok();
}

bool WriteClump(ChunkWriter& out, const QfClump* clump, bool inlineGeometries) {
    // The light and camera lists are kept as raw links; their objects are recovered from the links
    // further down.
    const auto atomics = TailFirst<QfAtomic>(&clump->atomicList, offsetof(QfAtomic, inClumpLink));
    const auto lightLinks = TailFirst<QfLink>(&clump->lightList, 0);
    const auto cameraLinks = TailFirst<QfLink>(&clump->cameraList, 0);
    out.Begin(qfCHUNKCLUMP);
    out.Begin(qfCHUNKSTRUCT);
    out.I32(static_cast<int32_t>(atomics.size()))
        .I32(static_cast<int32_t>(lightLinks.size()))
        .I32(static_cast<int32_t>(cameraLinks.size()));
    out.End();
    std::vector<QfFrame*> frames;
    bool ok = WriteFrameList(out, QfClumpGetFrame(clump), &frames);
    std::vector<const QfGeometry*> geometries;
    // Distinct geometries are listed in first-seen atomic order, so two atomics sharing one
    // geometry list it once.
    if (!inlineGeometries) {
        for (const QfAtomic* atomic : atomics) {
            if (atomic->geometry &&
                std::find(geometries.begin(), geometries.end(), atomic->geometry) == geometries.end()) {
                geometries.push_back(atomic->geometry);
            }
        }
    }
    out.Begin(qfCHUNKGEOMETRYLIST);
    out.Begin(qfCHUNKSTRUCT).I32(static_cast<int32_t>(geometries.size())).End();
    for (const QfGeometry* geometry : geometries) ok = ok && WriteGeometry(out, geometry);
    out.End();
    for (const QfAtomic* atomic : atomics) {
        const auto at = std::find(geometries.begin(), geometries.end(), atomic->geometry);
        // With inline geometries every atomic gets -1, so WriteAtomic writes its geometry itself;
        // otherwise the index is its position in the geometry list just written.
        const int32_t index = inlineGeometries ? -1 : static_cast<int32_t>(at - geometries.begin());
        ok = ok && WriteAtomic(out, atomic, IndexOf(frames, QfAtomicGetFrame(atomic)), index);
    }
    const size_t linkAt = offsetof(QfClumpLink, inClumpLink);
    for (QfLink* link : lightLinks) {
        // The link sits at linkAt inside a clump link record, and that record sits at
        // QfClumpLinkLightOffset inside the light, so both offsets are subtracted.
        auto* light = reinterpret_cast<QfLight*>(reinterpret_cast<char*>(link) - linkAt - QfClumpLinkLightOffset);
        FrameIndexStruct(out, frames, &light->object);
        ok = ok && WriteLight(out, light);
    }
    for (QfLink* link : cameraLinks) {
        auto* camera = reinterpret_cast<QfCamera*>(reinterpret_cast<char*>(link) - linkAt - QfClumpLinkCameraOffset);
        FrameIndexStruct(out, frames, &camera->object);
        ok = ok && WriteCamera(out, camera);
    }
    // Once ok is false, later object writers and the extension chunk are skipped, while the End
    // calls still run.
    ok = ok && Extensions(out, &QfClumpRegistry, clump);
    out.End();
    return ok && out.ok();
}

}  // namespace qfscene
