// Geometry records: creation with their arrays in one block, morph targets
// in a second, references, locks and triangle setters.
#include "graphics/plugins/geometry/geometry.h"

#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/resources.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/world/world_ids.h"

// The registry is sized for the bare record; Create places a geometry's colour, texture-coordinate
// and triangle arrays at the registry's currentSize, so they follow whatever bytes the registry
// counts for each record.
QfPluginRegistry QfGeometryRegistry = QfPluginRegistryMake(sizeof(QfGeometry));

namespace {

// Native geometry keeps no colour, texture-coordinate, triangle or morph-vertex arrays in these
// blocks; only the counts and records are made.
bool HasArrays(const QfGeometry* geometry) { return !(geometry->flags & qfGEOMETRYNATIVE); }

// Bytes of vertex data one morph target holds behind the records.
size_t MorphVertexBytes(const QfGeometry* geometry) {
    // Zero for native geometry, so its morph block holds records only.
    if (!HasArrays(geometry)) return 0;
    // Positions always, plus an equal run of normals when qfGEOMETRYNORMALS is set: 100 vertices
    // with normals take 200 vectors per target.
    const size_t perVertex = sizeof(QfVector3) * ((geometry->flags & qfGEOMETRYNORMALS) ? 2 : 1);
    return perVertex * static_cast<size_t>(geometry->numVertices);
}

// A block of count morph-target records followed by their vertex data;
// records and pointers are set, vertex data zeroed.
QfMorphTarget* MakeMorphTargets(QfGeometry* geometry, int32_t count) {
    // Must run after flags and numVertices are set on the geometry, since both decide the
    // per-target size.
    const size_t vertexBytes = MorphVertexBytes(geometry);
    const size_t bytes = (sizeof(QfMorphTarget) + vertexBytes) * static_cast<size_t>(count);
    // Calloc zeroes the block, so bounding spheres and vertex data start at zero.
    auto* targets = static_cast<QfMorphTarget*>(QfCalloc(1, bytes, qfHINTGEOMETRY));
    if (!targets) return nullptr;
    // Vertex data starts right after the last record; each target's positions and then its normals
    // are carved in order. With 2 targets, 10 vertices and normals, target 0 uses vectors 0-19 and
    // target 1 uses vectors 20-39.
    auto* data = reinterpret_cast<uint8_t*>(targets + count);
    for (int32_t i = 0; i < count; ++i) {
        QfMorphTarget& target = targets[i];
        target.parentGeom = geometry;
        target.verts = nullptr;
        target.normals = nullptr;
        // Null verts is how ReadMorphTarget and QfMorphTargetCalcBoundingSphere tell a target with
        // no arrays.
        if (!HasArrays(geometry)) continue;
        target.verts = reinterpret_cast<QfVector3*>(data);
        data += sizeof(QfVector3) * static_cast<size_t>(geometry->numVertices);
        if (geometry->flags & qfGEOMETRYNORMALS) {
            target.normals = reinterpret_cast<QfVector3*>(data);
            data += sizeof(QfVector3) * static_cast<size_t>(geometry->numVertices);
        }
    }
    return targets;
}

void RecordBadGeometry(uint32_t code, const char* message, int32_t value) {
    // Codes carrying the qfERRGENERIC bits are recorded with plugin id 0, all others under
    // qfWORLDPLUGINID.
    QfErrorRecord(code & qfERRGENERIC ? 0 : qfWORLDPLUGINID, QfErrorMakeCode(code, message, value));
}

}  // namespace

int32_t QfGeometryTexCoordSetsFromFlags(uint32_t formatFlags) {
    // An explicit count in bits 16-23 wins over the older flag bits: 0x00030000 gives 3 sets, 0x80
    // alone gives 2, 0x04 alone gives 1.
    const auto sets = static_cast<int32_t>((formatFlags & qfGEOMETRYTEXCOORDSETSMASK) >> 16);
    if (sets != 0) return sets;
    if (formatFlags & qfGEOMETRYTEXTURED2) return 2;
    return (formatFlags & qfGEOMETRYTEXTURED) ? 1 : 0;
}

