#pragma once
// graphics/plugins/geometry/ holds geometries, materials, meshes and triangle
// strips.
//
// Mesh headers: the triangles of a geometry or a world sector grouped by
// material, one index array per material (triangle lists, or one triangle
// strip), built through a mesh builder or read as extension 0x50E. The
// header, its mesh records and the index arrays are one block.
#include <cstddef>
#include <cstdint>

struct QfMaterial;
struct QfMaterialList;
struct QfStream;

// Header flags: the primitive kind.
constexpr uint32_t qfMESHHEADERTRILIST = 0;
constexpr uint32_t qfMESHHEADERTRISTRIP = 1;

struct QfMesh {
    uint16_t* indices;
    uint32_t numIndices;
    QfMaterial* material;  // no reference held
};

struct QfMeshHeader {
    uint32_t flags;
    uint16_t numMeshes;
    uint16_t serialNum;  // from the mesh module's counter; wraps at 65536
    uint32_t totalIndicesInMesh;
    uint32_t firstMeshOffset;  // always 0: the meshes follow these fields
};
static_assert(sizeof(QfMeshHeader) % alignof(QfMesh) == 0, "meshes follow the header fields");

inline QfMesh* QfMeshHeaderGetMeshes(QfMeshHeader* header) { return reinterpret_cast<QfMesh*>(header + 1); }
inline const QfMesh* QfMeshHeaderGetMeshes(const QfMeshHeader* header) {
    return reinterpret_cast<const QfMesh*>(header + 1);
}

// A triangle handed to the builder; the keys order meshes (QfMeshBuild).
struct QfBuilderTriangle {
    uint16_t vertIndex[3];
    QfMaterial* material;
    uint16_t matIndex;
    uint16_t textureKey;
    uint16_t rasterKey;
    uint16_t pipelineKey;
};

struct QfMeshBuilder {
    int32_t capacity;
    int32_t count;
    QfBuilderTriangle* triangles;
};

// Room for numTriangles (no array for 0); null with 0x80000013.
QfMeshBuilder* QfMeshBuilderCreate(int32_t numTriangles);
// Appends one triangle, doubling the array when full. Null with 0x80000013.
QfMeshBuilder* QfMeshBuilderAddTriangle(QfMeshBuilder* builder, QfMaterial* material, uint16_t first,
                                        uint16_t second, uint16_t third, uint16_t matIndex,
                                        uint16_t textureKey, uint16_t rasterKey, uint16_t pipelineKey);
int32_t QfMeshBuilderDestroy(QfMeshBuilder* builder);

// The header for the builder's triangles: strips through the module's strip
// callback, else lists. An empty builder is destroyed and the shared empty
// header answered; on success the builder is destroyed; on failure null is
// answered and the builder stays the caller's.
QfMeshHeader* QfMeshBuild(QfMeshBuilder* builder, bool strips);
// The list build (flags 0) on its own.
QfMeshHeader* QfMeshBuildLists(QfMeshBuilder* builder);

// The shared empty header: every field 0, no meshes; never freed.
QfMeshHeader* QfMeshHeaderGetEmpty();
// Raw block for a header with the mesh hint.
QfMeshHeader* QfMeshHeaderAlloc(size_t size);
// Frees header unless it is the shared empty one. Answers 1.
int32_t QfMeshHeaderDestroy(QfMeshHeader* header);
// Answers 0 from the callback to stop.
using QfMeshCallback = int32_t (*)(QfMesh* mesh, QfMeshHeader* header, void* data);
QfMeshHeader* QfMeshHeaderForAllMeshes(QfMeshHeader* header, QfMeshCallback callback, void* data);

// The 0x50E sub-chunk of an owner (a geometry, or a world sector with its
// world's list). Native owners carry no indices in it. A material missing
// from the list is written as index 0.
int32_t QfMeshHeaderStreamGetSize(const QfMeshHeader* header, bool native);
QfStream* QfMeshHeaderStreamWrite(QfStream* stream, const QfMeshHeader* header,
                                  const QfMaterialList* materials, bool native);
// Reads a sub-chunk of length bytes. Refuses (family error 7) a mesh count
// beyond 16 bits, counts the sub-chunk cannot hold, per-mesh counts that do
// not sum to the total, material indices outside the list and vertex indices
// at or beyond vertexLimit (ignored for native owners). Null on failure.
QfMeshHeader* QfMeshHeaderStreamRead(QfStream* stream, int32_t length, const QfMaterialList* materials,
                                     bool native, int32_t vertexLimit);

// Sort order of builder triangles shared with the strip builder: opaque
// before transparent, then raster, pipeline and texture key, then material
// index; equal materials compare equal. Fills order with the indices of the
// triangles in that order, ties kept in their original order.
void QfMeshSortTriangles(const QfBuilderTriangle* triangles, int32_t count, int32_t* order);
