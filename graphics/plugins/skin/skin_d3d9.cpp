// The skin pipeline's decisions: capabilities, the choice of blending,
// shader keys, bone registers and the processor path.
#include "graphics/plugins/skin/skin_d3d9.h"

#include <algorithm>

#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/skin/skin_kernels.h"

// Reads the device caps into the skin's terms. A device without shader skinning keeps
// maxVertexShaderConst and bonesPerShader at 0 from the zeroed start.
QfSkinD3D9Caps QfSkinD3D9CapsFrom(const D3DCAPS9& caps) {
    QfSkinD3D9Caps out{};
    out.hardwareTnL = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    // The low 16 bits of each version hold major and minor, so 0x0101 is version 1.1. Both vertex
    // and pixel shaders must reach it, on top of hardware transform and lighting.
    out.shaderSkinning = out.hardwareTnL && (caps.VertexShaderVersion & 0xFFFF) >= 0x0101 &&
                         (caps.PixelShaderVersion & 0xFFFF) >= 0x0101;
    out.declTypes = caps.DeclTypes;
    if (out.shaderSkinning) {
        // Clamping to qfSKIND3D9MAXCONSTANTS keeps register offsets within a byte. A device with
        // 8192 constants still gets 256, so (256 - 12) / 3 = 81 bones; one with 96 gets (96 - 12)
        // / 3 = 28.
        out.maxVertexShaderConst = std::min<uint32_t>(caps.MaxVertexShaderConst, qfSKIND3D9MAXCONSTANTS);
        // Fewer than the 12 fixed registers leave no room for a bone.
        out.bonesPerShader = out.maxVertexShaderConst > 12 ? (out.maxVertexShaderConst - 12) / 3 : 0;
    }
    return out;
}

void QfSkinD3D9ChooseSkinning(QfSkin* skin, bool hasHierarchy, const QfSkinD3D9Caps& caps) {
    // With split data a pass is limited to the split's bone limit; without it every used bone must
    // fit one shader at once.
    skin->bonesPerPass = skin->split.numMeshes > 0 ? skin->split.boneLimit : skin->numUsedBones;
    // The bonesPerPass >= 0 test comes first, so a negative count is never cast to a huge unsigned
    // value. Example: 30 bones per pass against 28 bones per shader sends the skin to the
    // processor path.
    skin->shaderSkinning = hasHierarchy && caps.hardwareTnL && caps.shaderSkinning && skin->bonesPerPass >= 0 &&
                           static_cast<uint32_t>(skin->bonesPerPass) <= caps.bonesPerShader;
}

QfD3D9VertexShaderKey QfSkinD3D9ShaderKey(uint32_t geometryFlags, int32_t texCoordSets, uint32_t fogType,
                                          int32_t maxWeights) {
    // The geometry's normals flag is passed twice, once for normals and once for their
    // renormalising, as the header describes.
    const bool normals = geometryFlags & qfGEOMETRYNORMALS;
    return qfd3d9key::Make(0, 0, 0, static_cast<uint32_t>(texCoordSets), false, static_cast<uint32_t>(maxWeights),
                           geometryFlags & qfGEOMETRYPRELIT, normals, normals,
                           geometryFlags & qfGEOMETRYMODULATEMATERIALCOLOR, fogType, 0);
}

// Counts in 64 bits so that the constant count plus three registers per bone cannot wrap.
QfD3D9VertexShaderKey QfSkinD3D9FitKey(QfD3D9VertexShaderKey key, int32_t bonesPerPass, uint32_t maxConstants) {
    const auto fits = [&](QfD3D9VertexShaderKey k) {
        return static_cast<int64_t>(QfD3D9VertexShaderConstantCount(k)) + 3 * int64_t{bonesPerPass} <=
               static_cast<int64_t>(maxConstants);
    };
    // Each pass removes one light, in the order spot, point, directional, and then checks again,
    // so no more lights go than needed. Fog goes in one step once no lights remain, and the loop
    // stops with the key still too large when nothing is left.
    while (!fits(key)) {
        if (qfd3d9key::Spots(key)) {
            key -= 1u << 8;
        } else if (qfd3d9key::Points(key)) {
            key -= 1u << 4;
        } else if (qfd3d9key::Directional(key)) {
            key -= 1u;
        } else if (qfd3d9key::Fog(key)) {
            key &= ~(3u << 24);
        } else {
            break;
        }
    }
    return key;
}

