#pragma once
// graphics/d3d9/device/ holds the driver's one device, its lifecycle, reset,
// modes, processor and transform kernels, camera update.
//
// Internal to the driver's device: the steps its requests are made of.
#include <cstdint>

#include "graphics/d3d9/device/device_state.h"

int32_t QfD3D9DeviceOpen(HWND window);
int32_t QfD3D9DeviceClose();
int32_t QfD3D9DeviceStart();
int32_t QfD3D9DeviceStop();

// The mode list: built on demand, freed at stop and close.
int32_t QfD3D9ModeListBuild();
void QfD3D9ModeListFree();
// Sum of the adapter's mode counts over the enumerated formats.
int32_t QfD3D9TotalModeCount(UINT adapter);
int32_t QfD3D9AdapterSet(int32_t adapter);

// Presentation parameters from a mode and the desktop format, with the
// depth-stencil choice (sets the depth-buffer depth and stencil flag).
void QfD3D9PresentParametersFill(D3DPRESENT_PARAMETERS* pp, const QfD3D9CurrentMode& mode,
                                 D3DFORMAT desktopFormat);

// Reads the device's back buffer 0 and automatic depth surface into the
// device state, keeping no reference.
void QfD3D9ImplicitSurfacesRead();
// Forgets a restore left pending by the previous device (at start).
void QfD3D9DeviceResetStateClear();

// Releases every cached declaration and frees the cache.
void QfD3D9VertexDeclarationCacheClose();
