#pragma once
// graphics/d3d9/state/ holds the device state caches, default state and engine
// render states.
//
// Engine render states: each engine code mapped to the Direct3D render,
// sampler and stage states it names through the state caches, the engine
// value kept for get, the rasters bound to the eight texture stages, and the
// alpha-blending rule (blending while vertex alpha is on or stage 0's raster
// has alpha; the alpha test follows the wanted test only while blending).
#include <cstdint>

#include "graphics/core/driver/render_state.h"

struct QfRaster;
struct QfTexture;

// Device block functions: set passes the value as the pointer-sized argument
// (fog density: the address of a float); get writes 32 bits to `value`.
// 1 when served, 0 for codes outside the table and values no table holds.
int32_t QfD3D9DeviceRenderStateSet(int32_t state, void* value);
int32_t QfD3D9DeviceRenderStateGet(int32_t state, void* value);

// Stage 0-7; 0 for another stage.
int32_t QfD3D9StageRasterSet(QfRaster* raster, int32_t stage);
QfRaster* QfD3D9StageRasterGet(int32_t stage);
int32_t QfD3D9StageTextureSet(QfTexture* texture, int32_t stage);
int32_t QfD3D9VertexAlphaSet(int32_t on);
int32_t QfD3D9VertexAlphaGet();
int32_t QfD3D9TextureFilterModeSet(int32_t mode);
int32_t QfD3D9SrcBlendSet(int32_t blend);
int32_t QfD3D9DestBlendSet(int32_t blend);

// Defaults (device start and the render-state open); stage rasters forgotten.
void QfD3D9EngineRenderStatesClear();
// After a reset: every kept value sent again, the stages left without
// textures.
void QfD3D9EngineRenderStatesResend();
// Before a reset unbinds every texture: no stage holds a raster any more.
void QfD3D9StageRastersForgetAll();
// A raster being destroyed is forgotten by every stage that holds it.
void QfD3D9StageRasterForget(const QfRaster* raster);
