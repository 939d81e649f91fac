// Extension 0x50E: a mesh header in a stream. Fields go one by one as
// little-endian 32-bit words; the in-memory header (16-bit counts, pointers)
// is never copied raw.
#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/geometry/mesh_module.h"
#include "graphics/plugins/world/world_ids.h"

namespace {

// Indices move through a stack buffer of 256 words per run, so no scratch grows with the mesh.
constexpr uint32_t kIndexRun = 256;

// Records the bad-data error and answers null so callers can return it directly.
QfMeshHeader* Refuse(const char* why) {
    QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRWORLDBADDATA, "Mesh header: %s", why));
    return nullptr;
}

}  // namespace

int32_t QfMeshHeaderStreamGetSize(const QfMeshHeader* header, bool native) {
    if (!header) return 0;
    const int64_t meshes = header->numMeshes;
    // Three head words, two words per mesh record and one word per index unless native: 2 meshes
    // with 30 indices take 12 + 4 * (4 + 30) = 148 bytes, native 12 + 16 = 28. Clamped to
    // INT32_MAX.
    const int64_t size = native ? 12 + 8 * meshes : 12 + 4 * (2 * meshes + int64_t{header->totalIndicesInMesh});
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

QfStream* QfMeshHeaderStreamWrite(QfStream* stream, const QfMeshHeader* header,
                                  const QfMaterialList* materials, bool native) {
    const int32_t head[3] = {static_cast<int32_t>(header->flags), header->numMeshes,
                             static_cast<int32_t>(header->totalIndicesInMesh)};
    if (!QfStreamWriteInt32(stream, head, sizeof head)) return nullptr;
    const QfMesh* meshes = QfMeshHeaderGetMeshes(header);
    for (uint32_t m = 0; m < header->numMeshes; ++m) {
        // With no list, or a material the list lacks, the record names index 0.
        int32_t index = materials ? QfMaterialListFindMaterialIndex(materials, meshes[m].material) : -1;
        if (index < 0) index = 0;
        const int32_t record[2] = {static_cast<int32_t>(meshes[m].numIndices), index};
        if (!QfStreamWriteInt32(stream, record, sizeof record)) return nullptr;
        if (native) continue;
        int32_t run[kIndexRun];
        // Widens the 16-bit indices to 32-bit words in runs of at most 256: 600 indices go out as
        // 256, 256 and 88.
        for (uint32_t done = 0; done < meshes[m].numIndices;) {
            const uint32_t n = meshes[m].numIndices - done < kIndexRun ? meshes[m].numIndices - done : kIndexRun;
            for (uint32_t i = 0; i < n; ++i) run[i] = meshes[m].indices[done + i];
            if (!QfStreamWriteInt32(stream, run, n * 4)) return nullptr;
            done += n;
        }
    }
    return stream;
}

QfMeshHeader* QfMeshHeaderStreamRead(QfStream* stream, int32_t length, const QfMaterialList* materials,
                                     bool native, int32_t vertexLimit) {
    // Reads in two passes: records are checked first while their indices are skipped, then the
    // stream is rewound to the first mesh's indices and these are read into the header block.
    uint32_t head[3];
    if (length < 12) return Refuse("shorter than its fields");
    if (!QfStreamRead32(stream, head, sizeof head)) return nullptr;
    const uint32_t numMeshes = head[1];
    const uint32_t total = head[2];
    if (numMeshes > 0xFFFF) return Refuse("more meshes than 16 bits count");
    // Summed in 64 bits so large counts cannot wrap below length: 2 meshes and 30 indices need 12
    // + 16 + 120 = 148 bytes.
    const uint64_t needed = 12 + 8 * uint64_t{numMeshes} + (native ? 0 : 4 * uint64_t{total});
    if (needed > static_cast<uint64_t>(length)) return Refuse("counts beyond the sub-chunk");
    // Without a list numMaterials is 0, so any mesh is refused by the material check below.
    const int32_t numMaterials = materials ? materials->numMaterials : 0;

    // Mesh records first, so that counts and materials are checked before
    // anything is sized from them.
    auto* records = static_cast<uint32_t*>(QfMalloc(8 * static_cast<size_t>(numMeshes) + 8, qfHINTMESHSCRATCH));
    if (!records) {
        QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRNOMEMORY, "No memory for mesh records"));
        return nullptr;
    }
    uint64_t sum = 0;
    for (uint32_t m = 0; m < numMeshes; ++m) {
        if (!QfStreamRead32(stream, &records[2 * m], 8)) {
            QfFree(records);
            return nullptr;
        }
        // Skips this mesh's indices to reach the next record.
        if (!native && !QfStreamSkip(stream, 4 * static_cast<size_t>(records[2 * m]))) {
            QfFree(records);
            return nullptr;
        }
        sum += records[2 * m];
        // The unsigned compare also refuses index words that would be negative as signed values.
        if (records[2 * m + 1] >= static_cast<uint32_t>(numMaterials)) {
            QfFree(records);
            return Refuse("material index outside the list");
        }
    }
    if (sum != total) {
        QfFree(records);
        return Refuse("mesh index counts do not sum to the total");
    }
    // Back to the first mesh's indices to read them into place.
    if (!native && numMeshes > 0 && !QfStreamRewind(stream, 8 * size_t{numMeshes} + 4 * size_t{total} - 8)) {
        QfFree(records);
        return nullptr;
    }
    // The rewind above goes back 8 * numMeshes + 4 * total - 8 bytes, landing just past the first
    // record: with meshes of 3 and 6 indices the pass read 8 + 12 + 8 + 24 = 52 bytes after the
    // head and the rewind takes back 16 + 36 - 8 = 44. The block holds header, mesh records and,
    // unless native, the indices.
    const size_t bytes = sizeof(QfMeshHeader) + sizeof(QfMesh) * numMeshes + (native ? 0 : sizeof(uint16_t) * total);
    QfMeshHeader* header = QfMeshHeaderAlloc(bytes);
    if (!header) {
        QfFree(records);
        return nullptr;
    }
    header->flags = head[0];
    header->numMeshes = static_cast<uint16_t>(numMeshes);
    // Each header read gets a fresh serial from the module counter.
    header->serialNum = QfMeshModuleNextSerial();
    header->totalIndicesInMesh = total;
    header->firstMeshOffset = 0;
    QfMesh* meshes = QfMeshHeaderGetMeshes(header);
    // Index storage starts right after the mesh records.
    auto* next = reinterpret_cast<uint16_t*>(meshes + numMeshes);
    for (uint32_t m = 0; m < numMeshes; ++m) {
        meshes[m].indices = next;
        meshes[m].numIndices = records[2 * m];
        // The material index was checked against the list in the first pass.
        meshes[m].material = QfMaterialListGetMaterial(materials, static_cast<int32_t>(records[2 * m + 1]));
        if (native) continue;
        uint32_t run[kIndexRun];
        // The stream starts at the first mesh's indices; each later mesh's indices follow its
        // 8-byte record, which the first pass already read and is skipped.
        bool ok = m == 0 || QfStreamSkip(stream, 8) != nullptr;
        for (uint32_t done = 0; ok && done < meshes[m].numIndices;) {
            const uint32_t n = meshes[m].numIndices - done < kIndexRun ? meshes[m].numIndices - done : kIndexRun;
            ok = QfStreamRead32(stream, run, n * 4) != nullptr;
            for (uint32_t i = 0; ok && i < n; ++i) {
                // Each index must fit 16 bits and stay below vertexLimit.
                if (run[i] > 0xFFFF || static_cast<int64_t>(run[i]) >= vertexLimit) {
                    Refuse("vertex index beyond the vertices");
                    ok = false;
                }
                next[i] = static_cast<uint16_t>(run[i]);
            }
            next += n;
            done += n;
        }
        // A refused or short read frees both the scratch records and the half-filled header.
        if (!ok) {
            QfFree(records);
            QfMeshHeaderDestroy(header);
            return nullptr;
        }
    }
    QfFree(records);
    return header;
}
