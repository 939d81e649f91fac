// Choosing and running a skinning kernel.
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/skin/skin_kernels.h"

// A maxNumWeightsPerVertex of 0 or 1 takes the first branch. For example, one weight with 3 used
// bones picks the one-weight kernel, and 3 weights pick the four-weight kernel.
QfSkinKernelKind QfSkinKernelChoose(const QfSkin* skin) {
    if (skin->maxNumWeightsPerVertex <= 1) return skin->numUsedBones == 1 ? qfSKINKERNELONEMATRIX : qfSKINKERNELONEWEIGHT;
    return skin->maxNumWeightsPerVertex == 2 ? qfSKINKERNELTWOWEIGHTS : qfSKINKERNELFOURWEIGHTS;
}

void QfSkinBlendVertices(const QfSkin* skin, bool sse, const void* bones, int32_t count, float* positionOut,
                         const QfVector3* positions, float* normalOut, const QfVector3* normals, int32_t stride) {
    const QfSkinKernelKind kind = QfSkinKernelChoose(skin);
    // The one-matrix kernel always loads bone 0, so the pointer moves to the single used bone's
    // 64-byte slot, which is the slot size in both builds; usedBones[0] = 5 starts it 320 bytes
    // in.
    if (kind == qfSKINKERNELONEMATRIX) bones = static_cast<const char*>(bones) + 64 * skin->usedBones[0];
    const QfSkinKernel kernel = (sse ? QfSkinKernelsSSE : QfSkinKernelsX87)[kind];
    kernel(count, skin->vertexBoneWeights, skin->vertexBoneIndices, bones, positionOut, positions, normalOut, normals,
           stride);
}
