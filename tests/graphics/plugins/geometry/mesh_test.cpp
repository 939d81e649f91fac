/*
 * Tests how a mesh builder's triangles become a mesh header holding one mesh per material, as
 * lists or strips. The tests cover transparent materials placed after opaque ones, triangles that
 * share vertices spread over passes, serial numbers, builder growth and out-of-memory failures,
 * and writing and reading headers against a material list. MeshTest releases every material made
 * through Material() at teardown. Its Builder passes each material's position in the given order
 * as the triangle's material index. A successful QfMeshBuild takes the builder, so tests hand it
 * fresh builders and destroy only one whose build failed. MeshStreamTest adds a list holding a_ at
 * index 0 and b_ at index 1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/streams/stream.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/geometry/mesh_module.h"
#include "graphics/plugins/world/world_ids.h"
#include "tests/graphics/plugins/scene_engine.h"

namespace {

using qfscene::Bytes;
using qfscene::ChunkWriter;
using Triangle = std::array<uint16_t, 3>;

class MeshTest : public qftest::SceneEngine {
protected:
    void TearDown() override {
        for (QfMaterial* m : materials_) QfMaterialDestroy(m);
        SceneEngine::TearDown();
    }
    // An alpha below 255 is what these tests use to make a material transparent.
    QfMaterial* Material(uint8_t alpha = 255) {
        QfMaterial* m = QfMaterialCreate();
        m->color.alpha = alpha;
        materials_.push_back(m);
        return m;
    }
    static QfMeshBuilder* Builder(const std::vector<std::pair<Triangle, QfMaterial*>>& triangles,
                                  const std::vector<QfMaterial*>& order) {
        QfMeshBuilder* builder = QfMeshBuilderCreate(0);
        for (const auto& [t, m] : triangles) {
            // A material missing from order gets the index order.size().
            const auto index = static_cast<uint16_t>(std::find(order.begin(), order.end(), m) - order.begin());
            EXPECT_NE(QfMeshBuilderAddTriangle(builder, m, t[0], t[1], t[2], index, 0, 0, 0), nullptr);
        }
        return builder;
    }
    static std::vector<uint16_t> Indices(const QfMesh& mesh) {
        return std::vector<uint16_t>(mesh.indices, mesh.indices + mesh.numIndices);
    }
    std::vector<QfMaterial*> materials_;
};

TEST_F(MeshTest, EmptyBuilderGivesTheSharedEmptyHeader) {
    // The builder is made with room for 4 triangles but holds none. Both empty builds give back
    // the shared empty header, and destroying that header returns 1.
    QfMeshHeader* header = QfMeshBuild(QfMeshBuilderCreate(4), false);
    EXPECT_EQ(header, QfMeshHeaderGetEmpty());
    EXPECT_EQ(header->numMeshes, 0);
    EXPECT_EQ(header->totalIndicesInMesh, 0u);
    EXPECT_EQ(QfMeshHeaderDestroy(header), 1);
    EXPECT_EQ(QfMeshBuild(QfMeshBuilderCreate(0), true), QfMeshHeaderGetEmpty());
    EXPECT_EQ(QfMeshBuild(nullptr, false), nullptr);
}

TEST_F(MeshTest, TransparentMaterialsComeAfterOpaqueOnesEvenWhenSeenFirst) {
    QfMaterial* glass = Material(128);
    QfMaterial* stone = Material();
    const std::vector<QfMaterial*> order = {glass, stone};
    // glass is seen first and has the lower index, yet it ends up in the second mesh because its
    // alpha of 128 makes it transparent.
    QfMeshHeader* header = QfMeshBuild(Builder({{{0, 1, 2}, glass}, {{3, 4, 5}, stone}, {{6, 7, 8}, glass}}, order), false);
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->numMeshes, 2);
    EXPECT_EQ(header->flags, qfMESHHEADERTRILIST);
    EXPECT_EQ(header->totalIndicesInMesh, 9u);
    const QfMesh* meshes = QfMeshHeaderGetMeshes(header);
    EXPECT_EQ(meshes[0].material, stone);
    EXPECT_EQ(meshes[1].material, glass);
    // Within a material, triangles keep their input order: the first and third input triangles.
    EXPECT_EQ(Indices(meshes[1]), (std::vector<uint16_t>{0, 1, 2, 6, 7, 8}));
    QfMeshHeaderDestroy(header);
}

TEST_F(MeshTest, TrianglesSharingVerticesAreSpreadOverPasses) {
    QfMaterial* m = Material();
    // A and B share vertex 0; C shares nothing: the first pass places A and
    // C, the second B.
    QfMeshHeader* header = QfMeshBuild(Builder({{{0, 1, 2}, m}, {{0, 3, 4}, m}, {{5, 6, 7}, m}}, {m}), false);
    ASSERT_NE(header, nullptr);
    // Pass one places A and C, and pass two places B.
    EXPECT_EQ(Indices(QfMeshHeaderGetMeshes(header)[0]), (std::vector<uint16_t>{0, 1, 2, 5, 6, 7, 0, 3, 4}));
    QfMeshHeaderDestroy(header);
    // Four around one vertex: one per pass, order kept; disjoint ones keep
    // their order too.
    header = QfMeshBuild(Builder({{{9, 1, 2}, m}, {{3, 9, 4}, m}, {{5, 6, 9}, m}, {{9, 7, 8}, m}}, {m}), false);
    EXPECT_EQ(Indices(QfMeshHeaderGetMeshes(header)[0]),
              (std::vector<uint16_t>{9, 1, 2, 3, 9, 4, 5, 6, 9, 9, 7, 8}));
    QfMeshHeaderDestroy(header);
}

TEST_F(MeshTest, HeadersBuiltOneAfterTheOtherHaveConsecutiveSerials) {
    QfMaterial* m = Material();
    QfMeshHeader* a = QfMeshBuild(Builder({{{0, 1, 2}, m}}, {m}), false);
    QfMeshHeader* b = QfMeshBuild(Builder({{{0, 1, 2}, m}}, {m}), true);
    ASSERT_TRUE(a && b);
    // Serials are 16-bit, so the cast lets the check pass across a wraparound, for example 0xFFFF
    // followed by 0.
    EXPECT_EQ(static_cast<uint16_t>(a->serialNum + 1), b->serialNum);
    QfMeshHeaderDestroy(a);
    QfMeshHeaderDestroy(b);
}

TEST_F(MeshTest, BuilderGrowsAsTrianglesComeAndFailsCleanly) {
    QfMeshBuilder* builder = QfMeshBuilderCreate(0);
    QfMaterial* m = Material();
    for (int i = 0; i < 1000; ++i) ASSERT_NE(QfMeshBuilderAddTriangle(builder, m, 0, 1, 2, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(builder->count, 1000);
    // 1000 triangles fit in at most twice that capacity.
    EXPECT_LE(builder->capacity, 2000);
    const int32_t capacity = builder->capacity;
    while (builder->count < capacity) QfMeshBuilderAddTriangle(builder, m, 0, 1, 2, 0, 0, 0, 0);
    FailAllocation(1);
    // The growth runs while allocation failure is switched on. The add returns null, reports out
    // of memory and leaves the count at capacity.
    EXPECT_EQ(QfMeshBuilderAddTriangle(builder, m, 0, 1, 2, 0, 0, 0, 0), nullptr);
    FailAllocation(0);
    EXPECT_EQ(TakeError(), qfERRNOMEMORY);
    EXPECT_EQ(builder->count, capacity);
    QfMeshBuilderDestroy(builder);
}

TEST_F(MeshTest, FailedBuildLeavesTheBuilderToTheCaller) {
    QfMaterial* m = Material();
    QfMeshBuilder* builder = Builder({{{0, 1, 2}, m}, {{0, 3, 4}, m}}, {m});
    // Both the list build and the strip build must fail without consuming the builder or dropping
    // its triangles.
    for (bool strips : {false, true}) {
        FailAllocation(1);
        EXPECT_EQ(QfMeshBuild(builder, strips), nullptr);
        FailAllocation(0);
        EXPECT_EQ(TakeError(), qfERRNOMEMORY);
        EXPECT_EQ(builder->count, 2);
    }
    QfMeshBuilderDestroy(builder);
}

// The multiset of triangles per material survives the list build, whatever
// the order inside a material.
TEST_F(MeshTest, ListBuildKeepsEveryTriangleWithItsMaterial) {
    // A fixed seed makes every round repeatable. Materials two and four have alphas 100 and 3, so
    // they are transparent.
    std::mt19937 random(36);
    std::vector<QfMaterial*> order = {Material(), Material(100), Material(), Material(3)};
    for (int round = 0; round < 20; ++round) {
        std::map<QfMaterial*, std::vector<Triangle>> expected;
        std::vector<std::pair<Triangle, QfMaterial*>> input;
        const int count = 1 + static_cast<int>(random() % 200);
        for (int i = 0; i < count; ++i) {
            // Vertices are drawn independently, so a triangle may repeat a vertex, and the list
            // build keeps such triangles too.
            const Triangle t = {static_cast<uint16_t>(random() % 40), static_cast<uint16_t>(random() % 40),
                                static_cast<uint16_t>(random() % 40)};
            QfMaterial* m = order[random() % order.size()];
            input.push_back({t, m});
            expected[m].push_back(t);
        }
        QfMeshHeader* header = QfMeshBuild(Builder(input, order), false);
        ASSERT_NE(header, nullptr);
        std::map<QfMaterial*, std::vector<Triangle>> got;
        const QfMesh* meshes = QfMeshHeaderGetMeshes(header);
        bool transparentSeen = false;
        for (uint32_t i = 0; i < header->numMeshes; ++i) {
            EXPECT_FALSE(got.count(meshes[i].material)) << "one mesh per material";
            const bool transparent = QfMaterialIsTransparent(meshes[i].material);
            // Once a transparent mesh has appeared, an opaque one must not follow it.
            EXPECT_FALSE(transparentSeen && !transparent) << "opaque after transparent";
            transparentSeen = transparentSeen || transparent;
            for (uint32_t k = 0; k < meshes[i].numIndices; k += 3) {
                got[meshes[i].material].push_back({meshes[i].indices[k], meshes[i].indices[k + 1], meshes[i].indices[k + 2]});
            }
        }
        // Both sides are sorted because only the multiset per material must match, not the order
        // inside a mesh.
        for (auto& [m, list] : expected) std::sort(list.begin(), list.end());
        for (auto& [m, list] : got) std::sort(list.begin(), list.end());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(header->totalIndicesInMesh, 3u * count);
        QfMeshHeaderDestroy(header);
    }
}

class MeshStreamTest : public MeshTest {
protected:
    void SetUp() override {
        MeshTest::SetUp();
        // The list holds a_ at index 0 and b_ at index 1. These are the material indices that
        // writing records and reading resolves.
        QfMaterialListInitialize(&list_);
        a_ = Material();
        b_ = Material();
        QfMaterialListAppendMaterial(&list_, a_);
        QfMaterialListAppendMaterial(&list_, b_);
    }
    void TearDown() override {
        QfMaterialListDeinitialize(&list_);
        MeshTest::TearDown();
    }
    Bytes Write(const QfMeshHeader* header, bool native) {
        ChunkWriter out;
        // After the write, the byte count must equal the size QfMeshHeaderStreamGetSize predicted
        // for the same native flag.
        out.Engine([&](QfStream* s) { return QfMeshHeaderStreamWrite(s, header, &list_, native) != nullptr; });
        EXPECT_EQ(out.size(), static_cast<size_t>(QfMeshHeaderStreamGetSize(header, native)));
        return out.Take();
    }
    // The sub-chunk length is the whole byte count. vertices bounds the vertex indices: with the
    // default 100, index 99 is accepted and 100 is refused.
    QfMeshHeader* Read(Bytes bytes, bool native, int32_t vertices = 100) {
        const auto length = static_cast<int32_t>(bytes.size());
        return ReadThrough(std::move(bytes), [&](QfStream* s) {
            return QfMeshHeaderStreamRead(s, length, &list_, native, vertices);
        });
    }
    // Each word is written as four bytes, so tests can state a chunk body word by word.
    static Bytes Words(const std::vector<uint32_t>& words) {
        ChunkWriter out;
        for (uint32_t w : words) out.U32(w);
        return out.Take();
    }
    QfMaterialList list_{};
    QfMaterial* a_ = nullptr;
    QfMaterial* b_ = nullptr;
};

TEST_F(MeshStreamTest, WriteReadWriteGivesEqualBytes) {
    QfMeshHeader* header = QfMeshBuild(Builder({{{0, 1, 2}, b_}, {{2, 1, 3}, a_}, {{70, 1, 99}, b_}}, {a_, b_}), false);
    ASSERT_NE(header, nullptr);
    for (bool native : {false, true}) {
        const Bytes first = Write(header, native);
        QfMeshHeader* read = Read(first, native);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->numMeshes, 2);
        EXPECT_EQ(read->totalIndicesInMesh, 9u);
        EXPECT_EQ(read->firstMeshOffset, 0u);
        // A header that is read gets a serial of its own.
        EXPECT_NE(read->serialNum, header->serialNum);
        const QfMesh* meshes = QfMeshHeaderGetMeshes(read);
        // a_ comes first, as the list put it at index 0, even though b_'s triangle was added
        // first.
        EXPECT_EQ(meshes[0].material, a_);
        EXPECT_EQ(meshes[1].material, b_);
        if (!native) {
            // Only the non-native form is checked index by index; in native form, only rewriting
            // to the same bytes is checked.
            EXPECT_EQ(Indices(meshes[1]), Indices(QfMeshHeaderGetMeshes(header)[1]));
        }
        EXPECT_EQ(Write(read, native), first);
        QfMeshHeaderDestroy(read);
    }
    QfMeshHeaderDestroy(header);
}

TEST_F(MeshStreamTest, MaterialMissingFromTheListIsWrittenAsZero) {
    QfMaterial* stray = Material();
    QfMeshHeader* header = QfMeshBuild(Builder({{{0, 1, 2}, stray}}, {stray}), false);
    const Bytes bytes = Write(header, false);
    // Words in order: flags 0, one mesh, 3 indices in total, then for the mesh its 3 indices,
    // material index 0 (stray is not in the list), and the vertex indices 0, 1, 2.
    EXPECT_EQ(bytes, Words({0, 1, 3, 3, 0, 0, 1, 2}));
    QfMeshHeaderDestroy(header);
}

TEST_F(MeshStreamTest, ContradictoryHeadersAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        bool native;
    } cases[] = {
        {"mesh count beyond 16 bits", {0, 0x10000, 0}, true},
        {"counts beyond the sub-chunk", {0, 1, 3, 3, 0}, false},
        {"counts not summing to the total", {0, 2, 6, 3, 0, 0, 1, 2, 2, 1, 0, 1, 2}, false},
        {"material index outside the list", {0, 1, 3, 3, 2, 0, 1, 2}, false},
        {"vertex index beyond the vertices", {0, 1, 3, 3, 0, 0, 1, 100}, false},
        {"vertex index beyond 16 bits", {0, 1, 3, 3, 0, 0, 1, 0x10001}, false},
        {"shorter than its fields", {0, 0}, false},
    };
    for (const Case& c : cases) {
        const int64_t live = QfCountingAllocator::live;
        EXPECT_EQ(Read(Words(c.words), c.native), nullptr) << c.name;
        EXPECT_NE(TakeError(), 0u) << c.name;
        EXPECT_EQ(QfCountingAllocator::live, live) << c.name;
    }
}

TEST_F(MeshStreamTest, ReadsSurviveEveryCutAndFailingAllocation) {
    QfMeshHeader* header = QfMeshBuild(Builder({{{0, 1, 2}, b_}, {{2, 1, 3}, a_}}, {a_, b_}), false);
    const Bytes bytes = Write(header, false);
    QfMeshHeaderDestroy(header);
    // Every prefix must fail, because the declared length stays that of the full bytes.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        const int64_t live = QfCountingAllocator::live;
        // The sub-chunk length is the whole; the stream ends early.
        const auto length = static_cast<int32_t>(bytes.size());
        QfMeshHeader* read = ReadThrough(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut)),
                                         [&](QfStream* s) { return QfMeshHeaderStreamRead(s, length, &list_, false, 4); });
        EXPECT_EQ(read, nullptr) << cut;
        EXPECT_NE(TakeError(), 0u) << cut;
        EXPECT_EQ(QfCountingAllocator::live, live) << cut;
    }
    QfMeshHeader* read = nullptr;
    // Returns true once a read succeeds. The loop leaves read holding that header.
    SweepAllocationFailures([&](int64_t) {
        read = Read(bytes, false, 4);
        return read != nullptr;
    });
    ASSERT_NE(read, nullptr);
    QfMeshHeaderDestroy(read);
}

}  // namespace
