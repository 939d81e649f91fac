// Reading a world chunk (type 11): the struct with the world's totals, the
// shared material list, then the BSP depth first. The world, every sector
// record and every sector array come from one block sized by the totals;
// each sector's counts are checked against what is left of them before its
// room is carved, so no stream can write past the block.
#include <cstring>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/scene/pipeline_owner.h"
#include "graphics/plugins/scene/scene_stream.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_ids.h"
#include "graphics/plugins/world/world_modules.h"

namespace {

// Fixed struct sizes as read here: a world or plane struct longer than its size is refused, and a
// sector struct shorter than 44 bytes is refused.
constexpr size_t kWorldStructBytes = 64;
constexpr size_t kPlaneStructBytes = 24;
constexpr uint32_t kSectorStructBytes = 44;
// Streams older than this store each triangle as (material, first, second, third). ReadTriangles
// takes the order from the sector chunk's version.
constexpr uint32_t kTriangleOrderVersion = 0x36002;  // (first, second, third, material) from here on
constexpr uint32_t kWorldHint = QfMemoryHint(qfMEMHINTOBJECT, 11);

// Records a bad-data error for the world plug-in and always answers false, so a check can end with
// return Refuse(...).
bool Refuse(const char* message, int64_t value) {
    QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRWORLDBADDATA, message, value));
    return false;
}

// Rounds up to a multiple of 16: 70 gives 80, and 64 stays 64. The world, atomic-sector and plane
// record sizes are each rounded with it.
constexpr uint64_t Align16(uint64_t n) { return (n + 15) & ~uint64_t{15}; }

// What is left of the block and of the world's totals while sectors are read.
struct Carver {
    QfStream* stream;
    QfWorld* world;
    uint8_t* atomicNext;
    uint8_t* planeNext;
    uint8_t* arrayNext;
    uint64_t atomicSize;  // one atomic-sector record with its extensions
    int64_t atomicLeft;
    int64_t planeLeft;
    int64_t verticesLeft;
    int64_t trianglesLeft;
    uint64_t arrayBytesLeft;
    // When set, no vertex or triangle arrays are read or carved, and arrayBytesLeft starts at
    // zero.
    bool native;
    // Holds the world's atomic count, kept so ReadSector can number a failing sector.
    int64_t atomicTotal;
};

// Gives the bytes one vertex takes across all arrays: 12 for the position, 4 each for normals and
// pre-light colour when flagged, and 8 per texture-coordinate set. With both flags and two sets
// that is 12+4+4+16 = 36.
uint64_t BytesPerVertex(uint32_t flags, int32_t sets) {
    uint64_t bytes = 12;
    if (flags & qfGEOMETRYNORMALS) bytes += 4;
    if (flags & qfGEOMETRYPRELIT) bytes += 4;
    return bytes + 8 * static_cast<uint64_t>(sets);
}

// Takes the next bytes from the array region without a check of its own. ReadAtomicSector has
// already held the sector's whole array size against arrayBytesLeft, and ReadSectorArrays carves
// exactly that sum.
void* Carve(Carver* c, uint64_t bytes) {
    void* at = c->arrayNext;
    c->arrayNext += bytes;
    c->arrayBytesLeft -= bytes;
    return at;
}

// Declared ahead because plane sectors recurse into it.
bool ReadSector(Carver* c, bool atomic, QfSector** slot, int32_t depth);

