// Ragdolls and generic objects without stepping the world: activation takes
// all or nothing, the joints go into the object's own array and come back at
// deactivation, the embedded joint definitions keep their own reference,
// definitions that would leave dangling ends are refused, and nodes without
// a part follow their moving parent.
#include <cmath>

#include <gtest/gtest.h>

#include "physics/context/dyn.h"
#include "physics/context/mgr.h"
#include "tests/physics/generic/ragdoll_maker.h"
#include "tests/physics/physics_test_engine.h"

namespace generic_obj_test {

using qfptest::Ragdoll;
using qfptest::RagdollSpec;

// Five boxes in a row along x, each tied to the next at the point between.
RagdollSpec FiveParts() {
    RagdollSpec spec;
    // Part i sits at (i, 10, 0) with half sizes (0.4, 0.2, 0.2), so neighbouring boxes are 0.2
    // apart along x and the union spans x from -0.4 to 4.4, as the bounding-box test expects.
    for (int i = 0; i < 5; ++i) spec.parts.push_back({{static_cast<float>(i), 10, 0}, {0.4f, 0.2f, 0.2f}, 1.0f});
    for (std::uint16_t j = 0; j < 4; ++j) {
        // Joint j ties part j (first) to part j + 1 (second) at x = j + 0.5, midway between their
        // centres; the maker makes the second part end A.
        spec.joints.push_back({j, static_cast<std::uint16_t>(j + 1), {static_cast<float>(j) + 0.5f, 10, 0}});
    }
    return spec;
}

class GenericObjTest : public qfptest::PhysicsEngineTest {
protected:
    void SetUp() override {
        // The type records from the getters outlive each test, so limits and counts one test sets
        // are cleared before the base fixture starts and again after it ends.
        ResetTypes();
        PhysicsEngineTest::SetUp();
    }
    void TearDown() override {
        // A test that destroys its own manager sets mgr_ to null, so teardown must skip it then.
        if (mgr_ != nullptr) {
            // The manager's own consistency check must pass before destruction, so any test that
            // leaves it inconsistent fails here.
            EXPECT_EQ(QfpMgrCheck(mgr_), 1);
            QfpMgrDestroy(mgr_);
        }
        PhysicsEngineTest::TearDown();
        ResetTypes();
    }
    static void ResetTypes() {
        for (QfpObjType* type : {QfpRagdollObjGetType(), QfpGenericObjGetType()}) {
            // -1 is the value restored after a test sets a limit of its own; activeCount is zeroed
            // in case a failed test left objects counted.
            type->activeLimit = -1;
            type->activeCount = 0;
        }
    }
    QfpMgr* MakeWorld(std::int32_t bodies, std::int32_t joints) {
        QfpContextSettings settings;
        QfpContextSettingsInit(&settings);
        settings.words[qfpSETTINGSOBJECTS] = 8;
        settings.words[qfpSETTINGSMAXACTIVE] = 8;
        // The body and joint pools come from the caller, so tests can make them too small for a
        // five-part, four-joint object.
        settings.words[qfpSETTINGSBODIES] = bodies;
        settings.words[qfpSETTINGSJOINTS] = joints;
        settings.words[qfpSETTINGSJOINTSLOTS] = 4;  // a joint set the objects' joints stay out of
        const QfpBoundingBox world{{100, 100, 100}, 0, {-100, -100, -100}, 0};
        mgr_ = QfpMgrCreate(&settings, &world, 1.0f, 0);
        return mgr_;
    }
    // Adds the object awake and activatable, asking for activation now.
    QfpObj* Add(Ragdoll& r) {
        // Null comes back both when adding fails and when the object was added but not activated,
        // so callers only learn that it is not active.
        if (QfpMgrAddObject(mgr_, r.obj(), -1, 7) == nullptr) return nullptr;
        return QfpMgrIsObjectActive(mgr_, r.obj()) ? r.obj() : nullptr;
    }
    // Activation failed and took nothing from the pools or the type.
    void ExpectNothingTaken(Ragdoll& r, std::int32_t freeDyns, std::int32_t freeJoints) {
        EXPECT_FALSE(QfpMgrIsObjectActive(mgr_, r.obj()));
        EXPECT_EQ(QfpMgrGetFreeDynCount(mgr_), freeDyns);
        EXPECT_EQ(QfpMgrGetFreeJointCount(mgr_), freeJoints);
        EXPECT_EQ(r.obj()->type->activeCount, 0);
        EXPECT_EQ(r.obj()->jointCount, 0);
        // Every part slot and joint slot up to capacity is checked, not just up to the counts, so
        // a half-done activation that was not undone shows here.
        for (std::int32_t i = 0; i < r.obj()->partCapacity; ++i) EXPECT_EQ(r.obj()->parts[i].dyn, nullptr) << i;
        for (std::int32_t j = 0; j < r.obj()->jointCapacity; ++j) EXPECT_EQ(r.obj()->joints[j], nullptr) << j;
        // A count of 1 is the definition's own reference; activation adds one per embedded joint
        // definition.
        for (std::int32_t j = 0; j < r.def()->jointCount; ++j) EXPECT_EQ(r.def()->jointDefs[j].references, 1) << j;
    }
    QfpMgr* mgr_ = nullptr;
};

TEST_F(GenericObjTest, TheTypesAreRagdollOneAndGenericTwo) {
    EXPECT_EQ(QfpRagdollObjGetType()->id, 1);
    EXPECT_STREQ(QfpRagdollObjGetType()->name, "qfpOBJTYPERAGDOLL");
    EXPECT_EQ(QfpGenericObjGetType()->id, 2);
    EXPECT_STREQ(QfpGenericObjGetType()->name, "qfpOBJTYPEGENERIC");
}

TEST_F(GenericObjTest, PoolsTooSmallForTheWholeObjectLeaveItInactiveWithNothingTaken) {
    struct Case {
        std::int32_t bodies, joints;
    };
    // 4 bodies is one short of the 5 parts, 3 joints one short of the 4 joints, and empty pools
    // lack both; each must leave the free counts exactly as given.
    for (const Case c : {Case{4, 8}, Case{8, 3}, Case{0, 0}}) {
        ASSERT_NE(MakeWorld(c.bodies, c.joints), nullptr);
        {
            Ragdoll r(FiveParts());
            ASSERT_NE(r.object(), nullptr);
            EXPECT_EQ(Add(r), nullptr) << c.bodies << " " << c.joints;
            ExpectNothingTaken(r, c.bodies, c.joints);
            // The object is taken out of the world first, since destroying an object still in a
            // world is refused.
            QfpMgrRemoveObject(mgr_, r.obj());
        }
        QfpMgrDestroy(mgr_);
        // Null so teardown does not destroy this manager again or check it.
        mgr_ = nullptr;
    }
}

TEST_F(GenericObjTest, ActivationTakesABodyPerPartAndJointsIntoTheObjectsOwnArray) {
    ASSERT_NE(MakeWorld(8, 8), nullptr);
    Ragdoll r(FiveParts());
    ASSERT_EQ(Add(r), r.obj());
    QfpObj* o = r.obj();
    // 8 bodies less 5 parts leaves 3; 8 joints less 4 leaves 4.
    EXPECT_EQ(QfpMgrGetFreeDynCount(mgr_), 3);
    EXPECT_EQ(QfpMgrGetFreeJointCount(mgr_), 4);
    EXPECT_EQ(o->partCount, 5);
    EXPECT_EQ(o->jointCount, 4);
    EXPECT_EQ(QfpRagdollObjGetType()->activeCount, 1);
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(o->parts[i].dyn, nullptr);
        // The body's pose lives in the manager's frame array at the dyn's index, copied from the
        // part's node matrix at activation.
        const QfMatrix& at = mgr_->dynArrays.frame.data[o->parts[i].dyn->index];
        EXPECT_FLOAT_EQ(at.pos.x, static_cast<float>(i)) << "placed by its part's frame";
    }
    for (int j = 0; j < 4; ++j) {
        const QfpJoint* joint = o->joints[j];
        ASSERT_NE(joint, nullptr);
        EXPECT_EQ(joint->definition, &r.def()->jointDefs[j]);
        EXPECT_EQ(joint->endA.pointer, o);
        EXPECT_EQ(joint->endA.part, j + 1);  // the second of the pair
        EXPECT_EQ(joint->endB.pointer, o);
        EXPECT_EQ(joint->endB.part, j);
        EXPECT_EQ(joint->slot, qfpNOSLOT);  // not in the manager's joint set
        // 2 is the definition's own reference plus the one the live joint holds.
        EXPECT_EQ(r.def()->jointDefs[j].references, 2);
    }
    ASSERT_NE(mgr_->jointHeads, nullptr);
    // The object's joints stay out of the manager's per-slot joint list, living only in the
    // object's own array.
    EXPECT_EQ(mgr_->jointHeads[o->slot], nullptr);

