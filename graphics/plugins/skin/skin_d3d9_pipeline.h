#pragma once
// graphics/plugins/skin/ holds skins, bones, skinning kernels and the skinned
// Direct3D 9 pipeline.
//
// The skin pipeline: plug-in 0x116, pipeline 1, one node
// "nodeD3D9SkinAtomicAllInOne.ovx" that every skinned atomic is drawn by.
// The node decides, per atomic, between the vertex shader and the
// processor, blends on the processor into the vertex stream the renderer
// locks for it, and draws through the renderer's fixed-function or
// vertex-shader path.
//
// Instancing and drawing belong to the Direct3D 9 world renderer: it hands
// them over with QfSkinD3D9RendererHooksSet. Until it does the node draws
// nothing (and answers 1).
#include <cstdint>

#include "graphics/plugins/skin/skin_d3d9.h"

struct QfAtomic;
struct QfPipeline;
struct QfPipelineNodeDefinition;

constexpr int32_t qfSKINPIPELINEID = 1;

struct QfSkinD3D9RendererHooks {
    // Finds or builds the atomic's device data (calling
    // QfSkinD3D9ChooseSkinning when it builds them); false leaves the atomic
    // undrawn this frame.
    bool (*instance)(QfAtomic* atomic, const QfSkinD3D9Caps& caps);
    // Room for the geometry's vertices in stream 0's processor layout
    // (position, normal 12 bytes after it), stride bytes apart; null skips
    // the processor blend this frame.
    void* (*lockProcessorStream)(QfAtomic* atomic, int32_t* stride);
    void (*unlockProcessorStream)(QfAtomic* atomic);
    // Rewrites the vertex elements the geometry's changed flags name.
    void (*refreshVertexData)(QfAtomic* atomic);
    // Non-zero on success.
    int32_t (*drawFixedFunction)(QfAtomic* atomic);
    int32_t (*drawVertexShader)(QfAtomic* atomic);
};

// Null clears them.
void QfSkinD3D9RendererHooksSet(const QfSkinD3D9RendererHooks* hooks);

// Makes the skin plug-in build its pipeline at its first open, for a device
// of the capabilities caps answers then, blending with the SSE kernels when
// sse. Called before the engine starts.
void QfSkinD3D9PipelineInstall(const D3DCAPS9* (*caps)(), bool sse);

QfPipelineNodeDefinition* QfSkinD3D9AtomicNodeGet();
// The capabilities the pipeline was made for.
const QfSkinD3D9Caps& QfSkinD3D9PipelineCaps();
