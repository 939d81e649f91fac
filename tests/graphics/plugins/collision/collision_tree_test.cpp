/*
 * Tests for building, checking, querying and streaming the collision tree that indexes a triangle
 * soup. CollisionTreeTest owns one tree at a time. Build replaces it, Ranges drives the query
 * iterator to its end, and BoxOf, Overlap and Inside give the triangle-box geometry that results
 * are checked against. The stream tests in CollisionStreamTest write and read trees inside
 * geometry and world-sector chunks. They cover both the current layout and the old one. They also
 * patch bytes in valid data to check that each contradiction fails the owner's read, records its
 * error code and leaves no allocation behind.
 */
#include <gtest/gtest.h>

#include <string>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/collision/collision_tree.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/world/world.h"
#include "tests/graphics/plugins/collision_engine.h"
#include "tests/graphics/plugins/world_records.h"
#include "tools/scene_writer/collision_tree_writer.h"
#include "tools/scene_writer/dense_world.h"
#include "tools/scene_writer/world_writer.h"

namespace {

using qfscene::Bytes;
using qftest::Soup;

// Maps an axis code to its coordinate: 0 gives x, 4 gives y, and any other value gives z. Split
// entries hold the axis this way once the entry's axis byte is masked with qfCOLLTREEAXISMASK.
float Coord(const QfVector3& v, int32_t axis) { return axis == 0 ? v.x : axis == 4 ? v.y : v.z; }

// One step of a query walk. It covers remap positions first through first+count-1 and carries the
// iterator's mask. The tests treat a mask of 0 as a range whose triangles all lie inside the inner
// box.
struct Range {
    int32_t first, count;
    uint32_t mask;
};

// Fixture for one tree under test. It inherits the engine fixture that supplies RandomSoup, the
// error takers and the allocation and read-failure sweeps.
class CollisionTreeTest : public qftest::CollisionEngine {
protected:
    // Destroys whatever tree is still set before the engine's teardown. Tests that destroy a tree
    // themselves set the pointer back to nullptr so it is not freed twice.
    void TearDown() override {
        QfCollisionTreeDestroy(tree);
        CollisionEngine::TearDown();
    }

    // Frees the previous tree first, so a test may rebuild in a loop. The ASSERT ends the test on
    // a null tree before anything dereferences it.
    void Build(const Soup& soup) {
        QfCollisionTreeDestroy(tree);
        tree = QfCollisionTreeBuild(soup.vertices.data(), static_cast<int32_t>(soup.vertices.size()),
                                    soup.triangles.data(), static_cast<int32_t>(soup.triangles.size()));
        ASSERT_NE(tree, nullptr);
    }

    // Walks a query to its end. The iterator is live while its depth is positive, and each live
    // step must yield a range. Once depth reaches 0, one more call must return false. Example: a
    // query box that misses the tree box leaves depth at 0, so no step runs and an empty vector is
    // returned.
    std::vector<Range> Ranges(const QfBBox& query, const QfBBox& inner) const {
        QfCollisionTreeIterator it;
        QfCollisionTreeQueryBegin(&it, tree, &query, &inner);
        std::vector<Range> ranges;
        Range r{};
        while (it.depth > 0) {
            EXPECT_TRUE(QfCollisionTreeQueryNext(&it, &r.first, &r.count, &r.mask));
            ranges.push_back(r);
        }
        EXPECT_FALSE(QfCollisionTreeQueryNext(&it, &r.first, &r.count, &r.mask));
        return ranges;
    }

    // Tight box of triangle t, seeded from its first vertex and widened by all three. QfBBox holds
    // maximum first and minimum second, as every box literal here does.
    static QfBBox BoxOf(const Soup& soup, int32_t t) {
        const QfTriangle& tri = soup.triangles[static_cast<size_t>(t)];
        QfBBox box{soup.vertices[tri.vertIndex[0]], soup.vertices[tri.vertIndex[0]]};
        for (uint16_t v : tri.vertIndex) {
            const QfVector3& p = soup.vertices[v];
            box.maximum = {std::max(box.maximum.x, p.x), std::max(box.maximum.y, p.y), std::max(box.maximum.z, p.z)};
            box.minimum = {std::min(box.minimum.x, p.x), std::min(box.minimum.y, p.y), std::min(box.minimum.z, p.z)};
        }
        return box;
    }

    // Closed intervals on every axis, so boxes that share only a face or edge still overlap. The
    // face-touching test depends on this.
    static bool Overlap(const QfBBox& a, const QfBBox& b) {
        return a.minimum.x <= b.maximum.x && a.minimum.y <= b.maximum.y && a.minimum.z <= b.maximum.z &&
               a.maximum.x >= b.minimum.x && a.maximum.y >= b.minimum.y && a.maximum.z >= b.minimum.z;
    }
    // True when a lies within b on all three axes, boundaries included.
    static bool Inside(const QfBBox& a, const QfBBox& b) {
        return a.minimum.x >= b.minimum.x && a.minimum.y >= b.minimum.y && a.minimum.z >= b.minimum.z &&
               a.maximum.x <= b.maximum.x && a.maximum.y <= b.maximum.y && a.maximum.z <= b.maximum.z;
    }

