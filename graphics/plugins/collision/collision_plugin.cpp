// Registrations of the collision plug-in and the tree slot it keeps on
// geometries and world sectors. Offsets are looked up in the registries on
// use, so a slot is never read from an engine the plug-in was not attached
// to.
#include "graphics/plugins/collision/collision_plugin.h"

#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/streams/stream.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/collision/collision_tree.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/world/world.h"

namespace {

// The engine-instance word is cleared on open and left alone on close.
void* EngineOpen(void* instance, int32_t offset, int32_t) {
    *QfPluginExtension<uint32_t>(instance, offset) = 0;
    return instance;
}

void* EngineClose(void* instance, int32_t, int32_t) { return instance; }

// A new geometry or world sector starts without a tree.
void* TreeConstruct(void* object, int32_t offset, int32_t) {
    *QfPluginExtension<QfCollisionTree*>(object, offset) = nullptr;
    return object;
}

// QfCollisionTreeDestroy ignores null, so an owner that never had a tree is destroyed the same
// way.
void* TreeDestruct(void* object, int32_t offset, int32_t) {
    QfCollisionTree*& tree = *QfPluginExtension<QfCollisionTree*>(object, offset);
    QfCollisionTreeDestroy(tree);
    tree = nullptr;
    return object;
}

// A copy shares nothing: the copy starts without a tree.
void* TreeCopy(void* destination, const void*, int32_t offset, int32_t) {
    *QfPluginExtension<QfCollisionTree*>(destination, offset) = nullptr;
    return destination;
}

// Reads the tree into the slot, replacing one read before.
QfStream* ReadInto(QfStream* stream, int32_t length, QfCollisionTree** slot, int32_t ownerTriangles,
                   const QfBBox& ownerBox) {
    // The failed flag tells a read error apart from a chunk that gives no tree. On an error, null
    // goes back to the stream reader. With no tree, the slot keeps what it had.
    bool failed = false;
    QfCollisionTree* tree = QfCollisionTreeStreamRead(stream, length, ownerTriangles, &ownerBox, &failed);
    if (failed) return nullptr;
    if (tree) {
        // The old tree is freed only once a new one has been read.
        QfCollisionTreeDestroy(*slot);
        *slot = tree;
    }
    return stream;
}

QfStream* GeometryRead(QfStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    const auto* geometry = static_cast<const QfGeometry*>(object);
    // Old data leaves the box to the owner: the cube around morph target 0's
    // bounding sphere.
    const QfSphere& s = geometry->morphTarget[0].boundingSphere;
    // The maximum corner comes first. A centre of (0,0,0) with radius 2 gives maximum (2,2,2) and
    // minimum (-2,-2,-2).
    const QfBBox box{{s.center.x + s.radius, s.center.y + s.radius, s.center.z + s.radius},
                     {s.center.x - s.radius, s.center.y - s.radius, s.center.z - s.radius}};
    return ReadInto(stream, length, QfPluginExtension<QfCollisionTree*>(object, offset), geometry->numTriangles, box);
}

QfStream* SectorRead(QfStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    const auto* sector = static_cast<const QfWorldSector*>(object);
    // World sectors pass their tight bounding box instead.
    return ReadInto(stream, length, QfPluginExtension<QfCollisionTree*>(object, offset), sector->numTriangles,
                    sector->tightBoundingBox);
}

QfStream* TreeWrite(QfStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    // The const_cast only fits QfPluginExtension's signature; the slot is read, never written.
    return QfCollisionTreeStreamWrite(stream, *QfPluginExtension<QfCollisionTree* const>(const_cast<void*>(object), offset));
}

int32_t TreeSize(const void* object, int32_t offset, int32_t) {
    return QfCollisionTreeStreamGetSize(*QfPluginExtension<QfCollisionTree* const>(const_cast<void*>(object), offset));
}

// The offset is looked up on every call. A negative offset means the plug-in was never registered
// in that registry, so there is no slot.
QfCollisionTree** Slot(QfPluginRegistry* registry, const void* object) {
    const int32_t offset = QfPluginRegistryGetOffset(registry, qfCOLLISIONPLUGINID);
    if (offset < 0) return nullptr;
    return QfPluginExtension<QfCollisionTree*>(const_cast<void*>(object), offset);
}

bool Give(QfCollisionTree** slot, QfCollisionTree* tree) {
    if (!slot) return false;
    // Handing in the tree already held keeps it rather than freeing it.
    if (*slot != tree) QfCollisionTreeDestroy(*slot);
    *slot = tree;
    return true;
}

}  // namespace

