/*
 * Tests the row budget that turns an island's contacts and joints into per-body row and block
 * counts, trims contact points from overloaded bodies, records an island's row count and merges
 * groups of bodies. Scene builds objects that each have one part and one pooled body. It then adds
 * contacts and joints whose ends are either an object index or, for a negative index, the static
 * world. The island and the joints keep addresses into Scene's vectors, so Scene reserves room up
 * front. Island() must be called after the last contact or joint is added, and again whenever they
 * change. The tests count an island with QfpRowBudgetCountIsland before trimming it or recording
 * its row count, and read the results back through each body's stored counts.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "physics/budget/row_budget.h"
#include "physics/contact/contact.h"
#include "physics/context/dyn.h"
#include "physics/context/joint.h"
#include "physics/context/obj.h"
#include "physics/partition/partition.h"
#include "tests/physics/dyn_pool.h"
#include "tests/physics/physics_test_engine.h"

namespace row_budget_test {

// Single-part objects with a body each, contacts and joints between them
// (or the static world), and an island holding them all.
struct Scene {
    qfptest::DynPool pool;
    std::vector<QfpObj> objects;
    std::vector<QfpObjPart> parts;
    std::vector<QfpObj*> objectList;
    std::vector<QfpContact> contacts;
    std::vector<QfpJoint> joints;
    std::vector<QfpJoint*> jointList;
    // Each joint points into definitions, so this vector must not reallocate; the reserve of 16 in
    // the constructor covers every test here, including the mask test, which adds four definitions
    // without clearing them.
    std::vector<QfpJointDef> definitions;
    QfpIsland island{};
    // Only the address of this member is used here, as the marker of a static end in End().
    int staticVolume = 0;

    explicit Scene(std::int32_t count) : pool(count), objects(count), parts(count) {
        definitions.reserve(16);
        for (std::int32_t i = 0; i < count; ++i) {
            parts[i] = {nullptr, QfpDynCreate(&pool.manager, nullptr, nullptr), nullptr};
            objects[i] = QfpObj{};
            objects[i].partCount = 1;
            // parts and objects are sized once in the constructor and never resized here, so this
            // pointer and those in objectList stay valid.
            objects[i].parts = &parts[i];
            objectList.push_back(&objects[i]);
        }
        // Contact() returns a reference into contacts and Island() links contacts by address, so
        // these reserves keep up to 64 contacts and 16 joints from moving.
        contacts.reserve(64);
        joints.reserve(16);
    }
    QfpRef End(std::int32_t object) {
        // A negative index means the static world: the end points at staticVolume and carries
        // qfpREFSTATIC. Otherwise the end points at the object and has no flags.
        return object < 0 ? QfpRef{&staticVolume, qfpREFSTATIC} : QfpRef{&objects[object], 0};
    }
    QfpContact& Contact(std::int32_t a, std::int32_t b, std::vector<float> depths) {
        QfpContact c{};
        c.endA = End(a);
        c.endB = End(b);
        // Each depth becomes one point, so the depth list must not be longer than c.points can
        // hold.
        c.pointCount = static_cast<std::int32_t>(depths.size());
        for (std::size_t k = 0; k < depths.size(); ++k) c.points[k].depth = depths[k];
        contacts.push_back(c);
        // The reference stays good only while later contacts fit in the reserve.
        return contacts.back();
    }
    void Joint(std::int32_t a, std::int32_t b, std::uint32_t locked) {
        QfpJoint j{};
        definitions.push_back(QfpJointDef{});
        definitions.back().lockedAxes = locked;
        j.definition = &definitions.back();
        j.endA = End(a);
        j.endB = End(b);
        joints.push_back(j);
    }
    QfpIsland* Island() {
        // Contacts form a null-terminated singly linked list in vector order, rebuilt on every
        // call so it matches the vector's current contents.
        for (std::size_t k = 0; k < contacts.size(); ++k) {
            contacts[k].next = k + 1 < contacts.size() ? &contacts[k + 1] : nullptr;
        }
        jointList.clear();
        for (QfpJoint& j : joints) jointList.push_back(&j);
        // Resetting the island drops anything an earlier count or test wrote into it, such as
        // rowCount or flags.
        island = QfpIsland{};
        island.objects = objectList.data();
        island.objectCount = static_cast<std::int32_t>(objectList.size());
        island.firstContact = contacts.empty() ? nullptr : &contacts[0];
        island.joints = jointList.data();
        island.jointCount = static_cast<std::int32_t>(jointList.size());
        return &island;
    }
    // Reads the counts stored on the object's body, so it needs the part's dyn to be set.
    QfpRowBudgetCounts Counts(std::int32_t object) { return QfpRowBudgetGetCounts(parts[object].dyn); }
};

class RowBudgetTest : public qfptest::PhysicsEngineTest {};

TEST_F(RowBudgetTest, JointRowsAreTheLockedAxesPlusDrivesAndLimits) {
    Scene scene(2);
    // With an otherwise default definition, each lock mask is paired with its expected row count:
    // ball 3, hinge 5, fixed 6, and an empty mask none.
    const std::pair<std::uint32_t, std::int32_t> cases[] = {{qfpJOINTBALL, 3}, {qfpJOINTHINGE, 5}, {qfpJOINTFIXED, 6}, {0u, 0}};
    for (auto [mask, rows] : cases) {
        // Only joints is cleared; definitions grows by one per case, which its reserve absorbs.
        scene.joints.clear();
        scene.Joint(0, 1, mask);
        EXPECT_EQ(QfpConstraintsCountJointRows(&scene.joints[0], 1), rows) << mask;
    }
}

TEST_F(RowBudgetTest, EveryBodyCountsTheBlocksOfItsJointsAndContacts) {
    Scene scene(3);
    scene.Contact(0, 1, {-0.1f, -0.2f, -0.1f, 0.0f});  // 12 rows, 3 blocks on both ends
    scene.Contact(1, -1, {-0.05f});                     // 3 rows, 1 block on body 1 only
    scene.Joint(1, 2, qfpJOINTBALL);                    // 3 rows, 1 block on both ends
    scene.Joint(2, -1, qfpJOINTFIXED);                  // 6 rows, 2 blocks on body 2
    // Starts true so the check below shows that the count writes false.
    bool overloaded = true;
    const std::int32_t total = QfpRowBudgetCountIsland(scene.Island(), 100, &overloaded);
    EXPECT_FALSE(overloaded);
    // The total adds each body's blocks, 3 for body 0, 5 for body 1 and 3 for body 2, so a contact
    // or joint between two bodies counts once per end. Blocks here are rows rounded up to fours:
    // 12 gives 3, 3 gives 1 and 6 gives 2.
    EXPECT_EQ(total, 3 + 3 + 1 + 1 + 1 + 2);
    EXPECT_EQ(scene.Counts(0).blocks, 3);
    EXPECT_EQ(scene.Counts(0).rows, 12);
    EXPECT_EQ(scene.Counts(0).jointBlocks, 0);
    EXPECT_EQ(scene.Counts(1).blocks, 3 + 1 + 1);
    EXPECT_EQ(scene.Counts(1).rows, 12 + 3 + 3);
    EXPECT_EQ(scene.Counts(1).jointBlocks, 1);
    EXPECT_EQ(scene.Counts(2).blocks, 3);
    // Body 2's three joint blocks are the ball joint's 1 plus the fixed joint's 2; it has no
    // contact.
    EXPECT_EQ(scene.Counts(2).jointBlocks, 3);
    // Counting again starts from nothing.
    EXPECT_EQ(QfpRowBudgetCountIsland(scene.Island(), 100, &overloaded), total);
    EXPECT_EQ(scene.Counts(1).blocks, 5);
    // An inactive object (no body) counts nothing.
    scene.parts[0].dyn = nullptr;
    // Only body 0's 3 blocks go. Body 1 still counts the shared contact, since otherwise the total
    // would drop by 6.
    EXPECT_EQ(QfpRowBudgetCountIsland(scene.Island(), 100, &overloaded), total - 3);
}

TEST_F(RowBudgetTest, AnOverloadedBodyKeepsOneDeepestPointPerContactThenNoneOnceItsBlocksAreFull) {
    Scene scene(2);
    // Each of body 0's five contacts with the world has four points, 12 rows or 3 blocks, so 15
    // blocks meet a limit of 3. The deepest depth, -0.3 - 0.1k, appears at both points 1 and 3, so
    // the trim must keep the first of equals.
    for (int k = 0; k < 5; ++k) scene.Contact(0, -1, {-0.1f, -0.3f - 0.1f * k, -0.2f, -0.3f - 0.1f * k});
    scene.Contact(1, -1, {-0.1f, -0.2f});  // another body's contact is left alone
    const std::int32_t limit = 3;
    // Starts false so the assertion shows that the count raised it.
    bool overloaded = false;
    std::int32_t total = QfpRowBudgetCountIsland(scene.Island(), limit, &overloaded);
    ASSERT_TRUE(overloaded);
    EXPECT_EQ(scene.Counts(0).blocks, 15);
    // The trim returns the island total corrected for the removed points.
    total = QfpRowBudgetTrimIsland(&scene.island, limit, total);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(scene.contacts[k].pointCount, 1) << k;
        EXPECT_FLOAT_EQ(scene.contacts[k].points[0].depth, -0.3f - 0.1f * k) << k;  // the first deepest
    }
    // Contacts 0 to 2 at one block each already use body 0's limit of 3, so the later two lose
    // every point.
    EXPECT_EQ(scene.contacts[3].pointCount, 0);
    EXPECT_EQ(scene.contacts[4].pointCount, 0);
    EXPECT_EQ(scene.contacts[5].pointCount, 2);
    EXPECT_EQ(scene.Counts(0).blocks, limit);
    EXPECT_EQ(scene.Counts(0).rows, 9);
    // Body 0's 3 blocks plus body 1's untouched two-point contact, which is 6 rows or 2 blocks.
    EXPECT_EQ(total, 3 + 2);
    // A body whose joints alone fill the limit keeps no contact point.
    Scene jointed(2);
    jointed.Joint(0, 1, qfpJOINTFIXED);  // 2 blocks
    jointed.Joint(0, -1, qfpJOINTBALL);  // 1 block
    jointed.Contact(0, -1, {-0.1f});
    jointed.Contact(0, -1, {-0.1f});
    // Body 0 has 3 joint blocks plus two one-block contacts, 5 against a limit of 3. The joints
    // keep their blocks and both contacts drop to zero points.
    total = QfpRowBudgetCountIsland(jointed.Island(), limit, &overloaded);
    ASSERT_TRUE(overloaded);
    QfpRowBudgetTrimIsland(&jointed.island, limit, total);
    EXPECT_EQ(jointed.contacts[0].pointCount, 0);
    EXPECT_EQ(jointed.contacts[1].pointCount, 0);
    EXPECT_EQ(jointed.Counts(0).blocks, 3);
}

TEST_F(RowBudgetTest, TheRecordedRowCountNeverExceedsTheLimitAndARestingIslandHasNone) {
    Scene scene(3);
    scene.Contact(0, 1, {-0.1f, -0.1f, -0.1f, -0.1f});
    scene.Contact(1, 2, {-0.1f, -0.1f, -0.1f, -0.1f});
    bool overloaded = false;
    QfpRowBudgetCountIsland(scene.Island(), 100, &overloaded);
    scene.island.rowCount = 999;  // whatever an earlier step left
    QfpRowBudgetRowCount(&scene.island, 100);
    // The count is rebuilt from the bodies' blocks, 3 + 6 + 3 with body 1 at both contacts, not
    // added to the stale 999.
    EXPECT_EQ(scene.island.rowCount, 3 + 6 + 3);
    QfpRowBudgetRowCount(&scene.island, 8);
    // A limit of 8 clamps the recorded count to 8, and the tally stays within it.
    EXPECT_EQ(scene.island.rowCount, 8);
    EXPECT_LE(scene.island.rowTally, 8);
    scene.island.flags |= qfpISLANDRESTING;
    QfpRowBudgetRowCount(&scene.island, 100);
    // A resting island records zero, whatever its bodies counted.
    EXPECT_EQ(scene.island.rowCount, 0);
}

TEST_F(RowBudgetTest, GroupsMergeIntoTheLowerAddressAndFitBodyByBody) {
    Scene scene(4);
    QfpRowBudgetNode nodes[4];
    QfpRowGroup groups[2] = {};
    const std::uint16_t blocks[4] = {2, 3, 4, 1};
    for (int k = 0; k < 4; ++k) {
        // Each body gets blocks[k] blocks and four times as many rows.
        const QfpRowBudgetCounts c{0, blocks[k], static_cast<std::uint16_t>(4 * blocks[k]), 99};
        QfpRowBudgetSetCounts(scene.parts[k].dyn, &c);
    }
    // Group 0 holds bodies 0 and 1, group 1 bodies 2 and 3.
    for (int g = 0; g < 2; ++g) {
        // Each group is a two-node doubly linked list with the fields next, previous, body and
        // object, so a has no previous and b has no next.
        QfpRowBudgetNode* a = &nodes[2 * g];
        QfpRowBudgetNode* b = &nodes[2 * g + 1];
        *a = {b, nullptr, scene.parts[2 * g].dyn, &scene.objects[2 * g]};
        *b = {nullptr, a, scene.parts[2 * g + 1].dyn, &scene.objects[2 * g + 1]};
        groups[g].head = a;
        groups[g].tail = b;
        groups[g].objectCount = 2;
        // The distinct contact counts, 1 and 2, let the merge check show that they sum to 3.
        groups[g].contactCount = g + 1;
        groups[g].jointCount = 1;
    }
    // Group 0 needs 2 + 3 = 5 blocks, leaving 10 - 5 = 5. Each body's position is its place in the
    // list, so body 1 gets 1.
    EXPECT_TRUE(QfpRowGroupRecount(&groups[0], 10));
    EXPECT_EQ(groups[0].totalBlocks, 5);
    EXPECT_EQ(groups[0].remaining, 5);
    EXPECT_EQ(scene.Counts(1).position, 1);
    EXPECT_TRUE(QfpRowGroupRecount(&groups[1], 10));
    // Group 1 needs 4 + 1 = 5 blocks, more than a limit of 4; the next recount with 10 brings it
    // back within limit before the fit checks.
    EXPECT_FALSE(QfpRowGroupRecount(&groups[1], 4));
    QfpRowGroupRecount(&groups[1], 10);
    // 5 left in group 0: body 2 (4 blocks) fits, then body 3 (1) just fits.
    EXPECT_TRUE(QfpRowGroupsFit(&groups[1], &groups[0]));
    groups[0].remaining = 4;
    // With group 0 down to 4 blocks, group 1's bodies no longer fit: body 2 takes all 4 and body
    // 3's one block is left over, even with the groups named the other way round.
    EXPECT_FALSE(QfpRowGroupsFit(&groups[0], &groups[1]));
    groups[0].remaining = 5;
    std::int32_t snapshot = groups[0].remaining;
    // Reserving draws on the caller's snapshot, not the group: 5 - 5 leaves 0, so one more block
    // is refused.
    EXPECT_TRUE(QfpRowGroupReserve(&groups[0], &snapshot, scene.parts[0].dyn, 5));
    EXPECT_EQ(snapshot, 0);
    EXPECT_FALSE(QfpRowGroupReserve(&groups[0], &snapshot, scene.parts[0].dyn, 1));
    // The higher group merges into the lower, whichever is named first.
    QfpRowGroup* survivor = QfpRowGroupMerge(&groups[1], &groups[0]);
    // groups[0] has the lower address, because array elements are laid out in order.
    EXPECT_EQ(survivor, &groups[0]);
    // The absorbed group keeps a parent link, so QfpRowGroupRoot leads from it to the survivor.
    EXPECT_EQ(groups[1].parent, &groups[0]);
    EXPECT_EQ(QfpRowGroupRoot(&groups[1]), &groups[0]);
    EXPECT_EQ(survivor->objectCount, 4);
    EXPECT_EQ(survivor->contactCount, 3);
    EXPECT_EQ(survivor->jointCount, 2);
    // The totals add up: 2 + 2 objects, 1 + 2 contacts, 1 + 1 joints and 5 + 5 blocks.
    EXPECT_EQ(survivor->totalBlocks, 10);
    std::vector<QfpDyn*> order;
    // The survivor's list is its own nodes followed by the absorbed group's nodes.
    for (QfpRowBudgetNode* n = survivor->head; n != nullptr; n = n->next) order.push_back(n->body);
    EXPECT_EQ(order, (std::vector<QfpDyn*>{scene.parts[0].dyn, scene.parts[1].dyn, scene.parts[2].dyn,
                                           scene.parts[3].dyn}));
    // The previous links are joined as well, so the list walks backwards across the join.
    EXPECT_EQ(survivor->tail->previous->body, scene.parts[2].dyn);
    // After the merge the 10 blocks exactly fill a limit of 10, and body 3, fourth in the joined
    // list, gets position 3.
    EXPECT_TRUE(QfpRowGroupRecount(survivor, 10));
    EXPECT_EQ(scene.Counts(3).position, 3);
}

} // namespace row_budget_test