    // Deactivation gives back all five bodies and four joint records.
    ASSERT_EQ(QfpMgrRemoveObject(mgr_, o), mgr_);
    EXPECT_EQ(QfpMgrGetFreeDynCount(mgr_), 8);
    EXPECT_EQ(QfpMgrGetFreeJointCount(mgr_), 8);
    EXPECT_EQ(o->jointCount, 0);
    EXPECT_EQ(QfpRagdollObjGetType()->activeCount, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(o->parts[i].dyn, nullptr);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(o->joints[j], nullptr);
        EXPECT_EQ(r.def()->jointDefs[j].references, 1) << "the definition keeps its own reference";
    }
}

TEST_F(GenericObjTest, RepeatedActivationKeepsTheEmbeddedJointDefinitionsAlive) {
    ASSERT_NE(MakeWorld(8, 8), nullptr);
    Ragdoll r(FiveParts());
    QfpMgrAddObject(mgr_, r.obj(), -1, qfpMGRADDAWAKE | qfpMGRADDMAYACTIVATE);
    for (int round = 0; round < 3; ++round) {
        // Each round activates, removes (deactivating) and re-adds, so a lost or doubled reference
        // would show after three rounds.
        ASSERT_EQ(QfpMgrActivateObject(mgr_, r.obj()), r.obj()) << round;
        QfpMgrRemoveObject(mgr_, r.obj());
        QfpMgrAddObject(mgr_, r.obj(), -1, qfpMGRADDAWAKE | qfpMGRADDMAYACTIVATE);
    }
    for (int j = 0; j < 4; ++j) EXPECT_EQ(r.def()->jointDefs[j].references, 1);
    QfpMgrRemoveObject(mgr_, r.obj());
}

