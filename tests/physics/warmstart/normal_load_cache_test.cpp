#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "physics/contact/contact.h"
#include "physics/partition/partition.h"
#include "physics/pipeline/pipeline_scratch.h"
#include "physics/volume/volume.h"
#include "physics/warmstart/normal_load_cache.h"
#include "tests/physics/context/fake_object.h"
#include "tests/physics/constraints/row_test_world.h"
#include "tests/physics/context/mgr_fixture.h"

namespace normal_load_cache_test {

using qfptest::FakeObject;

// A cache carved from a buffer poisoned with 0xFF bytes.
struct CacheBuffer {
    std::unique_ptr<unsigned char[]> storage;
    QfpNormalLoadCache* cache = nullptr;
    explicit CacheBuffer(std::int32_t capacity, std::size_t shortBy = 0) {
        const std::size_t size = QfpNormalLoadCacheLayoutSize(capacity);
        storage.reset(new unsigned char[size + 16]);
        std::memset(storage.get(), 0xFF, size + 16);
        auto* base = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(storage.get()) + 15) &
                                                     ~std::uintptr_t{15});
        QfpScratchArea area{base, size - shortBy, 0};
        cache = QfpNormalLoadCacheCreate(&area, capacity);
    }
};

// A contact between two ends whose solve pushed end A along the normal
// with `push` (and end B back).
struct LoadedContact {
    QfpContact contact{};
    QfpForceRecord force{};
    LoadedContact(QfpRef a, QfpRef b, QfVector3 normal, float push) {
        contact.endA = a;
        contact.endB = b;
        contact.normal = normal;
        contact.pointCount = 1;
        contact.force = &force;
        force.forceA.v = {normal.x * push, normal.y * push, normal.z * push};
        force.forceB.v = {-normal.x * push, -normal.y * push, -normal.z * push};
    }
};

// One island per group of contacts, chained in order.
struct Islands {
    std::vector<QfpIsland> islands;
    QfpIslandList list{};
    Islands(std::initializer_list<std::vector<QfpContact*>> contacts, std::vector<bool> resting = {}) {
        std::vector<std::vector<QfpContact*>> groups(contacts);
        for (std::size_t i = 0; i < groups.size(); ++i) {
            QfpIsland island{};
            for (std::size_t k = groups[i].size(); k-- > 0;) {
                groups[i][k]->next = island.firstContact;
                island.firstContact = groups[i][k];
            }
            if (i < resting.size() && resting[i]) island.flags = qfpISLANDRESTING;
            islands.push_back(island);
        }
        list.islands = islands.data();
        list.islandCount = list.islandCapacity = static_cast<std::int32_t>(islands.size());
    }
};

class NormalLoadCacheTest : public qfptest::MgrTest {
protected:
    void SetUp() override {
        MgrTest::SetUp();
        ASSERT_NE(Make(), nullptr);
    }
    void TearDown() override {
        for (FakeObject* o : added_) QfpMgrRemoveObject(mgr_, &o->obj);
        MgrTest::TearDown();
    }
    // An active object at slot.
    FakeObject* Add(std::int32_t slot) {
        objects_.push_back(std::make_unique<FakeObject>(0.0f, 0.0f, 0.0f));
        FakeObject* o = objects_.back().get();
        EXPECT_EQ(QfpMgrAddObject(mgr_, &o->obj, slot, qfpMGRADDAWAKE | qfpMGRADDACTIVATE), mgr_);
        EXPECT_TRUE(QfpMgrIsObjectActive(mgr_, &o->obj));
        added_.push_back(o);
        return o;
    }
    void Remove(FakeObject* o) {
        QfpMgrRemoveObject(mgr_, &o->obj);
        std::erase(added_, o);
    }
    static QfpRef Ref(FakeObject* o) { return {&o->obj, 0}; }

    std::vector<std::unique_ptr<FakeObject>> objects_;
    std::vector<FakeObject*> added_;
};

