// The rasters whose resources live in the default pool (or whose palettes
// the device forgets): released before a device reset and rebuilt after it,
// newest first. Also the palette records and their device numbers.
#include <cstring>

#include "graphics/core/memory/freelist.h"
#include "graphics/core/memory/memory.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/rasters/raster.h"
#include "platform/win32/window/window.h"

namespace {

constexpr uint32_t kListHint = 0x30411;
constexpr uint32_t kPaletteHint = 0x30411;
constexpr uint32_t kNumberStackHint = 0x1030411;
// The free-number stack grows by this many entries each time it fills.
constexpr int32_t kNumberStackGrowth = 512;

struct PoolNode {
    QfRaster* raster;
    PoolNode* next;
};

// The list runs newest first. nextNumber is the next palette number never handed out, and
// freeNumbers is a stack of numbers that were returned.
struct PoolState {
    QfFreeList* nodes;
    PoolNode* head;
    QfFreeList* palettes;
    uint32_t nextNumber;
    uint16_t* freeNumbers;
    int32_t freeCount;
    int32_t freeCapacity;
};

PoolState pool{};

// A swap chain for a camera's window, its back buffer as the resource.
HRESULT SwapChainRestore(QfRaster* raster, QfD3D9RasterExt* ext) {
    D3DPRESENT_PARAMETERS pp = QfD3D9Device.presentParameters;
    int32_t w = 0, h = 0;
    QfD3D9WindowClientSize(ext->window, &w, &h);
    pp.hDeviceWindow = ext->window;
    // A back-buffer size of 0 lets Direct3D use the window's client area; a zero-size client gets
    // 1 instead.
    pp.BackBufferWidth = w == 0 ? 1 : 0;
    pp.BackBufferHeight = h == 0 ? 1 : 0;
    // Swap chains for other windows never get their own depth buffer.
    pp.EnableAutoDepthStencil = FALSE;
    IDirect3DSwapChain9* chain = nullptr;
    HRESULT hr = QfD3D9Device.device->CreateAdditionalSwapChain(&pp, &chain);
    if (FAILED(hr)) return hr;
    IDirect3DSurface9* back = nullptr;
    hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    if (FAILED(hr)) {
        chain->Release();
        return hr;
    }
    back->Release();  // the swap chain keeps it
    ext->swapChain = chain;
    ext->resource = back;
    ext->d3dFormat = static_cast<uint32_t>(pp.BackBufferFormat);
    (void)raster;
    return D3D_OK;
}

void CameraFollowBackBuffer(QfRaster* raster, QfD3D9RasterExt* ext) {
    const QfD3D9DeviceState& d = QfD3D9Device;
    const auto backWidth = static_cast<int32_t>(d.presentParameters.BackBufferWidth);
    const auto backHeight = static_cast<int32_t>(d.presentParameters.BackBufferHeight);
    // Size is scaled by the ratio of the back buffer to the display mode; 64-bit math keeps the
    // product from overflowing. For example, width 640 with a back buffer of 1024 and a mode of
    // 800 gives 640*1024/800 = 819.
    if (d.currentMode.width != 0 && raster->width != backWidth) {
        raster->width = static_cast<int32_t>(static_cast<int64_t>(raster->width) * backWidth /
                                             static_cast<int64_t>(d.currentMode.width));
    }
    if (d.currentMode.height != 0 && raster->height != backHeight) {
        raster->height = static_cast<int32_t>(static_cast<int64_t>(raster->height) * backHeight /
                                              static_cast<int64_t>(d.currentMode.height));
    }
    const D3DFORMAT format = d.presentParameters.BackBufferFormat;
    const QfD3D9FormatInfo& info = QfD3D9FormatInfoGet(format);
    raster->depth = info.depth;
    // The high nibble is kept and the code is replaced by the new back buffer's.
    raster->format = static_cast<uint8_t>((raster->format & 0xF0) | (info.rasterFormat >> 8));
    ext->d3dFormat = static_cast<uint32_t>(format);
    ext->hasAlpha = info.alpha;
}

bool RestoreOne(QfRaster* raster) {
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    IDirect3DDevice9* device = QfD3D9Device.device;
    switch (QfD3D9RasterType(raster)) {
        case qfRASTERTYPENORMAL:
        case qfRASTERTYPETEXTURE:
            // Palette entries are sent again under the palette's own number.
            if ((raster->format & (qfRASTERFORMATBYTEPAL8 | qfRASTERFORMATBYTEPAL4)) && ext->palette != nullptr &&
                FAILED(device->SetPaletteEntries(ext->palette->number, ext->palette->entries))) {
                return false;
            }
            // Only depth textures need rebuilding; managed textures survive the reset.
            if (QfD3D9IsDepthFormat(ext->d3dFormat) && ext->resource == nullptr) {
                IDirect3DTexture9* texture = nullptr;
                if (FAILED(device->CreateTexture(raster->width, raster->height, 1, D3DUSAGE_DEPTHSTENCIL,
                                                 static_cast<D3DFORMAT>(ext->d3dFormat), D3DPOOL_DEFAULT,
                                                 &texture, nullptr))) {
                    return false;
                }
                ext->resource = texture;
            }
            return true;
        case qfRASTERTYPEZBUFFER:
            if (raster->flags & qfRASTERDONTALLOCATE) return true;
            // A borrowed surface takes the new device depth surface and the window's current size.
            if (ext->sharesDeviceDepth) {
                ext->resource = QfD3D9Device.depthSurface;
                QfD3D9WindowClientSize(QfD3D9Device.window, &raster->width, &raster->height);
                ext->d3dFormat = static_cast<uint32_t>(QfD3D9Device.presentParameters.AutoDepthStencilFormat);
                return ext->resource != nullptr;
            } else {
                const D3DFORMAT format = QfD3D9ZBufferFormatChoose();
                const D3DPRESENT_PARAMETERS& pp = QfD3D9Device.presentParameters;
                IDirect3DSurface9* surface = nullptr;
                // Sizes are clamped to at least 1.
                if (FAILED(device->CreateDepthStencilSurface(raster->width > 0 ? raster->width : 1,
                                                             raster->height > 0 ? raster->height : 1, format,
                                                             pp.MultiSampleType, pp.MultiSampleQuality, FALSE,
                                                             &surface, nullptr))) {
                    return false;
                }
                ext->resource = surface;
                ext->d3dFormat = static_cast<uint32_t>(format);
                return true;
            }
        case qfRASTERTYPECAMERA:
            // Cameras of other windows get a new swap chain; the main camera follows the back
            // buffer.
            if (ext->window != nullptr) return SUCCEEDED(SwapChainRestore(raster, ext));
            CameraFollowBackBuffer(raster, ext);
            return true;
        case qfRASTERTYPECAMERATEXTURE: {
            // Camera textures that already have a resource, or never had one, are left alone.
            if (ext->resource != nullptr || (raster->flags & qfRASTERDONTALLOCATE)) return true;
            return SUCCEEDED(QfD3D9CameraTextureResourceCreate(raster, raster->width, raster->height));
        }
        default: return true;
    }
}

void ReleaseOne(QfRaster* raster) {
    QfD3D9RasterExt* ext = QfD3D9RasterExtGet(raster);
    switch (QfD3D9RasterType(raster)) {
        case qfRASTERTYPENORMAL:
        case qfRASTERTYPETEXTURE:
            // Managed textures are kept through a reset; only depth textures are released.
            if (!QfD3D9IsDepthFormat(ext->d3dFormat)) return;
            break;
        case qfRASTERTYPEZBUFFER:
            if (ext->sharesDeviceDepth) {
                ext->resource = nullptr;
                return;
            }
            break;
        case qfRASTERTYPECAMERA:
            // The window stays as the mark of a camera to give a swap chain
            // again; the pointer goes, so that nothing presents through or
            // releases a dead swap chain when the reset fails.
            if (ext->swapChain != nullptr) ext->swapChain->Release();
            ext->swapChain = nullptr;
            // A main-window camera's resource is left as it is.
            if (ext->window != nullptr) ext->resource = nullptr;
            return;
        case qfRASTERTYPECAMERATEXTURE: break;
        default: return;
    }
    if (ext->resource != nullptr) ext->resource->Release();
    ext->resource = nullptr;
}

}  // namespace

