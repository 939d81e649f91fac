// Joints. A joint definition is a shared, reference-counted template: two
// attachment frames (frame 0 in end A's part, frame 1 in end B's), the mask
// of locked degrees of freedom, a hard and a soft limit, the soft limit's
// springs and the drives. A joint is a record of the world manager's joint
// pool that holds a reference on one definition and names its two ends.
// Changing a definition changes every joint made from it.
#pragma once

#include <cstdint>

#include "graphics/plugins/anim/quaternion.h"
#include "physics/context/force_record.h"
#include "physics/context/obj.h"

// Axis bits of the locked-axis mask, the limits' masks and the drive lanes.
enum : std::uint32_t {
    qfpJOINTTWIST = 0x01,   // rotation about attachment frame A's x axis
    // The swings of that x axis: towards its y axis (a rotation about z; a
    // lock of this bit alone keeps frame A's x axis perpendicular to frame
    // B's y axis), and towards its z axis (a rotation about y). Drives and
    // limits name them the same way.
    qfpJOINTSWINGY = 0x02,
    qfpJOINTSWINGZ = 0x04,
    qfpJOINTMOVEX = 0x08,   // translations along its axes
    qfpJOINTMOVEY = 0x10,
    qfpJOINTMOVEZ = 0x20,
    qfpJOINTBALL = qfpJOINTMOVEX | qfpJOINTMOVEY | qfpJOINTMOVEZ,  // 56, the default
    qfpJOINTHINGE = 62,  // free about x
    qfpJOINTFIXED = 63,
};

// Drive flags: four byte lanes over the axis bits.
enum : std::uint32_t {
    qfpJOINTDRIVEPOSITIONSHIFT = 0,
    qfpJOINTDRIVEVELOCITYSHIFT = 8,
    qfpJOINTDRIVEFORCELIMITSHIFT = 16,
    qfpJOINTDRIVEBALLSHIFT = 24,
};

struct QfpJointAttachment {
    QfQuat orientation;  // (0, 0, 0, 1) at creation
    QfVector3 position;  // 0 at creation
};

// A limit block: its axes (0: off), a distance and the cosines of half the
// limit angles (twist, swing about z, swing about y).
struct QfpJointLimit {
    std::uint32_t axes;
    float distance;  // 1.0 at creation
    float twistCosine;  // cos(pi / 8) at creation: a limit of pi / 4
    float swingZCosine;
    float swingYCosine;
};

// A spring triplet {stiffness, damping, third word}; a drive triplet
// {stiffness, damping, maximum force}.
struct QfpJointTriplet {
    float stiffness;
    float damping;
    float third;
};

struct QfpJointDef {
    std::int32_t references;
    QfpJointAttachment attachments[2];
    std::uint32_t lockedAxes;  // qfpJOINTBALL at creation
    QfpJointLimit limitA;      // hard
    QfpJointLimit limitB;      // soft
    QfpJointTriplet linearLimitSpring;
    QfpJointTriplet twistLimitSpring;
    QfpJointTriplet swingLimitSpring;
    std::uint32_t driveFlags;
    QfpJointTriplet linearDrive;
    QfpJointTriplet twistDrive;
    QfpJointTriplet swingDrive;
};

struct QfpJoint {
    QfpMgr* manager;
    std::uint16_t slot;  // in the manager's joint set; qfpNOSLOT when out of it
    void* link;          // spare word: the partition's joint link
    QfpForceRecord force;
    QfpJointDef* definition;  // a reference is held
    QfpRef endA;
    QfpRef endB;
    QfQuat targetOrientation;
    QfVector3 targetPosition;
    QfVector3 targetLinearVelocity;
    QfVector3 targetAngularVelocity;
    // Where each end without a body had its attachment point when the
    // joint's rows were last built (bit 0 end A, bit 1 end B in
    // anchorsSeen), so that an anchor the game moves, as the lift moves
    // its own, lends its speed to the rows.
    QfVector3 anchorPoints[2];
    std::uint32_t anchorsSeen;
    // Bookkeeping of the solve from here on. What the joint adds to each
    // end's inertia this step (end A, end B): h^2 times the pull its load of last step put on the end's attachment
    // point away from the body's centre, times that lever. A load that pulls
    // a body's point outwards turns back any turn of the body with a
    // stiffness of pull times lever, as a pendulum's weight does; a link of
    // a taut chain, light to turn and held at both ends, thus spins to and
    // fro far faster than a step can follow (100 rad/s for a 0.2 m link of a
    // hanging chain of ten), and a step taken with the lever where it stood
    // at its start feeds that spin until the chain flies apart. Taken into
    // the step as inertia (as an implicit step takes a stiffness) it cannot.
    float turnInertia[2];
};

// Every triplet's default: a practically rigid spring with unlimited force.
inline constexpr QfpJointTriplet qfpJOINTTRIPLETDEFAULT = {1e30f, 1e30f, 3.4028235e38f};
inline constexpr float qfpJOINTLIMITCOSINEDEFAULT = 0.9238795f;

// A definition with the defaults and one reference; null when the
// allocation fails.
QfpJointDef* QfpJointDefCreate();
QfpJointDef* QfpJointDefInit(QfpJointDef* def);
// Drops a reference; frees the definition at 0. Answers 1.
std::int32_t QfpJointDefRelease(QfpJointDef* def);
QfpJointDef* QfpJointDefSetAxisMask(QfpJointDef* def, std::uint32_t mask);
// Attachment frame 0 for which 0, frame 1 otherwise.
QfpJointAttachment* QfpJointDefGetAttachment(QfpJointDef* def, std::int32_t which);
QfpJointAttachment* QfpJointAttachmentSetPosition(QfpJointAttachment* attachment, const QfVector3* position);
QfpJointAttachment* QfpJointAttachmentSetOrientation(QfpJointAttachment* attachment, const QfQuat* orientation);
QfpJointLimit* QfpJointDefGetLimitA(QfpJointDef* def);
QfpJointLimit* QfpJointDefGetLimitB(QfpJointDef* def);
QfpJointLimit* QfpJointLimitSetAxes(QfpJointLimit* limit, std::uint32_t mask);
// Stores cos(angle / 2) as the twist cosine (angle in radians).
QfpJointLimit* QfpJointLimitSetAngle(QfpJointLimit* limit, float angle);
// Given the soft limit (limit B), its definition's twist-limit spring.
QfpJointTriplet* QfpJointLimitGetSpring(QfpJointLimit* limitB);
QfpJointTriplet* QfpJointSpringSetStiffness(QfpJointTriplet* triplet, float stiffness);
QfpJointTriplet* QfpJointSpringSetDamping(QfpJointTriplet* triplet, float damping);

// A joint record from the manager's pool between endA and endB (note the
// order: the third argument is end B). Null, with no reference taken, when
// the pool is empty. The joint enters the simulation with QfpMgrAddJoint.
QfpJoint* QfpJointCreate(QfpMgr* manager, QfpJointDef* def, const QfpRef* endB, const QfpRef* endA);
// A reference on def, the manager and ends, slot qfpNOSLOT, zero force,
// identity and zero drive targets, no anchor point seen. Answers joint.
QfpJoint* QfpJointInit(QfpJoint* joint, QfpMgr* manager, QfpJointDef* def, const QfpRef* endB, const QfpRef* endA);
// Releases the definition and puts the record back in the pool. A joint
// still in the simulation set is refused (0, nothing changed): remove it
// first. Answers 1.
std::int32_t QfpJointDestroy(QfpJoint* joint);
QfpJointDef* QfpJointGetDef(QfpJoint* joint);
