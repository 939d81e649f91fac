// The skin plug-in: its engine plug-in (the record pool, the shared bone
// buffer and the pipeline, built at the first open and released at the
// last close), the geometry and atomic extensions and preparing a skin.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/skin/skin_internal.h"

// Both offsets stay -1 until QfSkinPluginAttach registers the extensions; the getters answer null
// while they are negative.
int32_t QfSkinGeometryOffset = -1;
int32_t QfSkinAtomicOffset = -1;
QfSkinPipelineHooks QfSkinPipelineHooksInstalled = {nullptr, nullptr};

namespace {

// The record pool grows 20 skins at a time.
constexpr int32_t kSkinsPerBlock = 20;

// Open count: only the first open builds the pool, bone buffer and pipeline, and only the close
// that brings it back to 0 releases them.
int32_t skinOpens = 0;
QfFreeList* skinPool = nullptr;
QfPipeline* skinPipeline = nullptr;

void* SkinPluginOpen(void* instance, int32_t, int32_t) {
    // Post-increment, so the first call sees 0 and builds; later calls only count and answer the
    // instance.
    if (skinOpens++ > 0) return instance;
    skinPool = QfFreeListCreate(sizeof(QfSkin), kSkinsPerBlock, 0, QfMemoryHint(qfMEMHINTGLOBAL, qfSKINPLUGINID));
    const bool bones = QfSkinBoneBufferOpen();
    // The pipeline is built only when both the pool and the bone buffer exist and a create hook is
    // installed; without a pipeline the open still succeeds.
    if (skinPool && bones && QfSkinPipelineHooksInstalled.create) skinPipeline = QfSkinPipelineHooksInstalled.create();
    // On failure everything is released and the count goes back to 0, so a later open starts over;
    // the null answer reports the failure.
    if (!skinPool || !bones) {
        if (skinPool) QfFreeListDestroy(skinPool);
        skinPool = nullptr;
        QfSkinBoneBufferClose();
        skinOpens = 0;
        return nullptr;
    }
    return instance;
}

void* SkinPluginClose(void* instance, int32_t, int32_t) {
    // A close while nothing is open is ignored; a close that leaves opens outstanding only
    // decrements.
    if (skinOpens == 0 || --skinOpens > 0) return instance;
    if (skinPipeline && QfSkinPipelineHooksInstalled.destroy) QfSkinPipelineHooksInstalled.destroy(skinPipeline);
    skinPipeline = nullptr;
    QfSkinBoneBufferClose();
    QfFreeListDestroy(skinPool);
    skinPool = nullptr;
    return instance;
}

QfSkin*& GeometrySkinSlot(void* geometry) { return *QfPluginExtension<QfSkin*>(geometry, QfSkinGeometryOffset); }
QfAnimHierarchy*& AtomicHierarchySlot(void* atomic) {
    return *QfPluginExtension<QfAnimHierarchy*>(atomic, QfSkinAtomicOffset);
}

void* GeometryConstruct(void* geometry, int32_t, int32_t) {
    GeometrySkinSlot(geometry) = nullptr;
    return geometry;
}
void* GeometryDestruct(void* geometry, int32_t, int32_t) {
    // The geometry owns its skin: destroying the geometry destroys the skin.
    if (QfSkin* skin = GeometrySkinSlot(geometry)) QfSkinDestroy(skin);
    GeometrySkinSlot(geometry) = nullptr;
    return geometry;
}
// A copied geometry has no skin.
void* GeometryCopy(void* destination, const void*, int32_t, int32_t) { return destination; }

// Also registered as the atomic destructor, so destruction clears the slot without freeing the
// hierarchy, which the atomic does not own.
void* AtomicConstruct(void* atomic, int32_t, int32_t) {
    AtomicHierarchySlot(atomic) = nullptr;
    return atomic;
}
void* AtomicCopy(void* destination, const void* source, int32_t, int32_t) {
    // The copy shares the source's hierarchy pointer.
    AtomicHierarchySlot(destination) = AtomicHierarchySlot(const_cast<void*>(source));
    return destination;
}

// Whatever pipeline the stream named, a skinned atomic is drawn by the skin
// pipeline.
void ClaimForSkin(void* object) {
    auto* atomic = static_cast<QfAtomic*>(object);
    // Needs a skinned geometry and a built pipeline; otherwise the atomic keeps whatever pipeline
    // it already had.
    if (atomic->geometry && QfSkinGeometryGetSkin(atomic->geometry) && skinPipeline) atomic->pipeline = skinPipeline;
}
void* AtomicPostRead(void* atomic, int32_t, int32_t) {
    ClaimForSkin(atomic);
    return atomic;
}
void* AtomicClaim(void* atomic, int32_t, int32_t, uint32_t) {
    ClaimForSkin(atomic);
    return atomic;
}

// The atomic extension writes nothing and reports size 0, so it is read but never written back.
QfStream* AtomicStreamWriteNothing(QfStream* stream, int32_t, const void*, int32_t, int32_t) { return stream; }
int32_t AtomicStreamSizeNothing(const void*, int32_t, int32_t) { return 0; }

}  // namespace

