/*
 * Tests the world manager. It covers the layout of its single memory block, the settings it
 * refuses, its record pools and object slots, activation and sleep, far-field refiling, joints and
 * their link nodes, neighbour pairs, and the gathering step that builds the simulation set.
 * Objects are FakeObjects whose boxes the tests set and whose type counts calls. The MgrTest
 * fixture makes the manager on small settings and checks it at teardown, so each test removes its
 * stack objects first. Two tests compare the manager with a model: a second manager fed the same
 * boxes through two calls, and the set rules worked out in ModelOfSet.
 */
#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "physics/context/joint.h"
#include "tests/physics/context/mgr_fixture.h"

namespace {

using qfptest::FakeObject;
using qfptest::MgrTest;

// The pieces of a manager's block as (start, bytes), from its own pointers.
std::vector<std::pair<const void*, std::size_t>> Pieces(const QfpMgr* m, const QfpContextSettings& s) {
    const std::size_t O = static_cast<std::size_t>(s.words[qfpSETTINGSOBJECTS]);
    const std::size_t B = static_cast<std::size_t>(s.words[qfpSETTINGSBODIES]);
    const std::size_t J = static_cast<std::size_t>(s.words[qfpSETTINGSJOINTSLOTS]);
    const std::size_t Jr = static_cast<std::size_t>(s.words[qfpSETTINGSJOINTS]);
    // Each bit set takes 4-byte words with one bit per object: 33 objects need 2 words, 8 bytes.
    const std::size_t W = 4 * ((O + 31) / 32);
    const QfpDynArrays& a = m->dynArrays;
    std::vector<std::pair<const void*, std::size_t>> pieces = {
        {m, sizeof(QfpMgr)},
        {a.indexTable, 4 * B},
        {a.frame.data, sizeof(QfMatrix) * B},
        {a.velocity.data, sizeof(QfpDynVectorPair) * B},
        {a.orientation.data, sizeof(QfQuat) * B},
        {a.flags.data, 4 * B},
        {a.mass.data, sizeof(QfpMassBlock) * B},
        {a.invSqrtMass.data, sizeof(QfpMassBlock) * B},
        {a.forceTorque.data, sizeof(QfpDynVectorPair) * B},
        {a.totalForce.data, sizeof(QfpDynVectorPair) * B},
        {a.acceleration.data, sizeof(QfpDynVectorPair) * B},
        {m->pairTable, QfpFarfieldPairTableGetSize(static_cast<std::uint32_t>(O),
                                                   static_cast<std::uint32_t>(s.words[qfpSETTINGSPAIRS]))},
        {m->farfield, sizeof(QfpFarfield)},
        {m->used, W}, {m->awake, W}, {m->active, W}, {m->mayActivate, W}, {m->filed, W},
        {m->visited, W}, {m->queued, W}, {m->inSet, W},
        {m->dyns, sizeof(QfpDyn) * B}, {m->dynStack, sizeof(QfpDyn*) * B},
        {m->objects, sizeof(QfpObj*) * O}, {m->workList, 2 * O}, {m->partnerList, 2 * O},
    };
    // Joint records and their stack exist only when there are joints. The slot bits, two link
    // nodes per slot and one list head per object exist only when there are joint slots.
    if (Jr > 0) {
        pieces.push_back({m->joints, sizeof(QfpJoint) * Jr});
        pieces.push_back({m->jointStack, sizeof(QfpJoint*) * Jr});
    }
    if (J > 0) {
        pieces.push_back({m->jointSlots, 4 * ((J + 31) / 32)});
        pieces.push_back({m->jointLinks, sizeof(QfpMgrJointLink) * 2 * J});
        pieces.push_back({m->jointHeads, sizeof(QfpMgrJointLink*) * O});
    }
    return pieces;
}

// For each case, the block size must equal QfpMgrGetMemorySize, and every non-empty piece must
// start 16-byte aligned and lie inside the block. After sorting by start, no piece may run into
// the next. The all-zero case yields empty pieces, which are skipped.
TEST_F(MgrTest, EveryCarvedPieceIsAlignedInsideTheBlockAndApartFromTheOthers) {
    struct Case {
        std::int32_t objects, bodies, jointSlots, joints, pairs;
    };
    const Case cases[] = {{64, 64, 8, 8, 200}, {1, 1, 0, 0, 0},    {33, 5, 1, 0, 7},
                          {1023, 300, 100, 140, 5000}, {0, 0, 0, 0, 0}, {31, 17, 3, 5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objects);
        settings_.words[qfpSETTINGSOBJECTS] = c.objects;
        settings_.words[qfpSETTINGSBODIES] = c.bodies;
        settings_.words[qfpSETTINGSJOINTSLOTS] = c.jointSlots;
        settings_.words[qfpSETTINGSJOINTS] = c.joints;
        settings_.words[qfpSETTINGSPAIRS] = c.pairs;
        const std::size_t size = QfpMgrGetMemorySize(&settings_);
        ASSERT_GT(size, sizeof(QfpMgr));
        QfpMgr* m = QfpMgrCreate(&settings_, &qfptest::kWorldBox, 1.0f, 0);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->blockSize, size);
        auto pieces = Pieces(m, settings_);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(m);
        for (const auto& [start, bytes] : pieces) {
            if (bytes == 0) continue;
            const auto* p = static_cast<const std::uint8_t*>(start);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
            EXPECT_GE(p, begin);
            EXPECT_LE(p + bytes, begin + size);
        }
        // Sorting by start address puts neighbours side by side, so overlap is checked only
        // between consecutive pieces.
        std::sort(pieces.begin(), pieces.end());
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            if (pieces[i - 1].second == 0) continue;
            EXPECT_LE(static_cast<const std::uint8_t*>(pieces[i - 1].first) + pieces[i - 1].second,
                      static_cast<const std::uint8_t*>(pieces[i].first));
        }
        // Writing every byte of every piece stays inside the allocation.
        for (const auto& [start, bytes] : pieces) std::memset(const_cast<void*>(start), 0xA5, bytes);
        QfpMgrDestroy(m);
    }
}

// 1023 objects still fit. Each refused value makes the size query answer 0 and creation answer
// null.
TEST_F(MgrTest, SettingsBeyondTheFarFieldOrNegativeAreRefused) {
    settings_.words[qfpSETTINGSOBJECTS] = 1023;
    EXPECT_GT(QfpMgrGetMemorySize(&settings_), 0u);
    const std::pair<int, std::int32_t> refused[] = {{qfpSETTINGSOBJECTS, 1024}, {qfpSETTINGSOBJECTS, -1},
                                                   {qfpSETTINGSBODIES, -2},    {qfpSETTINGSJOINTS, -1},
                                                   {qfpSETTINGSPAIRS, -5},     {qfpSETTINGSJOINTSLOTS, 0xFFFF}};
    for (const auto& [word, value] : refused) {
        QfpContextSettings s = settings_;
        s.words[word] = value;
        EXPECT_EQ(QfpMgrGetMemorySize(&s), 0u) << word << " = " << value;
        EXPECT_EQ(QfpMgrCreate(&s, &qfptest::kWorldBox, 1.0f, 0), nullptr) << word << " = " << value;
    }
}

TEST_F(MgrTest, AFailedAllocationAnswersNull) {
    FailAllocation(1);
    EXPECT_EQ(Make(), nullptr);
}

// Pops hand out records from index 0 upward, with their index, manager and no slot set. Pushing a
// record that is already free, or one not from this pool, is ignored, so the free joint count
// stays at 8. Pushes are last in, first out: pushing d1 then d0 makes d0 the next pop.
TEST_F(MgrTest, PoolsHandOutRecordsInOrderAndTakeEachBackOnce) {
    ASSERT_NE(Make(), nullptr);
    QfpDyn* d0 = QfpMgrPopDyn(mgr_);
    QfpDyn* d1 = QfpMgrPopDyn(mgr_);
    EXPECT_EQ(d0, &mgr_->dyns[0]);
    EXPECT_EQ(d1, &mgr_->dyns[1]);
    EXPECT_EQ(d1->index, 1);
    EXPECT_EQ(QfpMgrGetFreeDynCount(mgr_), 62);
    QfpJoint* j0 = QfpMgrPopJoint(mgr_);
    EXPECT_EQ(j0, &mgr_->joints[0]);
    EXPECT_EQ(j0->manager, mgr_);
    EXPECT_EQ(j0->slot, qfpNOSLOT);
    EXPECT_EQ(QfpMgrGetFreeJointCount(mgr_), 7);
    QfpMgrPushJoint(mgr_, j0);
    QfpMgrPushJoint(mgr_, j0);
    QfpJoint stranger{};
    QfpMgrPushJoint(mgr_, &stranger);
    EXPECT_EQ(QfpMgrGetFreeJointCount(mgr_), 8);
    QfpMgrPushDyn(mgr_, d1);
    QfpMgrPushDyn(mgr_, d0);
    EXPECT_EQ(QfpMgrPopDyn(mgr_), d0);
}