TEST_F(NormalLoadCacheTest, LayoutHasAPowerOfTwoOfBucketsAndFitsItsMeasuredSize) {
    const struct {
        std::int32_t capacity, buckets;
    } cases[] = {{0, 1}, {1, 1}, {3, 2}, {600, 512}, {1024, 1024}};
    for (const auto& c : cases) {
        CacheBuffer buffer(c.capacity);
        ASSERT_NE(buffer.cache, nullptr) << c.capacity;
        EXPECT_EQ(buffer.cache->bucketCount, c.buckets);
        EXPECT_EQ(buffer.cache->entryCapacity, c.capacity);
        for (std::int32_t b = 0; b < c.buckets; ++b) EXPECT_EQ(buffer.cache->buckets[b], nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.cache->buckets) % 16, 0u);
    }
    EXPECT_EQ(CacheBuffer(600, 16).cache, nullptr);
    // The pipeline sizes its area from the same carving, at this build's widths.
    QfpContextSettings settings{};
    QfpContextSettingsInit(&settings);
    settings.words[qfpSETTINGSCONTACTS] = 600;
    EXPECT_EQ(QfpNormalLoadCacheSize(&settings), QfpNormalLoadCacheLayoutSize(600));
    EXPECT_GE(QfpNormalLoadCacheLayoutSize(600), 512 * sizeof(void*) + 600 * sizeof(QfpNormalLoadEntry));
    EXPECT_EQ(QfpScratchUnitsGet().loadEntry, QfpAlign16(sizeof(QfpNormalLoadEntry)));
}

TEST_F(NormalLoadCacheTest, ANewContactTakesTheLoadOfTheStoredContactBetweenTheSameEnds) {
    FakeObject* p = Add(1);
    FakeObject* q = Add(2);
    CacheBuffer buffer(8);
    LoadedContact stored(Ref(p), Ref(q), {0, 0, 1}, 6.0f);
    Islands before({{&stored.contact}});
    QfpNormalLoadCacheStore(buffer.cache, &before.list);

    LoadedContact again(Ref(p), Ref(q), {0, 0.1f, 0.995f}, 0.0f);
    LoadedContact unmatched(Ref(q), {&p->obj, 1}, {0, 0, 1}, 0.0f);
    unmatched.contact.normalLoad = 9.0f;  // whatever it held is replaced
    Islands after({{&again.contact, &unmatched.contact}});
    QfpNormalLoadCacheLookup(buffer.cache, &after.list);
    EXPECT_FLOAT_EQ(again.contact.normalLoad, 6.0f);
    EXPECT_EQ(unmatched.contact.normalLoad, 0.0f);
}

