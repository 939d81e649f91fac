#pragma once
// graphics/d3d9/device/ holds the driver's one device, its lifecycle, reset,
// modes, processor and transform kernels, camera update.
//
// Internal to the driver: the calls by which the device's start, stop, reset
// and restore reach the driver's other parts (rasters, immediate-mode 2D and
// 3D, engine render states), each hooked in at this one place.
#include <cstdint>

#include "graphics/core/driver/driver.h"

int32_t QfD3D9PartsRasterPluginAttach();
int32_t QfD3D9PartsRasterStart();
void QfD3D9PartsRasterStop();
int32_t QfD3D9PartsIm2DOpen();
void QfD3D9PartsIm2DClose();
int32_t QfD3D9PartsIm3DOpen();
void QfD3D9PartsIm3DClose();
void QfD3D9PartsRastersReleaseDefaultPool();
int32_t QfD3D9PartsRastersRestoreDefaultPool();
// Clears the engine-level render states kept above the device caches.
void QfD3D9PartsEngineRenderStatesClear();
// Forgets the rasters bound to the texture stages (the reset unbinds them).
void QfD3D9PartsStageRastersForget();
// Applies the current camera's frame state again after a reset.
void QfD3D9PartsFrameStateApply();

// The device block's render-state and 2D slots.
void QfD3D9PartsDeviceBlockFill(QfDeviceBlock* block);
// The driver function of a standard-function slot, null while not served.
QfStandardFunction QfD3D9PartsStandardFunction(int32_t slot);
