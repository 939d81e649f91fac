#pragma once
// graphics/d3d9/device/ holds the driver's one device, its lifecycle, reset,
// modes, processor and transform kernels, camera update.
//
// Camera update and presentation: an engine camera as Direct3D view,
// projection and viewport, the device fitted to its window, render target
// and depth surface chosen, scenes begun and ended, frames presented, and
// cameras on other windows through swap chains of their own.
#include <cstdint>

#include "platform/d3d9/d3d9.h"

struct QfCamera;
struct QfSphere;
struct QfBBox;
struct QfRaster;

// Standard functions (argument roles of the core's table).
int32_t QfD3D9CameraBeginUpdate(void* out, void* camera, int32_t number);
int32_t QfD3D9CameraEndUpdate(void* out, void* in, int32_t number);
int32_t QfD3D9CameraClear(void* camera, void* colour, int32_t flags);
int32_t QfD3D9RasterShow(void* raster, void* in, int32_t flags);

int32_t QfD3D9CameraSwapChainCreate(QfCamera* camera, HWND window);
int32_t QfD3D9CameraSphereInFrustum(const QfCamera* camera, const QfSphere* sphere);
int32_t QfD3D9CameraBoxInFrustum(const QfCamera* camera, const QfBBox* box);

// The driver-wide projection matrix (identity until a camera sets it).
const D3DMATRIX& QfD3D9ProjectionMatrixGet();
// Copies the rectangle of `area` (its x, y offset and size) from the back
// buffer into the same place of a texture level that cannot be drawn into
// (through system memory). 1 when copied.
int32_t QfD3D9BackBufferCopy(IDirect3DSurface9* destination, const QfRaster* area);
// Sends the current camera's targets, viewport, view, projection and fog
// range again (after a reset in the middle of its update); nothing without
// a current camera.
void QfD3D9CameraFrameStateApply();
// Forgets the copy into a camera texture a frame may have left pending.
void QfD3D9CameraStateReset();
