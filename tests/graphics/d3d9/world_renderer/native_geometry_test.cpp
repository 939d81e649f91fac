// Native geometry data: what a drawn geometry's device-ready form writes,
// read back into device buffers and drawn the same, and every way a chunk
// can be wrong refused without leaving anything behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/resources.h"
#include "graphics/d3d9/world_renderer/instanced_mesh.h"
#include "graphics/d3d9/world_renderer/native_geometry.h"
#include "tests/graphics/d3d9/world_fixture.h"
#include "tests/support/source_tree/source_tree.h"

namespace qfd3d9test {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test calls NativeQuad first, since it sets quad_ and reference_, which Picture and the
// later picture comparisons depend on.
class NativeGeometryTest : public WorldDrawTest {
protected:
    // A quad drawn once (so it has its device-ready form), then marked
    // native.
    QfGeometry* NativeQuad() {
        QfGeometry* g = QuadGeometry(qfGEOMETRYPOSITIONS | qfGEOMETRYPRELIT | qfGEOMETRYTEXTURED, {255, 0, 0, 255});
        // quad_ is the atomic that every later Picture call draws, so geometry that has been read
        // back is drawn through this same object.
        quad_ = AtomicAt(g, {0, 0, 5});
        // The reference is captured before the flag is set, so later pictures compare the
        // read-back form against the ordinary drawing.
        reference_ = Picture();
        g->flags |= 0x1000000;
        return g;
    }

    std::vector<uint32_t> Picture() {
        const qfd3d9::Image* image = Frame({quad_});
        EXPECT_NE(image, nullptr);
        // On a null frame the expectation fails and an empty vector is returned, so comparisons
        // with reference_ fail instead of crashing.
        return image != nullptr ? std::vector<uint32_t>(image->pixels.begin(), image->pixels.end()) : std::vector<uint32_t>{};
    }

    // The lambda reports failure only when the writer returns null, and Take returns whatever
    // bytes were produced, which is empty when nothing was written.
    static Bytes Write(const QfGeometry* g) {
        qfscene::ChunkWriter out;
        EXPECT_TRUE(out.Engine([g](QfStream* s) { return QfD3D9GeometryNativeWrite(s, g) != nullptr; }));
        return out.Take();
    }

    // Reads bytes into the geometry (its instance data freed first).
    static void* Read(QfGeometry* g, Bytes bytes) {
        // Freeing the old entry first means a null repEntry after a failed read shows the reader
        // created nothing. It also keeps the live allocation counts comparable from read to read.
        if (g->repEntry != nullptr) QfResourcesFreeEntry(g->repEntry);
        // The block points into the by-value copy, so a patched or cut vector stays alive for the
        // whole read.
        QfMemoryBlock block{bytes.data(), bytes.size()};
        QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
        if (stream == nullptr) return nullptr;
        void* result = QfD3D9GeometryNativeRead(stream, g);
        QfStreamClose(stream, nullptr);
        return result;
    }

    // Reads 32 bits little-endian. For example, bytes 0x64 0 0 0 give 100, the header size
    // expected at kHeaderSize for one mesh.
    static uint32_t At(const Bytes& b, size_t offset) {
        return uint32_t{b[offset]} | uint32_t{b[offset + 1]} << 8 | uint32_t{b[offset + 2]} << 16 |
               uint32_t{b[offset + 3]} << 24;
    }
    // Writes the value little-endian into a copy, leaving the caller's bytes intact for the next
    // case.
    static Bytes Patched(Bytes b, size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        return b;
    }

    // Tests call this once and discard the result before the reads they check, so the code seen
    // afterwards belongs to that read.
    static uint32_t TakeError() {
        QfError error{};
        QfErrorGet(&error);
        return error.code;
    }

    // Body offsets: platform 12, h 16, header 20, mesh 0's material 20 + 64 + 8.
    static constexpr size_t kHeaderSize = 16;
    // The header begins at 20, and the 64 bytes before the mesh records plus 8 into mesh 0's
    // record give 92.
    static constexpr size_t kFirstMaterial = 20 + 64 + 8;

