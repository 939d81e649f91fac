// Sector ties: rebuilt from an atomic's world sphere or a local light's
// reach whenever their frame is synchronised.
#include <cmath>
#include <cstddef>

#include "graphics/core/engine/error.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/world/membership_module.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_ids.h"
#include "graphics/plugins/world/world_membership.h"

namespace {

// Allocation hint for ties taken from the pools.
constexpr uint32_t kTieHint = QfMemoryHint(qfMEMHINTOBJECT, qfMODULEWORLD);

float At(const QfVector3& v, int32_t type) { return *reinterpret_cast<const float*>(reinterpret_cast<const char*>(&v) + type); }

// a < b by the sign of the difference, so -0.0 counts as below.
bool Below(float a, float b) { return std::signbit(a - b); }

// objectList says whether head threads inObjectLink or inSectorLink. Each tie is unlinked from
// both lists before going back to pool, so the loop re-reads head->next until the list is empty.
// pool must be the one the ties came from.
void FreeTies(QfLink* head, bool objectList, QfFreeList* pool) {
    while (!QfLinkIsEmpty(head)) {
        QfSectorTie* tie = objectList ? QfSectorTieFromObjectLink(head->next) : QfSectorTieFromSectorLink(head->next);
        QfLinkRemove(&tie->inSectorLink);
        QfLinkRemove(&tie->inObjectLink);
        QfFreeListEntryFree(pool, tie);
    }
}

}  // namespace

QfSectorTie* QfSectorTieFromSectorLink(QfLink* link) {
    return reinterpret_cast<QfSectorTie*>(reinterpret_cast<char*>(link) - offsetof(QfSectorTie, inSectorLink));
}

QfSectorTie* QfSectorTieFromObjectLink(QfLink* link) {
    return reinterpret_cast<QfSectorTie*>(reinterpret_cast<char*>(link) - offsetof(QfSectorTie, inObjectLink));
}

// Ties are freed from the object's side here. The sector's side is freed through
// QfSectorTiesFreeSector, which returns atomic ties and light ties to their own pools.
void QfSectorTiesFreeAtomic(QfLink* ties) { FreeTies(ties, true, QfMembershipModuleData()->atomicTies); }

void QfSectorTiesFreeLight(QfLink* ties) { FreeTies(ties, true, QfMembershipModuleData()->lightTies); }

void QfSectorTiesFreeSector(QfWorldSector* sector) {
    FreeTies(&sector->collAtomicsInWorldSector, false, QfMembershipModuleData()->atomicTies);
    FreeTies(&sector->lightsInWorldSector, false, QfMembershipModuleData()->lightTies);
}

// Uses the same split test as the camera walk, but with no ordering. A straddling box pushes the
// right child and goes left. A box that reaches neither side pops the stack. Each leaf reached
// gets one tie, pushed on the front of both the sector's list and the object's list.
bool QfMembershipTieBox(QfWorld* world, const QfBBox* box, void* object, QfLink* ties, QfFreeList* pool, bool light) {
    QfSector* stack[qfWORLDMAXBSPDEPTH];
    int32_t pending = 0;
    QfSector* sector = world->rootSector;
    while (sector) {
        QfSector* next = nullptr;
        if (!QfSectorIsAtomic(sector)) {
            const auto* plane = reinterpret_cast<const QfPlaneSector*>(sector);
            const bool left = Below(At(box->minimum, plane->type), plane->leftValue);
            const bool right = Below(plane->rightValue, At(box->maximum, plane->type));
            if (left && right) {
                if (pending == qfWORLDMAXBSPDEPTH) {
                    QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRWORLDBADDATA, "BSP deeper than %d", pending));
                    return false;
                }
                stack[pending++] = plane->rightSubTree;
            }
            next = left ? plane->leftSubTree : right ? plane->rightSubTree : nullptr;
        } else {
            auto* tie = static_cast<QfSectorTie*>(QfFreeListEntryAlloc(pool, kTieHint));
            if (!tie) {
                QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRNOMEMORY, "No sector tie left"));
                return false;
            }
            auto* worldSector = reinterpret_cast<QfWorldSector*>(sector);
            tie->object = object;
            tie->sector = worldSector;
            QfLinkInsertAfter(light ? &worldSector->lightsInWorldSector : &worldSector->collAtomicsInWorldSector,
                              &tie->inSectorLink);
            QfLinkInsertAfter(ties, &tie->inObjectLink);
        }
        sector = next ? next : (pending > 0 ? stack[--pending] : nullptr);
    }
    return true;
}

// The saved sync runs first and a failure returns null. After that the old ties are dropped and
// the atomic is tied to a box reaching r each way from its world sphere's centre. A tie failure is
// ignored, and the ties made so far are kept.
QfFramedObject* QfMembershipAtomicSync(QfFramedObject* object) {
    auto* atomic = reinterpret_cast<QfAtomic*>(object);
    const QfAtomicMembership* m = QfAtomicGetMembership(atomic);
    if (m->sync && !m->sync(object)) return nullptr;
    if (!m->world) return object;
    QfSectorTiesFreeAtomic(&atomic->llWorldSectorsInAtomic);
    const QfSphere* sphere = QfAtomicGetWorldBoundingSphere(atomic);
    const QfVector3& c = sphere->center;
    const float r = sphere->radius;
    const QfBBox box{{c.x + r, c.y + r, c.z + r}, {c.x - r, c.y - r, c.z - r}};
    QfMembershipTieBox(m->world, &box, atomic, &atomic->llWorldSectorsInAtomic, QfMembershipModuleData()->atomicTies,
                       false);
    return object;
}

// If the saved sync fails, an error is recorded but the object is still returned, and the ties are
// not rebuilt. Only a local light in a world with a frame is retied. Example: a light at (0,0,0)
// with radius 5 ties to every sector that a box from -5 to 5 on each axis reaches.
QfFramedObject* QfMembershipLightSync(QfFramedObject* object) {
    auto* light = reinterpret_cast<QfLight*>(object);
    const QfLightMembership* m = QfLightGetMembership(light);
    if (m->sync && !m->sync(object)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Light sync failed"));
        return object;
    }
    QfFrame* frame = QfObjectGetFrame(&light->object);
    if (!(QfLightGetType(light) & qfLIGHTLOCAL) || !m->world || !frame) return object;
    QfSectorTiesFreeLight(&light->worldSectorsInLight);
    const QfVector3& p = QfFrameGetWorldMatrix(frame)->pos;
    const float r = light->radius;
    const QfBBox box{{p.x + r, p.y + r, p.z + r}, {p.x - r, p.y - r, p.z - r}};
    QfMembershipTieBox(m->world, &box, light, &light->worldSectorsInLight, QfMembershipModuleData()->lightTies, true);
    return object;
}