// Boxes 1.0 wide on a 1.5 grid never overlap. With all 64 slots taken, the 65th add is refused
// with NOSLOT and leaves the slot unset. Freeing slot 5 lets extra take 5, the lowest free slot. A
// slot given explicitly must be free and below 64: 7 is taken and 64 is past the end, and neither
// refusal sets the object's manager.
TEST_F(MgrTest, TheLowestFreeSlotIsTakenAndAFreedOneReused) {
    ASSERT_NE(Make(), nullptr);
    std::deque<FakeObject> objects;
    for (int i = 0; i < 64; ++i) {
        objects.emplace_back(1.5f * (i % 8) + 1, 1.5f * (i / 8) + 1, 50);
        ASSERT_EQ(QfpMgrAddObject(mgr_, &objects.back().obj, -1, 0), mgr_);
        EXPECT_EQ(objects.back().obj.slot, i);
    }
    FakeObject extra(90, 90, 90);
    EXPECT_EQ(QfpMgrAddObject(mgr_, &extra.obj, -1, 0), nullptr);
    EXPECT_EQ(mgr_->lastRefusal, qfpMGRREFUSEDNOSLOT);
    EXPECT_EQ(extra.obj.slot, qfpNOSLOT);
    ASSERT_EQ(QfpMgrRemoveObject(mgr_, &objects[5].obj), mgr_);
    EXPECT_EQ(objects[5].obj.slot, qfpNOSLOT);
    EXPECT_EQ(objects[5].obj.manager, nullptr);
    ASSERT_EQ(QfpMgrAddObject(mgr_, &extra.obj, -1, 0), mgr_);
    EXPECT_EQ(extra.obj.slot, 5);
    // A given slot must be free and below the capacity.
    EXPECT_EQ(QfpMgrAddObject(mgr_, &objects[5].obj, 7, 0), nullptr);
    EXPECT_EQ(QfpMgrAddObject(mgr_, &objects[5].obj, 64, 0), nullptr);
    EXPECT_EQ(objects[5].obj.manager, nullptr);
    for (FakeObject& o : objects) QfpMgrRemoveObject(mgr_, &o.obj);
    QfpMgrRemoveObject(mgr_, &extra.obj);
}

// An awake, activatable object is not activated when added. The gathering step activates it once
// and outputs it. Removal deactivates it and releases its body, so all 64 bodies are free again.
TEST_F(MgrTest, AnObjectAddedAwakeAndActivatableBecomesActiveAtTheNextGathering) {
    ASSERT_NE(Make(), nullptr);
    FakeObject a(10, 10, 10);
    ASSERT_EQ(QfpMgrAddObject(mgr_, &a.obj, -1, qfpMGRADDAWAKE | qfpMGRADDMAYACTIVATE), mgr_);
    EXPECT_FALSE(QfpMgrIsObjectActive(mgr_, &a.obj));
    EXPECT_EQ(a.activations, 0);
    const Set s = Gather();
    EXPECT_TRUE(QfpMgrIsObjectActive(mgr_, &a.obj));
    EXPECT_EQ(a.activations, 1);
    ASSERT_EQ(s.objectCount, 1);
    EXPECT_EQ(s.objects[0], &a.obj);
    EXPECT_EQ(mgr_->activeCount, 1);
    QfpMgrRemoveObject(mgr_, &a.obj);
    EXPECT_EQ(a.deactivations, 1);
    EXPECT_EQ(mgr_->activeCount, 0);
    EXPECT_EQ(QfpMgrGetFreeDynCount(mgr_), 64);
}

// awake spans 9.5 to 10.5 and touching spans 10.3 to 11.3, so they overlap and the sleeper is
// drawn in and activated. isolated, activated at add but outside the set, is deactivated because
// its flags allow it. keeper, made with flags 0, stays active. The one pair lists the lower slot
// first, names whole objects and carries no data.
TEST_F(MgrTest, AnAwakeObjectDrawsATouchingSleeperInAndAnIsolatedSleeperIsDeactivatedWhenAllowed) {
    ASSERT_NE(Make(), nullptr);
    FakeObject awake(10, 10, 10), touching(10.8f, 10, 10), isolated(50, 50, 50), keeper(80, 80, 80, 0.5f, 0);
    ASSERT_NE(QfpMgrAddObject(mgr_, &awake.obj, -1, 7), nullptr);
    ASSERT_NE(QfpMgrAddObject(mgr_, &touching.obj, -1, qfpMGRADDMAYACTIVATE), nullptr);
    ASSERT_NE(QfpMgrAddObject(mgr_, &isolated.obj, -1, qfpMGRADDMAYACTIVATE | qfpMGRADDACTIVATE), nullptr);
    ASSERT_NE(QfpMgrAddObject(mgr_, &keeper.obj, -1, qfpMGRADDMAYACTIVATE | qfpMGRADDACTIVATE), nullptr);
    EXPECT_TRUE(QfpMgrIsObjectActive(mgr_, &isolated.obj));
    const Set s = Gather();
    EXPECT_TRUE(QfpMgrIsObjectActive(mgr_, &touching.obj));
    EXPECT_FALSE(QfpMgrIsObjectActive(mgr_, &isolated.obj));
    EXPECT_EQ(isolated.deactivations, 1);
    // Without flag bit 1 an object outside the set stays active.
    EXPECT_TRUE(QfpMgrIsObjectActive(mgr_, &keeper.obj));
    ASSERT_EQ(s.objectCount, 2);
    EXPECT_EQ(s.objects[0], &awake.obj);
    EXPECT_EQ(s.objects[1], &touching.obj);
    ASSERT_EQ(s.pairCount, 1);
    EXPECT_EQ(s.pairs[0].ends[0].pointer, &awake.obj);
    EXPECT_EQ(s.pairs[0].ends[1].pointer, &touching.obj);
    EXPECT_EQ(s.pairs[0].ends[0].part, qfpREFWHOLEOBJECT);
    EXPECT_EQ(s.pairs[0].data, nullptr);
    for (FakeObject* o : {&awake, &touching, &isolated, &keeper}) QfpMgrRemoveObject(mgr_, &o->obj);
}

// a spans 9.5 to 10.5, b 10.4 to 11.4 and c 11.3 to 12.3, so a-b and b-c touch but a-c does not. c
// is never activated, yet its pair with active b is kept. e-f, with neither end active, is
// dropped. Gather(1, 1, 0) then caps the output at one object, one pair and no joints.
TEST_F(MgrTest, PairsOfTwoSleepersAreDroppedAndOutputCapacitiesHold) {
    ASSERT_NE(Make(), nullptr);
    // A chain: awake a touches b; b touches c; c may not be activated.
    FakeObject a(10, 10, 10), b(10.9f, 10, 10), c(11.8f, 10, 10);
    QfpMgrAddObject(mgr_, &a.obj, -1, 7);
    QfpMgrAddObject(mgr_, &b.obj, -1, qfpMGRADDMAYACTIVATE);
    QfpMgrAddObject(mgr_, &c.obj, -1, 0);
    // Apart: awake e that may not be activated touches f, which neither is nor may be.
    FakeObject e(40, 40, 40), f(40.9f, 40, 40);
    QfpMgrAddObject(mgr_, &e.obj, -1, qfpMGRADDAWAKE);
    QfpMgrAddObject(mgr_, &f.obj, -1, 0);
    Set s = Gather();
    EXPECT_EQ(s.objectCount, 2);
    EXPECT_EQ(s.pairCount, 2);  // a-b, and b-c (b is active); e-f has no active end
    EXPECT_FALSE(QfpMgrIsObjectActive(mgr_, &c.obj));
    EXPECT_FALSE(QfpMgrIsObjectActive(mgr_, &e.obj));
    s = Gather(1, 1, 0);
    EXPECT_EQ(s.objectCount, 1);
    EXPECT_EQ(s.pairCount, 1);
    for (FakeObject* o : {&a, &b, &c, &e, &f}) QfpMgrRemoveObject(mgr_, &o->obj);
}

// With room for two active objects, the third waits: gathering skips it, and an explicit
// activation is refused with CAP. Putting a to sleep and removing it deactivates a, so the next
// gathering has room for c.
TEST_F(MgrTest, TheActiveCapHoldsUntilRoomIsFreed) {
    settings_.words[qfpSETTINGSMAXACTIVE] = 2;
    ASSERT_NE(Make(), nullptr);
    FakeObject a(10, 10, 10), b(30, 10, 10), c(50, 10, 10);
    for (FakeObject* o : {&a, &b, &c}) QfpMgrAddObject(mgr_, &o->obj, -1, qfpMGRADDAWAKE | qfpMGRADDMAYACTIVATE);
    Set s = Gather();
    EXPECT_EQ(s.objectCount, 2);
    EXPECT_FALSE(QfpMgrIsObjectActive(mgr_, &c.obj));
    EXPECT_EQ(QfpMgrActivateObject(mgr_, &c.obj), nullptr);
    EXPECT_EQ(mgr_->lastRefusal, qfpMGRREFUSEDCAP);
    s = Gather();
    EXPECT_FALSE(QfpMgrIsObjectActive(mgr_, &c.obj));
    // a falls asleep and leaves the set: its room goes to c.
    QfpMgrSetObjectAwake(mgr_, &a.obj, 0);
    QfpMgrRemoveObject(mgr_, &a.obj);
    s = Gather();
    EXPECT_TRUE(QfpMgrIsObjectActive(mgr_, &c.obj));
    EXPECT_EQ(s.objectCount, 2);
    for (FakeObject* o : {&b, &c}) QfpMgrRemoveObject(mgr_, &o->obj);
}

