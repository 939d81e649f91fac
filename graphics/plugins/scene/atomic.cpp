// Atomic records: creation from the atomic pool, geometry references, the
// local and world bounding spheres, rendering.
#include "graphics/plugins/scene/atomic.h"

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/pipelines/pipeline.h"
#include "graphics/core/memory/resources.h"
#include "graphics/core/maths/vector.h"
#include "graphics/d3d9/world_renderer/world_renderer.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/world/world_ids.h"
#include "graphics/plugins/world/world_membership.h"
#include "graphics/plugins/world/world_modules.h"

// Hands out atomics from the module's atomic free list and runs plug-in constructors and
// destructors on them through QfAtomicRegistry, which is built from the size of QfAtomic. Each
// atomic holds at most one geometry reference, hangs on an optional frame, and keeps a local and a
// world bounding sphere. The local sphere is copied from morph target 0 when the geometry is set,
// or blended between two morph targets by the interpolator. SetFrame, interpolation and the sync
// callback only set the private world-bound flag, so the frame transform is applied lazily by the
// next world-sphere query. Rendering runs the atomic's own pipeline or the D3D9 default pipeline.
QfPluginRegistry QfAtomicRegistry = QfPluginRegistryMake(sizeof(QfAtomic));

namespace {

// Frame dirty only when membership will act on it: the atomic sits in a
// world and has a frame.
void MarkFrameIfInWorld(QfAtomic* atomic) {
    QfFrame* frame = QfAtomicGetFrame(atomic);
    if (frame && QfAtomicGetWorld(atomic)) QfFrameMarkDirty(frame);
}

float Largest(float a, float b) { return a > b ? a : b; }

float SquaredLength(const QfVector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

}  // namespace

QfAtomic* QfAtomicCreate() {
    // An empty pool records qfERRNOMEMORY and answers null, with nothing to undo.
    auto* atomic = static_cast<QfAtomic*>(QfFreeListEntryAlloc(QfAtomicModuleData()->atomicFreeList, qfHINTATOMIC));
    if (!atomic) {
        QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRNOMEMORY, "No atomic left in the pool"));
        return nullptr;
    }
    QfObjectInitialise(&atomic->object.object, qfOBJECTTYPEATOMIC, 0);
    // Starts as collision-tested and rendered (0x01 | 0x04 = 0x05); reading from a stream
    // overwrites this with the stored flags byte.
    atomic->object.object.flags = qfATOMICCOLLISIONTEST | qfATOMICRENDER;
    QfLinkInitialise(&atomic->object.inFrameList);
    atomic->object.sync = QfAtomicDefaultSyncCallback;
    atomic->repEntry = nullptr;
    atomic->geometry = nullptr;
    atomic->boundingSphere = QfSphere{};
    atomic->worldBoundingSphere = QfSphere{};
    atomic->clump = nullptr;
    QfLinkInitialise(&atomic->inClumpLink);
    atomic->renderCallBack = QfAtomicDefaultRenderCallback;
    // Flags 0x03 include qfATOMICINTERPOLATORDIRTYSPHERE (0x02), so the first sync or world-sphere
    // query interpolates; start and end targets are both 0, time and recipTime 1, position 0.
    atomic->interpolator = QfInterpolator{0x03, 0, 0, 1.0f, 1.0f, 0.0f};
    atomic->renderFrame = 0;
    QfLinkInitialise(&atomic->llWorldSectorsInAtomic);
    atomic->pipeline = nullptr;
    // Plug-in constructors run after every field has a defined value; on failure no geometry or
    // frame is attached yet, so the record goes straight back to the pool.
    if (!QfPluginRegistryInitObject(&QfAtomicRegistry, atomic)) {
        QfFreeListEntryFree(QfAtomicModuleData()->atomicFreeList, atomic);
        return nullptr;
    }
    return atomic;
}