TEST_F(NormalLoadCacheTest, TheLoadIsEndAsForceAlongTheNormalOrMinusEndBsAndNeverNegative) {
    FakeObject* p = Add(1);
    QfpVolume ground{};
    const QfpRef groundRef{&ground, qfpREFSTATIC};
    LoadedContact body(Ref(p), groundRef, {0, 0, 1}, 4.0f);
    body.contact.force->forceB.v = {0, 0, -100.0f};  // end A counts: B's force is not read
    EXPECT_FLOAT_EQ(QfpNormalLoadOfContact(&body.contact), 4.0f);
    LoadedContact staticA(groundRef, Ref(p), {0, 1, 0}, 3.0f);  // end A static: minus B's force
    staticA.contact.force->forceA.v = {0, 50.0f, 0};
    EXPECT_FLOAT_EQ(QfpNormalLoadOfContact(&staticA.contact), 3.0f);
    LoadedContact pulling(Ref(p), groundRef, {0, 0, 1}, -2.0f);
    EXPECT_EQ(QfpNormalLoadOfContact(&pulling.contact), 0.0f);
    // An end A whose object is not active does not count either.
    FakeObject* sleeper = Add(3);
    QfpMgrSetObjectAwake(mgr_, &sleeper->obj, 0);
    Remove(sleeper);
    LoadedContact inactive(Ref(sleeper), Ref(p), {1, 0, 0}, 5.0f);
    inactive.contact.force->forceB.v = {-7.0f, 0, 0};
    EXPECT_FLOAT_EQ(QfpNormalLoadOfContact(&inactive.contact), 7.0f);
    // Nor does one in the world that was never activated.
    objects_.push_back(std::make_unique<FakeObject>(0.0f, 0.0f, 0.0f));
    FakeObject* idle = objects_.back().get();
    ASSERT_EQ(QfpMgrAddObject(mgr_, &idle->obj, 6, qfpMGRADDAWAKE), mgr_);
    added_.push_back(idle);
    ASSERT_FALSE(QfpMgrIsObjectActive(mgr_, &idle->obj));
    LoadedContact idleA(Ref(idle), Ref(p), {1, 0, 0}, 5.0f);
    idleA.contact.force->forceB.v = {-6.0f, 0, 0};
    EXPECT_FLOAT_EQ(QfpNormalLoadOfContact(&idleA.contact), 6.0f);

    CacheBuffer buffer(4);
    Islands islands({{&pulling.contact}});
    QfpNormalLoadCacheStore(buffer.cache, &islands.list);
    pulling.contact.normalLoad = 1.0f;
    QfpNormalLoadCacheLookup(buffer.cache, &islands.list);
    EXPECT_EQ(pulling.contact.normalLoad, 0.0f);
}

// The friction force carried is the force on end A across the normal; a
// static end A has no force record of its own, so it is minus end B's.
TEST_F(NormalLoadCacheTest, TheFrictionForceIsEndAsAcrossTheNormalOrMinusEndBs) {
    FakeObject* p = Add(1);
    QfpVolume ground{};
    const QfpRef groundRef{&ground, qfpREFSTATIC};
    LoadedContact body(Ref(p), groundRef, {0, 0, 1}, 4.0f);
    body.force.forceA.v = {1.0f, -2.0f, 4.0f};
    body.force.forceB.v = {50.0f, 50.0f, -4.0f};  // end A counts: B's force is not read
    QfVector3 f = QfpFrictionLoadOfContact(&body.contact);
    EXPECT_FLOAT_EQ(f.x, 1.0f);
    EXPECT_FLOAT_EQ(f.y, -2.0f);
    EXPECT_FLOAT_EQ(f.z, 0.0f);
    LoadedContact staticA(groundRef, Ref(p), {0, 1, 0}, 3.0f);
    staticA.force.forceA.v = {0.0f, 0.0f, 0.0f};  // no body: the solve writes nothing there
    staticA.force.forceB.v = {-3.0f, -3.0f, 0.5f};
    f = QfpFrictionLoadOfContact(&staticA.contact);
    EXPECT_FLOAT_EQ(f.x, 3.0f);
    EXPECT_FLOAT_EQ(f.y, 0.0f);
    EXPECT_FLOAT_EQ(f.z, -0.5f);
}

