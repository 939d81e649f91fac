#pragma once
// graphics/d3d9/device/ holds the driver's one device, its lifecycle, reset,
// modes, processor and transform kernels, camera update.
//
// The Direct3D 9 driver's one device: the driver-wide state every part of the
// driver reads, the display mode records and the display-format rules.
// The driver drives exactly one device on one window at a time.
#include <cstdint>

#include "platform/d3d9/d3d9.h"

// Owner of the driver's records in memory hints.
constexpr uint32_t qfD3D9MEMOWNER = 0x411;

// One entry of the mode list.
struct QfD3D9DisplayMode {
    uint32_t width;
    uint32_t height;
    uint32_t refreshRate;
    int32_t format;  // D3DFORMAT
    uint32_t flags;  // bit 0: full screen (exclusive mode)
};

constexpr uint32_t qfD3D9MODEFULLSCREEN = 0x1;

struct QfD3D9CurrentMode {
    uint32_t width;
    uint32_t height;
    uint32_t refreshRate;
    D3DFORMAT format;
    int32_t depth;  // 32, 16 or 0 by format
    uint32_t flags;
};

// Processor features measured at open (32-bit flags, 1 or 0).
struct QfD3D9CpuFlags {
    int32_t mmx;
    int32_t sse;
    int32_t sse2;
    int32_t amd3DNow;
};

using QfD3D9DeviceRestoreCallback = void (*)();

struct QfD3D9DeviceState {
    IDirect3D9* direct3D;       // from open; null when closed
    UINT adapter;
    D3DDEVTYPE deviceType;      // always D3DDEVTYPE_HAL
    IDirect3DDevice9* device;   // from start; null when stopped
    HWND window;                // given at open
    D3DCAPS9 caps;              // read at open and at start; the driver may clear bits
    D3DPRESENT_PARAMETERS presentParameters;
    QfD3D9CurrentMode currentMode;
    int32_t currentModeIndex;
    QfD3D9DisplayMode* modeList;  // built on demand
    int32_t modeCount;
    int32_t totalModeCount;
    int32_t started;
    int32_t inScene;
    // The device's own back buffer 0 and automatic depth surface, held
    // without a reference; null while a reset has not succeeded.
    IDirect3DSurface9* backBuffer;
    IDirect3DSurface9* depthSurface;
    int32_t depthBufferDepth;
    int32_t depthHasStencil;
    QfD3D9CpuFlags cpu;
    QfD3D9DeviceRestoreCallback restoreCallback;
    void* currentCamera;
};

// The driver-wide state (zero at load).
extern QfD3D9DeviceState QfD3D9Device;

// Depth by Direct3D format: 32, 16 or 0.
int32_t QfD3D9FormatDepth(D3DFORMAT format);
// Raster format flags of a display format (video-mode info).
int32_t QfD3D9FormatRasterFlags(D3DFORMAT format);
// Whether the device does hardware transform and lighting (caps of start).
bool QfD3D9DeviceHasHardwareTnL();
