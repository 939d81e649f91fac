#pragma once
// graphics/plugins/world/ holds the world and its sectors, world plug-ins and
// modules, and object membership.
//
// Internal to the world-membership plug-in: its engine module (the tie
// pools), the frame-sync and update wrappers it installs on cameras, atomics
// and lights, and the BSP walk that ties a box to sectors.
#include <cstdint>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/plugins/world/world_modules.h"

struct QfFreeList;
struct QfWorld;

struct QfMembershipModule {
    QfFreeList* atomicTies;
    QfFreeList* lightTies;
    int32_t clumpWord;  // copied into each clump; not otherwise used
};

extern int32_t QfMembershipModuleOffset;
extern QfWorldPoolSettings QfAtomicTiePoolSettings;  // 256, 1
extern QfWorldPoolSettings QfLightTiePoolSettings;   // 32, 1

inline QfMembershipModule* QfMembershipModuleData() {
    return QfEngineExtension<QfMembershipModule>(QfMembershipModuleOffset);
}

QfCamera* QfMembershipCameraBeginUpdate(QfCamera* camera);
QfCamera* QfMembershipCameraEndUpdate(QfCamera* camera);
QfFramedObject* QfMembershipCameraSync(QfFramedObject* object);
QfFramedObject* QfMembershipAtomicSync(QfFramedObject* object);
QfFramedObject* QfMembershipLightSync(QfFramedObject* object);

// Ties object to every sector of world that box reaches (sector lists and
// the object's list at ties, from pool). False (0x80000013 recorded, the
// ties made so far kept) when a tie could not be had.
bool QfMembershipTieBox(QfWorld* world, const QfBBox* box, void* object, QfLink* ties, QfFreeList* pool, bool light);
