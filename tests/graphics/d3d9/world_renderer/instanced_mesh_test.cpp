// Instanced mesh headers: strips turned into lists (bounded by what the
// strips hold), triangle order without changing any winding, rebasing,
// unindexed meshes, and what destroying a header gives back.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/core/memory/resources.h"
#include "graphics/d3d9/world_renderer/instanced_mesh.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "graphics/d3d9/buffers/vertex_elements.h"
#include "tests/graphics/d3d9/world_fixture.h"

namespace qfd3d9test {
namespace {

// A mesh header of one mesh, laid out as the scene plug-ins lay them out.
struct OneMesh {
    QfMeshHeader header;
    QfMesh mesh;
    std::vector<uint16_t> indices;

    // The indices are moved into the struct and mesh.indices points into that vector's storage, so
    // a OneMesh has to outlive any header built from it; a default copy would leave the copy's
    // mesh pointing at the source's indices.
    OneMesh(uint32_t flags, std::vector<uint16_t> list) : header{}, mesh{}, indices(std::move(list)) {
        header.flags = flags;
        header.numMeshes = 1;
        // This serial is checked later as the built header's serial, which shows the value is
        // carried across.
        header.serialNum = 77;
        header.totalIndicesInMesh = static_cast<uint32_t>(indices.size());
        mesh.indices = indices.data();
        mesh.numIndices = static_cast<uint32_t>(indices.size());
    }
};
// The create call is handed only &m.header and finds the mesh right behind it, so this assert
// stops the build if padding ever separates the two.
static_assert(offsetof(OneMesh, mesh) == sizeof(QfMeshHeader));

// Instance callbacks: NoStreams reports success without filling any stream, while Refuse returns 0
// so that creation fails and must undo everything it did.
int32_t NoStreams(void*, QfD3D9InstancedMeshHeader*, int32_t) { return 1; }
int32_t Refuse(void*, QfD3D9InstancedMeshHeader*, int32_t) { return 0; }

class InstancedMeshTest : public WorldDrawTest {
protected:
    // A header for the mesh, the atomic's geometry saying `triangles`.
    QfD3D9InstancedMeshHeader* Build(const OneMesh& m, int32_t triangles) {
        // numTriangles is set on its own so that tests can make the geometry's count disagree with
        // what the strip holds.
        QfGeometry* g = QuadGeometry(qfGEOMETRYPOSITIONS);
        g->numTriangles = triangles;
        atomic_ = AtomicAt(g, {0, 0, 5});
        entry_ = QfD3D9InstancedMeshHeaderCreate(atomic_, atomic_, qfD3D9OBJECTATOMIC, &slot_, &m.header, NoStreams, 1);
        return entry_ != nullptr ? QfD3D9InstancedMeshHeaderOf(entry_) : nullptr;
    }

    std::vector<uint16_t> Indices(QfD3D9InstancedMeshHeader* h) {
        std::vector<uint16_t> out(h->totalIndices);
        void* data = nullptr;
        // With no index buffer, or a failed lock, the zero-filled vector of totalIndices entries
        // is returned; the memcpy copies two bytes per 16-bit index.
        if (h->indexBuffer == nullptr || FAILED(h->indexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY))) return out;
        std::memcpy(out.data(), data, out.size() * 2);
        h->indexBuffer->Unlock();
        return out;
    }

    void TearDown() override {
        if (slot_ != nullptr) QfResourcesFreeEntry(slot_);
        WorldDrawTest::TearDown();
    }

    QfAtomic* atomic_ = nullptr;
    QfResourcesEntry* entry_ = nullptr;
    QfResourcesEntry* slot_ = nullptr;
};

TEST_F(InstancedMeshTest, AStripOfTwoTrianglesBecomesTheListOfItsTwoWindows) {
    // Windows (0,1,2) and (1,2,3) are real triangles and the rest repeat a corner, so two
    // triangles remain; the second window is odd, so its winding is kept by writing it as 3,2,1.
    // Indices 0..5 give a vertexSpan of 6.
    OneMesh m(1, {0, 1, 2, 3, 3, 4, 4, 5});
    QfD3D9InstancedMeshHeader* h = Build(m, 2);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->primitiveType, static_cast<uint32_t>(D3DPT_TRIANGLELIST));
    EXPECT_EQ(Indices(h), (std::vector<uint16_t>{0, 1, 2, 3, 2, 1}));
    const QfD3D9InstancedMesh& mesh = QfD3D9InstancedMeshes(h)[0];
    EXPECT_EQ(mesh.indexCount, 6u);
    EXPECT_EQ(mesh.primitiveCount, 2u);
    EXPECT_EQ(mesh.vertexSpan, 6u);
    EXPECT_EQ(h->serial, 77u);
    EXPECT_EQ(slot_, entry_);
}