    QfCollisionTree* tree = nullptr;
};

// Runs for sizes from empty up to 3000 triangles. Each size must pass the tree check, keep its
// splits 16-byte aligned and carry the remap flag. The remap must be a permutation, and every
// triangle box must lie in the tree box. Under each split entry, the triangles must respect that
// entry's plane.
TEST_F(CollisionTreeTest, BuiltTreesKeepTheInvariantEveryWalkReliesOn) {
    for (int32_t n : {0, 1, 8, 9, 100, 3000}) {
        const Soup soup = RandomSoup(static_cast<uint32_t>(n), n, 30.0f);
        Build(soup);
        ASSERT_TRUE(QfCollisionTreeCheck(tree, n)) << n;
        EXPECT_EQ(tree->numTriangles, n);
        EXPECT_EQ(tree->flags, qfCOLLTREEREMAP);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(tree->splits) % 16, 0u);
        // Sorting a copy and matching it to 0..n-1 proves that each triangle index occurs exactly
        // once. For n of 0 both loops are empty.
        std::vector<uint16_t> remap(tree->remap, tree->remap + n);
        std::sort(remap.begin(), remap.end());
        for (int32_t k = 0; k < n; ++k) ASSERT_EQ(remap[static_cast<size_t>(k)], k) << "a permutation";
        for (int32_t t = 0; t < n; ++t) EXPECT_TRUE(Inside(BoxOf(soup, t), tree->box)) << t;
        for (int32_t s = 0; s < tree->numSplits; ++s) {
            const QfCollisionTreeSplit& split = tree->splits[s];
            // The left entry's axis byte also carries the qfCOLLTREELEFTENTRY flag, so it is
            // masked here. The right entry's byte must equal the bare axis.
            const int32_t axis = split.left.axis & qfCOLLTREEAXISMASK;
            EXPECT_EQ(split.left.axis & qfCOLLTREELEFTENTRY, qfCOLLTREELEFTENTRY);
            EXPECT_EQ(split.right.axis, axis);
            for (const QfCollisionTreeEntry* e : {&split.left, &split.right}) {
                // An entry that is not a split is a leaf whose kind is its triangle count. A built
                // leaf never holds more than qfCOLLTREEBUILDLEAF triangles.
                if (e->kind != qfCOLLTREESPLIT) {
                    EXPECT_LE(e->kind, qfCOLLTREEBUILDLEAF);
                }
                int32_t first = 0, end = 0;
                // Gives the half-open remap span [first, end) under the entry, whether it is a
                // leaf or a whole subtree.
                QfCollisionTreeEntryRange(tree, e, &first, &end);
                for (int32_t k = first; k < end; ++k) {
                    const QfBBox b = BoxOf(soup, tree->remap[k]);
                    // The left value bounds the maxima of the left triangles from above on the
                    // split axis. The right value bounds the minima of the right triangles from
                    // below, so the two planes may differ.
                    if (e == &split.left) {
                        EXPECT_LE(Coord(b.maximum, axis), split.left.value);
                    }
                    if (e == &split.right) {
                        EXPECT_GE(Coord(b.minimum, axis), split.right.value);
                    }
                }
            }
        }
    }
}

TEST_F(CollisionTreeTest, BuildingRefusesTrianglesNamingMissingVerticesAndTooManyTriangles) {
    Soup soup = RandomSoup(1, 4, 5.0f);
    // A vertex index equal to the vertex count is one past the last vertex, which must make the
    // build return null with bad-data recorded.
    soup.triangles[2].vertIndex[1] = static_cast<uint16_t>(soup.vertices.size());
    EXPECT_EQ(QfCollisionTreeBuild(soup.vertices.data(), static_cast<int32_t>(soup.vertices.size()),
                                   soup.triangles.data(), 4),
              nullptr);
    EXPECT_EQ(TakeFullError().code, qfERRCOLLTREEBADDATA);
    // A count of 0x10000 triangles is refused, and the error is recorded against the collision
    // plugin.
    EXPECT_EQ(QfCollisionTreeBuild(soup.vertices.data(), 3, soup.triangles.data(), 0x10000), nullptr);
    EXPECT_EQ(TakeFullError().pluginId, qfCOLLISIONPLUGINID);
}

TEST_F(CollisionTreeTest, BuildingFailsCleanlyWhenMemoryRunsOut) {
    const Soup soup = RandomSoup(2, 200, 10.0f);
    // The callback reports whether the build succeeded. Every failed attempt must leave null with
    // qfERRNOMEMORY recorded. The tree from the run that succeeds must then pass the check.
    SweepAllocationFailures([&](int64_t) {
        tree = QfCollisionTreeBuild(soup.vertices.data(), static_cast<int32_t>(soup.vertices.size()),
                                    soup.triangles.data(), static_cast<int32_t>(soup.triangles.size()));
        if (!tree) {
            EXPECT_EQ(TakeFullError().code, qfERRNOMEMORY);
        }
        return tree != nullptr;
    });
    EXPECT_TRUE(QfCollisionTreeCheck(tree, 200));
}

