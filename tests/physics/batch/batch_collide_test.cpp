/*
 * Tests the batched narrow-phase driver. QfpBatchCollidePairs turns reference pairs into contacts
 * written to a caller's array, up to a capacity. QfpBatchLayout carves the pipeline's batch arrays
 * from a scratch area sized by QfpBatchLayoutSize, using three narrow-phase settings words. The
 * fixture builds rows of unit boxes on planes through the shared World and fills output arrays
 * with 0x5A so that untouched memory shows. It can lay the batch out again with tiny capacities,
 * to check that work split over many batches gives the same contacts with no drops. Merging of
 * static ends and refusal of oversized settings words are covered too.
 */
#include "physics/batch/batch_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/physics/batch/batch_world.h"

namespace batch_collide_test {

using batch_world::World;

// Keeps the pairs to collide, the scratch memory a relaid batch lives in, and the count and first
// unwritten element of the last Collide call.
class BatchCollide : public World {
protected:
    // n unit boxes resting 0.002 deep on a floor at z = 0, every other one
    // with a second box resting on it; pairs floor-box and box-box.
    void Scene(int n) {
        // A fatal assertion here returns only from Scene, so a caller that goes on will find no
        // pairs.
        ASSERT_NE(Make(), nullptr);
        QfpVolume* floor = Floor(0.0f);
        for (int i = 0; i < n; ++i) {
            // Columns 3 units apart keep each column's unit boxes clear of its neighbours, and the
            // 0.1 y step varies the positions a little.
            const float x = 3.0f * i;
            // With half extent 0.5, a centre at 0.498 puts the bottom face at -0.002, which is the
            // 0.002 depth into the floor.
            QfpObj* low = Boxes({{x, 0.1f * i, 0.498f}});
            pairs_.push_back({{{floor, qfpREFSTATIC}, {low, qfpREFWHOLEOBJECT}}, nullptr});
            if (i % 2 == 0) {
                // The bottom face sits at 0.997, under the low box's top at 0.998, so the stacked
                // pair overlaps by 0.001.
                QfpObj* high = Boxes({{x + 0.2f, 0.0f, 1.497f}});
                pairs_.push_back({{{low, qfpREFWHOLEOBJECT}, {high, qfpREFWHOLEOBJECT}}, nullptr});
            }
            // For n = 4 only i = 1 adds a twin, and for n = 7 both i = 1 and i = 4 do, which is
            // where the tests' "+ 1" and "+ 2" come from.
            if (i % 3 == 1) {
                // Two parts on the floor: two candidates from one pair.
                QfpObj* twin = Boxes({{x, 5.0f, 0.497f}, {x + 1.2f, 5.0f, 0.496f}});
                pairs_.push_back({{{floor, qfpREFSTATIC}, {twin, qfpREFWHOLEOBJECT}}, nullptr});
            }
        }
    }
    // Runs the pairs into a fresh contact array; count written.
    std::vector<QfpContact> Collide(std::int32_t capacity) {
        // One spare element, so out[n] exists even when all capacity is written and can serve as
        // the sentinel.
        std::vector<QfpContact> out(static_cast<size_t>(capacity) + 1);
        std::memset(static_cast<void*>(out.data()), 0x5A, sizeof(QfpContact) * out.size());
        // Only force is reset; every other byte keeps 0x5A wherever the call writes nothing.
        for (auto& c : out) c.force = nullptr;
        const std::int32_t n = QfpBatchCollidePairs(context_->pipeline, pairs_.data(),
                                                    static_cast<std::int32_t>(pairs_.size()), out.data(), capacity);
        EXPECT_LE(n, capacity);
        written_ = n;
        // Copied before the resize discards it, so a test can check that the slot past the count
        // kept the fill pattern.
        sentinel_ = out[n];
        out.resize(n);
        return out;
    }
    // Lays the pipeline's batch out again with other sizes, in memory kept
    // by the test.
    void Relayout(std::int32_t n12, std::int32_t n13, std::int32_t n14) {
        // The copy leaves settings_, which the context was made with, unchanged.
        QfpContextSettings s = settings_;
        s.words[qfpSETTINGSNARROW0] = n12;
        s.words[qfpSETTINGSNARROW1] = n13;
        s.words[qfpSETTINGSNARROW2] = n14;
        // The 16 spare bytes cover rounding the start up to 16 alignment.
        scratch_.assign(QfpBatchLayoutSize(&s) + 16, 0);
        // Rounds up to the next multiple of 16, for example an address ending in 0x08 becomes one
        // ending in 0x10; an aligned address stays.
        auto* base = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(scratch_.data()) + 15) & ~std::uintptr_t{15});
        QfpScratchArea area{base, QfpBatchLayoutSize(&s), 0};
        QfpBatch& batch = context_->pipeline->batch;
        // Passes the batch's existing links and link capacity, so only the narrow-phase arrays
        // change size.
        ASSERT_EQ(QfpBatchLayout(&batch, &area, &s, batch.links, batch.linkCapacity), &batch);
        // Item capacity is one more than the first word, so Relayout(2, …) gives room for 3 items.
        EXPECT_EQ(batch.candidateCapacity, n13);
        EXPECT_EQ(batch.itemCapacity, n12 + 1);
    }
    // Compares the contacts in order, by ends, A's part, normal z and each point's x, y and depth,
    // so splitting into batches must keep both content and order.
    static void ExpectSameContacts(const std::vector<QfpContact>& a, const std::vector<QfpContact>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(a[i].endA.pointer, b[i].endA.pointer);
            EXPECT_EQ(a[i].endB.pointer, b[i].endB.pointer);
            EXPECT_EQ(a[i].endA.part, b[i].endA.part);
            EXPECT_EQ(a[i].normal.z, b[i].normal.z);
            ASSERT_EQ(a[i].pointCount, b[i].pointCount);
            for (int k = 0; k < a[i].pointCount; ++k) {
                EXPECT_EQ(a[i].points[k].position.x, b[i].points[k].position.x);
                EXPECT_EQ(a[i].points[k].position.y, b[i].points[k].position.y);
                EXPECT_EQ(a[i].points[k].depth, b[i].points[k].depth);
            }
        }
    }
    // Sums every drop counter; zero means no item, candidate, point, contact or link was
    // discarded.
    std::uint32_t Drops() const {
        const QfpBatchDrops& d = context_->pipeline->batch.drops;
        return d.items + d.itemPairs + d.candidates + d.triangles + d.polygonPoints + d.contacts + d.links;
    }

    std::vector<QfpRefPair> pairs_;
    std::vector<std::uint8_t> scratch_;
    std::int32_t written_ = 0;
    QfpContact sentinel_{};
};

