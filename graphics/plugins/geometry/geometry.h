#pragma once
// graphics/plugins/geometry/ holds geometries, materials, meshes and triangle
// strips.
//
// Geometries: the shared, reference-counted source of what an atomic draws:
// positions and normals per morph target, pre-lit colours, up to eight
// texture-coordinate sets, triangles naming materials of the geometry's own
// list, and the mesh header built from them.
#include <cstdint>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/maths/colour.h"
#include "graphics/core/engine/object.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/maths/vector.h"
#include "graphics/plugins/geometry/material.h"

struct QfMeshHeader;
struct QfResourcesEntry;
struct QfStream;
struct QfGeometry;

// Format flags.
constexpr uint32_t qfGEOMETRYTRISTRIP = 0x01;
constexpr uint32_t qfGEOMETRYPOSITIONS = 0x02;  // kept unchanged
constexpr uint32_t qfGEOMETRYTEXTURED = 0x04;
constexpr uint32_t qfGEOMETRYPRELIT = 0x08;
constexpr uint32_t qfGEOMETRYNORMALS = 0x10;
constexpr uint32_t qfGEOMETRYLIGHT = 0x20;
constexpr uint32_t qfGEOMETRYMODULATEMATERIALCOLOR = 0x40;
constexpr uint32_t qfGEOMETRYTEXTURED2 = 0x80;
constexpr uint32_t qfGEOMETRYTEXCOORDSETSMASK = 0x00FF0000;
constexpr uint32_t qfGEOMETRYNATIVE = 0x01000000;
constexpr uint32_t qfGEOMETRYKEPTMASK = 0x7B | 0x0F000000;  // what create keeps of the given flags

constexpr int32_t qfGEOMETRYMAXTEXCOORDSETS = 8;
constexpr int32_t qfGEOMETRYMAXVERTICES = 0xFFFF;
constexpr uint16_t qfTRIANGLENOMATERIAL = 0xFFFF;

// Lock flags.
constexpr uint16_t qfGEOMETRYLOCKPOLYGONS = 0x01;
constexpr uint16_t qfGEOMETRYLOCKVERTICES = 0x02;
constexpr uint16_t qfGEOMETRYLOCKNORMALS = 0x04;
constexpr uint16_t qfGEOMETRYLOCKPRELIGHT = 0x08;
constexpr uint16_t qfGEOMETRYLOCKTEXCOORDS = 0x10;  // << n for set n
constexpr uint16_t qfGEOMETRYLOCKALL = 0xFFF;

struct QfTexCoords {
    float u, v;
};

struct QfTriangle {
    uint16_t vertIndex[3];
    uint16_t matIndex;  // into the geometry's material list; 0xFFFF none
};
static_assert(sizeof(QfTriangle) == 8);

struct QfMorphTarget {
    QfGeometry* parentGeom;
    QfSphere boundingSphere;
    QfVector3* verts;    // 3 floats per vertex; null for native geometry
    QfVector3* normals;  // null unless format flag 0x10
};

struct QfGeometry {
    QfObject object;  // type 8
    uint32_t flags;
    uint16_t lockedSinceLastInst;  // read and cleared by the rendering layer
    int16_t refCount;
    int32_t numTriangles;
    int32_t numVertices;
    int32_t numMorphTargets;
    int32_t numTexCoordSets;
    QfMaterialList matList;
    QfTriangle* triangles;
    QfRGBA* preLitLum;
    QfTexCoords* texCoords[qfGEOMETRYMAXTEXCOORDSETS];
    QfMeshHeader* mesh;  // null until built
    QfResourcesEntry* repEntry;  // the rendering layer's instance data
    QfMorphTarget* morphTarget;
};

extern QfPluginRegistry QfGeometryRegistry;

// One morph target, triangles with no material, empty material list. Null
// when a count is negative (0x80000016), numVertices is above 0xFFFF (6,
// family id), the flags ask for more than 8 texture-coordinate sets (7) or
// memory runs out.
QfGeometry* QfGeometryCreate(int32_t numVertices, int32_t numTriangles, uint32_t formatFlags);
// No vertices, triangles or flags; morph target 0 has centre 0 and radius.
QfGeometry* QfGeometryCreateEmpty(float radius);
// Index of the first new morph target, or -1 with 0x80000013 (the old ones
// kept).
int32_t QfGeometryAddMorphTargets(QfGeometry* geometry, int32_t count);
inline QfGeometry* QfGeometryAddRef(QfGeometry* geometry) {
    ++geometry->refCount;
    return geometry;
}
// Drops one reference; the last frees everything. Answers 1.
int32_t QfGeometryDestroy(QfGeometry* geometry);
QfGeometry* QfGeometryLock(QfGeometry* geometry, uint16_t lockFlags);
// Builds the mesh header when there is none; null when that failed.
QfGeometry* QfGeometryUnlock(QfGeometry* geometry);
// The mesh header of triangles whose materials are list[windowBase +
// material index] (geometries: base 0; world sectors: their window).
QfMeshHeader* QfMeshHeaderBuildForTriangles(const QfTriangle* triangles, int32_t numTriangles,
                                            const QfMaterialList* list, int32_t windowBase, bool strips);
QfGeometry* QfGeometryTriangleSetVertexIndices(QfGeometry* geometry, QfTriangle* triangle, uint16_t first,
                                               uint16_t second, uint16_t third);
// Null when the material could not be appended to the list.
QfGeometry* QfGeometryTriangleSetMaterial(QfGeometry* geometry, QfTriangle* triangle, QfMaterial* material);
QfMorphTarget* QfMorphTargetCalcBoundingSphere(QfMorphTarget* morphTarget, QfSphere* sphere);
// Texture-coordinate sets the flags ask for (bits 16-23, else 0x80, 0x04).
int32_t QfGeometryTexCoordSetsFromFlags(uint32_t formatFlags);

// Reads the body of a geometry chunk (type 15). The geometry with one
// reference, or null with nothing left behind.
QfGeometry* QfGeometryStreamRead(QfStream* stream);

int32_t QfGeometryRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                                 QfPluginDestructor destructor, QfPluginCopy copy);
int32_t QfGeometryRegisterPluginStream(int32_t pluginId, QfPluginStreamRead read, QfPluginStreamWrite write,
                                       QfPluginStreamSize size);