// Flags 7 would activate the object on add, but the type refuses. The object is still added, just
// inactive; explicit activation reports TYPE, and gathering outputs nothing. Once allowed,
// activation succeeds. A second call on an active object answers the object without calling the
// type again, so there is one activation.
TEST_F(MgrTest, AFailedActivationLeavesTheObjectAddedButInactive) {
    ASSERT_NE(Make(), nullptr);
    FakeObject a(10, 10, 10);
    a.failActivate = true;
    ASSERT_EQ(QfpMgrAddObject(mgr_, &a.obj, -1, 7), mgr_);
    EXPECT_EQ(a.obj.manager, mgr_);
    EXPECT_FALSE(QfpMgrIsObjectActive(mgr_, &a.obj));
    EXPECT_EQ(QfpMgrActivateObject(mgr_, &a.obj), nullptr);
    EXPECT_EQ(mgr_->lastRefusal, qfpMGRREFUSEDTYPE);
    EXPECT_EQ(Gather().objectCount, 0);
    a.failActivate = false;
    EXPECT_EQ(QfpMgrActivateObject(mgr_, &a.obj), &a.obj);
    EXPECT_EQ(QfpMgrActivateObject(mgr_, &a.obj), &a.obj);
    EXPECT_EQ(a.activations, 1);
    QfpMgrRemoveObject(mgr_, &a.obj);
}

// Counts far-field draws. Swapping in CountingRandom as the far field's random function shows when
// a refile places a box afresh.
int gRandomCalls = 0;
int CountingRandom() {
    ++gRandomCalls;
    return 5;
}

// Giving the same box again draws nothing. A small move within the drawn octant is refiled in
// place, with no draw. A move wholly into the low z half must be placed afresh and draws again.
// When the type gives no box, the object is unfiled, its location reads UNFILED, and it can still
// be removed.
TEST_F(MgrTest, RefilingWithTheSameBoxLeavesTheFarFieldAloneAndNoBoxUnfiles) {
    ASSERT_NE(Make(), nullptr);
    mgr_->farfield->random = CountingRandom;
    // Straddling the world's centre planes: filing it draws octant bits.
    FakeObject a(50, 50, 50, 0.2f);
    QfpMgrAddObject(mgr_, &a.obj, -1, 7);
    const int drawn = gRandomCalls;
    EXPECT_GT(drawn, 0);
    QfpObjUpdateBox(&a.obj);
    EXPECT_EQ(gRandomCalls, drawn);
    // A small move that still fits the octant drawn (5: high x, low y,
    // high z) refiles the box where it sits, with no draw.
    a.MoveTo(50.1f, 50, 50, 0.2f);
    QfpObjUpdateBox(&a.obj);
    EXPECT_EQ(gRandomCalls, drawn);
    QfpBoundingBox box{};
    ASSERT_EQ(QfpMgrGetObjectBox(mgr_, &a.obj, &box), &box);
    EXPECT_NEAR(box.upper.x, 50.3f, 1e-5f);
    EXPECT_NEAR(box.lower.y, 49.8f, 1e-5f);
    // Wholly in the low half of z it no longer fits there: placed afresh.
    a.MoveTo(50, 50, 20, 0.2f);
    QfpObjUpdateBox(&a.obj);
    EXPECT_GT(gRandomCalls, drawn);
    ASSERT_EQ(QfpMgrGetObjectBox(mgr_, &a.obj, &box), &box);
    EXPECT_NEAR(box.upper.z, 20.2f, 1e-5f);
    EXPECT_EQ(QfpFarfieldCheck(mgr_->farfield), 1);
    a.hasBox = false;
    QfpObjUpdateBox(&a.obj);
    EXPECT_EQ(QfpMgrGetObjectBox(mgr_, &a.obj, &box), nullptr);
    EXPECT_EQ(mgr_->farfield->locations[a.obj.slot], qfpFARFIELDUNFILED);
    EXPECT_EQ(QfpMgrRemoveObject(mgr_, &a.obj), mgr_);
    EXPECT_EQ(QfpFarfieldCheck(mgr_->farfield), 1);
}

// An unchanged box leaves the partner lists as they are (a refile would put
// the object first in each); a moved one is refiled in place and then
// removed without a trace.
TEST_F(MgrTest, AnUnchangedBoxKeepsThePartnerOrderAndAMovedOneLeadsIt) {
    ASSERT_NE(Make(), nullptr);
    // a, b and c are 2 units wide and 1 apart, so each overlaps the other two.
    FakeObject a(20, 20, 20, 1.0f), b(21, 20, 20, 1.0f), c(20, 21, 20, 1.0f);
    for (FakeObject* o : {&a, &b, &c}) QfpMgrAddObject(mgr_, &o->obj, -1, 7);
    // Lists a's partner slots in pair-table order. c was added after b, so c comes first.
    const auto partners = [&](const FakeObject& o) {
        std::vector<std::uint16_t> out(64);
        out.resize(QfpFarfieldPairTableGetPartners(mgr_->pairTable, o.obj.slot, out.data(), nullptr));
        return out;
    };
    const std::vector<std::uint16_t> cb = {c.obj.slot, b.obj.slot}, bc = {b.obj.slot, c.obj.slot};
    ASSERT_EQ(partners(a), cb);
    QfpObjUpdateBox(&b.obj);
    EXPECT_EQ(partners(a), cb);
    // A moved box keeps its far-field location while it still fits there; only its place in the
    // partner lists changes.
    const std::uint16_t location = mgr_->farfield->locations[b.obj.slot];
    b.MoveTo(21.01f, 20, 20, 1.0f);
    QfpObjUpdateBox(&b.obj);
    EXPECT_EQ(partners(a), bc);
    EXPECT_EQ(mgr_->farfield->locations[b.obj.slot], location);
    // A box that changes on one side only is refiled too.
    QfpBoundingBox box{};
    // b's upper y was 21, so the refiled box reads 21.25. Its lower z was 19, so it reads 18.75.
    b.box.upper.y += 0.25f;
    QfpObjUpdateBox(&b.obj);
    ASSERT_EQ(QfpMgrGetObjectBox(mgr_, &b.obj, &box), &box);
    EXPECT_NEAR(box.upper.y, 21.25f, 1e-5f);
    b.box.lower.z -= 0.25f;
    QfpObjUpdateBox(&b.obj);
    ASSERT_EQ(QfpMgrGetObjectBox(mgr_, &b.obj, &box), &box);
    EXPECT_NEAR(box.lower.z, 18.75f, 1e-5f);
    EXPECT_EQ(QfpMgrRemoveObject(mgr_, &b.obj), mgr_);
    // After b's removal, c is a's only partner.
    EXPECT_EQ(partners(a), std::vector<std::uint16_t>{c.obj.slot});
    EXPECT_EQ(QfpFarfieldCheck(mgr_->farfield), 1);
    EXPECT_EQ(QfpMgrCheck(mgr_), 1);
    // The objects live on this stack: out of the manager before the
    // teardown's check reads what it lists.
    for (FakeObject* o : {&a, &c}) EXPECT_EQ(QfpMgrRemoveObject(mgr_, &o->obj), mgr_);
}

// Two far fields that should stay byte for byte alike: every field but the
// pointers, and the pair table's used nodes.
bool SameFarfieldBytes(const QfpMgr* x, const QfpMgr* y) {
    // Compares the bytes before the pairTable field, the margin on its own, and everything from
    // grid to the end; the rest of the span between pairTable and grid is not compared. The pair
    // table's node array holds one node per object and two per pair, so objects + 2 * pairs nodes
    // are compared.
    const QfpFarfield& a = *x->farfield;
    const QfpFarfield& b = *y->farfield;
    const auto same = [&](std::size_t from, std::size_t to) {
        return std::memcmp(reinterpret_cast<const char*>(&a) + from, reinterpret_cast<const char*>(&b) + from,
                           to - from) == 0;
    };
    const QfpFarfieldPairTable& p = *a.pairTable;
    const QfpFarfieldPairTable& q = *b.pairTable;
    return same(0, offsetof(QfpFarfield, pairTable)) && a.margin == b.margin &&
           same(offsetof(QfpFarfield, grid), sizeof(QfpFarfield)) &&
           p.objects == q.objects && p.pairs == q.pairs && p.freeHead == q.freeHead && p.dropped == q.dropped &&
           std::memcmp(p.nodes, q.nodes, sizeof(QfpFarfieldPairNode) * (p.objects + 2 * p.pairs)) == 0;
}

