// Reading a geometry chunk (type 15): the struct with the vertex and
// triangle data and the morph targets, the material list, the extensions.
#include <cstring>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/scene/scene_stream.h"
#include "graphics/plugins/world/world_ids.h"

namespace {

constexpr uint32_t kHeadBytes = 16;
constexpr uint32_t kMorphHeadBytes = 24;

bool Refuse(const char* message, int64_t value) {
    QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRWORLDBADDATA, message, value));
    return false;
}

// Reads n bytes of 32-bit words, counting them against the struct body.
bool ReadWords(QfStream* stream, void* buffer, uint64_t bytes, uint64_t* remaining) {
    if (bytes > *remaining) return Refuse("Geometry data runs past its struct chunk (%lld bytes)", static_cast<int64_t>(bytes));
    *remaining -= bytes;
    return bytes == 0 || QfStreamRead32(stream, buffer, static_cast<size_t>(bytes)) != nullptr;
}

// Triangles come as two words each: first << 16 | second, third << 16 |
// material.
bool ReadTriangles(QfStream* stream, QfGeometry* geometry, uint64_t* remaining) {
    constexpr int32_t kRun = 256;
    uint32_t words[2 * kRun];
    for (int32_t done = 0; done < geometry->numTriangles;) {
        const int32_t n = geometry->numTriangles - done < kRun ? geometry->numTriangles - done : kRun;
        if (!ReadWords(stream, words, 8 * static_cast<uint64_t>(n), remaining)) return false;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t a = QfReadLittleEndian32(reinterpret_cast<const uint8_t*>(&words[2 * i]));
            const uint32_t b = QfReadLittleEndian32(reinterpret_cast<const uint8_t*>(&words[2 * i + 1]));
            QfTriangle& t = geometry->triangles[done + i];
            t.vertIndex[0] = static_cast<uint16_t>(a >> 16);
            t.vertIndex[1] = static_cast<uint16_t>(a);
            t.vertIndex[2] = static_cast<uint16_t>(b >> 16);
            t.matIndex = static_cast<uint16_t>(b);
            for (uint16_t v : t.vertIndex) {
                if (v >= geometry->numVertices) return Refuse("Triangle vertex %lld beyond the vertices", v);
            }
        }
        done += n;
    }
    return true;
}

bool ReadMorphTarget(QfStream* stream, QfGeometry* geometry, QfMorphTarget* target, uint64_t* remaining) {
    uint8_t head[kMorphHeadBytes];
    if (kMorphHeadBytes > *remaining) return Refuse("Morph target past the struct chunk (%lld)", 0);
    *remaining -= kMorphHeadBytes;
    if (!QfSceneReadBytes(stream, head, sizeof head)) return false;
    target->boundingSphere = QfSphere{{QfSceneReal32(head), QfSceneReal32(head + 4), QfSceneReal32(head + 8)},
                                      QfSceneReal32(head + 12)};
    const bool positions = QfSceneInt32(head + 16) != 0;
    const bool normals = QfSceneInt32(head + 20) != 0;
    const uint64_t bytes = 12 * static_cast<uint64_t>(geometry->numVertices);
    if (normals && !(geometry->flags & qfGEOMETRYNORMALS)) {
        return Refuse("Morph target has normals but the geometry has none (flags %llx)", geometry->flags);
    }
    if (!target->verts) {
        // Native geometry keeps no vertex arrays here: pass over any.
        const uint64_t skip = (positions ? bytes : 0) + (normals ? bytes : 0);
        if (skip > *remaining) return Refuse("Morph target past the struct chunk (%lld)", static_cast<int64_t>(skip));
        *remaining -= skip;
        return skip == 0 || QfStreamSkip(stream, static_cast<size_t>(skip)) != nullptr;
    }
    if (positions && !ReadWords(stream, target->verts, bytes, remaining)) return false;
    if (normals && !ReadWords(stream, target->normals, bytes, remaining)) return false;
    return true;
}

bool ReadStructBody(QfStream* stream, QfGeometry* geometry, int32_t morphTargets, uint64_t remaining) {
    if (morphTargets > 1 && QfGeometryAddMorphTargets(geometry, morphTargets - 1) < 0) return false;
    if (geometry->numVertices != 0 && !(geometry->flags & qfGEOMETRYNATIVE)) {
        const uint64_t vertices = static_cast<uint64_t>(geometry->numVertices);
        if (geometry->preLitLum && !ReadWords(stream, geometry->preLitLum, 4 * vertices, &remaining)) return false;
        for (int32_t s = 0; s < geometry->numTexCoordSets; ++s) {
            if (!ReadWords(stream, geometry->texCoords[s], 8 * vertices, &remaining)) return false;
        }
        if (!ReadTriangles(stream, geometry, &remaining)) return false;
    }
    for (int32_t m = 0; m < geometry->numMorphTargets; ++m) {
        if (!ReadMorphTarget(stream, geometry, &geometry->morphTarget[m], &remaining)) return false;
    }
    return remaining == 0 || QfStreamSkip(stream, static_cast<size_t>(remaining)) != nullptr;
}

