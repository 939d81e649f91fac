// platform/d3d9/present/ holds presenting, present parameters, swap chains and
// the frame images.
//
// A swap chain: the back buffer(s) of one window. The device's own chain
// is created with it; others come from CreateAdditionalSwapChain.
#pragma once

#include <vector>

#include "platform/d3d9/resources/surface.h"

namespace qfd3d9 {

class SwapChain : public Object<IDirect3DSwapChain9> {
public:
    // `pp` is already resolved (sizes and formats filled in).
    SwapChain(Device* device, const D3DPRESENT_PARAMETERS& pp);

    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const RGNDATA* dirtyRegion, DWORD flags) override;
    HRESULT GetFrontBufferData(IDirect3DSurface9* destSurface) override;
    HRESULT GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** surface) override;
    HRESULT GetRasterStatus(D3DRASTER_STATUS* status) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* presentParameters) override;

    const D3DPRESENT_PARAMETERS& parameters() const { return pp_; }
    Surface* backBuffer(UINT index) const {
        return index < backBuffers_.size() ? backBuffers_[index] : nullptr;
    }
    HWND window() const { return pp_.hDeviceWindow; }
    // Shows back buffer 0 in the window (or the override).
    void show(HWND override);

protected:
    void finalRelease() override;

private:
    Device* device_;
    D3DPRESENT_PARAMETERS pp_;
    std::vector<Surface*> backBuffers_;  // held through device references
};

}  // namespace qfd3d9
