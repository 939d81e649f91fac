// The two all-in-one node definitions and their bodies: the object's
// device-ready form made current (rebuilt when its meshes changed, refreshed
// when its data changed), then lights, transform and drawing.
#include "graphics/d3d9/world_renderer/all_in_one_nodes.h"

#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/pipelines/pipeline.h"
#include "graphics/core/memory/resources.h"
#include "graphics/d3d9/world_renderer/lights.h"
#include "graphics/d3d9/world_renderer/scene_services.h"
#include "graphics/d3d9/state/state_cache.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/world/world.h"

namespace {

// The node's private data is one callback record; both definitions give its size, so each node
// carries its own four callbacks.
QfD3D9AllInOneNodeCallbacks* Callbacks(QfPipelineNode* node) {
    return static_cast<QfD3D9AllInOneNodeCallbacks*>(node->privateData);
}

// Name, body and init are filled in, with the remaining hooks null or zero; the sector definition
// below follows the same layout.
QfPipelineNodeDefinition atomicNode = {
    "nodeD3D9AtomicAllInOne.ovx", QfD3D9AtomicAllInOneNodeBody, nullptr, nullptr, QfD3D9AtomicAllInOneNodeInit,
    nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
    static_cast<int32_t>(sizeof(QfD3D9AllInOneNodeCallbacks)), 0, 0};

QfPipelineNodeDefinition sectorNode = {
    "nodeD3D9WorldSectorAllInOne.ovx", QfD3D9WorldSectorAllInOneNodeBody, nullptr, nullptr,
    QfD3D9WorldSectorAllInOneNodeInit, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
    static_cast<int32_t>(sizeof(QfD3D9AllInOneNodeCallbacks)), 0, 0};

// Compares squared length with 0.9 to 1.1, so lengths outside about 0.949 to 1.049 count: a scale
// of 1.1 gives 1.21 and counts, while 1.02 gives 1.0404 and does not.
bool OutsideUnit(const QfVector3& v) {
    const float s = v.x * v.x + v.y * v.y + v.z * v.z;
    return s < 0.9f || s > 1.1f;
}

// Scaled transforms lengthen normals; the device renormalises them only
// when told to.
void NormaliseNormalsFor(const QfMatrix* m) {
    DWORD lighting = FALSE;
    // Reads the wanted value, so lighting switched on but not yet flushed counts.
    QfD3D9RenderStateGet(D3DRS_LIGHTING, &lighting);
    // Identity and flagged-normal matrices skip the length tests. The state is set on every call,
    // and the deferred cache makes a repeated value free.
    const bool on = lighting && m != nullptr && !(m->flags & (qfMATRIXIDENTITY | qfMATRIXNORMAL)) &&
                    (OutsideUnit(m->right) || OutsideUnit(m->up) || OutsideUnit(m->at));
    QfD3D9RenderStateSet(D3DRS_NORMALIZENORMALS, on ? TRUE : FALSE);
}

// The object's header made current: kept and refreshed while its serial
// holds, else built again. Null when building failed.
QfResourcesEntry* CurrentHeader(void* object, void* owner, int32_t kind, QfResourcesEntry** slot,
                                const QfMeshHeader* mesh, const QfD3D9AllInOneNodeCallbacks* cb, bool heap,
                                bool* rebuilt) {
    QfResourcesEntry* entry = *slot;
    *rebuilt = false;
    // The header keeps the mesh serial it was built from; a match means the meshes are unchanged
    // and the header is kept.
    if (entry != nullptr && QfD3D9InstancedMeshHeaderOf(entry)->serial == mesh->serialNum) return entry;
    // The stale header is freed before a new one is built for the same slot.
    if (entry != nullptr) QfResourcesFreeEntry(entry);
    *rebuilt = true;
    // The rebuilt flag lets the caller skip reinstancing and marking a fresh header as used.
    return QfD3D9InstancedMeshHeaderCreate(object, owner, kind, slot, mesh, cb->instance, heap ? 1 : 0);
}

}  // namespace

// Answers the same static definition on every call, shared by each pipeline that uses it.
QfPipelineNodeDefinition* QfD3D9AtomicAllInOneNodeGet() { return &atomicNode; }
QfPipelineNodeDefinition* QfD3D9WorldSectorAllInOneNodeGet() { return &sectorNode; }

// Atomics get all four default callbacks; plug-ins may replace instance and render afterwards
// through the setters below.
int32_t QfD3D9AtomicAllInOneNodeInit(QfPipelineNode* node, QfPipeline*) {
    *Callbacks(node) = QfD3D9AllInOneNodeCallbacks{QfD3D9AtomicInstanceCallback, QfD3D9AtomicReinstanceCallback,
                                                   QfD3D9AtomicLightingSetup, QfD3D9DefaultRenderCallback};
    return 1;
}

// Sectors get no reinstance callback, so a kept sector header is never refreshed, only rebuilt
// when its mesh serial changes.
int32_t QfD3D9WorldSectorAllInOneNodeInit(QfPipelineNode* node, QfPipeline*) {
    *Callbacks(node) = QfD3D9AllInOneNodeCallbacks{QfD3D9WorldSectorInstanceCallback, nullptr,
                                                   QfD3D9WorldSectorLightingCallback, QfD3D9DefaultRenderCallback};
    return 1;
}

QfD3D9InstanceCallback QfD3D9AllInOneNodeInstanceCallbackGet(QfPipelineNode* node) {
    return Callbacks(node)->instance;
}

void QfD3D9AllInOneNodeInstanceCallbackSet(QfPipelineNode* node, QfD3D9InstanceCallback callback) {
    Callbacks(node)->instance = callback;
}

