#pragma once
// graphics/d3d9/shaders/ holds generated vertex shaders, their keys, constants
// and matrix cache.
//
// The constants generated vertex shaders read (vertex_shader_key.h gives
// their registers): the object's lights in object space with the ambient
// colour, uploaded from register 4 in one call; the fog and colour
// constants; the world-view-projection and inverse-world matrices of the
// matrix cache; and the render callback that draws one mesh with its shader.
#include <cstdint>

#include "graphics/core/maths/colour.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/d3d9/shaders/vertex_shader_key.h"
#include "platform/d3d9/d3dx9.h"

struct QfTexture;

// At most 15 lights of each kind per pass (the key's nibbles).
constexpr int32_t qfD3D9SHADERLIGHTSMAX = 15;
// Registers of the largest light block: ambient, then 15 lights of each kind.
constexpr int32_t qfD3D9SHADERLIGHTREGISTERSMAX = 1 + 2 * 15 + (4 + 2 * 15) + (4 + 4 * 15);
// Cone factors of a hard-edged spot (or a cone too narrow for 1 / (1 - c)).
constexpr float qfD3D9HARDCONEFACTOR = 999.99994f;

// Registers the light block of a key fills from register 4.
int32_t QfD3D9VertexShaderLightRegisterCount(QfD3D9VertexShaderKey key);

// Fills `block` (at least qfD3D9SHADERLIGHTREGISTERSMAX registers, four
// floats each) from register 4 with the lights that reach the object (kind 1
// an atomic, another a world sector) and writes their counts into the key.
// Answers the end of what was written.
float* QfD3D9VertexShaderLightingCallback(void* object, int32_t kind, float* block, QfD3D9VertexShaderKey* key);
// Uploads the key's light block from register 4 with the ambient colour
// scaled by ambientFactor and every light colour by lightFactor (the block
// itself is not changed). The upload's result, 1 or 0.
int32_t QfD3D9VertexShaderLightConstantsUpload(const float* block, QfD3D9VertexShaderKey key, float ambientFactor,
                                               float lightFactor);
// One register: R, G, B, A / 255.
int32_t QfD3D9VertexShaderColorConstantSet(const QfRGBA* colour, uint8_t reg);
// The fog constant of a key with fog, to the layout's fog register; nothing
// (1) on devices that fog from w or for a key without a fog register.
int32_t QfD3D9VertexShaderFogConstantSet(QfD3D9VertexShaderKey key, const QfD3D9VertexShaderLayout* layout);

// What the render callback draws: the instanced header's index buffer and
// primitive type, and one mesh's material texture, shader and ranges.
struct QfD3D9ShaderHeaderDraw {
    D3DPRIMITIVETYPE type;
    IDirect3DIndexBuffer9* indices;  // null: unindexed
};
struct QfD3D9ShaderMeshDraw {
    QfTexture* texture;  // null: diffuse colour only
    IDirect3DVertexShader9* shader;
    uint32_t baseVertex;
    uint32_t vertexCount;
    uint32_t startIndex;
    uint32_t primitiveCount;
};
int32_t QfD3D9VertexShaderRenderCallback(const QfD3D9ShaderHeaderDraw* header, const QfD3D9ShaderMeshDraw* mesh);

// The matrix cache. The world matrix (null: none) drops every derived
// matrix; view x projection is taken from the device transforms and kept
// until either changes.
void QfD3D9WorldMatrixSet(const QfMatrix* matrix);
// (world x view x projection) transposed, or (view x projection) transposed
// without a world matrix: registers c0-c3.
void QfD3D9WorldViewProjectionGet(D3DXMATRIX* out);
// The inverse world (identity for none or an identity-flagged matrix).
void QfD3D9InverseWorldMatrixGet(D3DXMATRIX* out);
// Inverse of a rotation and translation: the transposed 3x3 and the
// translation (-t.right, -t.up, -t.at), last column (0, 0, 0, 1).
void QfD3D9MatrixInvertRigid(D3DXMATRIX* out, const QfMatrix* matrix);
// World-space light data into object space.
void QfD3D9LightDirectionToObject(const QfVector3* direction, D3DXVECTOR3* out);
void QfD3D9LightPositionToObject(const QfVector3* position, D3DXVECTOR3* out);
void QfD3D9LightRadiusToObject(float radius, float* out);
