// Mesh builders, the shared empty header and the build entry point.
#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/geometry/mesh_module.h"
#include "graphics/plugins/world/world_ids.h"

namespace {

// Zero-filled shared header with no meshes; QfMeshHeaderDestroy skips it, so every empty build can
// answer it without allocating.
QfMeshHeader emptyHeader{};

void ReportNoMemory(const char* what) {
    QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRNOMEMORY, "No memory for %s", what));
}

}  // namespace

QfMeshBuilder* QfMeshBuilderCreate(int32_t numTriangles) {
    // A negative size hint is treated as zero.
    if (numTriangles < 0) numTriangles = 0;
    auto* builder = static_cast<QfMeshBuilder*>(
        QfFreeListEntryAlloc(QfMeshModuleData()->builderFreeList, QfMemoryHint(qfMEMHINTGLOBAL, qfMODULEMESH)));
    if (!builder) {
        ReportNoMemory("a mesh builder");
        return nullptr;
    }
    // Fields are set before the array request, so a zero-sized builder has capacity 0 and no
    // array; its first append grows it to 8.
    builder->capacity = 0;
    builder->count = 0;
    builder->triangles = nullptr;
    if (numTriangles > 0) {
        builder->triangles = static_cast<QfBuilderTriangle*>(
            QfMalloc(sizeof(QfBuilderTriangle) * static_cast<size_t>(numTriangles), qfHINTMESHBUILDERARRAY));
        if (!builder->triangles) {
            // The builder goes back to the pool when its array cannot be had.
            QfFreeListEntryFree(QfMeshModuleData()->builderFreeList, builder);
            ReportNoMemory("mesh builder triangles");
            return nullptr;
        }
        builder->capacity = numTriangles;
    }
    return builder;
}

QfMeshBuilder* QfMeshBuilderAddTriangle(QfMeshBuilder* builder, QfMaterial* material, uint16_t first,
                                        uint16_t second, uint16_t third, uint16_t matIndex,
                                        uint16_t textureKey, uint16_t rasterKey, uint16_t pipelineKey) {
    if (builder->count == builder->capacity) {
        // Doubling keeps a long run of appends linear.
        const int64_t grown = builder->capacity < 8 ? 8 : int64_t{builder->capacity} * 2;
        if (grown > INT32_MAX) {
            ReportNoMemory("mesh builder triangles");
            return nullptr;
        }
        void* block = QfRealloc(builder->triangles, sizeof(QfBuilderTriangle) * static_cast<size_t>(grown),
                                qfHINTMESHBUILDERARRAY);
        // On failure count and capacity stay as they were and null is answered.
        if (!block) {
            ReportNoMemory("mesh builder triangles");
            return nullptr;
        }
        builder->triangles = static_cast<QfBuilderTriangle*>(block);
        builder->capacity = static_cast<int32_t>(grown);
    }
    // Takes the slot at count, then counts it.
    QfBuilderTriangle& t = builder->triangles[builder->count++];
    t.vertIndex[0] = first;
    t.vertIndex[1] = second;
    t.vertIndex[2] = third;
    // The material pointer is stored without taking a reference.
    t.material = material;
    t.matIndex = matIndex;
    t.textureKey = textureKey;
    t.rasterKey = rasterKey;
    t.pipelineKey = pipelineKey;
    return builder;
}

int32_t QfMeshBuilderDestroy(QfMeshBuilder* builder) {
    // Frees the triangle array and returns the builder to the module's pool; always answers 1.
    QfFree(builder->triangles);
    QfFreeListEntryFree(QfMeshModuleData()->builderFreeList, builder);
    return 1;
}

QfMeshHeader* QfMeshBuild(QfMeshBuilder* builder, bool strips) {
    if (!builder) return nullptr;
    if (builder->count == 0) {
        QfMeshBuilderDestroy(builder);
        return &emptyHeader;
    }
    QfMeshHeader* header;
    if (strips) {
        void* data = nullptr;
        // The callback and its data come from the module's strip setting, QfMeshBuildStrips unless
        // replaced.
        QfMeshStripCallback callback = QfMeshGetStripCallback(&data);
        header = callback(builder, data);
    } else {
        header = QfMeshBuildLists(builder);
    }
    // Only success consumes the builder; on null the caller still owns it and must destroy it.
    if (header) QfMeshBuilderDestroy(builder);
    return header;
}

QfMeshHeader* QfMeshHeaderGetEmpty() { return &emptyHeader; }

QfMeshHeader* QfMeshHeaderAlloc(size_t size) {
    auto* header = static_cast<QfMeshHeader*>(QfMalloc(size, qfHINTMESHHEADER));
    if (!header) ReportNoMemory("a mesh header");
    return header;
}

int32_t QfMeshHeaderDestroy(QfMeshHeader* header) {
    // Null and the shared empty header are accepted and left alone.
    if (header && header != &emptyHeader) QfFree(header);
    return 1;
}

QfMeshHeader* QfMeshHeaderForAllMeshes(QfMeshHeader* header, QfMeshCallback callback, void* data) {
    QfMesh* meshes = QfMeshHeaderGetMeshes(header);
    // Walks the numMeshes records that follow the header and stops at the first callback answering
    // 0; the empty header gets no calls. The header is answered either way.
    for (uint32_t i = 0; i < header->numMeshes; ++i) {
        if (!callback(&meshes[i], header, data)) break;
    }
    return header;
}
