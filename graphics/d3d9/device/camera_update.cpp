// Camera begin and end update, clear, raster show and swap chains for
// other windows.
#include "graphics/d3d9/device/camera_update.h"

#include "graphics/core/cameras/camera.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/device/processor.h"
#include "graphics/d3d9/rasters/raster.h"
#include "graphics/d3d9/state/state_cache.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "platform/win32/window/window.h"

namespace {

struct CameraState {
    int32_t copyPending;
    D3DMATRIX projection;
};

constexpr D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
CameraState state{0, kIdentity};

QfD3D9RasterExt* TopExt(QfRaster* raster) { return QfD3D9RasterExtGet(QfD3D9TopRaster(raster)); }

bool ClientSize(HWND window, RECT* rect, int32_t* w, int32_t* h) {
    if (!GetClientRect(window, rect)) return false;
    *w = rect->right - rect->left;
    *h = rect->bottom - rect->top;
    return true;
}

bool HasStencil(uint32_t format) {
    return format == D3DFMT_D15S1 || format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D24FS8;
}

// Engine clear flags (bit 0 colour, 1 depth, 2 stencil) as Direct3D flags
// the bound depth surface can take: depth only with a depth surface,
// stencil only when its format has stencil.
DWORD ClearFlags(int32_t flags, bool hasDepth, bool hasStencil) {
    DWORD out = (flags & 1) ? D3DCLEAR_TARGET : 0;
    if (hasDepth && (flags & 2)) out |= D3DCLEAR_ZBUFFER | (hasStencil ? D3DCLEAR_STENCIL : 0);
    if (hasDepth && hasStencil && (flags & 4)) out |= D3DCLEAR_STENCIL;
    return out;
}

void Viewport(DWORD x, DWORD y, DWORD w, DWORD h) {
    D3DVIEWPORT9 v{x, y, w, h, 0.0f, 1.0f};
    QfD3D9Device.device->SetViewport(&v);
}

void ViewportOf(const QfRaster* fb) {
    Viewport(static_cast<DWORD>(fb->xOffset), static_cast<DWORD>(fb->yOffset), static_cast<DWORD>(fb->width),
             static_cast<DWORD>(fb->height));
}

// Level-0 surface of a camera texture (or its cube face), with a reference.
IDirect3DSurface9* CameraTextureSurface(QfD3D9RasterExt* ext) { return QfD3D9TextureLevelSurface(ext, 0); }

bool IsRenderTarget(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    return surface != nullptr && SUCCEEDED(surface->GetDesc(&desc)) && (desc.Usage & D3DUSAGE_RENDERTARGET);
}

// Depth surface of a camera drawing into a camera texture.
void CameraTextureDepthBind(QfCamera* camera) {
    if (camera->zBuffer == nullptr) {
        QfD3D9DepthStencilSurfaceSet(nullptr);
        return;
    }
    QfRaster* top = QfD3D9TopRaster(camera->zBuffer);
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(top);
    if (QfD3D9RasterType(top) == qfRASTERTYPEZBUFFER) {
        QfD3D9DepthStencilSurfaceSet(static_cast<IDirect3DSurface9*>(ext->resource));
        return;
    }
    IDirect3DSurface9* surface = nullptr;
    if (ext->resource != nullptr &&
        SUCCEEDED(static_cast<IDirect3DTexture9*>(ext->resource)->GetSurfaceLevel(0, &surface))) {
        QfD3D9DepthStencilSurfaceSet(surface);
        surface->Release();
    } else {
        QfD3D9DepthStencilSurfaceSet(nullptr);
    }
}

bool CameraDepthHasStencil(QfCamera* camera) {
    return camera->zBuffer != nullptr && HasStencil(TopExt(camera->zBuffer)->d3dFormat);
}

// The device's own surfaces; none while a reset has not succeeded.
void DeviceTargetsBind() {
    if (QfD3D9Device.backBuffer != nullptr) QfD3D9RenderTargetSurfaceSet(0, QfD3D9Device.backBuffer);
    if (QfD3D9Device.depthSurface != nullptr) QfD3D9DepthStencilSurfaceSet(QfD3D9Device.depthSurface);
}

// Copies a rectangle of the back buffer into a camera texture that cannot
// be a render target. Direct3D 9 refuses StretchRect into such a texture,
// so the rectangle goes through system memory: GetRenderTargetData of the
// back buffer, then UpdateSurface into the texture's level.
bool BackBufferCopy(IDirect3DSurface9* destination, const QfRaster* fb) {
    IDirect3DDevice9* device = QfD3D9Device.device;
    IDirect3DSurface9* back = QfD3D9Device.backBuffer;
    D3DSURFACE_DESC backDesc{}, destDesc{};
    if (back == nullptr || FAILED(back->GetDesc(&backDesc)) || FAILED(destination->GetDesc(&destDesc))) return false;
    RECT rect{fb->xOffset, fb->yOffset, fb->xOffset + fb->width, fb->yOffset + fb->height};
    if (rect.right > static_cast<LONG>(destDesc.Width)) rect.right = static_cast<LONG>(destDesc.Width);
    if (rect.bottom > static_cast<LONG>(destDesc.Height)) rect.bottom = static_cast<LONG>(destDesc.Height);
    if (rect.right > static_cast<LONG>(backDesc.Width)) rect.right = static_cast<LONG>(backDesc.Width);
    if (rect.bottom > static_cast<LONG>(backDesc.Height)) rect.bottom = static_cast<LONG>(backDesc.Height);
    if (rect.left >= rect.right || rect.top >= rect.bottom) return true;
    IDirect3DSurface9* system = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(backDesc.Width, backDesc.Height, backDesc.Format,
                                                   D3DPOOL_SYSTEMMEM, &system, nullptr))) {
        return false;
    }
    const POINT at{rect.left, rect.top};
    const bool ok = SUCCEEDED(device->GetRenderTargetData(back, system)) &&
                    SUCCEEDED(device->UpdateSurface(system, &rect, destination, &at));
    system->Release();
    return ok;
}