TEST_F(InstancedMeshTest, AStripHoldingMoreTrianglesThanTheObjectSaysStillFitsWhole) {
    // Six distinct windows where the geometry claims two triangles.
    OneMesh m(1, {0, 1, 2, 3, 4, 5, 6, 7});
    // All six windows of the eight-index strip are distinct, giving 6 x 3 = 18 indices even though
    // the geometry claims only 2; the first two triangles come out as in the previous test.
    QfD3D9InstancedMeshHeader* h = Build(m, 2);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->totalIndices, 18u);
    EXPECT_EQ(QfD3D9InstancedMeshes(h)[0].primitiveCount, 6u);
    const std::vector<uint16_t> got = Indices(h);
    EXPECT_EQ(std::vector<uint16_t>(got.begin(), got.begin() + 6), (std::vector<uint16_t>{0, 1, 2, 3, 2, 1}));
}

TEST_F(InstancedMeshTest, AStripTheObjectCoversStaysAStrip) {
    // Four indices make exactly the two triangles the geometry claims, so no list is needed.
    OneMesh m(1, {0, 1, 2, 3});
    QfD3D9InstancedMeshHeader* h = Build(m, 2);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->primitiveType, static_cast<uint32_t>(D3DPT_TRIANGLESTRIP));
    EXPECT_EQ(QfD3D9InstancedMeshes(h)[0].primitiveCount, 2u);
}

TEST_F(InstancedMeshTest, ListIndicesAreRebasedAndOrderedWithoutTurningAnyTriangle) {
    // (12, 10, 11) is an odd arrangement of its corners: sorting them would
    // turn it round.
    OneMesh m(0, {13, 11, 12, 12, 10, 11});
    QfD3D9InstancedMeshHeader* h = Build(m, 2);
    ASSERT_NE(h, nullptr);
    const QfD3D9InstancedMesh& mesh = QfD3D9InstancedMeshes(h)[0];
    EXPECT_EQ(mesh.lowestVertex, 10u);
    EXPECT_EQ(mesh.vertexSpan, 4u);
    EXPECT_EQ(Indices(h), (std::vector<uint16_t>{2, 0, 1, 3, 1, 2}));
}

TEST_F(InstancedMeshTest, UnindexedMeshesRunOneAfterAnother) {
    // For the unindexed flag no index buffer is made; the span is the six indices counted and 6 /
    // 3 gives 2 primitives.
    OneMesh m(0x100, {0, 0, 0, 0, 0, 0});
    QfD3D9InstancedMeshHeader* h = Build(m, 2);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->indexBuffer, nullptr);
    const QfD3D9InstancedMesh& mesh = QfD3D9InstancedMeshes(h)[0];
    EXPECT_EQ(mesh.lowestVertex, 0u);
    EXPECT_EQ(mesh.vertexSpan, 6u);
    EXPECT_EQ(mesh.primitiveCount, 2u);
}

TEST_F(InstancedMeshTest, ARefusingInstanceCallbackLeavesNoHeader) {
    OneMesh m(0, {0, 1, 2});
    QfGeometry* g = QuadGeometry(qfGEOMETRYPOSITIONS);
    QfAtomic* a = AtomicAt(g, {0, 0, 5});
    // This live count is taken before the call, so equality afterwards shows a refused create
    // freed all it allocated.
    const int64_t live = QfCountingAllocator::live;
    EXPECT_EQ(QfD3D9InstancedMeshHeaderCreate(a, a, qfD3D9OBJECTATOMIC, &slot_, &m.header, Refuse, 1), nullptr);
    EXPECT_EQ(slot_, nullptr);
    EXPECT_EQ(QfCountingAllocator::live, live);
}

TEST(TriangleListSortTest, TrianglesAreOrderedByTheirSortedCornersWithCornersLeftInPlace) {
    // The sort keys are {3,4,5}, {0,1,2}, {1,2,3} and {0,1,2}; the two {0,1,2} triangles keep
    // their input order, and every corner stays where it was.
    std::vector<uint16_t> list = {5, 3, 4, 0, 2, 1, 1, 2, 3, 2, 1, 0};
    QfD3D9TriangleListSort(list.data(), static_cast<uint32_t>(list.size()));
    EXPECT_EQ(list, (std::vector<uint16_t>{0, 2, 1, 2, 1, 0, 1, 2, 3, 5, 3, 4}));
}