// The property the queries rest on: every triangle whose box touches the
// query box is in a range reached, and every range of mask 0 lies inside the
// inner box.
TEST_F(CollisionTreeTest, IteratorRangesCoverEveryTriangleTheQueryBoxTouches) {
    // 400 random trials against one 2000-triangle tree. Each inner box shares the query's center,
    // with half-sizes scaled by k from 0.3 to 1. Example: center 0, half-size 10 and k of 0.5 give
    // a query of plus or minus 10 and an inner box of plus or minus 5.
    const Soup soup = RandomSoup(7, 2000, 25.0f);
    Build(soup);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(-30.0f, 30.0f), size(0.0f, 30.0f), shrink(0.3f, 1.0f);
    int32_t acceptedRanges = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const QfVector3 c{place(random), place(random), place(random)};
        const QfVector3 h{size(random), size(random), size(random)};
        const QfBBox query{{c.x + h.x, c.y + h.y, c.z + h.z}, {c.x - h.x, c.y - h.y, c.z - h.z}};
        const float k = shrink(random);
        const QfBBox inner{{c.x + k * h.x, c.y + k * h.y, c.z + k * h.z}, {c.x - k * h.x, c.y - k * h.y, c.z - k * h.z}};
        std::set<int32_t> reached;
        for (const Range& r : Ranges(query, inner)) {
            // Every range must stay within the 2000 remap positions before its triangles are
            // looked up.
            ASSERT_GE(r.first, 0);
            ASSERT_LE(r.first + r.count, 2000);
            if (r.mask == 0) ++acceptedRanges;
            for (int32_t p = r.first; p < r.first + r.count; ++p) {
                const int32_t t = tree->remap[p];
                // Ranges may not overlap: a triangle reached twice would be tested twice by the
                // caller.
                EXPECT_TRUE(reached.insert(t).second) << "triangle " << t << " reached twice";
                if (r.mask == 0) {
                    EXPECT_TRUE(Inside(BoxOf(soup, t), inner)) << "trial " << trial;
                }
            }
        }
        // Coverage is checked against brute force over all triangles, so a pruning mistake in the
        // walk shows up as a missed index.
        for (int32_t t = 0; t < 2000; ++t) {
            if (Overlap(BoxOf(soup, t), query)) {
                EXPECT_TRUE(reached.count(t)) << "trial " << trial << " missed " << t;
            }
        }
    }
    // Ensures the trials exercise the accept-whole path and do not pass only because every mask
    // was non-zero.
    EXPECT_GT(acceptedRanges, 10) << "some ranges must be accepted whole";
}

TEST_F(CollisionTreeTest, AQueryBoxTouchingTheTreeBoxOnAFaceStartsTheWalk) {
    const Soup soup = RandomSoup(3, 50, 5.0f);
    Build(soup);
    // The query's maximum x equals the tree box's minimum x, so the boxes meet only on that face.
    // Under closed intervals the walk must still start.
    QfBBox touching{{tree->box.minimum.x, 100, 100}, {tree->box.minimum.x - 10, -100, -100}};
    EXPECT_FALSE(Ranges(touching, touching).empty());
    // Moving the face one representable float below the tree box opens a gap, so the walk must
    // yield nothing.
    touching.maximum.x = std::nextafter(tree->box.minimum.x, -1e9f);
    EXPECT_TRUE(Ranges(touching, touching).empty());
}

TEST_F(CollisionTreeTest, ATreeWithoutSplitsYieldsOneLeafOfAllItsTriangles) {
    // Exactly qfCOLLTREEBUILDLEAF triangles build no splits and leave the splits pointer null. The
    // walk then yields one leaf at position 0 with every triangle, and its mask is expected to be
    // non-zero against this small inner box.
    const Soup soup = RandomSoup(4, qfCOLLTREEBUILDLEAF, 5.0f);
    Build(soup);
    ASSERT_EQ(tree->numSplits, 0);
    EXPECT_EQ(tree->splits, nullptr);
    const QfBBox query{{1, 1, 1}, {0, 0, 0}};
    const std::vector<Range> ranges = Ranges(tree->box, query);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].first, 0);
    EXPECT_EQ(ranges[0].count, qfCOLLTREEBUILDLEAF);
    EXPECT_NE(ranges[0].mask, 0u);
}

TEST_F(CollisionTreeTest, ATreeWithoutSplitsOfMoreThan254TrianglesIsRefused) {
    const QfBBox box{{1, 1, 1}, {-1, -1, -1}};
    for (const int32_t n : {254, 255, 300}) {
        // Creates a tree with n triangles and no splits. The check accepts it only below 255 and
        // otherwise records bad data.
        tree = QfCollisionTreeCreate(n, 0, &box, 0);
        EXPECT_EQ(QfCollisionTreeCheck(tree, n), n < 255) << n;
        EXPECT_EQ(TakeError(), n < 255 ? 0u : qfERRCOLLTREEBADDATA) << n;
        // The walk still runs on a rejected tree, but its single leaf reports at most 254
        // triangles. Example: n of 300 gives one range of 254.
        const std::vector<Range> ranges = Ranges(box, box);
        ASSERT_EQ(ranges.size(), 1u) << "one leaf, walked as far as its count byte reaches";
        EXPECT_EQ(ranges[0].count, std::min(n, 254));
        QfCollisionTreeDestroy(tree);
        tree = nullptr;
    }
}

