// The driver's 2D raster toolkit: one raster rendered into the context
// raster (a surface copy, or a textured quad through immediate-mode 2D) and
// clears of the context or a rectangle of it.
#include <algorithm>
#include <climits>
#include <cstring>

#include "graphics/core/maths/colour.h"
#include "graphics/core/engine/error.h"
#include "graphics/d3d9/device/camera_update.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/immediate/im2d.h"
#include "graphics/d3d9/rasters/pixel_convert.h"
#include "graphics/d3d9/rasters/raster.h"
#include "graphics/d3d9/rasters/raster_access.h"
#include "graphics/d3d9/state/state_cache.h"

namespace {

// Shared refusal record for the render calls; every caller returns 0 after it.
void CombinationRefused() {
    QfErrorRecord(1, QfErrorMakeCode(qfERRDRIVER, "SRC, DST Raster render combination not supported"));
}

bool IsCameraKind(int32_t type) { return type == qfRASTERTYPECAMERA || type == qfRASTERTYPECAMERATEXTURE; }
bool IsTextureKind(int32_t type) { return type == qfRASTERTYPENORMAL || type == qfRASTERTYPETEXTURE; }

// The surface that holds a top raster's pixels, with a reference: a camera's
// swap-chain or device back buffer, else level 0 of its texture.
IDirect3DSurface9* TopSurface(QfRaster* top) {
    // Any non-camera raster, camera textures included, gives level 0 of its texture.
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(top);
    if (QfD3D9RasterType(top) != qfRASTERTYPECAMERA) return QfD3D9TextureLevelSurface(ext, 0);
    IDirect3DSurface9* surface = nullptr;
    if (ext->swapChain != nullptr) {
        return SUCCEEDED(ext->swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface)) ? surface : nullptr;
    }
    // Without a swap chain the device back buffer is used; the AddRef gives callers a reference to
    // release, as GetBackBuffer does.
    surface = QfD3D9Device.backBuffer;
    if (surface != nullptr) surface->AddRef();
    return surface;
}

// A caller's rectangle moved by the context's offset, its edges held inside
// the 32-bit range (far outside the raster, never wrapped into it).
RECT OffsetRect(const QfRaster* context, int32_t x, int32_t y, int32_t width, int32_t height) {
    const auto edge = [](int64_t v) {
        return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    // Example: a context at xOffset 100 and a rectangle at x -20, 50 wide, give left 80 and right
    // 130; sums past the 32-bit range are clamped instead of wrapping.
    const int64_t left = static_cast<int64_t>(context->xOffset) + x;
    const int64_t top = static_cast<int64_t>(context->yOffset) + y;
    return RECT{edge(left), edge(top), edge(left + width), edge(top + height)};
}

// Scaled copies take linear filtering when the device allows linear minification or magnification
// in StretchRect, unscaled ones point filtering when point is allowed; with neither bit set the
// filter is none.
D3DTEXTUREFILTERTYPE StretchFilter(bool scaled) {
    const DWORD caps = QfD3D9Device.caps.StretchRectFilterCaps;
    if (scaled) {
        return (caps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR)) ? D3DTEXF_LINEAR : D3DTEXF_NONE;
    }
    return (caps & (D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT)) ? D3DTEXF_POINT : D3DTEXF_NONE;
}

