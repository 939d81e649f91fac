#pragma once
// graphics/plugins/skin/ holds skins, bones, skinning kernels and the skinned
// Direct3D 9 pipeline.
//
// The world renderer's half of the skin pipeline: skinned geometries
// instanced into instanced mesh headers (bone weights and register offsets
// in the vertices of a shader-skinned skin; positions and normals in a
// stream the processor refills each frame from the shared dynamic ring
// otherwise), and the two draws: fixed function over processor-blended
// vertices, and the generated vertex shader with its bone rows uploaded.
#include "graphics/plugins/skin/skin_d3d9_pipeline.h"

// The hooks the skin pipeline's node draws through.
const QfSkinD3D9RendererHooks& QfSkinD3D9RendererHooksGet();

// Makes the skin plug-in build its pipeline for the running device's
// capabilities and hands it these hooks. Called before the engine starts.
void QfSkinD3D9RendererInstall(bool sse);
