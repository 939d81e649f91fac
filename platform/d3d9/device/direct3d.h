// platform/d3d9/device/ holds the Direct3D object and the device, its state,
// bindings, draws and surface operations.
//
// IDirect3D9: the adapters of the selected profile, their modes and format
// checks, and device creation.
#pragma once

#include "platform/d3d9/resources/object.h"
#include "platform/d3d9/diagnostics/profile.h"

namespace qfd3d9 {

// COM-style IDirect3D9 object whose every answer derives from one Profile copied when it is made.
// Each method looks up its adapter through adapter() before it checks formats or caps.
class Direct3D : public Object<IDirect3D9> {
public:
    // Takes a copy, so the caller's profile may be replaced or destroyed afterwards without
    // affecting this object.
    explicit Direct3D(const Profile& profile);

    // Every other method accepts adapter ordinals from 0 to this count minus one.
    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                            D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat,
                                       BOOL windowed, D3DMULTISAMPLE_TYPE multiSample,
                                       DWORD* qualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
    HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT sourceFormat,
                                        D3DFORMAT targetFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HMONITOR GetAdapterMonitor(UINT adapter) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* presentParameters, IDirect3DDevice9** device) override;

private:
    // Null for an out-of-range ordinal; otherwise points into profile_, which no method here
    // modifies.
    const AdapterProfile* adapter(UINT index) const;

    // Owned copy of the adapters, caps, modes and format lists that all queries read.
    Profile profile_;
};

}  // namespace qfd3d9