QfGeometry* QfGeometryCreate(int32_t numVertices, int32_t numTriangles, uint32_t formatFlags) {
    if (numVertices < 0 || numTriangles < 0) {
        // The message shows the vertex count when it is negative, otherwise the triangle count.
        RecordBadGeometry(qfERRBADARGUMENT, "Geometry counts below 0 (%d)", numVertices < 0 ? numVertices : numTriangles);
        return nullptr;
    }
    // Triangles hold 16-bit vertex indices, so no vertex beyond index 0xFFFF could be named.
    if (numVertices > qfGEOMETRYMAXVERTICES) {
        RecordBadGeometry(qfERRWORLDTOOMANYVERTICES, "Geometry of %d vertices", numVertices);
        return nullptr;
    }
    const int32_t sets = QfGeometryTexCoordSetsFromFlags(formatFlags);
    // Bits 16-23 can ask for up to 255 sets, but texCoords has room for only 8 pointers.
    if (sets > qfGEOMETRYMAXTEXCOORDSETS) {
        RecordBadGeometry(qfERRWORLDBADDATA, "Geometry of %d texture-coordinate sets", sets);
        return nullptr;
    }
    // The mask drops 0x04, 0x80 and bits 16-23, and the textured flag is then set again from the
    // set count. Flags 0x00030004 keep neither 0x04 nor the count bits and gain
    // qfGEOMETRYTEXTURED2.
    uint32_t flags = formatFlags & qfGEOMETRYKEPTMASK;
    if (sets == 1) flags |= qfGEOMETRYTEXTURED;
    if (sets >= 2) flags |= qfGEOMETRYTEXTURED2;

    const bool arrays = !(flags & qfGEOMETRYNATIVE);
    const auto vertices = static_cast<size_t>(numVertices);
    // One block holds the record, then colours (only when pre-lit with vertices), then each
    // texture-coordinate set, then the triangles. For 4 vertices, 2 triangles, pre-lit, 1 set,
    // that is currentSize plus 4 colours, 4 coordinate pairs and 16 bytes.
    size_t bytes = static_cast<size_t>(QfGeometryRegistry.currentSize);
    if (arrays) {
        if ((flags & qfGEOMETRYPRELIT) && numVertices) bytes += sizeof(QfRGBA) * vertices;
        bytes += sizeof(QfTexCoords) * vertices * static_cast<size_t>(sets);
        bytes += sizeof(QfTriangle) * static_cast<size_t>(numTriangles);
    }
    auto* geometry = static_cast<QfGeometry*>(QfCalloc(1, bytes, qfHINTGEOMETRY));
    if (!geometry) {
        RecordBadGeometry(qfERRNOMEMORY, "No memory for a geometry of %d vertices", numVertices);
        return nullptr;
    }
    QfObjectInitialise(&geometry->object, qfOBJECTTYPEGEOMETRY, 0);
    geometry->flags = flags;
    geometry->lockedSinceLastInst = 0;
    geometry->refCount = 1;
    geometry->numTriangles = numTriangles;
    geometry->numVertices = numVertices;
    geometry->numMorphTargets = 0;
    geometry->numTexCoordSets = sets;
    QfMaterialListInitialize(&geometry->matList);
    geometry->triangles = nullptr;
    geometry->preLitLum = nullptr;
    for (QfTexCoords*& set : geometry->texCoords) set = nullptr;
    geometry->mesh = nullptr;
    geometry->repEntry = nullptr;
    geometry->morphTarget = nullptr;
    // The carving must follow the same order and conditions as the sizing above.
    if (arrays) {
        uint8_t* data = reinterpret_cast<uint8_t*>(geometry) + QfGeometryRegistry.currentSize;
        if ((flags & qfGEOMETRYPRELIT) && numVertices) {
            geometry->preLitLum = reinterpret_cast<QfRGBA*>(data);
            data += sizeof(QfRGBA) * vertices;
        }
        for (int32_t s = 0; s < sets; ++s) {
            geometry->texCoords[s] = reinterpret_cast<QfTexCoords*>(data);
            data += sizeof(QfTexCoords) * vertices;
        }
        // Set even for zero triangles, then pointing at the block's end, so a non-null triangles
        // marks a non-native geometry rather than a non-empty one.
        geometry->triangles = reinterpret_cast<QfTriangle*>(data);
        // An unset triangle names no material, so the mesh builder skips it until
        // QfGeometryTriangleSetMaterial gives it one.
        for (int32_t t = 0; t < numTriangles; ++t) geometry->triangles[t].matIndex = qfTRIANGLENOMATERIAL;
    }
    geometry->morphTarget = MakeMorphTargets(geometry, 1);
    if (!geometry->morphTarget) {
        // Plug-in constructors have not run yet, so the block is freed without deinitialising
        // them.
        QfFree(geometry);
        RecordBadGeometry(qfERRNOMEMORY, "No memory for the morph target of %d vertices", numVertices);
        return nullptr;
    }
    geometry->numMorphTargets = 1;
    // Constructors' answers are not checked: a geometry is usable without
    // its plug-ins' data.
    QfPluginRegistryInitObject(&QfGeometryRegistry, geometry);
    // The geometry starts with one reference and no mesh; QfGeometryUnlock builds the mesh.
    return geometry;
}

QfGeometry* QfGeometryCreateEmpty(float radius) {
    QfGeometry* geometry = QfGeometryCreate(0, 0, 0);
    if (!geometry) return nullptr;
    geometry->morphTarget[0].boundingSphere = QfSphere{{0.0f, 0.0f, 0.0f}, radius};
    // With no triangles the unlock builds an empty mesh header; if that fails, the half-made
    // geometry is released.
    if (!QfGeometryUnlock(geometry)) {
        QfGeometryDestroy(geometry);
        return nullptr;
    }
    return geometry;
}

