// Skin sub-chunks: 0x116 on a geometry (the current form, or for native
// geometry a struct chunk {platform 9, bone count}) and the legacy form on
// an atomic, read only. Every count is checked against the sub-chunk before
// anything is sized from it; a failed read leaves no skin behind.
#include <cstring>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/scene/scene_stream.h"
#include "graphics/plugins/skin/skin_internal.h"

namespace {

// Records the reason under the skin plug-in's id; each caller then returns null, so the stream
// read fails.
void RecordSkinBadData(const char* why) { QfErrorRecord(qfSKINPLUGINID, QfErrorMakeCode(qfERRSKINBADDATA, "%s", why)); }

QfStream* ReadVertexData(QfStream* stream, QfSkin* skin, int32_t numVertices) {
    const size_t vertices = static_cast<size_t>(numVertices);
    // Each vertex has one index word (four bone bytes), then four weight floats (16 bytes); these
    // are 20 bytes per vertex in all, as the size checks count. With no vertices, nothing is read.
    if (vertices && !QfStreamRead32(stream, skin->vertexBoneIndices, 4 * vertices)) return nullptr;
    if (vertices && !QfStreamRead32(stream, skin->vertexBoneWeights, 16 * vertices)) return nullptr;
    return stream;
}

// Sorts, derives what the header left to the data, checks, and hands the
// skin to the geometry; destroys it when the data are out of range.
bool FinishSkin(QfGeometry* geometry, QfSkin* skin, bool deriveMaxWeights, bool deriveUsedBones) {
    const int32_t vertices = geometry->numVertices;
    // Checked before sorting and deriving, because both use the bone bytes as indices.
    if (!QfSkinDataValid(skin, vertices)) {
        RecordSkinBadData("Skin bone, weight or split entry out of range");
        QfSkinDestroy(skin);
        return false;
    }
    // Sorting comes before deriving, so the derived maximum weight count sees descending weights.
    QfSkinSortWeights(skin, vertices);
    if (deriveMaxWeights) QfSkinDeriveMaxWeights(skin, vertices);
    if (deriveUsedBones) QfSkinDeriveUsedBones(skin, vertices);
    // Checked again so that the used bones deriving produced are also in range before the geometry
    // owns the skin.
    if (!QfSkinDataValid(skin, vertices)) {
        RecordSkinBadData("Skin bone out of range");
        QfSkinDestroy(skin);
        return false;
    }
    // Only here does the geometry take the skin; every failure path before this destroys it, so no
    // partial skin is left behind.
    QfSkinGeometrySetSkin(geometry, skin);
    return true;
}

// The struct must lie inside the sub-chunk: a search past its end would
// take some later chunk's bytes for the skin.
QfStream* ReadNativeSkin(QfStream* stream, int32_t subChunkLength, QfGeometry* geometry) {
    uint32_t length = 0;
    // A negative length bounds the search to zero bytes rather than to a huge unsigned value.
    uint64_t inSubChunk = subChunkLength > 0 ? static_cast<uint64_t>(subChunkLength) : 0;
    if (!QfStreamFindChunkWithin(stream, qfCHUNKSTRUCT, &inSubChunk, &length, nullptr)) return nullptr;
    int32_t words[2];
    // The struct must hold two words, the platform and the bone count.
    if (length < sizeof words) {
        RecordSkinBadData("Native skin struct too short");
        return nullptr;
    }
    if (!QfStreamRead32(stream, words, sizeof words)) return nullptr;
    // The bone count is capped at 255, the same one-byte limit that the current form's header
    // gives.
    if (words[0] != qfSKINNATIVEPLATFORM || words[1] < 0 || words[1] > 255) {
        RecordSkinBadData("Native skin of another platform");
        return nullptr;
    }
    // A native skin carries only its bone count; with no used-bone room and no vertices, it has no
    // vertex data or used bones.
    QfSkin* skin = QfSkinAllocate(words[1], 0, 0);
    if (!skin) return nullptr;
    skin->numUsedBones = 0;
    QfSkinGeometrySetSkin(geometry, skin);
    return stream;
}

}  // namespace