void QfSkinD3D9BoneRegisterTable(const QfSkin* skin, int32_t hierarchyNodes, uint32_t bonesPerShader,
                                 uint8_t table[256]) {
    // Zeroing first means any bone no branch reaches reads offset 0, which is the first bone's
    // rows; an unused bone of a compacted skin is one such case.
    std::fill(table, table + 256, uint8_t{0});
    // Offsets are three registers per slot and must fit a byte: slot 85 gives 255, while slot 86
    // would give 258, so it and every later slot fall back to 0.
    const auto offset = [](int32_t slot) { return slot < 86 ? static_cast<uint8_t>(3 * slot) : uint8_t{0}; };
    // The offsets chosen here must match where QfSkinD3D9BoneUploads puts each bone's rows.
    // Example of the compacted case: usedBones {4, 9} gives table[4] = 0 and table[9] = 3.
    if (skin->split.numMeshes > 0) {
        for (int32_t i = 0; i < skin->numBones; ++i) {
            const uint8_t slot = skin->split.block[i];
            // A block entry of 0xFF is treated as a bone with no slot.
            table[i] = slot == 0xFF ? 0 : offset(slot);
        }
    } else if (hierarchyNodes > 0 && static_cast<uint32_t>(hierarchyNodes) > bonesPerShader) {
        for (int32_t k = 0; k < skin->numUsedBones; ++k) table[skin->usedBones[k]] = offset(k);
    } else {
        for (int32_t i = 0; i < skin->numBones; ++i) table[i] = offset(i);
    }
}

int32_t QfSkinD3D9BoneUploads(const QfSkin* skin, int32_t mesh, int32_t hierarchyNodes, uint32_t bonesPerShader,
                              int32_t base, QfSkinD3D9BoneUpload* out, int32_t capacity) {
    int32_t n = 0;
    const auto push = [&](int32_t reg, int32_t bone) {
        // Consecutive bones to consecutive registers join the last upload.
        if (n > 0 && out[n - 1].firstBone + out[n - 1].count == bone &&
            out[n - 1].firstRegister + 3 * out[n - 1].count == reg) {
            // Example: bones 5, 6 and 7 pushed to base, base + 3 and base + 6 make one upload
            // {base, 5, 3}.
            ++out[n - 1].count;
        } else if (n < capacity) {
            // Once capacity is reached, a bone that cannot join the last upload is not recorded.
            out[n++] = QfSkinD3D9BoneUpload{reg, bone, 1};
        }
    };
    const QfSkinSplit& split = skin->split;
    if (split.numMeshes > 0) {
        if (mesh < 0 || mesh >= split.numMeshes) return 0;
        // meshTable holds pairs (first run, run count) per mesh, and runTable holds pairs (first
        // bone, bone count) per run, so a mesh's bones are those of its runs.
        const int32_t firstRun = split.meshTable[2 * mesh];
        for (int32_t r = firstRun; r < firstRun + split.meshTable[2 * mesh + 1]; ++r) {
            const int32_t firstBone = split.runTable[2 * r];
            for (int32_t i = firstBone; i < firstBone + split.runTable[2 * r + 1]; ++i) {
                // A bone's register is base plus three per split slot, the same offset
                // QfSkinD3D9BoneRegisterTable writes for it.
                if (split.block[i] != 0xFF) push(base + 3 * split.block[i], i);
            }
        }
        return n;
    }
    const bool fits = hierarchyNodes >= 0 && static_cast<uint32_t>(hierarchyNodes) <= bonesPerShader;
    // A skeleton that fits and whose bones are all used goes up in a single upload of
    // hierarchyNodes bones from bone 0.
    if (fits && skin->numUsedBones == hierarchyNodes) {
        if (hierarchyNodes > 0 && capacity > 0) out[n++] = QfSkinD3D9BoneUpload{base, 0, hierarchyNodes};
        return n;
    }
    for (int32_t k = 0; k < skin->numUsedBones; ++k) {
        const int32_t bone = skin->usedBones[k];
        // A fitting skeleton keeps each bone at its own index. A larger one packs the used bones
        // by their place k in the list, as the register table does.
        push(base + 3 * (fits ? bone : k), bone);
    }
    return n;
}