// The device resized to its window, or the window shrunk back to the
// device. 0 when nothing can be drawn.
int32_t DeviceWindowFit() {
    QfD3D9DeviceState& d = QfD3D9Device;
    RECT client{};
    int32_t w = 0, h = 0;
    if (!ClientSize(d.window, &client, &w, &h) || w == 0 || h == 0 || IsIconic(d.window)) return 0;
    if (static_cast<uint32_t>(w) == d.currentMode.width && static_cast<uint32_t>(h) == d.currentMode.height) {
        return 1;
    }
    if (SUCCEEDED(d.device->TestCooperativeLevel()) && d.presentParameters.Windowed) {
        d.presentParameters.BackBufferWidth = static_cast<UINT>(w);
        d.presentParameters.BackBufferHeight = static_cast<UINT>(h);
    }
    HRESULT hr = D3D_OK;
    if (QfD3D9DeviceReset(0, &hr)) {
        // A device that was waiting for its reset kept its old back-buffer
        // size: the mode records what the device has, so that the next fit
        // resizes it to the window.
        const bool sized = !d.presentParameters.Windowed ||
                           (d.presentParameters.BackBufferWidth == static_cast<UINT>(w) &&
                            d.presentParameters.BackBufferHeight == static_cast<UINT>(h));
        if (sized) {
            d.currentMode.width = static_cast<uint32_t>(w);
            d.currentMode.height = static_cast<uint32_t>(h);
        }
        return 1;
    }
    if (!d.presentParameters.Windowed) return 0;
    d.presentParameters.BackBufferWidth = d.currentMode.width;
    d.presentParameters.BackBufferHeight = d.currentMode.height;
    const int32_t restored = QfD3D9DeviceReset(0, &hr);
    if (FAILED(hr)) return 0;
    RECT rect{client.left, client.top, client.left + static_cast<LONG>(d.currentMode.width),
              client.top + static_cast<LONG>(d.currentMode.height)};
    LONG style = GetWindowLongA(d.window, GWL_STYLE);
    if (style & WS_MAXIMIZE) {
        style &= ~WS_MAXIMIZE;
        SetWindowLongA(d.window, GWL_STYLE, style);
    }
    AdjustWindowRectEx(&rect, static_cast<DWORD>(style), GetMenu(d.window) != nullptr,
                       static_cast<DWORD>(GetWindowLongA(d.window, GWL_EXSTYLE)));
    SetWindowPos(d.window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top, SWP_NOZORDER | SWP_NOMOVE);
    return restored;
}

