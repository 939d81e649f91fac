/*
 * Sets up and tears down object records and ties an object to its world manager. Init allocates
 * zeroed part records and joint-pointer slots, and Deinit detaches report records and frees both
 * arrays. Part sync and box update act only once the object has a manager, reading the parts array
 * and the type's bounding-box operation.
 */
#include "physics/context/obj.h"

#include <cstring>

#include "graphics/core/memory/memory.h"
#include "physics/context/dyn.h"
#include "physics/context/mgr.h"
#include "physics/utils/aligned_memory.h"

QfpObj* QfpObjInit(QfpObj* object, std::uint16_t parts, std::uint16_t joints) {
    std::memset(object, 0, sizeof *object);
    // The memset leaves slot 0, which looks like a real slot, so the out-of-world marker is set
    // explicitly.
    object->slot = qfpNOSLOT;
    if (parts > 0) {
        object->parts = static_cast<QfpObjPart*>(QfCalloc(parts, sizeof(QfpObjPart), qfpMEMHINTOBJECT));
        if (object->parts == nullptr) return nullptr;
    }
    if (joints > 0) {
        object->joints = static_cast<QfpJoint**>(QfCalloc(joints, sizeof(QfpJoint*), qfpMEMHINTOBJECT));
        if (object->joints == nullptr) {
            if (object->parts != nullptr) QfFree(object->parts);
            object->parts = nullptr;
            return nullptr;
        }
    }
    // Capacities are set only after both allocations succeed, so a failed init leaves them 0 from
    // the memset.
    object->partCapacity = parts;
    object->jointCapacity = joints;
    return object;
}

std::int32_t QfpObjDeinit(QfpObj* object) {
    // Records can outlive the list head, so each one's object is cleared for the pipeline to skip.
    for (QfpObjReport* report = object->reports; report != nullptr; report = report->next) {
        report->object = nullptr;
    }
    object->reports = nullptr;
    if (object->parts != nullptr) QfFree(object->parts);
    if (object->joints != nullptr) QfFree(object->joints);
    object->parts = nullptr;
    object->joints = nullptr;
    object->partCount = object->partCapacity = 0;
    object->jointCount = object->jointCapacity = 0;
    return 1;
}

QfpDyn* QfpObjSyncPartFromFrame(QfpObj* object, std::int32_t i) {
    if (object->manager == nullptr || !QfpMgrIsObjectActive(object->manager, object)) return nullptr;
    if (i < 0 || i >= object->partCount) return nullptr;
    QfpObjPart& part = object->parts[i];
    if (part.dyn == nullptr || part.frame == nullptr) return nullptr;
    return QfpDynSetFrame(part.dyn, part.frame);
}

QfpObj* QfpObjUpdateBox(QfpObj* object) {
    if (object->manager == nullptr) return object;
    QfpBoundingBox box;
    // `given` may point at `box` or be null, and it is passed on unchanged.
    const QfpBoundingBox* given = object->type->boundingBox(object, &box);
    QfpMgrSetObjectBox(object->manager, object, given);
    return object;
}

// Any non-zero which, for example 5, selects end 1, so the index never leaves the two-element
// array.
QfpRef* QfpRefPairGetRef(QfpRefPair* pair, std::int32_t which) { return &pair->ends[which == 0 ? 0 : 1]; }
