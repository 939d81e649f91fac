/*
 * Builds joint definitions with defaults and a shared reference count, gives setters that answer
 * their argument so calls chain, and sets up joint records taken from the manager's pool. A
 * definition starts with one reference; each QfpJointInit adds one, and each QfpJointDestroy or
 * QfpJointDefRelease drops one, the last freeing it. A joint must be out of the set (slot
 * qfpNOSLOT) before QfpJointDestroy takes it back to the pool.
 */
#include "physics/context/joint.h"

#include <cmath>
#include <cstring>

#include "graphics/core/memory/memory.h"
#include "physics/context/mgr.h"
#include "physics/utils/aligned_memory.h"

namespace {

// Axes 0 leaves a limit off until QfpJointLimitSetAxes gives it a mask.
constexpr QfpJointLimit kLimit = {0, 1.0f, qfpJOINTLIMITCOSINEDEFAULT, qfpJOINTLIMITCOSINEDEFAULT,
                                  qfpJOINTLIMITCOSINEDEFAULT};
constexpr QfpJointAttachment kAttachment = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};

} // namespace

QfpJointDef* QfpJointDefInit(QfpJointDef* def) {
    // The creator's reference; joints add theirs, so the definition outlives them all.
    def->references = 1;
    def->attachments[0] = def->attachments[1] = kAttachment;
    def->lockedAxes = qfpJOINTBALL;
    def->limitA = def->limitB = kLimit;
    def->linearLimitSpring = def->twistLimitSpring = def->swingLimitSpring = qfpJOINTTRIPLETDEFAULT;
    def->driveFlags = 0;
    def->linearDrive = def->twistDrive = def->swingDrive = qfpJOINTTRIPLETDEFAULT;
    return def;
}

QfpJointDef* QfpJointDefCreate() {
    auto* def = static_cast<QfpJointDef*>(QfMalloc(sizeof(QfpJointDef), qfpMEMHINTOBJECT));
    return def != nullptr ? QfpJointDefInit(def) : nullptr;
}

std::int32_t QfpJointDefRelease(QfpJointDef* def) {
    // Whoever drops the count to 0 frees the block, so no holder may touch def afterwards.
    if (--def->references <= 0) QfFree(def);
    return 1;
}

QfpJointDef* QfpJointDefSetAxisMask(QfpJointDef* def, std::uint32_t mask) {
    def->lockedAxes = mask;
    return def;
}

QfpJointAttachment* QfpJointDefGetAttachment(QfpJointDef* def, std::int32_t which) {
    // Any nonzero value, such as -1 or 2, picks frame 1, so the index stays in range.
    return &def->attachments[which == 0 ? 0 : 1];
}

QfpJointAttachment* QfpJointAttachmentSetPosition(QfpJointAttachment* attachment, const QfVector3* position) {
    attachment->position = *position;
    return attachment;
}

QfpJointAttachment* QfpJointAttachmentSetOrientation(QfpJointAttachment* attachment, const QfQuat* orientation) {
    attachment->orientation = *orientation;
    return attachment;
}

QfpJointLimit* QfpJointDefGetLimitA(QfpJointDef* def) { return &def->limitA; }
QfpJointLimit* QfpJointDefGetLimitB(QfpJointDef* def) { return &def->limitB; }

QfpJointLimit* QfpJointLimitSetAxes(QfpJointLimit* limit, std::uint32_t mask) {
    limit->axes = mask;
    return limit;
}

QfpJointLimit* QfpJointLimitSetAngle(QfpJointLimit* limit, float angle) {
    // Example: angle pi / 2 stores cos(pi / 4), about 0.7071; the swing cosines keep their values.
    limit->twistCosine = std::cos(angle / 2.0f);
    return limit;
}

// Only the pointer from QfpJointDefGetLimitB works: subtracting limitB's offset recovers the
// definition's start.
QfpJointTriplet* QfpJointLimitGetSpring(QfpJointLimit* limitB) {
    // Limit B sits at a fixed place in its definition; the springs follow.
    auto* def = reinterpret_cast<QfpJointDef*>(reinterpret_cast<std::uint8_t*>(limitB) - offsetof(QfpJointDef, limitB));
    return &def->twistLimitSpring;
}

QfpJointTriplet* QfpJointSpringSetStiffness(QfpJointTriplet* triplet, float stiffness) {
    triplet->stiffness = stiffness;
    return triplet;
}

QfpJointTriplet* QfpJointSpringSetDamping(QfpJointTriplet* triplet, float damping) {
    triplet->damping = damping;
    return triplet;
}

QfpJoint* QfpJointInit(QfpJoint* joint, QfpMgr* manager, QfpJointDef* def, const QfpRef* endB, const QfpRef* endA) {
    // Taken first and held until QfpJointDestroy releases it.
    ++def->references;
    joint->manager = manager;
    joint->slot = qfpNOSLOT;
    joint->link = nullptr;
    std::memset(&joint->force, 0, sizeof joint->force);
    joint->definition = def;
    // Stored by name, although the arguments come end B first.
    joint->endA = *endA;
    joint->endB = *endB;
    joint->targetOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
    joint->targetPosition = joint->targetLinearVelocity = joint->targetAngularVelocity = {0.0f, 0.0f, 0.0f};
    joint->anchorPoints[0] = joint->anchorPoints[1] = {0.0f, 0.0f, 0.0f};
    // No bit set: neither end has a recorded anchor point yet.
    joint->anchorsSeen = 0;
    joint->turnInertia[0] = joint->turnInertia[1] = 0.0f;
    return joint;
}

QfpJoint* QfpJointCreate(QfpMgr* manager, QfpJointDef* def, const QfpRef* endB, const QfpRef* endA) {
    QfpJoint* joint = QfpMgrPopJoint(manager);
    // An empty pool answers null before any reference is taken on def.
    return joint != nullptr ? QfpJointInit(joint, manager, def, endB, endA) : nullptr;
}

std::int32_t QfpJointDestroy(QfpJoint* joint) {
    // A joint still in the set would stay linked into its objects' lists.
    if (joint->slot != qfpNOSLOT) return 0;
    if (joint->definition != nullptr) QfpJointDefRelease(joint->definition);
    // Cleared so a repeated destroy of the record drops no second reference.
    joint->definition = nullptr;
    QfpMgrPushJoint(joint->manager, joint);
    return 1;
}

QfpJointDef* QfpJointGetDef(QfpJoint* joint) { return joint->definition; }
