// The scene services the Direct3D 9 world renderer reads the family's
// lights, atomics, sectors and worlds through.
#include "graphics/plugins/world/d3d9_world_services.h"

#include <cstddef>

#include "graphics/core/frames/frame.h"
#include "graphics/d3d9/world_renderer/native_geometry.h"
#include "graphics/d3d9/world_renderer/scene_services.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/geometry/mesh_module.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_ids.h"
#include "graphics/plugins/world/world_membership.h"

namespace {

// Turns the renderer's untyped light handle back into a QfLight; every light adapter below goes
// through it.
QfLight* L(void* light) { return static_cast<QfLight*>(light); }

// Gets the object that encloses an embedded QfLink by subtracting the link's byte offset. offset
// must be offsetof of that same link inside T, or the pointer lands in the wrong place.
template <typename T>
T* Outer(QfLink* link, size_t offset) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(link) - offset);
}

// Walks a circular tie list from its head until it comes back to the head. linkOffset says which
// of the tie's two links threads this list. wantSector picks what the visitor gets: the tie's
// sector, or the object the tie joins to it.
void TiesEach(QfLink* head, size_t linkOffset, bool wantSector, QfD3D9SceneVisit visit, void* data) {
    for (QfLink* link = head->next; link != head;) {
        QfLink* next = link->next;  // a visit may not unlink, but stays safe if it does
        QfSectorTie* tie = Outer<QfSectorTie>(link, linkOffset);
        visit(wantSector ? static_cast<void*>(tie->sector) : tie->object, data);
        link = next;
    }
}

// A light's parent is read as its frame. A light with no frame gets a shared identity matrix,
// built once on the first call, so the renderer always gets a matrix to read.
const QfMatrix* LightMatrix(void* light) {
    QfFrame* frame = static_cast<QfFrame*>(L(light)->object.object.parent);
    static QfMatrix identity = [] {
        QfMatrix m{};
        QfMatrixSetIdentity(&m);
        return m;
    }();
    return frame != nullptr ? QfFrameGetWorldMatrix(frame) : &identity;
}

}  // namespace

// Fills a zero-initialised services table with adapters over the family's lights, atomics,
// sectors, worlds, meshes and materials, then hands it to the renderer in one call. Any field not
// set here stays null.
void QfWorldD3D9ServicesInstall() {
    QfD3D9SceneServices s{};
    s.lightRegisterPlugin = QfLightRegisterPlugin;
    s.lightSubtype = [](void* l) -> int32_t { return QfLightGetType(L(l)); };
    s.lightFlags = [](void* l) -> uint32_t { return QfLightGetFlags(L(l)); };
    s.lightRadius = [](void* l) { return L(l)->radius; };
    s.lightColour = [](void* l, float rgb[3]) {
        // The comma operator writes red, green and blue to rgb[0], rgb[1] and rgb[2] in that
        // order, so the caller's array needs room for three floats.
        rgb[0] = L(l)->color.red, rgb[1] = L(l)->color.green, rgb[2] = L(l)->color.blue;
    };
    s.lightWorldMatrix = LightMatrix;
    s.lightConeAngle = [](void* l) { return QfLightGetConeAngle(L(l)); };
    // Gives back the address of lightFrame, so the renderer can read and update the light's stamp
    // in place.
    s.lightVisitStamp = [](void* l) { return &L(l)->lightFrame; };
    s.worldFlags = [](void* w) { return static_cast<QfWorld*>(w)->flags; };
    // Only the directional list is walked, which holds the lights QfWorldAddLight filed without
    // the qfLIGHTLOCAL bit. Local lights reach the renderer through sector ties instead.
    s.worldGlobalLightsEach = [](void* w, QfD3D9SceneVisit visit, void* data) {
        QfLink* head = &static_cast<QfWorld*>(w)->directionalLightList;
        for (QfLink* link = head->next; link != head; link = link->next) {
            visit(Outer<QfLight>(link, offsetof(QfLight, inWorld)), data);
        }
    };
    // An atomic with no geometry reports 0 flags rather than failing.
    s.atomicGeometryFlags = [](void* a) -> uint32_t {
        const QfGeometry* g = static_cast<QfAtomic*>(a)->geometry;
        return g != nullptr ? g->flags : 0;
    };
    s.atomicWorldBoundingSphere = [](void* a, QfVector3* centre, float* radius) {
        const QfSphere* sphere = QfAtomicGetWorldBoundingSphere(static_cast<QfAtomic*>(a));
        *centre = sphere->center;
        *radius = sphere->radius;
    };
    // The atomic's list is threaded through each tie's inObjectLink, and the visitor gets the
    // tie's sector. The result is every sector the atomic was last tied to at frame sync.
    s.atomicSectorsEach = [](void* a, QfD3D9SceneVisit visit, void* data) {
        TiesEach(&static_cast<QfAtomic*>(a)->llWorldSectorsInAtomic, offsetof(QfSectorTie, inObjectLink), true,
                 visit, data);
    };
    s.sectorWorld = [](void* sector) -> void* { return QfWorldSectorGetWorld(static_cast<QfWorldSector*>(sector)); };
    // The sector's light list is threaded through inSectorLink, and the visitor gets each tie's
    // object, which is a light.
    s.sectorLightsEach = [](void* sector, QfD3D9SceneVisit visit, void* data) {
        TiesEach(&static_cast<QfWorldSector*>(sector)->lightsInWorldSector, offsetof(QfSectorTie, inSectorLink),
                 false, visit, data);
    };
    s.geometryRegisterPlugin = QfGeometryRegisterPlugin;
    s.sectorRegisterPlugin = QfWorldSectorRegisterPlugin;
    // The low five flag bits index a 32-entry table. For example, flags 0x25 use entry 5. When the
    // mesh module never registered, its offset is negative and the kind is 0.
    s.meshPrimitiveKind = [](uint32_t flags) -> int32_t {
        return QfMeshModuleOffset < 0 ? 0 : QfMeshModuleData()->flagsToPrimitive[flags & 0x1F];
    };
    s.materialListFind = [](const void* list, const void* material) {
        return QfMaterialListFindMaterialIndex(static_cast<const QfMaterialList*>(list),
                                               static_cast<const QfMaterial*>(material));
    };
    QfD3D9SceneServicesSet(&s);
}

