// Instanced mesh headers: built from a mesh header (indices rebased per mesh
// into one buffer, strips turned into lists where the object's triangle count
// asks for it, lists ordered for vertex reuse), filled by the caller's
// instance callback, and destroyed with every device object they hold.
#include "graphics/d3d9/world_renderer/instanced_mesh.h"

#include <algorithm>
#include <cstring>

#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/resources.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/immediate/im2d.h"
#include "graphics/d3d9/world_renderer/scene_services.h"
#include "graphics/d3d9/state/state_cache.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "graphics/d3d9/world_renderer/world_renderer.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/world/world.h"

namespace {

constexpr uint32_t kHeaderHint = 0x3050D;
// Mesh-header flag: when set, meshes are given consecutive vertex ranges and no index buffer.
constexpr uint32_t kUnindexed = 0x100;

// An atomic without geometry counts as having 0 triangles; other objects are read as world
// sectors.
int32_t TriangleCountOf(void* object, int32_t kind) {
    if (kind == qfD3D9OBJECTATOMIC) {
        const QfGeometry* geometry = static_cast<QfAtomic*>(object)->geometry;
        return geometry != nullptr ? geometry->numTriangles : 0;
    }
    return static_cast<QfWorldSector*>(object)->numTriangles;
}

// Writes every mesh's indices into out (capacity indices), rebased; fills
// the mesh records. Answers the indices written.
uint32_t WriteIndices(QfD3D9InstancedMeshHeader* header, const QfMesh* meshes, bool convert, uint16_t* out,
                      uint32_t capacity) {
    QfD3D9InstancedMesh* records = QfD3D9InstancedMeshes(header);
    uint32_t written = 0;
    for (uint32_t m = 0; m < header->meshCount; ++m) {
        const QfMesh& mesh = meshes[m];
        QfD3D9InstancedMesh& r = records[m];
        // Indices are rebased by the mesh's lowest vertex, and the draw adds it back through
        // baseVertex. For example, indices 100, 101, 102 are written as 0, 1, 2.
        QfD3D9IndexRange(mesh.indices, mesh.numIndices, &r.vertexSpan, &r.lowestVertex);
        r.material = mesh.material;
        r.startIndex = written;
        const auto lowest = static_cast<uint16_t>(r.lowestVertex);
        uint32_t n = 0;
        // With no output, this is a counting pass: the strip converter is asked only for the list
        // length.
        if (out == nullptr) {
            n = convert ? QfD3D9StripToList(mesh.indices, mesh.numIndices, lowest, nullptr, 0) : mesh.numIndices;
        } else {
            if (convert) {
                n = QfD3D9StripToList(mesh.indices, mesh.numIndices, lowest, out + written, capacity - written);
            } else {
                // Copies stop at the space left, so indexCount never runs past the buffer.
                n = std::min(mesh.numIndices, capacity - written);
                for (uint32_t i = 0; i < n; ++i) out[written + i] = static_cast<uint16_t>(mesh.indices[i] - lowest);
            }
            // Triangle lists are reordered in place for vertex reuse; strips keep their order.
            if (header->primitiveType == D3DPT_TRIANGLELIST) QfD3D9TriangleListSort(out + written, n);
        }
        r.indexCount = n;
        written += n;
    }
    return written;
}

}  // namespace

QfD3D9InstancedMeshHeader* QfD3D9InstancedMeshHeaderOf(QfResourcesEntry* entry) {
    return static_cast<QfD3D9InstancedMeshHeader*>(QfResourcesEntryData(entry));
}

// Allocates the entry and its header as one heap block, unlinked from any list, zeroed, with the
// header's destroy callback. The new entry is stored in the slot.
QfResourcesEntry* QfD3D9InstancedMeshEntryAllocate(void* owner, QfResourcesEntry** slot, uint32_t meshCount) {
    const size_t bytes = QfD3D9InstancedMeshHeaderBytes(meshCount);
    auto* entry = static_cast<QfResourcesEntry*>(QfMalloc(sizeof(QfResourcesEntry) + bytes, kHeaderHint));
    if (entry == nullptr) return nullptr;
    entry->link.next = entry->link.prev = nullptr;
    entry->size = static_cast<int32_t>(bytes);
    entry->owner = owner;
    entry->ownerRef = slot;
    entry->destroy = QfD3D9InstancedMeshHeaderDestroy;
    std::memset(QfResourcesEntryData(entry), 0, bytes);
    *slot = entry;
    return entry;
}

