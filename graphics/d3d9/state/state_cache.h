#pragma once
// graphics/d3d9/state/ holds the device state caches, default state and engine
// render states.
//
// Device state caches: every piece of device state the driver sets goes
// through a cache of what the device holds, so that setting the current
// value costs nothing. Render states and texture-stage states are deferred
// (a set queues, QfD3D9RenderStateFlush sends what changed before drawing);
// everything else is sent at once when it differs.
//
// A value the device may hold but the cache does not know is "unknown" and
// is always sent, whatever its value (0xFFFFFFFF included).
#include <cstdint>

#include "graphics/core/maths/colour.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/d3d9/buffers/vertex_stream.h"
#include "platform/d3d9/d3d9.h"

constexpr int32_t qfD3D9RENDERSTATECOUNT = 210;
constexpr int32_t qfD3D9STAGECOUNT = 8;
constexpr int32_t qfD3D9STAGESTATECOUNT = 33;
constexpr int32_t qfD3D9SAMPLERSTATECOUNT = 14;
constexpr int32_t qfD3D9TRANSFORMCOUNT = 260;
constexpr int32_t qfD3D9STREAMCOUNT = 4;
constexpr int32_t qfD3D9RENDERTARGETCOUNT = 4;
constexpr uint32_t qfD3D9UNKNOWN = 0xFFFFFFFFu;

// Material geometry flags.
constexpr uint32_t qfD3D9GEOMETRYPRELIT = 0x08;
constexpr uint32_t qfD3D9GEOMETRYMODULATEMATERIALCOLOUR = 0x40;

// Deferred states.
void QfD3D9RenderStateSet(D3DRENDERSTATETYPE state, DWORD value);
void QfD3D9RenderStateGet(D3DRENDERSTATETYPE state, DWORD* value);
void QfD3D9TextureStageStateSet(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
void QfD3D9RenderStateFlush();

// Immediate states: 1 when unchanged or sent, 0 when the device refused.
int32_t QfD3D9SamplerStateSet(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
int32_t QfD3D9DepthStencilSurfaceSet(IDirect3DSurface9* surface);
int32_t QfD3D9RenderTargetSurfaceSet(int32_t index, IDirect3DSurface9* surface);
// The level-0 surface (or cube face) of a texture or camera-texture raster's
// top raster as render target `index`; a null raster clears the target.
// 0 for other raster types, a raster without a resource, or a surface that
// is not a render target.
int32_t QfD3D9RenderTargetRasterSet(int32_t index, struct QfRaster* raster);
int32_t QfD3D9VertexDeclarationSet(IDirect3DVertexDeclaration9* declaration);
// A fixed-function vertex format (D3DFVF_* bits) in place of a declaration.
int32_t QfD3D9VertexFormatSet(DWORD fvf);
int32_t QfD3D9VertexShaderSet(IDirect3DVertexShader9* shader);
int32_t QfD3D9PixelShaderSet(IDirect3DPixelShader9* shader);
int32_t QfD3D9IndicesSet(IDirect3DIndexBuffer9* indices);
// Unbinds a buffer about to be released, only where the cache holds it bound.
void QfD3D9IndicesUnbind(IDirect3DIndexBuffer9* indices);
void QfD3D9StreamUnbind(IDirect3DVertexBuffer9* buffer);
int32_t QfD3D9StreamSourceSet(int32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                              uint32_t stride);
// Streams 0 and 1 from a mesh's two records; offsets are used only when
// useOffsets is non-zero.
int32_t QfD3D9StreamSourcesSet(const QfD3D9VertexStream* streams, int32_t useOffsets);

// Transforms: null means identity.
int32_t QfD3D9TransformSet(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
void QfD3D9TransformGet(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix);
// The world transform from an engine matrix (null or flagged identity: the
// identity, sent once while the world-is-identity flag holds).
int32_t QfD3D9WorldTransformSet(const QfMatrix* matrix);

// Lights.
int32_t QfD3D9LightSet(int32_t index, const D3DLIGHT9* light);
int32_t QfD3D9LightEnable(int32_t index, int32_t enable);
// Equal for drawing: type, diffuse colour and the fields of that type.
int32_t QfD3D9LightEqual(const D3DLIGHT9* a, const D3DLIGHT9* b);

// The material from surface properties, a colour and geometry flags; also
// sets the render states the material needs.
int32_t QfD3D9MaterialSet(const QfSurfaceProperties* properties, const QfRGBA* colour,
                          uint32_t geometryFlags);
// The ambient-light colour the material uses (kept by the world renderer's
// lights).
void QfD3D9AmbientLightColourSet(float red, float green, float blue);

// Render-state open at device start: the default state, flushed.
int32_t QfD3D9RenderStateOpen();
// After a reset: the caches forgotten and the kept values sent again.
int32_t QfD3D9RenderStateRestore();