// Each triangle is four little-endian 16-bit words. In the old order word 0 is the material and
// words 1 to 3 are vertices; in the new order words 0 to 2 are vertices and word 3 is the
// material.
bool ReadTriangles(QfStream* stream, Carver* c, QfWorldSector* sector, bool oldOrder) {
    const int32_t numMaterials = c->world->matList.numMaterials;
    uint8_t bytes[8];
    for (int32_t t = 0; t < sector->numTriangles; ++t) {
        if (!QfSceneReadBytes(stream, bytes, sizeof bytes)) return false;
        uint16_t words[4];
        for (int i = 0; i < 4; ++i) words[i] = QfReadLittleEndian16(bytes + 2 * i);
        QfTriangle& triangle = sector->triangles[t];
        const int first = oldOrder ? 1 : 0;
        for (int i = 0; i < 3; ++i) triangle.vertIndex[i] = words[first + i];
        triangle.matIndex = oldOrder ? words[0] : words[3];
        for (uint16_t v : triangle.vertIndex) {
            // Vertex indices are local to the sector: a sector of 10 vertices accepts 0 to 9.
            if (v >= sector->numVertices) return Refuse("Sector triangle names vertex %lld", v);
        }
        // A world without materials draws nothing, so its indices name nothing.
        if (numMaterials > 0 && sector->matListWindowBase + triangle.matIndex >= numMaterials) {
            // The material index is relative to the sector's window: with base 4 and index 2 the
            // triangle names material 6, which must be below the list's count.
            return Refuse("Sector triangle names material %lld", sector->matListWindowBase + triangle.matIndex);
        }
    }
    return true;
}

// Carves and reads in stream order: positions, normals, pre-light colours, each texture set, then
// triangles. The carved total equals the arrayBytes that ReadAtomicSector checked. Positions and
// texture coordinates go through QfStreamRead32, while normals and colours are read as bytes.
bool ReadSectorArrays(QfStream* stream, Carver* c, QfWorldSector* sector, uint32_t version) {
    const uint32_t flags = c->world->flags;
    const uint64_t v = sector->numVertices;
    if (v > 0) {
        sector->vertices = static_cast<QfVector3*>(Carve(c, 12 * v));
        if (!QfStreamRead32(stream, sector->vertices, 12 * v)) return false;
        if (flags & qfGEOMETRYNORMALS) {
            sector->normals = static_cast<uint32_t*>(Carve(c, 4 * v));
            if (!QfSceneReadBytes(stream, sector->normals, 4 * v)) return false;
        }
        if (flags & qfGEOMETRYPRELIT) {
            sector->preLitLum = static_cast<QfRGBA*>(Carve(c, 4 * v));
            if (!QfSceneReadBytes(stream, sector->preLitLum, 4 * v)) return false;
        }
        for (int32_t s = 0; s < c->world->numTexCoordSets; ++s) {
            sector->texCoords[s] = static_cast<QfTexCoords*>(Carve(c, 8 * v));
            if (!QfStreamRead32(stream, sector->texCoords[s], 8 * v)) return false;
        }
    }
    if (sector->numTriangles > 0) {
        // Each QfTriangle takes 8 bytes, matching the 8 per triangle counted in the sector's array
        // size.
        sector->triangles = static_cast<QfTriangle*>(Carve(c, 8 * uint64_t{sector->numTriangles}));
        if (!ReadTriangles(stream, c, sector, version < kTriangleOrderVersion)) return false;
    }
    return true;
}

// Undoes an atomic sector whose read failed after its constructors ran; it
// was never linked into the BSP, so the world's destroy does not see it.
bool DropSector(QfWorldSector* sector) {
    // Clears the shared holder so whatever the failed extension read left in it is not claimed
    // later.
    QfWorldSectorPipelineOwner = QfPipelineOwnerHolder{0, 0};
    if (sector->mesh) QfMeshHeaderDestroy(sector->mesh);
    sector->mesh = nullptr;
    QfPluginRegistryDeinitObject(&QfWorldSectorRegistry, sector);
    // Always false, so a caller can return its result.
    return false;
}