int32_t QfD3D9RasterStart() {
    pool.nodes = QfFreeListCreate(static_cast<int32_t>(sizeof(PoolNode)), 127, alignof(PoolNode), kListHint);
    pool.head = nullptr;
    return pool.nodes != nullptr ? 1 : 0;
}

void QfD3D9RasterStop() {
    if (pool.nodes != nullptr) QfFreeListDestroy(pool.nodes);
    pool.nodes = nullptr;
    pool.head = nullptr;
    pool.nextNumber = 0;
    if (pool.freeNumbers != nullptr) QfFree(pool.freeNumbers);
    pool.freeNumbers = nullptr;
    pool.freeCount = 0;
    pool.freeCapacity = 0;
    if (pool.palettes != nullptr) QfFreeListDestroy(pool.palettes);
    pool.palettes = nullptr;
}

int32_t QfD3D9DefaultPoolAdd(QfRaster* raster) {
    if (pool.nodes == nullptr) return 0;
    // New nodes go at the head, so the walks below see the newest raster first.
    auto* node = static_cast<PoolNode*>(QfFreeListEntryAlloc(pool.nodes, kListHint));
    if (node == nullptr) return 0;
    node->raster = raster;
    node->next = pool.head;
    pool.head = node;
    return 1;
}

void QfD3D9DefaultPoolRemove(QfRaster* raster) {
    // Only the first matching node is removed; a raster not on the list is ignored.
    for (PoolNode** link = &pool.head; *link != nullptr; link = &(*link)->next) {
        if ((*link)->raster == raster) {
            PoolNode* node = *link;
            *link = node->next;
            QfFreeListEntryFree(pool.nodes, node);
            return;
        }
    }
}

