// The scene plug-ins' services table and the light walks built on it.
#include "graphics/d3d9/world_renderer/scene_services.h"

#include "graphics/core/engine/engine_instance.h"

namespace {

// The installed copy of the table. The walks below call its slots directly without checking
// gInstalled, so a table must be installed before any walk; a cleared table holds only null slots.
QfD3D9SceneServices gServices;
bool gInstalled = false;

// Carries the caller's mask, visitor and data through worldGlobalLightsEach, whose callback takes
// a single data pointer.
struct FilterWalk {
    uint32_t mask;
    QfD3D9SceneVisit visit;
    void* data;
};

// Passes a light on only when its flags share at least one bit with the mask, so a mask of 0
// visits nothing.
void VisitWhenFlagged(void* light, void* data) {
    auto* walk = static_cast<FilterWalk*>(data);
    if (gServices.lightFlags(light) & walk->mask) walk->visit(light, walk->data);
}

// One instance serves every sector the atomic touches, so the stamp and the sphere hold across all
// of its sectors.
struct AtomicWalk {
    QfVector3 centre;
    float radius;
    uint16_t stamp;
    QfD3D9SceneVisit visit;
    void* data;
};

// A light is considered once per walk: the stamp says it was.
bool FirstVisit(void* light, uint16_t stamp) {
    // The stamp is stored on the light itself, so a light tied to several sectors of one atomic is
    // tested only once per walk.
    uint16_t* seen = gServices.lightVisitStamp(light);
    if (*seen == stamp) return false;
    *seen = stamp;
    return true;
}

void AtomicSectorLight(void* light, void* data) {
    auto* walk = static_cast<AtomicWalk*>(data);
    // Lights not flagged for atomics return before FirstVisit, so they are never stamped by this
    // walk.
    if (!(gServices.lightFlags(light) & qfD3D9LIGHTLIGHTSATOMICS) || !FirstVisit(light, walk->stamp)) return;
    const QfVector3& p = gServices.lightWorldMatrix(light)->pos;
    const float dx = p.x - walk->centre.x, dy = p.y - walk->centre.y, dz = p.z - walk->centre.z;
    const float reach = gServices.lightRadius(light) + walk->radius;
    // Squared distances avoid a square root. For example, radii 3 and 2 give a reach of 5: centres
    // 4 apart give 25 > 16, so the light is visited; centres 5 apart give 25 > 25, which is false,
    // so spheres that only touch are skipped.
    if (reach * reach > dx * dx + dy * dy + dz * dz) walk->visit(light, walk->data);
}

void AtomicSector(void* sector, void* data) { gServices.sectorLightsEach(sector, AtomicSectorLight, data); }

struct SectorWalk {
    bool stamped;
    uint16_t stamp;
    QfD3D9SceneVisit visit;
    void* data;
};

// The world-lighting flag is tested before any stamping. Without stamps, every flagged light tied
// to the sector is visited.
void SectorLight(void* light, void* data) {
    auto* walk = static_cast<SectorWalk*>(data);
    if (!(gServices.lightFlags(light) & qfD3D9LIGHTLIGHTSWORLDS)) return;
    if (walk->stamped && !FirstVisit(light, walk->stamp)) return;
    walk->visit(light, walk->data);
}

// The pre-increment gives each walk a value that differs from the one before it; the 16-bit
// counter wraps after 65535.
uint16_t NextVisitStamp() { return ++QfEngine->lightingFrame; }

}  // namespace

void QfD3D9SceneServicesSet(const QfD3D9SceneServices* services) {
    gInstalled = services != nullptr;
    // The table is copied, so the caller's storage need not outlive it; null resets every slot to
    // null.
    gServices = services != nullptr ? *services : QfD3D9SceneServices{};
}

const QfD3D9SceneServices* QfD3D9Scene() { return gInstalled ? &gServices : nullptr; }

void QfD3D9GlobalLightsEach(void* world, uint32_t mask, QfD3D9SceneVisit visit, void* data) {
    FilterWalk walk{mask, visit, data};
    gServices.worldGlobalLightsEach(world, VisitWhenFlagged, &walk);
}

void QfD3D9AtomicLocalLightsEach(void* atomic, QfD3D9SceneVisit visit, void* data) {
    // Value-initialised, so fields not set below start at zero.
    AtomicWalk walk{};
    gServices.atomicWorldBoundingSphere(atomic, &walk.centre, &walk.radius);
    walk.stamp = NextVisitStamp();
    walk.visit = visit;
    walk.data = data;
    gServices.atomicSectorsEach(atomic, AtomicSector, &walk);
}

void QfD3D9SectorLocalLightsEach(void* sector, bool stamped, QfD3D9SceneVisit visit, void* data) {
    SectorWalk walk{stamped, stamped ? NextVisitStamp() : uint16_t{0}, visit, data};
    gServices.sectorLightsEach(sector, SectorLight, &walk);
}
