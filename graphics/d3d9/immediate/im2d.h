#pragma once
// graphics/d3d9/immediate/ holds immediate-mode 2D drawing and the immediate-
// mode 3D nodes.
//
// Immediate-mode 2D: screen-space vertices copied into a dynamic vertex
// buffer (the driver's own without hardware transform and lighting on a card
// with more than 8 MB, else the shared dynamic buffers), offset by the
// sub-raster position of what is drawn into, and drawn at once, unlit.
#include <cstdint>

#include "graphics/core/immediate/im2d_vertex.h"
#include "platform/d3d9/d3d9.h"

constexpr uint32_t qfD3D9IM2DBUFFERBYTES = 262144;
constexpr uint32_t qfD3D9IM2DBUFFERVERTICES = qfD3D9IM2DBUFFERBYTES / sizeof(QfIm2DVertex);  // 9362
constexpr uint32_t qfD3D9IM2DINDICES = 10000;

// 1, or 0 when the index buffer or the declaration cannot be made (all made
// so far released). Called at device start and restore.
int32_t QfD3D9Im2DOpen();
void QfD3D9Im2DClose();

// Device block functions; 1 when drawn.
int32_t QfD3D9Im2DRenderLine(QfIm2DVertex* vertices, int32_t vertexCount, int32_t index1, int32_t index2);
int32_t QfD3D9Im2DRenderTriangle(QfIm2DVertex* vertices, int32_t vertexCount, int32_t index1,
                                 int32_t index2, int32_t index3);
int32_t QfD3D9Im2DRenderPrimitive(int32_t primitiveType, QfIm2DVertex* vertices, int32_t vertexCount);
int32_t QfD3D9Im2DRenderIndexedPrimitive(int32_t primitiveType, QfIm2DVertex* vertices,
                                         int32_t vertexCount, uint16_t* indices, int32_t indexCount);

// The device set-up before a 2D draw from this buffer (stride 28).
void QfD3D9Im2DStateSet(IDirect3DVertexBuffer9* buffer);
// Texture stage 0 for unlit drawing: texture times diffuse when a raster is
// bound to stage 0, else diffuse alone (shared with immediate-mode 3D).
void QfD3D9UnlitStageSet();
// Engine primitive types 1-6 to Direct3D (0 for any other), and the
// primitive count of `count` vertices or indices (0 for points and others).
D3DPRIMITIVETYPE QfD3D9PrimitiveTypeMap(int32_t primitiveType);
int32_t QfD3D9PrimitiveCount(int32_t primitiveType, int32_t count);

// What tests read: the own buffer (null when the shared ones serve) and the
// two fill positions.
struct QfD3D9Im2DInfo {
    IDirect3DVertexBuffer9* ownBuffer;
    uint32_t vertexPosition;
    IDirect3DIndexBuffer9* indexBuffer;
    uint32_t indexPosition;
};
QfD3D9Im2DInfo QfD3D9Im2DInfoGet();
// Tests place the fill positions to reach the wrap.
void QfD3D9Im2DPositionsSet(uint32_t vertexPosition, uint32_t indexPosition);