// Each manager has its own state. Both start at the same seed, so their draws stay alike only
// while each makes the same number of calls; the final state check confirms this.
std::uint32_t gOneCallStateA = 1, gOneCallStateB = 1;
// A linear congruential step that returns 15 bits, bits 16 to 30 of the new state.
int OneCallLcg(std::uint32_t* state) {
    *state = *state * 1103515245u + 12345u;
    return static_cast<int>(*state >> 16 & 0x7FFF);
}
int OneCallRandomA() { return OneCallLcg(&gOneCallStateA); }
int OneCallRandomB() { return OneCallLcg(&gOneCallStateB); }

// The manager's refile as two far-field calls: an unchanged box is left
// alone, any other refiled.
void SetObjectBoxInTwoCalls(QfpMgr* manager, QfpObj* object, const QfpBoundingBox* box) {
    // A box for an object that is already filed goes straight to the far field: it is kept if the
    // far field already holds that box, and refiled otherwise. A null box, or an object not yet
    // filed, takes the manager's own path.
    QfpBoundingBox filed{};
    if (box != nullptr && QfpMgrGetObjectBox(manager, object, &filed) != nullptr) {
        if (QfpFarfieldHoldsBox(manager->farfield, object->slot, box)) return;
        QfpFarfieldRefile(manager->farfield, object->slot, box);
        return;
    }
    QfpMgrSetObjectBox(manager, object, box);
}

// Boxes of every kind given again and again to sleeping, awake, unfiled and
// foreign objects: the one-call refile leaves the far field exactly as the
// two calls do, step by step.
TEST_F(MgrTest, SettingABoxInOneCallChangesTheFarFieldAsTwoCallsDo) {
    ASSERT_NE(Make(), nullptr);
    // A second manager on the same settings; its far field draws from its own copy of the same
    // sequence.
    QfpMgr* twin = QfpMgrCreate(&settings_, &qfptest::kWorldBox, 1.0f, 0);
    ASSERT_NE(twin, nullptr);
    gOneCallStateA = gOneCallStateB = 43;
    mgr_->farfield->random = OneCallRandomA;
    twin->farfield->random = OneCallRandomB;
    constexpr int kCount = 24;
    std::vector<std::unique_ptr<FakeObject>> mine, its;
    // Leaves both worlds empty however the test ends, before the objects go.
    struct Cleanup {
        QfpMgr *manager, *twin;
        std::vector<std::unique_ptr<FakeObject>>& mine;
        std::vector<std::unique_ptr<FakeObject>>& its;
        // Declared after the vectors, so it runs before they free the objects. It removes every
        // object from its world so neither manager lists freed records, then checks and destroys
        // the twin; TearDown checks and destroys mgr_.
        ~Cleanup() {
            for (const auto& o : its) QfpMgrRemoveObject(twin, &o->obj);
            EXPECT_EQ(QfpMgrCheck(twin), 1);
            QfpMgrDestroy(twin);
            for (const auto& o : mine) QfpMgrRemoveObject(manager, &o->obj);
        }
    } cleanup{mgr_, twin, mine, its};
    std::mt19937 random(4302);
    std::uniform_real_distribution<float> place(2.0f, 98.0f);
    for (int i = 0; i < kCount; ++i) {
        const float x = place(random), y = place(random), z = place(random);
        // Half-sizes are 0.5, 1.5 or 2.5 by i % 3, identical in both worlds.
        mine.push_back(std::make_unique<FakeObject>(x, y, z, 0.5f + i % 3));
        its.push_back(std::make_unique<FakeObject>(x, y, z, 0.5f + i % 3));
        // Sleeping, inactive, awake and active objects; some never filed.
        mine[i]->hasBox = its[i]->hasBox = i % 7 != 3;
        // By i % 4: 0 gives flags 0, 1 gives 2, and 2 and 3 give 7.
        const std::int32_t flags = i % 4 == 0 ? 0 : i % 4 == 1 ? 2 : 7;
        ASSERT_EQ(QfpMgrAddObject(mgr_, &mine[i]->obj, -1, flags), mgr_);
        ASSERT_EQ(QfpMgrAddObject(twin, &its[i]->obj, -1, flags), twin);
    }
    const float kInf = std::numeric_limits<float>::infinity(), kNan = std::numeric_limits<float>::quiet_NaN();
    // Values that test the comparisons: NaN, both infinities, the largest finite values,
    // denormals, both zeros and the smallest normal.
    const float odd[] = {kNan, kInf, -kInf, FLT_MAX, -FLT_MAX, 1e-40f, -1e-40f, 0.0f, -0.0f, FLT_MIN};
    // The last box given to each object. Cases 0 and 1 resend it unchanged, and moves build on it;
    // a null box is not recorded here.
    std::vector<QfpBoundingBox> last(kCount);
    for (int i = 0; i < kCount; ++i) last[i] = mine[i]->box;
    for (int step = 0; step < 6000; ++step) {
        const int i = static_cast<int>(random() % kCount);
        QfpBoundingBox box = last[i];
        const float move = std::uniform_real_distribution<float>(-0.3f, 0.3f)(random);
        // One random coordinate of the box (lower or upper; x, y or z), which case 3 overwrites.
        float* lane = &QfpFarfieldAxis(random() % 2 ? box.lower : box.upper, static_cast<int>(random() % 3));
        bool none = false;
        switch (random() % 10) {
        case 0: case 1: break;  // unchanged
        case 2:  // the filed box itself: grown by the margin on each side
            if (QfpMgrGetObjectBox(mgr_, &mine[i]->obj, &box) == nullptr) box = last[i];
            break;
        case 3: *lane = odd[random() % (sizeof odd / sizeof odd[0])]; break;
        case 4: none = true; break;
        case 5: {  // a fresh thin box anywhere
            const float x = place(random), y = place(random), z = place(random);
            // Upper x is x + move * move, never below lower x; the box has no extent in y or z.
            box = {{x, y, z}, 0, {x + move * move, y, z}, 0};
            break;
        }
        default:
            for (int axis = 0; axis < 3; ++axis) {
                QfpFarfieldAxis(box.lower, axis) += move;
                QfpFarfieldAxis(box.upper, axis) += move;
            }
        }
        if (!none) last[i] = box;
        QfpMgrSetObjectBox(mgr_, &mine[i]->obj, none ? nullptr : &box);
        SetObjectBoxInTwoCalls(twin, &its[i]->obj, none ? nullptr : &box);
        // After every step both far fields must match byte for byte, and the object must be
        // equally awake and equally active in both worlds.
        ASSERT_TRUE(SameFarfieldBytes(mgr_, twin)) << "step " << step;
        ASSERT_EQ(QfpMgrIsObjectAwake(mgr_, &mine[i]->obj), QfpMgrIsObjectAwake(twin, &its[i]->obj));
        ASSERT_EQ(QfpMgrIsObjectActive(mgr_, &mine[i]->obj), QfpMgrIsObjectActive(twin, &its[i]->obj));
        // The full far-field check runs only every 500 steps to keep the run short.
        if (step % 500 == 0) {
            ASSERT_EQ(QfpFarfieldCheck(mgr_->farfield), 1);
        }
    }
    // Equal states mean both far fields drew the same number of times.
    EXPECT_EQ(gOneCallStateA, gOneCallStateB);
    // An object of another world, or with a slot the manager has not, changes
    // nothing.
    const QfpBoundingBox far{{10, 10, 10}, 0, {11, 11, 11}, 0};
    // its[1] belongs to the twin, not to mgr_.
    QfpMgrSetObjectBox(mgr_, &its[1]->obj, &far);
    FakeObject loose(10, 10, 10);
    // 64 is one past this manager's slots; 1023 and 0xFFFF lie further out.
    for (const std::uint16_t slot : {std::uint16_t{64}, std::uint16_t{1023}, std::uint16_t{0xFFFF}}) {
        loose.obj.manager = mgr_;
        loose.obj.slot = slot;
        QfpMgrSetObjectBox(mgr_, &loose.obj, &far);
    }
    EXPECT_TRUE(SameFarfieldBytes(mgr_, twin));
}

// Objects, joints and whether each joint takes part, for the joint tests.
class MgrJointTest : public MgrTest {
protected:
    // Each joint test starts with a manager and a definition holding one reference, which is
    // released at teardown.
    void SetUp() override {
        MgrTest::SetUp();
        ASSERT_NE(Make(), nullptr);
        def_ = QfpJointDefCreate();
        ASSERT_NE(def_, nullptr);
    }
    void TearDown() override {
        if (def_ != nullptr) QfpJointDefRelease(def_);
        MgrTest::TearDown();
    }
    // Counts the free link nodes by walking the free list. The small settings give 8 joint slots
    // at two nodes each, 16 in all.
    std::int32_t FreeLinks() const {
        std::int32_t n = 0;
        for (const QfpMgrJointLink* l = mgr_->freeLink; l != nullptr; l = l->next) ++n;
        return n;
    }
    QfpJointDef* def_ = nullptr;
};

