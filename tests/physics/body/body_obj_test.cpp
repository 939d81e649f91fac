// Body definitions and body objects: the settings a reservation writes, the
// type's active limit against the manager's retries, the bounding box and
// refiling, creation failures leaving nothing behind.
#include <cstring>

#include <gtest/gtest.h>

#include "physics/context/dyn.h"
#include "tests/physics/body/body_engine.h"

namespace body_obj_test {

using qfptest::BodyEngine;

// Uses the body engine fixture as it stands; each test makes its own world and definitions.
class BodyObjTest : public BodyEngine {};

// A reservation on default settings for 20 bodies, 5 of them active.
TEST_F(BodyObjTest, AReservationOnTheDefaultsAddsTheBodiesRoom) {
    ASSERT_EQ(QfpBodyObjReserve(&settings_, 20, 5), &settings_);
    const std::int32_t* w = settings_.words;
    EXPECT_EQ(w[qfpSETTINGSOBJTYPES], 4);
    EXPECT_EQ(w[qfpSETTINGSOBJECTS], 20);
    EXPECT_EQ(w[qfpSETTINGSMAXACTIVE], 5);
    EXPECT_EQ(w[qfpSETTINGSBODIES], 5);
    // 125 is the default 100 plus 5 per active body; the 1023 case below shows the same rule.
    EXPECT_EQ(w[qfpSETTINGSPAIRS], 125);
    EXPECT_EQ(w[qfpSETTINGSCONTACTS], 125);
    EXPECT_EQ(w[qfpSETTINGSJOINTSLOTS], 0);
    EXPECT_EQ(w[qfpSETTINGSSTATICS], 10);
    EXPECT_EQ(QfpBodyObjGetType()->activeLimit, 5);
}

TEST_F(BodyObjTest, AReservationPastTheManagersObjectLimitIsRefusedAndChangesNothing) {
    // The manager then has 1000 objects already, so only 23 more fit within its limit of 1023.
    settings_.words[qfpSETTINGSOBJECTS] = 1000;
    const QfpContextSettings before = settings_;
    struct Case {
        std::int32_t objects, active;
    };
    // More active than registered bodies (five times 0x7FFFFFFF would wrap
    // the pair and contact words) is refused too.
    for (const Case c : {Case{24, 5}, Case{-1, 5}, Case{5, -1}, Case{0x7FFFFFFF, 1}, Case{20, 0x7FFFFFFF},
                         Case{20, 21}}) {
        // Negative counts, counts near INT32_MAX and more active than registered bodies are each
        // refused.
        EXPECT_EQ(QfpBodyObjReserve(&settings_, c.objects, c.active), nullptr) << c.objects << " " << c.active;
        EXPECT_EQ(std::memcmp(&before, &settings_, sizeof before), 0);
        // A refused reservation must not set the type's active limit either.
        EXPECT_EQ(QfpBodyObjGetType()->activeLimit, -1);
    }
    // 23 is the most that fits: 1000 + 23 = 1023.
    ASSERT_EQ(QfpBodyObjReserve(&settings_, 23, 5), &settings_);
    EXPECT_EQ(settings_.words[qfpSETTINGSOBJECTS], 1023);
}

TEST_F(BodyObjTest, AReservationIntoWordsWithoutRoomIsRefusedAndChangesNothing) {
    for (const int word : {qfpSETTINGSMAXACTIVE, qfpSETTINGSBODIES, qfpSETTINGSPAIRS, qfpSETTINGSCONTACTS}) {
        QfpContextSettingsInit(&settings_);
        // Within 100 of INT32_MAX, where growing by 20 active bodies must be refused.
        settings_.words[word] = 0x7FFFFFFF - 100;
        const QfpContextSettings before = settings_;
        EXPECT_EQ(QfpBodyObjReserve(&settings_, 20, 20), nullptr) << word;
        EXPECT_EQ(std::memcmp(&before, &settings_, sizeof before), 0);
    }
    QfpContextSettingsInit(&settings_);
    // On the defaults the 1023 limit is accepted, and pairs grow by 5 per active body.
    ASSERT_EQ(QfpBodyObjReserve(&settings_, 1023, 1023), &settings_);
    EXPECT_EQ(settings_.words[qfpSETTINGSPAIRS], 100 + 5 * 1023);
}

// The definition starts with one reference; each body created from it adds one.
TEST_F(BodyObjTest, ANewBodySharesItsDefinitionsVolumeAndHoldsAReference) {
    QfpBodyDef* def = BoxDef();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->references, 1);
    EXPECT_EQ(def->partDef.volume, def->volumeBlock);
    QfpBodyObj* a = QfpBodyObjCreate(def);
    QfpBodyObj* b = QfpBodyObjCreate(def);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // One reference from the creator plus one for each of the two bodies.
    EXPECT_EQ(def->references, 3);
    EXPECT_EQ(a->object.type, QfpBodyObjGetType());
    EXPECT_EQ(a->object.type->id, qfpOBJTYPEIDBODY);
    EXPECT_STREQ(a->object.type->name, "qfpOBJTYPEBODY");
    EXPECT_EQ(a->object.definition, def);
    EXPECT_EQ(a->object.flags, 11u);
    EXPECT_EQ(a->object.partCount, 1);
    EXPECT_EQ(a->object.jointCount, 0);
    EXPECT_EQ(a->object.parts[0].volume, def->partDef.volume);
    EXPECT_EQ(b->object.parts[0].volume, def->partDef.volume);
    EXPECT_EQ(a->object.parts[0].frame, nullptr);
    EXPECT_EQ(a->object.slot, qfpNOSLOT);
    EXPECT_EQ(a->atomic, nullptr);
    QfpBodyDefRelease(def);  // the creator's own reference
    EXPECT_EQ(QfpBodyObjDestroy(a), 1);
    // With the creator's reference released, only b's reference is left.
    EXPECT_EQ(def->references, 1);
    EXPECT_EQ(QfpBodyObjDestroy(b), 1);  // the last reference frees the definition
}

