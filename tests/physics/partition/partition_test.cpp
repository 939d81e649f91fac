/*
 * Checks that the partition code groups active objects into islands joined by joints and by
 * contacts with points, and marks an island resting when nothing in it or at its ends is awake.
 * The Partition fixture turns a small Graph into fake objects in a manager, joint and contact
 * arrays, and caller-owned node, set and island arrays, then runs QfpPartitionResetNodes,
 * QfpPartitionBuildIslands and QfpPartitionMarkResting in that order. Results are compared with a
 * breadth-first reference over the same graph. Further tests drive set creation, joining and
 * merging by hand, and check how the pipeline lays these arrays out in its scratch areas.
 */
#include "physics/partition/partition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "physics/contact/contact.h"
#include "physics/context/joint.h"
#include "tests/physics/batch/batch_world.h"
#include "tests/physics/context/mgr_fixture.h"

namespace partition_test {

using qfptest::FakeObject;

// An edge of a test graph: two object indices (kStatic: a static volume),
// as a joint or a contact with `points` points.
constexpr int kStatic = -1;
// A joint joins its ends whatever points holds; a contact joins them only with at least one point.
struct Edge {
    int a, b;
    bool joint;
    int points = 1;
};

// Object indices are bit positions in the two 32-bit masks, so a graph holds at most 32 objects; a
// clear inactive bit means active.
struct Graph {
    int objects;
    std::uint32_t inactive = 0;  // bit per object: in the world but not active
    std::uint32_t awake = 0;     // bit per object
    std::vector<Edge> edges;
};

// The islands a graph should give: components of the active objects over
// edges whose two ends are active objects.
std::vector<int> ReferenceComponents(const Graph& g) {
    std::vector<std::vector<int>> adjacent(g.objects);
    // An end counts only when it is an object and active; static ends and inactive objects never
    // join anything.
    auto counts = [&](int i) { return i != kStatic && !(g.inactive >> i & 1u); };
    for (const Edge& e : g.edges) {
        if (e.joint == false && e.points == 0) continue;
        if (counts(e.a) && counts(e.b)) {
            adjacent[e.a].push_back(e.b);
            adjacent[e.b].push_back(e.a);
        }
    }
    std::vector<int> component(g.objects, -1);
    int next = 0;
    // Breadth-first search in index order, so numbering follows each component's lowest object;
    // uncounted objects keep -1.
    for (int i = 0; i < g.objects; ++i) {
        if (!counts(i) || component[i] >= 0) continue;
        std::deque<int> queue{i};
        component[i] = next;
        while (!queue.empty()) {
            const int at = queue.front();
            queue.pop_front();
            for (int to : adjacent[at]) {
                if (component[to] < 0) {
                    component[to] = next;
                    queue.push_back(to);
                }
            }
        }
        ++next;
    }
    return component;
}

class Partition : public qfptest::MgrTest {
protected:
    void TearDown() override {
        for (auto& f : fakes_) {
            // Objects still in the manager are removed before the base fixture tears the manager
            // down; a null manager marks one already removed.
            if (f->obj.manager != nullptr) QfpMgrRemoveObject(mgr_, &f->obj);
        }
        qfptest::MgrTest::TearDown();
    }