namespace {

// These adapters match the stream-plugin callback shapes and ignore the integer arguments. Read
// turns the renderer's result into the stream on success or null on failure; write and size pass
// straight through.
QfStream* GeometryNativeRead(QfStream* stream, int32_t, void* object, int32_t, int32_t) {
    return QfD3D9GeometryNativeRead(stream, object) != nullptr ? stream : nullptr;
}

QfStream* GeometryNativeWrite(QfStream* stream, int32_t, const void* object, int32_t, int32_t) {
    return QfD3D9GeometryNativeWrite(stream, object);
}

int32_t GeometryNativeSize(const void* object, int32_t, int32_t) { return QfD3D9GeometryNativeGetSize(object); }

QfStream* SectorNativeRead(QfStream* stream, int32_t, void* object, int32_t, int32_t) {
    return QfD3D9WorldSectorNativeRead(stream, object) != nullptr ? stream : nullptr;
}

QfStream* SectorNativeWrite(QfStream* stream, int32_t, const void* object, int32_t, int32_t) {
    return QfD3D9WorldSectorNativeWrite(stream, object);
}

int32_t SectorNativeSize(const void* object, int32_t, int32_t) { return QfD3D9WorldSectorNativeGetSize(object); }

}  // namespace

int32_t QfWorldNativeDataAttach() {
    bool ok = QfGeometryRegisterPlugin(0, qfPLUGINNATIVEDATA, nullptr, nullptr, nullptr) >= 0;
    // The new call sits to the left of "&& ok", so every registration is attempted even after an
    // earlier one fails. The function returns 1 only when all four succeed.
    ok = QfGeometryRegisterPluginStream(qfPLUGINNATIVEDATA, GeometryNativeRead, GeometryNativeWrite,
                                        GeometryNativeSize) >= 0 && ok;
    ok = QfWorldSectorRegisterPlugin(0, qfPLUGINNATIVEDATA, nullptr, nullptr, nullptr) >= 0 && ok;
    ok = QfWorldSectorRegisterPluginStream(qfPLUGINNATIVEDATA, SectorNativeRead, SectorNativeWrite,
                                           SectorNativeSize) >= 0 && ok;
    return ok ? 1 : 0;
}
