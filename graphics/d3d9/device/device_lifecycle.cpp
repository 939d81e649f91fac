// Open, start, stop and close of the driver's one device.
#include <cstring>

#include "graphics/core/memory/memory.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/device/device_internal.h"
#include "graphics/d3d9/device/device_parts.h"
#include "graphics/d3d9/device/processor.h"
#include "graphics/d3d9/state/state_cache_internal.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "platform/win32/window/window.h"

namespace {

// Adapter identity, as vendor id and device id, whose caps lose the stream-offset flag at start;
// both ids must match.
constexpr DWORD kQuirkVendor = 0x1002;
constexpr DWORD kQuirkDevice = 0x5157;

// What a start has opened, so that a failed start closes exactly that.
struct StartedParts {
    bool rasters;
    bool im2D;
    bool vertexBuffers;
};

// Clears every texture stage, the index buffer, every stream, both shaders and the declaration, so
// that nothing the driver made stays bound while its parts close and the device is released.
void DeviceUnbind(IDirect3DDevice9* device) {
    for (DWORD stage = 0; stage < static_cast<DWORD>(qfD3D9STAGECOUNT); ++stage) {
        device->SetTexture(stage, nullptr);
    }
    device->SetIndices(nullptr);
    for (UINT stream = 0; stream < static_cast<UINT>(qfD3D9STREAMCOUNT); ++stream) {
        device->SetStreamSource(stream, nullptr, 0, 0);
    }
    device->SetPixelShader(nullptr);
    device->SetVertexDeclaration(nullptr);
    device->SetVertexShader(nullptr);
}

// Releases the device and everything the driver made on it.
void DeviceTearDown(const StartedParts& parts) {
    QfD3D9DeviceState& d = QfD3D9Device;
    QfD3D9TransformCacheClose();
    QfD3D9LightCacheFree();
    // Unbinding comes before the parts close, and the binding cache is emptied right after so it
    // no longer believes those objects bound.
    if (d.device != nullptr) DeviceUnbind(d.device);
    QfD3D9BindingCacheEmpty();
    QfD3D9VertexDeclarationCacheClose();
    if (parts.rasters) QfD3D9PartsRasterStop();
    if (parts.vertexBuffers) QfD3D9VertexBuffersClose();
    if (parts.im2D) QfD3D9PartsIm2DClose();
    // The device is released last, after every object made on it; the surface pointers were read
    // without a reference and are only cleared.
    if (d.device != nullptr) d.device->Release();
    d.device = nullptr;
    d.backBuffer = nullptr;
    d.depthSurface = nullptr;
    d.inScene = 0;
}

// True when the adapter's HAL takes the candidate as a depth-stencil surface under this display
// format and the candidate matches the back-buffer format.
bool Accepted(D3DFORMAT display, D3DFORMAT backBuffer, D3DFORMAT candidate) {
    IDirect3D9* d3d = QfD3D9Device.direct3D;
    const UINT adapter = QfD3D9Device.adapter;
    return SUCCEEDED(d3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, display, D3DUSAGE_DEPTHSTENCIL,
                                            D3DRTYPE_SURFACE, candidate)) &&
           SUCCEEDED(d3d->CheckDepthStencilMatch(adapter, D3DDEVTYPE_HAL, display, backBuffer, candidate));
}

// Picks the automatic depth-stencil format from the back buffer's depth and records that depth and
// whether it has a stencil. Example: a 32-bit back buffer tries D24S8, D24X4S4, D32 and D24X8 in
// that order, so a stencil format wins when accepted. With none accepted, or a 16-bit back buffer,
// it takes D15S1 with stencil, or else D16 unchecked, at depth 16. Depth 0 gets no format.
void DepthStencilChoose(D3DPRESENT_PARAMETERS* pp, D3DFORMAT display) {
    QfD3D9DeviceState& d = QfD3D9Device;
    const D3DFORMAT backBuffer = pp->BackBufferFormat;
    const int32_t depth = QfD3D9FormatDepth(backBuffer);
    d.depthHasStencil = 0;
    if (depth == 0) {
        pp->AutoDepthStencilFormat = D3DFMT_UNKNOWN;
        d.depthBufferDepth = 0;
        return;
    }
    if (depth == 32) {
        struct Candidate {
            D3DFORMAT format;
            int32_t stencil;
        };
        const Candidate candidates[] = {
            {D3DFMT_D24S8, 1}, {D3DFMT_D24X4S4, 1}, {D3DFMT_D32, 0}, {D3DFMT_D24X8, 0}};
        for (const Candidate& c : candidates) {
            if (Accepted(display, backBuffer, c.format)) {
                pp->AutoDepthStencilFormat = c.format;
                d.depthBufferDepth = 32;
                d.depthHasStencil = c.stencil;
                return;
            }
        }
    }
    d.depthBufferDepth = 16;
    if (Accepted(display, backBuffer, D3DFMT_D15S1)) {
        pp->AutoDepthStencilFormat = D3DFMT_D15S1;
        d.depthHasStencil = 1;
    } else {
        pp->AutoDepthStencilFormat = D3DFMT_D16;
    }
}

}  // namespace