void QfSkinD3D9VertexWeights(const QfSkin* skin, int32_t v, float out[4]) {
    const float* w = skin->vertexBoneWeights + 4 * v;
    // A first weight above 1.0 is read as a single full weight. Example: (1.5, 0.2, 0, 0) becomes
    // (1, 0, 0, 0).
    if (w[0] > 1.0f) {
        out[0] = 1.0f;
        out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    std::copy(w, w + 4, out);
}

D3DDECLTYPE QfSkinD3D9BlendWeightType(int32_t maxWeights, uint32_t declTypes) {
    // Up to two weights prefer the normalised two-component types, then DEC3N. Three weights use
    // DEC3N when it is offered; otherwise they fall to the four-component types in the last
    // branch.
    if (maxWeights <= 2) {
        if (declTypes & D3DDTCAPS_USHORT2N) return D3DDECLTYPE_USHORT2N;
        if (declTypes & D3DDTCAPS_SHORT2N) return D3DDECLTYPE_SHORT2N;
        if (declTypes & D3DDTCAPS_DEC3N) return D3DDECLTYPE_DEC3N;
    } else if (maxWeights == 3 && (declTypes & D3DDTCAPS_DEC3N)) {
        return D3DDECLTYPE_DEC3N;
    } else {
        if (declTypes & D3DDTCAPS_USHORT4N) return D3DDECLTYPE_USHORT4N;
        if (declTypes & D3DDTCAPS_SHORT4N) return D3DDECLTYPE_SHORT4N;
    }
    // When none of the preferred types is offered, UBYTE4N is tried, and D3DCOLOR is the last
    // resort.
    return declTypes & D3DDTCAPS_UBYTE4N ? D3DDECLTYPE_UBYTE4N : D3DDECLTYPE_D3DCOLOR;
}

D3DDECLTYPE QfSkinD3D9BlendIndicesType(int32_t maxWeights, uint32_t declTypes) {
    // Two weights need only two indices, and SHORT2 is used for them without consulting declTypes.
    if (maxWeights <= 2) return D3DDECLTYPE_SHORT2;
    return declTypes & D3DDTCAPS_UBYTE4 ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_SHORT4;
}

bool QfSkinD3D9NormalizeNormals(bool lighting, bool hardwareTnL, const QfMatrix& world) {
    if (!lighting) return false;
    if (hardwareTnL) return true;
    // A world matrix flagged identity or normal is taken as keeping normals at unit length, so no
    // renormalising is asked for.
    if (world.flags & (qfMATRIXIDENTITY | qfMATRIXNORMAL)) return false;
    for (const QfVector3* axis : {&world.right, &world.up, &world.at}) {
        const float squared = axis->x * axis->x + axis->y * axis->y + axis->z * axis->z;
        // Squared lengths avoid a square root. An axis scaled by 0.9 gives 0.81 and turns
        // renormalising on, while 1.04 gives 1.0816 and leaves it off.
        if (squared < 0.9f || squared > 1.1f) return true;
    }
    return false;
}

bool QfSkinD3D9ProcessorBlend(QfAtomic* atomic, bool sse, void* vertices, int32_t stride) {
    QfGeometry* geometry = atomic->geometry;
    QfSkin* skin = geometry ? QfSkinGeometryGetSkin(geometry) : nullptr;
    QfAnimHierarchy* hierarchy = QfSkinAtomicGetHierarchy(atomic);
    // Every input of the blend must exist, including the shared bone buffer opened by
    // QfSkinBoneBufferOpen and the first morph target's positions.
    if (!skin || !hierarchy || !QfSkinBoneBuffer() || !geometry->morphTarget[0].verts) return false;
    // The SSE variant fills whole matrices and the other fills the row form, so the bones are
    // computed in the form the chosen kernel reads.
    const void* bones = sse ? static_cast<const void*>(QfSkinBoneMatricesUpdateSSE(atomic, skin, hierarchy))
                            : static_cast<const void*>(QfSkinBoneMatricesUpdate(atomic, skin, hierarchy));
    const QfMorphTarget& target = geometry->morphTarget[0];
    auto* positions = static_cast<float*>(vertices);
    const bool normals = (geometry->flags & qfGEOMETRYNORMALS) && target.normals;
    // Normals go three floats (12 bytes) after each position, and only when the geometry flags
    // them and the morph target has them; otherwise null pointers leave them out.
    QfSkinBlendVertices(skin, sse, bones, geometry->numVertices, positions, target.verts,
                        normals ? positions + 3 : nullptr, normals ? target.normals : nullptr, stride);
    return true;
}