// An anchored joint takes one link node (16 to 15) and a joint between two objects takes two (15
// to 13); the second joint gets slot 1. b may be activated, so the joint draws it into the set,
// and each joint is reported once. While joints sit in the set, removing a and destroying between
// are refused. A second removal of the same joint fails, and the removals return every node.
TEST_F(MgrJointTest, AnAnchoredJointTakesOneLinkAndATwoObjectJointTwoAndIsReportedOnce) {
    FakeObject a(10, 10, 10), b(30, 10, 10);
    QfpMgrAddObject(mgr_, &a.obj, -1, 7);
    QfpMgrAddObject(mgr_, &b.obj, -1, qfpMGRADDMAYACTIVATE);
    int anchor = 0;
    const QfpRef toA{&a.obj, 0}, toB{&b.obj, 0}, toAnchor{&anchor, qfpREFSTATIC};
    QfpJoint* anchored = QfpJointCreate(mgr_, def_, &toAnchor, &toA);
    QfpJoint* between = QfpJointCreate(mgr_, def_, &toB, &toA);
    ASSERT_NE(anchored, nullptr);
    ASSERT_NE(between, nullptr);
    EXPECT_EQ(FreeLinks(), 16);
    ASSERT_EQ(QfpMgrAddJoint(mgr_, anchored, -1), mgr_);
    EXPECT_EQ(FreeLinks(), 15);
    ASSERT_EQ(QfpMgrAddJoint(mgr_, between, -1), mgr_);
    EXPECT_EQ(FreeLinks(), 13);
    EXPECT_EQ(between->slot, 1);
    const Set s = Gather();
    // b is drawn in through the joint; both joints once each.
    EXPECT_TRUE(QfpMgrIsObjectActive(mgr_, &b.obj));
    ASSERT_EQ(s.jointCount, 2);
    EXPECT_NE(s.joints[0], s.joints[1]);
    // Removing a with its joints in the set is refused.
    EXPECT_EQ(QfpMgrRemoveObject(mgr_, &a.obj), nullptr);
    EXPECT_EQ(mgr_->lastRefusal, qfpMGRREFUSEDHASJOINTS);
    // Destroying a joint still in the set is refused.
    EXPECT_EQ(QfpJointDestroy(between), 0);
    ASSERT_EQ(QfpMgrRemoveJoint(mgr_, between), mgr_);
    EXPECT_EQ(QfpMgrRemoveJoint(mgr_, between), nullptr);
    ASSERT_EQ(QfpMgrRemoveJoint(mgr_, anchored), mgr_);
    EXPECT_EQ(FreeLinks(), 16);
    EXPECT_EQ(QfpJointDestroy(between), 1);
    EXPECT_EQ(QfpJointDestroy(anchored), 1);
    EXPECT_EQ(QfpMgrGetFreeJointCount(mgr_), 8);
    for (FakeObject* o : {&a, &b}) EXPECT_EQ(QfpMgrRemoveObject(mgr_, &o->obj), mgr_);
}

// Entering a joint wakes its ends that may be activated (a sleeping end
// would hang unheld); an end that enters the world after its joint is
// linked then, so it cannot leave while the joint names it.
TEST_F(MgrJointTest, AnEndThatEntersTheWorldLaterIsHeldAndEntryWakesTheEnds) {
    // a may be activated but is added asleep, and c may not be activated. b is outside the world
    // when the first joint enters.
    FakeObject a(10, 10, 10), b(30, 10, 10), c(50, 10, 10);
    ASSERT_EQ(QfpMgrAddObject(mgr_, &a.obj, -1, qfpMGRADDMAYACTIVATE), mgr_);
    ASSERT_EQ(QfpMgrAddObject(mgr_, &c.obj, -1, 0), mgr_);
    const QfpRef toA{&a.obj, 0}, toB{&b.obj, 0}, toC{&c.obj, 0};
    QfpJoint* joint = QfpJointCreate(mgr_, def_, &toB, &toA);
    QfpJoint* still = QfpJointCreate(mgr_, def_, &toC, &toA);
    ASSERT_NE(joint, nullptr);
    ASSERT_NE(still, nullptr);
    // Only a is in the world, so entry takes one node and wakes a.
    ASSERT_EQ(QfpMgrAddJoint(mgr_, joint, -1), mgr_);
    EXPECT_TRUE(QfpMgrIsObjectAwake(mgr_, &a.obj));
    EXPECT_EQ(FreeLinks(), 15);
    QfpMgrSetObjectAwake(mgr_, &a.obj, 0);
    ASSERT_EQ(QfpMgrAddJoint(mgr_, still, -1), mgr_);
    EXPECT_TRUE(QfpMgrIsObjectAwake(mgr_, &a.obj));
    EXPECT_FALSE(QfpMgrIsObjectAwake(mgr_, &c.obj)) << "an end that may not be activated stays as it is";
    EXPECT_EQ(FreeLinks(), 13);
    // Adding b links it into the joint that already names it, taking one more node (13 to 12).
    // From then on, its removal is refused while the joint holds it.
    ASSERT_EQ(QfpMgrAddObject(mgr_, &b.obj, -1, qfpMGRADDMAYACTIVATE), mgr_);
    EXPECT_EQ(FreeLinks(), 12);
    EXPECT_EQ(QfpMgrCheck(mgr_), 1);
    EXPECT_EQ(QfpMgrRemoveObject(mgr_, &b.obj), nullptr);
    EXPECT_EQ(mgr_->lastRefusal, qfpMGRREFUSEDHASJOINTS);
    for (QfpJoint* j : {joint, still}) {
        ASSERT_EQ(QfpMgrRemoveJoint(mgr_, j), mgr_);
        EXPECT_EQ(QfpJointDestroy(j), 1);
    }
    EXPECT_EQ(FreeLinks(), 16);
    for (FakeObject* o : {&a, &b, &c}) EXPECT_EQ(QfpMgrRemoveObject(mgr_, &o->obj), mgr_);
}

// One joint slot gives two link nodes. The anchored first joint takes the slot and one node, and
// second is refused with NOSLOT. first is then turned into a two-object joint and the free list is
// cut to one node. That add needs two nodes, so it is refused with NOLINK, leaving the list head,
// node count, joint slot and slot bit as they were.
TEST_F(MgrJointTest, AJointWithoutAFreeLinkOrSlotChangesNothing) {
    settings_.words[qfpSETTINGSJOINTSLOTS] = 1;
    QfpMgrDestroy(mgr_);
    ASSERT_NE(Make(), nullptr);
    FakeObject a(10, 10, 10), b(30, 10, 10);
    QfpMgrAddObject(mgr_, &a.obj, -1, 7);
    QfpMgrAddObject(mgr_, &b.obj, -1, 7);
    int anchor = 0;
    const QfpRef toA{&a.obj, 0}, toB{&b.obj, 0}, toAnchor{&anchor, qfpREFSTATIC};
    QfpJoint* first = QfpJointCreate(mgr_, def_, &toAnchor, &toA);
    QfpJoint* second = QfpJointCreate(mgr_, def_, &toAnchor, &toB);
    ASSERT_EQ(QfpMgrAddJoint(mgr_, first, -1), mgr_);
    EXPECT_EQ(QfpMgrAddJoint(mgr_, second, -1), nullptr);  // one slot only
    EXPECT_EQ(mgr_->lastRefusal, qfpMGRREFUSEDNOSLOT);
    EXPECT_EQ(second->slot, qfpNOSLOT);
    EXPECT_EQ(FreeLinks(), 1);
    // Two links left would be needed: a two-object joint takes neither.
    QfpMgrRemoveJoint(mgr_, first);
    first->endB = toB;
    mgr_->freeLink->next = nullptr;  // keep one node only
    QfpMgrJointLink* only = mgr_->freeLink;
    EXPECT_EQ(QfpMgrAddJoint(mgr_, first, -1), nullptr);
    EXPECT_EQ(mgr_->lastRefusal, qfpMGRREFUSEDNOLINK);
    EXPECT_EQ(mgr_->freeLink, only);
    EXPECT_EQ(FreeLinks(), 1);
    EXPECT_EQ(first->slot, qfpNOSLOT);
    EXPECT_EQ(mgr_->jointSlots[0], 0u);
    // Put the lost node back so that the check at teardown holds.
    only->next = &mgr_->jointLinks[only == &mgr_->jointLinks[0] ? 1 : 0];
    only->next->next = nullptr;
    QfpJointDestroy(first);
    QfpJointDestroy(second);
    for (FakeObject* o : {&a, &b}) QfpMgrRemoveObject(mgr_, &o->obj);
}