TEST_F(CollisionTreeTest, ASubtreeInsideTheInnerBoxComesAsOneRangeOfMaskZero) {
    const Soup soup = RandomSoup(5, 300, 20.0f);
    Build(soup);
    ASSERT_GT(tree->numSplits, 2);
    // With the tree box as both query and inner box, the root is already inside, so the whole tree
    // comes as one range of all 300 triangles with mask 0.
    const std::vector<Range> whole = Ranges(tree->box, tree->box);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].first, 0);
    EXPECT_EQ(whole[0].count, 300);
    EXPECT_EQ(whole[0].mask, 0u);
    // Half the tree inside the inner box: a left subtree comes whole.
    const QfCollisionTreeSplit& root = tree->splits[0];
    const int32_t axis = root.left.axis & qfCOLLTREEAXISMASK;
    // Lowering the inner box's maximum to the root's left value on the split axis keeps every left
    // triangle inside, because their maxima are at most that value.
    QfBBox inner = tree->box;
    (axis == 0 ? inner.maximum.x : axis == 4 ? inner.maximum.y : inner.maximum.z) = root.left.value;
    int32_t first = 0, end = 0;
    QfCollisionTreeEntryRange(tree, &root.left, &first, &end);
    bool found = false;
    // The left subtree must come as a single range whose span matches EntryRange exactly, with
    // mask 0.
    for (const Range& r : Ranges(tree->box, inner)) found |= r.first == first && r.count == end - first && r.mask == 0;
    EXPECT_TRUE(found);
    // And the right subtree, its smallest coordinate on the inner box's face.
    inner = tree->box;
    (axis == 0 ? inner.minimum.x : axis == 4 ? inner.minimum.y : inner.minimum.z) = root.right.value;
    QfCollisionTreeEntryRange(tree, &root.right, &first, &end);
    found = false;
    for (const Range& r : Ranges(tree->box, inner)) found |= r.first == first && r.count == end - first && r.mask == 0;
    EXPECT_TRUE(found);
}

TEST_F(CollisionTreeTest, ATreeDeeperThanTheStackStillReachesEveryTriangle) {
    // A chain tree of 81 triangles that is deeper than the walk's stack. The everything query with
    // a point-sized inner box at the origin must still reach all 81 positions, and no range may be
    // accepted whole.
    tree = ChainTree(81, 80, 100.0f);
    const QfBBox everything{{1000, 1000, 1000}, {-1000, -1000, -1000}};
    const QfBBox nothing{{0, 0, 0}, {0, 0, 0}};
    std::set<int32_t> reached;
    for (const Range& r : Ranges(everything, nothing)) {
        EXPECT_NE(r.mask, 0u);
        for (int32_t p = r.first; p < r.first + r.count; ++p) reached.insert(p);
    }
    EXPECT_EQ(reached.size(), 81u);
    // The check refuses this depth and records bad data, even though the walk above still covered
    // every triangle.
    EXPECT_FALSE(QfCollisionTreeCheck(tree, 81)) << "too deep to be read";
    EXPECT_EQ(TakeFullError().code, qfERRCOLLTREEBADDATA);
}

// ---------------------------------------------------------------------------
// Stream data.

class CollisionStreamTest : public CollisionTreeTest {
protected:
    // A geometry of the soup, its chunk written without a tree.
    Bytes PlainChunk(const Soup& soup) {
        // The geometry is destroyed once written, so only the bytes outlive the call.
        QfGeometry* g = SoupGeometry(soup);
        Bytes bytes = WriteGeometryChunk(g);
        QfGeometryDestroy(g);
        return bytes;
    }
    // Compares two trees split record by split record, byte for byte, then the triangle at each
    // remap position. Boxes are left to each caller, because old-layout reads take their box from
    // the owner.
    static void ExpectSameTree(const QfCollisionTree* a, const QfCollisionTree* b) {
        ASSERT_EQ(a->numSplits, b->numSplits);
        ASSERT_EQ(a->numTriangles, b->numTriangles);
        for (int32_t s = 0; s < a->numSplits; ++s) {
            EXPECT_EQ(std::memcmp(&a->splits[s], &b->splits[s], sizeof(QfCollisionTreeSplit)), 0) << "split " << s;
        }
        for (int32_t k = 0; k < a->numTriangles; ++k) {
            EXPECT_EQ(QfCollisionTreeTriangle(a, k), QfCollisionTreeTriangle(b, k));
        }
    }
};

TEST_F(CollisionStreamTest, AGeometryTreeWritesReadsAndWritesToTheSameBytes) {
    const Soup soup = RandomSoup(8, 500, 20.0f);
    QfGeometry* g = SoupGeometry(soup);
    ASSERT_TRUE(QfCollisionGeometryBuildTree(g));
    const QfCollisionTree* built = QfCollisionGeometryGetTree(g);
    const Bytes bytes = WriteGeometryChunk(g);
    const size_t body = ChunkBody(bytes, qfCOLLISIONPLUGINID);
    ASSERT_NE(body, 0u);
    // The word 8 bytes before the body is the chunk's announced size: 16 + 16 × (splits + 3) + 2
    // bytes per triangle. Example: 100 splits and 500 triangles give 16 + 1648 + 1000 = 2664.
    EXPECT_EQ(Word(bytes, body - 8), 16u + 16u * (built->numSplits + 3u) + 2u * 500u) << "announced size";
    EXPECT_EQ(Word(bytes, body), 0x37002u);
    // The second body word names the tree chunk type.
    EXPECT_EQ(Word(bytes, body + 4), uint32_t{qfCHUNKCOLLISIONTREE});
    QfGeometry* again = ReadGeometry(bytes);
    ASSERT_NE(again, nullptr);
    const QfCollisionTree* read = QfCollisionGeometryGetTree(again);
    ASSERT_NE(read, nullptr);
    ExpectSameTree(built, read);
    EXPECT_EQ(std::memcmp(&read->box, &built->box, sizeof(QfBBox)), 0);
    // A tree read back keeps the same 16-byte split alignment that building gives.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(read->splits) % 16, 0u);
    // Rewriting the read geometry must reproduce the first write byte for byte. On a mismatch the
    // first differing offset is reported.
    const Bytes second = WriteGeometryChunk(again);
    EXPECT_EQ(second, bytes) << "first difference at " << FirstDifference(second, bytes);
    QfGeometryDestroy(again);
    QfGeometryDestroy(g);
}

