// A raster as render target: level 0 of its top raster's texture (or the
// cube face its cube byte names) bound through the render-target cache.
#include "graphics/d3d9/rasters/raster.h"
#include "graphics/d3d9/state/state_cache.h"

int32_t QfD3D9RenderTargetRasterSet(int32_t index, QfRaster* raster) {
    if (raster == nullptr) return QfD3D9RenderTargetSurfaceSet(index, nullptr);
    QfRaster* top = QfD3D9TopRaster(raster);
    const int32_t type = QfD3D9RasterType(top);
    // Only these hold a texture; the resource of a camera or z-buffer is a
    // surface of its own.
    if (type != qfRASTERTYPENORMAL && type != qfRASTERTYPETEXTURE && type != qfRASTERTYPECAMERATEXTURE) return 0;
    IDirect3DSurface9* surface = QfD3D9TextureLevelSurface(QfD3D9RasterExtGet(top), 0);
    if (surface == nullptr) return 0;
    // A level the device cannot draw into is refused here rather than by
    // the device.
    D3DSURFACE_DESC desc{};
    int32_t result = 0;
    if (SUCCEEDED(surface->GetDesc(&desc)) && (desc.Usage & D3DUSAGE_RENDERTARGET)) {
        result = QfD3D9RenderTargetSurfaceSet(index, surface);
    }
    // The texture keeps its level alive while it is bound.
    surface->Release();
    return result;
}