// Builds the header from the mesh header: primitive type, index buffer and per-mesh records. It
// then calls the instance callback with reinstance 0. If that call fails, the entry is freed and
// null is returned.
QfResourcesEntry* QfD3D9InstancedMeshHeaderCreate(void* object, void* owner, int32_t kind,
                                                  QfResourcesEntry** slot, const QfMeshHeader* mesh,
                                                  QfD3D9InstanceCallback callback, int32_t heap) {
    const uint32_t meshCount = mesh->numMeshes;
    QfResourcesEntry* entry = nullptr;
    if (heap) {
        entry = QfD3D9InstancedMeshEntryAllocate(owner, slot, meshCount);
    } else {
        const size_t bytes = QfD3D9InstancedMeshHeaderBytes(meshCount);
        entry = QfResourcesAllocateEntry(owner, slot, static_cast<int32_t>(bytes), QfD3D9InstancedMeshHeaderDestroy);
        if (entry != nullptr) {
            *slot = entry;
            std::memset(QfResourcesEntryData(entry), 0, bytes);
        }
    }
    if (entry == nullptr) return nullptr;
    QfD3D9InstancedMeshHeader* header = QfD3D9InstancedMeshHeaderOf(entry);
    header->serial = mesh->serialNum;
    header->meshCount = meshCount;
    const QfD3D9SceneServices* scene = QfD3D9Scene();
    // The mesh kind comes from the low byte of the flags through the scene services, or is kind 3
    // when there is no such service. The code treats kind 3 as triangle lists.
    const int32_t meshKind = scene != nullptr && scene->meshPrimitiveKind != nullptr
                               ? scene->meshPrimitiveKind(mesh->flags & 0xFF)
                               : 3;
    // Mesh headers of no known kind are drawn as triangle lists.
    int32_t primitive = QfD3D9PrimitiveTypeMap(meshKind) != 0 ? meshKind : 3;
    header->primitiveType = QfD3D9PrimitiveTypeMap(primitive);
    const QfMesh* meshes = QfMeshHeaderGetMeshes(mesh);
    QfD3D9InstancedMesh* records = QfD3D9InstancedMeshes(header);

    // Unindexed meshes follow one another in the vertex data. Each mesh's range starts where the
    // previous one ended, and its primitive count comes from its vertex count.
    if (mesh->flags & kUnindexed) {
        uint32_t start = 0;
        for (uint32_t m = 0; m < meshCount; ++m) {
            QfD3D9InstancedMesh& r = records[m];
            r.lowestVertex = start;
            r.vertexSpan = meshes[m].numIndices;
            r.indexCount = meshes[m].numIndices;
            r.material = meshes[m].material;
            r.primitiveCount =
                static_cast<uint32_t>(QfD3D9PrimitiveCount(primitive, static_cast<int32_t>(r.vertexSpan)));
            start += meshes[m].numIndices;
        }
    } else {
        // Summed in 64 bits so that many large meshes cannot overflow.
        uint64_t total = 0;
        for (uint32_t m = 0; m < meshCount; ++m) total += meshes[m].numIndices;
        bool convert = false;
        // Strips are turned into lists when they hold more indices than a list of the object's
        // triangles would. For example, 100 triangles with 350 strip indices gives 300 < 350, so
        // they are converted.
        if (header->primitiveType == D3DPT_TRIANGLESTRIP &&
            3 * uint64_t(std::max(0, TriangleCountOf(object, kind))) < total) {
            convert = true;
            primitive = 3;
            header->primitiveType = D3DPT_TRIANGLELIST;
            // Sized by what the strips really hold, so a header whose strips
            // have more triangles than the object says still fits whole.
            total = WriteIndices(header, meshes, true, nullptr, 0);
        }
        // The buffer create takes an int32 count, so a buffer is only made for totals from 1 to
        // 0x7FFFFFFF.
        if (total > 0xFFFFFFFFu) total = 0xFFFFFFFFu;
        header->totalIndices = static_cast<uint32_t>(total);
        void* locked = nullptr;
        if (total > 0 && total <= 0x7FFFFFFF &&
            QfD3D9IndexBufferCreate(static_cast<int32_t>(total), &header->indexBuffer) &&
            SUCCEEDED(header->indexBuffer->Lock(0, 0, &locked, 0))) {
            // totalIndices is reset to what was actually written, which may be less after capping.
            header->totalIndices =
                WriteIndices(header, meshes, convert, static_cast<uint16_t*>(locked), header->totalIndices);
            header->indexBuffer->Unlock();
        } else {
            // No buffer: the meshes keep their ranges but draw nothing.
            WriteIndices(header, meshes, convert, nullptr, 0);
            for (uint32_t m = 0; m < meshCount; ++m) records[m].indexCount = 0;
            header->totalIndices = 0;
        }
        // Primitive counts come from each mesh's index count, so meshes left without a buffer
        // count 0 and draw nothing.
        for (uint32_t m = 0; m < meshCount; ++m) {
            records[m].primitiveCount =
                static_cast<uint32_t>(QfD3D9PrimitiveCount(primitive, static_cast<int32_t>(records[m].indexCount)));
        }
    }
    if (!callback(object, header, 0)) {
        QfResourcesFreeEntry(entry);
        return nullptr;
    }
    return entry;
}