    // Builds the graph's world, contacts and joints, then the islands.
    void Build(const Graph& g) {
        if (mgr_ == nullptr) {
            // Make runs once per test; later builds reuse the same manager.
            ASSERT_NE(Make(), nullptr);
        }
        fakes_.clear();
        active_.clear();
        for (int i = 0; i < g.objects; ++i) {
            fakes_.push_back(std::make_unique<FakeObject>(3.0f * i, 0.0f, 0.0f));
            const bool active = !(g.inactive >> i & 1u);
            std::uint32_t flags = active ? std::uint32_t{qfpMGRADDACTIVATE} : 0u;
            if (g.awake >> i & 1u) flags |= qfpMGRADDAWAKE;
            ASSERT_NE(QfpMgrAddObject(mgr_, &fakes_.back()->obj, -1, flags), nullptr);
            // An object without its awake bit is put to sleep explicitly, so the awake mask alone
            // sets each object's state.
            if (!(g.awake >> i & 1u)) QfpMgrSetObjectAwake(mgr_, &fakes_.back()->obj, 0);
            if (active) active_.push_back(&fakes_.back()->obj);
        }
        // Both arrays are sized once to the edge count and never grow afterwards, so the pointers
        // handed to the partition stay valid; contacts are packed from slot 0 in edge order, with
        // edgeOfContact_ giving each one's edge.
        joints_.assign(g.edges.size(), QfpJoint{});
        contacts_.assign(g.edges.size(), QfpContact{});
        jointList_.clear();
        contactCount_ = 0;
        edgeOfContact_.clear();
        for (size_t k = 0; k < g.edges.size(); ++k) {
            const Edge& e = g.edges[k];
            const QfpRef a = Ref(e.a), b = Ref(e.b);
            if (e.joint) {
                joints_[k].endA = a;
                joints_[k].endB = b;
                jointList_.push_back(&joints_[k]);
            } else {
                QfpContact& c = contacts_[contactCount_++];
                c.endA = a;
                c.endB = b;
                c.pointCount = e.points;
                edgeOfContact_.push_back(static_cast<int>(k));
            }
        }
        // Nodes, islands and the object list are sized by the object slot count, sets by the
        // active limit, and joint pointers one more than the edges, all from the settings.
        const int slots = settings_.words[qfpSETTINGSOBJECTS];
        nodes_.assign(slots, QfpPartitionNode{});
        sets_.assign(settings_.words[qfpSETTINGSMAXACTIVE], QfpPartitionSet{});
        islands_.assign(slots, QfpIsland{});
        objects_.assign(slots, nullptr);
        jointPointers_.assign(g.edges.size() + 1, nullptr);
        // Both start with zero entries used: the workspace over the sets, and the list over the
        // island, object and joint-pointer arrays with their capacities.
        workspace_ = {sets_.data(), 0, static_cast<std::int32_t>(sets_.size())};
        list_ = {islands_.data(), 0, slots, objects_.data(), slots, jointPointers_.data(),
                 static_cast<std::int32_t>(jointPointers_.size())};
        // Reset only before this first build; later builds rely on the partition leaving nodes
        // reset, which ExpectMatchesReference checks through each null parent.
        QfpPartitionResetNodes(nodes_.data(), slots);
        QfpPartitionBuildIslands(&list_, &workspace_, nodes_.data(), slots, active_.data(),
                                 static_cast<std::int32_t>(active_.size()), jointList_.data(),
                                 static_cast<std::int32_t>(jointList_.size()), contacts_.data(), contactCount_);
        // Resting is decided only once islands exist, reading awake states from the manager.
        QfpPartitionMarkResting(&list_, mgr_);
    }

