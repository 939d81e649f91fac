/*
 * Defines the single driver-wide device record, zero at load as a global, and two format tables
 * that turn a Direct3D display format into a bit depth and into raster flags; a format not listed
 * gives 0 from both.
 */
#include "graphics/d3d9/device/device_state.h"

QfD3D9DeviceState QfD3D9Device;

int32_t QfD3D9FormatDepth(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_A2R10G10B10: return 32;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: return 16;
        default: return 0;
    }
}

int32_t QfD3D9FormatRasterFlags(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_A2R10G10B10: return 0x500;
        case D3DFMT_X8R8G8B8: return 0x600;
        case D3DFMT_R5G6B5: return 0x200;
        case D3DFMT_X1R5G5B5: return 0xA00;
        case D3DFMT_A1R5G5B5: return 0x100;
        default: return 0;
    }
}

bool QfD3D9DeviceHasHardwareTnL() {
    // Reads the caps kept in the global record, so the answer follows any bits the driver has
    // cleared there.
    return (QfD3D9Device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
}
