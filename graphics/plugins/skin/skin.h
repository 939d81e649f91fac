#pragma once
// graphics/plugins/skin/ holds skins, bones, skinning kernels and the skinned
// Direct3D 9 pipeline.
//
// Skinning (plug-in 0x116): a geometry's skin gives every vertex up to four
// bones and weights and every bone the inverse of its rest matrix; an
// atomic's skin extension names the animation hierarchy whose node i drives
// bone i. Bone matrices take the atomic's model space at rest to its model
// space in the current pose; they are computed into one shared buffer of 256
// bones, which remembers for which hierarchy, camera update and frame it
// was last filled.
//
// Skins are checked when read: every bone byte a vertex uses and every
// used bone lies below the bone count, weights are numbers at least 0, and
// split runs lie inside the bone and run tables. A hierarchy of more nodes
// than the bone buffer holds is refused by QfSkinAtomicSetHierarchy.
#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "graphics/core/memory/memory_hints.h"

struct QfAtomic;
struct QfAnimHierarchy;
struct QfGeometry;

constexpr int32_t qfSKINPLUGINID = 0x116;
constexpr uint32_t qfHINTSKIN = QfMemoryHint(qfMEMHINTOBJECT, qfSKINPLUGINID);
constexpr int32_t qfSKINMAXBONES = 256;       // the bone buffer
constexpr int32_t qfSKINNATIVEPLATFORM = 9;

// Error codes, recorded under qfSKINPLUGINID.
constexpr uint32_t qfERRSKINBADDATA = 1;       // a bone, weight or split entry out of range
constexpr uint32_t qfERRSKINTOOMANYNODES = 2;  // a hierarchy larger than the bone buffer

struct QfSkinSplit {
    int32_t boneLimit;
    int32_t numMeshes;
    int32_t numRuns;
    uint8_t* block;       // bone slots (bone count bytes; 255 none), mesh table, run table
    uint8_t* meshTable;   // numMeshes {first run, run count}, 2 bytes each
    uint8_t* runTable;    // numRuns {first bone, bone count}, 2 bytes each
};

struct QfSkin {
    int32_t numBones;         // at most 255
    int32_t numUsedBones;
    uint8_t* usedBones;       // ascending after preparation
    QfMatrix* inverseMatrices;  // 16-aligned, bone i: model space at rest -> bone space
    int32_t maxNumWeightsPerVertex;  // 1..4
    uint32_t* vertexBoneIndices;     // byte j = bone of weight j
    float* vertexBoneWeights;        // 4 per vertex
    int32_t bonesPerPass;     // set when instanced
    int32_t shaderSkinning;   // set when instanced
    QfSkinSplit split;
    void* dataBlock;          // used bones, then (16-aligned) matrices, indices, weights
};

// The bone-buffer forms.
enum QfSkinBoneForm : int32_t {
    qfSKINBONESHADER = 0,  // three rows of four floats per bone, 48 bytes apart
    qfSKINBONEX87 = 1,     // the same three rows in a 64-byte slot per bone
    qfSKINBONESSE = 2,     // QfMatrix layout, flag and pad words 0
};

// Registers the engine plug-in, the atomic extension (legacy stream, post
// read and claim) and the geometry extension with its stream. Answers 1.
int32_t QfSkinPluginAttach();

QfSkin* QfSkinGeometryGetSkin(const QfGeometry* geometry);
// Makes the skin the geometry's (any earlier one destroyed) and prepares it:
// weights sorted descending with their bones, used bones ascending.
QfGeometry* QfSkinGeometrySetSkin(QfGeometry* geometry, QfSkin* skin);
QfAnimHierarchy* QfSkinAtomicGetHierarchy(const QfAtomic* atomic);
// Null with {0x116, 2} when the hierarchy has more than 256 nodes.
QfAtomic* QfSkinAtomicSetHierarchy(QfAtomic* atomic, QfAnimHierarchy* hierarchy);

// A skin of zeroed data for the counts (for writers and tests), or null.
QfSkin* QfSkinCreate(int32_t numBones, int32_t numUsedBones, int32_t numVertices);
void QfSkinDestroy(QfSkin* skin);
// Derives the maximum weights per vertex and the used-bone list from the
// vertex data (the list needs room for numBones entries).
void QfSkinDeriveMaxWeights(QfSkin* skin, int32_t numVertices);
void QfSkinDeriveUsedBones(QfSkin* skin, int32_t numVertices);

// Bone matrices into the shared buffer; each answers the buffer. Bones
// beyond the skin's bone count or the buffer are not computed.
const float* QfSkinShaderBoneRowsUpdate(float* buffer, QfAtomic* atomic, QfSkin* skin);
QfMatrix* QfSkinBoneMatricesUpdate(QfAtomic* atomic, QfSkin* skin, QfAnimHierarchy* hierarchy);
QfMatrix* QfSkinBoneMatricesUpdateSSE(QfAtomic* atomic, QfSkin* skin, QfAnimHierarchy* hierarchy);
// The shared buffer (256 bones, 16-aligned) while the plug-in is open.
QfMatrix* QfSkinBoneBuffer();
// How many bone computations ran since the plug-in opened (the cache's
// effect, for tests and profiling).
int32_t QfSkinBoneUpdateCount();