int32_t QfAtomicDestroy(QfAtomic* atomic) {
    // Plug-in destructors run first, while the geometry, frame and clump link are still attached.
    QfPluginRegistryDeinitObject(&QfAtomicRegistry, atomic);
    if (atomic->repEntry) QfResourcesFreeEntry(atomic->repEntry);
    if (atomic->geometry) {
        // The frame is marked only while the atomic is in a world, before the geometry reference
        // is released.
        MarkFrameIfInWorld(atomic);
        QfGeometryDestroy(atomic->geometry);
    }
    QfObjectUnlinkFrame(&atomic->object);
    // A clump must not keep an entry for a record that goes back to the pool.
    QfLinkRemove(&atomic->inClumpLink);
    QfFreeListEntryFree(QfAtomicModuleData()->atomicFreeList, atomic);
    return 1;
}

QfAtomic* QfAtomicSetGeometry(QfAtomic* atomic, QfGeometry* geometry, uint32_t flags) {
    // Setting the current geometry again changes nothing and leaves the frame unmarked.
    if (geometry == atomic->geometry) return atomic;
    // The new reference is added before the old one is released, so a shared geometry is never
    // destroyed in between.
    if (geometry) QfGeometryAddRef(geometry);
    if (atomic->geometry) QfGeometryDestroy(atomic->geometry);
    atomic->geometry = geometry;
    // With bit 0x01 clear, the local sphere comes from morph target 0 (a null geometry keeps the
    // old sphere) and the frame is marked; with it set, both steps are skipped.
    if (!(flags & 0x01)) {
        if (geometry) atomic->boundingSphere = geometry->morphTarget[0].boundingSphere;
        MarkFrameIfInWorld(atomic);
    }
    return atomic;
}

QfAtomic* QfAtomicSetFrame(QfAtomic* atomic, QfFrame* frame) {
    QfObjectSetFrame(&atomic->object, frame);
    atomic->object.object.privateFlags |= qfATOMICPRIVATEWORLDBOUNDDIRTY;
    return atomic;
}

QfAtomic* QfAtomicInterpolateBoundingSphere(QfAtomic* atomic) {
    const QfGeometry* geometry = atomic->geometry;
    if (!geometry) return atomic;
    const int32_t n = geometry->numMorphTargets;
    const int32_t s = atomic->interpolator.startMorphTarget;
    const int32_t e = atomic->interpolator.endMorphTarget;
    // Both targets must index existing morph targets before either sphere is read.
    const bool inRange = s >= 0 && e >= 0 && s < n && e < n;
    if (inRange && s != e) {
        const QfSphere& a = geometry->morphTarget[s].boundingSphere;
        const QfSphere& b = geometry->morphTarget[e].boundingSphere;
        // Blend factor: position 0.5 with recipTime 1 gives f 0.5, so radii 2 and 4 give 3, and
        // each centre coordinate lands halfway.
        const float f = atomic->interpolator.position * atomic->interpolator.recipTime;
        atomic->boundingSphere.radius = a.radius + f * (b.radius - a.radius);
        atomic->boundingSphere.center.x = a.center.x + f * (b.center.x - a.center.x);
        atomic->boundingSphere.center.y = a.center.y + f * (b.center.y - a.center.y);
        atomic->boundingSphere.center.z = a.center.z + f * (b.center.z - a.center.z);
    } else {
        // Equal targets copy that target's sphere; out-of-range targets fall back to morph target
        // 0.
        atomic->boundingSphere = geometry->morphTarget[inRange ? s : 0].boundingSphere;
    }
    // Clearing the pending flag stops repeat interpolation, and the world-bound flag forces the
    // next query to retransform the new local sphere.
    atomic->interpolator.flags &= ~qfATOMICINTERPOLATORDIRTYSPHERE;
    atomic->object.object.privateFlags |= qfATOMICPRIVATEWORLDBOUNDDIRTY;
    return atomic;
}

