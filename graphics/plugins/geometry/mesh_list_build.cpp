// Building triangle-list meshes: triangles sorted by material into one mesh
// per run, then each mesh reordered so that consecutive triangles share as
// few vertices as possible.
#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/geometry/mesh_module.h"
#include "graphics/plugins/world/world_ids.h"

namespace {

// One bit for each possible 16-bit vertex index: 65536 bits in 1024 words.
constexpr size_t kVertexBitWords = 65536 / 64;

// Places triangles in passes: a pass takes, in order, every triangle none of
// whose vertices an earlier triangle of the same pass used. Without work
// memory the mesh keeps its order.
void ReorderMesh(uint16_t* indices, uint32_t numIndices) {
    const uint32_t triangles = numIndices / 3;
    // With fewer than two triangles there is nothing to reorder.
    if (triangles < 2) return;
    auto* copy = static_cast<uint16_t*>(QfMalloc(sizeof(uint16_t) * numIndices, qfHINTMESHSCRATCH));
    // Zero-filled so every triangle starts unplaced.
    auto* placed = static_cast<uint8_t*>(QfCalloc(triangles, 1, qfHINTMESHSCRATCH));
    auto* used = static_cast<uint64_t*>(QfMalloc(sizeof(uint64_t) * kVertexBitWords, qfHINTMESHSCRATCH));
    // If any work block is missing the indices stay as they were; the frees below run either way.
    if (copy && placed && used) {
        std::memcpy(copy, indices, sizeof(uint16_t) * numIndices);
        uint32_t done = 0;
        // Every pass places at least the first unplaced triangle, since used is clear when the
        // pass begins, so the loop ends. With (0,1,2), (2,3,4), (5,6,7), pass one places the first
        // and third, pass two the second.
        while (done < triangles) {
            std::memset(used, 0, sizeof(uint64_t) * kVertexBitWords);
            for (uint32_t t = 0; t < triangles; ++t) {
                if (placed[t]) continue;
                const uint16_t* v = &copy[3 * t];
                bool free = true;
                for (int k = 0; k < 3; ++k) free = free && !(used[v[k] >> 6] & (uint64_t{1} << (v[k] & 63)));
                if (!free) continue;
                for (int k = 0; k < 3; ++k) used[v[k] >> 6] |= uint64_t{1} << (v[k] & 63);
                std::memcpy(&indices[3 * done], v, sizeof(uint16_t) * 3);
                placed[t] = 1;
                ++done;
            }
        }
    }
    QfFree(used);
    QfFree(placed);
    QfFree(copy);
}

}  // namespace

// Sorts through QfMeshSortTriangles, counts runs, checks limits, fills one block with a mesh per
// run, then reorders each mesh.
QfMeshHeader* QfMeshBuildLists(QfMeshBuilder* builder) {
    const int32_t count = builder->count;
    auto* order = static_cast<int32_t*>(QfMalloc(sizeof(int32_t) * static_cast<size_t>(count), qfHINTMESHSCRATCH));
    if (!order) {
        QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRNOMEMORY, "No memory to sort triangles"));
        return nullptr;
    }
    const QfBuilderTriangle* tris = builder->triangles;
    QfMeshSortTriangles(tris, count, order);
    uint32_t runs = 0;
    for (int32_t i = 0; i < count; ++i) {
        const QfBuilderTriangle& t = tris[order[i]];
        // A run ends where the material pointer or matIndex changes; the other keys only order
        // triangles. Sorted materials A, A, B give 2 runs.
        if (i == 0 || t.material != tris[order[i - 1]].material || t.matIndex != tris[order[i - 1]].matIndex) ++runs;
    }
    const uint64_t total = 3 * static_cast<uint64_t>(count);
    // numMeshes is stored in 16 bits and the index total in 32.
    if (runs > 0xFFFF || total > UINT32_MAX) {
        QfFree(order);
        QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRWORLDBADDATA, "Too many meshes or indices"));
        return nullptr;
    }
    // Header, mesh records and indices share one block, the indices after the records.
    const size_t bytes = sizeof(QfMeshHeader) + sizeof(QfMesh) * runs + sizeof(uint16_t) * total;
    QfMeshHeader* header = QfMeshHeaderAlloc(bytes);
    if (!header) {
        QfFree(order);
        return nullptr;
    }
    header->flags = qfMESHHEADERTRILIST;
    header->numMeshes = static_cast<uint16_t>(runs);
    header->serialNum = QfMeshModuleNextSerial();
    header->totalIndicesInMesh = static_cast<uint32_t>(total);
    header->firstMeshOffset = 0;
    QfMesh* meshes = QfMeshHeaderGetMeshes(header);
    auto* next = reinterpret_cast<uint16_t*>(meshes + runs);
    // Starts one before the first record; i 0 always opens a run, so the first increment lands on
    // meshes[0].
    QfMesh* mesh = meshes - 1;
    for (int32_t i = 0; i < count; ++i) {
        const QfBuilderTriangle& t = tris[order[i]];
        // Same test as the counting loop, so exactly runs records are filled.
        if (i == 0 || t.material != tris[order[i - 1]].material || t.matIndex != tris[order[i - 1]].matIndex) {
            ++mesh;
            mesh->indices = next;
            mesh->numIndices = 0;
            mesh->material = t.material;
        }
        for (int k = 0; k < 3; ++k) *next++ = t.vertIndex[k];
        mesh->numIndices += 3;
    }
    QfFree(order);
    // Reordering cannot fail the build; a mesh without work memory keeps its sorted order.
    for (uint32_t m = 0; m < runs; ++m) ReorderMesh(meshes[m].indices, meshes[m].numIndices);
    return header;
}
