// Bone matrices: Bone_i = Inverse_i x N_i x W^-1 (N_i node i's matrix, W the
// atomic's world matrix), written into the one shared buffer in the form
// the consumer reads. The buffer remembers the skin, hierarchy, camera update
// and frame it was filled for, so atomics sharing a skin and skeleton compute
// it once; a second skin on the same skeleton has inverse matrices of its own.
#include <cstring>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/skin/skin_internal.h"

namespace {

struct BoneCacheKey {
    const QfSkin* skin;
    const QfAnimHierarchy* hierarchy;
    uint32_t counter;  // the camera-update counter; complemented for the shader form
    const QfFrame* frame;
};

void* boneBlock = nullptr;
QfMatrix* boneBuffer = nullptr;
BoneCacheKey boneKey = {nullptr, nullptr, 0, nullptr};
int32_t boneUpdates = 0;

// Hands write each bone below the hierarchy's node count, the skin's bone count
// and the buffer's size, unless the cache already holds them.
template <typename Write>
void ComputeBones(QfAtomic* atomic, const QfSkin* skin, const QfAnimHierarchy* hierarchy, uint32_t counter,
                  Write write) {
    QfFrame* frame = QfAtomicGetFrame(atomic);
    if (boneKey.skin == skin && boneKey.hierarchy == hierarchy && boneKey.counter == counter &&
        boneKey.frame == frame) {
        return;
    }
    const bool withArray = !(hierarchy->flags & qfANIMHIERARCHYNOMATRICES) && hierarchy->matrices;
    const bool relative = withArray && (hierarchy->flags & qfANIMHIERARCHYLOCALSPACEMATRICES);
    QfMatrix inverseWorld;
    QfMatrixSetIdentity(&inverseWorld);
    if (!relative && frame) QfMatrixInvertGeneral(&inverseWorld, QfFrameGetWorldMatrix(frame));
    int32_t count = hierarchy->numNodes < skin->numBones ? hierarchy->numNodes : skin->numBones;
    if (count > qfSKINMAXBONES) count = qfSKINMAXBONES;
    QfMatrix identity;
    QfMatrixSetIdentity(&identity);
    for (int32_t i = 0; i < count; ++i) {
        const QfMatrix* node = &identity;
        if (withArray) {
            node = &hierarchy->matrices[i];
        } else if (QfFrame* nodeFrame = hierarchy->nodes[i].frame) {
            node = QfFrameGetWorldMatrix(nodeFrame);
        }
        QfMatrix bone;
        QfMatrixMultiply(&bone, &skin->inverseMatrices[i], node);
        if (!relative) QfMatrixMultiply(&bone, &bone, &inverseWorld);
        write(i, bone);
    }
    boneKey = BoneCacheKey{skin, hierarchy, counter, frame};
    ++boneUpdates;
}

// Row k of a bone: (right_k, up_k, at_k, position_k).
void WriteRows(float* out, const QfMatrix& m) {
    const QfVector3* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
    for (int k = 0; k < 3; ++k) {
        for (int r = 0; r < 4; ++r) out[4 * k + r] = k == 0 ? rows[r]->x : k == 1 ? rows[r]->y : rows[r]->z;
    }
}

}  // namespace

bool QfSkinBoneBufferOpen() {
    boneBlock = QfCalloc(1, sizeof(QfMatrix) * qfSKINMAXBONES + 15, QfMemoryHint(qfMEMHINTGLOBAL, qfSKINPLUGINID));
    if (!boneBlock) return false;
    boneBuffer = reinterpret_cast<QfMatrix*>((reinterpret_cast<uintptr_t>(boneBlock) + 15) & ~uintptr_t{15});
    boneKey = BoneCacheKey{nullptr, nullptr, 0, nullptr};
    boneUpdates = 0;
    return true;
}

void QfSkinBoneBufferClose() {
    QfFree(boneBlock);
    boneBlock = nullptr;
    boneBuffer = nullptr;
}

void QfSkinBoneCacheForget() { boneKey = BoneCacheKey{nullptr, nullptr, 0, nullptr}; }

QfMatrix* QfSkinBoneBuffer() { return boneBuffer; }
int32_t QfSkinBoneUpdateCount() { return boneUpdates; }

const float* QfSkinShaderBoneRowsUpdate(float* buffer, QfAtomic* atomic, QfSkin* skin) {
    const QfAnimHierarchy* hierarchy = QfSkinAtomicGetHierarchy(atomic);
    if (!hierarchy) return buffer;
    const uint32_t counter = ~static_cast<uint32_t>(QfEngine->renderFrame);
    ComputeBones(atomic, skin, hierarchy, counter, [&](int32_t i, const QfMatrix& bone) { WriteRows(buffer + 12 * i, bone); });
    return buffer;
}

QfMatrix* QfSkinBoneMatricesUpdate(QfAtomic* atomic, QfSkin* skin, QfAnimHierarchy* hierarchy) {
    ComputeBones(atomic, skin, hierarchy, QfEngine->renderFrame,
                 [](int32_t i, const QfMatrix& bone) { WriteRows(reinterpret_cast<float*>(boneBuffer + i), bone); });
    return boneBuffer;
}

QfMatrix* QfSkinBoneMatricesUpdateSSE(QfAtomic* atomic, QfSkin* skin, QfAnimHierarchy* hierarchy) {
    ComputeBones(atomic, skin, hierarchy, QfEngine->renderFrame, [](int32_t i, const QfMatrix& bone) {
        QfMatrix& out = boneBuffer[i];
        out = bone;
        out.flags = out.pad1 = out.pad2 = out.pad3 = 0;
    });
    return boneBuffer;
}
