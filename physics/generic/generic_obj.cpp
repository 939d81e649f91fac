/*
 * Carries out the shared operations of ragdoll and generic objects. Activation takes a rigid body
 * per part and a joint per joint definition from the manager, undoing whatever it took if a
 * creation fails, and counts the object against its type's active limit; deactivation gives them
 * back and uncounts it. The per-type active counts live in the two file-static type records,
 * chosen by type id. With a node hierarchy, activation records each node's matrix relative to its
 * parent. Each update copies the parts' poses from their bodies, then rebuilds the child matrices
 * from their parents in node order.
 */
#include "physics/generic/generic_obj.h"

#include "graphics/core/memory/memory.h"
#include "physics/body/part_pose.h"
#include "physics/context/dyn.h"
#include "physics/context/mgr.h"
#include "physics/utils/aligned_memory.h"

namespace {

QfpObjType ragdollType = {
    qfpOBJTYPEIDRAGDOLL, qfpOBJTYPENAMERAGDOLL, -1, 0,
    QfpGenericObjActivate, QfpGenericObjDeactivate, QfpGenericObjBoundingBox, QfpGenericObjUpdate,
};
QfpObjType genericType = {
    qfpOBJTYPEIDGENERIC, qfpOBJTYPENAMEGENERIC, -1, 0,
    QfpGenericObjActivate, QfpGenericObjDeactivate, QfpGenericObjBoundingBox, QfpGenericObjUpdate,
};

// The counts live in the type records, which objects see as constant.
QfpObjType& TypeOf(const QfpObj* object) {
    // Any id other than the ragdoll's counts against the generic type.
    return object->type->id == qfpOBJTYPEIDRAGDOLL ? ragdollType : genericType;
}

QfpGenericDef* Definition(const QfpObj* object) { return static_cast<QfpGenericDef*>(object->definition); }
// Valid because QfpGenericObj begins with its QfpObj; only objects of these two types may be
// passed.
QfpGenericObj* Generic(QfpObj* object) { return reinterpret_cast<QfpGenericObj*>(object); }

bool HasHierarchy(const QfpGenericObj* g, const QfpGenericDef* def) {
    // All four are needed: the flag, a parent table and both matrix arrays; lacking any one skips
    // hierarchy work in both activation and update.
    return (g->object.flags & qfpOBJRELATIVEMATRICES) != 0 && def->parents != nullptr &&
           g->relativeMatrices != nullptr && g->nodeMatrices != nullptr;
}

// Gives back what an object holds: its rigid bodies and its joints. Answers
// whether it held anything.
bool ReleaseAll(QfpObj* object, std::int32_t parts, std::int32_t joints) {
    bool held = false;
    for (std::int32_t i = 0; i < parts; ++i) {
        // Null entries are skipped, so a partly built object from a failed activation can be
        // unwound with the full counts.
        if (object->parts[i].dyn == nullptr) continue;
        QfpDynRelease(object->parts[i].dyn);
        object->parts[i].dyn = nullptr;
        held = true;
    }
    for (std::int32_t j = 0; j < joints; ++j) {
        if (object->joints[j] == nullptr) continue;
        QfpJointDestroy(object->joints[j]);
        object->joints[j] = nullptr;
        held = true;
    }
    // Cleared even when nothing was held.
    object->jointCount = 0;
    return held;
}

} // namespace

QfpObjType* QfpRagdollObjGetType() { return &ragdollType; }
QfpObjType* QfpGenericObjGetType() { return &genericType; }