TEST_F(NormalLoadCacheTest, OfTwoStoredContactsOfOnePairTheBetterAlignedNormalGivesTheLoad) {
    FakeObject* p = Add(1);
    FakeObject* q = Add(2);
    CacheBuffer buffer(8);
    LoadedContact up(Ref(p), Ref(q), {0, 0, 1}, 2.0f);
    LoadedContact side(Ref(p), Ref(q), {1, 0, 0}, 5.0f);
    Islands stored({{&up.contact, &side.contact}});
    QfpNormalLoadCacheStore(buffer.cache, &stored.list);
    LoadedContact nearlyUp(Ref(p), Ref(q), {0.1f, 0, 0.99f}, 0.0f);
    LoadedContact nearlySide(Ref(p), Ref(q), {0.99f, 0, 0.1f}, 0.0f);
    LoadedContact opposite(Ref(p), Ref(q), {0, -1, 0}, 0.0f);  // any candidate wins over none
    Islands next({{&nearlyUp.contact, &nearlySide.contact, &opposite.contact}});
    QfpNormalLoadCacheLookup(buffer.cache, &next.list);
    EXPECT_FLOAT_EQ(nearlyUp.contact.normalLoad, 2.0f);
    EXPECT_FLOAT_EQ(nearlySide.contact.normalLoad, 5.0f);
    // Both at dot 0: the first in the bucket's chain, the one stored last.
    EXPECT_FLOAT_EQ(opposite.contact.normalLoad, 5.0f);
    // The ends crosswise match too.
    LoadedContact crossed(Ref(q), Ref(p), {0, 0, -1}, 0.0f);
    Islands crossedIsland({{&crossed.contact}});
    ASSERT_EQ(QfpNormalLoadCacheBucket(buffer.cache, &crossed.contact),
              QfpNormalLoadCacheBucket(buffer.cache, &up.contact));
    QfpNormalLoadCacheLookup(buffer.cache, &crossedIsland.list);
    EXPECT_GT(crossed.contact.normalLoad, 0.0f);
}

// The narrow phase may name a pair's ends in the other order the next step:
// the contact then finds its load under the swapped key, in another bucket,
// and compares normals turned round; the friction force it takes is the
// force on its own end A, the stored end B.
TEST_F(NormalLoadCacheTest, AContactWhoseEndsSwappedTakesTheLoadStoredUnderTheSwappedKey) {
    FakeObject* p = Add(1);
    FakeObject* q = Add(2);
    CacheBuffer buffer(1024);
    LoadedContact up(Ref(p), Ref(q), {0, 0, 1}, 2.0f);
    up.force.forceA.v = {3.0f, 0.0f, 2.0f};  // 3 N of friction along +x on p
    up.force.forceB.v = {-3.0f, 0.0f, -2.0f};
    LoadedContact side(Ref(p), Ref(q), {1, 0, 0}, 5.0f);
    Islands stored({{&up.contact, &side.contact}});
    QfpNormalLoadCacheStore(buffer.cache, &stored.list);
    LoadedContact crossed(Ref(q), Ref(p), {0, 0, -1}, 0.0f);
    ASSERT_NE(QfpNormalLoadCacheBucket(buffer.cache, &crossed.contact),
              QfpNormalLoadCacheBucket(buffer.cache, &up.contact));
    LoadedContact straight(Ref(p), Ref(q), {0, 0, 1}, 0.0f);
    Islands next({{&crossed.contact, &straight.contact}});
    QfpNormalLoadCacheLookup(buffer.cache, &next.list);
    EXPECT_FLOAT_EQ(crossed.contact.normalLoad, 2.0f);  // not the side contact's 5
    EXPECT_FLOAT_EQ(crossed.contact.frictionLoad.x, -3.0f);
    EXPECT_FLOAT_EQ(crossed.contact.frictionLoad.z, 0.0f);
    EXPECT_FLOAT_EQ(straight.contact.normalLoad, 2.0f);
    EXPECT_FLOAT_EQ(straight.contact.frictionLoad.x, 3.0f);
    // A contact with no stored pair starts with neither load.
    FakeObject* r = Add(3);
    LoadedContact fresh(Ref(p), Ref(r), {0, 0, 1}, 0.0f);
    fresh.contact.frictionLoad = {7.0f, 7.0f, 7.0f};
    Islands alone({{&fresh.contact}});
    QfpNormalLoadCacheLookup(buffer.cache, &alone.list);
    EXPECT_EQ(fresh.contact.normalLoad, 0.0f);
    EXPECT_EQ(fresh.contact.frictionLoad.x, 0.0f);
    EXPECT_EQ(fresh.contact.frictionLoad.y, 0.0f);
}