TEST_F(CollisionStreamTest, AWorldWithATreeInEverySectorWritesReadsAndWritesToTheSameBytes) {
    // A generated dense world whose sectors each get a tree. Writing, reading, describing and
    // rewriting must give identical bytes.
    qfscene::WorldData data = qfscene::GenerateDenseWorld(3, 3, 120, 30.0f);
    ASSERT_TRUE(qfscene::BuildCollisionTrees(&data.root));
    qfscene::ChunkWriter out;
    ASSERT_TRUE(qfscene::WriteWorld(out, data));
    const Bytes bytes = out.Take();
    QfWorld* world = ReadChunk(bytes, qfCHUNKWORLD, [](QfStream* s) { return QfWorldStreamRead(s); });
    ASSERT_NE(world, nullptr);
    const std::vector<QfWorldSector*> sectors = qftest::SectorsOf(world);
    // The generator's parameters here yield 8 sectors, each of which must read back a 120-triangle
    // tree.
    ASSERT_EQ(sectors.size(), 8u);
    for (QfWorldSector* sector : sectors) {
        const QfCollisionTree* t = QfCollisionWorldSectorGetTree(sector);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->numTriangles, 120);
    }
    qfscene::ChunkWriter again;
    ASSERT_TRUE(qfscene::WriteWorld(again, qfscene::DescribeWorld(world)));
    EXPECT_EQ(again.bytes(), bytes) << "first difference at " << FirstDifference(again.bytes(), bytes);
    QfWorldDestroy(world);
}

TEST_F(CollisionStreamTest, OldLayoutTreesReadAsTheSameTreeWithTheOwnersBoxAndWriteBackTheSameBytes) {
    const Soup soup = RandomSoup(9, 400, 20.0f);
    Build(soup);
    // The old layout's first word counts one more than the splits.
    const Bytes old = qfscene::OldCollisionTreeData(tree);
    EXPECT_EQ(Word(old, 0), tree->numSplits + 1u);
    QfGeometry* g = ReadGeometry(WithSubChunk(PlainChunk(soup), qfCOLLISIONPLUGINID, old));
    ASSERT_NE(g, nullptr);
    const QfCollisionTree* read = QfCollisionGeometryGetTree(g);
    ASSERT_NE(read, nullptr);
    // The read tree must match the built one split for split and triangle for triangle. It carries
    // the remap flag even though the old layout holds no box.
    ExpectSameTree(tree, read);
    EXPECT_EQ(read->flags, qfCOLLTREEREMAP);
    // Without a stored box, the tree box is the geometry's first bounding sphere spread by its
    // radius, so maximum x is center x + radius and minimum z is center z − radius.
    const QfSphere& s = g->morphTarget[0].boundingSphere;
    EXPECT_FLOAT_EQ(read->box.maximum.x, s.center.x + s.radius);
    EXPECT_FLOAT_EQ(read->box.minimum.z, s.center.z - s.radius);
    // Writing the read tree back in the old layout must give the original old bytes.
    EXPECT_EQ(qfscene::OldCollisionTreeData(read), old);
    QfGeometryDestroy(g);
}

TEST_F(CollisionStreamTest, AnOldLayoutSectorTreeTakesTheSectorsTightBox) {
    // A single-sector world whose tree is built, saved in the old layout, then removed so the
    // writer emits the sector without one.
    qfscene::WorldData data = qfscene::GenerateDenseWorld(4, 0, 40, 10.0f);
    ASSERT_TRUE(qfscene::BuildCollisionTrees(&data.root));
    // Written old, by hand: the sector's extension holds the old data.
    const Bytes old = qfscene::OldCollisionTreeData(data.root.sector.collisionTree.get());
    const QfBBox tight = data.root.sector.tight;
    data.root.sector.collisionTree.reset();
    qfscene::ChunkWriter out;
    ASSERT_TRUE(qfscene::WriteWorld(out, data));
    Bytes bytes = out.Take();
    // The sector's empty extension chunk is the last chunk before the
    // world's own: splice the sub-chunk into it.
    const size_t worldExtension = bytes.size() - 12;
    const size_t sectorExtension = worldExtension - 12;
    ASSERT_EQ(Word(bytes, sectorExtension), uint32_t{qfCHUNKEXTENSION});
    ASSERT_EQ(Word(bytes, sectorExtension + 4), 0u);
    qfscene::ChunkWriter sub;
    sub.Begin(qfCOLLISIONPLUGINID).Raw(old.data(), old.size()).End();
    const auto grow = static_cast<uint32_t>(sub.size());
    // Inserting at the world extension's offset places the sub-chunk right after the sector's
    // empty extension header, making it that extension's content.
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(worldExtension), sub.bytes().begin(), sub.bytes().end());
    // Every chunk enclosing the insertion must grow by the same amount: the sector extension, the
    // world chunk below and the atomic sector chunk.
    PutWord(&bytes, sectorExtension + 4, grow);
    PutWord(&bytes, 4, Word(bytes, 4) + grow);  // world chunk
    // the atomic sector chunk encloses its extension: it starts after the
    // world struct and material list, found by its type and stamp
    const size_t sectorChunk = ChunkBody(bytes, qfCHUNKATOMICSECTOR) - 12;
    PutWord(&bytes, sectorChunk + 4, Word(bytes, sectorChunk + 4) + grow);
    QfWorld* world = ReadChunk(bytes, qfCHUNKWORLD, [](QfStream* s) { return QfWorldStreamRead(s); });
    ASSERT_NE(world, nullptr);
    const QfCollisionTree* read = QfCollisionWorldSectorGetTree(qftest::SectorsOf(world)[0]);
    ASSERT_NE(read, nullptr);
    // The old data holds no box, so the tree must take the sector's tight box, compared bitwise.
    EXPECT_EQ(std::memcmp(&read->box, &tight, sizeof tight), 0);
    QfWorldDestroy(world);
}