// Joints 2 and 0 are added in that order, but the walk goes by record: 0, then 2. Joint 1, never
// added, is not visited. A callback that answers anything but its argument stops the walk after
// that record.
TEST_F(MgrJointTest, ForAllWalksRecordsInOrderAndStopsWhenTheCallbackAnswersAnotherRecord) {
    FakeObject a(10, 10, 10);
    QfpMgrAddObject(mgr_, &a.obj, -1, 7);
    const QfpRef toA{&a.obj, 0}, anchor{&a, qfpREFSTATIC};
    QfpJoint* joints[3];
    for (QfpJoint*& j : joints) {
        j = QfpJointCreate(mgr_, def_, &anchor, &toA);
        ASSERT_NE(j, nullptr);
    }
    QfpMgrAddJoint(mgr_, joints[2], -1);
    QfpMgrAddJoint(mgr_, joints[0], -1);  // record 1 stays out of the set
    std::vector<QfpJoint*> seen;
    QfpMgrForAllJoints(
        mgr_, [](QfpJoint* j, void* d) { static_cast<std::vector<QfpJoint*>*>(d)->push_back(j); return j; }, &seen);
    EXPECT_EQ(seen, (std::vector<QfpJoint*>{joints[0], joints[2]}));
    seen.clear();
    QfpMgrForAllJoints(
        mgr_, [](QfpJoint* j, void* d) { static_cast<std::vector<QfpJoint*>*>(d)->push_back(j); return j + 1; },
        &seen);
    EXPECT_EQ(seen.size(), 1u);
    std::vector<QfpObj*> objects;
    QfpMgrForAllObjects(
        mgr_, [](QfpObj* o, void* d) { static_cast<std::vector<QfpObj*>*>(d)->push_back(o); return o; }, &objects);
    EXPECT_EQ(objects, (std::vector<QfpObj*>{&a.obj}));
    for (QfpJoint* j : joints) {
        QfpMgrRemoveJoint(mgr_, j);
        QfpJointDestroy(j);
    }
    QfpMgrRemoveObject(mgr_, &a.obj);
}

// Masks choose partner categories: 1 awake and activatable, 2 awake only, 4 activatable only, 8
// neither; 5 is 1 plus 4. Each small partner overlaps only the centre. centre and awakeMay are
// both given, yet their shared pair comes back once, with the centre as end 0. With room for only
// two pairs, the call answers 2.
TEST_F(MgrTest, NeighbourPairsTakeThePartnersOfTheChosenCategoriesOnce) {
    ASSERT_NE(Make(), nullptr);
    // Four partners around a centre object, one of each category.
    FakeObject centre(10, 10, 10), awakeMay(10.65f, 10, 10, 0.2f), awakeOnly(9.35f, 10, 10, 0.2f),
        mayOnly(10, 10.65f, 10, 0.2f), neither(10, 9.35f, 10, 0.2f);
    QfpMgrAddObject(mgr_, &centre.obj, -1, 7);
    QfpMgrAddObject(mgr_, &awakeMay.obj, -1, qfpMGRADDAWAKE | qfpMGRADDMAYACTIVATE);
    QfpMgrAddObject(mgr_, &awakeOnly.obj, -1, qfpMGRADDAWAKE);
    QfpMgrAddObject(mgr_, &mayOnly.obj, -1, qfpMGRADDMAYACTIVATE);
    QfpMgrAddObject(mgr_, &neither.obj, -1, 0);
    struct Case {
        std::uint32_t mask;
        std::vector<QfpObj*> partners;
    };
    const Case cases[] = {{15, {&awakeMay.obj, &awakeOnly.obj, &mayOnly.obj, &neither.obj}},
                          {0, {}},
                          {1, {&awakeMay.obj}},
                          {2, {&awakeOnly.obj}},
                          {4, {&mayOnly.obj}},
                          {8, {&neither.obj}},
                          {5, {&awakeMay.obj, &mayOnly.obj}}};
    QfpObj* const given[] = {&centre.obj, &awakeMay.obj};
    for (const Case& c : cases) {
        QfpRefPair pairs[16];
        const std::int32_t n = QfpMgrCollectNeighbourPairs(mgr_, given, 2, pairs, 16, c.mask);
        std::vector<QfpObj*> got;
        for (std::int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(pairs[i].ends[0].pointer, &centre.obj) << c.mask;
            got.push_back(static_cast<QfpObj*>(pairs[i].ends[1].pointer));
        }
        std::sort(got.begin(), got.end());
        std::vector<QfpObj*> want = c.partners;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "mask " << c.mask;
    }
    QfpRefPair two[2];
    EXPECT_EQ(QfpMgrCollectNeighbourPairs(mgr_, given, 2, two, 2, 15), 2);
    for (FakeObject* o : {&centre, &awakeMay, &awakeOnly, &mayOnly, &neither}) QfpMgrRemoveObject(mgr_, &o->obj);
}

// Removal through the wrong manager is refused with NOTINWORLD and leaves the object's manager
// unchanged; the object's own manager then removes it.
TEST_F(MgrTest, RemovingAnObjectOfAnotherWorldIsRefused) {
    ASSERT_NE(Make(), nullptr);
    QfpMgr* other = QfpMgrCreate(&settings_, &qfptest::kWorldBox, 1.0f, 0);
    ASSERT_NE(other, nullptr);
    FakeObject a(10, 10, 10);
    QfpMgrAddObject(other, &a.obj, -1, 7);
    EXPECT_EQ(QfpMgrRemoveObject(mgr_, &a.obj), nullptr);
    EXPECT_EQ(mgr_->lastRefusal, qfpMGRREFUSEDNOTINWORLD);
    EXPECT_EQ(a.obj.manager, other);
    EXPECT_EQ(QfpMgrRemoveObject(other, &a.obj), other);
    EXPECT_EQ(QfpMgrCheck(other), 1);
    QfpMgrDestroy(other);
}

} // namespace

namespace {

// A sequence of what the pipeline and the game do to one object, with the
// state expected after each step.
TEST_F(MgrTest, WakeRestAndPushSequencesActivateAndDeactivateAsTheyShould) {
    ASSERT_NE(Make(), nullptr);
    FakeObject a(10, 10, 10), b(60, 60, 60);
    QfpMgrAddObject(mgr_, &a.obj, -1, qfpMGRADDAWAKE | qfpMGRADDMAYACTIVATE);
    QfpMgrAddObject(mgr_, &b.obj, -1, qfpMGRADDMAYACTIVATE);
    enum Op { kGather, kRest, kWake, kActivate, kTouchB, kLeaveB };
    struct Step {
        Op op;
        bool active;    // a's state after the step
        bool bActive;   // b's
        int inSet;      // objects in the step's output (gathering steps only)
    };
    // a is awake and activatable at add; b sleeps at 60. The first gathering activates a. After
    // rest, a stays active until the next gathering deactivates it. An explicit activation works
    // at once, but the next gathering, with a still asleep, undoes it. Waking takes effect at a
    // gathering. Moving b onto a (a 9.5 to 10.5, b 10.4 to 11.4) draws b in, and moving it away
    // lets the next gathering deactivate it. In all, a is activated three times and deactivated
    // twice; inSet -1 marks steps whose output is not checked.
    const Step steps[] = {
        {kGather, true, false, 1},  {kGather, true, false, 1},   {kRest, true, false, -1},
        {kGather, false, false, 0}, {kGather, false, false, 0},  {kActivate, true, false, -1},
        {kGather, false, false, 0}, {kWake, false, false, -1},   {kGather, true, false, 1},
        {kTouchB, true, false, -1}, {kGather, true, true, 2},    {kLeaveB, true, true, -1},
        {kGather, true, false, 1},
    };
    int i = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(i++);
        switch (step.op) {
        case kGather: {
            const Set s = Gather();
            EXPECT_EQ(s.objectCount, step.inSet);
            break;
        }
        case kRest: QfpMgrSetObjectAwake(mgr_, &a.obj, 0); break;
        case kWake: QfpMgrSetObjectAwake(mgr_, &a.obj, 1); break;
        case kActivate: QfpMgrActivateObject(mgr_, &a.obj); break;
        case kTouchB: b.MoveTo(10.9f, 10, 10); QfpObjUpdateBox(&b.obj); break;
        case kLeaveB: b.MoveTo(60, 60, 60); QfpObjUpdateBox(&b.obj); break;
        }
        EXPECT_EQ(QfpMgrIsObjectActive(mgr_, &a.obj), step.active);
        EXPECT_EQ(QfpMgrIsObjectActive(mgr_, &b.obj), step.bActive);
        EXPECT_EQ(QfpMgrCheck(mgr_), 1);
    }
    EXPECT_EQ(a.activations, 3);
    EXPECT_EQ(a.deactivations, 2);
    for (FakeObject* o : {&a, &b}) QfpMgrRemoveObject(mgr_, &o->obj);
}