QfStream* QfSkinGeometryStreamRead(QfStream* stream, int32_t length, void* object, int32_t, int32_t) {
    auto* geometry = static_cast<QfGeometry*>(object);
    if (geometry->flags & qfGEOMETRYNATIVE) return ReadNativeSkin(stream, length, geometry);
    uint8_t headerBytes[4];
    // The 4-byte header must fit before it is read.
    if (length < 4) {
        RecordSkinBadData("Skin sub-chunk too short");
        return nullptr;
    }
    if (!QfStreamRead32(stream, headerBytes, 4)) return nullptr;
    const uint32_t header = QfReadLittleEndian32(headerBytes);
    const int32_t bones = header & 0xFF;
    const int32_t used = (header >> 8) & 0xFF;
    const int32_t maxWeights = (header >> 16) & 0xFF;
    const int64_t vertices = geometry->numVertices;
    // Bytes the header's counts commit to: header 4, one byte per used bone, 20 per vertex, 64 per
    // inverse matrix and 12 for the split triple. Ten bones, 8 used and 100 vertices need
    // 4+8+2000+640+12 = 2664. The sum is 64-bit so that a large vertex count cannot wrap it.
    const int64_t fixedBytes = 4 + used + 20 * vertices + 64 * int64_t{bones} + 12;
    if (maxWeights > 4 || fixedBytes > length) {
        RecordSkinBadData("Skin counts beyond the sub-chunk");
        return nullptr;
    }
    // A used count of 0 means the used bones are derived later, so room is made for every bone.
    QfSkin* skin = QfSkinAllocate(bones, used ? used : bones, geometry->numVertices);
    if (!skin) return nullptr;
    skin->numUsedBones = used;
    skin->maxNumWeightsPerVertex = maxWeights;
    // Fields are read in stream order: used bone bytes, indices, weights, then the inverse
    // matrices. The && chain stops at the first failed read.
    bool ok = (used == 0 || QfSceneReadBytes(stream, skin->usedBones, static_cast<size_t>(used))) &&
              ReadVertexData(stream, skin, geometry->numVertices) &&
              (bones == 0 || QfStreamRead32(stream, skin->inverseMatrices, sizeof(QfMatrix) * static_cast<size_t>(bones)));
    int32_t split[3] = {0, 0, 0};
    ok = ok && QfStreamRead32(stream, split, sizeof split);
    if (ok) {
        skin->split.boneLimit = split[0];
        skin->split.numMeshes = split[1];
        skin->split.numRuns = split[2];
        // With no split meshes, the counts are still stored but no split block is read or
        // allocated.
        if (split[1] > 0) {
            // The split block has one byte per bone, then 2 bytes per mesh and 2 per run; 10
            // bones, 3 meshes and 5 runs make 10+6+10 = 26 bytes.
            const int64_t splitBytes = int64_t{bones} + 2 * int64_t{split[1]} + 2 * int64_t{split[2]};
            // The split bytes are checked on top of the fixed bytes, so the whole sub-chunk stays
            // within length.
            if (split[2] < 0 || fixedBytes + splitBytes > length) {
                RecordSkinBadData("Skin split data beyond the sub-chunk");
                ok = false;
            } else {
                ok = QfSkinAllocateSplit(skin) &&
                     QfSceneReadBytes(stream, skin->split.block, static_cast<size_t>(splitBytes));
            }
        }
    }
    if (!ok) {
        QfSkinDestroy(skin);
        return nullptr;
    }
    // A header maximum of 0 or a used count of 0 asks FinishSkin to derive that value from the
    // vertex data.
    return FinishSkin(geometry, skin, maxWeights == 0, used == 0) ? stream : nullptr;
}

int32_t QfSkinGeometryStreamGetSize(const void* object, int32_t, int32_t) {
    const auto* geometry = static_cast<const QfGeometry*>(object);
    const QfSkin* skin = QfSkinGeometryGetSkin(geometry);
    // No skin, or a native geometry, means the size is 0.
    if (!skin || (geometry->flags & qfGEOMETRYNATIVE)) return 0;
    // The layout here must match what QfSkinGeometryStreamWrite writes byte for byte, and what
    // QfSkinGeometryStreamRead checks against length.
    int32_t size = 4 + 64 * skin->numBones + 20 * geometry->numVertices + skin->numUsedBones + 12;
    if (skin->split.numMeshes > 0) size += skin->numBones + 2 * (skin->split.numMeshes + skin->split.numRuns);
    return size;
}