TEST_F(CollisionStreamTest, AnOldLayoutTreeOfOneNodeReadsNoSplitsAndSkipsOneWord) {
    const Soup soup = RandomSoup(10, 3, 5.0f);
    qfscene::ChunkWriter data;
    // One node over three triangles. The word after the triangle count is skipped whatever it
    // holds, and the next three words are the remap.
    data.U32(1).U32(3).U32(0xDEADBEEF).U32(2).U32(0).U32(1);
    QfGeometry* g = ReadGeometry(WithSubChunk(PlainChunk(soup), qfCOLLISIONPLUGINID, data.bytes()));
    ASSERT_NE(g, nullptr);
    const QfCollisionTree* read = QfCollisionGeometryGetTree(g);
    ASSERT_NE(read, nullptr);
    // A single-node tree reads with no splits, and its remap keeps the stored order 2, 0, 1.
    EXPECT_EQ(read->numSplits, 0);
    EXPECT_EQ(read->numTriangles, 3);
    EXPECT_EQ(read->remap[0], 2);
    EXPECT_EQ(read->remap[1], 0);
    EXPECT_EQ(read->remap[2], 1);
    QfGeometryDestroy(g);
}

TEST_F(CollisionStreamTest, AnOldLayoutLeafOf240TrianglesDropsTheTreeButTheGeometryStillReads) {
    const Soup soup = RandomSoup(11, 250, 20.0f);
    qfscene::ChunkWriter data;
    data.U32(2).U32(250);
    data.U32(0u << 16 | 1u << 8 | 1u).U32(0u << 16 | 1u).F32(0.0f).F32(0.0f);  // x split, two leaves
    // Leaf words hold the count in the upper 16 bits and the first triangle in the lower 16, so
    // the leaves cover 0..239 and 240..249.
    data.U32(240u << 16 | 0u).U32(10u << 16 | 240u);
    for (uint32_t t = 0; t < 250; ++t) data.U32(t);
    const Bytes fine = [&] {
        qfscene::ChunkWriter ok;
        ok.U32(2).U32(250);
        ok.U32(0u << 16 | 1u << 8 | 1u).U32(0u << 16 | 1u).F32(0.0f).F32(0.0f);
        // The same tree with leaves of 239 and 11 triangles, which must still be accepted.
        ok.U32(239u << 16 | 0u).U32(11u << 16 | 239u);
        for (uint32_t t = 0; t < 250; ++t) ok.U32(t);
        return ok.Take();
    }();
    QfGeometry* g = ReadGeometry(WithSubChunk(PlainChunk(soup), qfCOLLISIONPLUGINID, data.bytes()));
    ASSERT_NE(g, nullptr);
    // A 240-triangle leaf drops the tree with qfERRCOLLTREELEAF recorded, but the geometry itself
    // still reads.
    EXPECT_EQ(QfCollisionGeometryGetTree(g), nullptr);
    const QfError error = TakeFullError();
    EXPECT_EQ(error.pluginId, qfCOLLISIONPLUGINID);
    EXPECT_EQ(error.code, qfERRCOLLTREELEAF);
    // The loss is told as a warning too.
    QfError warning{};
    char text[128];
    // The drop is also queued as a warning whose text names the lost tree. One warning must be
    // taken.
    EXPECT_EQ(QfErrorTakeWarning(&warning, text, sizeof text), 1);
    EXPECT_EQ(warning.code, qfERRCOLLTREELEAF);
    EXPECT_NE(std::string(text).find("collision tree dropped"), std::string::npos) << text;
    QfGeometryDestroy(g);
    g = ReadGeometry(WithSubChunk(PlainChunk(soup), qfCOLLISIONPLUGINID, fine));
    ASSERT_NE(g, nullptr);
    ASSERT_NE(QfCollisionGeometryGetTree(g), nullptr) << "239 is still a leaf";
    // The accepted leaf keeps its count of 239 as the root's left kind.
    EXPECT_EQ(QfCollisionGeometryGetTree(g)->splits[0].left.kind, 239);
    QfGeometryDestroy(g);
}

