/*
 * Tests QfpRowBudgetIslands, which splits an island whose constraint rows exceed a limit into
 * smaller islands along its contacts. Jointed objects stay in one group, and a contact joining
 * groups that cannot be merged becomes two one-sided halves. SplitScene builds the input: Joint
 * and Contact are called first, then Build chains the contacts and writes one island holding every
 * object and joint. The scene's work struct, which shares the island list, the contact array and
 * its count, is then passed to the budget. The tests read back the islands, the contact count, the
 * point counts, depths, ends and surface velocities of the halves, and the dropped-split count.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/core/maths/vector_ops.h"
#include "physics/budget/row_budget.h"
#include "physics/budget/row_budget_split.h"
#include "physics/contact/contact.h"
#include "physics/context/dyn.h"
#include "physics/context/joint.h"
#include "physics/context/obj.h"
#include "physics/partition/partition.h"
#include "tests/physics/dyn_pool.h"
#include "tests/physics/physics_test_engine.h"

namespace row_budget_split_test {

// Single-part objects with slots 0..n-1 and a body each, one island of all
// of them in an island list with room to grow, a contact list with room for
// split copies, and the budget's workspace.
struct SplitScene {
    qfptest::DynPool pool;
    std::vector<QfpObj> objects;
    std::vector<QfpObjPart> parts;
    std::vector<QfpObj*> objectArray;
    std::vector<QfpJointDef> definitions;
    std::vector<QfpJoint> joints;
    std::vector<QfpJoint*> jointArray;
    std::vector<QfpContact> contacts;
    std::vector<QfpForceRecord> forces;
    std::vector<QfpIsland> islandRecords;
    std::vector<QfpRowGroup> groups;
    std::vector<std::int32_t> groupOfSlot;
    std::vector<QfpRowBudgetNode> links;
    QfpIslandList list{};
    std::int32_t contactCount = 0;
    QfpRowBudgetSplitWork work{};

    // Contacts and force records get 16 slots, so split copies have room, and the island list has
    // room for 8 islands.
    SplitScene(std::int32_t count, std::int32_t limit)
        : pool(count), objects(count), parts(count), contacts(16), forces(16), islandRecords(8), groups(count),
          groupOfSlot(count), links(count) {
        // Each joint keeps a pointer into definitions and jointArray keeps pointers into joints,
        // so both vectors are reserved up front; without that, a growth would leave those pointers
        // dangling once more joints are added.
        definitions.reserve(8);
        joints.reserve(8);
        for (std::int32_t i = 0; i < count; ++i) {
            parts[i] = {nullptr, QfpDynCreate(&pool.manager, nullptr, nullptr), nullptr};
            objects[i] = QfpObj{};
            objects[i].partCount = 1;
            objects[i].parts = &parts[i];
            // The slot equals the object's index, so the slot-indexed workspace sized count covers
            // every object.
            objects[i].slot = static_cast<std::uint16_t>(i);
            objectArray.push_back(&objects[i]);
        }
        // Each contact slot is bound to its own force record once; Contact keeps that binding when
        // it resets the slot, and split copies placed in free slots inherit it.
        for (std::size_t k = 0; k < contacts.size(); ++k) contacts[k].force = &forces[k];
        // The count is shared by pointer, so contacts added by the budget show up in contactCount.
        work = {&list, contacts.data(), &contactCount, static_cast<std::int32_t>(contacts.size()), groups.data(),
                groupOfSlot.data(), count, links.data(), count, limit, 0};
    }
    void Joint(std::int32_t a, std::int32_t b, std::uint32_t locked) {
        definitions.push_back(QfpJointDef{});
        definitions.back().lockedAxes = locked;
        QfpJoint j{};
        j.definition = &definitions.back();
        j.endA = {&objects[a], 0};
        j.endB = {&objects[b], 0};
        joints.push_back(j);
    }
    // Takes the next free slot. Depths must be listed point by point, and points lie at x = k on y
    // = 1 under the +y normal.
    QfpContact* Contact(std::int32_t a, std::int32_t b, std::vector<float> depths) {
        QfpContact& c = contacts[contactCount++];
        QfpForceRecord* force = c.force;
        c = QfpContact{};
        c.force = force;
        c.endA = {&objects[a], 0};
        c.endB = {&objects[b], 0};
        c.normal = {0.0f, 1.0f, 0.0f};
        c.pointCount = static_cast<std::int32_t>(depths.size());
        for (std::size_t k = 0; k < depths.size(); ++k) {
            c.points[k].depth = depths[k];
            c.points[k].position = {static_cast<float>(k), 1.0f, 0.0f};
        }
        return &c;
    }
    // Must run after every Joint and Contact call: it links the contacts in creation order and
    // writes the single island that holds every object and joint.
    void Build() {
        for (QfpJoint& j : joints) jointArray.push_back(&j);
        for (std::int32_t k = 0; k < contactCount; ++k) contacts[k].next = k + 1 < contactCount ? &contacts[k + 1] : nullptr;
        list = {islandRecords.data(), 1, static_cast<std::int32_t>(islandRecords.size()), objectArray.data(),
                static_cast<std::int32_t>(objectArray.size()), jointArray.data(),
                static_cast<std::int32_t>(jointArray.size())};
        islandRecords[0] = QfpIsland{objectArray.data(), contactCount > 0 ? &contacts[0] : nullptr, jointArray.data(),
                                     static_cast<std::int32_t>(objectArray.size()),
                                     static_cast<std::int32_t>(jointArray.size()),
                                     static_cast<std::int32_t>(objectArray.size()), 0, 0, 0};
    }
    // Linear search over the current islands; returns nullptr for an object that belongs to none.
    QfpIsland* IslandOf(std::int32_t object) {
        for (std::int32_t i = 0; i < list.islandCount; ++i) {
            const QfpIsland& is = list.islands[i];
            for (std::int32_t k = 0; k < is.objectCount; ++k) {
                if (is.objects[k] == &objects[object]) return &list.islands[i];
            }
        }
        return nullptr;
    }
};

class RowBudgetSplitTest : public qfptest::PhysicsEngineTest {};

TEST_F(RowBudgetSplitTest, AnIslandOverTheLimitSplitsAlongContactsAndKeepsJointedObjectsTogether) {
    // Objects 0 and 1 are held by a fixed joint (2 blocks each); contact c1
    // joins 1 and 2 with four points, c2 joins 2 and 3 with one. Limit 6:
    // the jointed pair has room for two of c1's points only, and c1 cannot
    // merge it with object 2, so c1 is split; c2's groups fit together.
    SplitScene scene(4, 6);
    scene.Joint(0, 1, qfpJOINTFIXED);
    QfpContact* c1 = scene.Contact(1, 2, {-0.1f, -0.2f, -0.3f, -0.4f});
    QfpContact* c2 = scene.Contact(2, 3, {-0.05f});
    QfpDyn* body1 = scene.parts[1].dyn;
    QfpDyn* body2 = scene.parts[2].dyn;
    // Body 1 moves along +x, while body 2 moves along +y and spins about z, so the relative
    // velocity differs from point to point; before records it at c1's first two points.
    scene.pool.Velocity(body1).linear.v = {1.0f, 0.0f, 0.0f};
    scene.pool.Velocity(body2).linear.v = {0.0f, 2.0f, 0.0f};
    scene.pool.Velocity(body2).angular.v = {0.0f, 0.0f, 1.0f};
    QfVector3 before[2];
    for (int k = 0; k < 2; ++k) {
        QfVector3 va, vb;
        QfpDynGetPointVelocity(body1, &c1->points[k].position, &va);
        QfpDynGetPointVelocity(body2, &c1->points[k].position, &vb);
        before[k] = QfV3Sub(va, vb);
    }
    scene.Build();
    // A return of 1 means the budget succeeded.
    ASSERT_EQ(QfpRowBudgetIslands(&scene.work), 1);

    ASSERT_EQ(scene.list.islandCount, 2);
    EXPECT_EQ(scene.IslandOf(0), scene.IslandOf(1));
    EXPECT_EQ(scene.IslandOf(2), scene.IslandOf(3));
    EXPECT_NE(scene.IslandOf(0), scene.IslandOf(2));
    for (std::int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(scene.list.islands[i].objectCount, 2) << i;
        EXPECT_LE(scene.list.islands[i].rowCount, 6) << i;
        EXPECT_GT(scene.list.islands[i].rowCount, 0) << i;
    }
    EXPECT_EQ(scene.IslandOf(0)->jointCount, 1);
    EXPECT_EQ(scene.IslandOf(2)->jointCount, 0);

    // c1 became two one-sided halves of two points with half the depth.
    ASSERT_EQ(scene.contactCount, 3);
    // The copy takes the first free slot, index 2, after c1 and c2.
    QfpContact* copy = &scene.contacts[2];
    EXPECT_EQ(copy->force, &scene.forces[2]) << "the copy keeps its slot's force record";
    EXPECT_EQ(c1->pointCount, 2);
    EXPECT_EQ(copy->pointCount, 2);
    EXPECT_EQ(c1->endA.pointer, &scene.objects[1]);
    // Replacing an end with qfpREFSTATIC makes each half one-sided.
    EXPECT_EQ(c1->endB.part, qfpREFSTATIC);
    EXPECT_EQ(copy->endA.part, qfpREFSTATIC);
    EXPECT_EQ(copy->endB.pointer, &scene.objects[2]);
    // Each half names the end it stands in for, so its load is carried
    // under the whole pair.
    EXPECT_EQ(c1->splitOther.pointer, &scene.objects[2]);
    EXPECT_EQ(copy->splitOther.pointer, &scene.objects[1]);
    for (int k = 0; k < 2; ++k) {
        // Only c1's first two points survive, -0.1 and -0.2, and they are halved to -0.05 and
        // -0.1.
        EXPECT_FLOAT_EQ(c1->points[k].depth, 0.5f * (-0.1f - 0.1f * k)) << k;
        EXPECT_FLOAT_EQ(copy->points[k].depth, c1->points[k].depth) << k;
        // Each half keeps the whole contact's relative velocity.
        QfVector3 va, vb;
        QfpDynGetPointVelocity(body1, &c1->points[k].position, &va);
        QfpDynGetPointVelocity(body2, &copy->points[k].position, &vb);
        // Since before is va - vb, halfA matching it means c1's surfaceVelocity stands in for -vb
        // of the missing body, and the copy's surfaceVelocity stands in for va.
        const QfVector3 halfA = QfV3Add(va, c1->points[k].surfaceVelocity);
        const QfVector3 halfB = QfV3Sub(copy->points[k].surfaceVelocity, vb);
        for (const QfVector3& u : {halfA, halfB}) {
            EXPECT_FLOAT_EQ(u.x, before[k].x) << k;
            EXPECT_FLOAT_EQ(u.y, before[k].y) << k;
            EXPECT_FLOAT_EQ(u.z, before[k].z) << k;
        }
    }
    // Each half is on its remaining end's island; c2 stays whole.
    const auto onChain = [](const QfpIsland* island, const QfpContact* c) {
        for (const QfpContact* k = island->firstContact; k != nullptr; k = k->next) {
            if (k == c) return true;
        }
        return false;
    };
    EXPECT_TRUE(onChain(scene.IslandOf(1), c1));
    EXPECT_TRUE(onChain(scene.IslandOf(2), copy));
    EXPECT_TRUE(onChain(scene.IslandOf(2), c2));
    EXPECT_FALSE(onChain(scene.IslandOf(1), c2));
    EXPECT_EQ(c2->pointCount, 1);
    EXPECT_EQ(c2->endB.pointer, &scene.objects[3]);
}

TEST_F(RowBudgetSplitTest, AnIslandUnderTheLimitIsLeftWhole) {
    SplitScene scene(3, 100);
    scene.Joint(0, 1, qfpJOINTBALL);
    scene.Contact(1, 2, {-0.1f, -0.2f});
    scene.Build();
    ASSERT_EQ(QfpRowBudgetIslands(&scene.work), 1);
    EXPECT_EQ(scene.list.islandCount, 1);
    EXPECT_EQ(scene.contactCount, 1);
    EXPECT_EQ(scene.contacts[0].pointCount, 2);
    // A limit of 100 is never reached, so nothing is split and the island's row count is the full
    // sum.
    EXPECT_EQ(scene.list.islands[0].rowCount, 1 + (1 + 2) + 2);
}

TEST_F(RowBudgetSplitTest, WithoutRoomForACopyTheContactLosesItsSecondEnd) {
    SplitScene scene(4, 6);
    scene.Joint(0, 1, qfpJOINTFIXED);
    scene.Contact(1, 2, {-0.1f, -0.2f, -0.3f, -0.4f});
    scene.Contact(2, 3, {-0.05f});
    scene.Build();
    // With the capacity equal to the count there is no free slot for a copy. The split is counted
    // as dropped, yet the contact still loses its second end and keeps splitOther, so every island
    // stays within the limit.
    scene.work.contactCapacity = scene.contactCount;  // the list is full
    ASSERT_EQ(QfpRowBudgetIslands(&scene.work), 1);
    EXPECT_EQ(scene.work.droppedSplits, 1);
    EXPECT_EQ(scene.contacts[0].endB.part, qfpREFSTATIC);
    EXPECT_EQ(scene.contacts[0].splitOther.pointer, &scene.objects[2]);
    for (std::int32_t i = 0; i < scene.list.islandCount; ++i) EXPECT_LE(scene.list.islands[i].rowCount, 6);
}

TEST_F(RowBudgetSplitTest, JointRowsBeyondTheLimitStopTheBudgetAndLeaveNoStaleCount) {
    SplitScene scene(2, 2);
    scene.Joint(0, 1, qfpJOINTFIXED);  // 2 blocks on each body: 4 in one group
    scene.Contact(0, 1, {-0.1f});
    scene.Build();
    // The row count is preset so the test shows it is rewritten even when the budget fails.
    scene.list.islands[0].rowCount = 12345;
    EXPECT_EQ(QfpRowBudgetIslands(&scene.work), 0);
    EXPECT_EQ(scene.list.islandCount, 1);
    EXPECT_EQ(scene.list.islands[0].rowCount, 2);
}

TEST_F(RowBudgetSplitTest, AGroupWithRoomForThreeBlocksPerContactKeepsAllFourPoints) {
    // Limit 7: the jointed pair's own rows take 4 blocks, so its one contact
    // may use 3, which is all that four points need (12 rows): a share of 3
    // or more allows four points, not three.
    SplitScene scene(3, 7);
    scene.Joint(0, 1, qfpJOINTFIXED);
    QfpContact* c = scene.Contact(1, 2, {-0.1f, -0.2f, -0.3f, -0.4f});
    scene.Build();
    ASSERT_EQ(QfpRowBudgetIslands(&scene.work), 1);
    ASSERT_EQ(scene.list.islandCount, 2);
    // The contact is still split, into two halves that each keep all four points.
    ASSERT_EQ(scene.contactCount, 2);
    EXPECT_EQ(c->pointCount, 4);
    EXPECT_EQ(scene.contacts[1].pointCount, 4);
    for (std::int32_t i = 0; i < 2; ++i) EXPECT_LE(scene.list.islands[i].rowCount, 7) << i;
}

} // namespace row_budget_split_test