// An other-window camera fitted to its window. 0 when nothing can be drawn.
int32_t OtherWindowFit(QfCamera* camera) {
    QfRaster* top = QfD3D9TopRaster(camera->frameBuffer);
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(top);
    RECT client{};
    int32_t w = 0, h = 0;
    if (!ClientSize(ext->window, &client, &w, &h) || w == 0 || h == 0) return 0;
    if ((w != top->savedWidth || h != top->savedHeight) && camera->frameBuffer == top) {
        if (!QfD3D9CameraSwapChainCreate(camera, ext->window)) return 0;
    } else if (camera->zBuffer != nullptr && camera->zBuffer->parent == camera->zBuffer &&
               (camera->zBuffer->width != w || camera->zBuffer->height != h)) {
        QfRasterDestroy(camera->zBuffer);
        camera->zBuffer = QfRasterCreate(w, h, 0, qfRASTERTYPEZBUFFER);
    }
    // A swap chain lost with a failed reset comes back with the next one.
    return TopExt(camera->frameBuffer)->swapChain != nullptr ? 1 : 0;
}

// Render target and depth surface of an other-window camera: its swap
// chain's back buffer and its depth raster.
void OtherWindowTargetsBind(QfCamera* camera) {
    QfD3D9RasterExt* ext = TopExt(camera->frameBuffer);
    if (ext->resource != nullptr) QfD3D9RenderTargetSurfaceSet(0, static_cast<IDirect3DSurface9*>(ext->resource));
    QfD3D9DepthStencilSurfaceSet(camera->zBuffer != nullptr
                                     ? static_cast<IDirect3DSurface9*>(TopExt(camera->zBuffer)->resource)
                                     : nullptr);
}

bool IsOtherWindow(QfCamera* camera) {
    return camera->frameBuffer != nullptr && TopExt(camera->frameBuffer)->window != nullptr;
}

int32_t WindowFit(QfCamera* camera) { return IsOtherWindow(camera) ? OtherWindowFit(camera) : DeviceWindowFit(); }