int32_t QfGeometryAddMorphTargets(QfGeometry* geometry, int32_t count) {
    const int32_t old = geometry->numMorphTargets;
    // The second test keeps old + count from overflowing int32_t.
    if (count < 0 || count > INT32_MAX - old) {
        RecordBadGeometry(qfERRBADARGUMENT, "Adding %d morph targets", count);
        return -1;
    }
    // The whole block is rebuilt at the new size, so any morph-target pointer taken before the
    // call points into freed memory afterwards. Adding 3 to 1 target makes a block of 4 and
    // answers 1.
    QfMorphTarget* targets = MakeMorphTargets(geometry, old + count);
    if (!targets) {
        RecordBadGeometry(qfERRNOMEMORY, "No memory for %d morph targets", old + count);
        return -1;
    }
    const size_t vertexBytes = MorphVertexBytes(geometry);
    for (int32_t i = 0; i < old; ++i) {
        targets[i].boundingSphere = geometry->morphTarget[i].boundingSphere;
        // One copy moves each target's positions and normals together, since both lie contiguously
        // in vertexBytes. The new targets stay zeroed.
        if (vertexBytes) std::memcpy(targets[i].verts, geometry->morphTarget[i].verts, vertexBytes);
    }
    QfFree(geometry->morphTarget);
    geometry->morphTarget = targets;
    geometry->numMorphTargets = old + count;
    return old;
}

int32_t QfGeometryDestroy(QfGeometry* geometry) {
    // Only the last reference releases anything.
    if (geometry->refCount > 1) {
        --geometry->refCount;
        return 1;
    }
    if (geometry->repEntry) QfResourcesFreeEntry(geometry->repEntry);
    // Locking qfGEOMETRYLOCKALL includes the polygons flag, which destroys the mesh header.
    QfGeometryLock(geometry, qfGEOMETRYLOCKALL);
    QfPluginRegistryDeinitObject(&QfGeometryRegistry, geometry);
    QfFree(geometry->morphTarget);
    QfMaterialListDeinitialize(&geometry->matList);
    // Colour, texture-coordinate and triangle arrays share this allocation with the record.
    QfFree(geometry);
    return 1;
}

QfGeometry* QfGeometryLock(QfGeometry* geometry, uint16_t lockFlags) {
    geometry->lockedSinceLastInst = static_cast<uint16_t>(geometry->lockedSinceLastInst | lockFlags);
    // QfGeometryUnlock returns early while a mesh exists, so triangle or material changes reach
    // the mesh only after a polygons lock drops it.
    if ((lockFlags & qfGEOMETRYLOCKPOLYGONS) && geometry->mesh) {
        QfMeshHeaderDestroy(geometry->mesh);
        geometry->mesh = nullptr;
    }
    return geometry;
}

QfGeometry* QfGeometryTriangleSetVertexIndices(QfGeometry* geometry, QfTriangle* triangle, uint16_t first,
                                               uint16_t second, uint16_t third) {
    // The indices are stored as given, with no comparison to numVertices.
    triangle->vertIndex[0] = first;
    triangle->vertIndex[1] = second;
    triangle->vertIndex[2] = third;
    return geometry;
}

QfGeometry* QfGeometryTriangleSetMaterial(QfGeometry* geometry, QfTriangle* triangle, QfMaterial* material) {
    if (!material) {
        triangle->matIndex = qfTRIANGLENOMATERIAL;
        return geometry;
    }
    // An existing entry is reused, so setting one material on many triangles adds it to the list
    // once.
    int32_t index = QfMaterialListFindMaterialIndex(&geometry->matList, material);
    if (index < 0) {
        // Index 0xFFFF means "none": a list that long cannot take more.
        if (geometry->matList.numMaterials >= qfTRIANGLENOMATERIAL) {
            RecordBadGeometry(qfERRWORLDBADDATA, "Material list of %d entries is full", geometry->matList.numMaterials);
            return nullptr;
        }
        // The list takes its own reference to the material.
        index = QfMaterialListAppendMaterial(&geometry->matList, material);
        if (index < 0) return nullptr;
    }
    // Below 0xFFFF after the check above, so the cast cannot turn the index into "none".
    triangle->matIndex = static_cast<uint16_t>(index);
    return geometry;
}

int32_t QfGeometryRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                                 QfPluginDestructor destructor, QfPluginCopy copy) {
    return QfPluginRegistryAddPlugin(&QfGeometryRegistry, size, pluginId, constructor, destructor, copy);
}

int32_t QfGeometryRegisterPluginStream(int32_t pluginId, QfPluginStreamRead read, QfPluginStreamWrite write,
                                       QfPluginStreamSize size) {
    return QfPluginRegistryAddStream(&QfGeometryRegistry, pluginId, read, write, size);
}
