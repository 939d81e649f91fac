#pragma once
// graphics/plugins/effects/ holds bump and environment maps, their streams and
// Direct3D 9 pipeline.
//
// Internal to the material-effects renderer: one mesh being drawn, and the
// draws each effect is made of (material_effects_d3d9_*.cpp). Every draw
// sets what it needs through the renderer's state caches and leaves stage 0
// modulating its texture by the diffuse colour, stages 1 and 2 off, no
// texture transform and no pixel shader.
#include <cstdint>

#include "graphics/d3d9/world_renderer/instanced_mesh.h"
#include "graphics/plugins/effects/material_effects.h"
#include "platform/d3d9/d3d9.h"

struct QfMatrix;

struct QfMaterialEffectsDraw {
    QfD3D9InstancedMeshHeader* header;
    const QfD3D9InstancedMesh* mesh;
    uint32_t meshIndex;
    void* object;   // atomic or world sector
    int32_t kind;   // qfD3D9OBJECTATOMIC or qfD3D9OBJECTSECTOR
    uint32_t flags; // the geometry's or world's format flags
    QfMaterial* material;
    QfTexture* base;  // the material's texture when the object has texture coordinates
    bool opaque;      // no vertex alpha, material alpha 255, base absent or without alpha
};

void QfMaterialEffectsD3D9Stage(DWORD stage, DWORD colourOp, DWORD colour1, DWORD colour2, DWORD alphaOp,
                                DWORD alpha1, DWORD alpha2);
void QfMaterialEffectsD3D9StageOff(DWORD stage);
// The mesh's primitives with the header's buffers.
void QfMaterialEffectsD3D9DrawMesh(const QfMaterialEffectsDraw& draw);
// The same from other vertices (the bump draw's own) with another shader.
void QfMaterialEffectsD3D9DrawMeshFrom(const QfMaterialEffectsDraw& draw, uint32_t baseVertex,
                                       IDirect3DVertexShader9* shader);
// Stage 0 for the material: its texture modulated by the diffuse colour
// (with texture coordinates), else the diffuse colour alone.
void QfMaterialEffectsD3D9BaseStage(const QfMaterialEffectsDraw& draw);
// COUNT2 and the 2D transform of the matrix on the stage (nothing for null
// or an identity-flagged matrix).
void QfMaterialEffectsD3D9TextureTransform(DWORD stage, const QfMatrix* matrix);
// Stages back to the resting set-up.
void QfMaterialEffectsD3D9StagesReset();

void QfMaterialEffectsD3D9DrawPlain(const QfMaterialEffectsDraw& draw, const QfMatrix* transform);
void QfMaterialEffectsD3D9DrawDual(const QfMaterialEffectsDraw& draw, const QfMaterialEffectDualPass& pass,
                                   const QfMatrix* first, const QfMatrix* second);
// first: the effect's first pass (strength 0 or no texture then draws the
// plain material); afterBump: only the additive pass over what is drawn.
void QfMaterialEffectsD3D9DrawEnv(const QfMaterialEffectsDraw& draw, const QfMaterialEffectEnvPass& pass,
                                  bool first, bool afterBump);
// env: the environment pass of a bump-and-environment effect, or null.
void QfMaterialEffectsD3D9DrawBump(const QfMaterialEffectsDraw& draw, const QfMaterialEffectBumpPass& pass,
                                   const QfMaterialEffectEnvPass* env);
// The environment texture's coordinates on the stage: reflection vectors
// into a cube map, else camera-space normals through the sphere-map matrix.
void QfMaterialEffectsD3D9EnvTexCoords(DWORD stage, const QfMaterialEffectEnvPass& pass);
void QfMaterialEffectsD3D9EnvTexCoordsReset(DWORD stage);
// The strength of the pass: the coefficient x 255 rounded, 0 to 255.
uint32_t QfMaterialEffectsD3D9EnvStrength(const QfMaterialEffectEnvPass& pass);
// Validates the device's current set-up once: true when it draws in one pass.
bool QfMaterialEffectsD3D9ValidateOnce(int32_t* tried, int32_t* passed);