const QfSphere* QfAtomicGetWorldBoundingSphere(QfAtomic* atomic) {
    // A pending interpolation is applied first so the world sphere comes from the current morph
    // state.
    if (atomic->interpolator.flags & qfATOMICINTERPOLATORDIRTYSPHERE) QfAtomicInterpolateBoundingSphere(atomic);
    QfFrame* frame = QfAtomicGetFrame(atomic);
    if (frame == nullptr) {
        // Not placed anywhere: the world is its own space.
        atomic->worldBoundingSphere = atomic->boundingSphere;
        return &atomic->worldBoundingSphere;
    }
    // Otherwise the cached world sphere is returned without touching the matrix.
    if (QfFrameIsDirty(frame) || (atomic->object.object.privateFlags & qfATOMICPRIVATEWORLDBOUNDDIRTY)) {
        const QfMatrix* m = QfFrameGetWorldMatrix(frame);
        QfVector3TransformPoint(&atomic->worldBoundingSphere.center, &atomic->boundingSphere.center, m);
        float radius = atomic->boundingSphere.radius;
        // A matrix that may scale grows the radius by its longest axis, so the sphere still
        // encloses the geometry: axis lengths 2, 1, 1 give squared lengths 4, 1, 1, so a radius of
        // 3 becomes 6.
        if ((m->flags & qfMATRIXORTHONORMAL) != qfMATRIXORTHONORMAL) {
            const float largest = Largest(SquaredLength(m->right), Largest(SquaredLength(m->up), SquaredLength(m->at)));
            radius *= QfFastSqrt(largest);
        }
        atomic->worldBoundingSphere.radius = radius;
        atomic->object.object.privateFlags &= static_cast<uint8_t>(~qfATOMICPRIVATEWORLDBOUNDDIRTY);
    }
    return &atomic->worldBoundingSphere;
}

QfFramedObject* QfAtomicDefaultSyncCallback(QfFramedObject* object) {
    auto* atomic = reinterpret_cast<QfAtomic*>(object);
    // Applies a pending interpolation, then always sets the world-bound flag so the next query
    // retransforms.
    if (atomic->interpolator.flags & qfATOMICINTERPOLATORDIRTYSPHERE) QfAtomicInterpolateBoundingSphere(atomic);
    atomic->object.object.privateFlags |= qfATOMICPRIVATEWORLDBOUNDDIRTY;
    return object;
}

QfAtomic* QfAtomicDefaultRenderCallback(QfAtomic* atomic) {
    // An atomic's own pipeline wins over the renderer's default.
    QfPipeline* pipeline = atomic->pipeline ? atomic->pipeline : QfD3D9AtomicPipelineGet();
    // Until the renderer supplies its default pipeline there is nothing to run.
    if (!pipeline) return atomic;
    // A failed execution answers null, which QfAtomicRender passes back to its caller.
    return QfPipelineExecute(pipeline, atomic, 1) ? atomic : nullptr;
}

// Plug-in constructors registered here run inside QfAtomicCreate, and destructors inside
// QfAtomicDestroy, through the registry's init and deinit calls.
int32_t QfAtomicRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                               QfPluginDestructor destructor, QfPluginCopy copy) {
    return QfPluginRegistryAddPlugin(&QfAtomicRegistry, size, pluginId, constructor, destructor, copy);
}

int32_t QfAtomicRegisterPluginStream(int32_t pluginId, QfPluginStreamRead read, QfPluginStreamWrite write,
                                     QfPluginStreamSize size) {
    return QfPluginRegistryAddStream(&QfAtomicRegistry, pluginId, read, write, size);
}

int32_t QfAtomicRegisterPluginPostReadCallback(int32_t pluginId, QfPluginPostRead callback) {
    return QfPluginRegistryAddPostReadCallback(&QfAtomicRegistry, pluginId, callback);
}

int32_t QfAtomicRegisterPluginClaimCallback(int32_t pluginId, QfPluginClaim callback) {
    return QfPluginRegistryAddClaimCallback(&QfAtomicRegistry, pluginId, callback);
}

// Looks up, in the atomic registry, where a plug-in's extension sits inside an atomic.
int32_t QfAtomicGetPluginOffset(int32_t pluginId) { return QfPluginRegistryGetOffset(&QfAtomicRegistry, pluginId); }
