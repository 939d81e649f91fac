/*
 * Builds small BSP worlds with the scene writer, streams them to bytes, reads them back through
 * QfWorldStreamRead and checks the sectors, boxes, materials and sector-to-world links that come
 * out. Most tests also write the read world back through DescribeWorld and demand byte-identical
 * output, so reading and describing must lose nothing. The fixture fills a three-material list
 * after the base engine is up and empties it before the base tears down; every world written here
 * points at that list. Failure tests patch single 32-bit fields or cut the stream, then check the
 * reported error and that the counting allocator's live total is unchanged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_ids.h"
#include "tests/graphics/plugins/scene_engine.h"
#include "tests/graphics/plugins/world_records.h"
#include "tools/scene_writer/world_writer.h"

namespace {

using qfscene::BspNode;
using qfscene::Bytes;
using qfscene::ChunkWriter;
using qfscene::WorldData;
using qftest::Leaf;
using qftest::SectorsOf;
using qftest::Split;

class WorldTest : public qftest::SceneEngine {
protected:
    void SetUp() override {
        SceneEngine::SetUp();
        QfMaterialListInitialize(&materials);
        // Each material gets a different red channel (0, 80, 160) so the three can be told apart;
        // the local handle is destroyed once it has been appended.
        for (int i = 0; i < 3; ++i) {
            QfMaterial* m = QfMaterialCreate();
            m->color = QfRGBA{static_cast<uint8_t>(80 * i), 1, 2, 255};
            QfMaterialListAppendMaterial(&materials, m);
            QfMaterialDestroy(m);
        }
    }
    void TearDown() override {
        // Undoes SetUp in reverse order, clearing the list before the base fixture tears down.
        QfMaterialListDeinitialize(&materials);
        SceneEngine::TearDown();
    }

    // x split at 0 (left reaches 0.5, right starts at -0.5), each side split
    // on y at 0 (exact): 3 plane and 4 atomic sectors in a [-10, 10] box.
    WorldData FourSectors(uint32_t flags = qfWORLDSECTORSOVERLAP) {
        // Leaves run left-left, left-right, right-left, right-right with materials 0, 1, 2, 0, and
        // each leaf's triangle starts at x = -5 in the left half and x = 5 in the right.
        WorldData w;
        w.flags = flags;
        w.box = QfBBox{{10, 10, 10}, {-10, -10, -10}};
        w.materials = &materials;
        Split(&w.root, 0, 0.0f, 0.5f, -0.5f);
        Split(w.root.left.get(), 4, 0.0f, 0.0f, 0.0f);
        Split(w.root.right.get(), 4, 0.0f, 0.0f, 0.0f);
        Leaf(w.root.left->left.get(), -5, -5, 0);
        Leaf(w.root.left->right.get(), -5, 5, 1);
        Leaf(w.root.right->left.get(), 5, -5, 2);
        Leaf(w.root.right->right.get(), 5, 5, 0);
        return w;
    }

    // EXPECT rather than ASSERT: a failed write is recorded, but the bytes are still returned and
    // the caller goes on to read them.
    static Bytes Write(const WorldData& w) {
        ChunkWriter out;
        EXPECT_TRUE(qfscene::WriteWorld(out, w));
        EXPECT_TRUE(out.complete());
        return out.Take();
    }
    // Hands the bytes to the base fixture's ReadChunk with the world chunk id; the tests expect
    // null back whenever the read fails.
    static QfWorld* Read(const Bytes& bytes) {
        return ReadChunk(bytes, qfCHUNKWORLD, [](QfStream* s) { return QfWorldStreamRead(s); });
    }

    QfMaterialList materials;
};

TEST_F(WorldTest, SingleSectorRootReads) {
    WorldData w;
    w.box = QfBBox{{3, 3, 3}, {-3, -3, -3}};
    w.materials = &materials;
    // One leaf as the root: no plane sectors and one atomic sector holding one triangle of
    // material 1.
    Leaf(&w.root, 0, 0, 1);
    const Bytes bytes = Write(w);
    QfWorld* world = Read(bytes);
    ASSERT_NE(world, nullptr);
    // Pins the object type and render order that a read world reports.
    EXPECT_EQ(world->object.type, 7);
    EXPECT_EQ(world->renderOrder, 2);
    EXPECT_TRUE(world->object.privateFlags & qfWORLDSINGLEMALLOC);
    ASSERT_TRUE(QfSectorIsAtomic(world->rootSector));
    auto* sector = reinterpret_cast<QfWorldSector*>(world->rootSector);
    EXPECT_EQ(sector->numTriangles, 1);
    EXPECT_EQ(sector->boundingBox.maximum.x, 3.0f);
    EXPECT_EQ(sector->boundingBox.minimum.z, -3.0f);
    ASSERT_NE(sector->mesh, nullptr);
    ASSERT_EQ(sector->mesh->numMeshes, 1);
    // The mesh's material must be the world's own entry 1, the index the leaf's triangle was
    // given.
    EXPECT_EQ(QfMeshHeaderGetMeshes(sector->mesh)[0].material, world->matList.materials[1]);
    // Describing the read world and writing it again must give back exactly the bytes that were
    // read.
    EXPECT_EQ(Write(qfscene::DescribeWorld(world)), bytes);
    EXPECT_EQ(QfWorldSectorGetWorld(sector), world);
    EXPECT_EQ(QfWorldDestroy(world), 1);
}

TEST_F(WorldTest, FourSectorsGetTheirBoxesAndWorld) {
    const Bytes bytes = Write(FourSectors());
    QfWorld* world = Read(bytes);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(Write(qfscene::DescribeWorld(world)), bytes);
    // Sectors come back in FourSectors' leaf order, which the box table below follows.
    const auto sectors = SectorsOf(world);
    ASSERT_EQ(sectors.size(), 4u);
    // Left of x reaches 0.5, right of x starts at -0.5; y splits exactly.
    const QfBBox want[4] = {
        {{0.5f, 0, 10}, {-10, -10, -10}},
        {{0.5f, 10, 10}, {-10, 0, -10}},
        {{10, 0, 10}, {-0.5f, -10, -10}},
        {{10, 10, 10}, {-0.5f, 0, -10}},
    };
    for (int i = 0; i < 4; ++i) {
        // For sector 0, x runs from the world minimum -10 up to the left extent 0.5, and y runs
        // from -10 up to the exact split 0.
        const QfBBox& got = sectors[i]->boundingBox;
        EXPECT_EQ(got.maximum.x, want[i].maximum.x) << i;
        EXPECT_EQ(got.maximum.y, want[i].maximum.y) << i;
        EXPECT_EQ(got.maximum.z, want[i].maximum.z) << i;
        EXPECT_EQ(got.minimum.x, want[i].minimum.x) << i;
        EXPECT_EQ(got.minimum.y, want[i].minimum.y) << i;
        EXPECT_EQ(got.minimum.z, want[i].minimum.z) << i;
        EXPECT_EQ(QfWorldSectorGetWorld(sectors[i]), world) << i;
        // The tight box follows the leaf's triangle, not the plane, so its minimum x is the
        // triangle's first vertex: -5 on the left, 5 on the right.
        EXPECT_EQ(sectors[i]->tightBoundingBox.minimum.x, i < 2 ? -5.0f : 5.0f) << i;
    }
    // The mesh of sector 3 names world material 2.
    EXPECT_EQ(QfMeshHeaderGetMeshes(sectors[2]->mesh)[0].material, world->matList.materials[2]);
    // A second world: each sector still finds its own.
    QfWorld* other = Read(bytes);
    ASSERT_NE(other, nullptr);
    for (QfWorldSector* s : SectorsOf(other)) EXPECT_EQ(QfWorldSectorGetWorld(s), other);
    // Reading the second world must not redirect the first world's sectors.
    for (QfWorldSector* s : sectors) EXPECT_EQ(QfWorldSectorGetWorld(s), world);
    QfWorldDestroy(other);
    QfWorldDestroy(world);
}

TEST_F(WorldTest, WithoutSeparateExtentsBothAreThePlaneValue) {
    // Flags 0 drops the overlap flag, so the 0.5 and -0.5 extents are not kept and both sides take
    // the plane value 0; sector 0 then ends at x = 0.
    QfWorld* world = Read(Write(FourSectors(0)));
    ASSERT_NE(world, nullptr);
    auto* root = reinterpret_cast<QfPlaneSector*>(world->rootSector);
    EXPECT_EQ(root->leftValue, 0.0f);
    EXPECT_EQ(root->rightValue, 0.0f);
    EXPECT_EQ(SectorsOf(world)[0]->boundingBox.maximum.x, 0.0f);
    QfWorldDestroy(world);
}

TEST_F(WorldTest, OldAndNewTriangleOrderGiveTheSameTriangles) {
    WorldData w = FourSectors();
    QfWorld* current = Read(Write(w));
    // Only the sector stamp changes between the two writes, so the two worlds can differ only in
    // the triangle layout the writer chose.
    w.sectorStamp = QfChunkStampEncode(0x36001, 0);
    const Bytes old = Write(w);
    QfWorld* older = Read(old);
    ASSERT_NE(current, nullptr);
    ASSERT_NE(older, nullptr);
    const auto a = SectorsOf(current), b = SectorsOf(older);
    // Every sector must agree triangle by triangle on all three vertex indices and on the material
    // index.
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i]->numTriangles, b[i]->numTriangles);
        for (int t = 0; t < a[i]->numTriangles; ++t) {
            EXPECT_EQ(a[i]->triangles[t].vertIndex[0], b[i]->triangles[t].vertIndex[0]);
            EXPECT_EQ(a[i]->triangles[t].vertIndex[1], b[i]->triangles[t].vertIndex[1]);
            EXPECT_EQ(a[i]->triangles[t].vertIndex[2], b[i]->triangles[t].vertIndex[2]);
            EXPECT_EQ(a[i]->triangles[t].matIndex, b[i]->triangles[t].matIndex);
        }
    }
    // Typed from the layout: the old stream triangle is (material, 0, 1, 2).
    EXPECT_EQ(a[2]->triangles[0].matIndex, 2);
    // The third leaf's only triangle was written as material 2 with vertices 0, 1, 2, so its
    // middle index is 1.
    EXPECT_EQ(a[2]->triangles[0].vertIndex[1], 1);
    QfWorldDestroy(current);
    QfWorldDestroy(older);
}

TEST_F(WorldTest, GeneratedWorldsRoundTrip) {
    const uint32_t flagSets[] = {0, qfGEOMETRYNORMALS | qfGEOMETRYPRELIT, 0x00020000, qfGEOMETRYTRISTRIP | qfGEOMETRYTEXTURED};
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        // seed % 5 is the depth and seed % 4 picks the flag set; seed 7 gives depth 2 and the
        // third flag set.
        WorldData w = qfscene::GenerateWorld(seed, static_cast<int32_t>(seed % 5), flagSets[seed % 4], 3, 20.0f);
        w.materials = &materials;
        const Bytes bytes = Write(w);
        QfWorld* world = Read(bytes);
        ASSERT_NE(world, nullptr) << seed;
        EXPECT_EQ(Write(qfscene::DescribeWorld(world)), bytes) << seed;
        // A depth of d yields 2^d sectors: seed 7 has depth 2 and expects 4.
        EXPECT_EQ(SectorsOf(world).size(), size_t{1} << (seed % 5)) << seed;
        QfWorldDestroy(world);
    }
}

TEST_F(WorldTest, EveryCutFailsWithoutLeaving) {
    WorldData w = qfscene::GenerateWorld(5, 2, qfGEOMETRYNORMALS | qfGEOMETRYPRELIT | qfGEOMETRYTEXTURED, 3, 10.0f);
    w.materials = &materials;
    // The base fixture's sweep gets the full bytes, the reader and a destroyer for any world that
    // does come back.
    SweepTruncations(Write(w), qfCHUNKWORLD, [](QfStream* s) { return QfWorldStreamRead(s); },
                     [](QfWorld* world) { QfWorldDestroy(world); });
}

TEST_F(WorldTest, EveryFailingAllocationLeavesNothing) {
    const Bytes bytes = Write(FourSectors());
    // The world the sweep returns must still describe back to the same bytes.
    QfWorld* world = SweepReadFailures(bytes, qfCHUNKWORLD, [](QfStream* s) { return QfWorldStreamRead(s); });
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(Write(qfscene::DescribeWorld(world)), bytes);
    QfWorldDestroy(world);
}

TEST_F(WorldTest, ContradictingDataIsRefusedBeforeAnythingIsCarved) {
    const Bytes bytes = Write(FourSectors());
    const size_t head = 24;  // the world struct's body
    // The first plane sector's struct body, and the first atomic sector's.
    const size_t plane = ChunkBody(bytes, qfCHUNKPLANESECTOR) + 12;
    const size_t sector = ChunkBody(bytes, qfCHUNKATOMICSECTOR) + 12;
    ASSERT_GT(plane, head);
    ASSERT_GT(sector, plane);
    // Each case writes one 32-bit value at a byte offset and names the error the read must report.
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
        uint32_t error;
    } cases[] = {
        {"offset 32 positive", head + 32, 1, qfERRCHUNKVERSION},
        {"fewer triangles than the sectors hold", head + 16, 3, qfERRWORLDBADDATA},
        {"fewer vertices than the sectors hold", head + 20, 11, qfERRWORLDBADDATA},
        {"fewer plane sectors", head + 24, 2, qfERRWORLDBADDATA},
        {"fewer atomic sectors", head + 28, 3, qfERRWORLDBADDATA},
        {"negative triangles", head + 16, -1, qfERRWORLDBADDATA},
        {"no plane sector for a plane root", head + 24, 0, qfERRWORLDBADDATA},
        {"plane type 2", plane, 2, qfERRWORLDBADDATA},
        {"plane type 12", plane, 12, qfERRWORLDBADDATA},
        {"plane type -4", plane, -4, qfERRWORLDBADDATA},
        {"sector triangles past the totals", sector + 4, 0x7FFF, qfERRWORLDBADDATA},
        {"sector vertices past the totals", sector + 8, 200, qfERRWORLDBADDATA},
        {"sector window past the list", sector, 3, qfERRWORLDBADDATA},
        {"negative sector vertices", sector + 8, -3, qfERRWORLDBADDATA},
        {"triangle vertex past the sector", sector + 44 + 36, 3, qfERRWORLDBADDATA},
        {"triangle material past the list", sector + 44 + 36 + 4, 0x00050002, qfERRWORLDBADDATA},
    };
    // FourSectors holds 4 triangles, 12 vertices, 3 plane and 4 atomic sectors, so the values 3,
    // 11, 2 and 3 at head + 16 through head + 28 each fall one short of what the sectors hold.
    // Every read must fail with its own error and leave the live allocation count where it was.
    for (const Case& c : cases) {
        const int64_t live = QfCountingAllocator::live;
        EXPECT_EQ(Read(Patched(bytes, c.offset, c.value)), nullptr) << c.what;
        EXPECT_EQ(TakeError(), c.error) << c.what;
        EXPECT_EQ(QfCountingAllocator::live, live) << c.what;
    }
}

TEST_F(WorldTest, TotalsTheStreamCannotHoldSizeNoBlock) {
    // A level of a few hundred bytes whose header claims millions of
    // vertices, triangles or sectors is refused before its block is sized.
    const Bytes bytes = Write(FourSectors());
    const size_t head = 24;
    const struct {
        const char* what;
        size_t offset;
        int32_t value;
    } cases[] = {
        {"60,000,000 vertices", head + 20, 60000000},
        {"2^31-1 triangles", head + 16, INT32_MAX},
        {"a flipped bit in the plane count", head + 24, 3 | 0x10000000},
        {"a flipped bit in the atomic count", head + 28, 4 | 0x08000000},
    };
    // The flipped-bit cases keep the true count in the low bits: 3 | 0x10000000 claims 268,435,459
    // plane sectors.
    for (const auto& c : cases) {
        const int64_t first = QfCountingAllocator::allocations;
        const int64_t live = QfCountingAllocator::live;
        EXPECT_EQ(Read(Patched(bytes, c.offset, c.value)), nullptr) << c.what;
        EXPECT_EQ(TakeError(), qfERRWORLDBADDATA) << c.what;
        // No single allocation since the read began may reach 64 KiB, whereas 60,000,000 vertices
        // of three floats each would need about 720 MB.
        EXPECT_LT(QfCountingAllocator::LargestSince(first), size_t{64 * 1024}) << c.what;
        EXPECT_EQ(QfCountingAllocator::live, live) << c.what;
    }
}

TEST_F(WorldTest, NativeWorldsCheckTheirSectorCountsToo) {
    // Native sectors carry no arrays here: only the counts guard the totals.
    const Bytes bytes = Write(FourSectors(qfWORLDSECTORSOVERLAP | qfGEOMETRYNATIVE));
    QfWorld* world = Read(bytes);
    ASSERT_NE(world, nullptr);
    // With the native flag each sector keeps its triangle count but has no vertex array.
    for (QfWorldSector* s : SectorsOf(world)) {
        EXPECT_EQ(s->numTriangles, 1);
        EXPECT_EQ(s->vertices, nullptr);
    }
    QfWorldDestroy(world);
    // Offsets 16 and 20 hold the triangle and vertex totals, and 3 is below both the 4 triangles
    // and the 12 vertices the sectors count.
    for (size_t field : {size_t{16}, size_t{20}}) {
        EXPECT_EQ(Read(Patched(bytes, 24 + field, 3)), nullptr) << field;
        EXPECT_EQ(TakeError(), qfERRWORLDBADDATA) << field;
    }
}

TEST_F(WorldTest, ABspDeeperThanTheStacksIsRefused) {
    // A chain of plane sectors, each with a leaf on its left.
    auto chain = [&](int32_t depth) {
        WorldData w;
        w.flags = qfWORLDSECTORSOVERLAP;
        w.box = QfBBox{{100, 100, 100}, {-100, -100, -100}};
        BspNode* node = &w.root;
        for (int32_t i = 0; i < depth; ++i) {
            // Each level adds a plane sector whose left child is a leaf with no triangles; depth 2
            // gives planes at 0 and 1 and three leaves.
            Split(node, 0, float(i), float(i), float(i));
            node->left->leaf = true;
            node = node->right.get();
        }
        node->leaf = true;
        return Write(w);
    };
    // A chain of exactly the maximum depth still reads, with one more sector than it has planes.
    QfWorld* deepest = Read(chain(qfWORLDMAXBSPDEPTH));
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(SectorsOf(deepest).size(), size_t{qfWORLDMAXBSPDEPTH} + 1);
    QfWorldDestroy(deepest);
    const int64_t live = QfCountingAllocator::live;
    // One level past the maximum is refused as bad data and leaves the live count unchanged.
    EXPECT_EQ(Read(chain(qfWORLDMAXBSPDEPTH + 1)), nullptr);
    EXPECT_EQ(TakeError(), qfERRWORLDBADDATA);
    EXPECT_EQ(QfCountingAllocator::live, live);
}

}  // namespace