// The parameters are zeroed first, so any field not set below is 0. The result has one back
// buffer, no multisampling, presents without waiting for vertical sync, and always asks for an
// automatic depth-stencil.
void QfD3D9PresentParametersFill(D3DPRESENT_PARAMETERS* pp, const QfD3D9CurrentMode& mode,
                                 D3DFORMAT desktopFormat) {
    QfD3D9DeviceState& d = QfD3D9Device;
    std::memset(pp, 0, sizeof(*pp));
    pp->hDeviceWindow = d.window;
    pp->BackBufferCount = 1;
    D3DFORMAT display;
    if (mode.flags & qfD3D9MODEFULLSCREEN) {
        pp->Windowed = FALSE;
        pp->BackBufferWidth = mode.width;
        pp->BackBufferHeight = mode.height;
        pp->FullScreen_RefreshRateInHz = mode.refreshRate;
        pp->SwapEffect = D3DSWAPEFFECT_FLIP;
        display = mode.format;
    } else {
        pp->Windowed = TRUE;
        pp->FullScreen_RefreshRateInHz = 0;
        pp->SwapEffect = D3DSWAPEFFECT_COPY;
        display = desktopFormat;
        RECT rect{};
        GetWindowRect(d.window, &rect);
        // A zero back-buffer size lets Direct3D take the window's client size; a window whose
        // outer rectangle has no width or height gets 1 instead.
        pp->BackBufferWidth = rect.right - rect.left == 0 ? 1 : 0;
        pp->BackBufferHeight = rect.bottom - rect.top == 0 ? 1 : 0;
    }
    pp->BackBufferFormat = display;
    pp->PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // An X8R8G8B8 display gets an A8R8G8B8 back buffer when the HAL accepts that pair; the depth
    // choice below still checks against the display format.
    if (pp->BackBufferFormat == D3DFMT_X8R8G8B8 &&
        SUCCEEDED(d.direct3D->CheckDeviceType(d.adapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                              D3DFMT_A8R8G8B8, pp->Windowed))) {
        pp->BackBufferFormat = D3DFMT_A8R8G8B8;
    }
    pp->MultiSampleType = D3DMULTISAMPLE_NONE;
    pp->MultiSampleQuality = 0;
    pp->Flags = 0;
    pp->EnableAutoDepthStencil = TRUE;
    DepthStencilChoose(pp, display);
}

// Takes the first adapter whose HAL caps can be read; with none, Direct3D is released and the open
// answers 0. The current mode starts as the desktop's with flags 0, so a first start is windowed.
int32_t QfD3D9DeviceOpen(HWND window) {
    QfD3D9DeviceState& d = QfD3D9Device;
    d.window = window;
    d.direct3D = Direct3DCreate9(31);
    if (d.direct3D == nullptr) return 0;
    d.deviceType = D3DDEVTYPE_HAL;
    const UINT adapters = d.direct3D->GetAdapterCount();
    bool found = false;
    for (UINT adapter = 0; adapter < adapters && !found; ++adapter) {
        if (SUCCEEDED(d.direct3D->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &d.caps))) {
            d.adapter = adapter;
            found = true;
        }
    }
    if (!found) {
        d.direct3D->Release();
        d.direct3D = nullptr;
        return 0;
    }
    d.totalModeCount = QfD3D9TotalModeCount(d.adapter);
    D3DDISPLAYMODE desktop{};
    d.direct3D->GetAdapterDisplayMode(d.adapter, &desktop);
    d.currentMode = QfD3D9CurrentMode{desktop.Width, desktop.Height, desktop.RefreshRate,
                                      desktop.Format, QfD3D9FormatDepth(desktop.Format), 0};
    d.currentModeIndex = 0;
    d.cpu = QfD3D9CpuFlagsFromCpuid(QfD3D9CpuidRead());
    return 1;
}

