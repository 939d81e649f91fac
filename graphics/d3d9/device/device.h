#pragma once
// graphics/d3d9/device/ holds the driver's one device, its lifecycle, reset,
// modes, processor and transform kernels, camera update.
//
// The Direct3D 9 driver's device side: the answer to every device request of
// the core, the standard-function table, reset and restore of a lost device,
// and the device objects shared through the driver (vertex declarations,
// shaders, index buffers).
#include <cstdint>

#include "graphics/core/driver/driver.h"
#include "graphics/d3d9/device/device_state.h"

// Answers the core's device requests (see graphics/core/driver/driver.h):
//   0 open (in: pointer to the window handle), 1 close, 2 start, 3 stop,
//   4 register (out: the 14-word device block), 5 video-mode count (out:
//   int32), 6 video-mode info (out: QfVideoMode, number: mode index),
//   7 set video mode (number; refused while started), 8 focus (number:
//   restore or hide a full-screen window), 10 current video mode (out),
//   11 standard functions (out: table, number: slot count), 12 texture
//   memory (out: uint32 bytes), 13 subsystem count (out), 14 subsystem info
//   (out: QfSubSystemInfo, number: adapter), 15 current subsystem (out),
//   16 set subsystem (number; refused while started or out of range),
//   17 finish start, 19 maximum texture size (out), 22 (out: 16-bit 2).
// Answers 1 when done, 0 otherwise (9, 18, 20, 21 and above 22 always 0).
int32_t QfD3D9DeviceSystem(int32_t request, void* out, void* in, int32_t number);

// Sets every slot below count to the function answering 0, then writes the
// driver's functions into their slots below count. Answers 1.
int32_t QfD3D9StandardFunctionsSet(void* table, void* in, int32_t count);

// The caps copy of the current adapter (read-only for callers).
const D3DCAPS9* QfD3D9DeviceCapsGet();

void QfD3D9DeviceRestoreCallbackSet(QfD3D9DeviceRestoreCallback callback);
QfD3D9DeviceRestoreCallback QfD3D9DeviceRestoreCallbackGet();

// Releases everything that lives in the default pool and unbinds the device,
// ready for Reset. Answers 1.
int32_t QfD3D9DeviceReleaseDefaultPool();
// The one reaction to a reset, which every path that resets the device
// takes: default pool released and every cache invalidated, Reset with the
// kept present parameters (when retryWithDesktopFormat is non-zero, a
// windowed device refused as INVALIDCALL is tried once more with the
// desktop's format), then on success everything the driver keeps is made and
// sent again, each step whatever the others answered, and the current
// camera's frame state is applied again; on failure the lost surfaces are
// forgotten. The restore callback runs either way. *resetResult (may be
// null) gets Reset's answer. 1 when reset and restored; a restore that failed
// is tried again by the next lost-device check.
int32_t QfD3D9DeviceReset(int32_t retryWithDesktopFormat, HRESULT* resetResult);
// QfD3D9DeviceReset without the retry.
int32_t QfD3D9DeviceResetAndRestore();
// Tests the cooperative level and resets a device that may be reset, or
// whose last restore failed (windowed: once more with the re-read desktop
// format after INVALIDCALL). 1 when the device can draw.
int32_t QfD3D9DeviceLostCheck();
// The lost-device check, then a scene begun when none is. Answers the
// in-scene flag (0 on any failure).
int32_t QfD3D9DeviceRestore();

// Empties the driver's binding caches so that every later set reaches the
// device, and lends the device to code that draws through it directly.
IDirect3DDevice9* QfD3D9StateCacheReset();

// Declarations are shared by content: equal element lists give the same
// declaration with one more reference. Answers 1 when *out is non-null.
int32_t QfD3D9VertexDeclarationCreate(const D3DVERTEXELEMENT9* elements,
                                      IDirect3DVertexDeclaration9** out);
// Drops one reference; answers the count left (0 for a declaration the
// cache does not hold).
int32_t QfD3D9VertexDeclarationDestroy(IDirect3DVertexDeclaration9* declaration);
// Number of declarations the cache holds alive (for tests and tools).
int32_t QfD3D9VertexDeclarationCacheLiveCount();

int32_t QfD3D9VertexShaderCreate(const DWORD* function, IDirect3DVertexShader9** out);
int32_t QfD3D9PixelShaderCreate(const DWORD* function, IDirect3DPixelShader9** out);
// Releases a shader; answers Release's count.
int32_t QfD3D9ShaderDestroy(IUnknown* shader);
// A managed, write-only buffer of count 16-bit indices.
int32_t QfD3D9IndexBufferCreate(int32_t indexCount, IDirect3DIndexBuffer9** out);
