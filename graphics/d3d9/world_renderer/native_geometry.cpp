// Native geometry and world-sector data: size, writer and reader.
#include "graphics/d3d9/world_renderer/native_geometry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/resources.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/world_renderer/instanced_mesh.h"
#include "graphics/d3d9/rasters/native_texture.h"
#include "graphics/d3d9/world_renderer/scene_services.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/world/world.h"

namespace {

// Version and build go into the chunk header written before every body.
constexpr uint32_t kVersion = 0x37002;
constexpr uint32_t kBuild = 22;
// The flag bit, in a geometry's or a world's flags, that marks data held in device form; only then
// is anything sized or written.
constexpr uint32_t kNative = 0x1000000;
// Bytes of one stored stream record: three words, one half-word and two bytes.
constexpr uint32_t kStreamRecord = 16;
// Bytes of one stored declaration element: two half-words and four bytes.
constexpr uint32_t kElementBytes = 8;

// What a native object is for this file: its flags, instance data and the
// material list its meshes index.
struct Owner {
    // Without native set, SizeOf answers 0 and WriteOf writes nothing.
    bool native;
    QfResourcesEntry** slot;
    const QfMaterialList* materials;
    // More than one morph target makes the reader put the vertices in a dynamic buffer rather than
    // shared buffer space.
    bool morphs;
};

Owner GeometryOwner(const void* object) {
    auto* g = static_cast<QfGeometry*>(const_cast<void*>(object));
    return {(g->flags & kNative) != 0, &g->repEntry, &g->matList, g->numMorphTargets > 1};
}

Owner SectorOwner(const void* object) {
    auto* sector = static_cast<QfWorldSector*>(const_cast<void*>(object));
    const QfD3D9SceneServices* scene = QfD3D9Scene();
    auto* world = static_cast<QfWorld*>(scene != nullptr ? scene->sectorWorld(sector) : nullptr);
    // Without scene services or a world, the sector is not native and has no material list, so a
    // read of it accepts only material index -1.
    if (world == nullptr) return {false, &sector->repEntry, nullptr, false};
    return {(world->flags & kNative) != 0, &sector->repEntry, &world->matList, false};
}

QfD3D9InstancedMeshHeader* HeaderOf(const Owner& o) {
    return *o.slot != nullptr ? QfD3D9InstancedMeshHeaderOf(*o.slot) : nullptr;
}

// Fills elements and answers their count, including the end marker that GetDeclaration returns; 0
// without a declaration or when the call fails.
uint32_t ElementCount(const QfD3D9InstancedMeshHeader* h, D3DVERTEXELEMENT9* elements) {
    UINT count = MAXD3DDECLLENGTH;
    if (h->declaration == nullptr || FAILED(h->declaration->GetDeclaration(elements, &count))) return 0;
    return count;
}

uint64_t BodySize(const QfD3D9InstancedMeshHeader* h) {
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    // 12 covers the platform id, the header-size word and the element-count word. Example: 2
    // meshes, 4 elements, 300 indices and one stream of stride 32 over 100 vertices give 12 + 64 +
    // 72 + 32 + 600 + 2 × 16 + 3200 = 4012.
    uint64_t bytes = 12 + qfD3D9STOREDHEADERSIZE + uint64_t{qfD3D9STOREDMESHSIZE} * h->meshCount +
                     uint64_t{kElementBytes} * ElementCount(h, elements) + 2 * uint64_t{h->totalIndices};
    for (const QfD3D9VertexStream& s : h->streams) {
        bytes += kStreamRecord;
        if (s.vertexBuffer != nullptr) bytes += uint64_t{s.stride} * h->vertexCount;
    }
    return bytes;
}

int32_t SizeOf(const Owner& o) {
    const QfD3D9InstancedMeshHeader* h = o.native ? HeaderOf(o) : nullptr;
    if (h == nullptr) return 0;
    const uint64_t bytes = BodySize(h) + qfCHUNKHEADERSIZE;
    // 0 also when the body and chunk header would not fit a signed 32-bit size.
    return bytes > 0x7FFFFFFF ? 0 : static_cast<int32_t>(bytes);
}

// Little-endian words into a growing buffer.
struct Out {
    // The body collects here and goes to the stream in one write from Flush.
    std::vector<uint8_t> bytes;
    void U32(uint32_t v) {
        uint8_t b[4];
        QfWriteLittleEndian32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void U16(uint16_t v) { U8(static_cast<uint8_t>(v)), U8(static_cast<uint8_t>(v >> 8)); }
    void U8(uint8_t v) { bytes.push_back(v); }
    // The same 16 bytes In::Stream reads: presence flag, offset, stride, element flags, managed
    // and kept (the reader ignores kept).
    void Stream(const QfD3D9VertexStream& s) {
        U32(s.vertexBuffer != nullptr ? 1 : 0), U32(s.offset), U32(s.stride), U16(s.elementFlags), U8(s.managed),
            U8(s.kept);
    }
};

bool Flush(QfStream* stream, Out* out) {
    const bool ok = out->bytes.empty() || QfStreamWrite(stream, out->bytes.data(), out->bytes.size()) != nullptr;
    // Cleared on failure too, so the buffer never holds a half-sent body.
    out->bytes.clear();
    return ok;
}

QfStream* WriteOf(QfStream* stream, const Owner& o) {
    QfD3D9InstancedMeshHeader* h = o.native ? HeaderOf(o) : nullptr;
    // With nothing to write, the stream is answered unchanged, which counts as success.
    if (h == nullptr) return stream;
    const uint64_t body = BodySize(h);
    if (body > 0x7FFFFFFF) return nullptr;
    // The chunk header goes out before the body is assembled: a failed lock further on leaves the
    // header in the stream without its body.
    if (!QfStreamWriteChunkHeader(stream, qfCHUNKSTRUCT, static_cast<uint32_t>(body), kVersion, kBuild)) return nullptr;
    Out out;
    out.U32(qfD3D9NATIVEPLATFORMID);
    // The reader derives the mesh count from this size and checks it against the header's own
    // count.
    out.U32(qfD3D9STOREDHEADERSIZE + qfD3D9STOREDMESHSIZE * h->meshCount);
    // Device objects are stored only as presence flags; the reader rebuilds the buffers from the
    // data that follows.
    out.U32(h->serial), out.U32(h->meshCount), out.U32(h->indexBuffer != nullptr ? 1 : 0), out.U32(h->primitiveType);
    out.Stream(h->streams[0]), out.Stream(h->streams[1]);
    out.U32(h->useStreamOffsets), out.U32(h->declaration != nullptr ? 1 : 0), out.U32(h->totalIndices),
        out.U32(h->vertexCount);
    const QfD3D9SceneServices* scene = QfD3D9Scene();
    QfD3D9InstancedMesh* meshes = QfD3D9InstancedMeshes(h);
    for (uint32_t m = 0; m < h->meshCount; ++m) {
        const QfD3D9InstancedMesh& mesh = meshes[m];
        // The material travels as its index; the header in memory keeps
        // its pointers throughout.
        const int32_t index = mesh.material != nullptr && o.materials != nullptr && scene->materialListFind != nullptr
                                  ? scene->materialListFind(o.materials, mesh.material)
                                  : -1;
        // The zero stands in the shader pointer's place; the reader skips that word, so a read
        // mesh keeps the zeroed shader of the new entry.
        out.U32(mesh.indexCount), out.U32(mesh.lowestVertex), out.U32(static_cast<uint32_t>(index)),
            out.U32(mesh.vertexAlpha), out.U32(0), out.U32(mesh.baseVertex), out.U32(mesh.vertexSpan),
            out.U32(mesh.startIndex), out.U32(mesh.primitiveCount);
    }
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    const uint32_t e = ElementCount(h, elements);
    out.U32(e);
    for (uint32_t i = 0; i < e; ++i) {
        out.U16(elements[i].Stream), out.U16(elements[i].Offset), out.U8(elements[i].Type), out.U8(elements[i].Method),
            out.U8(elements[i].Usage), out.U8(elements[i].UsageIndex);
    }
    if (h->totalIndices > 0) {
        void* locked = nullptr;
        // The whole index buffer is locked read-only; with a null buffer or a failed lock, the
        // half-built body is dropped.
        if (h->indexBuffer == nullptr || FAILED(h->indexBuffer->Lock(0, 0, &locked, D3DLOCK_READONLY))) return nullptr;
        const auto* indices = static_cast<const uint16_t*>(locked);
        for (uint32_t i = 0; i < h->totalIndices; ++i) out.U16(indices[i]);
        h->indexBuffer->Unlock();
    }
    for (const QfD3D9VertexStream& s : h->streams) {
        out.Stream(s);
        if (s.vertexBuffer == nullptr) continue;
        // Only this stream's vertices are read back, stride × vertexCount bytes from its offset in
        // the shared buffer.
        const uint32_t bytes = s.stride * h->vertexCount;
        void* locked = nullptr;
        if (FAILED(s.vertexBuffer->Lock(s.offset, bytes, &locked, D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY))) {
            return nullptr;
        }
        const auto* v = static_cast<const uint8_t*>(locked);
        out.bytes.insert(out.bytes.end(), v, v + bytes);
        s.vertexBuffer->Unlock();
    }
    return Flush(stream, &out) ? stream : nullptr;
}

// The chunk body being read: no read may pass its end.
struct In {
    // remaining starts at the chunk's length and only falls.
    QfStream* stream;
    uint64_t remaining;