// A definition with no shape given still has a volume, of the null class, in its own block.
TEST_F(BodyObjTest, AFreshDefinitionHoldsANullVolumeWithThePartDefaults) {
    QfpBodyDef* def = QfpBodyDefCreate();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->partDef.volume->volumeClass->type, qfpVOLUMENULL);
    // The volume block must be 16-byte aligned.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(def->partDef.volume) % 16, 0u);
    EXPECT_EQ(def->partDef.mass, 1.0f);
    EXPECT_EQ(def->partDef.linearDamping, 0.01f);
    EXPECT_EQ(QfpBodyDefRelease(def), 1);
}

TEST_F(BodyObjTest, FailedAllocationsLeaveNothingBehind) {
    // The lambda reports whether creation succeeded; a failed creation must not leak the
    // definition.
    SweepAllocationFailures([](std::int64_t) {
        QfpBodyDef* def = QfpBodyDefCreate();
        if (def == nullptr) return false;
        QfpBodyDefRelease(def);
        return true;
    });
    QfpBodyDef* def = BoxDef();
    ASSERT_NE(def, nullptr);
    // Captures one definition for every run, so its reference count shows whether a failed body
    // creation took a reference.
    SweepAllocationFailures([def](std::int64_t) {
        QfpBodyObj* body = QfpBodyObjCreate(def);
        if (body == nullptr) {
            EXPECT_EQ(def->references, 1);  // no reference taken by a failed creation
            return false;
        }
        QfpBodyObjDestroy(body);
        return true;
    });
    EXPECT_EQ(def->references, 1);
    QfpBodyDefRelease(def);
}

TEST_F(BodyObjTest, TheSixthBodyStaysInactiveUntilOneOfTheFiveDeactivates) {
    // Room beyond the bodies' own in the manager's cap and pool: only the
    // type's limit holds the sixth back.
    settings_.words[qfpSETTINGSMAXACTIVE] = 10;
    // The manager's cap and body pool are raised to 10, so only the type's limit of 5 can stop the
    // sixth body.
    settings_.words[qfpSETTINGSBODIES] = 10;
    ASSERT_NE(MakeWorld(20, 5), nullptr);
    QfpBodyDef* def = BoxDef();
    QfpBodyObj* bodies[6];
    QfMatrix frames[6];
    for (int i = 0; i < 6; ++i) {
        bodies[i] = QfpBodyObjCreate(def);
        QfMatrixSetIdentity(&frames[i]);
        // Frames 3 units apart keep the unit boxes from touching.
        frames[i].pos = {3.0f * static_cast<float>(i), 0, 0};
        bodies[i]->object.parts[0].frame = &frames[i];
        ASSERT_EQ(QfpMgrAddObject(mgr_, &bodies[i]->object, -1, 7), mgr_);
    }
    QfpBodyDefRelease(def);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(QfpMgrIsObjectActive(mgr_, &bodies[i]->object)) << i;
        ASSERT_NE(bodies[i]->object.parts[0].dyn, nullptr);
    }
    EXPECT_FALSE(QfpMgrIsObjectActive(mgr_, &bodies[5]->object));
    // The manager records that the type's limit, not its pool, refused the sixth body.
    EXPECT_EQ(mgr_->lastRefusal, qfpMGRREFUSEDTYPE);
    EXPECT_EQ(bodies[5]->object.parts[0].dyn, nullptr);
    EXPECT_EQ(QfpBodyObjGetType()->activeCount, 5);
    // Taken before the retry, to show that a failed activation takes no dyn.
    const std::int32_t freeDyns = QfpMgrGetFreeDynCount(mgr_);
    // A later step retries and fails again, taking nothing.
    EXPECT_EQ(QfpMgrActivateObject(mgr_, &bodies[5]->object), nullptr);
    EXPECT_EQ(QfpMgrGetFreeDynCount(mgr_), freeDyns);

    // Removing an active body returns its dyn to the pool and lowers the type's count, which makes
    // room for the sixth.
    ASSERT_EQ(QfpMgrRemoveObject(mgr_, &bodies[0]->object), mgr_);
    EXPECT_EQ(bodies[0]->object.parts[0].dyn, nullptr);
    EXPECT_EQ(QfpBodyObjGetType()->activeCount, 4);
    EXPECT_EQ(QfpMgrGetFreeDynCount(mgr_), freeDyns + 1);
    ASSERT_EQ(QfpMgrActivateObject(mgr_, &bodies[5]->object), &bodies[5]->object);
    EXPECT_EQ(QfpBodyObjGetType()->activeCount, 5);
    // The rigid body starts at the part frame moved by the centre of mass.
    const QfMatrix& at = mgr_->dynArrays.frame.data[bodies[5]->object.parts[0].dyn->index];
    EXPECT_FLOAT_EQ(at.pos.x, 15.0f);

    for (int i = 1; i < 6; ++i) ASSERT_EQ(QfpMgrRemoveObject(mgr_, &bodies[i]->object), mgr_);
    EXPECT_EQ(QfpBodyObjGetType()->activeCount, 0);
    for (QfpBodyObj* body : bodies) EXPECT_EQ(QfpBodyObjDestroy(body), 1);
}