// Dispatches by the types of the top rasters. A z-buffer source, or a context that is neither
// texture nor camera kind, is refused. A texture context copies through QfD3D9RasterCopySurface; a
// camera-kind context draws texture-kind and camera texture sources as a quad and copies only from
// a camera. Pairs with nothing to do return 1.
int32_t Render(QfRaster* source, const QfD3D9Rectangle& destination, bool scaled, bool blend) {
    QfRaster* context = QfD3D9RasterContextGet();
    if (source == nullptr || context == nullptr || QfD3D9Device.device == nullptr) {
        CombinationRefused();
        return 0;
    }
    const int32_t contextType = QfD3D9RasterType(QfD3D9TopRaster(context));
    const int32_t sourceType = QfD3D9RasterType(QfD3D9TopRaster(source));
    if (sourceType == qfRASTERTYPEZBUFFER || !(IsTextureKind(contextType) || IsCameraKind(contextType))) {
        CombinationRefused();
        return 0;
    }
    if (IsTextureKind(contextType)) {
        // These three source types into a texture context succeed with nothing drawn.
        if (sourceType == 3 || sourceType == 6 || sourceType == 7) return 1;
    } else if (sourceType == qfRASTERTYPENORMAL || sourceType == qfRASTERTYPETEXTURE ||
               sourceType == qfRASTERTYPECAMERATEXTURE) {
        // Nothing drawn (a lost device) is a failure, without the refusal
        // of the pair.
        return QfD3D9RasterRenderQuad(context, source, destination, scaled, blend);
    } else if (sourceType != qfRASTERTYPECAMERA) {
        // A camera-kind context with any other non-camera source also succeeds without drawing.
        return 1;
    }
    // Reached for a texture context with any other source, and for a camera source into a
    // camera-kind context.
    if (!QfD3D9RasterCopySurface(context, source, destination, scaled)) {
        CombinationRefused();
        return 0;
    }
    return 1;
}

// The rectangle at a position, the source's size.
QfD3D9Rectangle At(const QfRaster* source, const void* in) {
    // A null position puts the rectangle at 0,0; a null source gives it no size, and Render then
    // refuses the null source.
    const auto* p = static_cast<const QfD3D9Position*>(in);
    return QfD3D9Rectangle{p != nullptr ? p->x : 0, p != nullptr ? p->y : 0, source ? source->width : 0,
                           source ? source->height : 0};
}

// What the quad render changes and puts back.
struct SavedStates {
    uint32_t engine[8];
    DWORD zEnable;
    DWORD cullMode;
};
// The first seven codes go through engine[] as plain values; the texture raster, last here, is
// saved and restored on its own as a raster pointer.
constexpr int32_t kSavedCodes[8] = {qfRSSRCBLEND,      qfRSDESTBLEND,       qfRSVERTEXALPHAENABLE,
                                    qfRSFOGENABLE,     qfRSTEXTUREFILTER,   qfRSTEXTUREADDRESSU,
                                    qfRSTEXTUREADDRESSV, qfRSTEXTURERASTER};

void StatesSave(SavedStates* saved, QfRaster** raster) {
    for (int32_t i = 0; i < 7; ++i) QfD3D9DeviceRenderStateGet(kSavedCodes[i], &saved->engine[i]);
    QfD3D9DeviceRenderStateGet(qfRSTEXTURERASTER, raster);
    QfD3D9RenderStateGet(D3DRS_ZENABLE, &saved->zEnable);
    QfD3D9RenderStateGet(D3DRS_CULLMODE, &saved->cullMode);
}

void StatesRestore(const SavedStates& saved, QfRaster* raster) {
    // The raster goes back first, then each saved value widened into the pointer argument the set
    // call takes, then the two device states.
    QfD3D9DeviceRenderStateSet(qfRSTEXTURERASTER, raster);
    for (int32_t i = 0; i < 7; ++i) {
        QfD3D9DeviceRenderStateSet(kSavedCodes[i], reinterpret_cast<void*>(static_cast<uintptr_t>(saved.engine[i])));
    }
    QfD3D9RenderStateSet(D3DRS_ZENABLE, saved.zEnable);
    QfD3D9RenderStateSet(D3DRS_CULLMODE, saved.cullMode);
}

// The targets a quad render changes, put back afterwards so that later
// drawing in the frame keeps its depth buffer and viewport.
struct SavedTargets {
    IDirect3DSurface9* renderTarget;
    IDirect3DSurface9* depth;
    D3DVIEWPORT9 viewport;
};

