#pragma once
// graphics/plugins/effects/ holds bump and environment maps, their streams and
// Direct3D 9 pipeline.
//
// Material effects on Direct3D 9: two copies of the world renderer's
// all-in-one pipelines (atomics and world sectors, plug-in 0x120) whose
// instance callbacks ask for tangents where bump maps meet pixel shaders,
// and whose render callback draws every mesh by its material's effect:
// plain, texture-coordinate transform, dual texture, environment map, bump
// map, or bump and environment map. Each effect takes, by what the device
// can, a pixel shader, one multitexture pass, or several passes blended in
// the frame buffer. The pipelines, the capabilities and the pixel shaders
// are made at the plug-in's first open and released at its last close.
#include <cstdint>

#include "platform/d3d9/d3d9.h"

struct QfResourcesEntry;

// What the device offers the effects, read when the pipelines are made.
struct QfMaterialEffectsD3D9Caps {
    uint32_t blendStages;    // MaxTextureBlendStages
    int32_t multitexture;    // at least 2 blend stages and more than 1 simultaneous texture
    int32_t multiplyAdd;     // with at least 2 blend stages
    int32_t modulate2x;      // with at least 2 blend stages
    int32_t pixelShaders;    // pixel shader version above 1.0 and all six made
};
QfMaterialEffectsD3D9Caps QfMaterialEffectsD3D9CapsFrom(const D3DCAPS9& caps);
const QfMaterialEffectsD3D9Caps& QfMaterialEffectsD3D9CapsGet();

// The six pixel programs (texts in material_effects_shader_texts.h).
enum QfMaterialEffectsShader : int32_t {
    qfMATERIALEFFECTSHADERBUMP = 0,           // t0 (1 - t0.a) v0 + t1 t1.a v0
    qfMATERIALEFFECTSHADERENVOVERBASE = 1,    // t0 v0 + t1 t1.a c0; alpha t0.a v0.a
    qfMATERIALEFFECTSHADERENVALONE = 2,       // t0 t0.a c0 + v0; alpha v0.a
    qfMATERIALEFFECTSHADERBUMPENV = 3,        // bump + t2 t2.a c0
    qfMATERIALEFFECTSHADERBUMPENVFBALPHA = 4,     // b + t2 t2.a b.a c0
    qfMATERIALEFFECTSHADERBUMPENVFBNOALPHA = 5,   // b + t2 b.a c0
    qfMATERIALEFFECTSHADERCOUNT = 6,
};
// Null without pixel shaders.
IDirect3DPixelShader9* QfMaterialEffectsD3D9Shader(int32_t shader);

// The one-time validations: whether each was tried and whether it passed.
struct QfMaterialEffectsD3D9Validation {
    int32_t modulate2xTried;
    int32_t modulate2xPassed;
    int32_t fullAddTried;
    int32_t fullAddPassed;
};
QfMaterialEffectsD3D9Validation& QfMaterialEffectsD3D9ValidationGet();

// The render callback of both pipelines' nodes.
void QfMaterialEffectsD3D9RenderCallback(QfResourcesEntry* entry, void* object, int32_t kind, uint32_t flags);
