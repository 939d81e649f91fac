/*
 * Checks an object's life cycle outside and inside a world manager. QfpObjInit must write every
 * field itself and size the part and joint arrays from its two capacities, and QfpObjDeinit must
 * unlink the chain of report records. A part's body follows its frame only once the object is both
 * added and activated.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "tests/physics/context/mgr_fixture.h"

namespace {

using ObjTest = qfptest::PhysicsEngineTest;
using qfptest::FakeObject;
using qfptest::MgrTest;

TEST_F(ObjTest, AFreshObjectIsOutsideAnyWorldWithZeroedParts) {
    QfpObj object;
    // Filling with 0xCD bytes makes any field Init leaves unwritten show up as non-zero instead of
    // passing by chance.
    std::memset(&object, 0xCD, sizeof object);
    ASSERT_EQ(QfpObjInit(&object, 3, 2), &object);
    EXPECT_EQ(object.slot, qfpNOSLOT);
    EXPECT_EQ(object.manager, nullptr);
    EXPECT_EQ(object.definition, nullptr);
    EXPECT_EQ(object.flags, 0u);
    EXPECT_EQ(object.pairData, nullptr);
    EXPECT_EQ(object.pipelineWord, 0u);
    EXPECT_EQ(object.reports, nullptr);
    EXPECT_EQ(object.partCount, 0);
    EXPECT_EQ(object.partCapacity, 3);
    EXPECT_EQ(object.jointCapacity, 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(object.parts[i].volume, nullptr);
        EXPECT_EQ(object.parts[i].dyn, nullptr);
        EXPECT_EQ(object.parts[i].frame, nullptr);
    }
    EXPECT_EQ(object.joints[1], nullptr);
    EXPECT_EQ(QfpObjDeinit(&object), 1);
    // A joint capacity of 0 must leave the joints pointer null, with no array behind it.
    ASSERT_EQ(QfpObjInit(&object, 1, 0), &object);
    EXPECT_EQ(object.joints, nullptr);
    QfpObjDeinit(&object);
}

TEST_F(ObjTest, AFailedAllocationAnswersNullAndKeepsNothing) {
    for (int k = 1; k <= 2; ++k) {
        QfpObj object;
        // Run with k of 1 and then 2, so Init must answer null whichever of its first two
        // allocations fails.
        FailAllocation(k);
        EXPECT_EQ(QfpObjInit(&object, 2, 2), nullptr) << k;
        FailAllocation(0);
    }
}

TEST_F(ObjTest, DeinitDetachesEveryReportRecord) {
    QfpObj object;
    ASSERT_NE(QfpObjInit(&object, 1, 0), nullptr);
    QfpObjReport second{&object, nullptr, 0, nullptr, nullptr};
    // The record's last field links first to second, so Deinit must follow the chain, clearing
    // each record's object as well as the head.
    QfpObjReport first{&object, nullptr, 0, nullptr, &second};
    object.reports = &first;
    QfpObjDeinit(&object);
    EXPECT_EQ(first.object, nullptr);
    EXPECT_EQ(second.object, nullptr);
    EXPECT_EQ(object.reports, nullptr);
}

TEST(RefPair, AnyNonZeroWhichNamesTheSecondEnd) {
    int a = 0, b = 0;
    QfpRefPair pair{{{&a, 1}, {&b, qfpREFSTATIC}}, nullptr};
    EXPECT_EQ(QfpRefPairGetRef(&pair, 0)->pointer, &a);
    // Any non-zero selector, including 7 and -1, picks ends[1]; only 0 picks ends[0].
    for (int which : {1, 7, -1}) EXPECT_EQ(QfpRefPairGetRef(&pair, which), &pair.ends[1]) << which;
    EXPECT_EQ(sizeof(QfpRefPair), 5 * sizeof(void*));
}

TEST_F(MgrTest, SyncingAPartMovesTheBodyOnlyWhileTheObjectIsActive) {
    ASSERT_NE(Make(), nullptr);
    FakeObject a(10, 10, 10);
    QfMatrix frame;
    QfMatrixSetIdentity(&frame);
    frame.pos = {3, 4, 5};
    a.part.frame = &frame;
    EXPECT_EQ(QfpObjSyncPartFromFrame(&a.obj, 0), nullptr);  // not in a world
    QfpMgrAddObject(mgr_, &a.obj, -1, qfpMGRADDAWAKE | qfpMGRADDMAYACTIVATE);
    EXPECT_EQ(QfpObjSyncPartFromFrame(&a.obj, 0), nullptr);  // inactive
    EXPECT_EQ(a.part.dyn, nullptr);
    ASSERT_EQ(QfpMgrActivateObject(mgr_, &a.obj), &a.obj);
    QfpDyn* dyn = a.part.dyn;
    ASSERT_NE(dyn, nullptr);
    // Velocity is set before the sync so that the check below shows the sync copies the frame's
    // position but keeps the velocity.
    mgr_->dynArrays.velocity.data[dyn->index].linear.v = {1, 0, 0};
    EXPECT_EQ(QfpObjSyncPartFromFrame(&a.obj, 0), dyn);
    EXPECT_EQ(mgr_->dynArrays.frame.data[dyn->index].pos.y, 4.0f);
    EXPECT_EQ(mgr_->dynArrays.velocity.data[dyn->index].linear.v.x, 1.0f);
    EXPECT_EQ(QfpObjSyncPartFromFrame(&a.obj, 1), nullptr);  // beyond the parts
    QfpMgrRemoveObject(mgr_, &a.obj);
}

} // namespace