    QfAtomic* quad_ = nullptr;
    std::vector<uint32_t> reference_;
};

TEST_F(NativeGeometryTest, TheChunkHoldsHeaderElementsIndicesAndOneStream) {
    QfGeometry* g = NativeQuad();
    const QfD3D9InstancedMeshHeader* h = QfD3D9InstancedMeshHeaderOf(g->repEntry);
    ASSERT_EQ(h->meshCount, 1u);
    ASSERT_EQ(h->streams[1].vertexBuffer, nullptr);
    const uint32_t hBytes = 64 + 36;
    const uint32_t elements = 4;  // position, colour, texture set 0, end
    // If there were 6 indices and a 24-byte stride, this would be 100 + 32 + 12 + 12 + 16 + 96 +
    // 16 = 284.
    const uint32_t body = hBytes + 8 * elements + 2 * h->totalIndices + 12 + 16 + h->streams[0].stride * 4 + 16;
    // The reported size includes the 12-byte chunk header in front of the body: a type at 0, the
    // body length at 4 and a stamp at 8.
    EXPECT_EQ(QfD3D9GeometryNativeGetSize(g), static_cast<int32_t>(body + 12));
    const Bytes bytes = Write(g);
    ASSERT_EQ(bytes.size(), body + 12);
    EXPECT_EQ(At(bytes, 0), 1u);  // struct chunk
    EXPECT_EQ(At(bytes, 4), body);
    // Offset 12 holds the platform word. The last refusal case replaces it with 8.
    EXPECT_EQ(At(bytes, 12), 9u);
    EXPECT_EQ(At(bytes, kHeaderSize), hBytes);
    EXPECT_EQ(At(bytes, kFirstMaterial), 0u);  // the geometry's first material
}

TEST_F(NativeGeometryTest, WhatIsReadBackDrawsTheSamePictureWithTheSameMaterials) {
    QfGeometry* g = NativeQuad();
    // Mesh 0's material pointer is taken before writing, so both the write and the read can be
    // checked against it.
    QfMaterial* material = QfD3D9InstancedMeshes(QfD3D9InstancedMeshHeaderOf(g->repEntry))[0].material;
    const Bytes bytes = Write(g);
    // Writing leaves the materials as they were.
    EXPECT_EQ(QfD3D9InstancedMeshes(QfD3D9InstancedMeshHeaderOf(g->repEntry))[0].material, material);
    // A successful read returns the geometry itself.
    ASSERT_EQ(Read(g, bytes), g);
    ASSERT_NE(g->repEntry, nullptr);
    const QfD3D9InstancedMeshHeader* h = QfD3D9InstancedMeshHeaderOf(g->repEntry);
    EXPECT_EQ(QfD3D9InstancedMeshes(const_cast<QfD3D9InstancedMeshHeader*>(h))[0].material, material);
    EXPECT_EQ(h->streams[0].managed, 1);
    EXPECT_EQ(h->useStreamOffsets, 0u);
    // The read-back buffers must draw exactly the pixels captured before the geometry was marked
    // native.
    EXPECT_EQ(Picture(), reference_);
    // Round trip: writing the read-back form again must give identical bytes.
    EXPECT_EQ(Write(g), bytes);
}

TEST_F(NativeGeometryTest, VerticesReadBehindAnotherObjectsAreDrawnFromTheirOwnPlace) {
    // A smaller quad of the same layout takes the start of the shared
    // buffer, so the native one lies further in.
    QfGeometry* small = QuadGeometry(qfGEOMETRYPOSITIONS | qfGEOMETRYPRELIT | qfGEOMETRYTEXTURED, {255, 0, 0, 255},
                                     0.5f);
    // Drawing small first lets its vertices take the start of the shared buffer.
    ASSERT_NE(Frame({AtomicAt(small, {0, 0, 5})}), nullptr);
    QfGeometry* g = NativeQuad();
    // This precondition ensures the test really exercises a non-zero vertex offset.
    ASSERT_NE(QfD3D9InstancedMeshHeaderOf(g->repEntry)->streams[0].offset, 0u);
    ASSERT_EQ(Read(g, Write(g)), g);
    // The reader places the vertices away from the start again, and the matching picture shows
    // drawing uses that offset.
    EXPECT_NE(QfD3D9InstancedMeshHeaderOf(g->repEntry)->streams[0].offset, 0u);
    EXPECT_EQ(Picture(), reference_);
}

TEST_F(NativeGeometryTest, AnObjectThatIsNotNativeHasNoSizeAndWritesNothing) {
    QfGeometry* g = NativeQuad();
    // Only the flag is cleared; the device-ready form is still attached.
    g->flags &= ~0x1000000u;
    EXPECT_EQ(QfD3D9GeometryNativeGetSize(g), 0);
    EXPECT_TRUE(Write(g).empty());
}

TEST_F(NativeGeometryTest, ChunksOfAnotherVersionAreRefused) {
    QfGeometry* g = NativeQuad();
    const Bytes bytes = Write(g);
    TakeError();
    // A stamp for another version is written over offset 8. repEntry stays null because Read freed
    // it beforehand.
    EXPECT_EQ(Read(g, Patched(bytes, 8, QfChunkStampEncode(0x37003, 22))), nullptr);
    EXPECT_EQ(TakeError(), 0x80000004u);
    EXPECT_EQ(g->repEntry, nullptr);
}

TEST_F(NativeGeometryTest, CountsThatContradictTheChunkAreRefusedLeavingNothing) {
    QfGeometry* g = NativeQuad();
    const Bytes bytes = Write(g);
    // 20 plus one 100-byte mesh header gives 120. The 4-byte count plus four 8-byte elements puts
    // the first index at 156, and streamAt assumes 12 bytes of 16-bit indices after that.
    const size_t elementsAt = 20 + 100;          // e
    const size_t indicesAt = elementsAt + 4 + 32;  // the first index
    const size_t streamAt = indicesAt + 12;        // stream 0's record
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"header size not 64 + 36 per mesh", kHeaderSize, 64 + 35},
        {"header size beyond the chunk", kHeaderSize, 0x7FFFFFF0},
        {"mesh count other than the size holds", 20 + 4, 2},
        {"material beyond the list", kFirstMaterial, 1},
        {"no element at all", elementsAt, 0},
        {"more elements than a declaration holds", elementsAt, 65},
        {"a stride beyond the chunk", streamAt + 8, 0x100000},
        {"a zero stride", streamAt + 8, 0},
        {"an index beyond its mesh's vertices", indicesAt, 0x00000009},
        {"more indices than the chunk holds", 20 + 56, 0x10000000},
        {"an unknown primitive type", 20 + 12, 9},
        {"a last element that is no end marker", elementsAt + 4 + 24 + 4, D3DDECLTYPE_FLOAT3},
        {"more triangles than the mesh's indices make", 20 + 64 + 32, 3},
        {"another platform's data", 12, 8},
    };
    TakeError();
    // Each case patches the intact bytes. An unchanged live allocation count shows that a refused
    // read freed everything it allocated.
    for (const Case& c : cases) {
        const int64_t live = QfCountingAllocator::live;
        EXPECT_EQ(Read(g, Patched(bytes, c.offset, c.value)), nullptr) << c.what;
        EXPECT_NE(TakeError(), qfERRNONE) << c.what;
        EXPECT_EQ(g->repEntry, nullptr) << c.what;
        EXPECT_EQ(QfCountingAllocator::live, live) << c.what;
    }
    // A chunk claiming far more than the stream holds, with counts to match,
    // is refused without sizing anything from them.
    const int64_t live = QfCountingAllocator::live;
    // The chunk length at 4 and the index count at 20 + 56 are raised together, so they agree with
    // each other but not with the stream.
    EXPECT_EQ(Read(g, Patched(Patched(bytes, 4, 0x7FFFFFF0), 20 + 56, 0x10000000)), nullptr);
    EXPECT_NE(TakeError(), qfERRNONE);
    EXPECT_EQ(QfCountingAllocator::live, live);
    // The intact bytes must still read back, so the refusals left g usable.
    ASSERT_EQ(Read(g, bytes), g);
}