// Unbinds and frees each stream. A managed buffer is returned by its size and offset. The first
// dynamic stream also takes the owner off the re-instance list. A dynamic buffer is destroyed only
// at offset 0 and when not marked kept. Every stream is then cleared.
void QfD3D9InstancedMeshStreamsRelease(QfD3D9InstancedMeshHeader* header, void* owner) {
    bool listed = false;
    for (QfD3D9VertexStream& s : header->streams) {
        if (s.vertexBuffer != nullptr) {
            QfD3D9StreamUnbind(s.vertexBuffer);
            if (s.managed) {
                QfD3D9VertexBufferDestroy(s.stride, s.stride * header->vertexCount, s.vertexBuffer, s.offset);
            } else {
                if (!listed && owner != nullptr) {
                    // A dynamic stream put the owner (the geometry, or an
                    // atomic with streams of its own) on the re-instance list.
                    QfD3D9ReinstanceListRemove(owner);
                    listed = true;
                }
                if (s.offset == 0 && !s.kept) QfD3D9DynamicVertexBufferDestroy(s.vertexBuffer);
            }
        }
        s = QfD3D9VertexStream{};
    }
}

// Releases the index buffer, the declaration and the streams. The entry's owner is passed along so
// its re-instance list entry is removed.
void QfD3D9InstancedMeshHeaderDestroy(QfResourcesEntry* entry) {
    QfD3D9InstancedMeshHeader* header = QfD3D9InstancedMeshHeaderOf(entry);
    if (header->indexBuffer != nullptr) {
        QfD3D9IndicesUnbind(header->indexBuffer);
        header->indexBuffer->Release();
        header->indexBuffer = nullptr;
    }
    if (header->declaration != nullptr) {
        QfD3D9VertexDeclarationDestroy(header->declaration);
        header->declaration = nullptr;
    }
    QfD3D9InstancedMeshStreamsRelease(header, entry->owner);
}

// Locks count vertices of the given stride from the shared dynamic ring buffer. The stream records
// that buffer as dynamic and kept, so QfD3D9InstancedMeshStreamsRelease will not destroy it.
int32_t QfD3D9VertexStreamRingLock(QfD3D9VertexStream* stream, uint32_t stride, uint32_t count, void** data,
                                   uint32_t* baseVertex) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    if (!QfD3D9DynamicVertexBufferLock(stride, count, &buffer, data, baseVertex)) return 0;
    stream->vertexBuffer = buffer;
    stream->offset = 0;
    stream->stride = stride;
    stream->managed = 0;
    stream->kept = 1;  // the ring's buffer: its slot still owns it
    return 1;
}
