// Triangle lists over the generated arena (world and sector sources), a
// small geometry and an atomic, and the callback-only kind.
#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/core/maths/vector_ops.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/collision/collision_query.h"
#include "graphics/plugins/world/world.h"
#include "physics/volume/volume_trilist.h"
#include "tests/graphics/plugins/collision_engine.h"
#include "tests/tools/level_generator/level_fixture.h"
#include "tools/level_generator/level_file.h"
#include "tools/level_generator/level_load.h"

namespace {

using Key = std::pair<const void*, std::int32_t>;  // source, triangle index

// Holds one trilist volume under test and a record buffer. Gather runs the volume's own triangle
// callback straight into that buffer, and Gathered reduces the result to (source, index) keys so
// that record order does not matter.
class TrilistTest : public qftest::CollisionEngine {
protected:
    void TearDown() override {
        // Destroys a volume the test left behind; tests that destroy their own volume set volume_
        // to null first.
        if (volume_ != nullptr) QfpVolumeDestroy(volume_);
        CollisionEngine::TearDown();
    }
    void Gather(const QfpBoundingBox& box, std::int32_t capacity) {
        // The buffer is exactly the capacity the list reports, so overflow tests see the same
        // limit the callback sees.
        records_.assign(static_cast<std::size_t>(capacity), QfpTriangleRecord{});
        list_ = QfpTriangleList{99, 77, capacity, nullptr, records_.data(), 0};
        // Called with no frame and no user data; the callback must hand back the volume it was
        // given.
        ASSERT_EQ(QfpTrilistGetTriangleCallback(volume_)(volume_, nullptr, &box, nullptr, &list_), volume_);
    }
    std::set<Key> Gathered() const {
        std::set<Key> keys;
        // Only the first list_.count records are filled. Duplicates collapse in the set, which is
        // why a test also compares the count with the set size.
        for (std::int32_t i = 0; i < list_.count; ++i) keys.insert({records_[i].source, records_[i].index});
        return keys;
    }
    // Takes lower then upper, but the struct stores upper first, with zeros in its other two
    // fields.
    static QfpBoundingBox Box(QfVector3 lower, QfVector3 upper) { return {upper, 0, lower, 0}; }
    QfpVolume* volume_ = nullptr;
    std::vector<QfpTriangleRecord> records_;
    QfpTriangleList list_{};
};

// Generates the arena level, loads its world, and keeps the world's sectors as the ground truth
// the lists are checked against.
class ArenaTrilistTest : public TrilistTest {
protected:
    void SetUp() override {
        TrilistTest::SetUp();
        std::string error;
        ASSERT_TRUE(qflevel::GenerateLevel(leveltest::Arena(), &generated_, &error)) << error;
        ASSERT_TRUE(qflevel::LoadLevel(generated_.world, &loaded_, &error)) << error;
        sectors_ = qflevel::WorldSectors(loaded_.world);
        ASSERT_FALSE(sectors_.empty());
    }
    void TearDown() override {
        if (volume_ != nullptr) QfpVolumeDestroy(volume_);
        // Destroyed before the level it points into is freed, and nulled so the base TearDown does
        // not destroy it a second time.
        volume_ = nullptr;
        qflevel::FreeLevel(&loaded_);
        TrilistTest::TearDown();
    }
    // Every triangle of the given sectors that the box touches, by the
    // engine's own box-triangle test.
    std::set<Key> BruteForce(const QfpBoundingBox& box, const std::vector<QfWorldSector*>& sectors) const {
        const QfBBox b{box.upper, box.lower};
        std::set<Key> keys;
        for (QfWorldSector* s : sectors) {
            for (std::int32_t i = 0; i < s->numTriangles; ++i) {
                const std::uint16_t* v = s->triangles[i].vertIndex;
                // A hit is keyed by its sector and triangle index, the same key the list records
                // carry.
                if (QfCollisionBoxTriangleTest(&b, &s->vertices[v[0]], &s->vertices[v[1]], &s->vertices[v[2]])) {
                    keys.insert({s, i});
                }
            }
        }
        return keys;
    }
    std::vector<QfpBoundingBox> RandomBoxes(int count, std::uint32_t seed) const {
        const QfBBox& world = loaded_.world->boundingBox;
        // A fixed seed gives the same boxes on every run. Each box is a cube of half-side h in
        // [0.2, 4) around a centre drawn uniformly inside the world's bounds. For example, centre
        // (5, 0, 0) with h = 1 spans (4, -1, -1) to (6, 1, 1).
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> u(0, 1), size(0.2f, 4.0f);
        std::vector<QfpBoundingBox> boxes;
        for (int i = 0; i < count; ++i) {
            const QfVector3 c{world.minimum.x + u(random) * (world.maximum.x - world.minimum.x),
                              world.minimum.y + u(random) * (world.maximum.y - world.minimum.y),
                              world.minimum.z + u(random) * (world.maximum.z - world.minimum.z)};
            const float h = size(random);
            boxes.push_back(Box({c.x - h, c.y - h, c.z - h}, {c.x + h, c.y + h, c.z + h}));
        }
        return boxes;
    }
    qflevel::GeneratedLevel generated_;
    qflevel::LoadedLevel loaded_;
    std::vector<QfWorldSector*> sectors_;
};

TEST_F(ArenaTrilistTest, AWorldListHoldsExactlyTheTrianglesABoxTouches) {
    volume_ = QfpTrilistCreate(loaded_.world, qfpTRILISTWORLD);
    ASSERT_NE(volume_, nullptr);
    int nonEmpty = 0;
    for (const QfpBoundingBox& box : RandomBoxes(60, 4312)) {
        // The capacity is far above any arena query, so an overflow here would mean triangles
        // missing from the list.
        Gather(box, 100000);
        EXPECT_EQ(list_.mode, qfpTRILISTMODEWORLD);
        EXPECT_EQ(list_.overflows, 0u);
        const std::set<Key> expected = BruteForce(box, sectors_);
        EXPECT_EQ(Gathered(), expected);
        EXPECT_EQ(static_cast<std::size_t>(list_.count), expected.size());  // each once
        nonEmpty += expected.empty() ? 0 : 1;
        for (std::int32_t i = 0; i < list_.count; ++i) {
            const QfpTriangleRecord& r = records_[i];
            EXPECT_EQ(r.edgeFlags, 15u);
            EXPECT_NEAR(QfV3Dot(r.normal.v, r.normal.v), 1.0f, 1e-3f);  // the engine's table square root
            // The record's v1.w carries the plane offset, which is the normal dotted with the
            // first vertex.
            EXPECT_NEAR(r.v1.w, QfV3Dot(r.normal.v, r.v0.v), 1e-3f);
            const auto* s = static_cast<const QfWorldSector*>(r.source);
            const std::uint16_t* v = s->triangles[r.index].vertIndex;
            // Records copy the sector's vertices, so v2 equals the third vertex exactly.
            EXPECT_EQ(r.v2.v.x, s->vertices[v[2]].x);
        }
    }
    // Guards against a vacuous pass: many of the random boxes must actually reach geometry.
    EXPECT_GT(nonEmpty, 20);
}

TEST_F(ArenaTrilistTest, AWorldListAgreesWithPlainBoundsOnEveryArenaTriangle) {
    // Independent of the engine's own box-triangle test: a triangle with a
    // corner strictly inside the box is in the list, and a listed triangle's
    // own bounds reach the box.
    volume_ = QfpTrilistCreate(loaded_.world, qfpTRILISTWORLD);
    ASSERT_NE(volume_, nullptr);
    int cornersInside = 0;
    for (const QfpBoundingBox& box : RandomBoxes(80, 9001)) {
        Gather(box, 100000);
        const std::set<Key> gathered = Gathered();
        for (QfWorldSector* s : sectors_) {
            for (std::int32_t i = 0; i < s->numTriangles; ++i) {
                const std::uint16_t* v = s->triangles[i].vertIndex;
                QfVector3 lo = s->vertices[v[0]], hi = lo;
                bool corner = false;
                for (int k = 0; k < 3; ++k) {
                    const QfVector3& p = s->vertices[v[k]];
                    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
                    // The comparisons are strict, so a vertex lying on a box face does not force
                    // its triangle into the list.
                    corner = corner || (p.x > box.lower.x && p.x < box.upper.x && p.y > box.lower.y &&
                                        p.y < box.upper.y && p.z > box.lower.z && p.z < box.upper.z);
                }
                // The triangle's own bounds overlap the box, faces included; every listed triangle
                // must pass this.
                const bool reaches = lo.x <= box.upper.x && hi.x >= box.lower.x && lo.y <= box.upper.y &&
                                     hi.y >= box.lower.y && lo.z <= box.upper.z && hi.z >= box.lower.z;
                const bool listed = gathered.count({s, i}) == 1;
                if (corner) {
                    ++cornersInside;
                    EXPECT_TRUE(listed) << "sector triangle " << i;
                }
                if (listed) {
                    EXPECT_TRUE(reaches) << "sector triangle " << i;
                }
            }
        }
    }
    // Ensures the corner rule was actually exercised.
    EXPECT_GT(cornersInside, 10);
}

TEST_F(ArenaTrilistTest, ABoxThatIsNotFiniteGathersNothingFromAnyKind) {
    const float nan = std::nanf("");
    const QfBBox& w = loaded_.world->boundingBox;
    QfWorldSector* sector = sectors_.front();
    for (std::int32_t kind : {qfpTRILISTWORLD, qfpTRILISTSECTOR}) {
        SCOPED_TRACE(kind);
        // The world kind takes the world, and the sector kind takes the first sector.
        volume_ = QfpTrilistCreate(kind == qfpTRILISTWORLD ? static_cast<const void*>(loaded_.world) : sector, kind);
        ASSERT_NE(volume_, nullptr);
        // The box has a NaN in one lower coordinate, in one upper coordinate, or everywhere; each
        // must gather nothing, whatever the rest of the box spans.
        for (const QfpBoundingBox& box : {Box({nan, w.minimum.y, w.minimum.z}, w.maximum),
                                          Box(w.minimum, {w.maximum.x, nan, w.maximum.z}),
                                          Box({nan, nan, nan}, {nan, nan, nan})}) {
            Gather(box, 1000);
            EXPECT_EQ(list_.count, 0);
        }
        // Destroyed and nulled inside the loop, so the next kind starts fresh and TearDown finds
        // nothing left.
        QfpVolumeDestroy(volume_);
        volume_ = nullptr;
    }
}

TEST_F(ArenaTrilistTest, AFullListStopsTheQueryAndCountsTheOverflow) {
    volume_ = QfpTrilistCreate(loaded_.world, qfpTRILISTWORLD);
    ASSERT_NE(volume_, nullptr);
    const QfBBox& w = loaded_.world->boundingBox;
    const QfpBoundingBox all = Box(w.minimum, w.maximum);
    // The whole world's box with room for only 10 records: the query stops once the list is full,
    // and overflows reads 1.
    Gather(all, 10);
    EXPECT_EQ(list_.count, 10);
    EXPECT_EQ(list_.overflows, 1u);
    const std::set<Key> everything = BruteForce(all, sectors_);
    // The ten records kept must be a subset of what the box really touches.
    for (const Key& k : Gathered()) EXPECT_EQ(everything.count(k), 1u);
}

TEST_F(ArenaTrilistTest, ASectorListWalksItsTreeWithoutNormalsAndWithoutATreeIsEmpty) {
    // The sector with the most triangles, so the random boxes are most likely to reach it.
    QfWorldSector* sector = *std::max_element(sectors_.begin(), sectors_.end(), [](auto* a, auto* b) {
        return a->numTriangles < b->numTriangles;
    });
    volume_ = QfpTrilistCreate(sector, qfpTRILISTSECTOR);
    ASSERT_NE(volume_, nullptr);
    const QfBBox& sb = sector->boundingBox;
    int found = 0;
    for (const QfpBoundingBox& box : RandomBoxes(200, 77)) {
        Gather(box, 100000);
        EXPECT_EQ(list_.mode, qfpTRILISTMODETREE);
        const std::set<Key> gathered = Gathered();
        // The leaves reached hold every triangle the box touches.
        for (const Key& k : BruteForce(box, {sector})) EXPECT_EQ(gathered.count(k), 1u);
        for (std::int32_t i = 0; i < list_.count; ++i) {
            EXPECT_EQ(records_[i].normal.v.x, 0.0f);
            EXPECT_EQ(records_[i].normal.v.z, 0.0f);
            EXPECT_EQ(records_[i].source, sector);
            EXPECT_EQ(records_[i].edgeFlags, 15u);
        }
        found += list_.count;
    }
    // At least one random box must hit this sector, or the loop proves nothing.
    EXPECT_GT(found, 0);
    // The sphere and box of a sector list come from the sector's box.
    QfpBoundingBox box{};
    ASSERT_NE(QfpTrilistClass.boundingBox(volume_, nullptr, 0, &box), nullptr);
    EXPECT_EQ(box.upper.x, sb.maximum.x);
    EXPECT_EQ(box.lower.z, sb.minimum.z);
    // With the sector's tree removed, even a box covering the whole sector gathers nothing, yet
    // the mode still reports tree.
    ASSERT_TRUE(QfCollisionWorldSectorSetTree(sector, nullptr));
    Gather(Box(sb.minimum, sb.maximum), 100);
    EXPECT_EQ(list_.count, 0);
    EXPECT_EQ(list_.mode, qfpTRILISTMODETREE);
}

TEST_F(TrilistTest, AGeometryListGivesBothTrianglesToAnOverlappingBoxAndNoneToAFarOne) {
    qftest::Soup soup;
    soup.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    soup.triangles = {QfTriangle{{0, 1, 2}, 0}, QfTriangle{{1, 3, 2}, 0}};
    QfGeometry* geometry = SoupGeometry(soup);
    ASSERT_NE(geometry, nullptr);
    volume_ = QfpTrilistCreate(geometry, qfpTRILISTGEOMETRY);
    ASSERT_NE(volume_, nullptr);
    // The quad is the unit square in z = 0, split along its diagonal into two triangles, and this
    // box covers it.
    Gather(Box({-0.5f, -0.5f, -0.5f}, {2, 2, 0.5f}), 10);
    EXPECT_EQ(list_.mode, qfpTRILISTMODEQUERY);
    // Geometry queries give a null source, so the triangles are told apart by index alone.
    EXPECT_EQ(Gathered(), (std::set<Key>{{nullptr, 0}, {nullptr, 1}}));
    Gather(Box({5, 5, 5}, {6, 6, 6}), 10);
    EXPECT_EQ(list_.count, 0);
    // Placed by a turned and moved frame, the box is taken into the frame.
    const QfVector3 z{0, 0, 1};
    // Rotates 90 degrees about z, replacing the frame, then appends a move of 10 along x. The
    // corner (1, 0, 0) turns to (0, 1, 0) and lands on (10, 1, 0), so the square covers x in [9,
    // 10] and y in [0, 1].
    QfMatrixRotate(&volume_->frame, &z, 90, qfCOMBINEREPLACE);
    const QfVector3 move{10, 0, 0};
    QfMatrixTranslate(&volume_->frame, &move, qfCOMBINEPOSTCONCAT);
    Gather(Box({9.2f, 0.2f, -0.1f}, {9.8f, 0.8f, 0.1f}), 10);  // over the quad turned to x in [9, 10]
    EXPECT_EQ(list_.count, 2);
    // Just past x = 10, beyond the placed square.
    Gather(Box({10.2f, 0.2f, -0.1f}, {10.8f, 0.8f, 0.1f}), 10);
    EXPECT_EQ(list_.count, 0);
    QfSphere sphere = geometry->morphTarget[0].boundingSphere;
    QfpSphere own{};
    // The volume's radius adds directly onto the geometry's sphere radius.
    QfpVolumeSetRadius(volume_, 0.25f);
    QfpTrilistClass.boundingSphere(volume_, &own);
    EXPECT_FLOAT_EQ(own.radius, sphere.radius + 0.25f);
    QfpVolumeDestroy(volume_);
    volume_ = nullptr;
    QfGeometryDestroy(geometry);
}

TEST_F(TrilistTest, AnAtomicListQueriesTheSphereAroundTheBox) {
    qftest::Soup soup = RandomSoup(5, 30, 3.0f);
    QfGeometry* geometry = SoupGeometry(soup);
    ASSERT_NE(geometry, nullptr);
    QfAtomic* atomic = QfAtomicCreate();
    ASSERT_NE(atomic, nullptr);
    QfAtomicSetGeometry(atomic, geometry, 0);
    volume_ = QfpTrilistCreate(atomic, qfpTRILISTATOMIC);
    ASSERT_NE(volume_, nullptr);
    // A box large enough to hold the whole soup, so all 30 of its triangles are gathered.
    Gather(Box({-10, -10, -10}, {10, 10, 10}), 100);
    EXPECT_EQ(list_.mode, qfpTRILISTMODEQUERY);
    EXPECT_EQ(list_.count, 30);
    Gather(Box({40, 40, 40}, {41, 41, 41}), 100);
    EXPECT_EQ(list_.count, 0);
    QfpBoundingBox box{};
    QfpTrilistClass.boundingBox(volume_, nullptr, 0, &box);
    // The atomic's box is the cube around its bounding sphere, so its width equals the sphere's
    // diameter.
    EXPECT_FLOAT_EQ(box.upper.x - box.lower.x, 2 * atomic->boundingSphere.radius);
    QfpVolumeDestroy(volume_);
    volume_ = nullptr;
    QfAtomicDestroy(atomic);
    QfGeometryDestroy(geometry);
}

// A triangle callback that ignores the frame, box and data. It resets the list and appends two
// fixed triangles keyed to the volume, so with a capacity of 1 the second append overflows.
QfpVolume* TwoTriangles(QfpVolume* volume, const QfMatrix*, const QfpBoundingBox*, void*, QfpTriangleList* list) {
    list->count = 0;
    const QfVector3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, n{0, 0, 1};
    QfpTriangleListAppend(list, &a, &b, &c, &n, volume, 0);
    QfpTriangleListAppend(list, &b, &c, &a, &n, volume, 1);
    return volume;
}

TEST_F(TrilistTest, TheCallbackOnlyKindIsUnboundedAndGathersOnlyWhatItsCallbackGives) {
    // The callback-only kind takes no source.
    volume_ = QfpTrilistCreate(nullptr, qfpTRILISTNONE);
    ASSERT_NE(volume_, nullptr);
    EXPECT_STREQ(volume_->volumeClass->name, "QfpTrilist");
    EXPECT_EQ(volume_->volumeClass->flags, 0x05u);
    QfpSphere sphere{};
    QfpTrilistClass.boundingSphere(volume_, &sphere);
    EXPECT_EQ(sphere.radius, 3.4028235e38f);
    QfpBoundingBox box{};
    QfpTrilistClass.boundingBox(volume_, nullptr, 0, &box);
    // Its box is a fixed cube reaching 10000 each way, and with no callback set a gather over it
    // finds nothing.
    EXPECT_EQ(box.upper.y, 10000.0f);
    EXPECT_EQ(box.lower.z, -10000.0f);
    Gather(box, 4);
    EXPECT_EQ(list_.count, 0);
    QfpTrilistSetTriangleCallback(volume_, TwoTriangles);
    // With capacity 1, the first of the callback's two triangles is kept and the second is counted
    // as an overflow.
    Gather(box, 1);
    EXPECT_EQ(list_.count, 1);
    EXPECT_EQ(list_.overflows, 1u);
    EXPECT_EQ(records_[0].edgeFlags, 15u);
    // A kind value of 5 yields no volume.
    EXPECT_EQ(QfpTrilistCreate(nullptr, 5), nullptr);
    QfVector3 point{7, 7, 7};
    const QfVector3 up{0, 0, 1};
    // The class gives no support point: the call returns null and leaves the output untouched.
    EXPECT_EQ(QfpTrilistClass.supportPoint(volume_, &up, &point), nullptr);
    EXPECT_EQ(point.x, 7.0f);
}

TEST_F(TrilistTest, MassPropertiesComeFromABoxInsideTheBoundingBox) {
    qftest::Soup soup;
    soup.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 5, 2}};
    soup.triangles = {QfTriangle{{0, 1, 2}, 0}};
    QfGeometry* geometry = SoupGeometry(soup);
    volume_ = QfpTrilistCreate(geometry, qfpTRILISTGEOMETRY);
    ASSERT_NE(volume_, nullptr);
    QfpBoundingBox box{};
    QfpTrilistClass.boundingBox(volume_, nullptr, 0, &box);
    QfpMassProps props{};
    QfVector3 centre{};
    // a is 0.4 of the box's x width, so the expected answers are those of a cube of half-side a:
    // size 8a³ and an x moment over mass of 2a²/3. If the box spans x from 0 to 10, then a is 4,
    // the size is 512 and the moment is about 10.67.
    const float a = 0.4f * (box.upper.x - box.lower.x);
    EXPECT_FLOAT_EQ(QfpTrilistClass.massProperties(volume_, &props, &centre), 8 * a * a * a);
    EXPECT_FLOAT_EQ(props.moments.x, 2 * a * a / 3);
    // A w of 1 in the unit axes quaternion means the principal axes are not turned.
    EXPECT_EQ(props.axes.w, 1.0f);
    // The centre sits at the middle of the bounding box.
    EXPECT_FLOAT_EQ(centre.x, 0.5f * (box.upper.x + box.lower.x));
    QfpVolumeDestroy(volume_);
    volume_ = nullptr;
    QfGeometryDestroy(geometry);
}

} // namespace
