// Adding cameras, atomics, clumps and lights to worlds and taking them out.
// Adding only marks frames dirty: ties and visible sectors follow at the
// next frame synchronisation.
#include <cstddef>
#include <initializer_list>

#include "graphics/core/engine/error.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/memory/resources.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_ids.h"
#include "graphics/plugins/world/world_membership.h"

namespace {

// Objects with no frame are left alone.
void MarkDirty(QfFramedObject* object) {
    if (QfFrame* frame = QfObjectGetFrame(object)) QfFrameMarkDirty(frame);
}

// These adapters let the clump's per-member iterators join each member to the world. Each one
// hands its member back unchanged.
QfAtomic* JoinAtomic(QfAtomic* atomic, void* world) {
    QfWorldAddAtomic(static_cast<QfWorld*>(world), atomic);
    return atomic;
}

QfLight* JoinLight(QfLight* light, void* world) {
    QfWorldAddLight(static_cast<QfWorld*>(world), light);
    return light;
}

QfCamera* JoinCamera(QfCamera* camera, void* world) {
    QfWorldAddCamera(static_cast<QfWorld*>(world), camera);
    return camera;
}

// Does nothing unless the atomic belongs to this world. Otherwise it frees the atomic's resource
// entry and puts its sector ties back in the atomic pool before clearing the world.
QfAtomic* LeaveAtomic(QfAtomic* atomic, void* world) {
    QfAtomicMembership* m = QfAtomicGetMembership(atomic);
    if (m->world != world) return atomic;
    if (atomic->repEntry) QfResourcesFreeEntry(atomic->repEntry);
    QfSectorTiesFreeAtomic(&atomic->llWorldSectorsInAtomic);
    m->world = nullptr;
    return atomic;
}

// Only a light in this world goes through QfWorldRemoveLight.
QfLight* LeaveLight(QfLight* light, void* world) {
    if (QfLightGetMembership(light)->world == world) QfWorldRemoveLight(static_cast<QfWorld*>(world), light);
    return light;
}

// Clearing count empties the visible-sector list. The sectors array and its capacity are kept for
// the next world.
QfCamera* LeaveCamera(QfCamera* camera, void* world) {
    QfCameraMembership* m = QfCameraGetMembership(camera);
    if (m->world == world) {
        m->world = nullptr;
        m->count = 0;
    }
    return camera;
}

QfClump* ClumpFromWorldLink(QfLink* link) {
    return reinterpret_cast<QfClump*>(reinterpret_cast<char*>(link) - offsetof(QfClump, inWorldLink));
}

}  // namespace

// Only the world is recorded here; the visible-sector list is filled at the camera's next sync.
QfCamera* QfWorldAddCamera(QfWorld* world, QfCamera* camera) {
    MarkDirty(&camera->object);
    QfCameraGetMembership(camera)->world = world;
    return camera;
}

// Returns null only when the camera is in no world. The sector array is kept; only the count is
// reset.
QfWorld* QfWorldRemoveCamera(QfWorld* world, QfCamera* camera) {
    QfCameraMembership* m = QfCameraGetMembership(camera);
    if (!m->world) return nullptr;
    m->world = nullptr;
    m->count = 0;
    return world;
}

QfWorld* QfWorldAddAtomic(QfWorld* world, QfAtomic* atomic) {
    MarkDirty(&atomic->object);
    QfAtomicGetMembership(atomic)->world = world;
    return world;
}

QfWorld* QfAtomicGetWorld(const QfAtomic* atomic) { return QfAtomicGetMembership(atomic)->world; }
QfWorld* QfCameraGetWorld(QfCamera* camera) { return QfCameraGetMembership(camera)->world; }
QfWorld* QfLightGetWorld(const QfLight* light) { return QfLightGetMembership(light)->world; }
QfWorld* QfClumpGetWorld(const QfClump* clump) { return QfClumpGetMembership(clump)->world; }

// The clump goes at the front of the world's clump list and is counted. Then each of its atomics,
// lights and cameras joins through the Add functions. Marking the root frame dirty makes the whole
// hierarchy resynchronise, which builds the ties.
QfWorld* QfWorldAddClump(QfWorld* world, QfClump* clump) {
    QfLinkInsertAfter(&world->clumpList, &clump->inWorldLink);
    ++world->numClumpsInWorld;
    QfClumpGetMembership(clump)->world = world;
    QfClumpForEachAtomic(clump, JoinAtomic, world);
    QfClumpForEachLight(clump, JoinLight, world);
    QfClumpForEachCamera(clump, JoinCamera, world);
    if (QfFrame* root = QfClumpGetFrame(clump)) {
        QfMatrixOptimize(&root->modelling, nullptr);
        QfFrameMarkDirty(root);
    }
    return world;
}

