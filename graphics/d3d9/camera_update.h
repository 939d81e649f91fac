#pragma once
// Camera update and presentation: an engine camera as Direct3D view,
// projection and viewport, the device fitted to its window, render target
// and depth surface chosen, scenes begun and ended, frames presented, and
// cameras on other windows through swap chains of their own.
#include <cstdint>

#include "platform/d3d9/d3d9.h"

struct QfCamera;
struct QfSphere;
struct QfBBox;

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
// Forgets the copy into a camera texture a frame may have left pending.
void QfD3D9CameraStateReset();
