// Clears, fills and copies between surfaces.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/device/device.h"
#include "platform/d3d9/resources/pixel_format.h"

namespace qfd3d9 {
namespace {

// Rectangle covering the whole surface, with right and bottom exclusive.
RECT Whole(const Surface& s) {
    return RECT{0, 0, static_cast<LONG>(s.desc().width), static_cast<LONG>(s.desc().height)};
}

// Overlap of two rectangles with exclusive right and bottom edges; for example, {0,0,10,10} and
// {5,5,20,20} give {5,5,10,10}. An empty or merely touching overlap returns false and leaves out
// unwritten. out may alias a or b because r is built first.
bool Intersect(const RECT& a, const RECT& b, RECT* out) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return false;
    *out = r;
    return true;
}

// True only for a non-empty rectangle whose left and top are at least 0 and whose right and bottom
// do not exceed the surface. A rectangle ending exactly at the width is accepted.
bool Inside(const RECT& r, const Surface& s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<LONG>(s.desc().width) && r.bottom <= static_cast<LONG>(s.desc().height);
}

// Writes color through the format's span fill, one row of right - left pixels at a time starting
// at pixelAt(left, y). The format must have a span, which callers check through hasColorCodec.
void FillColor(Surface* s, const RECT& r, D3DCOLOR color) {
    const PixelFormatInfo* info = FindPixelFormat(s->desc().format);
    const UINT count = static_cast<UINT>(r.right - r.left);
    for (LONG y = r.top; y < r.bottom; ++y) {
        info->span.fill(s->pixelAt(static_cast<UINT>(r.left), static_cast<UINT>(y)), count, color);
    }
}

// Writes depth, stencil or both into 2- or 4-byte depth pixels, keeping the bits of whichever part
// is not being cleared.
void FillDepth(Surface* s, const RECT& r, bool depth, float z, bool stencil, DWORD value) {
    const D3DFORMAT format = s->desc().format;
    const PixelFormatInfo* info = FindPixelFormat(format);
    const UINT bytes = static_cast<UINT>(info->bitsPerPixel / 8);
    // A format without stencil bits gets a depth write and no stencil, and one without depth bits
    // drops the depth write. Clear has already refused a stencil clear on a format without
    // stencil.
    if (info->stencilBits == 0) depth = true, stencil = false;
    if (info->depthBits == 0) depth = false;
    // One pattern and the bits it owns (depth, stencil or both), merged into
    // every pixel of the rows.
    BYTE pattern[4] = {}, owned[4] = {};
    WriteDepthStencil(format, pattern, depth, z, stencil, value);
    // Writing 1.0 and an all-ones stencil marks which bits the requested parts occupy, and keep
    // becomes the bits each pixel must retain. For example, when clearing only stencil, keep holds
    // the depth bits, so each pixel keeps its depth and takes the new stencil.
    WriteDepthStencil(format, owned, depth, 1.0f, stencil, 0xFFFFFFFFu);  // all ones where we write
    DWORD word, ownedBits;
    std::memcpy(&word, pattern, 4);
    std::memcpy(&ownedBits, owned, 4);
    // Two-byte pixels use only the low 16 bits of keep and word. The upper half is marked as
    // owned, so keep holds no bits outside the pixel.
    if (bytes == 2) ownedBits |= 0xFFFF0000u;
    const DWORD keep = ~ownedBits;
    if (!depth && !stencil) return;
    for (LONG y = r.top; y < r.bottom; ++y) {
        BYTE* row = s->pixelAt(static_cast<UINT>(r.left), static_cast<UINT>(y));
        const UINT count = static_cast<UINT>(r.right - r.left);
        if (bytes == 4) {
            DWORD* d = reinterpret_cast<DWORD*>(row);
            // When nothing is kept, whole pixels are stored; otherwise each pixel is read, masked
            // and merged.
            if (keep == 0) {
                for (UINT i = 0; i < count; ++i) d[i] = word;
            } else {
                for (UINT i = 0; i < count; ++i) d[i] = (d[i] & keep) | (word & ~keep);
            }
        } else {
            WORD* d = reinterpret_cast<WORD*>(row);
            const WORD k = static_cast<WORD>(keep), w = static_cast<WORD>(word);
            for (UINT i = 0; i < count; ++i) d[i] = static_cast<WORD>((d[i] & k) | (w & ~k));
        }
    }
}

// Copies bytes of equal formats; rectangles are whole blocks for DXT.
void CopyBytes(const Surface& src, const RECT& from, Surface* dst, LONG toX, LONG toY) {
    // Copies rows of raw bytes between surfaces of one format. Block formats step in units of 4
    // pixels across and 4 rows down, with y / unit selecting the block row.
    const PixelFormatInfo* info = FindPixelFormat(src.desc().format);
    const UINT unit = info->block ? 4 : 1;
    const UINT unitBytes = static_cast<UINT>(info->bitsPerPixel / 8);
    // The width is rounded up to whole units. A 10-pixel block rectangle copies (10 + 3) / 4 = 3
    // units per row, and a 32-bit rectangle 8 pixels wide copies 8 x 4 = 32 bytes.
    const std::size_t rowBytes = static_cast<std::size_t>((from.right - from.left + unit - 1) / unit) * unitBytes;
    // For block formats each step covers one row of blocks, so from.top = 8 reads block row 2 of
    // the source.
    for (LONG y = from.top; y < from.bottom; y += unit) {
        const BYTE* s = src.bits() + static_cast<std::size_t>(y / unit) * src.pitch() +
                        static_cast<std::size_t>(from.left / unit) * unitBytes;
        BYTE* d = dst->bits() + static_cast<std::size_t>((toY + y - from.top) / unit) * dst->pitch() +
                  static_cast<std::size_t>(toX / unit) * unitBytes;
        std::memcpy(d, s, rowBytes);
    }
}

// Interpolates each of the four 8-bit channels separately and rounds to nearest. For example, a =
// 0x00, b = 0xFF and t = 0.5 give 127.5 + 0.5 = 128, so 0x80 in every channel. t must stay within
// 0-1 to keep channels in range.
D3DCOLOR Lerp(D3DCOLOR a, D3DCOLOR b, float t) {
    D3DCOLOR out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float ca = static_cast<float>((a >> shift) & 0xFF), cb = static_cast<float>((b >> shift) & 0xFF);
        out |= static_cast<D3DCOLOR>(ca + (cb - ca) * t + 0.5f) << shift;
    }
    return out;
}