// The sector struct head holds the material window base at 0, the triangle count at 4, the vertex
// count at 8, the tight box minimum at 12 to 20 and the maximum at 24 to 32. Any bytes after the
// arrays in the struct chunk are skipped.
bool ReadAtomicSector(QfStream* stream, Carver* c, QfSector** slot, uint32_t version) {
    uint32_t length = 0;
    if (!QfStreamFindChunk(stream, qfCHUNKSTRUCT, &length, nullptr)) return false;
    if (length < kSectorStructBytes) return Refuse("Sector struct of %lld bytes", length);
    uint8_t head[kSectorStructBytes];
    if (!QfSceneReadBytes(stream, head, sizeof head)) return false;
    const int32_t base = QfSceneInt32(head);
    const int32_t triangles = QfSceneInt32(head + 4);
    const int32_t vertices = QfSceneInt32(head + 8);
    // Checked against the totals that sized the block before any room is
    // taken from it.
    if (c->atomicLeft <= 0) return Refuse("More atomic sectors than the world's %lld", 0);
    // The base, triangle and vertex counts are stored in 16-bit fields, so anything outside 0 to
    // 65535 is refused before the casts below.
    if (base < 0 || base > 0xFFFF) return Refuse("Sector material window %lld", base);
    if (triangles < 0 || triangles > 0xFFFF || triangles > c->trianglesLeft) {
        return Refuse("Sector of %lld triangles exceeds the world's", triangles);
    }
    if (vertices < 0 || vertices > 0xFFFF || vertices > c->verticesLeft) {
        return Refuse("Sector of %lld vertices exceeds the world's", vertices);
    }
    // Example: one texture set, no normals or pre-light, 10 vertices and 4 triangles give 20*10 +
    // 8*4 = 232 bytes. That must fit both the block's remainder and the struct chunk after its
    // 44-byte head.
    uint64_t arrayBytes = 0;
    if (!c->native) {
        arrayBytes = BytesPerVertex(c->world->flags, c->world->numTexCoordSets) * static_cast<uint64_t>(vertices) +
                     8 * static_cast<uint64_t>(triangles);
        if (arrayBytes > c->arrayBytesLeft) return Refuse("Sector arrays of %lld bytes exceed the world's", arrayBytes);
        if (arrayBytes > length - kSectorStructBytes) return Refuse("Sector struct of %lld bytes", length);
    }
    --c->atomicLeft;
    c->trianglesLeft -= triangles;
    c->verticesLeft -= vertices;
    auto* sector = reinterpret_cast<QfWorldSector*>(c->atomicNext);
    c->atomicNext += c->atomicSize;
    sector->type = qfWORLDSECTORATOMIC;
    sector->matListWindowBase = static_cast<uint16_t>(base);
    sector->numTriangles = static_cast<uint16_t>(triangles);
    sector->numVertices = static_cast<uint16_t>(vertices);
    sector->tightBoundingBox.minimum = {QfSceneReal32(head + 12), QfSceneReal32(head + 16), QfSceneReal32(head + 20)};
    sector->tightBoundingBox.maximum = {QfSceneReal32(head + 24), QfSceneReal32(head + 28), QfSceneReal32(head + 32)};
    QfLinkInitialise(&sector->collAtomicsInWorldSector);
    QfLinkInitialise(&sector->lightsInWorldSector);
    if (!c->native && !ReadSectorArrays(stream, c, sector, version)) return false;
    // Never wraps: length is at least 44, and outside native data arrayBytes was refused when
    // larger than length minus 44. Native sectors skip their whole struct tail.
    const uint64_t rest = length - kSectorStructBytes - arrayBytes;
    if (rest > 0 && !QfStreamSkip(stream, static_cast<size_t>(rest))) return false;
    // Extensions are initialised only after the arrays are in place, and then read from the chunks
    // that follow the struct.
    if (!QfPluginRegistryInitObject(&QfWorldSectorRegistry, sector)) return false;
    QfWorldSectorPipelineOwner = QfPipelineOwnerHolder{0, 0};
    if (!QfPluginRegistryReadExtensions(&QfWorldSectorRegistry, stream, sector)) return DropSector(sector);
    // Claims for this sector the pipeline owner that the extension chunks left in the holder.
    QfPipelineOwnerClaim(&QfWorldSectorRegistry, &QfWorldSectorPipelineOwner, sector);
    *slot = reinterpret_cast<QfSector*>(sector);
    return true;
}

