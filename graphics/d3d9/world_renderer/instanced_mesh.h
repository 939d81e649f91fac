#pragma once
// graphics/d3d9/world_renderer/ holds instanced meshes, the all-in-one nodes,
// native geometry and lights.
//
// Instanced mesh headers: a geometry's or a world sector's meshes in
// device-ready form: one 16-bit index buffer for every mesh, up to two
// vertex streams, a vertex declaration, and per mesh its draw parameters and
// material. The header lives behind a resources entry (graphics/core/
// resources.h) found through its owner's instance-data slot; destroying the
// entry returns every device object the header holds.
#include <cstddef>
#include <cstdint>

#include "graphics/d3d9/buffers/vertex_stream.h"
#include "platform/d3d9/d3d9.h"

struct QfMaterial;
struct QfMeshHeader;
struct QfResourcesEntry;

// Object kinds the world renderer instances.
constexpr int32_t qfD3D9OBJECTATOMIC = 1;
constexpr int32_t qfD3D9OBJECTSECTOR = 255;

struct QfD3D9InstancedMesh {
    uint32_t indexCount;      // indices of this mesh in the index buffer
    uint32_t lowestVertex;    // smallest index used (unindexed: first vertex)
    QfMaterial* material;
    uint32_t vertexAlpha;     // 1 when a pre-lit colour of the mesh has alpha below 255
    IDirect3DVertexShader9* vertexShader;  // null for fixed function
    uint32_t baseVertex;      // added to every index when drawing
    uint32_t vertexSpan;      // highest - lowest + 1 (unindexed: vertex count)
    uint32_t startIndex;      // first index of the mesh in the index buffer
    uint32_t primitiveCount;
};

struct QfD3D9InstancedMeshHeader {
    uint32_t serial;  // of the mesh header it was built from
    uint32_t meshCount;
    IDirect3DIndexBuffer9* indexBuffer;  // null for unindexed meshes
    uint32_t primitiveType;              // D3DPRIMITIVETYPE of every mesh
    QfD3D9VertexStream streams[2];
    uint32_t useStreamOffsets;  // 1 when two streams are drawn with stream offsets
    IDirect3DVertexDeclaration9* declaration;
    uint32_t totalIndices;
    uint32_t vertexCount;  // per stream
    // meshCount QfD3D9InstancedMesh records follow.
};
static_assert(sizeof(QfD3D9InstancedMeshHeader) % alignof(QfD3D9InstancedMesh) == 0);

// The size of the header as stored (field by field, 32-bit handles).
constexpr uint32_t qfD3D9STOREDHEADERSIZE = 64;
constexpr uint32_t qfD3D9STOREDMESHSIZE = 36;

inline QfD3D9InstancedMesh* QfD3D9InstancedMeshes(QfD3D9InstancedMeshHeader* header) {
    return reinterpret_cast<QfD3D9InstancedMesh*>(header + 1);
}
inline size_t QfD3D9InstancedMeshHeaderBytes(uint32_t meshCount) {
    return sizeof(QfD3D9InstancedMeshHeader) + size_t{meshCount} * sizeof(QfD3D9InstancedMesh);
}
QfD3D9InstancedMeshHeader* QfD3D9InstancedMeshHeaderOf(QfResourcesEntry* entry);

// Fills the streams and declaration of a new header (reinstance 0) or
// refreshes them (1). Answers 1, or 0 to refuse the header.
using QfD3D9InstanceCallback = int32_t (*)(void* object, QfD3D9InstancedMeshHeader* header,
                                           int32_t reinstance);

// Builds the header of a mesh header for object (an atomic, kind 1, whose
// geometry gives the triangle count; or a world sector, kind 255). The entry
// belongs to owner and is published to *slot: from the resources arena, or,
// with heap non-zero, from the engine's memory. Null when memory runs out or
// the callback refuses (nothing is left then).
QfResourcesEntry* QfD3D9InstancedMeshHeaderCreate(void* object, void* owner, int32_t kind,
                                                  QfResourcesEntry** slot, const QfMeshHeader* mesh,
                                                  QfD3D9InstanceCallback callback, int32_t heap);
// The entry's destroy callback: index buffer, declaration and stream space
// returned (a dynamic buffer marked kept stays with its real owner); a
// header with a dynamic stream takes its owner off the re-instance list.
void QfD3D9InstancedMeshHeaderDestroy(QfResourcesEntry* entry);
// Returns both streams' space and clears their records (kept buffers are
// only forgotten).
void QfD3D9InstancedMeshStreamsRelease(QfD3D9InstancedMeshHeader* header, void* owner);
// A new header entry of the engine's memory, outside the arena (zeroed data).
QfResourcesEntry* QfD3D9InstancedMeshEntryAllocate(void* owner, QfResourcesEntry** slot, uint32_t meshCount);

// Points a stream at count vertices of the shared dynamic ring for this
// frame; the ring owns the buffer, so the stream is marked kept. 1 on
// success, with the locked data and the first vertex's index.
int32_t QfD3D9VertexStreamRingLock(QfD3D9VertexStream* stream, uint32_t stride, uint32_t count, void** data,
                                   uint32_t* baseVertex);

// Index utilities: the smallest index and span = largest - smallest + 1
// (0 and 0 for no indices); the triangle order of header creation: by each
// triangle's sorted corners, smallest first. The corners keep their order
// inside each triangle, so the winding is what it was.
void QfD3D9IndexRange(const uint16_t* indices, uint32_t count, uint32_t* span, uint32_t* lowest);
void QfD3D9TriangleListSort(uint16_t* indices, uint32_t count);
// The triangle list of one strip, rebased by lowest: each window of three
// with three distinct corners, in order for even windows, reversed for odd.
// At most capacity indices are written; answers how many were written.
// Without an output it only counts.
uint32_t QfD3D9StripToList(const uint16_t* strip, uint32_t count, uint16_t lowest, uint16_t* out,
                           uint32_t capacity);