    QfpRef Ref(int i) {
        // A static end points at staticVolume_, used only for its address, with part qfpREFSTATIC;
        // an object end uses part 0.
        if (i == kStatic) return {&staticVolume_, qfpREFSTATIC};
        return {&fakes_[i]->obj, 0};
    }
    int IndexOf(const QfpObj* object) const {
        for (size_t i = 0; i < fakes_.size(); ++i) {
            if (&fakes_[i]->obj == object) return static_cast<int>(i);
        }
        // -2 means not a fixture object, kept apart from kStatic and from the -1 of no island.
        return -2;
    }
    // The island of each object index (-1: none), checking every active
    // object is in exactly one island.
    std::vector<int> IslandOfObjects() {
        std::vector<int> island(fakes_.size(), -1);
        for (int k = 0; k < list_.islandCount; ++k) {
            for (int m = 0; m < list_.islands[k].objectCount; ++m) {
                const int i = IndexOf(list_.islands[k].objects[m]);
                EXPECT_GE(i, 0);
                if (i < 0) continue;
                EXPECT_EQ(island[i], -1) << "object " << i << " in two islands";
                island[i] = k;
            }
        }
        return island;
    }
    // The island whose chain holds each contact (-1: none).
    std::vector<int> IslandOfContacts() {
        std::vector<int> island(contactCount_, -1);
        for (int k = 0; k < list_.islandCount; ++k) {
            // guard stops the walk after 1000 links, so a chain that loops fails the checks
            // instead of hanging the test.
            int guard = 0;
            for (QfpContact* c = list_.islands[k].firstContact; c != nullptr && guard < 1000; c = c->next, ++guard) {
                // Every contact lives in contacts_, so pointer difference gives its index.
                const int i = static_cast<int>(c - contacts_.data());
                EXPECT_EQ(island[i], -1) << "contact " << i << " on two chains";
                island[i] = k;
            }
        }
        return island;
    }
    std::vector<int> IslandOfJoints() {
        std::vector<int> island(joints_.size(), -1);
        for (int k = 0; k < list_.islandCount; ++k) {
            for (int m = 0; m < list_.islands[k].jointCount; ++m) {
                island[list_.islands[k].joints[m] - joints_.data()] = k;
            }
        }
        return island;
    }
    // The islands agree with the reference: same grouping of objects, every
    // joint and contact with points in the island of its counting end.
    void ExpectMatchesReference(const Graph& g) {
        const std::vector<int> reference = ReferenceComponents(g);
        const std::vector<int> island = IslandOfObjects();
        std::map<int, int> toIsland;
        std::set<int> used;
        int expectedIslands = 0;
        // Each reference component must map to one island and no island may take two, so toIsland
        // is one-to-one and expectedIslands counts the components.
        for (int i = 0; i < g.objects; ++i) {
            if (reference[i] < 0) {
                EXPECT_EQ(island[i], -1) << i;
                continue;
            }
            ASSERT_GE(island[i], 0) << i;
            auto [it, fresh] = toIsland.emplace(reference[i], island[i]);
            EXPECT_EQ(it->second, island[i]) << "object " << i << " split from its component";
            if (fresh) {
                EXPECT_TRUE(used.insert(island[i]).second) << "two components in island " << island[i];
                ++expectedIslands;
            }
        }
        EXPECT_EQ(list_.islandCount, expectedIslands);
        auto counting = [&](int i) { return i != kStatic && !(g.inactive >> i & 1u); };
        const std::vector<int> contactIsland = IslandOfContacts();
        for (int c = 0; c < contactCount_; ++c) {
            const Edge& e = g.edges[edgeOfContact_[c]];
            // A contact belongs with its first counting end; with none, or with no points, it must
            // be on no chain.
            const int end = counting(e.a) ? e.a : counting(e.b) ? e.b : -1;
            if (e.points == 0 || end < 0) {
                EXPECT_EQ(contactIsland[c], -1) << "contact " << c;
            } else {
                EXPECT_EQ(contactIsland[c], island[end]) << "contact " << c;
            }
        }
        const std::vector<int> jointIsland = IslandOfJoints();
        for (size_t k = 0; k < g.edges.size(); ++k) {
            const Edge& e = g.edges[k];
            if (!e.joint) continue;
            const int end = counting(e.a) ? e.a : counting(e.b) ? e.b : -1;
            EXPECT_EQ(jointIsland[k], end < 0 ? -1 : island[end]) << "joint " << k;
        }
        int parts = 0;
        for (int k = 0; k < list_.islandCount; ++k) {
            // Each active object is its own part, so parts summed over islands equal the active
            // count.
            EXPECT_EQ(list_.islands[k].partCount, list_.islands[k].objectCount);  // one part each
            parts += list_.islands[k].partCount;
        }
        EXPECT_EQ(parts, static_cast<int>(active_.size()));
        // The nodes are ready for the next step.
        for (const QfpPartitionNode& n : nodes_) EXPECT_EQ(n.parent, nullptr);
    }

