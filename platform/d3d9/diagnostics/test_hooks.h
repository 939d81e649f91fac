// platform/d3d9/diagnostics/ holds call log, fault injection, strict mode,
// test hooks and hardware profiles.
//
// Test-only extensions of the Direct3D 9 stand-in, outside the Direct3D
// names: profiles, the call log, fault injection, strict mode, live-object
// counters, lost-device control, back-buffer read-back and presented frames.
#pragma once

#include "platform/d3d9/diagnostics/call_log.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/diagnostics/fault_injection.h"
#include "platform/d3d9/present/image.h"
#include "platform/d3d9/resources/object.h"
#include "platform/d3d9/present/present.h"
#include "platform/d3d9/diagnostics/profile.h"
#include "platform/d3d9/diagnostics/strict_mode.h"

namespace qfd3d9 {

// The device is lost: Present answers DEVICELOST, TestCooperativeLevel
// DEVICELOST, Reset DEVICELOST.
void DeviceLose(IDirect3DDevice9* device);
// The device may be reset: TestCooperativeLevel answers DEVICENOTRESET.
void DeviceAllowReset(IDirect3DDevice9* device);
// Draw calls that passed validation since the device was created.
unsigned DeviceDrawCount(IDirect3DDevice9* device);
// Threads the device rasterises large draws with (1: the calling thread
// alone); the frame is the same whatever the count.
void DeviceSetRasterThreads(IDirect3DDevice9* device, int threads);
// Spans four pixels wide (SSE2) even where the processor offers the
// eight-wide ones (AVX2), for draws set up from now on; false: the widest
// again. The pixels are the same either way.
void RasterForceNarrowSpans(bool narrow);
// Every draw set up from now on through the generic per-pixel span (true),
// or through the span its state chooses (false, the default): what tests
// compare the specialised spans against under the same state.
void RasterForceGenericSpans(bool generic);
// Nanoseconds the device has spent rasterising draws since it was created
// (vertex processing, pixels and their tests): what a benchmark subtracts to
// tell the engine's own time.
long long DeviceRasterNanoseconds(IDirect3DDevice9* device);
// Of those, the calling thread's time in vertex programs while no pixel was
// drawn (on one raster thread: all of the vertex work).
long long DeviceVertexNanoseconds(IDirect3DDevice9* device);
// Spans that draw nothing (no colour, depth or stencil written) for every
// draw set up from now on (true), so a benchmark can tell the spans' time
// from the set-up's; false: the spans again.
void RasterSkipSpans(bool skip);
// Bytes the device's default pool holds.
long long DeviceVideoMemoryUsed(IDirect3DDevice9* device);

// The colours of any surface of the stand-in, lockable or not.
Image ReadSurface(IDirect3DSurface9* surface);
// Back buffer 0 of the device's own swap chain.
Image ReadBackBuffer(IDirect3DDevice9* device);
// Depth and stencil of one pixel of a depth surface.
float ReadSurfaceDepth(IDirect3DSurface9* surface, UINT x, UINT y);
DWORD ReadSurfaceStencil(IDirect3DSurface9* surface, UINT x, UINT y);

// Puts the stand-in back as a new process finds it: default profile, empty
// call log, no faults, strict mode off, no zombies, no presented frames.
void TestStateReset();

}  // namespace qfd3d9