QfPipeline* QfSkinGetPipeline() { return skinPipeline; }

int32_t QfSkinPluginAttach() {
    QfEngineRegisterPlugin(0, qfSKINPLUGINID, SkinPluginOpen, SkinPluginClose);
    QfSkinAtomicOffset = QfAtomicRegisterPlugin(sizeof(QfAnimHierarchy*), qfSKINPLUGINID, AtomicConstruct,
                                                AtomicConstruct, AtomicCopy);
    QfAtomicRegisterPluginStream(qfSKINPLUGINID, QfSkinAtomicStreamRead, AtomicStreamWriteNothing,
                                 AtomicStreamSizeNothing);
    QfAtomicRegisterPluginPostReadCallback(qfSKINPLUGINID, AtomicPostRead);
    QfAtomicRegisterPluginClaimCallback(qfSKINPLUGINID, AtomicClaim);
    QfSkinGeometryOffset =
        QfGeometryRegisterPlugin(sizeof(QfSkin*), qfSKINPLUGINID, GeometryConstruct, GeometryDestruct, GeometryCopy);
    QfGeometryRegisterPluginStream(qfSKINPLUGINID, QfSkinGeometryStreamRead, QfSkinGeometryStreamWrite,
                                   QfSkinGeometryStreamGetSize);
    return 1;
}

QfSkin* QfSkinGeometryGetSkin(const QfGeometry* geometry) {
    // Before attach, the offset is -1 and the answer is null, without touching the geometry.
    return QfSkinGeometryOffset < 0 ? nullptr : GeometrySkinSlot(const_cast<QfGeometry*>(geometry));
}

QfAnimHierarchy* QfSkinAtomicGetHierarchy(const QfAtomic* atomic) {
    return QfSkinAtomicOffset < 0 ? nullptr : AtomicHierarchySlot(const_cast<QfAtomic*>(atomic));
}

QfAtomic* QfSkinAtomicSetHierarchy(QfAtomic* atomic, QfAnimHierarchy* hierarchy) {
    // A null hierarchy is accepted and clears the slot; one of 300 nodes records the error and
    // leaves the slot unchanged.
    if (hierarchy && hierarchy->numNodes > qfSKINMAXBONES) {
        QfErrorRecord(qfSKINPLUGINID, QfErrorMakeCode(qfERRSKINTOOMANYNODES, "%d nodes", hierarchy->numNodes));
        return nullptr;
    }
    AtomicHierarchySlot(atomic) = hierarchy;
    return atomic;
}

