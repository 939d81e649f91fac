#pragma once
// graphics/plugins/skin/ holds skins, bones, skinning kernels and the skinned
// Direct3D 9 pipeline.
//
// The Direct3D 9 side of skinning: what a device can do for skins, whether
// a skin is blended by a vertex shader or on the processor, the shader key
// and the bones it can take, the registers each bone's rows go to, and the
// processor path's blend into a locked vertex buffer. These are the
// decisions of the skin pipeline's node; its drawing goes through the
// renderer's hooks (skin_d3d9_pipeline.h).
#include <cstdint>

#include "graphics/core/maths/matrix.h"
#include "graphics/d3d9/shaders/vertex_shader_key.h"
#include "platform/d3d9/d3d9.h"

struct QfAnimHierarchy;
struct QfAtomic;
struct QfSkin;

// Shader constants a skin may count on: the shader cache's targets use at
// most 256, so at most (256 - 12) / 3 = 81 bones per shader, whose rows'
// register offsets (3 per bone) fit the byte of the blend-indices element.
constexpr uint32_t qfSKIND3D9MAXCONSTANTS = 256;

struct QfSkinD3D9Caps {
    int32_t hardwareTnL;      // DevCaps has hardware transform and lighting
    int32_t shaderSkinning;   // and both shader versions are 1.1 or later
    uint32_t maxVertexShaderConst;  // 0 without shader skinning; at most 256
    uint32_t bonesPerShader;  // (constants - 12) / 3, 0 below 12 constants
    uint32_t declTypes;
};

QfSkinD3D9Caps QfSkinD3D9CapsFrom(const D3DCAPS9& caps);

// Bones per pass (the split bone limit with split data, else the used-bone
// count) and whether the vertex shader blends: the atomic has a hierarchy,
// the device can, and the pass fits the shader.
void QfSkinD3D9ChooseSkinning(QfSkin* skin, bool hasHierarchy, const QfSkinD3D9Caps& caps);

// The skin's shader key: texture-coordinate sets, colours, normals
// (renormalised), material colour and fog from the geometry, and the
// skin's weights. fogType 0 when fog is off.
QfD3D9VertexShaderKey QfSkinD3D9ShaderKey(uint32_t geometryFlags, int32_t texCoordSets, uint32_t fogType,
                                          int32_t maxWeights);
// Takes lights out of the key (spot, then point, then directional lights,
// then fog) until its constants and three per bone fit the device, or
// nothing is left to take.
QfD3D9VertexShaderKey QfSkinD3D9FitKey(QfD3D9VertexShaderKey key, int32_t bonesPerPass, uint32_t maxConstants);

// Per bone, the offset of its first row from the first bone register (3
// per slot), written into the blend-indices element: with split data the
// bone's slot (0 without one); with a skeleton larger than a shader holds
// the bone's place in the used-bone list; else the bone itself.
void QfSkinD3D9BoneRegisterTable(const QfSkin* skin, int32_t hierarchyNodes, uint32_t bonesPerShader,
                                 uint8_t table[256]);

// Bones whose rows go up in one call: count bones from firstBone to
// registers from firstRegister.
struct QfSkinD3D9BoneUpload {
    int32_t firstRegister;
    int32_t firstBone;
    int32_t count;
};
// The uploads of mesh (split data) or of the whole skin, from register
// base; at most capacity. Answers how many.
int32_t QfSkinD3D9BoneUploads(const QfSkin* skin, int32_t mesh, int32_t hierarchyNodes, uint32_t bonesPerShader,
                              int32_t base, QfSkinD3D9BoneUpload* out, int32_t capacity);

// Vertex v's weights as the shader reads them: a first weight above 1.0
// is (1, 0, 0, 0). The skin is not changed.
void QfSkinD3D9VertexWeights(const QfSkin* skin, int32_t v, float out[4]);

// Element types by what DeclTypes offers.
D3DDECLTYPE QfSkinD3D9BlendWeightType(int32_t maxWeights, uint32_t declTypes);
D3DDECLTYPE QfSkinD3D9BlendIndicesType(int32_t maxWeights, uint32_t declTypes);

// NORMALIZENORMALS for the fixed-function draw: off without lighting, on
// with hardware transform and lighting, off for a world matrix flagged
// identity or normal, else on when an axis' squared length is outside
// [0.9, 1.1].
bool QfSkinD3D9NormalizeNormals(bool lighting, bool hardwareTnL, const QfMatrix& world);

// The processor path: bones in the build's form, then the kernel over the
// first morph target into vertices (positions, normals 12 bytes after
// each when the geometry has them), stride bytes apart. False without a
// hierarchy, geometry or bone buffer.
bool QfSkinD3D9ProcessorBlend(QfAtomic* atomic, bool sse, void* vertices, int32_t stride);