TEST_F(BatchCollide, NoPairOrNoRoomWritesNothing) {
    Scene(2);
    std::vector<QfpContact> out(4);
    std::memset(static_cast<void*>(out.data()), 0x5A, sizeof(QfpContact) * out.size());
    const std::vector<QfpContact> before = out;
    // Zero pairs, then zero capacity: both answer 0, and the memcmp below shows neither wrote a
    // byte.
    EXPECT_EQ(QfpBatchCollidePairs(context_->pipeline, pairs_.data(), 0, out.data(), 4), 0);
    EXPECT_EQ(QfpBatchCollidePairs(context_->pipeline, pairs_.data(), 3, out.data(), 0), 0);
    EXPECT_EQ(std::memcmp(out.data(), before.data(), sizeof(QfpContact) * out.size()), 0);
}

// Scene(4) gives 7 pairs (2 + 2 + 2 + 1), so 8 contacts are expected.
TEST_F(BatchCollide, RestingBoxesGiveOneFourPointContactPerPair) {
    Scene(4);
    const std::vector<QfpContact> contacts = Collide(50);
    ASSERT_EQ(contacts.size(), pairs_.size() + 1);  // one twin
    for (const QfpContact& c : contacts) {
        EXPECT_EQ(c.pointCount, 4);
        // fabs because the normal may point either way along z, depending on which end is A.
        EXPECT_NEAR(std::fabs(c.normal.z), 1.0f, 1e-5f);
        for (int k = 0; k < c.pointCount; ++k) EXPECT_NEAR(c.points[k].depth, c.points[0].depth, 1e-5f);
    }
    // The first pair is floor against the first box, 0.002 deep, reported as a negative depth.
    EXPECT_NEAR(contacts[0].points[0].depth, -0.002f, 1e-4f);
    EXPECT_EQ(Drops(), 0u);
}