TEST_F(GenericObjTest, TheTypesLimitIsCheckedBeforeThePoolsAndEachTypeCountsItsOwn) {
    ASSERT_NE(MakeWorld(16, 16), nullptr);
    // With a limit of 1, a second ragdoll must be refused even though 16 bodies and 16 joints
    // would fit both.
    QfpRagdollObjGetType()->activeLimit = 1;
    Ragdoll first(FiveParts());
    Ragdoll second(FiveParts());
    RagdollSpec genericSpec = FiveParts();
    genericSpec.type = QfpGenericObjGetType();
    Ragdoll generic(genericSpec);
    ASSERT_EQ(Add(first), first.obj());
    // Free counts after the first object, to show the refused second takes nothing.
    const std::int32_t dyns = QfpMgrGetFreeDynCount(mgr_), joints = QfpMgrGetFreeJointCount(mgr_);
    EXPECT_EQ(Add(second), nullptr);
    EXPECT_EQ(QfpMgrGetFreeDynCount(mgr_), dyns);
    EXPECT_EQ(QfpMgrGetFreeJointCount(mgr_), joints);
    EXPECT_EQ(second.obj()->parts[0].dyn, nullptr);
    // The generic object has its own type and count, so the ragdoll limit does not block it.
    ASSERT_EQ(Add(generic), generic.obj());
    EXPECT_EQ(QfpGenericObjGetType()->activeCount, 1);
    EXPECT_EQ(QfpRagdollObjGetType()->activeCount, 1);
    // Removing the refused object too, so teardown finds nothing left in the world.
    for (Ragdoll* r : {&first, &second, &generic}) QfpMgrRemoveObject(mgr_, r->obj());
    EXPECT_EQ(QfpGenericObjGetType()->activeCount, 0);
    EXPECT_EQ(QfpRagdollObjGetType()->activeCount, 0);
}