// Bytes the struct must hold for what its vertices are given: colours and
// texture coordinates as stored, and 12 per vertex for each morph target.
// A morph target may store no positions, but its arrays are made whatever
// it stores: a geometry whose bytes pay for none of them must not ask for
// megabytes of them. Native geometry keeps no vertex arrays here.
uint64_t VertexBytes(uint32_t flags, int32_t numVertices, int32_t morphTargets) {
    if (numVertices <= 0 || numVertices > qfGEOMETRYMAXVERTICES || (flags & qfGEOMETRYNATIVE)) return 0;
    uint64_t perVertex = 8 * static_cast<uint64_t>(QfGeometryTexCoordSetsFromFlags(flags));
    if (flags & qfGEOMETRYPRELIT) perVertex += 4;
    perVertex += 12 * static_cast<uint64_t>(morphTargets);
    return perVertex * static_cast<uint64_t>(numVertices);
}

}  // namespace

QfGeometry* QfGeometryStreamRead(QfStream* stream) {
    uint32_t length = 0;
    if (!QfStreamFindChunk(stream, qfCHUNKSTRUCT, &length, nullptr)) return nullptr;
    if (length < kHeadBytes) {
        Refuse("Geometry struct of %lld bytes", length);
        return nullptr;
    }
    uint8_t head[kHeadBytes];
    if (!QfSceneReadBytes(stream, head, sizeof head)) return nullptr;
    const auto flags = static_cast<uint32_t>(QfSceneInt32(head));
    const int32_t numTriangles = QfSceneInt32(head + 4);
    const int32_t numVertices = QfSceneInt32(head + 8);
    const int32_t declaredMorphTargets = QfSceneInt32(head + 12);
    const int32_t morphTargets = declaredMorphTargets < 1 ? 1 : declaredMorphTargets;
    const uint64_t remaining = length - kHeadBytes;
    // Each morph target takes at least its 24-byte record: a count the
    // struct cannot hold must not size an allocation.
    if (static_cast<uint64_t>(morphTargets) * kMorphHeadBytes > remaining) {
        Refuse("Geometry of %lld morph targets", morphTargets);
        return nullptr;
    }
    // The struct's own length may lie: what the stream really holds bounds
    // every count too.
    const uint64_t held = remaining < QfStreamBytesLeft(stream) ? remaining : QfStreamBytesLeft(stream);
    if (static_cast<uint64_t>(morphTargets) * kMorphHeadBytes > held) {
        Refuse("Geometry of %lld morph targets beyond the stream", morphTargets);
        return nullptr;
    }
    if (numTriangles > 0 && numVertices > 0 && !(flags & qfGEOMETRYNATIVE) &&
        8 * static_cast<uint64_t>(numTriangles) > held) {
        Refuse("Geometry of %lld triangles", numTriangles);
        return nullptr;
    }
    if (static_cast<uint64_t>(morphTargets) * kMorphHeadBytes + VertexBytes(flags, numVertices, morphTargets) > held) {
        Refuse("Geometry of %lld vertices beyond its struct", numVertices);
        return nullptr;
    }
    // Without vertices no triangle is read and none could name a vertex:
    // a counted triangle would be an allocation no byte of the stream pays
    // for, so such a geometry is read with none.
    const bool unpaid = numVertices == 0 && numTriangles > 0 && !(flags & qfGEOMETRYNATIVE);
    const int32_t keptTriangles = unpaid ? 0 : numTriangles;
    QfGeometry* geometry = QfGeometryCreate(numVertices, keptTriangles, flags);
    if (!geometry) return nullptr;
    bool ok = ReadStructBody(stream, geometry, morphTargets, remaining);
    ok = ok && QfStreamFindChunk(stream, qfCHUNKMATERIALLIST, nullptr, nullptr) == 1;
    ok = ok && QfMaterialListStreamRead(stream, &geometry->matList) != nullptr;
    if (ok && geometry->numVertices != 0 && geometry->triangles) {
        for (int32_t t = 0; t < geometry->numTriangles; ++t) {
            const uint16_t index = geometry->triangles[t].matIndex;
            if (index != qfTRIANGLENOMATERIAL && index >= geometry->matList.numMaterials) {
                ok = Refuse("Triangle material %lld beyond the material list", index);
                break;
            }
        }
    }
    ok = ok && QfPluginRegistryReadExtensions(&QfGeometryRegistry, stream, geometry) != nullptr;
    ok = ok && QfGeometryUnlock(geometry) != nullptr;
    if (!ok) {
        QfGeometryDestroy(geometry);
        return nullptr;
    }
    return geometry;
}