// What one clear rectangle writes, row by row (any rows, on any thread).
struct ClearPart {
    // One entry per render target, null when that target is skipped; targetRects[t] is the part
    // cut to that target's own size.
    Surface* targets[kRenderTargetCount] = {};
    RECT targetRects[kRenderTargetCount] = {};
    D3DCOLOR color = 0;
    // Depth-stencil surface and its own clipped rectangle, null when neither depth nor stencil is
    // cleared.
    Surface* depth = nullptr;
    RECT depthRect{};
    bool z = false, stencil = false;
    float zValue = 0;
    DWORD stencilValue = 0;
};

// `r` cut to the rows [y0, y1); false when nothing is left.
bool RowsOf(const RECT& r, long y0, long y1, RECT* out) {
    *out = RECT{r.left, std::max<LONG>(r.top, static_cast<LONG>(y0)), r.right,
                std::min<LONG>(r.bottom, static_cast<LONG>(y1))};
    // For example, r spanning rows 10-50 with the band [0, 32) leaves rows 10-31. A band wholly
    // above or below r leaves top >= bottom and returns false.
    return out->top < out->bottom;
}

// Callback for one band of rows [y0, y1). Each target and the depth surface is written only where
// the band meets its own clipped rectangle, so bands can be processed independently of one
// another.
void ClearRows(void* data, long y0, long y1) {
    const ClearPart& c = *static_cast<const ClearPart*>(data);
    RECT r;
    for (DWORD t = 0; t < kRenderTargetCount; ++t) {
        if (c.targets[t] != nullptr && RowsOf(c.targetRects[t], y0, y1, &r)) FillColor(c.targets[t], r, c.color);
    }
    if (c.depth != nullptr && RowsOf(c.depthRect, y0, y1, &r)) {
        FillDepth(c.depth, r, c.z, c.zValue, c.stencil, c.stencilValue);
    }
}

}  // namespace

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::Clear", &hr, count, flags, color, z, stencil)) return hr;
    // count and rects must be given together. A count of 0 with a null rects clears the whole
    // area, and any mismatch fails.
    if ((count > 0) != (rects != nullptr)) return D3DERR_INVALIDCALL;
    // flags must be nonzero and may use only the target, depth and stencil bits.
    if (flags == 0 || (flags & ~static_cast<DWORD>(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
        return D3DERR_INVALIDCALL;
    }
    Surface* depth = depthStencil();
    const PixelFormatInfo* depthInfo = depth != nullptr ? FindPixelFormat(depth->desc().format) : nullptr;
    // A depth clear needs a bound depth-stencil surface, and a stencil clear also needs a format
    // with stencil bits. z must lie in 0-1, so NaN fails.
    if ((flags & D3DCLEAR_ZBUFFER) && depth == nullptr) return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && (depthInfo == nullptr || depthInfo->stencilBits == 0)) {
        return D3DERR_INVALIDCALL;
    }
    if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f)) return D3DERR_INVALIDCALL;
    // A device that is not operational validates the call but writes nothing, and still reports
    // success.
    if (lost_ != LostState::Operational) return D3D_OK;
    // Only the viewport (and the scissor rectangle when enabled) is cleared.
    const D3DVIEWPORT9& v = state_.viewport;
    RECT area{static_cast<LONG>(v.X), static_cast<LONG>(v.Y), static_cast<LONG>(v.X + v.Width),
              static_cast<LONG>(v.Y + v.Height)};
    // With the scissor test enabled, the area shrinks to its overlap with the scissor rectangle;
    // if they do not overlap, there is nothing to clear.
    if (state_.renderStates[D3DRS_SCISSORTESTENABLE] && !Intersect(area, state_.scissor, &area)) return D3D_OK;
    std::vector<RECT> parts;
    if (count == 0) {
        parts.push_back(area);
    } else {
        // Each rectangle is cut to the area and dropped when nothing is left, so rectangles wholly
        // outside the viewport write nothing.
        for (DWORD i = 0; i < count; ++i) {
            RECT r{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2};
            RECT clipped;
            if (Intersect(r, area, &clipped)) parts.push_back(clipped);
        }
    }
    // Rows are independent, so a large clear is split over the raster threads.
    for (const RECT& part : parts) {
        // c is rebuilt for every part and lives only until the end of this iteration.
        ClearPart c;
        c.color = color;
        if (flags & D3DCLEAR_TARGET) {
            for (DWORD t = 0; t < kRenderTargetCount; ++t) {
                Surface* target = renderTarget(t);
                // Targets without a colour codec are skipped. Each remaining target's rectangle is
                // cut to that target's own size, since a target may be smaller than the part.
                if (target != nullptr && target->hasColorCodec() &&
                    Intersect(part, Whole(*target), &c.targetRects[t])) {
                    c.targets[t] = target;
                }
            }
        }
        // depth is non-null here, because the flag checks above would otherwise have failed the
        // call.
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && Intersect(part, Whole(*depth), &c.depthRect)) {
            c.depth = depth;
            c.z = (flags & D3DCLEAR_ZBUFFER) != 0;
            c.zValue = z;
            c.stencil = (flags & D3DCLEAR_STENCIL) != 0;
            c.stencilValue = stencil;
        }
        // Hands the part's row range and width to RasterSplitRows, with ClearRows as the callback
        // over c.
        RasterSplitRows(raster_.get(), part.top, part.bottom, part.right - part.left, ClearRows, &c);
    }
    // Every bound target is marked changed when colour is cleared; the depth surface is not.
    if (flags & D3DCLEAR_TARGET) {
        for (DWORD t = 0; t < kRenderTargetCount; ++t) {
            if (renderTarget(t) != nullptr) renderTarget(t)->changed();
        }
    }
    return D3D_OK;
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::ColorFill", &hr, color)) return hr;
    Surface* s = AsSurface(surface);
    // Only a live, unlocked default-pool surface with a colour codec can be filled.
    if (s == nullptr || s->dead() || s->desc().pool != D3DPOOL_DEFAULT || !s->hasColorCodec() || s->locked()) {
        return D3DERR_INVALIDCALL;
    }
    // Plain surfaces and render targets only: not a non-target texture level.
    if (s->container() != nullptr && !(s->desc().usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    // Without rect the whole surface is filled; a given rect must lie fully inside the surface.
    RECT r = Whole(*s);
    if (rect != nullptr) {
        if (!Inside(*rect, *s)) return D3DERR_INVALIDCALL;
        r = *rect;
    }
    FillColor(s, r, color);
    s->changed();
    return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::StretchRect", &hr, filter)) return hr;
    Surface* src = AsSurface(source);
    Surface* dst = AsSurface(destination);
    // Source and destination must be two different live surfaces, both in the default pool and
    // both unlocked. filter may be none, point or linear.
    if (src == nullptr || dst == nullptr || src == dst || src->dead() || dst->dead()) return D3DERR_INVALIDCALL;
    if (src->desc().pool != D3DPOOL_DEFAULT || dst->desc().pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if (src->locked() || dst->locked() || filter > D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    // The destination is a render target or a plain surface; a texture
    // source needs the cap.
    if (dst->container() != nullptr && !(dst->desc().usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    // Textures take part, as source or as destination, only with the cap.
    const bool textures = (caps().DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES) != 0;
    if ((src->container() != nullptr || dst->container() != nullptr) && !textures) return D3DERR_INVALIDCALL;
    // An off-screen plain surface receives only from another plain surface.
    const bool plain = [](const Surface& s) {
        return s.container() == nullptr && !(s.desc().usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL));
    }(*dst);
    // A plain destination therefore accepts neither a texture level nor a render target as its
    // source.
    if (plain && (src->container() != nullptr || (src->desc().usage & D3DUSAGE_RENDERTARGET))) {
        return D3DERR_INVALIDCALL;
    }
    RECT from = Whole(*src), to = Whole(*dst);
    if (sourceRect != nullptr) {
        if (!Inside(*sourceRect, *src)) return D3DERR_INVALIDCALL;
        from = *sourceRect;
    }
    if (destRect != nullptr) {
        if (!Inside(*destRect, *dst)) return D3DERR_INVALIDCALL;
        to = *destRect;
    }
    const LONG fw = from.right - from.left, fh = from.bottom - from.top;
    const LONG tw = to.right - to.left, th = to.bottom - to.top;
    if (IsDepthFormat(src->desc().format) || IsDepthFormat(dst->desc().format)) {
        // Depth copies: whole surfaces of one format and size, outside a scene.
        if (src->desc().format != dst->desc().format || sourceRect != nullptr || destRect != nullptr ||
            fw != tw || fh != th || inScene_) {
            return D3DERR_INVALIDCALL;
        }
        // The raw copy starts at (0, 0) on both sides, and the destination is not marked changed.
        CopyBytes(*src, from, dst, 0, 0);
        return D3D_OK;
    }
    // Formats without a colour codec are copied byte for byte at equal size, with no conversion or
    // stretching.
    if (!src->hasColorCodec() || !dst->hasColorCodec()) {
        if (src->desc().format != dst->desc().format || fw != tw || fh != th) return D3DERR_INVALIDCALL;
        CopyBytes(*src, from, dst, to.left, to.top);
        dst->changed();
        return D3D_OK;
    }
    // Rows go through the formats' span routines: unpack the source rows,
    // resample, pack into the destination.
    const PixelSpan& in = FindPixelFormat(src->desc().format)->span;
    const PixelSpan& out = FindPixelFormat(dst->desc().format)->span;
    std::vector<D3DCOLOR> rowA(static_cast<std::size_t>(fw)), rowB(static_cast<std::size_t>(fw)),
        result(static_cast<std::size_t>(tw));
    // Bilinear filtering is used only when asked for and the sizes differ. An equal-size copy maps
    // each destination pixel to the source pixel of the same index, so it copies exactly.
    const bool linear = filter == D3DTEXF_LINEAR && (fw != tw || fh != th);
    for (LONG y = 0; y < th; ++y) {
        // Destination pixel centre mapped into the source rectangle.
        const float v = (static_cast<float>(y) + 0.5f) * static_cast<float>(fh) / static_cast<float>(th);
        // Shrinking 4 rows to 2, y = 0 gives v = 0.5 x 4 / 2 = 1.0: linear uses fy = 0.5, blending
        // rows 0 and 1 half and half, while point takes row 1. Growing 2 rows to 4, y = 0 gives v
        // = 0.25, and linear clamps fy = -0.25 to 0, so no row outside the rectangle is read.
        float fy = linear ? std::clamp(v - 0.5f, 0.0f, static_cast<float>(fh - 1)) : v;
        // y1 is clamped so the last row pairs with itself, and ty matters only when filtering is
        // linear.
        const LONG y0 = std::min(static_cast<LONG>(fy), fh - 1), y1 = std::min(y0 + 1, fh - 1);
        const float ty = fy - static_cast<float>(y0);
        in.unpack(src->pixelAt(static_cast<UINT>(from.left), static_cast<UINT>(from.top + y0)), rowA.data(),
                  static_cast<UINT>(fw));
        // The second row is unpacked only for bilinear filtering.
        if (linear) {
            in.unpack(src->pixelAt(static_cast<UINT>(from.left), static_cast<UINT>(from.top + y1)), rowB.data(),
                      static_cast<UINT>(fw));
        }
        for (LONG x = 0; x < tw; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) * static_cast<float>(fw) / static_cast<float>(tw);
            if (linear) {
                const float fx = std::clamp(u - 0.5f, 0.0f, static_cast<float>(fw - 1));
                // The same mapping runs across the row: x0 and x1 are neighbouring source columns,
                // and tx is the weight of x1.
                const LONG x0 = static_cast<LONG>(fx), x1 = std::min(x0 + 1, fw - 1);
                const float tx = fx - static_cast<float>(x0);
                result[x] = Lerp(Lerp(rowA[x0], rowA[x1], tx), Lerp(rowB[x0], rowB[x1], tx), ty);
            } else {
                // Point sampling takes the source column holding the destination pixel's centre.
                result[x] = rowA[std::min(static_cast<LONG>(u), fw - 1)];
            }
        }
        // The finished row is packed into the destination format starting at (to.left, to.top +
        // y).
        out.pack(result.data(), dst->pixelAt(static_cast<UINT>(to.left), static_cast<UINT>(to.top + y)),
                 static_cast<UINT>(tw));
    }
    dst->changed();
    return D3D_OK;
}

HRESULT Device::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                              const POINT* destPoint) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::UpdateSurface", &hr)) return hr;
    Surface* src = AsSurface(source);
    Surface* dst = AsSurface(destination);
    if (src == nullptr || dst == nullptr || src->dead() || dst->dead()) return D3DERR_INVALIDCALL;
    // From system memory to the default pool, one format, no stretching.
    if (src->desc().pool != D3DPOOL_SYSTEMMEM || dst->desc().pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    // Depth formats are refused, and both surfaces share one format, so the copy is raw bytes.
    if (src->desc().format != dst->desc().format || IsDepthFormat(src->desc().format)) return D3DERR_INVALIDCALL;
    if (src->locked() || dst->locked()) return D3DERR_INVALIDCALL;
    RECT from = Whole(*src);
    if (sourceRect != nullptr) {
        if (!Inside(*sourceRect, *src)) return D3DERR_INVALIDCALL;
        from = *sourceRect;
    }
    // A null destPoint means (0, 0). The destination rectangle has the source's size and must fit
    // inside the destination.
    const LONG x = destPoint != nullptr ? destPoint->x : 0, y = destPoint != nullptr ? destPoint->y : 0;
    const RECT to{x, y, x + (from.right - from.left), y + (from.bottom - from.top)};
    if (!Inside(to, *dst)) return D3DERR_INVALIDCALL;
    const PixelFormatInfo* info = FindPixelFormat(src->desc().format);
    // Block formats need every start coordinate on a multiple of 4, and OR-ing them tests all four
    // at once. For example, a left of 4 and a y of 6 give 4 | 6 = 6, and 6 % 4 = 2, so the call
    // fails. All four values are non-negative here, as Inside checked.
    if (info->block && ((from.left | from.top | x | y) % 4) != 0) return D3DERR_INVALIDCALL;
    CopyBytes(*src, from, dst, x, y);
    dst->changed();
    return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::UpdateTexture", &hr)) return hr;
    TextureLevels* src = AsTextureLevels(source);
    TextureLevels* dst = AsTextureLevels(destination);
    if (src == nullptr || dst == nullptr || TextureCore(source)->dead() || TextureCore(destination)->dead()) {
        return D3DERR_INVALIDCALL;
    }
    // Both textures need the same face count, format and top-level size, and must move from system
    // memory to the default pool.
    if (src->desc().pool != D3DPOOL_SYSTEMMEM || dst->desc().pool != D3DPOOL_DEFAULT ||
        src->faces() != dst->faces() || src->desc().format != dst->desc().format ||
        src->desc().width != dst->desc().width || src->desc().height != dst->desc().height) {
        return D3DERR_INVALIDCALL;
    }
    // A destination that generates its own mip levels receives only level 0. Otherwise the levels
    // both textures have are copied, so 9 source levels and 6 destination levels copy 6.
    const UINT levels = dst->desc().autoGenerate ? 1 : std::min(src->desc().levels, dst->desc().levels);
    for (UINT face = 0; face < dst->faces(); ++face) {
        for (UINT l = 0; l < levels; ++l) {
            Surface* d = dst->level(face, l);
            const Surface* s = src->level(face, l);
            // Each level is copied as one block of bytes, limited to the smaller of the two sizes.
            std::memcpy(d->bits(), s->bits(), std::min(d->byteSize(), s->byteSize()));
            d->changed();  // decoded copies and automatic levels follow
        }
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetRenderTargetData", &hr)) return hr;
    Surface* src = AsSurface(renderTarget);
    Surface* dst = AsSurface(destination);
    if (src == nullptr || dst == nullptr || src->dead() || dst->dead()) return D3DERR_INVALIDCALL;
    // The source must be a render target, and the destination an unlocked system-memory surface of
    // the same format and size.
    if (!(src->desc().usage & D3DUSAGE_RENDERTARGET) || dst->desc().pool != D3DPOOL_SYSTEMMEM) {
        return D3DERR_INVALIDCALL;
    }
    if (src->desc().format != dst->desc().format || src->desc().width != dst->desc().width ||
        src->desc().height != dst->desc().height || dst->locked()) {
        return D3DERR_INVALIDCALL;
    }
    // One raw copy of the smaller byte size; the destination is not marked changed.
    std::memcpy(dst->bits(), src->bits(), std::min(dst->byteSize(), src->byteSize()));
    return D3D_OK;
}

}  // namespace qfd3d9