    bool Read(void* buffer, uint64_t bytes) {
        if (bytes > remaining) return false;
        remaining -= bytes;
        // remaining drops before the read, so a short read fails the body and nothing later may
        // rely on the count.
        return bytes == 0 || QfStreamRead(stream, buffer, static_cast<size_t>(bytes)) == bytes;
    }
    // Reads bytes into *out piece by piece, so that a count the chunk only
    // claims costs no more memory than the data really there.
    bool ReadGrowing(uint64_t bytes, std::vector<uint8_t>* out) {
        // Example: 200000 bytes come in pieces of 65536, 65536, 65536 and 3392; a stream that ends
        // early fails after at most one piece beyond what it held.
        if (bytes > remaining) return false;
        out->clear();
        constexpr uint64_t kPiece = 65536;
        while (out->size() < bytes) {
            const size_t at = out->size();
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(kPiece, bytes - at));
            out->resize(at + piece);
            if (!Read(out->data() + at, piece)) return false;
        }
        return true;
    }
    bool U32(uint32_t* v) {
        uint8_t b[4];
        if (!Read(b, 4)) return false;
        *v = QfReadLittleEndian32(b);
        return true;
    }
    bool Stream(QfD3D9VertexStream* s, bool* present) {
        uint8_t b[16];
        if (!Read(b, 16)) return false;
        *present = QfReadLittleEndian32(b) != 0;
        s->vertexBuffer = nullptr;
        s->offset = QfReadLittleEndian32(b + 4);
        s->stride = QfReadLittleEndian32(b + 8);
        s->elementFlags = QfReadLittleEndian16(b + 12);
        s->managed = b[14];
        // Here kept is cleared; the buffer pointer is made later by the caller.
        s->kept = 0;  // what is read here belongs to the header
        return true;
    }
};

// Indices (or vertices) a draw of count primitives of the type reads.
uint64_t CornersFor(uint32_t type, uint32_t count) {
    // Example: 10 triangles read 30 indices as a list but 12 as a strip or fan; point lists and
    // unknown types read count.
    if (count == 0) return 0;
    switch (type) {
        case D3DPT_LINELIST: return 2 * uint64_t{count};
        case D3DPT_LINESTRIP: return uint64_t{count} + 1;
        case D3DPT_TRIANGLELIST: return 3 * uint64_t{count};
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return uint64_t{count} + 2;
        default: return count;
    }
}

bool Fail(QfResourcesEntry* entry) {
    // The entry is freed with whatever buffers and declaration the header has gained so far.
    if (entry != nullptr) QfResourcesFreeEntry(entry);
    return false;
}

bool ReadBody(In* in, void* object, const Owner& o) {
    uint32_t platform = 0, h = 0;
    if (!in->U32(&platform) || platform != qfD3D9NATIVEPLATFORMID || !in->U32(&h)) return false;
    // The size must be 64 plus whole 36-byte mesh records and fit in the chunk: 136 gives 2
    // meshes, 100 is refused.
    if (h < qfD3D9STOREDHEADERSIZE || (h - qfD3D9STOREDHEADERSIZE) % qfD3D9STOREDMESHSIZE != 0 || h > in->remaining) {
        return false;
    }
    const uint32_t meshCount = (h - qfD3D9STOREDHEADERSIZE) / qfD3D9STOREDMESHSIZE;
    std::vector<uint8_t> raw;
    if (!in->ReadGrowing(h, &raw)) return false;
    const uint8_t* r = raw.data();
    auto word = [r](uint32_t at) { return QfReadLittleEndian32(r + at); };
    // The header must say as many meshes as its size holds.
    if (word(4) != meshCount || meshCount > 0xFFFF) return false;
    // The old header goes before the new one is allocated, so a body refused from here on leaves
    // the object with no header.
    if (*o.slot != nullptr) QfResourcesFreeEntry(*o.slot);
    QfResourcesEntry* entry = QfD3D9InstancedMeshEntryAllocate(object, o.slot, meshCount);
    if (entry == nullptr) return false;
    QfD3D9InstancedMeshHeader* header = QfD3D9InstancedMeshHeaderOf(entry);
    header->serial = word(0);
    header->meshCount = meshCount;
    // Offsets follow the writer's order; the stored index-buffer and declaration flags and the
    // header's stream records are not used.
    header->primitiveType = word(12);
    header->useStreamOffsets = word(48);
    header->totalIndices = word(56);
    header->vertexCount = word(60);
    // Every draw type from point list to triangle fan is allowed; at most 0x10000 vertices keeps
    // every vertex in reach of a 16-bit index.
    if (header->primitiveType < D3DPT_POINTLIST || header->primitiveType > D3DPT_TRIANGLEFAN ||
        header->vertexCount > 0x10000 || uint64_t{header->totalIndices} * 2 > in->remaining) {
        return Fail(entry);
    }
    const int32_t materialCount = o.materials != nullptr ? o.materials->numMaterials : 0;
    QfD3D9InstancedMesh* meshes = QfD3D9InstancedMeshes(header);
    for (uint32_t m = 0; m < meshCount; ++m) {
        const uint32_t at = qfD3D9STOREDHEADERSIZE + m * qfD3D9STOREDMESHSIZE;
        QfD3D9InstancedMesh& mesh = meshes[m];
        mesh.indexCount = word(at), mesh.lowestVertex = word(at + 4);
        const auto material = static_cast<int32_t>(word(at + 8));
        mesh.vertexAlpha = word(at + 12), mesh.baseVertex = word(at + 20), mesh.vertexSpan = word(at + 24);
        mesh.startIndex = word(at + 28), mesh.primitiveCount = word(at + 32);
        // -1 means no material; any other value must index the owner's list.
        if (material < -1 || material >= materialCount) return Fail(entry);
        mesh.material = material >= 0 ? QfMaterialListGetMaterial(o.materials, material) : nullptr;
        // The mesh's vertices must lie inside the stream: lowest 90 with span 20 is refused for
        // 100 vertices.
        if (uint64_t{mesh.lowestVertex} + mesh.vertexSpan > header->vertexCount) return Fail(entry);
        if (header->totalIndices > 0 && uint64_t{mesh.startIndex} + mesh.indexCount > header->totalIndices) {
            return Fail(entry);
        }
        // A draw takes what its primitive count needs from the mesh's own
        // indices (or vertices when unindexed), never from its neighbours'.
        const uint32_t held = header->totalIndices > 0 ? mesh.indexCount : mesh.vertexSpan;
        // Example: a triangle list of 4 primitives needs 12 of the mesh's indices.
        if (CornersFor(header->primitiveType, mesh.primitiveCount) > held) return Fail(entry);
    }

    uint32_t e = 0;
    // At least one element, since the end marker must be present.
    if (!in->U32(&e) || e < 1 || e > MAXD3DDECLLENGTH || uint64_t{e} * kElementBytes > in->remaining) {
        return Fail(entry);
    }
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    for (uint32_t i = 0; i < e; ++i) {
        uint8_t b[8];
        if (!in->Read(b, 8)) return Fail(entry);
        elements[i] = D3DVERTEXELEMENT9{QfReadLittleEndian16(b), QfReadLittleEndian16(b + 2), b[4], b[5], b[6], b[7]};
    }
    // Exactly one end marker, the last: the declaration is read up to it.
    for (uint32_t i = 0; i + 1 < e; ++i) {
        if (elements[i].Stream == 0xFF || elements[i].Type == D3DDECLTYPE_UNUSED) return Fail(entry);
    }
    if (elements[e - 1].Stream != 0xFF || elements[e - 1].Type != D3DDECLTYPE_UNUSED) return Fail(entry);
    if (!QfD3D9VertexDeclarationCreate(elements, &header->declaration)) return Fail(entry);

    if (header->totalIndices > 0) {
        std::vector<uint8_t> bytes;
        if (!in->ReadGrowing(uint64_t{header->totalIndices} * 2, &bytes)) return Fail(entry);
        // Every index must name a vertex of its mesh's span.
        for (uint32_t m = 0; m < meshCount; ++m) {
            for (uint32_t i = 0; i < meshes[m].indexCount; ++i) {
                // Indices are relative to the mesh's lowest vertex: with a span of 50, an index of
                // 50 is refused.
                if (QfReadLittleEndian16(&bytes[2 * (size_t{meshes[m].startIndex} + i)]) >= meshes[m].vertexSpan) {
                    return Fail(entry);
                }
            }
        }
        void* locked = nullptr;
        // The buffer is made only once every index has passed.
        if (!QfD3D9IndexBufferCreate(static_cast<int32_t>(header->totalIndices), &header->indexBuffer) ||
            FAILED(header->indexBuffer->Lock(0, 0, &locked, 0))) {
            return Fail(entry);
        }
        auto* indices = static_cast<uint16_t*>(locked);
        for (uint32_t i = 0; i < header->totalIndices; ++i) indices[i] = QfReadLittleEndian16(&bytes[2 * size_t{i}]);
        header->indexBuffer->Unlock();
    }

    int32_t present = 0;
    for (QfD3D9VertexStream& s : header->streams) {
        bool has = false;
        if (!in->Stream(&s, &has)) return Fail(entry);
        if (!has) {
            s = QfD3D9VertexStream{};
            continue;
        }
        const uint64_t bytes = uint64_t{s.stride} * header->vertexCount;
        // The stride must be 1 to 0xFFFF, and the stream's bytes must fit the chunk and a 32-bit
        // size.
        if (s.stride == 0 || s.stride > 0xFFFF || bytes > in->remaining || bytes > 0x7FFFFFFF) return Fail(entry);
        // The vertices are read before any buffer is made for them.
        std::vector<uint8_t> vertices;
        if (!in->ReadGrowing(bytes, &vertices)) return Fail(entry);
        void* locked = nullptr;
        HRESULT hr;
        const auto size = static_cast<uint32_t>(bytes);
        // The offset read from the chunk is replaced in both branches: by the place of the shared
        // buffer space here, by 0 for the dynamic buffer.
        if (!o.morphs) {
            if (!QfD3D9VertexBufferCreate(s.stride, size, &s.vertexBuffer, &s.offset)) return Fail(entry);
            s.managed = 1;
            hr = s.vertexBuffer->Lock(s.offset, size, &locked, D3DLOCK_NOSYSLOCK);
        } else {
            s.offset = 0;
            s.managed = 0;
            if (!QfD3D9DynamicVertexBufferCreate(size, &s.vertexBuffer)) return Fail(entry);
            hr = s.vertexBuffer->Lock(0, size, &locked, D3DLOCK_NOSYSLOCK | D3DLOCK_DISCARD);
        }
        if (FAILED(hr) || locked == nullptr) return Fail(entry);
        std::memcpy(locked, vertices.data(), vertices.size());
        s.vertexBuffer->Unlock();
        ++present;
    }
    // A second stream on its own is refused.
    if (present > 0 && header->streams[0].vertexBuffer == nullptr) return Fail(entry);
    if (present < 2) {
        header->useStreamOffsets = 0;
        const QfD3D9VertexStream& s0 = header->streams[0];
        for (uint32_t m = 0; m < meshCount; ++m) {
            // With one stream the draw reaches the mesh through the buffer offset: offset 6400,
            // stride 32 and lowest vertex 10 give a base vertex of 210.
            meshes[m].baseVertex = (s0.stride != 0 ? s0.offset / s0.stride : 0) + meshes[m].lowestVertex;
        }
    } else {
        for (uint32_t m = 0; m < meshCount; ++m) meshes[m].baseVertex = meshes[m].lowestVertex;
        // With two streams, useStreamOffsets becomes 1 only on a device that reports stream
        // offsets; otherwise the stored value stays.
        if (QfD3D9Device.caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET) header->useStreamOffsets = 1;
    }
    return true;
}

void* ReadOf(QfStream* stream, void* object, const Owner& o) {
    uint32_t length = 0, version = 0;
    // The struct chunk's version is found but never checked; the body read is bounded by the
    // chunk's length.
    if (!QfStreamFindChunk(stream, qfCHUNKSTRUCT, &length, &version)) return nullptr;
    In in{stream, length};
    if (!ReadBody(&in, object, o)) {
        // Said, so the object's reader can tell why it failed; a stream
        // failure already recorded stays the cause.
        QfErrorRecord(qfPLUGINCORE, QfErrorMakeCode(qfERRDRIVER, "Device data of a geometry or sector refused"));
        return nullptr;
    }
    return object;
}

}  // namespace

// Each public entry builds the Owner for its object kind and shares one size, write or read path.
int32_t QfD3D9GeometryNativeGetSize(const void* geometry) { return SizeOf(GeometryOwner(geometry)); }
int32_t QfD3D9WorldSectorNativeGetSize(const void* sector) { return SizeOf(SectorOwner(sector)); }

QfStream* QfD3D9GeometryNativeWrite(QfStream* stream, const void* geometry) {
    return WriteOf(stream, GeometryOwner(geometry));
}

QfStream* QfD3D9WorldSectorNativeWrite(QfStream* stream, const void* sector) {
    return WriteOf(stream, SectorOwner(sector));
}

void* QfD3D9GeometryNativeRead(QfStream* stream, void* geometry) {
    return ReadOf(stream, geometry, GeometryOwner(geometry));
}

void* QfD3D9WorldSectorNativeRead(QfStream* stream, void* sector) { return ReadOf(stream, sector, SectorOwner(sector)); }