TEST(IndexRangeTest, SpanAndLowestOfAListAndOfNone) {
    const uint16_t list[] = {7, 3, 9};
    uint32_t span = 99, lowest = 99;
    // For {7,3,9} the lowest index is 3 and the span is 9 - 3 + 1 = 7; an empty list sets both to
    // 0.
    QfD3D9IndexRange(list, 3, &span, &lowest);
    EXPECT_EQ(lowest, 3u);
    EXPECT_EQ(span, 7u);
    QfD3D9IndexRange(list, 0, &span, &lowest);
    EXPECT_EQ(lowest, 0u);
    EXPECT_EQ(span, 0u);
}

TEST(StripToListTest, TheWriteStopsAtTheCapacityGiven) {
    const uint16_t strip[] = {0, 1, 2, 3, 4, 5};
    uint16_t out[7] = {9, 9, 9, 9, 9, 9, 9};
    // Six strip indices give four windows, which is 12 list indices; a capacity of 6 stops the
    // write there and leaves out[6] alone, while a null buffer returns the full count needed.
    EXPECT_EQ(QfD3D9StripToList(strip, 6, 0, out, 6), 6u);
    EXPECT_EQ(out[6], 9);
    EXPECT_EQ(QfD3D9StripToList(strip, 6, 0, nullptr, 0), 12u);
}

TEST_F(InstancedMeshTest, AHeaderOnTheDynamicRingLeavesTheRingItsBuffer) {
    OneMesh m(0, {0, 1, 2});
    QfD3D9InstancedMeshHeader* h = Build(m, 1);
    ASSERT_NE(h, nullptr);
    void* data = nullptr;
    uint32_t base = 0;
    QfD3D9DynamicVertexBuffersNewFrame();
    // This locks three vertices of 12 bytes from the per-frame dynamic ring, which marks the
    // stream as kept so that the ring still owns the buffer.
    ASSERT_EQ(QfD3D9VertexStreamRingLock(&h->streams[0], 12, 3, &data, &base), 1);
    QfD3D9VertexBufferUnlock(h->streams[0].vertexBuffer);
    IDirect3DVertexBuffer9* ring = h->streams[0].vertexBuffer;
    EXPECT_EQ(h->streams[0].kept, 1);
    h->vertexCount = 3;
    QfResourcesFreeEntry(entry_);
    // The ring still owns its buffer: a new dynamic buffer of the ring's
    // size must be another one.
    IDirect3DVertexBuffer9* other = nullptr;
    ASSERT_EQ(QfD3D9DynamicVertexBufferCreate(qfD3D9DYNAMICSLOTSIZE, &other), 1);
    EXPECT_NE(other, ring);
    QfD3D9DynamicVertexBufferDestroy(other);
}

TEST_F(InstancedMeshTest, TangentsOfAUnitQuadRunAlongIncreasingU) {
    QfGeometry* g = QuadGeometry(qfGEOMETRYPOSITIONS | qfGEOMETRYTEXTURED);
    atomic_ = AtomicAt(g, {0, 0, 5});
    entry_ = QfD3D9InstancedMeshHeaderCreate(atomic_, atomic_, qfD3D9OBJECTATOMIC, &slot_, g->mesh, NoStreams, 1);
    ASSERT_NE(entry_, nullptr);
    QfD3D9InstancedMeshHeader* h = QfD3D9InstancedMeshHeaderOf(entry_);
    h->vertexCount = 4;
    float tangents[12] = {};
    // The header's vertexCount was set to 4 beforehand. The quad's u increases along +x, so every
    // tangent should come out as (1,0,0).
    ASSERT_NE(QfD3D9VertexElementWriteTangents(D3DDECLTYPE_FLOAT3, tangents, g->morphTarget[0].verts,
                                               &g->texCoords[0]->u, 4, 12, h),
              0u);
    for (int v = 0; v < 4; ++v) {
        EXPECT_NEAR(tangents[3 * v], 1.0f, 1e-3f) << v;
        EXPECT_NEAR(tangents[3 * v + 1], 0.0f, 1e-3f) << v;
        EXPECT_NEAR(tangents[3 * v + 2], 0.0f, 1e-3f) << v;
    }
}

}  // namespace
}  // namespace qfd3d9test