QfSkin* QfSkinAllocate(int32_t numBones, int32_t usedBoneRoom, int32_t numVertices) {
    if (!skinPool) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRENGINESTATE, "Skin plug-in not open"));
        return nullptr;
    }
    auto* skin = static_cast<QfSkin*>(QfFreeListEntryAlloc(skinPool, qfHINTSKIN));
    if (!skin) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Skin record"));
        return nullptr;
    }
    *skin = QfSkin{};
    const size_t bones = static_cast<size_t>(numBones);
    const size_t vertices = static_cast<size_t>(numVertices);
    const size_t used = static_cast<size_t>(usedBoneRoom);
    // Twenty bytes per vertex (one index word and four weights), plus 15 spare bytes for aligning
    // the matrices. Example: 10 bones, 16 bytes of room and 100 vertices give 10 *
    // sizeof(QfMatrix) + 2000 + 31.
    const size_t bytes = bones * sizeof(QfMatrix) + vertices * 20 + used + 15;
    skin->dataBlock = QfCalloc(1, bytes, qfHINTSKIN);
    if (!skin->dataBlock) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Skin data of %d vertices", numVertices));
        QfFreeListEntryFree(skinPool, skin);
        return nullptr;
    }
    auto* base = static_cast<uint8_t*>(skin->dataBlock);
    skin->numBones = numBones;
    skin->usedBones = base;
    // Rounds up to a multiple of 16: an end address of 0x1009 becomes 0x1010.
    const auto aligned = (reinterpret_cast<uintptr_t>(base + used) + 15) & ~uintptr_t{15};
    skin->inverseMatrices = reinterpret_cast<QfMatrix*>(aligned);
    skin->vertexBoneIndices = reinterpret_cast<uint32_t*>(skin->inverseMatrices + bones);
    // Weights follow the index words, so they stay 4-aligned after the 16-aligned matrices.
    skin->vertexBoneWeights = reinterpret_cast<float*>(skin->vertexBoneIndices + vertices);
    // The default is 1 until QfSkinDeriveMaxWeights or a reader sets it.
    skin->maxNumWeightsPerVertex = 1;
    return skin;
}

bool QfSkinAllocateSplit(QfSkin* skin) {
    QfSkinSplit& split = skin->split;
    // numMeshes and numRuns must be set before the call. Example: 30 bones, 4 meshes and 6 runs
    // give 50 bytes, with the mesh table at 30 and the run table at 38.
    const size_t bytes = static_cast<size_t>(skin->numBones) + 2 * static_cast<size_t>(split.numMeshes) +
                         2 * static_cast<size_t>(split.numRuns);
    split.block = static_cast<uint8_t*>(QfCalloc(1, bytes, qfHINTSKIN));
    if (!split.block) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Skin split data"));
        return false;
    }
    split.meshTable = split.block + skin->numBones;
    split.runTable = split.meshTable + 2 * split.numMeshes;
    return true;
}

QfSkin* QfSkinCreate(int32_t numBones, int32_t numUsedBones, int32_t numVertices) {
    // Counts are kept to 255 so every bone index fits in one byte of a vertex's index word.
    if (numBones < 0 || numBones > 255 || numUsedBones < 0 || numUsedBones > 255 || numVertices < 0) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Skin counts"));
        return nullptr;
    }
    QfSkin* skin = QfSkinAllocate(numBones, numUsedBones, numVertices);
    // Set after allocation, since the allocator leaves the zeroed count at 0 and numUsedBones only
    // sized the list's room.
    if (skin) skin->numUsedBones = numUsedBones;
    return skin;
}

void QfSkinDestroy(QfSkin* skin) {
    QfFree(skin->dataBlock);
    QfFree(skin->split.block);
    // The record goes back to skinPool, so the plug-in must still be open.
    QfFreeListEntryFree(skinPool, skin);
}

void QfSkinDeriveMaxWeights(QfSkin* skin, int32_t numVertices) {
    int32_t most = 1;
    for (int32_t v = 0; v < numVertices && most < 4; ++v) {
        const float* w = skin->vertexBoneWeights + 4 * v;
        while (most < 4 && w[most] != 0.0f) ++most;
    }
    skin->maxNumWeightsPerVertex = most;
}

void QfSkinDeriveUsedBones(QfSkin* skin, int32_t numVertices) {
    int32_t count = 0;
    bool seen[256] = {};
    for (int32_t v = 0; v < numVertices; ++v) {
        const float* w = skin->vertexBoneWeights + 4 * v;
        for (int32_t j = 0; j < skin->maxNumWeightsPerVertex; ++j) {
            const auto bone = static_cast<uint8_t>(skin->vertexBoneIndices[v] >> (8 * j));
            // Zero weights and bones already listed are skipped, so each bone appears once, in
            // order of first use: vertices with bones {3, 7} and {7, 2} give 3, 7, 2.
            if (w[j] == 0.0f || seen[bone]) continue;
            seen[bone] = true;
            skin->usedBones[count++] = bone;
        }
    }
    skin->numUsedBones = count;
}