TEST_F(MgrJointTest, AnAwakeObjectThatMayNotBeActivatedStillSpreadsAndItsLoneJointsAreDropped) {
    // e is awake but may not be activated: it seeds the set all the same, so
    // the sleeper g it touches is drawn in and activated, with the pair e-g.
    FakeObject e(40, 40, 40), g(40.9f, 40, 40);
    ASSERT_NE(QfpMgrAddObject(mgr_, &e.obj, -1, qfpMGRADDAWAKE), nullptr);
    ASSERT_NE(QfpMgrAddObject(mgr_, &g.obj, -1, qfpMGRADDMAYACTIVATE), nullptr);
    // e's anchored joint is taken from e, then dropped: e never becomes active.
    int anchor = 0;
    const QfpRef toE{&e.obj, 0}, toAnchor{&anchor, qfpREFSTATIC};
    QfpJoint* lone = QfpJointCreate(mgr_, def_, &toAnchor, &toE);
    ASSERT_NE(lone, nullptr);
    ASSERT_EQ(QfpMgrAddJoint(mgr_, lone, -1), mgr_);
    const Set s = Gather();
    EXPECT_FALSE(QfpMgrIsObjectActive(mgr_, &e.obj));
    EXPECT_TRUE(QfpMgrIsObjectActive(mgr_, &g.obj));
    ASSERT_EQ(s.objectCount, 1);
    EXPECT_EQ(s.objects[0], &g.obj);
    // e has the lower slot, so the pair lists e first.
    ASSERT_EQ(s.pairCount, 1);
    EXPECT_EQ(s.pairs[0].ends[0].pointer, &e.obj);
    EXPECT_EQ(s.pairs[0].ends[1].pointer, &g.obj);
    EXPECT_EQ(s.jointCount, 0);
    ASSERT_EQ(QfpMgrRemoveJoint(mgr_, lone), mgr_);
    EXPECT_EQ(QfpJointDestroy(lone), 1);
    for (FakeObject* o : {&e, &g}) EXPECT_EQ(QfpMgrRemoveObject(mgr_, &o->obj), mgr_);
}

// Removing a joint wakes its ends that may be activated (a body asleep on
// a removed rope would hang in the air); an end that may not be activated
// and an object joined to neither are left asleep.
TEST_F(MgrJointTest, RemovingAJointWakesItsEndsThatMayBeActivated) {
    // fixed may not be activated; the other three may. All four are put to sleep after the joints
    // enter, because entry wakes the ends.
    FakeObject fixed(10, 10, 10), loose(30, 10, 10), hanging(50, 10, 10), apart(70, 10, 10);
    QfpMgrAddObject(mgr_, &fixed.obj, -1, 0);
    for (FakeObject* o : {&loose, &hanging, &apart}) QfpMgrAddObject(mgr_, &o->obj, -1, qfpMGRADDMAYACTIVATE);
    int anchor = 0;
    const QfpRef toFixed{&fixed.obj, 0}, toLoose{&loose.obj, 0}, toHanging{&hanging.obj, 0};
    const QfpRef toAnchor{&anchor, qfpREFSTATIC};
    QfpJoint* between = QfpJointCreate(mgr_, def_, &toFixed, &toLoose);
    QfpJoint* rope = QfpJointCreate(mgr_, def_, &toAnchor, &toHanging);
    ASSERT_NE(between, nullptr);
    ASSERT_NE(rope, nullptr);
    ASSERT_EQ(QfpMgrAddJoint(mgr_, between, -1), mgr_);
    ASSERT_EQ(QfpMgrAddJoint(mgr_, rope, -1), mgr_);
    for (FakeObject* o : {&fixed, &loose, &hanging, &apart}) {
        QfpMgrSetObjectAwake(mgr_, &o->obj, 0);
        ASSERT_FALSE(QfpMgrIsObjectAwake(mgr_, &o->obj));
    }
    ASSERT_EQ(QfpMgrRemoveJoint(mgr_, rope), mgr_);
    EXPECT_TRUE(QfpMgrIsObjectAwake(mgr_, &hanging.obj));
    EXPECT_FALSE(QfpMgrIsObjectAwake(mgr_, &loose.obj));
    ASSERT_EQ(QfpMgrRemoveJoint(mgr_, between), mgr_);
    EXPECT_TRUE(QfpMgrIsObjectAwake(mgr_, &loose.obj));
    EXPECT_FALSE(QfpMgrIsObjectAwake(mgr_, &fixed.obj));
    EXPECT_FALSE(QfpMgrIsObjectAwake(mgr_, &apart.obj));
    // A refused removal wakes nothing.
    QfpMgrSetObjectAwake(mgr_, &hanging.obj, 0);
    // rope is already out of the set, so this removal is refused and hanging stays asleep.
    EXPECT_EQ(QfpMgrRemoveJoint(mgr_, rope), nullptr);
    EXPECT_FALSE(QfpMgrIsObjectAwake(mgr_, &hanging.obj));
    EXPECT_EQ(QfpJointDestroy(between), 1);
    EXPECT_EQ(QfpJointDestroy(rope), 1);
    for (FakeObject* o : {&fixed, &loose, &hanging, &apart}) EXPECT_EQ(QfpMgrRemoveObject(mgr_, &o->obj), mgr_);
}

// A second add is refused with INWORLD whether or not a slot is given. Slot 9 stays empty, the
// object keeps slot 0, and only the first add activated it. After removal, no slot names it.
TEST_F(MgrTest, AddingAnObjectThatIsInAWorldAlreadyIsRefused) {
    ASSERT_NE(Make(), nullptr);
    FakeObject a(10, 10, 10);
    ASSERT_EQ(QfpMgrAddObject(mgr_, &a.obj, -1, 7), mgr_);
    // A second slot would outlive the object's removal and point at it after.
    EXPECT_EQ(QfpMgrAddObject(mgr_, &a.obj, -1, 7), nullptr);
    EXPECT_EQ(mgr_->lastRefusal, qfpMGRREFUSEDINWORLD);
    EXPECT_EQ(QfpMgrAddObject(mgr_, &a.obj, 9, 7), nullptr);
    EXPECT_EQ(a.obj.slot, 0);
    EXPECT_EQ(mgr_->objects[9], nullptr);
    EXPECT_EQ(a.activations, 1);
    EXPECT_EQ(QfpMgrCheck(mgr_), 1);
    ASSERT_EQ(QfpMgrRemoveObject(mgr_, &a.obj), mgr_);
    for (std::int32_t s = 0; s < mgr_->objectCapacity; ++s) EXPECT_EQ(mgr_->objects[s], nullptr);
}

// The simulation set worked out from the manager's state before a gathering
// step, straight from the rules: objects spread from the awake ones over
// overlapping filed boxes and over joints whose two objects may both be
// activated; a pair is taken once from an end that spreads; whatever has no
// active end afterwards is dropped.
struct ModelSet {
    std::set<const QfpObj*> active;  // of the set: the object output
    std::set<const QfpObj*> activeAfter;  // in the whole world
    std::set<std::pair<const QfpObj*, const QfpObj*>> pairs;  // lower slot first
    std::map<const QfpJoint*, int> joints;                     // times reported
};

// Two boxes overlap when, each grown by margin on every side, their closed intervals meet on all
// three axes; touching faces count.
bool Overlap(const QfpBoundingBox& a, const QfpBoundingBox& b, float margin) {
    return a.lower.x - margin <= b.upper.x + margin && b.lower.x - margin <= a.upper.x + margin &&
           a.lower.y - margin <= b.upper.y + margin && b.lower.y - margin <= a.upper.y + margin &&
           a.lower.z - margin <= b.upper.z + margin && b.lower.z - margin <= a.upper.z + margin;
}