    std::vector<std::unique_ptr<FakeObject>> fakes_;
    std::vector<QfpObj*> active_;
    std::vector<QfpJoint> joints_;
    std::vector<QfpJoint*> jointList_;
    std::vector<QfpContact> contacts_;
    std::vector<int> edgeOfContact_;
    int contactCount_ = 0;
    std::vector<QfpPartitionNode> nodes_;
    std::vector<QfpPartitionSet> sets_;
    std::vector<QfpIsland> islands_;
    std::vector<QfpObj*> objects_;
    std::vector<QfpJoint*> jointPointers_;
    QfpPartitionWorkspace workspace_{};
    QfpIslandList list_{};
    int staticVolume_ = 0;
};

struct SmallGraphCase {
    const char* name;
    Graph graph;
    int islands;
    int resting;  // islands with the resting bit
};

TEST_F(Partition, SmallGraphsGiveTheIslandsOfTheirConnections) {
    // Worked case contact_with_inactive_joins_nothing: mask 0b010 makes object 1 inactive, so
    // objects 0 and 2 stand alone as two islands, neither resting since all are awake. In
    // merge_of_two_sets nothing is awake, so its one island rests.
    const SmallGraphCase cases[] = {
        {"lone_object", {1, 0, 1, {}}, 1, 0},
        {"lone_resting_object", {1, 0, 0, {}}, 1, 1},
        {"contact_joins_two", {2, 0, 1, {{0, 1, false}}}, 1, 0},
        {"contact_with_static_joins_nothing", {2, 0, 3, {{0, kStatic, false}, {kStatic, 1, false}}}, 2, 0},
        {"contact_with_inactive_joins_nothing", {3, 0b010, 0b111, {{0, 1, false}, {1, 2, false}}}, 2, 0},
        {"self_joint_is_a_one_member_set", {2, 0, 3, {{0, 0, true}}}, 2, 0},
        {"joined_only_through_a_static", {2, 0, 3, {{0, kStatic, true}, {kStatic, 1, false}}}, 2, 0},
        {"contact_without_points_joins_nothing", {2, 0, 3, {{0, 1, false, 0}}}, 2, 0},
        {"chain_through_joints_and_contacts", {4, 0, 0b0001, {{0, 1, true}, {2, 1, false}, {3, 2, true}}}, 1, 0},
        {"two_chains_one_resting", {4, 0, 0b0001, {{0, 1, false}, {2, 3, false}}}, 2, 1},
        {"merge_of_two_sets", {4, 0, 0, {{0, 1, false}, {2, 3, false}, {1, 2, true}, {3, 0, false}}}, 1, 1},
    };
    for (const SmallGraphCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.graph);
        ExpectMatchesReference(c.graph);
        EXPECT_EQ(list_.islandCount, c.islands);
        int resting = 0;
        for (int k = 0; k < list_.islandCount; ++k) resting += list_.islands[k].flags & qfpISLANDRESTING ? 1 : 0;
        EXPECT_EQ(resting, c.resting);
        // Build drops the fakes it made, so each must leave the manager first.
        for (auto& f : fakes_) QfpMgrRemoveObject(mgr_, &f->obj);
    }
}

TEST_F(Partition, AnIslandRestsOnlyWhenNoContactOrJointEndIsAwake) {
    // Objects 0 and 1 sleep; object 2 is awake but inactive. A contact from
    // 1 to the inactive 2 keeps the island of 0 and 1 awake; the same contact
    // to a static volume does not.
    Graph g{3, 0b100, 0b100, {{0, 1, true}, {1, 2, false}}};
    // Mask 0b100 makes object 2 inactive and awake: it forms no island, yet as a contact end it
    // keeps the island of 0 and 1 awake.
    Build(g);
    ASSERT_EQ(list_.islandCount, 1);
    EXPECT_EQ(list_.islands[0].flags & qfpISLANDRESTING, 0u);
    for (auto& f : fakes_) QfpMgrRemoveObject(mgr_, &f->obj);
    // A static end is never awake, so the same island now rests.
    g.edges[1].b = kStatic;
    Build(g);
    ASSERT_EQ(list_.islandCount, 1);
    EXPECT_EQ(list_.islands[0].flags & qfpISLANDRESTING, qfpISLANDRESTING);
    for (auto& f : fakes_) QfpMgrRemoveObject(mgr_, &f->obj);
    // The same through a joint end.
    g.edges = {{0, 1, false}, {2, 1, true}};
    Build(g);
    ASSERT_EQ(list_.islandCount, 1);
    EXPECT_EQ(list_.islands[0].flags & qfpISLANDRESTING, 0u);
}

TEST_F(Partition, ContactsChainInListOrderAndJointsFollowTheirSet) {
    // Contacts 0-1, 2-3, then a joint 1-2 merges the two sets.
    Graph g{4, 0, 0b1111, {{0, 1, false}, {2, 3, false}, {1, 2, true}, {0, 3, false}}};
    // Edge order gives contact slots 0 (0-1), 1 (2-3) and 2 (0-3); the joint takes no contact
    // slot.
    Build(g);
    ASSERT_EQ(list_.islandCount, 1);
    const QfpIsland& island = list_.islands[0];
    EXPECT_EQ(island.objectCount, 4);
    EXPECT_EQ(island.jointCount, 1);
    EXPECT_EQ(island.rowCount, 0);
    // Joints are united first: 1-2 forms the set, the contacts follow in
    // list order.
    std::vector<int> chain;
    for (QfpContact* c = island.firstContact; c != nullptr; c = c->next) chain.push_back(static_cast<int>(c - contacts_.data()));
    EXPECT_EQ(chain, (std::vector<int>{0, 1, 2}));
}