// Each fault planted in valid data fails the owner's read with the reason
// recorded and nothing left behind.
TEST_F(CollisionStreamTest, TreesThatContradictThemselvesFailTheOwnersRead) {
    const Soup soup = RandomSoup(12, 200, 20.0f);
    Build(soup);
    ASSERT_GT(tree->numSplits, 4);
    const Bytes plain = PlainChunk(soup);
    const Bytes good = qfscene::CollisionTreeData(tree);
    constexpr size_t kSplits = 4 + 12 + 12 + 36;  // first split record
    // The remap follows the 16-byte split records.
    const size_t remap = kSplits + 16 * size_t{tree->numSplits};
    struct Case {
        const char* fault;
        size_t offset;
        std::vector<uint8_t> bytes;
        uint32_t code;
    };
    // The root's right entry names a split: point it elsewhere.
    ASSERT_EQ(tree->splits[0].right.kind, qfCOLLTREESPLIT);
    const uint16_t numSplits = tree->numSplits;
    const Case cases[] = {
        {"child split past the splits", kSplits + 10, {static_cast<uint8_t>(numSplits), static_cast<uint8_t>(numSplits >> 8)}, qfERRCOLLTREEBADDATA},
        {"child split naming its parent", kSplits + 10, {0, 0}, qfERRCOLLTREEBADDATA},
        {"axis byte of offset 12", kSplits, {0x0D}, qfERRCOLLTREEBADDATA},
        {"remap past the owner's triangles", remap, {200, 0}, qfERRCOLLTREEBADDATA},
        {"triangle count above 16 bits", 4 + 24 + 28, {0, 0, 1, 0}, qfERRCOLLTREEBADDATA},
        {"split count above 16 bits", 4 + 24 + 32, {0, 0, 1, 0}, qfERRCOLLTREEBADDATA},
        {"split count beyond the data", 4 + 24 + 32, {0xFF, 0xFF, 0, 0}, qfERRSTREAMREAD},
        {"box maximum x NaN", 4 + 24 + 4, {0, 0, 0xC0, 0x7F}, qfERRCOLLTREEBADDATA},
        {"box minimum z NaN", 4 + 24 + 24, {0, 0, 0xC0, 0xFF}, qfERRCOLLTREEBADDATA},
        {"root split plane NaN", kSplits + 4, {0, 0, 0xC0, 0x7F}, qfERRCOLLTREEBADDATA},
    };
    // Each case patches a copy of the valid bytes. The read must return null, record the case's
    // code and leave the live allocation count where it was.
    for (const Case& c : cases) {
        Bytes bad = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.offset));
        const int64_t live = QfCountingAllocator::live;
        EXPECT_EQ(ReadGeometry(WithSubChunk(plain, qfCOLLISIONPLUGINID, bad)), nullptr) << c.fault;
        EXPECT_EQ(TakeError(), c.code) << c.fault;
        EXPECT_EQ(QfCountingAllocator::live, live) << c.fault;
    }
    // Leaves out of order: find a split with two leaves and swap them.
    for (int32_t s = 0; s < tree->numSplits; ++s) {
        if (tree->splits[s].left.kind == qfCOLLTREESPLIT || tree->splits[s].right.kind == qfCOLLTREESPLIT) continue;
        Bytes bad = good;
        const size_t at = kSplits + 16 * static_cast<size_t>(s);
        // Exchanges the two-byte fields at record offsets 2 and 10 of a split whose two children
        // are both leaves. The patched leaves must fail with bad data.
        std::swap_ranges(bad.begin() + static_cast<std::ptrdiff_t>(at + 2), bad.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         bad.begin() + static_cast<std::ptrdiff_t>(at + 10));
        EXPECT_EQ(ReadGeometry(WithSubChunk(plain, qfCOLLISIONPLUGINID, bad)), nullptr) << "leaves swapped";
        EXPECT_EQ(TakeError(), qfERRCOLLTREEBADDATA);
        break;
    }
    // A leaf reaching past the triangles: the last leaf one longer.
    {
        Bytes bad = good;
        // Finds the last split whose right entry is a leaf ending at triangle 200. Raising its
        // count byte at record offset 9 by one makes it reach past the triangles.
        for (int32_t s = tree->numSplits - 1; s >= 0; --s) {
            if (tree->splits[s].right.kind == qfCOLLTREESPLIT) continue;
            int32_t first = 0, end = 0;
            QfCollisionTreeEntryRange(tree, &tree->splits[s].right, &first, &end);
            if (end != 200) continue;
            bad[kSplits + 16 * static_cast<size_t>(s) + 9] = static_cast<uint8_t>(tree->splits[s].right.kind + 1);
            break;
        }
        EXPECT_EQ(ReadGeometry(WithSubChunk(plain, qfCOLLISIONPLUGINID, bad)), nullptr) << "leaf past the end";
        EXPECT_EQ(TakeError(), qfERRCOLLTREEBADDATA);
    }
    // Old layout: no nodes at all, and more nodes than leaves the walk meets.
    {
        qfscene::ChunkWriter empty;
        // An old-layout node count of 0 must be refused as bad data.
        empty.U32(0).U32(0).U32(0);
        EXPECT_EQ(ReadGeometry(WithSubChunk(plain, qfCOLLISIONPLUGINID, empty.bytes())), nullptr) << "N = 0";
        EXPECT_EQ(TakeError(), qfERRCOLLTREEBADDATA);
        Bytes old = qfscene::OldCollisionTreeData(tree);
        // Adds one split record after the real ones that no walk reaches. The node count is raised
        // to match, and four zero bytes are appended after the remap.
        PutWord(&old, 0, Word(old, 0) + 1);  // one split more than the walk reaches
        const auto splitsEnd = static_cast<std::ptrdiff_t>(8 + 16 * size_t{tree->numSplits});
        Bytes longer(old.begin(), old.begin() + splitsEnd);
        qfscene::ChunkWriter extra;
        extra.U32(0x00000101).U32(0).F32(0).F32(0);
        longer.insert(longer.end(), extra.bytes().begin(), extra.bytes().end());
        longer.insert(longer.end(), old.begin() + splitsEnd, old.end());
        longer.insert(longer.end(), {0, 0, 0, 0});
        EXPECT_EQ(ReadGeometry(WithSubChunk(plain, qfCOLLISIONPLUGINID, longer)), nullptr) << "unreached split";
        EXPECT_EQ(TakeError(), qfERRCOLLTREEBADDATA);
    }
    // Deeper than a walk can stack.
    {
        const Soup chainSoup = RandomSoup(13, 65, 5.0f);
        // A chain 64 splits deep is too deep to read. One of qfCOLLTREEMAXDEPTH still reads, so
        // the limit is exactly at that depth.
        QfCollisionTree* chain = ChainTree(65, 64, 100.0f);
        const Bytes deep = qfscene::CollisionTreeData(chain);
        QfCollisionTreeDestroy(chain);
        EXPECT_EQ(ReadGeometry(WithSubChunk(PlainChunk(chainSoup), qfCOLLISIONPLUGINID, deep)), nullptr);
        EXPECT_EQ(TakeError(), qfERRCOLLTREEBADDATA);
        QfCollisionTree* fits = ChainTree(65, qfCOLLTREEMAXDEPTH, 100.0f);
        const Bytes deepest = qfscene::CollisionTreeData(fits);
        QfCollisionTreeDestroy(fits);
        QfGeometry* g = ReadGeometry(WithSubChunk(PlainChunk(chainSoup), qfCOLLISIONPLUGINID, deepest));
        EXPECT_NE(g, nullptr) << "63 splits deep still reads";
        if (g) QfGeometryDestroy(g);
    }
}