// Each new point takes the load of the nearest stored point, scaled so that
// the points together carry the stored load.
TEST_F(NormalLoadCacheTest, EachPointTakesTheLoadOfTheNearestStoredPoint) {
    FakeObject* p = Add(1);
    FakeObject* q = Add(2);
    CacheBuffer buffer(64);
    LoadedContact stored(Ref(p), Ref(q), {0, 0, 1}, 8.0f);
    stored.contact.pointCount = 2;
    stored.contact.points[0].position = {0, 0, 0};
    stored.contact.points[0].load = 6.0f;
    stored.contact.points[1].position = {1, 0, 0};
    stored.contact.points[1].load = 2.0f;
    Islands before({{&stored.contact}});
    QfpNormalLoadCacheStore(buffer.cache, &before.list);
    LoadedContact moved(Ref(q), Ref(p), {0, 0, -1}, 0.0f);  // ends swapped too
    moved.contact.pointCount = 3;
    moved.contact.points[0].position = {0.98f, 0.01f, 0};
    moved.contact.points[1].position = {0.02f, 0, 0};
    moved.contact.points[2].position = {0.9f, 0.2f, 0};
    Islands after({{&moved.contact}});
    QfpNormalLoadCacheLookup(buffer.cache, &after.list);
    // Matched loads 2, 6, 2 scaled to the stored 8.
    EXPECT_FLOAT_EQ(moved.contact.points[0].load, 1.6f);
    EXPECT_FLOAT_EQ(moved.contact.points[1].load, 4.8f);
    EXPECT_FLOAT_EQ(moved.contact.points[2].load, 1.6f);
    EXPECT_EQ(moved.contact.points[3].load, 0.0f);
}

// The row budget may cut a contact into two one-sided halves: each half is
// stored under the whole pair it came from, so the next step's contact
// between the two (split again or not) finds its load.
TEST_F(NormalLoadCacheTest, SplitHalvesAreStoredUnderTheWholePair) {
    FakeObject* p = Add(1);
    FakeObject* q = Add(2);
    CacheBuffer buffer(1024);
    const QfpRef cut{nullptr, qfpREFSTATIC};
    LoadedContact halfA(Ref(p), cut, {0, 0, 1}, 6.0f);
    halfA.contact.splitOther = Ref(q);
    LoadedContact halfB(cut, Ref(q), {1, 0, 0}, 4.0f);
    halfB.contact.splitOther = Ref(p);
    Islands stored({{&halfA.contact}, {&halfB.contact}});
    QfpNormalLoadCacheStore(buffer.cache, &stored.list);
    LoadedContact whole(Ref(p), Ref(q), {0, 0.1f, 0.995f}, 0.0f);
    LoadedContact side(Ref(p), Ref(q), {0.995f, 0.1f, 0}, 0.0f);
    whole.contact.splitOther = Ref(q);  // left from an earlier split: the lookup clears it
    Islands next({{&whole.contact, &side.contact}});
    QfpNormalLoadCacheLookup(buffer.cache, &next.list);
    EXPECT_FLOAT_EQ(whole.contact.normalLoad, 6.0f);
    EXPECT_FLOAT_EQ(side.contact.normalLoad, 4.0f);
    EXPECT_EQ(whole.contact.splitOther.pointer, nullptr);
}