TEST_F(GenericObjTest, DefinitionsThatWouldLeaveDanglingEndsAreRefusedBeforeAnythingIsTaken) {
    struct Case {
        const char* what;
        void (*spoil)(QfpGenericDef* def);
    };
    const Case cases[] = {
        {"a joint end past the parts", [](QfpGenericDef* d) { d->jointEnds[2][1] = 5; }},
        {"a first end past the parts", [](QfpGenericDef* d) { d->jointEnds[0][0] = 0xFFFF; }},
        {"an embedded joint definition without its own reference", [](QfpGenericDef* d) { d->jointDefs[1].references = 0; }},
        {"more parts than part definitions", [](QfpGenericDef* d) { d->partDefCount = 4; }},
    };
    ASSERT_NE(MakeWorld(8, 8), nullptr);
    for (const Case& c : cases) {
        Ragdoll r(FiveParts());
        // This copy keeps partDefCount only; its jointEnds pointer still shares the spoiled array,
        // so the ends are copied by value below.
        const QfpGenericDef saved = *r.def();
        const std::uint16_t ends[4][2] = {{r.def()->jointEnds[0][0], r.def()->jointEnds[0][1]},
                                          {r.def()->jointEnds[1][0], r.def()->jointEnds[1][1]},
                                          {r.def()->jointEnds[2][0], r.def()->jointEnds[2][1]},
                                          {r.def()->jointEnds[3][0], r.def()->jointEnds[3][1]}};
        c.spoil(r.def());
        EXPECT_EQ(QfpGenericDefCheck(r.def()), 0) << c.what;
        EXPECT_EQ(Add(r), nullptr) << c.what;
        // All 8 bodies and 8 joints still free shows the check ran before anything was taken.
        EXPECT_EQ(QfpMgrGetFreeDynCount(mgr_), 8) << c.what;
        EXPECT_EQ(QfpMgrGetFreeJointCount(mgr_), 8) << c.what;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(r.obj()->parts[i].dyn, nullptr) << c.what;
        QfpMgrRemoveObject(mgr_, r.obj());
        // Mended again for the maker's clean-up.
        r.def()->partDefCount = saved.partDefCount;
        for (int j = 0; j < 4; ++j) {
            r.def()->jointEnds[j][0] = ends[j][0];
            r.def()->jointEnds[j][1] = ends[j][1];
            r.def()->jointDefs[j].references = 1;
        }
    }
}

TEST_F(GenericObjTest, ANodeTableWithAChildBeforeItsParentIsRefused) {
    RagdollSpec spec;
    spec.parts.push_back({{0, 0, 0}, {0.5f, 0.5f, 0.5f}, 1.0f});
    // Node 0 is the part's node, node 1 its child, node 2 the child of node 1: each parent comes
    // before its child, so the table passes.
    spec.parents = {-1, 0, 1};
    spec.nodeOffsets = {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}};
    Ragdoll r(spec);
    EXPECT_EQ(QfpGenericDefCheck(r.def()), 1);
    // Node 1 naming node 2 puts a parent after its child and is refused; 7 lies past the three
    // nodes and is refused too.
    r.def()->parents[1] = 2;
    EXPECT_EQ(QfpGenericDefCheck(r.def()), 0);
    r.def()->parents[1] = 7;
    EXPECT_EQ(QfpGenericDefCheck(r.def()), 0);
    // Put back so clean-up sees the table that passed.
    r.def()->parents[1] = 0;
}