// Scene(7) gives 13 pairs (2 + 2 + 2 + 1 + 3 + 1 + 2), so 15 contacts are expected.
TEST_F(BatchCollide, TinyBatchesGiveTheSameContactsAsLargeOnes) {
    Scene(7);
    const std::vector<QfpContact> large = Collide(100);
    ASSERT_EQ(large.size(), pairs_.size() + 2);  // two twins
    // Each still holds the largest single pair (the twin: two candidates).
    const std::int32_t sizes[][3] = {{2, 2, 4}, {2, 2, 1}, {3, 5, 2}, {2, 3, 1}};
    for (const auto& size : sizes) {
        // Packs the three sizes as digits for the trace, for example {3, 5, 2} shows as 352.
        SCOPED_TRACE(size[0] * 100 + size[1] * 10 + size[2]);
        Relayout(size[0], size[1], size[2]);
        const std::vector<QfpContact> tiny = Collide(100);
        ExpectSameContacts(large, tiny);
        EXPECT_EQ(Drops(), 0u);
    }
}

// Scene(6) gives 11 pairs, far more than the 3 contacts allowed.
TEST_F(BatchCollide, AFullContactArrayEndsTheCallAtItsCapacity) {
    Scene(6);
    ASSERT_GT(pairs_.size(), 4u);
    Relayout(2, 2, 4);  // several batches
    const std::vector<QfpContact> contacts = Collide(3);
    EXPECT_EQ(written_, 3);
    // Nothing written past the capacity.
    const std::uint8_t* raw = reinterpret_cast<const std::uint8_t*>(&sentinel_) + sizeof(QfpVector4);
    // Still 0x5A after the leading QfpVector4 means the element at index 3 was never written.
    EXPECT_EQ(raw[0], 0x5A);
    // A single dropped contact is counted, so the call stopped there instead of counting the rest
    // of the pairs.
    EXPECT_EQ(context_->pipeline->batch.drops.contacts, 1u);
}

TEST_F(BatchCollide, PartsOfOneObjectPairKeepTheirOwnContacts) {
    ASSERT_NE(Make(), nullptr);
    QfpVolume* floor = Floor(0.0f);
    // Two parts side by side on the floor: one pair of ends, two part pairs.
    QfpObj* twin = Boxes({{0.0f, 0.0f, 0.498f}, {1.5f, 0.0f, 0.498f}});
    pairs_.push_back({{{floor, qfpREFSTATIC}, {twin, qfpREFWHOLEOBJECT}}, nullptr});
    const std::vector<QfpContact> contacts = Collide(10);
    ASSERT_EQ(contacts.size(), 2u);
    // Takes whichever end is not the static one, so the check does not depend on which side the
    // driver put the floor.
    const QfpRef& first = contacts[0].endA.part == qfpREFSTATIC ? contacts[0].endB : contacts[0].endA;
    const QfpRef& second = contacts[1].endA.part == qfpREFSTATIC ? contacts[1].endB : contacts[1].endA;
    EXPECT_EQ(first.pointer, twin);
    EXPECT_EQ(second.pointer, twin);
    EXPECT_NE(first.part, second.part);
    EXPECT_EQ(contacts[0].pointCount, 4);
    EXPECT_EQ(contacts[1].pointCount, 4);
}