ModelSet ModelOfSet(const QfpMgr* m, const std::vector<FakeObject*>& all, const std::vector<QfpJoint*>& joints) {
    // Reads slot s's bit from a bit set of 32-bit words: slot 37 is bit 5 of word 1.
    const auto bit = [](const std::uint32_t* bits, std::uint16_t s) { return (bits[s >> 5] >> (s & 31) & 1u) != 0; };
    std::vector<FakeObject*> in;
    for (FakeObject* f : all) {
        if (f->obj.manager == m) in.push_back(f);
    }
    // An object spreads the set if it is awake or may be activated; only the awake ones seed it.
    const auto spreads = [&](const FakeObject* f) { return bit(m->awake, f->obj.slot) || bit(m->mayActivate, f->obj.slot); };
    // Two distinct objects touch only when both have filed boxes that overlap with no margin.
    const auto touch = [&](const FakeObject* a, const FakeObject* b) {
        return a != b && bit(m->filed, a->obj.slot) && bit(m->filed, b->obj.slot) &&
               Overlap(m->farfield->boxes[a->obj.slot], m->farfield->boxes[b->obj.slot], 0.0f);
    };
    std::set<const FakeObject*> set;
    std::vector<const FakeObject*> queue;
    for (FakeObject* f : in) {
        if (bit(m->awake, f->obj.slot)) {
            set.insert(f);
            queue.push_back(f);
        }
    }
    const auto objectEnd = [&](const QfpRef& end) -> const FakeObject* {
        if (end.part == qfpREFSTATIC) return nullptr;
        for (FakeObject* f : in) {
            if (&f->obj == end.pointer) return f;
        }
        return nullptr;
    };
    // Breadth first from the awake objects. A spreading object adds every object it touches, and
    // adds a joint partner only when both ends are objects that may be activated. The queue grows
    // while it is read, so it is walked by index.
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const FakeObject* o = queue[i];
        if (!spreads(o)) continue;
        for (FakeObject* p : in) {
            if (touch(o, p) && set.insert(p).second) queue.push_back(p);
        }
        for (const QfpJoint* j : joints) {
            const FakeObject *a = objectEnd(j->endA), *b = objectEnd(j->endB);
            if (a != o && b != o) continue;
            if (a != nullptr && b != nullptr && bit(m->mayActivate, a->obj.slot) && bit(m->mayActivate, b->obj.slot)) {
                const FakeObject* other = a == o ? b : a;
                if (set.insert(other).second) queue.push_back(other);
            }
        }
    }
    ModelSet out;
    // Activation after the step: an active object outside the set is deactivated if its flags
    // allow it, and an inactive one inside the set is activated if it may be and its fake will not
    // fail. No active cap is modelled, since 20 objects never reach the 64 the settings allow.
    for (FakeObject* f : in) {
        const bool inSet = set.count(f) != 0;
        bool active = bit(m->active, f->obj.slot);
        if (active && !inSet && (f->obj.flags & qfpOBJMAYDEACTIVATE)) active = false;
        if (!active && inSet && bit(m->mayActivate, f->obj.slot) && !f->failActivate) active = true;
        if (active) out.activeAfter.insert(&f->obj);
        if (active && inSet) out.active.insert(&f->obj);
    }
    const auto isActive = [&](const FakeObject* f) { return f != nullptr && out.activeAfter.count(&f->obj) != 0; };
    // Each touching pair is taken once, lower slot first. It is kept when an end in the set
    // spreads and at least one end is active afterwards.
    for (const FakeObject* a : in) {
        for (const FakeObject* b : in) {
            if (a->obj.slot >= b->obj.slot || !touch(a, b)) continue;
            const bool spread = (set.count(a) && spreads(a)) || (set.count(b) && spreads(b));
            if (spread && (isActive(a) || isActive(b))) out.pairs.insert({&a->obj, &b->obj});
        }
    }
    // A joint counts only with an active end. It is reported once for each end in the set that
    // spreads, so up to twice, but only once in all when both ends may be activated. An anchor end
    // is null and never counts.
    for (const QfpJoint* j : joints) {
        const FakeObject *a = objectEnd(j->endA), *b = objectEnd(j->endB);
        if (!isActive(a) && !isActive(b)) continue;
        const bool bothMay = a != nullptr && b != nullptr && bit(m->mayActivate, a->obj.slot) &&
                             bit(m->mayActivate, b->obj.slot);
        int times = 0;
        for (const FakeObject* end : {a, b}) {
            if (end != nullptr && set.count(end) && spreads(end)) ++times;
        }
        if (bothMay) times = times > 0 ? 1 : 0;
        if (times > 0) out.joints[j] = times;
    }
    return out;
}

TEST_F(MgrJointTest, RandomSequencesKeepTheManagerSoundAndEveryGatheringAsTheRulesSay) {
    // Twenty objects are packed into a 3-unit cube, so most boxes overlap; every third lacks
    // MAYDEACTIVATE and stays active outside the set. 3000 random steps add, remove, wake, sleep,
    // activate, move, join, unjoin and gather. Each gathering is compared with ModelOfSet, which
    // is worked out first because gathering changes the state, and the manager is checked after
    // every step.
    std::mt19937 random(4301);
    std::uniform_real_distribution<float> place(10.0f, 13.0f);
    std::vector<std::unique_ptr<FakeObject>> owned;
    std::vector<FakeObject*> all;
    for (int i = 0; i < 20; ++i) {
        owned.push_back(std::make_unique<FakeObject>(place(random), place(random), place(random), 0.5f,
                                                     i % 3 == 0 ? qfpOBJMAYREST : qfpOBJMAYREST | qfpOBJMAYDEACTIVATE));
        all.push_back(owned.back().get());
    }
    std::vector<QfpJoint*> joints;  // in the set
    int anchor = 0;
    int gathers = 0, pairsSeen = 0, jointsSeen = 0;
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        FakeObject* f = all[random() % all.size()];
        FakeObject* g = all[random() % all.size()];
        const bool inWorld = f->obj.manager == mgr_;
        switch (random() % 9) {
        case 0: {
            // Half the time the add gives a slot below 70, which may be taken or past 63.
            const std::int32_t slot = random() % 2 ? -1 : static_cast<std::int32_t>(random() % 70);
            QfpMgr* answer = QfpMgrAddObject(mgr_, &f->obj, slot, random() % 8);
            if (inWorld) {
                EXPECT_EQ(answer, nullptr);
            }
            break;
        }
        case 1: {
            bool linked = false;
            for (QfpJoint* j : joints) linked = linked || j->endA.pointer == &f->obj || j->endB.pointer == &f->obj;
            QfpMgr* answer = QfpMgrRemoveObject(mgr_, &f->obj);
            // Removal succeeds only for an object in this world that no joint in the set names.
            EXPECT_EQ(answer != nullptr, inWorld && !linked);
            break;
        }
        case 2: QfpMgrSetObjectAwake(mgr_, &f->obj, random() % 2); break;
        case 3: QfpMgrActivateObject(mgr_, &f->obj); break;
        case 4:
            // One move in five leaves the object without a box, so it is unfiled.
            f->hasBox = random() % 5 != 0;
            f->MoveTo(place(random), place(random), place(random));
            QfpObjUpdateBox(&f->obj);
            break;
        case 5: {
            // When g is outside the world the step is skipped half the time. Otherwise g becomes
            // end B if it is in the world and distinct from f, else the anchor does.
            if (!inWorld || (g->obj.manager != mgr_ && random() % 2)) break;
            const QfpRef a{&f->obj, 0}, b = g->obj.manager == mgr_ && g != f ? QfpRef{&g->obj, 0}
                                                                                : QfpRef{&anchor, qfpREFSTATIC};
            QfpJoint* j = QfpJointCreate(mgr_, def_, &b, &a);
            if (j == nullptr) break;
            if (QfpMgrAddJoint(mgr_, j, -1) == mgr_) {
                joints.push_back(j);
            } else {
                // A joint the manager refused can still be destroyed.
                EXPECT_EQ(QfpJointDestroy(j), 1);
            }
            break;
        }
        case 6: {
            if (joints.empty()) break;
            const std::size_t k = random() % joints.size();
            QfpJoint* j = joints[k];
            EXPECT_EQ(QfpJointDestroy(j), 0);  // still in the set
            ASSERT_EQ(QfpMgrRemoveJoint(mgr_, j), mgr_);
            EXPECT_EQ(QfpMgrRemoveJoint(mgr_, j), nullptr);
            EXPECT_EQ(QfpJointDestroy(j), 1);
            joints.erase(joints.begin() + static_cast<std::ptrdiff_t>(k));
            break;
        }
        case 7: f->failActivate = random() % 4 == 0; break;
        default: {
            ++gathers;
            const ModelSet expected = ModelOfSet(mgr_, all, joints);
            const Set s = Gather();
            std::set<const QfpObj*> active(s.objects, s.objects + s.objectCount);
            // Output objects are compared as a set; equal sizes show that none is repeated.
            EXPECT_EQ(static_cast<std::size_t>(s.objectCount), active.size());
            EXPECT_EQ(active, expected.active);
            for (FakeObject* o : all) {
                EXPECT_EQ(QfpMgrIsObjectActive(mgr_, &o->obj), expected.activeAfter.count(&o->obj) != 0);
            }
            std::set<std::pair<const QfpObj*, const QfpObj*>> pairs;
            for (std::int32_t i = 0; i < s.pairCount; ++i) {
                auto* a = static_cast<const QfpObj*>(s.pairs[i].ends[0].pointer);
                auto* b = static_cast<const QfpObj*>(s.pairs[i].ends[1].pointer);
                // Pairs are ordered by slot, as in the model, before checking that each is
                // reported once.
                if (a->slot > b->slot) std::swap(a, b);
                EXPECT_TRUE(pairs.insert({a, b}).second) << "pair reported twice";
            }
            EXPECT_EQ(pairs, expected.pairs);
            std::map<const QfpJoint*, int> reported;
            for (std::int32_t i = 0; i < s.jointCount; ++i) ++reported[s.joints[i]];
            EXPECT_EQ(reported, expected.joints);
            pairsSeen += s.pairCount;
            jointsSeen += s.jointCount;
            break;
        }
        }
        ASSERT_EQ(QfpMgrCheck(mgr_), 1);
    }
    // Lower bounds on what the run saw, so it cannot pass while exercising little.
    EXPECT_GT(gathers, 200);
    EXPECT_GT(pairsSeen, 1000);
    EXPECT_GT(jointsSeen, 200);
    for (QfpJoint* j : joints) {
        QfpMgrRemoveJoint(mgr_, j);
        QfpJointDestroy(j);
    }
    for (FakeObject* f : all) QfpMgrRemoveObject(mgr_, &f->obj);
    // With every joint and object gone, both pools are full again.
    EXPECT_EQ(QfpMgrGetFreeJointCount(mgr_), 8);
    EXPECT_EQ(QfpMgrGetFreeDynCount(mgr_), 64);
}

}  // namespace