QfpObj* QfpGenericObjActivate(QfpObj* object) {
    QfpObjType& type = TypeOf(object);
    // A limit below 0 means no limit.
    if (type.activeLimit >= 0 && type.activeCount >= type.activeLimit) return nullptr;
    QfpGenericDef* def = Definition(object);
    QfpMgr* manager = object->manager;
    // Checked before anything is taken: 10 parts with 9 free bodies fails at once, with nothing to
    // give back.
    if (QfpMgrGetFreeDynCount(manager) < def->partCount || QfpMgrGetFreeJointCount(manager) < def->jointCount) {
        return nullptr;
    }
    if (!QfpGenericDefCheck(def) || def->partCount > object->partCapacity ||
        def->jointCount > object->jointCapacity) {
        return nullptr;
    }
    for (std::int32_t i = 0; i < def->partCount; ++i) {
        QfpObjPart& part = object->parts[i];
        part.dyn = QfpDynCreate(manager, &def->partDefs[i], part.frame);
        if (part.dyn == nullptr) {
            // Only the i bodies made so far are released; no joints exist yet.
            ReleaseAll(object, i, 0);
            return nullptr;
        }
    }
    for (std::int32_t j = 0; j < def->jointCount; ++j) {
        const QfpRef endB{object, def->jointEnds[j][0]};
        const QfpRef endA{object, def->jointEnds[j][1]};
        object->joints[j] = QfpJointCreate(manager, &def->jointDefs[j], &endB, &endA);
        if (object->joints[j] == nullptr) {
            // Every body exists by now, so all parts are released along with the j joints made
            // before this one.
            ReleaseAll(object, def->partCount, j);
            return nullptr;
        }
    }
    // Counted only after everything succeeded, so a failed activation leaves the count untouched.
    ++type.activeCount;
    object->partCount = def->partCount;
    object->jointCount = def->jointCount;
    QfpGenericObj* g = Generic(object);
    if (HasHierarchy(g, def)) {
        for (std::int32_t n = 0; n < def->nodeCount; ++n) {
            const std::int32_t p = def->parents[n];
            if (p == -1) continue;
            QfMatrix inverse;
            // The relative matrix is the node's matrix post-concatenated with the parent's
            // inverse; update's node = relative post-concatenated with parent then gives back the
            // activation pose while the parent has not moved.
            QfMatrixInvert(&inverse, &g->nodeMatrices[p]);
            g->relativeMatrices[n] = g->nodeMatrices[n];
            QfMatrixTransform(&g->relativeMatrices[n], &inverse, qfCOMBINEPOSTCONCAT);
        }
    }
    return object;
}

QfpObj* QfpGenericObjDeactivate(QfpObj* object) {
    const QfpGenericDef* def = Definition(object);
    // The count drops only when something was released, so deactivating an object that held
    // nothing does not uncount another.
    if (ReleaseAll(object, def->partCount, def->jointCount)) {
        QfpObjType& type = TypeOf(object);
        if (type.activeCount > 0) --type.activeCount;
    }
    return object;
}

QfpBoundingBox* QfpGenericObjBoundingBox(QfpObj* object, QfpBoundingBox* box) {
    bool any = false;
    for (std::int32_t i = 0; i < object->partCount; ++i) {
        const QfpObjPart& part = object->parts[i];
        QfpBoundingBox partBox;
        if (part.volume == nullptr || QfpVolumeGetBBox(part.volume, part.frame, 1, &partBox) == nullptr) continue;
        // The first box found is copied rather than unioned because the output starts unset; parts
        // without a volume or box add nothing.
        if (!any) {
            *box = partBox;
            any = true;
            continue;
        }
        QfpMathBoxUnion(box, box, &partBox);
    }
    return any ? box : nullptr;
}

QfpObj* QfpGenericObjUpdate(QfpObj* object) {
    for (std::int32_t i = 0; i < object->partCount; ++i) {
        const QfpObjPart& part = object->parts[i];
        // Parts lacking a frame or a body keep their frame as it is.
        if (part.frame != nullptr && part.dyn != nullptr) QfpPartFrameFromDyn(part.frame, part.dyn);
    }
    const QfpGenericDef* def = Definition(object);
    QfpGenericObj* g = Generic(object);
    if (!HasHierarchy(g, def)) return object;
    for (std::int32_t n = 0; n < def->nodeCount; ++n) {
        const std::int32_t p = def->parents[n];
        if (p == -1) continue;
        g->nodeMatrices[n] = g->relativeMatrices[n];
        // Nodes are taken in order and the check at activation puts parents first, so the parent
        // already holds this update's matrix.
        QfMatrixTransform(&g->nodeMatrices[n], &g->nodeMatrices[p], qfCOMBINEPOSTCONCAT);
    }
    return object;
}

std::int32_t QfpRagdollObjDestroy(QfpGenericObj* object) {
    // An object still attached to a manager is refused, with nothing freed.
    if (object->object.manager != nullptr) return 0;
    QfpGenericDef* def = Definition(&object->object);
    QfpObjDeinit(&object->object);
    QfpMemAlignedFree(object->relativeMatrices);
    object->relativeMatrices = nullptr;
    // Drops this object's reference; the definition record is freed only when no reference is
    // left.
    if (def != nullptr) QfpGenericDefDestroy(def);
    QfFree(object);
    return 1;
}