void ViewSet(QfCamera* camera) {
    auto* frame = static_cast<QfFrame*>(camera->object.object.parent);
    QfMatrix inverse{};
    if (frame != nullptr) {
        QfMatrixInvert(&inverse, QfFrameGetWorldMatrix(frame));
    } else {
        inverse.right = {1, 0, 0};
        inverse.up = {0, 1, 0};
        inverse.at = {0, 0, 1};
    }
    const QfVector3* rows[4] = {&inverse.right, &inverse.up, &inverse.at, &inverse.pos};
    D3DMATRIX view{};
    for (int i = 0; i < 4; ++i) {
        view.m[i][0] = -rows[i]->x;
        view.m[i][1] = rows[i]->y;
        view.m[i][2] = rows[i]->z;
        view.m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
    QfD3D9TransformSet(D3DTS_VIEW, &view);
}

void ProjectionSet(QfCamera* camera) {
    D3DMATRIX& p = state.projection;
    const float rx = camera->recipViewWindow.x, ry = camera->recipViewWindow.y;
    const float ox = camera->viewOffset.x, oy = camera->viewOffset.y;
    const float n = camera->nearPlane, f = camera->farPlane;
    p._11 = rx;
    p._22 = ry;
    p._31 = ox * rx;
    p._32 = oy * ry;
    p._41 = -ox * rx;
    p._42 = -oy * ry;
    if (camera->projection == qfPARALLEL) {
        p._33 = 1.0f / (f - n);
        p._34 = 0.0f;
        p._44 = 1.0f;
    } else {
        p._33 = f / (f - n);
        p._34 = 1.0f;
        p._44 = 0.0f;
    }
    p._43 = -p._33 * n;
    QfD3D9TransformSet(D3DTS_PROJECTION, &p);
}

DWORD FloatBits(float v) {
    DWORD bits = 0;
    static_assert(sizeof(bits) == sizeof(v));
    __builtin_memcpy(&bits, &v, sizeof(bits));
    return bits;
}

// Reset of a device that may be reset: D3D_OK when it was reset and
// restored.
HRESULT ResetNow() {
    HRESULT hr = D3D_OK;
    if (QfD3D9DeviceReset(0, &hr)) return D3D_OK;
    return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
}

// Render target and depth surface of a device-window camera: the back
// buffer, or a camera texture that can be drawn into (else the back buffer,
// the texture receiving a copy at end update).
void DeviceWindowTargetsBind(QfCamera* camera) {
    QfRaster* fb = camera->frameBuffer;
    if (QfD3D9RasterType(QfD3D9TopRaster(fb)) != qfRASTERTYPECAMERATEXTURE) {
        DeviceTargetsBind();
        return;
    }
    IDirect3DSurface9* surface = CameraTextureSurface(TopExt(fb));
    if (IsRenderTarget(surface)) {
        QfD3D9RenderTargetSurfaceSet(0, surface);
        CameraTextureDepthBind(camera);
    } else {
        state.copyPending = 1;
        DeviceTargetsBind();
    }
    if (surface != nullptr) surface->Release();
}

// Everything a camera's frame draws with: targets, viewport (after the
// targets, which reset it), view, projection and the fog range. Sent by
// begin update, and again by a reset in the middle of the update.
void FrameStateApply(QfCamera* camera) {
    if (IsOtherWindow(camera)) {
        OtherWindowTargetsBind(camera);
    } else {
        DeviceWindowTargetsBind(camera);
    }
    ViewportOf(camera->frameBuffer);
    ViewSet(camera);
    ProjectionSet(camera);
    QfD3D9RenderStateSet(D3DRS_FOGSTART, FloatBits(camera->fogPlane));
    QfD3D9RenderStateSet(D3DRS_FOGEND, FloatBits(camera->farPlane));
}

}  // namespace

const D3DMATRIX& QfD3D9ProjectionMatrixGet() { return state.projection; }

int32_t QfD3D9BackBufferCopy(IDirect3DSurface9* destination, const QfRaster* area) {
    return destination != nullptr && area != nullptr && BackBufferCopy(destination, area) ? 1 : 0;
}

void QfD3D9CameraStateReset() {
    state.copyPending = 0;
    state.projection = kIdentity;
}

void QfD3D9CameraFrameStateApply() {
    auto* camera = static_cast<QfCamera*>(QfD3D9Device.currentCamera);
    if (camera != nullptr && camera->frameBuffer != nullptr && QfD3D9Device.device != nullptr) {
        FrameStateApply(camera);
    }
}

int32_t QfD3D9CameraBeginUpdate(void*, void* in, int32_t) {
    auto* camera = static_cast<QfCamera*>(in);
    QfD3D9DeviceState& d = QfD3D9Device;
    if (d.device == nullptr || camera->frameBuffer == nullptr) return 0;
    QfFpuModeReapply();
    // The window fit and the lost-device check may reset the device, which
    // forgets every state: the camera's state is sent after both.
    if (!WindowFit(camera)) return 0;
    if (!QfD3D9DeviceLostCheck()) {
        d.inScene = 0;
        return 0;
    }
    d.currentCamera = camera;
    FrameStateApply(camera);
    if (!d.inScene && SUCCEEDED(d.device->BeginScene())) d.inScene = 1;
    return d.inScene;
}