void QfD3D9AllInOneNodeRenderCallbackSet(QfPipelineNode* node, QfD3D9RenderCallback callback) {
    Callbacks(node)->render = callback;
}

int32_t QfD3D9AtomicAllInOneNodeBody(QfPipelineNode* node, const QfPipelineNodeParameters* parameters) {
    auto* atomic = static_cast<QfAtomic*>(parameters->data);
    QfGeometry* geometry = atomic->geometry;
    // Geometry with nothing to draw answers 1 without instancing or touching device state.
    if (geometry == nullptr || geometry->numVertices == 0 || geometry->mesh == nullptr ||
        geometry->mesh->numMeshes == 0) {
        return 1;
    }
    const QfD3D9AllInOneNodeCallbacks* cb = Callbacks(node);
    const uint32_t flags = geometry->flags;
    const bool morphs = geometry->numMorphTargets > 1;
    QfResourcesEntry* entry = nullptr;
    // Native geometry already carries its device-ready header, which is used as is and neither
    // rebuilt nor refreshed here.
    if (flags & qfD3D9FORMATNATIVE) {
        entry = geometry->repEntry;  // read with the geometry
        if (entry == nullptr) return 1;
    } else {
        const bool shared = !morphs;  // each morphing atomic has streams of its own
        // Non-morphing atomics share one header through the geometry, so atomics of one geometry
        // instance it once; morphing atomics keep their own in the atomic.
        QfResourcesEntry** slot = shared ? &geometry->repEntry : &atomic->repEntry;
        void* owner = shared ? static_cast<void*>(geometry) : static_cast<void*>(atomic);
        bool rebuilt = false;
        entry = CurrentHeader(atomic, owner, qfD3D9OBJECTATOMIC, slot, geometry->mesh, cb,
                              (flags & qfD3D9FORMATINSTANCEONLY) != 0, &rebuilt);
        // A failed build answers 0 and nothing is drawn.
        if (entry == nullptr) return 0;
        if (!rebuilt) {
            // A kept header is refreshed when the geometry was locked since it was last instanced,
            // and on every call while it morphs. A failed refresh frees the header, so the next
            // call rebuilds it.
            if ((geometry->lockedSinceLastInst != 0 || morphs) && cb->reinstance != nullptr &&
                !cb->reinstance(atomic, QfD3D9InstancedMeshHeaderOf(entry), cb->instance)) {
                QfResourcesFreeEntry(entry);
                return 0;
            }
            atomic->interpolator.flags &= ~1;
            QfResourcesUseEntry(entry);
        }
        // Cleared after both building and refreshing, so each lock is acted on once.
        geometry->lockedSinceLastInst = 0;
    }
    // Instance-only objects stop once their header is current: nothing is lit, transformed or
    // drawn.
    if (flags & qfD3D9FORMATINSTANCEONLY) return 1;
    // Lighting runs before the normalise test below, which reads D3DRS_LIGHTING as this callback
    // leaves it.
    if (cb->lighting != nullptr) cb->lighting(atomic);
    // An atomic without a frame is drawn with the identity world.
    const QfMatrix* matrix = QfAtomicGetFrame(atomic) != nullptr ? QfFrameGetWorldMatrix(QfAtomicGetFrame(atomic))
                                                                   : nullptr;
    QfD3D9WorldTransformSet(matrix);
    // Uses the same matrix as the world transform, so renormalising follows the scale just set.
    NormaliseNormalsFor(matrix);
    if (cb->render != nullptr) cb->render(entry, atomic, qfD3D9OBJECTATOMIC, flags);
    return 1;
}

int32_t QfD3D9WorldSectorAllInOneNodeBody(QfPipelineNode* node, const QfPipelineNodeParameters* parameters) {
    auto* sector = static_cast<QfWorldSector*>(parameters->data);
    if (sector->numVertices == 0 || sector->mesh == nullptr || sector->mesh->numMeshes == 0) return 1;
    const QfD3D9SceneServices* scene = QfD3D9Scene();
    // The owning world comes from the scene services; without them, or without a world, the sector
    // is skipped and the call answers 1.
    const auto* world = static_cast<const QfWorld*>(scene != nullptr ? scene->sectorWorld(sector) : nullptr);
    if (world == nullptr) return 1;
    const QfD3D9AllInOneNodeCallbacks* cb = Callbacks(node);
    // Format flags come from the world, so every sector of one world takes the same native and
    // instance-only paths.
    const uint32_t flags = world->flags;
    QfResourcesEntry* entry = sector->repEntry;
    if (flags & qfD3D9FORMATNATIVE) {
        if (entry == nullptr) return 1;
    } else {
        bool rebuilt = false;
        // The sector is both the object and the owner of its header.
        entry = CurrentHeader(sector, sector, qfD3D9OBJECTSECTOR, &sector->repEntry, sector->mesh, cb,
                              (flags & qfD3D9FORMATINSTANCEONLY) != 0, &rebuilt);
        if (entry == nullptr) return 0;
        if (!rebuilt) QfResourcesUseEntry(entry);
    }
    if (flags & qfD3D9FORMATINSTANCEONLY) return 1;
    if (cb->lighting != nullptr) cb->lighting(sector);
    // Sectors are drawn with the identity world, so their normals are never scaled and
    // renormalising is switched off.
    QfD3D9WorldTransformSet(nullptr);
    QfD3D9RenderStateSet(D3DRS_NORMALIZENORMALS, FALSE);
    if (cb->render != nullptr) cb->render(entry, sector, qfD3D9OBJECTSECTOR, flags);
    return 1;
}