// Both floors are at z = 0, and the box is 0.002 deep in each.
TEST_F(BatchCollide, CoplanarStaticVolumesUnderOneBoxMergeIntoOneContact) {
    ASSERT_NE(Make(), nullptr);
    // Any two static ends count as one: the two floors' candidates form one
    // run and merge.
    QfpVolume* left = Floor(0.0f);
    QfpVolume* right = Floor(0.0f);
    QfpObj* box = Boxes({{0.0f, 0.0f, 0.498f}});
    pairs_.push_back({{{left, qfpREFSTATIC}, {box, qfpREFWHOLEOBJECT}}, nullptr});
    pairs_.push_back({{{right, qfpREFSTATIC}, {box, qfpREFWHOLEOBJECT}}, nullptr});
    const std::vector<QfpContact> contacts = Collide(10);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].pointCount, 4);
}

TEST_F(BatchCollide, AStaticEndAndAnObjectEndNeverMerge) {
    ASSERT_NE(Make(), nullptr);
    QfpVolume* floor = Floor(0.0f);
    // A box standing half on the floor, half on a loose plank level with
    // it: the two candidates share end B and their normal, not end A.
    QfpObj* box = Boxes({{0.0f, 0.0f, 0.498f}});
    // A centre at -0.5 puts the plank's top at z = 0, level with the floor, and its x span 0.3 to
    // 1.3 overlaps the box's -0.5 to 0.5.
    QfpObj* plank = Boxes({{0.8f, 0.0f, -0.5f}});
    pairs_.push_back({{{floor, qfpREFSTATIC}, {box, qfpREFWHOLEOBJECT}}, nullptr});
    pairs_.push_back({{{plank, qfpREFWHOLEOBJECT}, {box, qfpREFWHOLEOBJECT}}, nullptr});
    const std::vector<QfpContact> contacts = Collide(10);
    ASSERT_EQ(contacts.size(), 2u);
    const void* others[] = {floor, plank};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(std::fabs(contacts[k].normal.z), 1.0f, 1e-5f);
        EXPECT_EQ(contacts[k].endA.pointer, others[k]);
        EXPECT_EQ(contacts[k].endB.pointer, box);
    }
}

TEST_F(BatchCollide, APairTooBigForAFreshBatchKeepsWhatFittedAndCountsTheRest) {
    ASSERT_NE(Make(), nullptr);
    QfpVolume* floor = Floor(0.0f);
    QfpObj* row = Boxes({{0.0f, 0.0f, 0.498f}, {1.5f, 0.0f, 0.498f}, {3.0f, 0.0f, 0.498f}});
    pairs_.push_back({{{floor, qfpREFSTATIC}, {row, qfpREFWHOLEOBJECT}}, nullptr});
    Relayout(2, 4, 4);  // three items: the floor and two of the three parts
    const std::vector<QfpContact> contacts = Collide(10);
    EXPECT_EQ(contacts.size(), 2u);
    // The 3 items hold the floor and two parts; the third part's item is counted as dropped, and
    // its contact is missing.
    EXPECT_GT(context_->pipeline->batch.drops.items, 0u);
}

TEST_F(BatchCollide, ThePipelineCarvesTheBatchFromItsArea) {
    ASSERT_NE(Make(), nullptr);
    const QfpBatch& batch = context_->pipeline->batch;
    // Each capacity follows from a settings word: item pairs twice the first, candidates the
    // second, points twice the second plus 16, scratch the third, links the contact word.
    EXPECT_EQ(batch.itemPairCapacity, 2 * settings_.words[qfpSETTINGSNARROW0]);
    EXPECT_EQ(batch.candidateCapacity, settings_.words[qfpSETTINGSNARROW1]);
    EXPECT_EQ(batch.pointCapacity, 2 * settings_.words[qfpSETTINGSNARROW1] + 16);
    EXPECT_EQ(batch.scratchCapacity, settings_.words[qfpSETTINGSNARROW2]);
    EXPECT_EQ(batch.linkCapacity, settings_.words[qfpSETTINGSCONTACTS]);
    EXPECT_EQ(QfpPipelineCheckLayout(context_->pipeline), 1);
    const QfpPipelineArea* area = QfpPipelineGetArea(context_->pipeline, qfpSETTINGSAREABATCH);
    EXPECT_EQ(area->size, QfpBatchLayoutSize(&settings_));
    // Triangles end the carved region and item pairs start it; both must lie inside the batch
    // area.
    const auto* end = reinterpret_cast<const std::uint8_t*>(batch.triangles + batch.scratchCapacity);
    EXPECT_LE(end, area->start + area->size);
    EXPECT_GE(reinterpret_cast<const std::uint8_t*>(batch.itemPairs), area->start);
    // An area too small lays nothing out.
    std::vector<std::uint8_t> small(64);
    QfpScratchArea tight{small.data(), small.size(), 0};
    QfpBatch other;
    // Given only 64 bytes, the layout fails and must still leave the batch with zero capacity
    // rather than whatever was in it before.
    EXPECT_EQ(QfpBatchLayout(&other, &tight, &settings_, nullptr, 0), nullptr);
    EXPECT_EQ(other.candidateCapacity, 0);
}