// A contact the row budget trimmed to no points built no rows, so its force
// record still holds another contact's force: it carries nothing. A friction
// force left non-finite by a body gone bad is not carried either.
TEST_F(NormalLoadCacheTest, ATrimmedContactCarriesNothingAndABadFrictionForceIsNotCarried) {
    FakeObject* p = Add(1);
    FakeObject* q = Add(2);
    FakeObject* r = Add(3);
    CacheBuffer buffer(64);
    LoadedContact trimmed(Ref(p), Ref(q), {0, 0, 1}, 9.0f);  // stale force in its record
    trimmed.force.forceA.v.x = 4.0f;
    trimmed.contact.pointCount = 0;
    LoadedContact bad(Ref(p), Ref(r), {0, 0, 1}, 2.0f);
    bad.force.forceA.v.x = std::nanf("");
    bad.force.forceA.v.y = std::numeric_limits<float>::infinity();
    Islands stored({{&trimmed.contact, &bad.contact}});
    QfpNormalLoadCacheStore(buffer.cache, &stored.list);
    LoadedContact again(Ref(p), Ref(q), {0, 0, 1}, 0.0f);
    LoadedContact other(Ref(r), Ref(p), {0, 0, -1}, 0.0f);
    Islands next({{&again.contact, &other.contact}});
    QfpNormalLoadCacheLookup(buffer.cache, &next.list);
    EXPECT_EQ(again.contact.normalLoad, 0.0f);
    EXPECT_EQ(again.contact.frictionLoad.x, 0.0f);
    EXPECT_EQ(other.contact.normalLoad, 0.0f);  // the NaN reaches the normal's dot product too
    EXPECT_EQ(other.contact.frictionLoad.x, 0.0f);
    EXPECT_EQ(other.contact.frictionLoad.y, 0.0f);
    EXPECT_EQ(other.contact.frictionLoad.z, 0.0f);
}

// Every body's part is 0, so with a handful of buckets the contacts of
// different pairs share one; the stored objects tell them apart.
TEST_F(NormalLoadCacheTest, AContactNeverTakesTheLoadOfAnotherPairInItsBucket) {
    FakeObject* x1 = Add(1);
    FakeObject* x2 = Add(3);
    FakeObject* y1 = Add(5);
    FakeObject* y2 = Add(7);
    CacheBuffer buffer(2);  // two buckets
    LoadedContact y(Ref(y1), Ref(y2), {0, 0, 1}, 8.0f);
    LoadedContact x(Ref(x1), Ref(x2), {0, 0, 1}, 0.0f);
    ASSERT_EQ(QfpNormalLoadCacheBucket(buffer.cache, &x.contact), QfpNormalLoadCacheBucket(buffer.cache, &y.contact));
    Islands stored({{&y.contact}});
    QfpNormalLoadCacheStore(buffer.cache, &stored.list);
    Islands next({{&x.contact}, {&y.contact}});
    QfpNormalLoadCacheLookup(buffer.cache, &next.list);
    EXPECT_EQ(x.contact.normalLoad, 0.0f);
    EXPECT_FLOAT_EQ(y.contact.normalLoad, 8.0f);
}

TEST_F(NormalLoadCacheTest, AnObjectInARecycledSlotDoesNotInheritTheLoadOfTheObjectBeforeIt) {
    FakeObject* old = Add(4);
    FakeObject* partner = Add(9);
    CacheBuffer buffer(16);
    LoadedContact before(Ref(old), Ref(partner), {0, 0, 1}, 3.0f);
    Islands stored({{&before.contact}});
    QfpNormalLoadCacheStore(buffer.cache, &stored.list);
    Remove(old);
    FakeObject* newcomer = Add(4);
    ASSERT_EQ(newcomer->obj.slot, 4);
    LoadedContact after(Ref(newcomer), Ref(partner), {0, 0, 1}, 0.0f);
    ASSERT_EQ(QfpNormalLoadCacheBucket(buffer.cache, &after.contact),
              QfpNormalLoadCacheBucket(buffer.cache, &before.contact));
    Islands next({{&after.contact}});
    QfpNormalLoadCacheLookup(buffer.cache, &next.list);
    EXPECT_EQ(after.contact.normalLoad, 0.0f);
}

