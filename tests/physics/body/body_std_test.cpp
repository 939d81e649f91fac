// The graphics link: a linked body's part frame is its atomic's modelling
// matrix, the update after a step writes the pose (less the centre-of-mass
// offset) there and marks the frame dirty, and no relinking or destruction
// leaves either side pointing at the other.
#include <gtest/gtest.h>

#include "physics/body/part_pose.h"
#include "physics/context/context.h"
#include "physics/pipeline/pipeline.h"
#include "physics/pipeline/pipeline_step.h"
#include "physics/context/dyn.h"
#include "tests/physics/body/body_engine.h"

namespace body_std_test {

using qfptest::BodyEngine;

class BodyStdTest : public BodyEngine {
protected:
    QfpBodyObj* NewBody() {
        QfpBodyDef* def = BoxDef();
        if (def == nullptr) return nullptr;
        def->partDef.centreOfMass = {0.0f, 0.25f, 0.0f};
        QfpBodyObj* body = QfpBodyObjCreate(def);
        QfpBodyDefRelease(def);
        return body;
    }
    // A new body linked to the atomic, then added to the world and active.
    QfpBodyObj* LinkedActiveBody(QfAtomic* atomic) {
        QfpBodyObj* body = NewBody();
        QfpBodyStdAtomicSetBody(atomic, body);
        EXPECT_EQ(QfpMgrAddObject(mgr_, &body->object, -1, 7), mgr_);
        EXPECT_TRUE(QfpMgrIsObjectActive(mgr_, &body->object));
        return body;
    }
    // A stepping world of its own with gravity 10 down; null if refused.
    QfpContext* FallingWorld() {
        if (QfpBodyObjReserve(&settings_, 4, 4) == nullptr) return nullptr;
        const QfpBoundingBox world{{100, 100, 100}, 0, {-100, -100, -100}, 0};
        QfpContext* context = QfpContextCreate(&settings_, 1.0f, &world);
        if (context == nullptr) return nullptr;
        const QfVector3 gravity{0, 0, -10};
        QfpPipelineSetGravity(context->pipeline, &gravity);
        return context;
    }
};

void ExpectNear(const QfVector3& a, const QfVector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

TEST_F(BodyStdTest, AttachingInstallsTheLinkedUpdateAndIsRefusedOnceTheEngineIsOpen) {
    QfpObjType* type = QfpBodyObjGetType();
    EXPECT_EQ(type->update, QfpBodyStdUpdate);
    EXPECT_GE(QfAtomicGetPluginOffset(qfpBODYSTDPLUGINID), 0);
    type->update = QfpBodyObjUpdate;
    EXPECT_EQ(QfpBodyStdPluginAttach(), 0);
    EXPECT_EQ(type->update, QfpBodyObjUpdate);
    type->update = QfpBodyStdUpdate;
    TakeError();
}

TEST_F(BodyStdTest, ALinkedBodysFrameIsTheAtomicsModellingMatrixAndAnActiveBodyMovesThere) {
    ASSERT_NE(MakeWorld(), nullptr);
    QfpBodyObj* body = NewBody();
    QfAtomic* atomic = FramedAtomic(1, 2, 3);
    EXPECT_EQ(QfpBodyStdAtomicGetBody(atomic), nullptr);  // the constructor clears the slot
    ASSERT_EQ(QfpMgrAddObject(mgr_, &body->object, -1, 7), mgr_);
    ASSERT_EQ(QfpBodyStdAtomicSetBody(atomic, body), atomic);
    EXPECT_EQ(body->object.parts[0].frame, QfFrameGetMatrix(QfAtomicGetFrame(atomic)));
    EXPECT_EQ(body->atomic, atomic);
    EXPECT_EQ(QfpBodyStdAtomicGetBody(atomic), body);
    const QfMatrix& dyn = mgr_->dynArrays.frame.data[body->object.parts[0].dyn->index];
    ExpectNear(dyn.pos, {1.0f, 2.25f, 3.0f}, "the rigid body at the frame moved by the centre of mass");

    QfpMgrRemoveObject(mgr_, &body->object);
    EXPECT_EQ(QfpBodyStdAtomicSetBody(atomic, nullptr), atomic);
    EXPECT_EQ(body->object.parts[0].frame, nullptr);
    EXPECT_EQ(body->atomic, nullptr);
    EXPECT_EQ(QfpBodyStdAtomicGetBody(atomic), nullptr);
    QfpBodyObjDestroy(body);
    DestroyAtomic(atomic);
}

TEST_F(BodyStdTest, AfterAStepTheAtomicFrameHoldsThePoseLessTheCentreOfMassAndIsDirty) {
    ASSERT_NE(MakeWorld(), nullptr);
    QfAtomic* atomic = FramedAtomic(0, 5, 0);
    QfpBodyObj* body = LinkedActiveBody(atomic);
    QfFrame* frame = QfAtomicGetFrame(atomic);
    QfFrameSyncDirty();
    ASSERT_EQ(QfFrameIsDirty(frame), 0);

    // What integration would leave: the body turned a quarter about z and moved.
    const QfpDyn* dyn = body->object.parts[0].dyn;
    QfMatrix& pose = mgr_->dynArrays.frame.data[dyn->index];
    const QfVector3 z{0, 0, 1};
    QfMatrixRotate(&pose, &z, 90.0f, qfCOMBINEREPLACE);
    pose.pos = {4, 6, 8};
    const QfpObjType* type = body->object.type;
    EXPECT_EQ(type->update(&body->object), &body->object);

    const QfMatrix& m = frame->modelling;
    // The centre of mass (0, 0.25, 0) in the part turned onto -x: the part's
    // origin lies 0.25 along +x of the body's centre.
    ExpectNear(m.pos, {4.25f, 6.0f, 8.0f}, "position");
    ExpectNear(m.right, pose.right, "right");
    ExpectNear(m.up, pose.up, "up");
    EXPECT_EQ(m.flags & (qfMATRIXORTHONORMAL | qfMATRIXIDENTITY), 0u);  // marked general
    EXPECT_NE(QfFrameIsDirty(frame), 0);
    // The update and QfpPartFrameFromDyn agree.
    QfMatrix direct;
    QfpPartFrameFromDyn(&direct, dyn);
    ExpectNear(direct.pos, m.pos, "direct");

    QfpMgrRemoveObject(mgr_, &body->object);
    QfpBodyObjDestroy(body);  // unlinks the atomic itself
    EXPECT_EQ(QfpBodyStdAtomicGetBody(atomic), nullptr);
    DestroyAtomic(atomic);
}

TEST_F(BodyStdTest, LinkingAnAtomicToAnotherBodyClearsTheFirstBody) {
    QfpBodyObj* first = NewBody();
    QfpBodyObj* second = NewBody();
    QfAtomic* atomic = FramedAtomic(0, 0, 0);
    QfpBodyStdAtomicSetBody(atomic, first);
    ASSERT_EQ(QfpBodyStdAtomicSetBody(atomic, second), atomic);
    EXPECT_EQ(first->object.parts[0].frame, nullptr);
    EXPECT_EQ(first->atomic, nullptr);
    EXPECT_EQ(second->atomic, atomic);
    EXPECT_EQ(QfpBodyStdAtomicGetBody(atomic), second);
    QfpBodyObjDestroy(first);
    QfpBodyObjDestroy(second);
    DestroyAtomic(atomic);
}

TEST_F(BodyStdTest, LinkingABodyToAnotherAtomicClearsTheFirstAtomic) {
    QfpBodyObj* body = NewBody();
    QfAtomic* first = FramedAtomic(0, 0, 0);
    QfAtomic* second = FramedAtomic(1, 0, 0);
    QfpBodyStdAtomicSetBody(first, body);
    ASSERT_EQ(QfpBodyStdAtomicSetBody(second, body), second);
    EXPECT_EQ(QfpBodyStdAtomicGetBody(first), nullptr);
    EXPECT_EQ(body->atomic, second);
    EXPECT_EQ(body->object.parts[0].frame, QfFrameGetMatrix(QfAtomicGetFrame(second)));
    // Destroying the first atomic must not unlink the body from the second.
    DestroyAtomic(first);
    EXPECT_EQ(body->atomic, second);
    EXPECT_NE(body->object.parts[0].frame, nullptr);
    QfpBodyObjDestroy(body);
    EXPECT_EQ(QfpBodyStdAtomicGetBody(second), nullptr);
    DestroyAtomic(second);
}

TEST_F(BodyStdTest, DestroyingALinkedAtomicUnlinksItsBody) {
    ASSERT_NE(MakeWorld(), nullptr);
    QfAtomic* atomic = FramedAtomic(0, 3, 0);
    QfpBodyObj* body = LinkedActiveBody(atomic);
    DestroyAtomic(atomic);
    EXPECT_EQ(body->atomic, nullptr);
    EXPECT_EQ(body->object.parts[0].frame, nullptr);
    // The next step's update writes nowhere (the sanitizer sees any write
    // into the freed frame).
    body->object.type->update(&body->object);
    QfpMgrRemoveObject(mgr_, &body->object);
    EXPECT_EQ(QfpBodyObjDestroy(body), 1);
}

TEST_F(BodyStdTest, ACopiedAtomicStartsUnlinked) {
    QfpBodyObj* body = NewBody();
    QfAtomic* atomic = FramedAtomic(0, 0, 0);
    QfpBodyStdAtomicSetBody(atomic, body);
    QfAtomic* copy = QfAtomicCreate();
    ASSERT_NE(copy, nullptr);
    QfPluginRegistryCopyObject(&QfAtomicRegistry, copy, atomic);
    EXPECT_EQ(QfpBodyStdAtomicGetBody(copy), nullptr);
    QfAtomicDestroy(copy);
    EXPECT_EQ(body->atomic, atomic);
    QfpBodyObjDestroy(body);
    DestroyAtomic(atomic);
}

TEST_F(BodyStdTest, ABodyIsNotLinkedToAnAtomicWithoutAFrame) {
    QfpBodyObj* body = NewBody();
    QfAtomic* atomic = QfAtomicCreate();
    EXPECT_EQ(QfpBodyStdAtomicSetBody(atomic, body), nullptr);
    EXPECT_EQ(body->atomic, nullptr);
    EXPECT_EQ(QfpBodyStdAtomicGetBody(atomic), nullptr);
    QfpBodyObjDestroy(body);
    QfAtomicDestroy(atomic);
}

TEST_F(BodyStdTest, ALinkedCrateFallingThroughWholeStepsMovesItsAtomicsFrame) {
    QfpContext* context = FallingWorld();
    ASSERT_NE(context, nullptr);
    QfAtomic* atomic = FramedAtomic(0, 0, 5);
    QfpBodyObj* body = NewBody();  // its centre of mass 0.25 along y
    QfpBodyStdAtomicSetBody(atomic, body);
    ASSERT_EQ(QfpMgrAddObject(context->manager, &body->object, -1, 7), context->manager);
    QfFrame* frame = QfAtomicGetFrame(atomic);
    for (int i = 0; i < 30; ++i) {
        QfFrameSyncDirty();
        QfpPipelineStep(context->pipeline, 1.0f / 60.0f);
        ASSERT_NE(QfFrameIsDirty(frame), 0) << "step " << i;
    }
    // Half a second of free fall: about 1.25 down; the offset taken back out.
    EXPECT_NEAR(frame->modelling.pos.z, 3.75f, 0.1f);
    EXPECT_NEAR(frame->modelling.pos.y, 0.0f, 1e-4f);
    const QfMatrix& dyn = context->manager->dynArrays.frame.data[body->object.parts[0].dyn->index];
    EXPECT_NEAR(dyn.pos.y, 0.25f, 1e-4f);
    EXPECT_FLOAT_EQ(dyn.pos.z, frame->modelling.pos.z);
    QfpMgrRemoveObject(context->manager, &body->object);
    QfpContextDestroy(context);
    QfpBodyObjDestroy(body);
    DestroyAtomic(atomic);
}

// The game may destroy a crate's atomic before it takes the crate out of the
// world: the stepping world must neither write into the freed frame nor read
// a missing one (box refiling, sleep and waking again).
TEST_F(BodyStdTest, DestroyingTheAtomicOfABodyStillInAWorldLeavesStepsSafe) {
    QfpContext* context = FallingWorld();
    ASSERT_NE(context, nullptr);
    QfAtomic* atomic = FramedAtomic(0, 0, 5);
    QfpBodyObj* body = NewBody();
    QfpBodyStdAtomicSetBody(atomic, body);
    ASSERT_EQ(QfpMgrAddObject(context->manager, &body->object, -1, 7), context->manager);
    QfpPipelineStep(context->pipeline, 1.0f / 60.0f);
    DestroyAtomic(atomic);
    EXPECT_EQ(body->object.parts[0].frame, nullptr);
    for (int i = 0; i < 10; ++i) QfpPipelineStep(context->pipeline, 1.0f / 60.0f);
    // Put to sleep and woken again: activation must not read the missing frame.
    QfpMgrSetObjectAwake(context->manager, &body->object, 0);
    for (int i = 0; i < 3; ++i) QfpPipelineStep(context->pipeline, 1.0f / 60.0f);
    EXPECT_EQ(body->object.parts[0].dyn, nullptr) << "asleep and untouched: deactivated";
    QfpMgrSetObjectAwake(context->manager, &body->object, 1);
    for (int i = 0; i < 3; ++i) QfpPipelineStep(context->pipeline, 1.0f / 60.0f);
    QfpMgrRemoveObject(context->manager, &body->object);
    QfpContextDestroy(context);
    EXPECT_EQ(QfpBodyObjDestroy(body), 1);
}

}  // namespace body_std_test