TEST_F(Partition, RandomGraphsMatchAReferenceConnectedComponents) {
    std::mt19937 rng(4433);
    for (int trial = 0; trial < 60; ++trial) {
        Graph g;
        // Object counts stay within 2 to 31, inside the masks. ANDing two draws makes about a
        // quarter inactive, three draws about an eighth awake.
        g.objects = 2 + static_cast<int>(rng() % 30);
        g.inactive = static_cast<std::uint32_t>(rng()) & static_cast<std::uint32_t>(rng());
        g.awake = static_cast<std::uint32_t>(rng()) & static_cast<std::uint32_t>(rng()) & static_cast<std::uint32_t>(rng());
        const int edges = static_cast<int>(rng() % (2 * g.objects));
        for (int k = 0; k < edges; ++k) {
            // An end is static with chance 1/8; edges with two static ends are dropped, joints get
            // one point, contacts 0 to 4.
            auto end = [&] { return rng() % 8 == 0 ? kStatic : static_cast<int>(rng() % g.objects); };
            const int a = end(), b = end();
            if (a == kStatic && b == kStatic) continue;
            const bool joint = rng() % 3 == 0;
            g.edges.push_back({a, b, joint, joint ? 1 : static_cast<int>(rng() % 5)});
        }
        SCOPED_TRACE(trial);
        Build(g);
        ExpectMatchesReference(g);
        for (int k = 0; k < list_.islandCount; ++k) {
            // Resting exactly when no object or end of it is awake.
            const QfpIsland& island = list_.islands[k];
            bool awake = false;
            // The reference for resting: any awake object in the island, or awake object end of
            // its contacts or joints, keeps it awake; static ends are skipped.
            for (int m = 0; m < island.objectCount; ++m) awake |= (g.awake >> IndexOf(island.objects[m]) & 1u) != 0;
            for (QfpContact* c = island.firstContact; c != nullptr; c = c->next) {
                for (const QfpRef* r : {&c->endA, &c->endB}) {
                    if (r->part != qfpREFSTATIC) awake |= (g.awake >> IndexOf(static_cast<QfpObj*>(r->pointer)) & 1u) != 0;
                }
            }
            for (int m = 0; m < island.jointCount; ++m) {
                for (const QfpRef* r : {&island.joints[m]->endA, &island.joints[m]->endB}) {
                    if (r->part != qfpREFSTATIC) awake |= (g.awake >> IndexOf(static_cast<QfpObj*>(r->pointer)) & 1u) != 0;
                }
            }
            EXPECT_EQ((island.flags & qfpISLANDRESTING) != 0, !awake) << k;
        }
        for (auto& f : fakes_) QfpMgrRemoveObject(mgr_, &f->obj);
    }
}