TEST_F(NativeGeometryTest, EveryCutOfTheChunkIsRefusedLeavingNothing) {
    QfGeometry* g = NativeQuad();
    const Bytes bytes = Write(g);
    // Every prefix, from empty to one byte short, must be refused. ASSERT stops at the first cut
    // that leaks memory.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        const int64_t live = QfCountingAllocator::live;
        EXPECT_EQ(Read(g, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut))), nullptr) << cut;
        EXPECT_NE(TakeError(), qfERRNONE) << cut;
        EXPECT_EQ(g->repEntry, nullptr) << cut;
        ASSERT_EQ(QfCountingAllocator::live, live) << cut;
    }
}

// The fuzz target's committed seeds are what the writer makes of quads laid
// out three ways; QF_WRITE_FUZZ_SEEDS=1 writes them again.
TEST_F(NativeGeometryTest, CommittedFuzzSeedsAreWhatTheWriterMakes) {
    struct Seed {
        const char* name;
        uint32_t flags;
        QfD3D9InstanceFlags instancing;
    } seeds[] = {
        {"quad_prelit_textured", qfGEOMETRYPOSITIONS | qfGEOMETRYPRELIT | qfGEOMETRYTEXTURED, 0},
        {"quad_two_streams", qfGEOMETRYPOSITIONS | qfGEOMETRYPRELIT | qfGEOMETRYTEXTURED, qfD3D9INSTANCEPOSITIONS},
        {"quad_normals", qfGEOMETRYPOSITIONS | qfGEOMETRYNORMALS | qfGEOMETRYLIGHT, 0},
    };
    // Setting the variable to any value, even an empty one, switches to rewriting.
    const bool write = std::getenv("QF_WRITE_FUZZ_SEEDS") != nullptr;
    for (const Seed& seed : seeds) {
        QfGeometry* g = QuadGeometry(seed.flags);
        // Instancing is set before drawing, so the device-ready form, and therefore the written
        // seed, follows that layout.
        QfD3D9GeometryInstanceFlagsSet(g, seed.instancing);
        ASSERT_NE(Frame({AtomicAt(g, {0, 0, 5})}), nullptr);
        g->flags |= 0x1000000;
        const Bytes bytes = Write(g);
        // A seed must read back before it is written or compared, so no unreadable bytes are
        // committed.
        ASSERT_EQ(Read(g, bytes), g) << seed.name;
        const std::filesystem::path path =
            qftest::SourceTree() / "fuzz" / "seeds" / "d3d9_native_geometry" / (std::string(seed.name) + ".bin");
        if (write) {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            // In write mode the comparison is skipped for that seed.
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        // The comparison is byte for byte; a missing file has already failed at the ASSERT above.
        EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes) << path;
    }
}

}  // namespace
}  // namespace qfd3d9test
