// Atomic records: creation from the atomic pool, geometry references.
#include "graphics/plugins/atomic.h"

#include "graphics/core/frame.h"
#include "graphics/core/error.h"
#include "graphics/core/memory.h"
#include "graphics/core/resources.h"
#include "graphics/plugins/geometry.h"
#include "graphics/plugins/world_ids.h"
#include "graphics/plugins/world_modules.h"

// The registry starts from the size of the bare QfAtomic. The plug-in registrations further down
// go through this same registry.
QfPluginRegistry QfAtomicRegistry = QfPluginRegistryMake(sizeof(QfAtomic));

namespace {

// Installed as the framed object's sync callback. It only sets the world-bound dirty flag and
// never recomputes the sphere itself.
QfFramedObject* MarkWorldSphereDirty(QfFramedObject* object) {
    object->object.privateFlags |= qfATOMICPRIVATEWORLDBOUNDDIRTY;
    return object;
}

}  // namespace

QfAtomic* QfAtomicCreate() {
    auto* atomic = static_cast<QfAtomic*>(QfFreeListEntryAlloc(QfAtomicModuleData()->atomicFreeList, qfHINTATOMIC));
    if (!atomic) {
        QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRNOMEMORY, "No atomic left in the pool"));
        return nullptr;
    }
    QfObjectInitialise(&atomic->object.object, qfOBJECTTYPEATOMIC, 0);
    // Set after QfObjectInitialise so the defaults stick: a new atomic is both collision-tested
    // and rendered.
    atomic->object.object.flags = qfATOMICCOLLISIONTEST | qfATOMICRENDER;
    QfLinkInitialise(&atomic->object.inFrameList);
    atomic->object.sync = MarkWorldSphereDirty;
    atomic->repEntry = nullptr;
    atomic->geometry = nullptr;
    atomic->boundingSphere = QfSphere{};
    atomic->worldBoundingSphere = QfSphere{};
    atomic->clump = nullptr;
    QfLinkInitialise(&atomic->inClumpLink);
    atomic->renderCallBack = QfAtomicDefaultRenderCallback;
    atomic->interpolator = QfInterpolator{0x03, 0, 0, 1.0f, 1.0f, 0.0f};
    atomic->renderFrame = 0;
    QfLinkInitialise(&atomic->llWorldSectorsInAtomic);
    atomic->pipeline = nullptr;
    // Plug-in constructors run last, once every base field has its value. If one fails, the entry
    // goes straight back to the pool.
    if (!QfPluginRegistryInitObject(&QfAtomicRegistry, atomic)) {
        QfFreeListEntryFree(QfAtomicModuleData()->atomicFreeList, atomic);
        return nullptr;
    }
    return atomic;
}

int32_t QfAtomicDestroy(QfAtomic* atomic) {
    // Plug-in destructors run first, while the geometry and the frame link are still in place.
    // Then come the resource entry, the geometry reference, the frame unlink and the pool.
    QfPluginRegistryDeinitObject(&QfAtomicRegistry, atomic);
    if (atomic->repEntry) QfResourcesFreeEntry(atomic->repEntry);
    if (atomic->geometry) QfGeometryDestroy(atomic->geometry);
    QfObjectUnlinkFrame(&atomic->object);
    QfFreeListEntryFree(QfAtomicModuleData()->atomicFreeList, atomic);
    return 1;
}

QfAtomic* QfAtomicSetGeometry(QfAtomic* atomic, QfGeometry* geometry, uint32_t flags) {
    // Passing the current geometry returns at once. Without this check, the destroy below could
    // drop the last reference to a geometry that stays assigned.
    if (geometry == atomic->geometry) return atomic;
    if (geometry) QfGeometryAddRef(geometry);
    if (atomic->geometry) QfGeometryDestroy(atomic->geometry);
    atomic->geometry = geometry;
    // Flag bit 0x01 keeps the atomic's own bounding sphere. Otherwise it is copied from morph
    // target 0. A null geometry leaves the sphere as it was.
    if (!(flags & 0x01) && geometry) atomic->boundingSphere = geometry->morphTarget[0].boundingSphere;
    return atomic;
}

QfAtomic* QfAtomicDefaultRenderCallback(QfAtomic* atomic) { return atomic; }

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

int32_t QfAtomicGetPluginOffset(int32_t pluginId) { return QfPluginRegistryGetOffset(&QfAtomicRegistry, pluginId); }
