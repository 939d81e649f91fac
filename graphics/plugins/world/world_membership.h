#pragma once
// graphics/plugins/world/ holds the world and its sectors, world plug-ins and
// modules, and object membership.
//
// The world-membership plug-in (0x509): cameras, atomics, clumps and lights
// become members of a world; atomics and local lights are tied to the BSP
// sectors their bounds touch, and cameras keep the sectors their frustum can
// see. Ties and visible sectors are rebuilt at frame synchronisation. The
// plug-in also carries the family's stream hooks: mesh headers (0x50E) and
// native data (0x510) on geometries and sectors, and the pipeline owner
// (0x1F) on atomics, worlds, sectors and materials.
#include <cstdint>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/memory/link_list.h"

struct QfAtomic;
struct QfClump;
struct QfLight;
struct QfWorld;
struct QfWorldSector;

// Ties an atomic or a local light to one sector; linked into both.
struct QfSectorTie {
    QfLink inSectorLink;  // the sector's atomic-tie or light-tie list
    void* object;         // QfAtomic or QfLight
    QfLink inObjectLink;  // the object's tie list
    QfWorldSector* sector;
};

using QfWorldSectorCallback = QfWorldSector* (*)(QfWorldSector* sector, void* data);

// Extensions 0x509 on cameras, atomics, clumps and lights.
struct QfCameraMembership {
    QfWorldSector** sectors;  // visible sectors, grows by 50
    int32_t capacity;
    int32_t count;
    QfWorld* world;
    QfCameraBeginUpdateFunc beginUpdate;  // the camera's own, chained to
    QfCameraEndUpdateFunc endUpdate;
    QfFramedObjectSyncCallback sync;
};
struct QfAtomicMembership {
    QfWorld* world;
    QfFramedObjectSyncCallback sync;
};
struct QfClumpMembership {
    QfWorld* world;
    int32_t word;  // the module word, copied in and not used
};
struct QfLightMembership {
    QfWorld* world;
    QfFramedObjectSyncCallback sync;
};

constexpr int32_t qfVISIBLESECTORSGROW = 50;

// Non-zero when every registration succeeded.
int32_t QfWorldMembershipPluginAttach();

QfCameraMembership* QfCameraGetMembership(QfCamera* camera);
QfAtomicMembership* QfAtomicGetMembership(const QfAtomic* atomic);
QfClumpMembership* QfClumpGetMembership(const QfClump* clump);
QfLightMembership* QfLightGetMembership(const QfLight* light);

// Cameras and atomics are placed at the next frame synchronisation.
QfCamera* QfWorldAddCamera(QfWorld* world, QfCamera* camera);
// The world, or null when the camera was in none.
QfWorld* QfWorldRemoveCamera(QfWorld* world, QfCamera* camera);
QfWorld* QfWorldAddAtomic(QfWorld* world, QfAtomic* atomic);
QfWorld* QfAtomicGetWorld(const QfAtomic* atomic);
QfWorld* QfCameraGetWorld(QfCamera* camera);
QfWorld* QfLightGetWorld(const QfLight* light);
QfWorld* QfClumpGetWorld(const QfClump* clump);
QfWorld* QfWorldAddClump(QfWorld* world, QfClump* clump);
// Null (error 4) when the clump is in no world. Moves the world's clump
// iterator past the clump, so removing while iterating is safe.
QfWorld* QfWorldRemoveClump(QfWorld* world, QfClump* clump);
// Calls back for each clump of the world until a call answers null, through
// the world's clump iterator.
QfWorld* QfWorldForAllClumps(QfWorld* world, QfClump* (*callback)(QfClump* clump, void* data), void* data);
QfWorld* QfWorldAddLight(QfWorld* world, QfLight* light);
QfWorld* QfWorldRemoveLight(QfWorld* world, QfLight* light);
QfCamera* QfCameraForEachVisibleSector(QfCamera* camera, QfWorldSectorCallback callback, void* data);
// Renders the current world as the current camera sees it; answers world.
QfWorld* QfWorldRender(QfWorld* world);

// Takes out of a world about to go its clumps, its lights and every atomic
// tied to its sectors. Cameras and untied atomics keep naming it: their
// owners remove them first.
void QfWorldDetachMembers(QfWorld* world);
// Frees every tie of an atomic's or light's tie list, unlinking each from
// its sector.
void QfSectorTiesFreeAtomic(QfLink* ties);
void QfSectorTiesFreeLight(QfLink* ties);
// The same for a sector's atomic-tie and light-tie lists (world destroy).
void QfSectorTiesFreeSector(QfWorldSector* sector);
// Ties of a sector list or object list back to their records.
QfSectorTie* QfSectorTieFromSectorLink(QfLink* link);
QfSectorTie* QfSectorTieFromObjectLink(QfLink* link);