bool QfSkinDataValid(const QfSkin* skin, int32_t numVertices) {
    const int32_t bones = skin->numBones;
    for (int32_t i = 0; i < skin->numUsedBones; ++i) {
        // A used bone at or above numBones makes the data invalid.
        if (skin->usedBones[i] >= bones) return false;
    }
    for (int32_t v = 0; v < numVertices; ++v) {
        const float* w = skin->vertexBoneWeights + 4 * v;
        for (int32_t j = 0; j < 4; ++j) {
            // Weights are compared as bit patterns when sorted and blended:
            // that order holds only for numbers at least 0.
            if (!std::isfinite(w[j]) || std::signbit(w[j])) return false;
            const uint32_t bone = (skin->vertexBoneIndices[v] >> (8 * j)) & 0xFF;
            // A bone byte is checked when its weight is non-zero or lies within
            // maxNumWeightsPerVertex; a zero weight beyond that may name any byte.
            if ((w[j] != 0.0f || j < skin->maxNumWeightsPerVertex) && static_cast<int32_t>(bone) >= bones) return false;
        }
    }
    const QfSkinSplit& split = skin->split;
    if (split.numMeshes > 0) {
        for (int32_t m = 0; m < split.numMeshes; ++m) {
            // A mesh's first run plus its run count may not pass numRuns: a mesh {4, 3} with 6
            // runs fails.
            if (split.meshTable[2 * m] + split.meshTable[2 * m + 1] > split.numRuns) return false;
        }
        for (int32_t r = 0; r < split.numRuns; ++r) {
            // A run's first bone plus its bone count may not pass numBones.
            if (split.runTable[2 * r] + split.runTable[2 * r + 1] > bones) return false;
        }
    }
    return true;
}

void QfSkinSortWeights(QfSkin* skin, int32_t numVertices) {
    for (int32_t v = 0; v < numVertices; ++v) {
        float* w = skin->vertexBoneWeights + 4 * v;
        uint32_t bones = skin->vertexBoneIndices[v];
        uint32_t pattern[4];
        std::memcpy(pattern, w, sizeof pattern);
        if (pattern[0] >= 0x3F800000u) continue;  // a first weight of 1.0 or more keeps its order
        // Bubble sort into descending order on the bit patterns, moving the bone bytes along with
        // them: weights {0.2, 0.8} with bones {3, 7} become {0.8, 0.2} with {7, 3}.
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (int32_t j = 0; j < 3; ++j) {
                if (pattern[j] >= pattern[j + 1]) continue;
                std::swap(pattern[j], pattern[j + 1]);
                const uint32_t low = (bones >> (8 * j)) & 0xFF;
                const uint32_t high = (bones >> (8 * (j + 1))) & 0xFF;
                // Both bytes are cleared before the swapped pair is written back, so no old bits
                // remain.
                bones &= ~((0xFFu << (8 * j)) | (0xFFu << (8 * (j + 1))));
                bones |= (high << (8 * j)) | (low << (8 * (j + 1)));
                swapped = true;
            }
        }
        std::memcpy(w, pattern, sizeof pattern);
        skin->vertexBoneIndices[v] = bones;
    }
}

QfGeometry* QfSkinGeometrySetSkin(QfGeometry* geometry, QfSkin* skin) {
    QfSkin*& slot = GeometrySkinSlot(geometry);
    // A different earlier skin is destroyed; passing the current skin again only prepares it
    // again.
    if (slot && slot != skin) QfSkinDestroy(slot);
    slot = skin;
    if (!skin) return geometry;
    // A native skin holds its bone count only.
    if (skin->vertexBoneWeights && !(geometry->flags & qfGEOMETRYNATIVE)) QfSkinSortWeights(skin, geometry->numVertices);
    // Used bones are sorted for native skins too, and the sort includes the weight-sort step where
    // it applies.
    std::sort(skin->usedBones, skin->usedBones + skin->numUsedBones);
    return geometry;
}