int32_t QfD3D9DefaultPoolCount() {
    int32_t count = 0;
    for (PoolNode* n = pool.head; n != nullptr; n = n->next) ++count;
    return count;
}

void QfD3D9RasterReleaseDefaultPool() {
    for (PoolNode* n = pool.head; n != nullptr; n = n->next) {
        // Subrasters are skipped; only rasters that are their own parent hold resources.
        if (n->raster->parent == n->raster) ReleaseOne(n->raster);
    }
}

int32_t QfD3D9RasterRestoreDefaultPool() {
    int32_t all = 1;
    for (PoolNode* n = pool.head; n != nullptr; n = n->next) {
        // The walk goes on after a failure; the result is 0 if any raster failed.
        if (n->raster->parent == n->raster && !RestoreOne(n->raster)) all = 0;
    }
    return all;
}

QfD3D9Palette* QfD3D9PaletteCreate() {
    // The palette freelist is made on first use.
    if (pool.palettes == nullptr) {
        pool.palettes = QfFreeListCreate(static_cast<int32_t>(sizeof(QfD3D9Palette)), 64, alignof(QfD3D9Palette),
                                         kPaletteHint);
        if (pool.palettes == nullptr) return nullptr;
    }
    auto* palette = static_cast<QfD3D9Palette*>(QfFreeListEntryAlloc(pool.palettes, kPaletteHint));
    if (palette == nullptr) return nullptr;
    std::memset(palette->entries, 0, sizeof(palette->entries));
    // Returned numbers are reused last-in first-out. For example, with 0, 1 and 2 handed out,
    // destroying 1 makes the next palette get 1 and the one after it get 3.
    palette->number = pool.freeCount > 0 ? pool.freeNumbers[--pool.freeCount] : pool.nextNumber++;
    return palette;
}

void QfD3D9PaletteDestroy(QfD3D9Palette* palette) {
    // When the stack is full it grows. If growing fails, the capacity stays as it was.
    if (pool.freeCount == pool.freeCapacity) {
        const int32_t capacity = pool.freeCapacity + kNumberStackGrowth;
        const size_t bytes = static_cast<size_t>(capacity) * sizeof(uint16_t);
        auto* grown = static_cast<uint16_t*>(pool.freeNumbers == nullptr ? QfMalloc(bytes, kNumberStackHint)
                                                                         : QfRealloc(pool.freeNumbers, bytes, kNumberStackHint));
        if (grown != nullptr) {
            pool.freeNumbers = grown;
            pool.freeCapacity = capacity;
        }
    }
    // A number that cannot be stacked is lost, never handed out twice.
    if (pool.freeCount < pool.freeCapacity) {
        // The stored number is cut to 16 bits.
        pool.freeNumbers[pool.freeCount++] = static_cast<uint16_t>(palette->number);
    }
    QfFreeListEntryFree(pool.palettes, palette);
}
