/*
 * Tests joint definitions and joints: a fresh definition's defaults, how limit angles are stored,
 * allocation failure, the reference count joints hold on their definition, and the two recipe
 * definitions. A definition starts with one reference. Each created joint adds one and each
 * destroyed joint drops one, so a definition outlives its creator's release while joints still use
 * it.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "physics/context/joint.h"
#include "tests/physics/context/joint_recipes.h"
#include "tests/physics/context/mgr_fixture.h"

namespace {

using JointDefTest = qfptest::PhysicsEngineTest;
using qfptest::MgrTest;

// The rigid default of a spring or drive: stiffness and damping 1e30, and the third value FLT_MAX.
void ExpectTriplet(const QfpJointTriplet& t) {
    EXPECT_EQ(t.stiffness, 1e30f);
    EXPECT_EQ(t.damping, 1e30f);
    EXPECT_EQ(t.third, 3.4028235e38f);
}

// lockedAxes 56 sets bits 3 to 5 only. Both limits start off (no axes) with distance 1 and cosine
// 0.9238795, which is cos(pi/8); by the half-angle rule the next test checks, that is a pi/4
// limit. Index 5, outside 0 and 1, gives attachment 1.
TEST_F(JointDefTest, AFreshDefinitionIsABallJointWithLimitsOffAndRigidTriplets) {
    QfpJointDef* def = QfpJointDefCreate();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->references, 1);
    EXPECT_EQ(def->lockedAxes, 56u);
    for (const QfpJointLimit* limit : {QfpJointDefGetLimitA(def), QfpJointDefGetLimitB(def)}) {
        EXPECT_EQ(limit->axes, 0u);
        EXPECT_EQ(limit->distance, 1.0f);
        EXPECT_EQ(limit->twistCosine, 0.9238795f);
        EXPECT_EQ(limit->swingZCosine, 0.9238795f);
        EXPECT_EQ(limit->swingYCosine, 0.9238795f);
    }
    for (const QfpJointTriplet* t : {&def->linearLimitSpring, &def->twistLimitSpring, &def->swingLimitSpring,
                                     &def->linearDrive, &def->twistDrive, &def->swingDrive}) {
        ExpectTriplet(*t);
    }
    EXPECT_EQ(def->driveFlags, 0u);
    for (int which : {0, 1}) {
        const QfpJointAttachment* a = QfpJointDefGetAttachment(def, which);
        EXPECT_EQ(a->orientation.w, 1.0f);
        EXPECT_EQ(a->orientation.x, 0.0f);
        EXPECT_EQ(a->position.z, 0.0f);
    }
    EXPECT_EQ(QfpJointDefGetAttachment(def, 5), &def->attachments[1]);
    EXPECT_EQ(QfpJointDefRelease(def), 1);
}

// Angle 0 gives cos 0 = 1, and pi/2 gives cos(pi/4) = 0.70710677. Only the twist cosine changes;
// the swing cosines keep their defaults. Limit B's spring is the definition's twist limit spring.
TEST_F(JointDefTest, LimitAnglesAreStoredAsCosinesOfTheirHalves) {
    QfpJointDef* def = QfpJointDefCreate();
    ASSERT_NE(def, nullptr);
    QfpJointLimit* limit = QfpJointDefGetLimitA(def);
    QfpJointLimitSetAngle(limit, 0.0f);
    EXPECT_EQ(limit->twistCosine, 1.0f);
    QfpJointLimitSetAngle(limit, std::numbers::pi_v<float> / 2);
    EXPECT_FLOAT_EQ(limit->twistCosine, 0.70710677f);
    EXPECT_EQ(limit->swingZCosine, 0.9238795f);
    EXPECT_EQ(QfpJointLimitGetSpring(QfpJointDefGetLimitB(def)), &def->twistLimitSpring);
    QfpJointDefRelease(def);
}

TEST_F(JointDefTest, AFailedAllocationAnswersNull) {
    FailAllocation(1);
    EXPECT_EQ(QfpJointDefCreate(), nullptr);
}

// The pool holds two joint records. Each create adds one reference (1 + 2 = 3), and a refused
// create adds none. The fourth argument becomes end A and the third end B. Releasing the creator's
// reference and destroying the joints count down; the last destroy frees the definition, and both
// records go back to the pool.
TEST_F(MgrTest, JointsHoldTheirDefinitionUntilBothAreDestroyed) {
    settings_.words[qfpSETTINGSJOINTS] = 2;
    ASSERT_NE(Make(), nullptr);
    QfpJointDef* def = QfpJointDefCreate();
    ASSERT_NE(def, nullptr);
    int anchor = 0, body = 0;
    const QfpRef a{&body, 0}, b{&anchor, qfpREFSTATIC};
    QfpJoint* first = QfpJointCreate(mgr_, def, &b, &a);
    QfpJoint* second = QfpJointCreate(mgr_, def, &b, &a);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->endA.pointer, &body);  // the third argument is end B
    EXPECT_EQ(first->endB.part, qfpREFSTATIC);
    EXPECT_EQ(first->slot, qfpNOSLOT);
    EXPECT_EQ(first->targetOrientation.w, 1.0f);
    EXPECT_EQ(first->force.forceA.v.x, 0.0f);
    EXPECT_EQ(QfpJointGetDef(first), def);
    EXPECT_EQ(def->references, 3);
    // The pool is empty: no joint and no reference.
    EXPECT_EQ(QfpJointCreate(mgr_, def, &b, &a), nullptr);
    EXPECT_EQ(def->references, 3);
    QfpJointDefRelease(def);
    EXPECT_EQ(def->references, 2);
    QfpJointDestroy(first);
    EXPECT_EQ(def->references, 1);
    QfpJointDestroy(second);  // frees it: the strict allocator checks at teardown
    EXPECT_EQ(QfpMgrGetFreeJointCount(mgr_), 2);
}

// Lift: mask 63 sets all six bits, and attachment 1 sits at the anchor. Door: mask 62 is 63
// without bit 0. Limit A covers the twist axis (axes 1) at a quarter turn. Limit B sits at 0 with
// the spring at stiffness 200 and damping 0.1, and the swing spring keeps the rigid default.
// Attachment 1 is placed at the door position plus the hinge offset, 10 + 1 = 11 in x.
TEST_F(JointDefTest, TheLiftAndDoorRecipes) {
    QfpJointDef* lift = qfptest::MakeLiftJointDef({4, 5, 6});
    ASSERT_NE(lift, nullptr);
    EXPECT_EQ(lift->lockedAxes, 63u);
    EXPECT_EQ(lift->attachments[1].position.y, 5.0f);
    EXPECT_EQ(lift->attachments[0].position.y, 0.0f);
    QfpJointDefRelease(lift);
    QfpJointDef* door = qfptest::MakeDoorJointDef({1, 0, 0}, {10, 0, 2});
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->lockedAxes, 62u);
    EXPECT_EQ(door->limitA.axes, 1u);
    EXPECT_FLOAT_EQ(door->limitA.twistCosine, 0.70710677f);
    EXPECT_EQ(door->limitB.twistCosine, 1.0f);
    EXPECT_EQ(door->twistLimitSpring.stiffness, 200.0f);
    EXPECT_EQ(door->twistLimitSpring.damping, 0.1f);
    ExpectTriplet(door->swingLimitSpring);
    EXPECT_FLOAT_EQ(door->attachments[0].orientation.z, std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(door->attachments[1].orientation.w, std::sqrt(0.5f));
    EXPECT_EQ(door->attachments[1].position.x, 11.0f);
    QfpJointDefRelease(door);
}

} // namespace
