// Placing bodies by hand, the simple box definition and tearing down a
// physics world's contents.
#include "framework/physics/physics_bridge.h"

#include <cmath>
#include <vector>

#include "physics/body/body_def.h"
#include "physics/body/body_obj.h"
#include "physics/context/context.h"
#include "physics/context/joint.h"
#include "physics/context/mgr.h"
#include "physics/context/part_def.h"
#include "physics/generic/generic_obj.h"
#include "physics/volume/volume.h"
#include "physics/volume/volume_box.h"

namespace {

constexpr float kDegreesPerRadian = 57.295776f;

// The part frame's new placement reaches the rigid body, the far field and
// the awake set.
QfpBodyObj* CommitPlacement(QfpBodyObj* body, QfMatrix* frame) {
    QfMatrixMarkGeneral(frame);
    QfpObjSyncPartFromFrame(&body->object, 0);
    if (body->object.manager != nullptr) {
        QfpBodyObjUpdateBounds(body);
        QfpMgrSetObjectAwake(body->object.manager, &body->object, 1);
    }
    return body;
}

// Part 0's frame; null for a body not linked to a graphics frame yet.
QfMatrix* PartFrame(QfpBodyObj* body) {
    if (body == nullptr || body->object.partCount == 0) return nullptr;
    return body->object.parts[0].frame;
}

}  // namespace

QfpBodyObj* SetBodyPosition(QfpBodyObj* body, float x, float y, float z) {
    QfMatrix* frame = PartFrame(body);
    if (frame == nullptr) return body;
    frame->pos = QfVector3{x, y, z};
    return CommitPlacement(body, frame);
}

QfpBodyObj* SetBodyOrientation(QfpBodyObj* body, float axisX, float axisY, float axisZ,
                               float angle) {
    QfMatrix* frame = PartFrame(body);
    if (frame == nullptr) return body;
    const QfVector3 given{axisX, axisY, axisZ};
    QfVector3 axis;
    // A zero axis names no rotation: the orientation stays (a normalised
    // zero vector would fill the frame with NaNs).
    if (!(QfVector3Normalize(&axis, &given) > 0.0f)) return body;
    const QfVector3 position = frame->pos;
    QfMatrixRotate(frame, &axis, angle * kDegreesPerRadian, qfCOMBINEREPLACE);
    frame->pos = position;
    return CommitPlacement(body, frame);
}

QfpBodyDef* CreateBoxBodyDefSimple(float x, float y, float z, float radius) {
    QfpBodyDef* def = QfpBodyDefCreate();
    if (def == nullptr) return nullptr;
    const QfVector3 sizes{x, y, z};
    QfpBoxInit(def->partDef.volume, &sizes);
    QfpVolumeSetRadius(def->partDef.volume, radius);
    QfpPartDefSetMass(&def->partDef, -1.0f, 1);
    return def;
}

void DestroyPhysicsContents(QfpContext* context) {
    if (context == nullptr) return;
    QfpMgr* manager = QfpContextGetMgr(context);
    // Gathered first: the walks must not see their lists change under them.
    std::vector<QfpJoint*> joints;
    QfpMgrForAllJoints(
        manager,
        [](QfpJoint* joint, void* data) {
            static_cast<std::vector<QfpJoint*>*>(data)->push_back(joint);
            return joint;
        },
        &joints);
    for (QfpJoint* joint : joints) {
        QfpMgrRemoveJoint(manager, joint);
        QfpJointDestroy(joint);
    }
    std::vector<QfpObj*> objects;
    QfpMgrForAllObjects(
        manager,
        [](QfpObj* object, void* data) {
            static_cast<std::vector<QfpObj*>*>(data)->push_back(object);
            return object;
        },
        &objects);
    for (QfpObj* object : objects) {
        QfpMgrRemoveObject(manager, object);
        if (object->type->id == qfpOBJTYPEIDBODY) {
            QfpBodyObjDestroy(reinterpret_cast<QfpBodyObj*>(object));
        } else {
            QfpRagdollObjDestroy(reinterpret_cast<QfpGenericObj*>(object));
        }
    }
    std::vector<QfpVolume*> statics;
    QfpContextForAllStaticVolumes(
        context,
        [](QfpVolume* volume, void* data) {
            static_cast<std::vector<QfpVolume*>*>(data)->push_back(volume);
            return volume;
        },
        &statics);
    for (QfpVolume* volume : statics) {
        QfpContextRemoveStaticVolume(context, volume);
        QfpVolumeDestroy(volume);
    }
}