TEST_F(NormalLoadCacheTest, RestingIslandsAreNeitherStoredNorLookedUp) {
    FakeObject* p = Add(1);
    FakeObject* q = Add(2);
    CacheBuffer buffer(8);
    LoadedContact resting(Ref(p), Ref(q), {0, 0, 1}, 5.0f);
    Islands stored({{&resting.contact}}, {true});
    QfpNormalLoadCacheStore(buffer.cache, &stored.list);
    for (std::int32_t b = 0; b < buffer.cache->bucketCount; ++b) EXPECT_EQ(buffer.cache->buckets[b], nullptr);
    // A resting island's contact keeps what it holds (0 from the narrow phase).
    LoadedContact awake(Ref(p), Ref(q), {0, 0, 1}, 2.0f);
    Islands awakeIsland({{&awake.contact}});
    QfpNormalLoadCacheStore(buffer.cache, &awakeIsland.list);
    LoadedContact sleeping(Ref(p), Ref(q), {0, 0, 1}, 0.0f);
    Islands next({{&sleeping.contact}}, {true});
    QfpNormalLoadCacheLookup(buffer.cache, &next.list);
    EXPECT_EQ(sleeping.contact.normalLoad, 0.0f);
}

TEST_F(NormalLoadCacheTest, AStoreBeyondTheCapacityIsCountedAndLeavesTheTableSound) {
    FakeObject* p = Add(1);
    FakeObject* q = Add(2);
    CacheBuffer buffer(2);
    LoadedContact c1(Ref(p), Ref(q), {0, 0, 1}, 1.0f);
    LoadedContact c2(Ref(p), Ref(q), {0, 1, 0}, 2.0f);
    LoadedContact c3(Ref(p), Ref(q), {1, 0, 0}, 3.0f);
    Islands islands({{&c1.contact, &c2.contact, &c3.contact}});
    QfpNormalLoadCacheStore(buffer.cache, &islands.list);
    EXPECT_EQ(buffer.cache->droppedStores, 1);
    LoadedContact probe(Ref(p), Ref(q), {0, 1, 0}, 0.0f);
    Islands next({{&probe.contact}});
    QfpNormalLoadCacheLookup(buffer.cache, &next.list);
    EXPECT_FLOAT_EQ(probe.contact.normalLoad, 2.0f);
    // The next store starts the count again.
    Islands one({{&c1.contact}});
    QfpNormalLoadCacheStore(buffer.cache, &one.list);
    EXPECT_EQ(buffer.cache->droppedStores, 0);
}

// The loop across two steps: the solve's force on the first step's contact
// becomes the friction limit of the same contact's rows in the next.
TEST_F(NormalLoadCacheTest, LastStepsLoadBoundsTheFrictionRowsOfTheNextStep) {
    FakeObject* p = Add(1);
    FakeObject* q = Add(2);
    p->part.dyn->pipelineWords[0] = 0;
    q->part.dyn->pipelineWords[0] = 1;
    CacheBuffer buffer(8);
    LoadedContact first(Ref(p), Ref(q), {0, 0, 1}, 12.0f);
    Islands step1({{&first.contact}});
    QfpNormalLoadCacheStore(buffer.cache, &step1.list);
    LoadedContact second(Ref(p), Ref(q), {0, 0, 1}, 0.0f);
    second.contact.pointCount = 4;
    second.contact.friction = 0.5f;
    Islands step2({{&second.contact}});
    QfpNormalLoadCacheLookup(buffer.cache, &step2.list);
    const qfptest::BuiltConstraint built = qfptest::BuildConstraint(
        [&](QfpRowBlock* b) { QfpConstraintsAddContact(b, &second.contact, 1.0f); });
    ASSERT_EQ(built.rows.size(), 12u);
    EXPECT_FLOAT_EQ(built.rows[1].velocityUpper, 12.0f / 4 * 0.5f * 0.70710677f);
    EXPECT_FLOAT_EQ(built.rows[11].velocityLower, -12.0f / 4 * 0.5f * 0.70710677f);
}

} // namespace normal_load_cache_test