// Unlinking comes before the members leave. A clump in no world records an error and leaves the
// count untouched.
QfWorld* QfWorldRemoveClump(QfWorld* world, QfClump* clump) {
    QfClumpMembership* m = QfClumpGetMembership(clump);
    if (!m->world) {
        QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRWORLDNOTINWORLD, "Clump is in no world"));
        return nullptr;
    }
    --world->numClumpsInWorld;
    // Whoever is walking the world's clumps goes on with the next one.
    if (world->currentClumpLink == &clump->inWorldLink) world->currentClumpLink = clump->inWorldLink.next;
    QfLinkRemove(&clump->inWorldLink);
    QfClumpForEachAtomic(clump, LeaveAtomic, world);
    QfClumpForEachLight(clump, LeaveLight, world);
    QfClumpForEachCamera(clump, LeaveCamera, world);
    m->world = nullptr;
    return world;
}

// A non-null inWorld.next means the light is already on a list, so it is unlinked first; a
// re-added light is never on two lists. Local lights go on lightList and get their frame dirtied
// so their ties are built. All other lights go on the directional list and never get ties.
QfWorld* QfWorldAddLight(QfWorld* world, QfLight* light) {
    QfLightGetMembership(light)->world = world;
    if (light->inWorld.next) QfLinkRemove(&light->inWorld);
    if (QfLightGetType(light) & qfLIGHTLOCAL) {
        MarkDirty(&light->object);
        QfLinkInsertAfter(&world->lightList, &light->inWorld);
    } else {
        QfLinkInsertAfter(&world->directionalLightList, &light->inWorld);
    }
    return world;
}

// Nulling both links after unlinking is what lets the next QfWorldAddLight see the light as
// unlinked.
QfWorld* QfWorldRemoveLight(QfWorld* world, QfLight* light) {
    QfLightGetMembership(light)->world = nullptr;
    QfSectorTiesFreeLight(&light->worldSectorsInLight);
    if (light->inWorld.next) QfLinkRemove(&light->inWorld);
    light->inWorld = QfLink{nullptr, nullptr};
    return world;
}

// Each loop removes the front member until its list is empty. This only ends because
// QfWorldRemoveClump and QfWorldRemoveLight unlink what they remove.
void QfWorldDetachMembers(QfWorld* world) {
    while (!QfLinkIsEmpty(&world->clumpList)) QfWorldRemoveClump(world, ClumpFromWorldLink(world->clumpList.next));
    for (QfLink* list : {&world->lightList, &world->directionalLightList}) {
        while (!QfLinkIsEmpty(list)) {
            auto* light = reinterpret_cast<QfLight*>(reinterpret_cast<char*>(list->next) - offsetof(QfLight, inWorld));
            QfWorldRemoveLight(world, light);
        }
    }
    // Atomics added straight to the world, not through a clump, are still tied to sectors. Their
    // world is cleared here, but their ties stay until the sectors are destroyed.
    QfWorldForAllWorldSectors(
        world,
        [](QfWorldSector* sector, void*) {
            QfLink* ties = &sector->collAtomicsInWorldSector;
            for (QfLink* link = ties->next; link != ties; link = link->next) {
                QfAtomicGetMembership(static_cast<QfAtomic*>(QfSectorTieFromSectorLink(link)->object))->world = nullptr;
            }
        },
        nullptr);
}

// A callback that returns null stops the walk.
QfWorld* QfWorldForAllClumps(QfWorld* world, QfClumpCallBack callback, void* data) {
    // The iterator always names the clump after the one being called, so
    // the callback may take out either.
    world->currentClumpLink = world->clumpList.next;
    while (world->currentClumpLink != &world->clumpList) {
        QfClump* clump = ClumpFromWorldLink(world->currentClumpLink);
        world->currentClumpLink = world->currentClumpLink->next;
        if (!callback(clump, data)) break;
    }
    // Resetting currentClumpLink to the head afterwards means a later QfWorldRemoveClump never
    // matches a stale link.
    world->currentClumpLink = &world->clumpList;
    return world;
}