int32_t QfD3D9CameraEndUpdate(void*, void*, int32_t) {
    QfD3D9DeviceState& d = QfD3D9Device;
    auto* camera = static_cast<QfCamera*>(d.currentCamera);
    if (camera != nullptr && camera->frameBuffer != nullptr && state.copyPending) {
        QfRaster* fb = camera->frameBuffer;
        QfD3D9RasterExt* ext = TopExt(fb);
        if (ext->swapChain == nullptr && QfD3D9RasterType(QfD3D9TopRaster(fb)) == qfRASTERTYPECAMERATEXTURE) {
            if (IDirect3DSurface9* surface = CameraTextureSurface(ext)) {
                BackBufferCopy(surface, fb);
                surface->Release();
            }
        }
    }
    state.copyPending = 0;
    d.currentCamera = nullptr;
    return 1;
}

int32_t QfD3D9CameraClear(void* cameraIn, void* colourIn, int32_t flags) {
    auto* camera = static_cast<QfCamera*>(cameraIn);
    QfD3D9DeviceState& d = QfD3D9Device;
    if (d.device == nullptr || camera->frameBuffer == nullptr) return 0;
    D3DCOLOR colour = 0;
    if (flags & 1) {
        const auto* c = static_cast<const uint8_t*>(colourIn);
        colour = D3DCOLOR_ARGB(c[3], c[0], c[1], c[2]);
    }
    if (!WindowFit(camera)) return 0;
    QfRaster* fb = camera->frameBuffer;
    IDirect3DSurface9* copyInto = nullptr;
    DWORD clearFlags = 0;
    if (IsOtherWindow(camera)) {
        OtherWindowTargetsBind(camera);
        Viewport(0, 0, static_cast<DWORD>(fb->width), static_cast<DWORD>(fb->height));
        clearFlags = ClearFlags(flags, camera->zBuffer != nullptr, CameraDepthHasStencil(camera));
    } else if (QfD3D9RasterType(QfD3D9TopRaster(fb)) != qfRASTERTYPECAMERATEXTURE) {
        DeviceTargetsBind();
        ViewportOf(fb);
        clearFlags = ClearFlags(flags, d.depthSurface != nullptr, d.depthHasStencil != 0);
    } else {
        IDirect3DSurface9* surface = CameraTextureSurface(TopExt(fb));
        bool hasDepth = camera->zBuffer != nullptr, hasStencil = CameraDepthHasStencil(camera);
        if (IsRenderTarget(surface)) {
            QfD3D9RenderTargetSurfaceSet(0, surface);
            CameraTextureDepthBind(camera);
            if (surface != nullptr) surface->Release();
        } else {
            // Cleared on the back buffer, then copied in.
            DeviceTargetsBind();
            copyInto = surface;
            hasDepth = hasDepth && d.depthSurface != nullptr;
            hasStencil = hasDepth && d.depthHasStencil != 0;
        }
        ViewportOf(fb);
        clearFlags = ClearFlags(flags, hasDepth, hasStencil);
    }
    int32_t ok = 1;
    if (clearFlags != 0) ok = SUCCEEDED(d.device->Clear(0, nullptr, clearFlags, colour, 1.0f, 0)) ? 1 : 0;
    if (copyInto != nullptr) {
        if (ok) ok = BackBufferCopy(copyInto, fb) ? 1 : 0;
        copyInto->Release();
    }
    return ok;
}