TEST_F(GenericObjTest, ANodeWithoutAPartKeepsItsPoseRelativeToItsMovingParent) {
    ASSERT_NE(MakeWorld(8, 8), nullptr);
    RagdollSpec spec;
    spec.parts.push_back({{0, 5, 0}, {0.5f, 0.5f, 0.5f}, 1.0f});
    spec.parents = {-1, 0, 1};  // the part's node, a child and a grandchild
    spec.nodeOffsets = {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}};
    Ragdoll r(spec);
    // The part starts turned a quarter about z; its child nodes do not.
    const QfVector3 z{0, 0, 1};
    QfMatrixRotate(&r.node(0), &z, 90.0f, qfCOMBINEREPLACE);
    // The position is set after the rotation, which replaces the whole matrix.
    r.node(0).pos = {0, 5, 0};
    ASSERT_EQ(Add(r), r.obj());
    // What a step would leave: the body turned a half about z and moved.
    QfpDyn* dyn = r.obj()->parts[0].dyn;
    QfMatrix& pose = mgr_->dynArrays.frame.data[dyn->index];
    QfMatrixRotate(&pose, &z, 180.0f, qfCOMBINEREPLACE);
    pose.pos = {4, 6, 8};
    // The child's offset (0, 1, 0), seen from a part now turned a further quarter about z, becomes
    // (-1, 0, 0): node 1 lands at (4, 6, 8) + (-1, 0, 0) = (3, 6, 8), node 2 one more step along
    // -x at (2, 6, 8).
    EXPECT_EQ(r.obj()->type->update(r.obj()), r.obj());
    const auto near = [](const QfVector3& a, const QfVector3& b) {
        return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
    };
    EXPECT_TRUE(near(r.node(0).pos, {4, 6, 8}));
    // The body turned a further quarter: the child's (0, 1, 0) off its
    // parent turns onto -x, and so does the grandchild's.
    EXPECT_TRUE(near(r.node(1).pos, {3, 6, 8})) << r.node(1).pos.x << " " << r.node(1).pos.y;
    EXPECT_TRUE(near(r.node(2).pos, {2, 6, 8})) << r.node(2).pos.x << " " << r.node(2).pos.y;
    EXPECT_TRUE(near(r.node(1).up, {-1, 0, 0}));
    EXPECT_TRUE(near(r.node(2).up, {-1, 0, 0}));
    // Without the flag the nodes stay where they are.
    r.obj()->flags &= ~qfpOBJRELATIVEMATRICES;
    pose.pos = {0, 0, 0};
    r.obj()->type->update(r.obj());
    EXPECT_TRUE(near(r.node(0).pos, {0, 0, 0}));
    EXPECT_TRUE(near(r.node(1).pos, {3, 6, 8}));
    QfpMgrRemoveObject(mgr_, r.obj());
}

TEST_F(GenericObjTest, TheBoxIsTheUnionOfThePartsBoxes) {
    Ragdoll r(FiveParts());
    QfpBoundingBox box;
    ASSERT_EQ(r.obj()->type->boundingBox(r.obj(), &box), &box);
    EXPECT_FLOAT_EQ(box.lower.x, -0.4f);
    EXPECT_FLOAT_EQ(box.upper.x, 4.4f);
    EXPECT_FLOAT_EQ(box.lower.y, 9.8f);
    EXPECT_FLOAT_EQ(box.upper.z, 0.2f);
    // With no parts there is no box to return; the count is restored so destruction still sees all
    // five parts.
    r.obj()->partCount = 0;
    EXPECT_EQ(r.obj()->type->boundingBox(r.obj(), &box), nullptr);
    r.obj()->partCount = 5;
}

TEST_F(GenericObjTest, DestroyingAnObjectInAWorldIsRefusedAndTheLastReferenceFreesTheDefinition) {
    ASSERT_NE(MakeWorld(8, 8), nullptr);
    Ragdoll r(FiveParts());
    QfpMgrAddObject(mgr_, r.obj(), -1, 7);
    // 0 means refused: the object stays in its manager slot and nothing is freed.
    EXPECT_EQ(QfpRagdollObjDestroy(r.object()), 0);
    EXPECT_EQ(mgr_->objects[r.obj()->slot], r.obj());
    QfpMgrRemoveObject(mgr_, r.obj());
    // A second reference outlives the object: the object's destruction
    // keeps the definition whole, the last destruction frees every block
    // (the allocator checks at teardown).
    QfpGenericDef* def = r.def();
    // The extra reference stands for another holder of the definition.
    ++def->references;
    // Take hands the object over, so the maker's destructor does not destroy it a second time.
    EXPECT_EQ(QfpRagdollObjDestroy(r.Take()), 1);
    EXPECT_EQ(def->references, 1);
    EXPECT_NE(def->partDefs, nullptr);
    EXPECT_NE(def->jointDefs, nullptr);
    // This drops the last reference; the definition and its blocks are freed, and the allocator's
    // teardown check would catch a leak or a double free.
    EXPECT_EQ(QfpGenericDefDestroy(def), 1);
}

}  // namespace generic_obj_test