// GetRenderTarget and GetDepthStencilSurface each add a reference, which TargetsRestore releases;
// a failed call leaves its slot null.
SavedTargets TargetsSave(IDirect3DDevice9* device) {
    SavedTargets saved{};
    if (FAILED(device->GetRenderTarget(0, &saved.renderTarget))) saved.renderTarget = nullptr;
    if (FAILED(device->GetDepthStencilSurface(&saved.depth))) saved.depth = nullptr;
    device->GetViewport(&saved.viewport);
    return saved;
}

void TargetsRestore(IDirect3DDevice9* device, const SavedTargets& saved) {
    if (saved.renderTarget != nullptr) QfD3D9RenderTargetSurfaceSet(0, saved.renderTarget);
    // The depth surface is set back even when null, so a device that had none gets none again; a
    // null render target is not set.
    QfD3D9DepthStencilSurfaceSet(saved.depth);
    device->SetViewport(&saved.viewport);
    // The references TargetsSave took are released only after the surfaces are bound again.
    if (saved.renderTarget != nullptr) saved.renderTarget->Release();
    if (saved.depth != nullptr) saved.depth->Release();
}

// The colour of an engine pixel value as A8R8G8B8 through the raster's format.
D3DCOLOR ColourOf(const QfRaster* raster, uint32_t pixel) {
    QfRGBA c{};
    // The format code goes back to bits 8 to 15, where QfD3D9RasterFormatSet took it from.
    QfD3D9PixelToRGB(&c, &pixel, static_cast<int32_t>(raster->format) << 8);
    return D3DCOLOR_ARGB(c.alpha, c.red, c.green, c.blue);
}

// The palette index nearest a colour (squared differences of the four
// channels; the first wins a tie, an exact match ends the search).
uint8_t NearestEntry(const QfD3D9Palette* palette, const QfRGBA& c) {
    uint32_t best = 0xFFFFFFFFu;
    uint8_t index = 0;
    for (int32_t i = 0; i < 256; ++i) {
        const PALETTEENTRY& e = palette->entries[i];
        const int32_t dr = e.peRed - c.red, dg = e.peGreen - c.green, db = e.peBlue - c.blue, da = e.peFlags - c.alpha;
        // The palette's alpha sits in peFlags; each difference lies within 255 either way, so the
        // sum stays below 260101 and fits the unsigned value.
        const auto d = static_cast<uint32_t>(dr * dr + dg * dg + db * db + da * da);
        if (d < best) {
            best = d;
            index = static_cast<uint8_t>(i);
            if (d == 0) break;
        }
    }
    return index;
}

void ClearRefused() { QfErrorRecord(0, QfErrorMakeCode(qfERRRASTERFORMAT, "Raster cannot be cleared")); }

// Lock-fill of a texture outside the default pool, R clipped to the level.
int32_t FillLocked(QfRaster* top, RECT r, uint32_t pixel) {
    uint8_t* pixels = nullptr;
    // The whole top raster is locked for writing, so R is read in the top raster's coordinates.
    if (!QfD3D9RasterLock(&pixels, top, qfRASTERLOCKWRITE)) return 0;
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, top->width);
    // Clipping: R of -5, 10, 300, 20 on a 256-wide raster becomes 0, 10, 256, 20; an empty or
    // inverted R fills nothing.
    r.bottom = std::min<LONG>(r.bottom, top->height);
    int32_t answer = 1;
    const QfD3D9Palette* palette = QfD3D9RasterExtGet(top)->palette;
    uint8_t index = 0;
    // For 8-bit rasters the four bytes of PIXEL are read as a colour and matched to the nearest
    // palette entry; without a palette, index 0 is written.
    if (top->depth == 8) {
        QfRGBA c{};
        std::memcpy(&c, &pixel, sizeof c);
        if (palette != nullptr) index = NearestEntry(palette, c);
    }
    // Other depths record the refusal and skip the fill, but the lock is still released below.
    if (top->depth != 32 && top->depth != 16 && top->depth != 8) {
        ClearRefused();
        answer = 0;
    }
    for (LONG y = r.top; answer && y < r.bottom; ++y) {
        uint8_t* row = pixels + static_cast<int64_t>(y) * top->stride;
        for (LONG x = r.left; x < r.right; ++x) {
            if (top->depth == 32) std::memcpy(row + x * 4, &pixel, 4);
            if (top->depth == 16) {
                // 16-bit rasters take the low half of PIXEL.
                const auto low = static_cast<uint16_t>(pixel);
                std::memcpy(row + x * 2, &low, 2);
            }
            if (top->depth == 8) row[x] = index;
        }
    }
    // Reached on every path after a successful lock.
    QfD3D9RasterUnlock(nullptr, top, 0);
    return answer;
}