bool ReadPlaneSector(QfStream* stream, Carver* c, QfSector** slot, int32_t depth) {
    // Caps recursion: each plane level adds one to depth, so a stream cannot nest plane sectors
    // past qfWORLDMAXBSPDEPTH.
    if (depth >= qfWORLDMAXBSPDEPTH) return Refuse("BSP deeper than %lld plane sectors", qfWORLDMAXBSPDEPTH);
    uint8_t record[kPlaneStructBytes];
    uint32_t length = 0;
    // The plane struct holds the type at 0, the value at 4, the left and right child kinds at 8
    // and 12, and the overlap bounds at 16 and 20.
    if (!QfSceneReadStruct(stream, record, sizeof record, &length)) return false;
    if (length > kPlaneStructBytes) return Refuse("Plane sector struct of %lld bytes", length);
    const int32_t type = QfSceneInt32(record);
    // The type is used as a byte offset into a vector.
    if (type != 0 && type != 4 && type != 8) return Refuse("Plane sector of type %lld", type);
    if (c->planeLeft <= 0) return Refuse("More plane sectors than the world's %lld", 0);
    --c->planeLeft;
    auto* plane = reinterpret_cast<QfPlaneSector*>(c->planeNext);
    // Steps by the same aligned size that planeSize reserved per plane in the block.
    c->planeNext += Align16(sizeof(QfPlaneSector));
    plane->type = type;
    plane->value = QfSceneReal32(record + 4);
    // Without overlapping sectors, both children take the splitting value as their bound.
    if (c->world->flags & qfWORLDSECTORSOVERLAP) {
        plane->leftValue = QfSceneReal32(record + 16);
        plane->rightValue = QfSceneReal32(record + 20);
    } else {
        plane->leftValue = plane->value;
        plane->rightValue = plane->value;
    }
    // Linked at once, so a failure below leaves a tree the destroy can walk.
    *slot = reinterpret_cast<QfSector*>(plane);
    // A non-zero child kind means an atomic sector, and zero means a further plane. The left
    // subtree is read in full before the right.
    return ReadSector(c, QfSceneInt32(record + 8) != 0, &plane->leftSubTree, depth + 1) &&
           ReadSector(c, QfSceneInt32(record + 12) != 0, &plane->rightSubTree, depth + 1);
}

// Finds the child's chunk and takes its version for the atomic reader, which uses it to choose the
// triangle order.
bool ReadSector(Carver* c, bool atomic, QfSector** slot, int32_t depth) {
    uint32_t version = 0;
    if (!QfStreamFindChunk(c->stream, atomic ? qfCHUNKATOMICSECTOR : qfCHUNKPLANESECTOR, nullptr, &version)) {
        return false;
    }
    if (!atomic) return ReadPlaneSector(c->stream, c, slot, depth);
    // Numbered before the read spends a count: with 5 atomic sectors and 3 left, the failing one
    // is sector 2, counted from 0.
    const int64_t index = c->atomicTotal - c->atomicLeft;
    if (ReadAtomicSector(c->stream, c, slot, version)) return true;
    // Tells a tool which sector of the file failed.
    QfErrorAddContext("sector %lld", static_cast<long long>(index));
    return false;
}

// Serves as the callback for QfWorldForAllWorldSectors. Once one build fails, ok is false and the
// remaining sectors are passed over; a sector that already holds a mesh keeps it.
void BuildMesh(QfWorldSector* sector, void* data) {
    auto* ok = static_cast<bool*>(data);
    if (!*ok || sector->mesh) return;
    const QfWorld* world = QfWorldSectorGetWorld(sector);
    sector->mesh = QfMeshHeaderBuildForTriangles(sector->triangles, sector->numTriangles, &world->matList,
                                                 sector->matListWindowBase, (world->flags & qfGEOMETRYTRISTRIP) != 0);
    if (!sector->mesh) *ok = false;
}

}  // namespace