TEST_F(Partition, MergingKeepsTheSetArrayCompact) {
    ASSERT_NE(Make(), nullptr);
    // Three sets: s0 holds node 0 with rank 1, s1 nodes 1 and 2 with rank 2, the third node 3.
    std::vector<QfpPartitionNode> nodes(4);
    QfpPartitionResetNodes(nodes.data(), 4);
    std::vector<QfpPartitionSet> sets(4);
    QfpPartitionWorkspace w{sets.data(), 0, 4};
    QfpPartitionSet* s0 = QfpPartitionNewSet(&w, &nodes[0], nullptr, nullptr, nullptr);
    QfpPartitionSet* s1 = QfpPartitionNewSet(&w, &nodes[1], &nodes[2], nullptr, nullptr);
    QfpPartitionNewSet(&w, &nodes[3], nullptr, nullptr, nullptr);
    ASSERT_EQ(w.setCount, 3);
    EXPECT_EQ(s1->rank, 2);
    // Rank 2 beats rank 1: set 1 survives; the last set moves into slot 0.
    QfpPartitionSet* winner = QfpPartitionMergeSets(&w, s0, s1, nullptr, nullptr);
    EXPECT_EQ(w.setCount, 2);
    // The loser's slot is refilled from the last slot, so the third set moves from slot 2 to slot
    // 0 and node 3's set index becomes 0.
    EXPECT_EQ(winner, &sets[1]);
    EXPECT_EQ(winner->memberCount, 3);
    EXPECT_EQ(winner->rank, 2);
    EXPECT_EQ(winner->head, &nodes[1]);
    EXPECT_EQ(sets[0].head, &nodes[3]);
    EXPECT_EQ(nodes[3].set, 0);
    EXPECT_EQ(QfpPartitionFindRoot(&nodes[0]), &nodes[1]);
    // The winner is the last set: it moves into the loser's slot.
    QfpPartitionSet* last = QfpPartitionMergeSets(&w, &sets[1], &sets[0], nullptr, nullptr);
    // Here the winner itself is in the last slot, so it moves into slot 0 and the pointer returned
    // is its new address.
    EXPECT_EQ(w.setCount, 1);
    EXPECT_EQ(last, &sets[0]);
    EXPECT_EQ(sets[0].memberCount, 4);
    for (auto& n : nodes) EXPECT_EQ(QfpPartitionFindRoot(&n), sets[0].head);
    // Equal ranks: b survives and its rank grows.
    std::vector<QfpPartitionNode> pair(2);
    QfpPartitionResetNodes(pair.data(), 2);
    // A fresh workspace over the same storage starts at count 0, reusing the slots.
    QfpPartitionWorkspace two{sets.data(), 0, 4};
    QfpPartitionSet* first = QfpPartitionNewSet(&two, &pair[0], nullptr, nullptr, nullptr);
    QfpPartitionSet* second = QfpPartitionNewSet(&two, &pair[1], nullptr, nullptr, nullptr);
    ASSERT_EQ(first->rank, second->rank);
    QfpPartitionSet* survivor = QfpPartitionMergeSets(&two, first, second, nullptr, nullptr);
    EXPECT_EQ(survivor->head, &pair[1]);
    EXPECT_EQ(survivor->rank, 2);
    EXPECT_EQ(two.setCount, 1);
    // A full set array files nothing rather than writing past it.
    QfpPartitionWorkspace full{sets.data(), 4, 4};
    // Count already at capacity 4: no set is filed and null comes back.
    EXPECT_EQ(QfpPartitionNewSet(&full, &nodes[0], nullptr, nullptr, nullptr), nullptr);
}

TEST_F(Partition, AnInactiveObjectInTheActiveListGetsNoIsland) {
    // Object 1 is inactive, so the first build gives one island.
    Build({2, 0b10, 0b11, {}});
    ASSERT_EQ(list_.islandCount, 1);
    // The list handed over may lag behind the world: the inactive one is skipped.
    QfpObj* listed[] = {&fakes_[1]->obj, &fakes_[0]->obj};
    // Rebuilt without resetting nodes, relying on the last build to leave them reset; object 1
    // comes first in the list but is skipped.
    QfpPartitionBuildIslands(&list_, &workspace_, nodes_.data(), static_cast<std::int32_t>(nodes_.size()), listed, 2,
                             nullptr, 0, nullptr, 0);
    ASSERT_EQ(list_.islandCount, 1);
    EXPECT_EQ(list_.islands[0].objects[0], &fakes_[0]->obj);
}

TEST_F(Partition, AJoiningNodeRaisesTheRankAndDecidesALaterMerge) {
    std::vector<QfpPartitionNode> nodes(5);
    QfpPartitionResetNodes(nodes.data(), 5);
    std::vector<QfpPartitionSet> sets(4);
    QfpPartitionWorkspace w{sets.data(), 0, 4};
    QfpPartitionSet* grown = QfpPartitionNewSet(&w, &nodes[0], &nodes[1], nullptr, nullptr);
    // Node 2 joins through node 1: rank goes from 2 to 3, node 2 follows node 1 in the member
    // chain with node 1 as parent, so finding the root walks 2, 1, 0.
    QfpPartitionAddToSet(grown, &nodes[2], &nodes[1], nullptr, nullptr);
    EXPECT_EQ(grown->rank, 3);
    EXPECT_EQ(grown->memberCount, 3);
    EXPECT_EQ(grown->tail, &nodes[2]);
    EXPECT_EQ(nodes[1].next, &nodes[2]);
    EXPECT_EQ(nodes[2].parent, &nodes[1]);  // through the member that reached it
    EXPECT_EQ(QfpPartitionFindRoot(&nodes[2]), &nodes[0]);
    // Rank 3 against rank 2: the grown set survives, its members first.
    QfpPartitionSet* other = QfpPartitionNewSet(&w, &nodes[3], &nodes[4], nullptr, nullptr);
    // The survivor keeps its members first and the loser's after them, so the head stays node 0
    // and the tail becomes node 4.
    QfpPartitionSet* winner = QfpPartitionMergeSets(&w, grown, other, nullptr, nullptr);
    ASSERT_EQ(w.setCount, 1);
    EXPECT_EQ(winner->head, &nodes[0]);
    EXPECT_EQ(winner->tail, &nodes[4]);
    EXPECT_EQ(winner->rank, 3);
}

}  // namespace partition_test