// The lone box's pair comes first, so with small batches a boundary can fall between the two floor
// pairs of the second box.
TEST_F(BatchCollide, ARunOfStaticPairsIsNeverCutByTheBatchEnd) {
    ASSERT_NE(Make(), nullptr);
    // A lone box first, then one box over two coplanar floors: the two floor
    // pairs merge into one contact, however small the batches.
    QfpVolume* left = Floor(0.0f);
    QfpVolume* right = Floor(0.0f);
    QfpObj* lone = Boxes({{5.0f, 0.0f, 0.497f}});
    QfpObj* box = Boxes({{0.0f, 0.0f, 0.498f}});
    pairs_.push_back({{{left, qfpREFSTATIC}, {lone, qfpREFWHOLEOBJECT}}, nullptr});
    pairs_.push_back({{{left, qfpREFSTATIC}, {box, qfpREFWHOLEOBJECT}}, nullptr});
    pairs_.push_back({{{right, qfpREFSTATIC}, {box, qfpREFWHOLEOBJECT}}, nullptr});
    const std::vector<QfpContact> large = Collide(10);
    ASSERT_EQ(large.size(), 2u);
    // The sizes are chosen so a batch fills partway through the pairs.
    const std::int32_t sizes[][3] = {{2, 2, 4}, {2, 3, 4}, {3, 2, 4}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size[0] * 100 + size[1] * 10 + size[2]);
        Relayout(size[0], size[1], size[2]);
        ExpectSameContacts(large, Collide(10));
        EXPECT_EQ(Drops(), 0u);
    }
}

// Settings words so large that twice one is no capacity: the batch is too
// big to plan, and laying it out anyway gives no capacity at all.
TEST(BatchLayoutHuge, TooLargeAWordIsRefusedNotWrapped) {
    // Starts from the small-world settings and raises one narrow-phase word at a time.
    QfpContextSettings s{};
    qfptest::SmallWorldSettings(&s);
    for (int word : {qfpSETTINGSNARROW0, qfpSETTINGSNARROW1, qfpSETTINGSNARROW2}) {
        SCOPED_TRACE(word);
        QfpContextSettings t = s;
        // INT32_MAX, so doubling the word for item pairs or points cannot fit in 32 bits.
        t.words[word] = INT32_MAX;
        // The layout size is a size_t and must show the true, larger size rather than a wrapped
        // one.
        EXPECT_GT(QfpBatchLayoutSize(&t), static_cast<std::size_t>(INT32_MAX));
        // -1 is how the shared scratch size refuses settings it cannot plan.
        EXPECT_EQ(QfpPipelineSharedScratchSize(&t), -1);
        std::vector<std::uint8_t> memory(4096);
        QfpScratchArea area{memory.data(), memory.size(), 0};
        QfpBatch batch;
        // 4096 bytes is far too small, so the layout refuses and leaves the capacities at zero.
        EXPECT_EQ(QfpBatchLayout(&batch, &area, &t, nullptr, 0), nullptr);
        EXPECT_EQ(batch.itemPairCapacity, 0);
        EXPECT_EQ(batch.pointCapacity, 0);
    }
}

}  // namespace batch_collide_test