// Reads and checks the world struct, then sizes and allocates one zeroed block and lists it. It
// reads the materials and the BSP into the block and computes sector boxes. Last it initialises
// and reads the world's extensions, then builds meshes.
QfWorld* QfWorldStreamRead(QfStream* stream) {
    uint8_t record[kWorldStructBytes];
    uint32_t length = 0;
    if (!QfSceneReadStruct(stream, record, sizeof record, &length)) return nullptr;
    if (length > kWorldStructBytes) {
        Refuse("World struct of %lld bytes", length);
        return nullptr;
    }
    // The world struct holds the root kind at 0, the origin at 4 to 12, and the triangle, vertex,
    // plane and atomic totals at 16 to 28. It also holds a field at 32 that must not be positive,
    // flags at 36, the bounding maximum at 40 and the minimum at 52.
    const bool rootIsAtomic = QfSceneInt32(record) != 0;
    const int32_t triangles = QfSceneInt32(record + 16);
    const int32_t vertices = QfSceneInt32(record + 20);
    const int32_t planes = QfSceneInt32(record + 24);
    const int32_t atomics = QfSceneInt32(record + 28);
    if (QfSceneInt32(record + 32) > 0) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRCHUNKVERSION, "World field %d is positive", 32));
        return nullptr;
    }
    const auto flags = static_cast<uint32_t>(QfSceneInt32(record + 36));
    const int32_t sets = QfGeometryTexCoordSetsFromFlags(flags);
    // The root's kind needs at least one sector of its own kind: an atomic root with 0 atomic
    // sectors, or a plane root with 0 planes, is refused.
    if (triangles < 0 || vertices < 0 || planes < 0 || atomics < 0 || (rootIsAtomic ? atomics : planes) < 1) {
        Refuse("World counts (%lld atomic sectors) do not add up", atomics);
        return nullptr;
    }
    if (sets > qfGEOMETRYMAXTEXCOORDSETS) {
        Refuse("World of %lld texture-coordinate sets", sets);
        return nullptr;
    }
    const bool native = (flags & qfGEOMETRYNATIVE) != 0;
    // Record sizes come from the registries' current sizes, so they include every registered
    // extension, each rounded to 16.
    const uint64_t worldSize = Align16(static_cast<uint64_t>(QfWorldRegistry.currentSize));
    const uint64_t atomicSize = Align16(static_cast<uint64_t>(QfWorldSectorRegistry.currentSize));
    const uint64_t planeSize = Align16(sizeof(QfPlaneSector));
    const uint64_t arrayBytes =
        native ? 0
               : BytesPerVertex(flags, sets) * static_cast<uint64_t>(vertices) + 8 * static_cast<uint64_t>(triangles);
    // Every counted record is read from the stream: an atomic sector takes
    // at least its struct and extension chunks, a plane sector its struct
    // chunk's header, and the arrays their own bytes. Totals the stream
    // cannot hold size no block.
    const uint64_t atomicMinimum = 2 * qfCHUNKHEADERSIZE + kSectorStructBytes;
    // Example: 3 atomic sectors and 2 planes need at least 3 * (2 chunk headers + 44) + 2 chunk
    // headers bytes, plus the array bytes.
    const uint64_t recordBytes =
        atomicMinimum * static_cast<uint64_t>(atomics) + qfCHUNKHEADERSIZE * static_cast<uint64_t>(planes);
    if (!QfStreamHolds(stream, recordBytes + arrayBytes, 1)) {
        Refuse("World totals ask for %lld bytes more than the stream holds",
               static_cast<int64_t>(recordBytes + arrayBytes - QfStreamBytesLeft(stream)));
        return nullptr;
    }
    // The block is laid out as world, atomic records, plane records, then arrays. A 208-byte
    // world, 3 records of 96, 2 planes of 48 and 232 array bytes give 208 + 288 + 96 + 232 = 824.
    const uint64_t blockSize = worldSize + atomicSize * static_cast<uint64_t>(atomics) +
                               planeSize * static_cast<uint64_t>(planes) + arrayBytes;
    auto* block = static_cast<uint8_t*>(QfCalloc(1, static_cast<size_t>(blockSize), kWorldHint));
    // The list entry is requested only once the block exists. If either allocation fails, the
    // block is freed and an out-of-memory error records the block's size.
    QfWorldListEntry* entry =
        block ? static_cast<QfWorldListEntry*>(QfFreeListEntryAlloc(QfWorldModuleData()->worldListFreeList,
                                                                     QfMemoryHint(qfMEMHINTOBJECT, 11)))
              : nullptr;
    if (!entry) {
        QfFree(block);
        QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRNOMEMORY, "World block of %lld bytes",
                                                        static_cast<long long>(blockSize)));
        return nullptr;
    }
    auto* world = reinterpret_cast<QfWorld*>(block);
    QfObjectInitialise(&world->object, qfOBJECTTYPEWORLD, 0);
    world->object.privateFlags = qfWORLDSINGLEMALLOC;
    world->flags = flags;
    world->renderOrder = 2;
    world->numTexCoordSets = sets;
    // The stored origin is the negation of the struct's three values.
    world->worldOrigin = {-QfSceneReal32(record + 4), -QfSceneReal32(record + 8), -QfSceneReal32(record + 12)};
    world->boundingBox.maximum = {QfSceneReal32(record + 40), QfSceneReal32(record + 44), QfSceneReal32(record + 48)};
    world->boundingBox.minimum = {QfSceneReal32(record + 52), QfSceneReal32(record + 56), QfSceneReal32(record + 60)};
    QfMaterialListInitialize(&world->matList);
    QfLinkInitialise(&world->clumpList);
    QfLinkInitialise(&world->lightList);
    QfLinkInitialise(&world->directionalLightList);
    world->currentClumpLink = &world->clumpList;
    world->renderCallBack = QfWorldSectorDefaultRenderCallback;
    entry->world = world;
    entry->blockSize = static_cast<int64_t>(blockSize);
    // Listed with its block size before anything is read into it.
    QfLinkInsertAfter(&QfWorldModuleData()->worldList, &entry->link);

    // The cursor order matches the block layout: atomic records begin after the world, plane
    // records after all atomic records, and arrays after all plane records. Every count starts at
    // the world's total.
    Carver carver{stream,
                  world,
                  block + worldSize,
                  block + worldSize + atomicSize * static_cast<uint64_t>(atomics),
                  block + worldSize + atomicSize * static_cast<uint64_t>(atomics) + planeSize * static_cast<uint64_t>(planes),
                  atomicSize,
                  atomics,
                  planes,
                  vertices,
                  triangles,
                  arrayBytes,
                  native,
                  atomics};
    // The material list must be read before the BSP, since the triangle checks compare against its
    // count.
    bool ok = QfStreamFindChunk(stream, qfCHUNKMATERIALLIST, nullptr, nullptr) &&
              QfMaterialListStreamRead(stream, &world->matList) &&
              ReadSector(&carver, rootIsAtomic, &world->rootSector, 0);
    if (!ok) {
        // Before the registry has initialised the world, only the block is undone; once it has,
        // QfWorldDestroy is used below.
        QfWorldDestroyBlock(world, false);
        return nullptr;
    }
    world->numClumpsInWorld = 0;
    // Sector boxes are computed once the whole tree is linked.
    QfWorldCalculateSectorBoxes(world);
    if (!QfPluginRegistryInitObject(&QfWorldRegistry, world)) {
        QfWorldDestroyBlock(world, false);
        return nullptr;
    }
    // The holder is cleared before the extension read and again after the claim, so no owner
    // carries over from, or into, another object's read.
    QfWorldPipelineOwner = QfPipelineOwnerHolder{0, 0};
    ok = QfPluginRegistryReadExtensions(&QfWorldRegistry, stream, world) != nullptr;
    if (ok) QfPipelineOwnerClaim(&QfWorldRegistry, &QfWorldPipelineOwner, world);
    QfWorldPipelineOwner = QfPipelineOwnerHolder{0, 0};
    // Meshes are built only after the world's extensions read cleanly, and a build failure also
    // ends in QfWorldDestroy.
    if (ok) QfWorldForAllWorldSectors(world, BuildMesh, &ok);
    if (!ok) {
        QfWorldDestroy(world);
        return nullptr;
    }
    return world;
}