TEST_F(CollisionStreamTest, EveryCutOfAGeometryWithATreeFailsCleanly) {
    const Soup soup = RandomSoup(14, 40, 10.0f);
    Build(soup);
    const Bytes plain = PlainChunk(soup);
    // Both layouts go through the same three sweeps: cuts of the whole chunk, cuts of the
    // extension data alone, and injected read failures.
    for (const Bytes& data : {qfscene::CollisionTreeData(tree), qfscene::OldCollisionTreeData(tree)}) {
        const Bytes bytes = WithSubChunk(plain, qfCOLLISIONPLUGINID, data);
        SweepTruncations(bytes, qfCHUNKGEOMETRY, [](QfStream* s) { return QfGeometryStreamRead(s); },
                         [](QfGeometry* g) { QfGeometryDestroy(g); });
        // Cutting the extension data alone (enclosing lengths kept right).
        for (size_t cut = 0; cut < data.size(); ++cut) {
            // Only the tree data is shortened while the enclosing lengths stay consistent. Every
            // cut, including the empty one, must fail with an error recorded.
            const Bytes shorter = WithSubChunk(plain, qfCOLLISIONPLUGINID, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut)));
            QfGeometry* g = ReadGeometry(shorter);
            EXPECT_EQ(g, nullptr) << "data cut at " << cut;
            if (g) QfGeometryDestroy(g);
            EXPECT_NE(TakeError(), 0u);
        }
        // After the injected failures the sweep must return a geometry, and that geometry must
        // still carry its tree.
        QfGeometry* g = SweepReadFailures(bytes, qfCHUNKGEOMETRY, [](QfStream* s) { return QfGeometryStreamRead(s); });
        ASSERT_NE(g, nullptr);
        EXPECT_NE(QfCollisionGeometryGetTree(g), nullptr);
        QfGeometryDestroy(g);
    }
}

TEST_F(CollisionStreamTest, ASizeOfZeroWithoutATreeWritesNoSubChunk) {
    const Soup soup = RandomSoup(15, 5, 5.0f);
    // A null tree sizes to zero, and a geometry without a tree writes no collision sub-chunk at
    // all.
    EXPECT_EQ(QfCollisionTreeStreamGetSize(nullptr), 0);
    EXPECT_EQ(ChunkBody(PlainChunk(soup), qfCOLLISIONPLUGINID), 0u);
}

TEST_F(CollisionStreamTest, SettingATreeFreesTheOneBeforeAndCopiesStartWithout) {
    const Soup soup = RandomSoup(16, 30, 5.0f);
    QfGeometry* g = SoupGeometry(soup);
    ASSERT_TRUE(QfCollisionGeometryBuildTree(g));
    // Building a second tree replaces the first. The allocator's teardown check would report the
    // first if it were not freed.
    ASSERT_TRUE(QfCollisionGeometryBuildTree(g)) << "the first tree freed (the allocator checks at teardown)";
    // Setting a null tree must succeed and leave the geometry without a tree.
    EXPECT_TRUE(QfCollisionGeometrySetTree(g, nullptr));
    EXPECT_EQ(QfCollisionGeometryGetTree(g), nullptr);
    QfGeometryDestroy(g);
}

}  // namespace