int32_t QfD3D9RasterShow(void* rasterIn, void*, int32_t flags) {
    auto* raster = static_cast<QfRaster*>(rasterIn);
    QfD3D9DeviceState& d = QfD3D9Device;
    if (d.device == nullptr) return 0;
    if (d.inScene) {
        d.device->EndScene();
        d.inScene = 0;
    }
    HRESULT hr = D3D_OK;
    const UINT interval = (flags & 1) ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    if (interval != d.presentParameters.PresentationInterval) {
        d.presentParameters.PresentationInterval = interval;
        hr = ResetNow();
    }
    QfD3D9RasterExt* ext = raster != nullptr ? TopExt(raster) : nullptr;
    if (ext != nullptr && ext->window != nullptr) {
        // Without its swap chain (lost with a failed reset) nothing is
        // presented; the device is tested so that a reset can bring it back.
        hr = ext->swapChain != nullptr ? ext->swapChain->Present(nullptr, nullptr, nullptr, nullptr, 0)
                                       : D3DERR_DEVICELOST;
    } else {
        hr = d.device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    if (hr == D3DERR_DEVICELOST) {
        hr = d.device->TestCooperativeLevel();
        if (hr == D3DERR_DEVICENOTRESET) hr = ResetNow();
        if (SUCCEEDED(hr) && ext != nullptr && ext->window != nullptr && ext->swapChain == nullptr) {
            hr = D3DERR_DEVICELOST;
        }
    }
    QfD3D9DynamicVertexBuffersNewFrame();
    return SUCCEEDED(hr) ? 1 : 0;
}

int32_t QfD3D9CameraSwapChainCreate(QfCamera* camera, HWND window) {
    QfD3D9DeviceState& d = QfD3D9Device;
    if (d.device == nullptr || !d.presentParameters.Windowed || window == d.window) return 0;
    if (camera->frameBuffer != nullptr) QfRasterDestroy(camera->frameBuffer);
    if (camera->zBuffer != nullptr) QfRasterDestroy(camera->zBuffer);
    camera->frameBuffer = nullptr;
    camera->zBuffer = nullptr;
    D3DPRESENT_PARAMETERS pp = d.presentParameters;
    RECT rect{};
    GetWindowRect(window, &rect);
    pp.hDeviceWindow = window;
    pp.EnableAutoDepthStencil = FALSE;
    pp.BackBufferWidth = rect.right == rect.left ? 1 : 0;
    pp.BackBufferHeight = rect.bottom == rect.top ? 1 : 0;
    IDirect3DSwapChain9* chain = nullptr;
    if (FAILED(d.device->CreateAdditionalSwapChain(&pp, &chain))) return 0;
    IDirect3DSurface9* back = nullptr;
    D3DSURFACE_DESC desc{};
    if (FAILED(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) || FAILED(back->GetDesc(&desc))) {
        if (back != nullptr) back->Release();
        chain->Release();
        return 0;
    }
    const auto w = static_cast<int32_t>(desc.Width), h = static_cast<int32_t>(desc.Height);
    camera->frameBuffer = QfRasterCreate(w, h, 0, qfRASTERTYPECAMERA | qfRASTERDONTALLOCATE);
    if (camera->frameBuffer == nullptr) {
        back->Release();
        chain->Release();
        return 0;
    }
    QfRaster* fb = camera->frameBuffer;
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(fb);
    const QfD3D9FormatInfo& info = QfD3D9FormatInfoGet(desc.Format);
    fb->width = w;
    fb->height = h;
    fb->savedWidth = w;
    fb->savedHeight = h;
    fb->depth = info.depth;
    fb->format = static_cast<uint8_t>(info.rasterFormat >> 8);
    ext->hasAlpha = info.alpha;
    ext->resource = back;
    ext->d3dFormat = static_cast<uint32_t>(desc.Format);
    ext->window = window;
    ext->swapChain = chain;
    camera->zBuffer = QfRasterCreate(w, h, 0, qfRASTERTYPEZBUFFER);
    back->Release();  // the swap chain keeps it
    return 1;
}