int32_t Clear(const QfD3D9Rectangle& in, uint32_t pixel) {
    QfRaster* context = QfD3D9RasterContextGet();
    IDirect3DDevice9* device = QfD3D9Device.device;
    if (context == nullptr || device == nullptr) {
        ClearRefused();
        return 0;
    }
    QfRaster* top = QfD3D9TopRaster(context);
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(top);
    // The rectangle is moved by the context's offset, so a sub-raster clears only its own area of
    // the top raster.
    const RECT r = OffsetRect(context, in.x, in.y, in.width, in.height);
    const D3DRECT clearRect{r.left, r.top, r.right, r.bottom};
    // Cameras take the value itself at 32 bits, else its colour.
    const auto cameraColour = [&] { return top->depth == 32 ? pixel : ColourOf(top, pixel); };
    switch (QfD3D9RasterType(top)) {
        case qfRASTERTYPENORMAL:
        case qfRASTERTYPETEXTURE: {
            IDirect3DSurface9* surface = QfD3D9TextureLevelSurface(ext, 0);
            D3DSURFACE_DESC desc{};
            if (surface == nullptr || FAILED(surface->GetDesc(&desc))) {
                if (surface != nullptr) surface->Release();
                ClearRefused();
                return 0;
            }
            int32_t ok = 0;
            // ColorFill takes only default-pool surfaces, so other pools are filled through a
            // lock.
            if (desc.Pool != D3DPOOL_DEFAULT) {
                surface->Release();
                return FillLocked(top, r, pixel);
            }
            // Textures always take the colour through the raster's format, whatever the depth.
            ok = SUCCEEDED(device->ColorFill(surface, &r, ColourOf(top, pixel)));
            surface->Release();
            return ok;
        }
        case qfRASTERTYPEZBUFFER: {
            // The z-buffer raster's surface is bound just for the clear, to depth 1.0, and the
            // device's own depth surface is bound again afterwards.
            QfD3D9DepthStencilSurfaceSet(static_cast<IDirect3DSurface9*>(ext->resource));
            const HRESULT hr = device->Clear(1, &clearRect, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            QfD3D9DepthStencilSurfaceSet(QfD3D9Device.depthSurface);
            return SUCCEEDED(hr);
        }
        case qfRASTERTYPECAMERA:
            // The back buffer and device depth surface are bound first, so the clear reaches the
            // camera whatever target is current.
            if (QfD3D9Device.backBuffer != nullptr) QfD3D9RenderTargetSurfaceSet(0, QfD3D9Device.backBuffer);
            QfD3D9DepthStencilSurfaceSet(QfD3D9Device.depthSurface);
            return SUCCEEDED(device->Clear(1, &clearRect, D3DCLEAR_TARGET, cameraColour(), 1.0f, 0));
        case qfRASTERTYPECAMERATEXTURE: {
            IDirect3DSurface9* surface = QfD3D9TextureLevelSurface(ext, 0);
            // A camera texture fills its level 0 directly; a missing surface counts as failure.
            const int32_t ok = surface != nullptr && SUCCEEDED(device->ColorFill(surface, &r, cameraColour()));
            if (surface != nullptr) surface->Release();
            return ok;
        }
        default: ClearRefused(); return 0;
    }
}

}  // namespace