namespace partition_test {

// Uses the batch world fixture, whose context holds a full pipeline.
class PipelinePartition : public batch_world::World {};

TEST_F(PipelinePartition, ThePipelineCarvesTheIslandListAndWorkspaceFromItsAreas) {
    ASSERT_NE(Make(), nullptr);
    QfpPipeline* p = context_->pipeline;
    // Set, island and object capacities follow the active-object limit; the joint capacity follows
    // the joint slot setting.
    EXPECT_EQ(p->partition.setCapacity, settings_.words[qfpSETTINGSMAXACTIVE]);
    EXPECT_EQ(p->islands.islandCapacity, settings_.words[qfpSETTINGSMAXACTIVE]);
    EXPECT_EQ(p->islands.objectCapacity, settings_.words[qfpSETTINGSMAXACTIVE]);
    EXPECT_EQ(p->islands.jointCapacity, settings_.words[qfpSETTINGSJOINTSLOTS]);
    const QfpPipelineArea* work = QfpPipelineGetArea(p, qfpSETTINGSAREAPARTITION);
    const QfpPipelineArea* out = QfpPipelineGetArea(p, qfpSETTINGSAREAISLANDS);
    // Sets and nodes must fall inside the partition area; the object list and islands inside the
    // islands area.
    const auto* nodesEnd = reinterpret_cast<const std::uint8_t*>(p->partitionNodes + settings_.words[qfpSETTINGSOBJECTS]);
    EXPECT_GE(reinterpret_cast<const std::uint8_t*>(p->partition.sets), work->start);
    EXPECT_LE(nodesEnd, work->start + work->size);
    const auto* islandsEnd = reinterpret_cast<const std::uint8_t*>(p->islands.islands + p->islands.islandCapacity);
    EXPECT_GE(reinterpret_cast<const std::uint8_t*>(p->islands.objects), out->start);
    EXPECT_LE(islandsEnd, out->start + out->size);
    // The pipeline hands out nodes already reset.
    for (int i = 0; i < settings_.words[qfpSETTINGSOBJECTS]; ++i) EXPECT_EQ(p->partitionNodes[i].parent, nullptr);
    // A step's islands over the pipeline's own arrays.
    QfpObj* a = Boxes({{0, 0, 0}}, qfpMGRADDACTIVATE | qfpMGRADDAWAKE);
    QfpObj* b = Boxes({{5, 0, 0}}, qfpMGRADDACTIVATE | qfpMGRADDAWAKE);
    QfpObj* active[] = {a, b};
    // Two lone awake boxes with no joints or contacts give two islands.
    QfpPartitionBuildIslands(&p->islands, &p->partition, p->partitionNodes, settings_.words[qfpSETTINGSOBJECTS],
                             active, 2, nullptr, 0, Contacts(), 0);
    EXPECT_EQ(p->islands.islandCount, 2);
    // Too small an area lays out nothing past its end.
    std::vector<std::uint8_t> small(64);
    QfpScratchArea tight{small.data(), small.size(), 0}, other{small.data(), small.size(), 0};
    QfpIslandList list;
    QfpPartitionWorkspace workspace;
    QfpPartitionNode* nodes = nullptr;
    // With 64-byte areas the layout fits nothing: it returns 0 and sets both capacities to 0.
    EXPECT_EQ(QfpPartitionLayout(&list, &workspace, &nodes, &tight, &other, 64, 64, 8), 0);
    EXPECT_EQ(workspace.setCapacity, 0);
    EXPECT_EQ(list.islandCapacity, 0);
}

}  // namespace partition_test