int32_t QfCollisionPluginAttach() {
    // Registrations stop at the first failure and answer 0. Registrations that already succeeded
    // stay in place.
    if (QfEngineRegisterPlugin(sizeof(uint32_t), qfCOLLISIONPLUGINID, EngineOpen, EngineClose) < 0) return 0;
    // The atomic word is zeroed by QfPluginExtensionZero and has no destructor or copy.
    if (QfAtomicRegisterPlugin(sizeof(uint32_t), qfCOLLISIONPLUGINID, QfPluginExtensionZero, nullptr, nullptr) < 0) {
        return 0;
    }
    if (QfWorldSectorRegisterPlugin(sizeof(QfCollisionTree*), qfCOLLISIONPLUGINID, TreeConstruct, TreeDestruct,
                                    TreeCopy) < 0 ||
        !QfWorldSectorRegisterPluginStream(qfCOLLISIONPLUGINID, SectorRead, TreeWrite, TreeSize)) {
        return 0;
    }
    if (QfGeometryRegisterPlugin(sizeof(QfCollisionTree*), qfCOLLISIONPLUGINID, TreeConstruct, TreeDestruct,
                                 TreeCopy) < 0 ||
        !QfGeometryRegisterPluginStream(qfCOLLISIONPLUGINID, GeometryRead, TreeWrite, TreeSize)) {
        return 0;
    }
    return 1;
}

QfCollisionTree* QfCollisionGeometryGetTree(const QfGeometry* geometry) {
    QfCollisionTree** slot = Slot(&QfGeometryRegistry, geometry);
    return slot ? *slot : nullptr;
}

QfCollisionTree* QfCollisionWorldSectorGetTree(const QfWorldSector* sector) {
    QfCollisionTree** slot = Slot(&QfWorldSectorRegistry, sector);
    return slot ? *slot : nullptr;
}

bool QfCollisionGeometrySetTree(QfGeometry* geometry, QfCollisionTree* tree) {
    return Give(Slot(&QfGeometryRegistry, geometry), tree);
}

bool QfCollisionWorldSectorSetTree(QfWorldSector* sector, QfCollisionTree* tree) {
    return Give(Slot(&QfWorldSectorRegistry, sector), tree);
}

bool QfCollisionGeometryBuildTree(QfGeometry* geometry) {
    // The slot is checked first so that no tree is built when the plug-in is absent. A geometry
    // without morph target 0 positions is refused too.
    if (!Slot(&QfGeometryRegistry, geometry) || !geometry->morphTarget[0].verts) return false;
    QfCollisionTree* tree = QfCollisionTreeBuild(geometry->morphTarget[0].verts, geometry->numVertices,
                                                 geometry->triangles, geometry->numTriangles);
    // A failed build leaves the old tree in place.
    return tree && QfCollisionGeometrySetTree(geometry, tree);
}

bool QfCollisionWorldSectorBuildTree(QfWorldSector* sector) {
    if (!Slot(&QfWorldSectorRegistry, sector)) return false;
    QfCollisionTree* tree =
        QfCollisionTreeBuild(sector->vertices, sector->numVertices, sector->triangles, sector->numTriangles);
    return tree && QfCollisionWorldSectorSetTree(sector, tree);
}