// Picks the device copy by kinds: camera kind into camera kind by StretchRect with the filter for
// SCALED; texture kind into either kind by UpdateSurface at the destination's corner, unscaled;
// camera kind into texture kind by GetRenderTargetData, which copies the whole surface and ignores
// both rectangles. The source rectangle is the sub-raster's area in its top raster. Returns 0 when
// either surface or the device is missing.
int32_t QfD3D9RasterCopySurface(QfRaster* context, QfRaster* source, const QfD3D9Rectangle& destination,
                                bool scaled) {
    IDirect3DDevice9* device = QfD3D9Device.device;
    QfRaster* sourceTop = QfD3D9TopRaster(source);
    QfRaster* contextTop = QfD3D9TopRaster(context);
    IDirect3DSurface9* from = TopSurface(sourceTop);
    IDirect3DSurface9* to = TopSurface(contextTop);
    HRESULT hr = E_FAIL;
    if (from != nullptr && to != nullptr && device != nullptr) {
        const RECT sourceRect{source->xOffset, source->yOffset, source->xOffset + source->width,
                              source->yOffset + source->height};
        const RECT toRect = OffsetRect(context, destination.x, destination.y, destination.width, destination.height);
        const POINT corner{toRect.left, toRect.top};
        const int32_t sourceType = QfD3D9RasterType(sourceTop);
        if (IsCameraKind(QfD3D9RasterType(contextTop))) {
            hr = IsCameraKind(sourceType)
                     ? device->StretchRect(from, &sourceRect, to, &toRect, StretchFilter(scaled))
                     : device->UpdateSurface(from, &sourceRect, to, &corner);
        } else {
            hr = IsCameraKind(sourceType) ? device->GetRenderTargetData(from, to)
                                          : device->UpdateSurface(from, &sourceRect, to, &corner);
        }
    }
    // Both references from TopSurface are released on every path.
    if (from != nullptr) from->Release();
    if (to != nullptr) to->Release();
    return SUCCEEDED(hr);
}

