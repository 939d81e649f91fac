/*
 * Tests how geometries are created, written as chunks, read back and shared. MakeGeometry fills
 * every vertex field the flags allow with distinct values, Write runs the scene writer, and Read
 * passes the bytes to QfGeometryStreamRead through ReadChunk, so round trips can compare whole
 * byte strings. HandChunk wraps raw struct words in a geometry chunk with a material list and an
 * empty extension, letting refusal tests state every count and flag by hand. Those tests check the
 * reported error and the counting allocator's live total and largest request.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/maths/vector.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/world/world_ids.h"
#include "tests/graphics/plugins/scene_engine.h"
#include "tools/scene_writer/scene_writers.h"

namespace {

using qfscene::Bytes;
using qfscene::ChunkWriter;

class GeometryTest : public qftest::SceneEngine {
protected:
    // Two quads of four vertices each, two materials, every vertex field set
    // to distinct values; triangle indices are asymmetric so any swap shows.
    static QfGeometry* MakeGeometry(uint32_t flags, int32_t morphTargets = 1) {
        // Eight vertices and four triangles. If create fails, the EXPECT records it and nothing
        // further is touched.
        QfGeometry* g = QfGeometryCreate(8, 4, flags);
        EXPECT_NE(g, nullptr);
        if (!g) return nullptr;
        if (morphTargets > 1) {
            // AddMorphTargets returns 1 on success, so a failure to add the extra targets is
            // reported here.
            EXPECT_EQ(QfGeometryAddMorphTargets(g, morphTargets - 1), 1);
        }
        QfMaterial* red = QfMaterialCreate();
        QfMaterial* blue = QfMaterialCreate();
        red->color = QfRGBA{255, 0, 0, 255};
        blue->color = QfRGBA{0, 0, 255, 255};
        // Triangles 0 and 1 cover vertices 0 to 3 and take red. Triangles 2 and 3 cover vertices 4
        // to 7 and take blue, giving one mesh per material after unlocking.
        const uint16_t tris[4][3] = {{0, 1, 2}, {2, 1, 3}, {4, 6, 5}, {7, 5, 6}};
        for (int t = 0; t < 4; ++t) {
            QfGeometryTriangleSetVertexIndices(g, &g->triangles[t], tris[t][0], tris[t][1], tris[t][2]);
            QfGeometryTriangleSetMaterial(g, &g->triangles[t], t < 2 ? red : blue);
        }
        QfMaterialDestroy(red);
        QfMaterialDestroy(blue);
        for (int v = 0; v < 8; ++v) {
            // Only the red channel varies, and it holds the vertex number.
            if (g->preLitLum) g->preLitLum[v] = QfRGBA{static_cast<uint8_t>(v), 2, 3, 4};
            // Set s of vertex v gets (v + 0.5s, -v - 0.25), for example (3.5, -3.25) for vertex 3
            // in set 1.
            for (int s = 0; s < g->numTexCoordSets; ++s) g->texCoords[s][v] = QfTexCoords{v + 0.5f * s, -v - 0.25f};
            for (int m = 0; m < g->numMorphTargets; ++m) {
                // Target m shifts x by m, so vertex 5 of target 1 lands at (2, 0, 2). Normals get
                // z = 1 + v, which the morph-target test reads back as 6 for vertex 5.
                g->morphTarget[m].verts[v] = QfVector3{float(v % 2) + m, float(v / 2 % 2), float(v / 4) * 2.0f};
                if (g->morphTarget[m].normals) g->morphTarget[m].normals[v] = QfVector3{0, 0, 1.0f + v};
            }
        }
        for (int m = 0; m < g->numMorphTargets; ++m) {
            QfMorphTargetCalcBoundingSphere(&g->morphTarget[m], &g->morphTarget[m].boundingSphere);
        }
        // Unlock returns the geometry on success and builds the mesh header that the lock test
        // inspects.
        EXPECT_EQ(QfGeometryUnlock(g), g);
        return g;
    }
    static Bytes Write(const QfGeometry* g) {
        ChunkWriter out;
        EXPECT_TRUE(qfscene::WriteGeometry(out, g));
        return out.Take();
    }
    // Reads bytes made by Write or HandChunk through ReadChunk, giving qfCHUNKGEOMETRY as the
    // chunk type.
    static QfGeometry* Read(const Bytes& bytes) {
        return ReadChunk(bytes, qfCHUNKGEOMETRY, [](QfStream* s) { return QfGeometryStreamRead(s); });
    }
    // A geometry chunk from a hand-written struct body, an empty material
    // list and no extensions.
    static Bytes HandChunk(const std::vector<uint32_t>& words, int32_t materials = 0) {
        ChunkWriter out;
        // The geometry chunk's 12-byte header comes first and the struct's header next. The struct
        // words therefore start at byte 24, and the struct's length field sits at byte 16.
        out.Begin(qfCHUNKGEOMETRY).Begin(qfCHUNKSTRUCT);
        for (uint32_t w : words) out.U32(w);
        out.End();
        QfMaterialList list;
        QfMaterialListInitialize(&list);
        // Each material is a fresh default one, so a case may give triangles material indices up
        // to materials - 1.
        for (int32_t i = 0; i < materials; ++i) {
            QfMaterial* m = QfMaterialCreate();
            QfMaterialListAppendMaterial(&list, m);
            QfMaterialDestroy(m);
        }
        qfscene::WriteMaterialList(out, &list);
        QfMaterialListDeinitialize(&list);
        // The first End closes the empty extension chunk and the second closes the geometry chunk.
        out.Begin(qfCHUNKEXTENSION).End().End();
        return out.Take();
    }
};

// Each row gives the flags passed to create, the flags kept and the texture-set count. 0x04 alone
// means one set and 0x80 two; with both, 0x80 is kept and 0x04 dropped. A count in the third byte
// overrides both: 0x00030000 is kept as 0x80 with three sets, and 0x00010000 | 0x80 becomes 0x04
// with one. The top four bits are dropped.
TEST_F(GeometryTest, CreateKeepsTheFlagsTheRecordHolds) {
    struct Case {
        uint32_t given;
        uint32_t stored;
        int32_t sets;
    } cases[] = {
        {0x00, 0x00, 0},
        {0x04, 0x04, 1},
        {0x80, 0x80, 2},
        {0x84, 0x80, 2},
        {0x00030000, 0x80, 3},
        {0x00010000 | 0x80, 0x04, 1},
        {0x00080000, 0x80, 8},
        {0xFF | 0x0F000000, 0x7B | 0x0F000000 | 0x80, 2},
        {0x01000000, 0x01000000, 0},
        {0xF0000000, 0x00, 0},
    };
    // Whatever the flags, a new geometry has one reference, one morph target and no mesh. The
    // triangle and texture arrays are absent only when qfGEOMETRYNATIVE is given.
    for (const Case& c : cases) {
        QfGeometry* g = QfGeometryCreate(3, 1, c.given);
        ASSERT_NE(g, nullptr) << std::hex << c.given;
        EXPECT_EQ(g->flags, c.stored) << std::hex << c.given;
        EXPECT_EQ(g->numTexCoordSets, c.sets) << std::hex << c.given;
        EXPECT_EQ(g->refCount, 1);
        EXPECT_EQ(g->numMorphTargets, 1);
        EXPECT_EQ(g->mesh, nullptr);
        EXPECT_EQ(g->object.type, qfOBJECTTYPEGEOMETRY);
        EXPECT_EQ(g->triangles == nullptr, (c.given & qfGEOMETRYNATIVE) != 0);
        if (g->triangles) {
            EXPECT_EQ(g->triangles[0].matIndex, qfTRIANGLENOMATERIAL);
        }
        for (int s = 0; s < 8; ++s) EXPECT_EQ(g->texCoords[s] != nullptr, s < c.sets && !(c.given & qfGEOMETRYNATIVE));
        QfGeometryDestroy(g);
    }
}

// Each refusal returns null with a plugin id and code. Too many vertices is a world error, a
// negative count is a bad argument under plugin id 0, and nine texture sets is world bad data.
// Creating 0xFFFF vertices still succeeds, so the limit is exactly 16 bits.
TEST_F(GeometryTest, CreateRefusesWhatTheRecordCannotHold) {
    struct Case {
        int32_t vertices, triangles;
        uint32_t flags;
        int32_t pluginId;
        uint32_t code;
    } cases[] = {
        {0x10000, 0, 0, qfWORLDPLUGINID, qfERRWORLDTOOMANYVERTICES},
        {-1, 0, 0, 0, qfERRBADARGUMENT},
        {3, -1, 0, 0, qfERRBADARGUMENT},
        {3, 1, 0x00090000, qfWORLDPLUGINID, qfERRWORLDBADDATA},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QfGeometryCreate(c.vertices, c.triangles, c.flags), nullptr);
        const QfError error = TakeFullError();
        EXPECT_EQ(error.pluginId, c.pluginId);
        EXPECT_EQ(error.code, c.code);
    }
    QfGeometry* largest = QfGeometryCreate(0xFFFF, 0, 0);
    ASSERT_NE(largest, nullptr) << "the largest count is allowed";
    QfGeometryDestroy(largest);
}

// For each flag set a two-target geometry is written, read and written again, and the two writes
// must match byte for byte. A few fields are compared directly to show where a mismatch comes
// from.
TEST_F(GeometryTest, WriteReadWriteGivesEqualBytes) {
    for (uint32_t flags : {0u, uint32_t{qfGEOMETRYPRELIT | qfGEOMETRYNORMALS | qfGEOMETRYTEXTURED},
                           uint32_t{qfGEOMETRYNORMALS | 0x00030000 | qfGEOMETRYLIGHT}, uint32_t{qfGEOMETRYTEXTURED2}}) {
        QfGeometry* g = MakeGeometry(flags, 2);
        const Bytes first = Write(g);
        QfGeometry* read = Read(first);
        ASSERT_NE(read, nullptr) << std::hex << flags;
        EXPECT_EQ(read->flags, g->flags);
        EXPECT_EQ(read->numTexCoordSets, g->numTexCoordSets);
        ASSERT_EQ(read->numMorphTargets, 2);
        for (int t = 0; t < 4; ++t) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(read->triangles[t].vertIndex[k], g->triangles[t].vertIndex[k]);
            EXPECT_EQ(read->triangles[t].matIndex, g->triangles[t].matIndex);
        }
        for (int v = 0; v < 8; ++v) {
            EXPECT_EQ(read->morphTarget[1].verts[v].x, g->morphTarget[1].verts[v].x);
            if (g->preLitLum) {
                EXPECT_EQ(read->preLitLum[v].red, g->preLitLum[v].red);
            }
        }
        EXPECT_EQ(Write(read), first) << std::hex << flags;
        QfGeometryDestroy(read);
        QfGeometryDestroy(g);
    }
}

TEST_F(GeometryTest, TrianglesAreStoredSecondFirstMaterialThird) {
    // 0x300 vertices lets indices pass 255, so both bytes of each 16-bit value show.
    QfGeometry* g = QfGeometryCreate(0x300, 1, 0);
    QfMaterial* m = QfMaterialCreate();
    QfGeometryTriangleSetVertexIndices(g, &g->triangles[0], 0x102, 0x201, 0x2FF);
    QfGeometryTriangleSetMaterial(g, &g->triangles[0], m);
    QfMaterialDestroy(m);
    const Bytes bytes = Write(g);
    // Chunk 15 header, struct header, 16 bytes of counts, then 12 bytes per
    // vertex of positions come after the triangles: the triangle is first.
    const size_t at = 12 + 12 + 16;
    // Read as little-endian 16-bit words these are 0x0201, 0x0102, 0x0000 and 0x02FF: the second
    // index, then the first, then material 0, then the third.
    const uint8_t expected[8] = {0x01, 0x02, 0x02, 0x01, 0x00, 0x00, 0xFF, 0x02};
    // Guards the indexing below against a chunk shorter than expected.
    ASSERT_GT(bytes.size(), at + 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[at + i], expected[i]) << i;
    QfGeometryDestroy(g);
}

TEST_F(GeometryTest, StreamGeometryWithoutVerticesReadsNoTriangles) {
    // 0 vertices, 5 triangles, 0 morph targets declared: one morph record.
    // Triangles over no vertices could name none and no byte holds them:
    // the geometry keeps none rather than an array nothing pays for.
    const Bytes bytes = HandChunk({qfGEOMETRYPRELIT | qfGEOMETRYTEXTURED, 5, 0, 0, 0, 0, 0, 0x40000000, 1, 0});
    // The words are flags, 5 triangles, 0 vertices and 0 morph targets. Then comes one morph
    // record: centre (0, 0, 0), radius 0x40000000 (2.0f as an IEEE float), and the presence words
    // 1 and 0.
    QfGeometry* g = Read(bytes);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->numTriangles, 0);
    EXPECT_EQ(g->numMorphTargets, 1);
    EXPECT_EQ(g->morphTarget[0].boundingSphere.radius, 2.0f);
    // With no triangles the geometry gets the shared empty mesh header, which is matched by
    // pointer.
    EXPECT_EQ(g->mesh, QfMeshHeaderGetEmpty());
    QfGeometryDestroy(g);
}

TEST_F(GeometryTest, BadStreamGeometriesAreRefused) {
    // 0x3F800000 is 1.0f as an IEEE float, used as the z of the one normal.
    const uint32_t one = 0x3F800000;
    // Words run flags, triangle count, vertex count and morph count, then two words per triangle,
    // then per target a four-word sphere, position and normal presence words and their data. In
    // the vertex-index case the triangle words decode to second 0, first 1, material 0, third 3,
    // one past the three vertices. The material case decodes to material 1 with only one material
    // listed.
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        int32_t materials;
    } cases[] = {
        {"struct shorter than 16 bytes", {0, 0, 0}, 0},
        {"nine texture-coordinate sets", {0x00090000, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},
        {"normals without the flag", {0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, one}, 0},
        {"vertex index beyond the vertices", {0, 1, 3, 1, 0x00010000, 0x00030000, 0, 0, 0, 0, 1, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"material index beyond the list", {0, 1, 3, 1, 0x00010000, 0x00020001, 0, 0, 0, 0, 1, 0,
                                            0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"more vertices than 16 bits", {0, 0, 0x10000, 1, 0, 0, 0, 0, 0, 0}, 0},
        {"more morph targets than the struct holds", {0, 0, 0, 1000000, 0, 0, 0, 0, 0, 0}, 0},
        {"more triangles than the struct holds", {0, 0x10000000, 3, 1, 0, 0, 0, 0, 0, 0}, 0},
        {"negative triangles", {0, 0xFFFFFFFF, 0, 1, 0, 0, 0, 0, 0, 0}, 0},
    };
    // Every case must return null, leave an error and free all it allocated, which the live count
    // taken before and after shows.
    for (const Case& c : cases) {
        const int64_t live = QfCountingAllocator::live;
        EXPECT_EQ(Read(HandChunk(c.words, c.materials)), nullptr) << c.name;
        EXPECT_NE(TakeError(), 0u) << c.name;
        EXPECT_EQ(QfCountingAllocator::live, live) << c.name;
    }
}

TEST_F(GeometryTest, CountsTheStreamCannotHoldAllocateNothingLarge) {
    // Each case is a few hundred bytes at most: no request may come near
    // what its counts would ask for.
    constexpr size_t kSmall = 64 * 1024;
    constexpr int32_t kRefused = -1;
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t triangles;  // kept by a geometry that reads, else kRefused
    };
    // 0x07FFFF00 triangles at 8 bytes each need 0x3FFFF800 bytes, just under the 1 GiB the lying
    // length claims. That length alone cannot refuse them; the reader has to notice that the bytes
    // end first.
    const Bytes head = HandChunk({0, 0x07FFFF00, 3, 1, 0, 0, 0, 0, 1, 0});
    Bytes lying = head;  // the struct chunk claims 1 GiB; the file holds the rest
    // The struct's length field is 4 bytes into its header, after the geometry chunk's 12-byte
    // header, which puts it at byte 16.
    const size_t structLength = 12 + 4;
    // Writes 0x40000000 little-endian over that field.
    for (int i = 0; i < 4; ++i) lying[structLength + i] = static_cast<uint8_t>(0x40000000u >> (8 * i));
    // Morph records that store neither positions nor normals, each still
    // asking for its arrays of every vertex.
    std::vector<uint32_t> bareMorphs = {qfGEOMETRYNORMALS, 0, 23297, 6};
    // Each record is a four-word sphere plus zero position and normal words. One array of 23297
    // positions alone would be 279,564 bytes, well over kSmall.
    for (int m = 0; m < 6; ++m) bareMorphs.insert(bareMorphs.end(), {0, 0, 0, 0, 0, 0});
    // The eight-set case with 0xFFFF vertices would ask for 8 × 65535 × 8 = 4,194,240 bytes of
    // texture coordinates alone. The 2^31-1 triangle case reads with no triangles, as the
    // five-triangle test above does.
    const Case cases[] = {
        {"2^31-1 triangles over no vertices", HandChunk({0, 0x7FFFFFFF, 0, 1, 0, 0, 0, 0, 1, 0}), 0},
        {"nearly 2^27 triangles under a struct length that lies", lying, kRefused},
        {"a million morph targets under a struct length that lies",
         [&] {
             Bytes b = HandChunk({0, 0, 0, 1000000, 0, 0, 0, 0, 0, 0});
             for (int i = 0; i < 4; ++i) b[structLength + i] = static_cast<uint8_t>(0x40000000u >> (8 * i));
             return b;
         }(),
         kRefused},
        {"six morph records storing nothing", HandChunk(bareMorphs), kRefused},
        {"eight texture-coordinate sets and colours without their bytes",
         HandChunk({0x00080000 | qfGEOMETRYPRELIT, 0, 0xFFFF, 1, 0, 0, 0, 0, 0, 0}), kRefused},
        // Native triangles live in the device data: none is allocated here.
        {"native geometry declaring 2^20 triangles",
         HandChunk({qfGEOMETRYNATIVE, 1u << 20, 3, 1, 0, 0, 0, 0, 0, 0}, 1), 1 << 20},
    };
    // first is the allocation count before the read, so LargestSince covers only this read's
    // requests. Refused cases must report qfERRWORLDBADDATA, and live must return to its start
    // whether the read was refused or destroyed.
    for (const Case& c : cases) {
        const int64_t first = QfCountingAllocator::allocations;
        const int64_t live = QfCountingAllocator::live;
        QfGeometry* g = Read(c.bytes);
        EXPECT_LT(QfCountingAllocator::LargestSince(first), kSmall) << c.name;
        if (c.triangles != kRefused) {
            ASSERT_NE(g, nullptr) << c.name;
            EXPECT_EQ(g->numTriangles, c.triangles) << c.name;
            QfGeometryDestroy(g);
        } else {
            EXPECT_EQ(g, nullptr) << c.name;
            EXPECT_EQ(TakeError(), qfERRWORLDBADDATA) << c.name;
        }
        EXPECT_EQ(QfCountingAllocator::live, live) << c.name;
    }
}

// Every truncated copy is read and any result destroyed. The geometry the allocation-failure sweep
// returns must then write back exactly the original bytes.
TEST_F(GeometryTest, ReadsSurviveEveryCutAndFailingAllocation) {
    QfGeometry* g = MakeGeometry(qfGEOMETRYPRELIT | qfGEOMETRYNORMALS | qfGEOMETRYTEXTURED, 2);
    const Bytes bytes = Write(g);
    QfGeometryDestroy(g);
    SweepTruncations(bytes, qfCHUNKGEOMETRY, [](QfStream* s) { return QfGeometryStreamRead(s); },
                     [](QfGeometry* x) { QfGeometryDestroy(x); });
    QfGeometry* read = SweepReadFailures(bytes, qfCHUNKGEOMETRY, [](QfStream* s) { return QfGeometryStreamRead(s); });
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Write(read), bytes);
    QfGeometryDestroy(read);
}

// a's count is 2 after the first set: one reference for the creator and one for the geometry.
// Setting a again reuses index 0 without another reference or list entry, and nullptr marks a
// triangle as having no material.
TEST_F(GeometryTest, SettingAKnownMaterialReusesItsIndexWithoutAReference) {
    QfGeometry* g = QfGeometryCreate(3, 3, 0);
    QfMaterial* a = QfMaterialCreate();
    QfMaterial* b = QfMaterialCreate();
    ASSERT_EQ(QfGeometryTriangleSetMaterial(g, &g->triangles[0], a), g);
    ASSERT_EQ(QfGeometryTriangleSetMaterial(g, &g->triangles[1], b), g);
    EXPECT_EQ(a->refCount, 2);
    ASSERT_EQ(QfGeometryTriangleSetMaterial(g, &g->triangles[2], a), g);
    EXPECT_EQ(g->triangles[2].matIndex, 0);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(g->matList.numMaterials, 2);
    ASSERT_EQ(QfGeometryTriangleSetMaterial(g, &g->triangles[2], nullptr), g);
    EXPECT_EQ(g->triangles[2].matIndex, qfTRIANGLENOMATERIAL);
    QfMaterialDestroy(a);
    QfMaterialDestroy(b);
    QfGeometryDestroy(g);
}

// Setting the same geometry on second again takes no extra reference, so the count is 3: the
// creator plus two atomics. Once the creator and first let go, second holds the last one, and its
// sphere was copied from morph target 0.
TEST_F(GeometryTest, TwoAtomicsShareOneGeometry) {
    QfGeometry* g = MakeGeometry(0);
    QfAtomic* first = QfAtomicCreate();
    QfAtomic* second = QfAtomicCreate();
    QfAtomicSetGeometry(first, g, 0);
    QfAtomicSetGeometry(second, g, 0);
    QfAtomicSetGeometry(second, g, 0);
    EXPECT_EQ(g->refCount, 3);
    QfGeometryDestroy(g);
    QfAtomicDestroy(first);
    EXPECT_EQ(g->refCount, 1);
    EXPECT_EQ(second->boundingSphere.radius, g->morphTarget[0].boundingSphere.radius);
    QfAtomicDestroy(second);
}

TEST_F(GeometryTest, BoundingSphereIsTheBoxCentreAndTheFarthestVertex) {
    // Three vertices and no triangles are enough to compute a sphere.
    QfGeometry* g = QfGeometryCreate(3, 0, 0);
    g->morphTarget[0].verts[0] = QfVector3{0, 0, 0};
    g->morphTarget[0].verts[1] = QfVector3{4, 0, 0};
    g->morphTarget[0].verts[2] = QfVector3{0, 2, 6};
    QfSphere sphere{};
    EXPECT_EQ(QfMorphTargetCalcBoundingSphere(&g->morphTarget[0], &sphere), &g->morphTarget[0]);
    // The centre is the middle of the box from (0, 0, 0) to (4, 2, 6).
    EXPECT_EQ(sphere.center.x, 2.0f);
    EXPECT_EQ(sphere.center.y, 1.0f);
    EXPECT_EQ(sphere.center.z, 3.0f);
    // Every vertex is sqrt(4 + 1 + 9) from the centre.
    EXPECT_EQ(sphere.radius, QfFastSqrt(14.0f) * 1.001f);
    // The exact check fixes the formula as the fast root times 1.001. This check keeps QfFastSqrt
    // within 1e-3 of std::sqrt.
    EXPECT_NEAR(sphere.radius, std::sqrt(14.0f) * 1.001f, 1e-3f);
    EXPECT_EQ(g->morphTarget[0].boundingSphere.radius, 0.0f) << "the morph target is left alone";
    QfGeometryDestroy(g);
}

// An empty geometry has no vertices and no flags. Its only content is the given radius, and it
// shares the empty mesh header.
TEST_F(GeometryTest, EmptyGeometryCarriesOnlyItsSphere) {
    QfGeometry* g = QfGeometryCreateEmpty(3.5f);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->numVertices, 0);
    EXPECT_EQ(g->flags, 0u);
    EXPECT_EQ(g->morphTarget[0].boundingSphere.radius, 3.5f);
    EXPECT_EQ(g->mesh, QfMeshHeaderGetEmpty());
    QfGeometryDestroy(g);
}

// A vertex lock keeps the mesh header, a polygon lock drops it, and both lock bits accumulate in
// lockedSinceLastInst. Unlocking rebuilds the header: four triangles of three indices give 12,
// split into red and blue meshes.
TEST_F(GeometryTest, LockingTrianglesDropsTheMeshHeader) {
    QfGeometry* g = MakeGeometry(0);
    ASSERT_NE(g->mesh, nullptr);
    EXPECT_EQ(g->mesh->numMeshes, 2);
    QfGeometryLock(g, qfGEOMETRYLOCKVERTICES);
    EXPECT_NE(g->mesh, nullptr);
    QfGeometryLock(g, qfGEOMETRYLOCKPOLYGONS);
    EXPECT_EQ(g->mesh, nullptr);
    EXPECT_EQ(g->lockedSinceLastInst, qfGEOMETRYLOCKVERTICES | qfGEOMETRYLOCKPOLYGONS);
    ASSERT_EQ(QfGeometryUnlock(g), g);
    EXPECT_EQ(g->mesh->totalIndicesInMesh, 12u);
    QfGeometryDestroy(g);
}

// Old data survives, so vertex 5's normal keeps z = 6. New targets get normals because the
// geometry has qfGEOMETRYNORMALS, and they point back to it. With FailAllocation(1) in force the
// call returns -1, reports qfERRNOMEMORY and leaves three targets.
TEST_F(GeometryTest, AddingMorphTargetsKeepsTheOldOnes) {
    QfGeometry* g = MakeGeometry(qfGEOMETRYNORMALS);
    const QfVector3 kept = g->morphTarget[0].verts[5];
    ASSERT_EQ(QfGeometryAddMorphTargets(g, 2), 1);
    EXPECT_EQ(g->numMorphTargets, 3);
    EXPECT_EQ(g->morphTarget[0].verts[5].x, kept.x);
    EXPECT_EQ(g->morphTarget[0].normals[5].z, 6.0f);
    EXPECT_EQ(g->morphTarget[2].parentGeom, g);
    EXPECT_NE(g->morphTarget[2].normals, nullptr);
    FailAllocation(1);
    EXPECT_EQ(QfGeometryAddMorphTargets(g, 1), -1);
    FailAllocation(0);
    EXPECT_EQ(TakeError(), qfERRNOMEMORY);
    EXPECT_EQ(g->numMorphTargets, 3);
    QfGeometryDestroy(g);
}

}  // namespace
