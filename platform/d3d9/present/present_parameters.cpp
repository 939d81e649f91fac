/*
 * Validates a caller's D3DPRESENT_PARAMETERS against one adapter profile and fills in, in place,
 * the fields left to the device, so a swap chain can be built from the result. It returns
 * D3DERR_INVALIDCALL at the first failed rule and D3D_OK otherwise. On failure, fields filled
 * before that rule stay written.
 */
#include "platform/d3d9/present/present_parameters.h"

#include "platform/d3d9/resources/format_support.h"
#include "platform/win32/window/window.h"

namespace qfd3d9 {

HRESULT ResolvePresentParameters(const AdapterProfile& profile, HWND focusWindow,
                                 D3DPRESENT_PARAMETERS* pp) {
    if (pp == nullptr) return D3DERR_INVALIDCALL;
    // The device window falls back to the focus window, and whichever is chosen must name a live
    // window.
    HWND window = pp->hDeviceWindow != nullptr ? pp->hDeviceWindow : focusWindow;
    if (window == nullptr || !IsWindow(window)) return D3DERR_INVALIDCALL;
    if (pp->SwapEffect < D3DSWAPEFFECT_DISCARD || pp->SwapEffect > D3DSWAPEFFECT_COPY) {
        return D3DERR_INVALIDCALL;
    }
    // At most three back buffers, and COPY allows only one.
    if (pp->BackBufferCount > 3) return D3DERR_INVALIDCALL;
    if (pp->SwapEffect == D3DSWAPEFFECT_COPY && pp->BackBufferCount > 1) return D3DERR_INVALIDCALL;
    // Multisampling is refused outright, so every accepted back buffer is single-sampled.
    if (pp->MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    // Windowed: no refresh rate may be asked for, and the back buffer is checked against the
    // desktop format.
    if (pp->Windowed) {
        if (pp->FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
        if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = profile.desktop.Format;
        // Zero sizes take the client area of the window.
        RECT client{};
        GetClientRect(window, &client);
        // A client area of zero width or height still gets a 1-pixel side; e.g. a 0x480 client
        // gives a 1x480 buffer.
        if (pp->BackBufferWidth == 0) pp->BackBufferWidth = client.right > 0 ? static_cast<UINT>(client.right) : 1;
        if (pp->BackBufferHeight == 0) pp->BackBufferHeight = client.bottom > 0 ? static_cast<UINT>(client.bottom) : 1;
        if (CheckBackBufferSupport(profile, profile.desktop.Format, pp->BackBufferFormat, TRUE) != D3D_OK) {
            return D3DERR_INVALIDCALL;
        }
    } else {
        // Full screen: some listed mode must match width, height and refresh rate (0 accepts any),
        // and must support the back buffer format. Sizes of 0 are not filled in here.
        bool found = false;
        for (const D3DDISPLAYMODE& mode : profile.modes) {
            if (mode.Width == pp->BackBufferWidth && mode.Height == pp->BackBufferHeight &&
                (pp->FullScreen_RefreshRateInHz == 0 || mode.RefreshRate == pp->FullScreen_RefreshRateInHz) &&
                CheckBackBufferSupport(profile, mode.Format, pp->BackBufferFormat, FALSE) == D3D_OK) {
                found = true;
            }
        }
        if (!found) return D3DERR_INVALIDCALL;
    }
    // A count of 0 becomes one buffer, after the limits above were checked.
    if (pp->BackBufferCount == 0) pp->BackBufferCount = 1;
    if (pp->EnableAutoDepthStencil && !ProfileHas(profile.depthFormats, pp->AutoDepthStencilFormat)) {
        return D3DERR_INVALIDCALL;
    }
    // DEFAULT is always accepted; any other interval needs a bit in common with the caps'
    // PresentationIntervals.
    if (pp->PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT &&
        !(pp->PresentationInterval & profile.caps.PresentationIntervals)) {
        return D3DERR_INVALIDCALL;
    }
    // Writing the chosen window back lets later code read hDeviceWindow alone.
    if (pp->hDeviceWindow == nullptr) pp->hDeviceWindow = window;
    return D3D_OK;
}

}  // namespace qfd3d9