int32_t QfD3D9RasterRenderQuad(QfRaster* context, QfRaster* source, const QfD3D9Rectangle& destination,
                               bool scaled, bool blend) {
    IDirect3DDevice9* device = QfD3D9Device.device;
    // The lost-device check comes first: it may reset the device, which
    // refuses while anyone holds its back buffer or depth surface, and which
    // forgets the targets and viewport set before it.
    if (device == nullptr || !QfD3D9DeviceRestore()) return 0;
    QfRaster* contextTop = QfD3D9TopRaster(context);
    const bool cameraTexture = QfD3D9RasterType(contextTop) == qfRASTERTYPECAMERATEXTURE;
    // Targets and viewport are saved after the restore check and put back only at the end, after
    // any back-buffer copy.
    const SavedTargets targets = TargetsSave(device);
    // A camera texture context is drawn into directly when it can be bound as render target;
    // otherwise the quad goes to the back buffer and is copied in below.
    const bool own = cameraTexture && QfD3D9RenderTargetRasterSet(0, contextTop);
    if (!own && QfD3D9Device.backBuffer != nullptr) QfD3D9RenderTargetSurfaceSet(0, QfD3D9Device.backBuffer);
    // Depth is unbound for the quad, and depth testing is turned off below as well.
    QfD3D9DepthStencilSurfaceSet(nullptr);
    // The viewport covers the context's area of its top raster.
    D3DVIEWPORT9 viewport{static_cast<DWORD>(context->xOffset), static_cast<DWORD>(context->yOffset),
                          static_cast<DWORD>(context->width), static_cast<DWORD>(context->height), 0.0f, 1.0f};
    device->SetViewport(&viewport);
    QfRaster* sourceTop = QfD3D9TopRaster(source);
    const float x = static_cast<float>(destination.x), y = static_cast<float>(destination.y);
    const float w = static_cast<float>(destination.width), h = static_cast<float>(destination.height);
    // Texture coordinates cover the source's area of its top raster: xOffset 64 and width 64 in a
    // top raster 256 wide give u from 0.25 to 0.5.
    const float u0 = static_cast<float>(source->xOffset) / static_cast<float>(sourceTop->width);
    const float u1 = static_cast<float>(source->xOffset + source->width) / static_cast<float>(sourceTop->width);
    const float v0 = static_cast<float>(source->yOffset) / static_cast<float>(sourceTop->height);
    const float v1 = static_cast<float>(source->yOffset + source->height) / static_cast<float>(sourceTop->height);
    // Corners in the order top-left, bottom-left, top-right, bottom-right, all white.
    QfIm2DVertex quad[4] = {
        {x, y, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v0},
        {x, y + h, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v1},
        {x + w, y, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v0},
        {x + w, y + h, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v1},
    };
    SavedStates saved{};
    QfRaster* savedRaster = nullptr;
    // States are saved before any change here and restored right after the draw.
    StatesSave(&saved, &savedRaster);
    QfD3D9StageRasterSet(sourceTop, 0);
    // Blending is on only when asked and the source's top raster has alpha.
    if (blend && QfD3D9RasterExtGet(sourceTop)->hasAlpha) {
        QfD3D9VertexAlphaSet(1);
        QfD3D9SrcBlendSet(5);
        QfD3D9DestBlendSet(6);
    } else {
        QfD3D9VertexAlphaSet(0);
    }
    QfD3D9DeviceRenderStateSet(qfRSFOGENABLE, nullptr);
    QfD3D9TextureFilterModeSet(scaled ? 2 : 1);
    QfD3D9DeviceRenderStateSet(qfRSTEXTUREADDRESSU, reinterpret_cast<void*>(uintptr_t{3}));
    QfD3D9DeviceRenderStateSet(qfRSTEXTUREADDRESSV, reinterpret_cast<void*>(uintptr_t{3}));
    QfD3D9RenderStateSet(D3DRS_ZENABLE, D3DZB_FALSE);
    QfD3D9RenderStateSet(D3DRS_CULLMODE, D3DCULL_NONE);
    int32_t drawn = QfD3D9Im2DRenderPrimitive(4, quad, 4);
    StatesRestore(saved, savedRaster);
    // Copies from the back buffer into level 0 only when the draw succeeded; a failed copy turns
    // the result into failure.
    if (drawn && cameraTexture && !own) {
        // Drawn through the back buffer: copied into the texture.
        IDirect3DSurface9* level = QfD3D9TextureLevelSurface(QfD3D9RasterExtGet(contextTop), 0);
        drawn = QfD3D9BackBufferCopy(level, context);
        if (level != nullptr) level->Release();
    }
    TargetsRestore(device, targets);
    return drawn;
}

// Unscaled and blended, at the source's own size.
int32_t QfD3D9RasterRender(void* raster, void* position, int32_t) {
    auto* source = static_cast<QfRaster*>(raster);
    return Render(source, At(source, position), false, true);
}

// The same as QfD3D9RasterRender without blending.
int32_t QfD3D9RasterRenderFast(void* raster, void* position, int32_t) {
    auto* source = static_cast<QfRaster*>(raster);
    return Render(source, At(source, position), false, false);
}

// The rectangle gives the destination size, so the source is stretched to it; a null rectangle is
// refused.
int32_t QfD3D9RasterRenderScaled(void* raster, void* rectangle, int32_t) {
    auto* source = static_cast<QfRaster*>(raster);
    if (rectangle == nullptr) {
        CombinationRefused();
        return 0;
    }
    return Render(source, *static_cast<const QfD3D9Rectangle*>(rectangle), true, true);
}

int32_t QfD3D9RasterClearRect(void*, void* rectangle, int32_t pixel) {
    if (rectangle == nullptr) {
        ClearRefused();
        return 0;
    }
    return Clear(*static_cast<const QfD3D9Rectangle*>(rectangle), static_cast<uint32_t>(pixel));
}

// The rectangle spans the whole context; Clear adds the context's offset.
int32_t QfD3D9RasterClear(void*, void*, int32_t pixel) {
    QfRaster* context = QfD3D9RasterContextGet();
    if (context == nullptr) {
        ClearRefused();
        return 0;
    }
    return Clear(QfD3D9Rectangle{0, 0, context->width, context->height}, static_cast<uint32_t>(pixel));
}