QfStream* QfSkinGeometryStreamWrite(QfStream* stream, int32_t, const void* object, int32_t, int32_t) {
    const auto* geometry = static_cast<const QfGeometry*>(object);
    const QfSkin* skin = QfSkinGeometryGetSkin(geometry);
    // Bones, used bones and maximum weights take bytes 0, 1 and 2 of the header, the fields the
    // read decodes with & 0xFF.
    const int32_t header = skin->numBones | (skin->numUsedBones << 8) | (skin->maxNumWeightsPerVertex << 16);
    const size_t vertices = static_cast<size_t>(geometry->numVertices);
    if (!QfStreamWriteInt32(stream, &header, 4)) return nullptr;
    if (skin->numUsedBones && !QfStreamWrite(stream, skin->usedBones, static_cast<size_t>(skin->numUsedBones))) return nullptr;
    // The byte counts match ReadVertexData: 4 per vertex for the index words and 16 for the four
    // weights.
    if (vertices && (!QfStreamWriteInt32(stream, reinterpret_cast<const int32_t*>(skin->vertexBoneIndices), 4 * vertices) ||
                     !QfStreamWriteReal32(stream, skin->vertexBoneWeights, 16 * vertices))) {
        return nullptr;
    }
    if (skin->numBones && !QfStreamWriteInt32(stream, reinterpret_cast<const int32_t*>(skin->inverseMatrices),
                                              sizeof(QfMatrix) * static_cast<size_t>(skin->numBones))) {
        return nullptr;
    }
    const int32_t split[3] = {skin->split.boneLimit, skin->split.numMeshes, skin->split.numRuns};
    if (!QfStreamWriteInt32(stream, split, sizeof split)) return nullptr;
    // The split block is written only when there are split meshes, as the read expects.
    if (skin->split.numMeshes > 0) {
        const size_t bytes = static_cast<size_t>(skin->numBones) + 2 * static_cast<size_t>(skin->split.numMeshes) +
                             2 * static_cast<size_t>(skin->split.numRuns);
        if (!QfStreamWrite(stream, skin->split.block, bytes)) return nullptr;
    }
    return stream;
}

QfStream* QfSkinAtomicStreamRead(QfStream* stream, int32_t length, void* object, int32_t, int32_t) {
    auto* atomic = static_cast<QfAtomic*>(object);
    QfGeometry* geometry = atomic->geometry;
    // The geometry's own skin wins; the registry skips the unread rest.
    if (!geometry || QfSkinGeometryGetSkin(geometry)) return stream;
    int32_t head[2];
    if (length < static_cast<int32_t>(sizeof head)) {
        RecordSkinBadData("Legacy skin too short");
        return nullptr;
    }
    if (!QfStreamRead32(stream, head, sizeof head)) return nullptr;
    const int32_t bones = head[0];
    const int64_t vertices = geometry->numVertices;
    // The legacy layout is an 8-byte head, 20 bytes per vertex and 76 per bone (12 skipped bytes
    // plus a 64-byte matrix). Two bones and 50 vertices need 8+1000+152 = 1160 bytes.
    if (bones < 0 || bones > 255 || 8 + 20 * vertices + 76 * int64_t{bones} > length) {
        RecordSkinBadData("Legacy skin counts beyond the sub-chunk");
        return nullptr;
    }
    // Every bone counts as used, and the maximum weight count starts at 0; FinishSkin is asked to
    // derive both.
    QfSkin* skin = QfSkinAllocate(bones, bones, geometry->numVertices);
    if (!skin) return nullptr;
    skin->numUsedBones = bones;
    skin->maxNumWeightsPerVertex = 0;
    bool ok = ReadVertexData(stream, skin, geometry->numVertices) != nullptr;
    for (int32_t i = 0; ok && i < bones; ++i) {
        // The 12 bytes before each bone's inverse matrix are read and dropped.
        uint8_t unused[12];
        ok = QfSceneReadBytes(stream, unused, sizeof unused) &&
             QfStreamRead32(stream, &skin->inverseMatrices[i], sizeof(QfMatrix));
    }
    if (!ok) {
        QfSkinDestroy(skin);
        return nullptr;
    }
    return FinishSkin(geometry, skin, true, true) ? stream : nullptr;
}