// A world with 2 active bodies, so its pool holds two dyns for three bodies.
TEST_F(BodyObjTest, AnEmptyPoolFailsActivationWithoutCountingIt) {
    settings_.words[qfpSETTINGSMAXACTIVE] = 5;  // the manager's cap is not what stops it
    ASSERT_NE(MakeWorld(4, 2), nullptr);
    // The reservation set the limit to 2; clearing it leaves the empty pool as the only thing that
    // stops the third body.
    QfpBodyObjGetType()->activeLimit = -1;
    QfpBodyDef* def = BoxDef();
    QfpBodyObj* bodies[3];
    for (QfpBodyObj*& body : bodies) {
        body = QfpBodyObjCreate(def);
        QfpMgrAddObject(mgr_, &body->object, -1, 7);
    }
    QfpBodyDefRelease(def);
    // Two bodies took the whole pool, so the third could not activate.
    EXPECT_EQ(QfpMgrGetFreeDynCount(mgr_), 0);
    EXPECT_FALSE(QfpMgrIsObjectActive(mgr_, &bodies[2]->object));
    // The failed activation is not counted against the type.
    EXPECT_EQ(QfpBodyObjGetType()->activeCount, 2);
    for (QfpBodyObj* body : bodies) {
        QfpMgrRemoveObject(mgr_, &body->object);
        QfpBodyObjDestroy(body);
    }
    EXPECT_EQ(QfpBodyObjGetType()->activeCount, 0);
}

// The body is still filed in the manager when its destruction is asked for.
TEST_F(BodyObjTest, DestroyingABodyStillInAWorldIsRefused) {
    ASSERT_NE(MakeWorld(), nullptr);
    QfpBodyDef* def = BoxDef();
    QfpBodyObj* body = QfpBodyObjCreate(def);
    QfpBodyDefRelease(def);
    QfpMgrAddObject(mgr_, &body->object, -1, 7);
    // 0 means refused; the body stays in its slot, and its reference on the definition is kept.
    EXPECT_EQ(QfpBodyObjDestroy(body), 0);
    EXPECT_EQ(mgr_->objects[body->object.slot], &body->object);
    // The creator released its reference above, so 1 is the body's own reference.
    EXPECT_EQ(def->references, 1);
    QfpMgrRemoveObject(mgr_, &body->object);
    EXPECT_EQ(QfpBodyObjDestroy(body), 1);
}

// The frame is the test's own matrix, so moving it changes the body's position without telling the
// manager.
TEST_F(BodyObjTest, TheBoxIsThePartsVolumeInItsFrameAndUpdateBoundsRefilesIt) {
    ASSERT_NE(MakeWorld(), nullptr);
    QfpBodyDef* def = BoxDef();
    QfpBodyObj* body = QfpBodyObjCreate(def);
    QfpBodyDefRelease(def);
    QfMatrix frame;
    QfMatrixSetIdentity(&frame);
    frame.pos = {10, 0, 0};
    body->object.parts[0].frame = &frame;
    QfpMgrAddObject(mgr_, &body->object, -1, qfpMGRADDAWAKE);
    QfpBoundingBox box;
    ASSERT_NE(QfpMgrGetObjectBox(mgr_, &body->object, &box), nullptr);
    // A unit box centred at x = 10 spans 9.5 to 10.5.
    EXPECT_FLOAT_EQ(box.lower.x, 9.5f);
    EXPECT_FLOAT_EQ(box.upper.x, 10.5f);
    frame.pos = {-20, 4, 0};
    // After the frame moves, refiling rebuilds the box around the new position (-20, 4, 0).
    EXPECT_EQ(QfpBodyObjUpdateBounds(body), body);
    ASSERT_NE(QfpMgrGetObjectBox(mgr_, &body->object, &box), nullptr);
    EXPECT_FLOAT_EQ(box.lower.x, -20.5f);
    EXPECT_FLOAT_EQ(box.upper.y, 4.5f);
    QfpMgrRemoveObject(mgr_, &body->object);
    QfpBodyObjDestroy(body);
}

}  // namespace body_obj_test