// Frees the mode list and releases Direct3D; it releases no device, which is the stop's job.
int32_t QfD3D9DeviceClose() {
    QfD3D9DeviceState& d = QfD3D9Device;
    QfD3D9ModeListFree();
    if (d.direct3D != nullptr) d.direct3D->Release();
    d.direct3D = nullptr;
    return 1;
}

// Refused without Direct3D or while started. The desktop format is read again here, not taken from
// open.
int32_t QfD3D9DeviceStart() {
    QfD3D9DeviceState& d = QfD3D9Device;
    if (d.direct3D == nullptr || d.started) return 0;
    D3DDISPLAYMODE desktop{};
    d.direct3D->GetAdapterDisplayMode(d.adapter, &desktop);
    QfD3D9PresentParametersFill(&d.presentParameters, d.currentMode, desktop.Format);

    // Caps are read again and may be trimmed, so later readers see the trimmed copy.
    d.direct3D->GetDeviceCaps(d.adapter, D3DDEVTYPE_HAL, &d.caps);
    D3DADAPTER_IDENTIFIER9 id{};
    if (SUCCEEDED(d.direct3D->GetAdapterIdentifier(d.adapter, 0, &id)) && id.VendorId == kQuirkVendor &&
        id.DeviceId == kQuirkDevice) {
        d.caps.DevCaps2 &= ~static_cast<DWORD>(D3DDEVCAPS2_STREAMOFFSET);
    }
    // Hardware vertex processing needs hardware transform and lighting, and a pure device needs
    // both caps; otherwise vertex processing is software.
    DWORD behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    if (d.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
        behaviour = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        if (d.caps.DevCaps & D3DDEVCAPS_PUREDEVICE) behaviour |= D3DCREATE_PUREDEVICE;
    }
    if (FAILED(d.direct3D->CreateDevice(d.adapter, D3DDEVTYPE_HAL, d.window, behaviour,
                                        &d.presentParameters, &d.device))) {
        d.device = nullptr;
        d.started = 0;
        return 0;
    }
    // The mode's size becomes the window's client size; a failed read keeps the old size.
    if (d.window != nullptr) {
        RECT client{};
        if (GetClientRect(d.window, &client)) {
            d.currentMode.width = static_cast<uint32_t>(client.right - client.left);
            d.currentMode.height = static_cast<uint32_t>(client.bottom - client.top);
        }
    }
    // None of what the caches hold was set on this new device, so each is emptied and a restore
    // pending from the previous device is forgotten.
    QfD3D9ImplicitSurfacesRead();
    QfD3D9DeviceResetStateClear();
    d.inScene = 0;

    QfD3D9BindingCacheEmpty();
    QfD3D9TransformCacheEmpty();
    QfD3D9LightCacheFree();

    // A device that lacks any of its parts cannot draw: a failed step
    // closes what was opened and the start fails.
    StartedParts parts{};
    bool ok = (parts.rasters = QfD3D9PartsRasterStart() != 0);
    ok = ok && (parts.im2D = QfD3D9PartsIm2DOpen() != 0);
    ok = ok && QfD3D9RenderStateOpen() != 0;
    ok = ok && (parts.vertexBuffers = QfD3D9VertexBuffersOpen() != 0);
    if (!ok) {
        // The vertex buffers close whatever they half opened.
        parts.vertexBuffers = true;
        DeviceTearDown(parts);
        return 0;
    }
    d.started = 1;
    return 1;
}

// Marks the device stopped, frees the mode list and stops the processor before the teardown closes
// all parts; it answers 1 even with no device.
int32_t QfD3D9DeviceStop() {
    QfD3D9DeviceState& d = QfD3D9Device;
    d.started = 0;
    QfD3D9ModeListFree();
    QfD3D9ProcessorStop();
    DeviceTearDown(StartedParts{true, true, true});
    return 1;
}
