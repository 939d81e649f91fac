// Render targets, scenes and draw calls. Draw calls check their arguments
// and the bound state, and count themselves; rasterising comes later.
#include <algorithm>
#include <chrono>

#include "platform/d3d9/device/device.h"
#include "platform/d3d9/diagnostics/strict_mode.h"

namespace qfd3d9 {

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetRenderTarget", &hr, index, surface != nullptr ? "surface" : "null")) return hr;
    // An index past the array fails before the surface is examined.
    if (index >= kRenderTargetCount) return D3DERR_INVALIDCALL;
    if (surface == nullptr) {
        // Target 0 can never be empty; the others may always be cleared.
        if (index == 0) return D3DERR_INVALIDCALL;
        renderTargets_[index].set(nullptr);
        return D3D_OK;
    }
    Surface* target = AsSurface(surface);
    // A surface that does not convert, is dead, or lacks render-target usage is refused.
    if (target == nullptr || target->dead() || !(target->desc().usage & D3DUSAGE_RENDERTARGET)) {
        // A dead surface is also passed to enterPlain with the call name, so that use is reported
        // before the call fails.
        if (target != nullptr && target->dead()) target->enterPlain("IDirect3DDevice9::SetRenderTarget (bound surface)");
        return D3DERR_INVALIDCALL;
    }
    // The caps limit is checked after the surface, so an index inside the array but at or past
    // NumSimultaneousRTs still fails.
    if (index >= caps().NumSimultaneousRTs) return D3DERR_INVALIDCALL;
    renderTargets_[index].set(surface);
    if (index == 0) {
        // A new target 0 resets the viewport and scissor rectangle to all of it.
        const UINT w = target->desc().width, h = target->desc().height;
        // For example, a 640 x 480 target gives the viewport 0, 0, 640, 480 with depth 0 to 1, and
        // the scissor rectangle 0, 0, 640, 480.
        state_.viewport = D3DVIEWPORT9{0, 0, w, h, 0.0f, 1.0f};
        state_.scissor = RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
        // The transforms version is bumped so that the viewport change is seen by whatever tracks
        // that counter.
        ++state_.versions.transforms;
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetRenderTarget", &hr, index)) return hr;
    if (surface == nullptr || index >= kRenderTargetCount) return D3DERR_INVALIDCALL;
    *surface = renderTargets_[index].share();
    return *surface == nullptr ? D3DERR_NOTFOUND : D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetDepthStencilSurface", &hr, surface != nullptr ? "surface" : "null")) return hr;
    // Null unbinds the depth surface; a non-null surface must be a live surface with depth-stencil
    // usage.
    if (surface != nullptr) {
        Surface* depth = AsSurface(surface);
        if (depth == nullptr || depth->dead() || !(depth->desc().usage & D3DUSAGE_DEPTHSTENCIL)) {
            if (depth != nullptr && depth->dead()) depth->enterPlain("IDirect3DDevice9::SetDepthStencilSurface (bound surface)");
            return D3DERR_INVALIDCALL;
        }
    }
    depthStencil_.set(surface);
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetDepthStencilSurface", &hr)) return hr;
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = depthStencil_.share();
    return *surface == nullptr ? D3DERR_NOTFOUND : D3D_OK;
}

HRESULT Device::BeginScene() {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::BeginScene", &hr)) return hr;
    // Scenes do not nest, so a second BeginScene fails.
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::EndScene", &hr)) return hr;
    // EndScene outside a scene fails and leaves the flag unchanged.
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

// These checks are common to every draw. A nonzero vertex count for one primitive stands for a
// known primitive type.
HRESULT Device::checkDraw(D3DPRIMITIVETYPE type, UINT primitiveCount) const {
    if (!inScene_) return D3DERR_INVALIDCALL;
    if (PrimitiveVertexCount(type, 1) == 0) return D3DERR_INVALIDCALL;
    if (primitiveCount == 0 || primitiveCount > caps().MaxPrimitiveCount) return D3DERR_INVALIDCALL;
    // A bound declaration is enough; without one, the FVF must be nonzero.
    if (!declaration_ && state_.fvf == 0) return D3DERR_INVALIDCALL;
    if (!renderTarget(0)) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// For each stream, reach is the furthest byte read from one vertex, Offset + element size. For
// example, a FLOAT3 at offset 0 and a D3DCOLOR at offset 12 give a reach of 16.
void Device::streamReach(std::array<UINT, kStreamCount>* reach, std::array<bool, kStreamCount>* used) const {
    reach->fill(0);
    used->fill(false);
    if (declaration_) {
        const auto* decl = static_cast<const VertexDeclaration*>(declaration_.get());
        for (std::size_t i = 0; i < decl->elementCount(); ++i) {
            const D3DVERTEXELEMENT9& e = decl->elements()[i];
            (*used)[e.Stream] = true;
            (*reach)[e.Stream] = std::max((*reach)[e.Stream], static_cast<UINT>(e.Offset + DeclTypeSize(e.Type)));
        }
    } else {
        (*used)[0] = true;
        (*reach)[0] = FvfStride(state_.fvf);
    }
}

HRESULT Device::checkUserVertices(UINT stride) const {
    // User memory stands in for stream 0 alone, and every vertex must hold
    // all that the input layout reads from it.
    std::array<UINT, kStreamCount> reach;
    std::array<bool, kStreamCount> used;
    streamReach(&reach, &used);
    for (UINT s = 1; s < kStreamCount; ++s) {
        // Any element that reads stream 1 or above fails a draw from user memory.
        if (used[s]) return D3DERR_INVALIDCALL;
    }
    // For example, a reach of 16 with a stride of 12 fails.
    return stride < reach[0] ? D3DERR_INVALIDCALL : D3D_OK;
}

HRESULT Device::checkStreams(unsigned long long firstVertex, unsigned long long vertexCount) const {
    // Which streams the vertex input reads, and how far into each vertex.
    std::array<UINT, kStreamCount> reach;
    std::array<bool, kStreamCount> used;
    streamReach(&reach, &used);
    for (UINT s = 0; s < kStreamCount; ++s) {
        if (!used[s]) continue;
        const StreamBinding& stream = streams_[s];
        const VertexBuffer* vb = AsVertexBuffer(stream.buffer.get());
        // A stream that the layout reads must have a vertex buffer bound.
        if (vb == nullptr) return D3DERR_INVALIDCALL;
        // A stride of 0 repeats one vertex, which is accepted only when the draw reads a single
        // vertex.
        if (stream.stride == 0 && vertexCount > 1) return D3DERR_INVALIDCALL;
        // Tested by division first, so the product cannot overflow either.
        const unsigned long long last = firstVertex + vertexCount - 1;
        // For example, with a length of 100 and a stride of 16, last may be at most 6, so a last
        // of 7 fails before 7 * 16 is formed.
        if (stream.stride != 0 && last > vb->desc().length / stream.stride) return D3DERR_INVALIDCALL;
        // end is one past the last byte read. For example, offset 0, last 5, stride 16 and reach
        // 12 give 0 + 80 + 12 = 92.
        const unsigned long long end = stream.offset + last * stream.stride + reach[s];
        // Reading past the end of a buffer is refused outright.
        if (end > vb->desc().length) return D3DERR_INVALIDCALL;
        // Strict mode only reports locked or discarded contents; the draw still proceeds.
        if (StrictMode()) {
            if (vb->locked()) StrictReport("draw from a locked vertex buffer");
            // begin is the first vertex's byte, so the discarded-contents test covers exactly the
            // bytes this draw can touch.
            const std::size_t begin = stream.offset + static_cast<std::size_t>(firstVertex) * stream.stride;
            if (vb->undefined(begin, static_cast<std::size_t>(end - begin))) {
                StrictReport("draw reads discarded vertex-buffer contents");
            }
        }
    }
    return D3D_OK;
}

const InputLayout& Device::currentLayout() {
    if (declaration_) return static_cast<const VertexDeclaration*>(declaration_.get())->layout();
    auto it = fvfLayouts_.find(state_.fvf);
    // Each FVF's layout is built on first use and reused from fvfLayouts_ afterwards.
    if (it == fvfLayouts_.end()) it = fvfLayouts_.emplace(state_.fvf, InputLayoutFromFvf(state_.fvf)).first;
    return it->second;
}

DrawCall Device::snapshot(D3DPRIMITIVETYPE type, UINT primitiveCount) {
    // Captures pointers into the current bindings; streams with no vertex buffer keep their
    // defaults. Callers then set firstVertex, the indices or a user-memory stream 0.
    DrawCall draw;
    draw.primitive = type;
    draw.primitiveCount = primitiveCount;
    for (UINT s = 0; s < kStreamCount; ++s) {
        const VertexBuffer* vb = AsVertexBuffer(streams_[s].buffer.get());
        if (vb == nullptr) continue;
        draw.streams[s].data = vb->data() + streams_[s].offset;
        draw.streams[s].stride = streams_[s].stride;
    }
    draw.layout = &currentLayout();
    draw.target = renderTarget(0);
    draw.depth = depthStencil();
    for (DWORD i = 0; i < kStageCount; ++i) draw.textures[i] = AsTextureLevels(textures_[i].get());
    // The draw points at the live state rather than a copy.
    draw.state = &state_;
    return draw;
}

void Device::rasterize(DrawCall& draw) {
    // Targets without a color codec skip rasterising, yet the draw has already been counted and
    // still returns D3D_OK.
    if (!draw.target->hasColorCodec()) return;
    // Bound shaders take the raster module's two hooks: the vertex program
    // and the combiner.
    const auto* vs = static_cast<const VertexShader*>(vertexShader_.get());
    const auto* ps = static_cast<const PixelShader*>(pixelShader_.get());
    if (vs != nullptr) {
        vertexRun_.code = &vs->program();
        // The constant count uses the same formula as CreateVertexShader.
        vertexRun_.constantCount = softwareVertexProcessing() ? static_cast<int>(kVertexConstantCount)
            : static_cast<int>(std::min<DWORD>(caps().MaxVertexShaderConst, kVertexConstantCount));
    }
    // The program is set to null when no vertex shader is bound, so an earlier shader's program is
    // not reused.
    raster_->program = vs != nullptr ? &vertexRun_.program : nullptr;
    draw.pixelProgram = ps != nullptr ? &ps->combiner : nullptr;
    // Only the time spent inside RasterDraw is added to rasterNanoseconds_.
    const auto start = std::chrono::steady_clock::now();
    RasterDraw(raster_.get(), draw);
    rasterNanoseconds_ +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    draw.target->changed();
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::DrawPrimitive", &hr, type, startVertex, primitiveCount)) return hr;
    if (lost_ != LostState::Operational) return D3D_OK;  // lost devices draw nothing, silently
    hr = checkDraw(type, primitiveCount);
    if (FAILED(hr)) return hr;
    // The vertex range starts at startVertex and spans as many vertices as the primitives consume.
    hr = checkStreams(startVertex, PrimitiveVertexCount(type, primitiveCount));
    if (FAILED(hr)) return hr;
    // A draw is counted only after every check has passed.
    ++drawCount_;
    DrawCall draw = snapshot(type, primitiveCount);
    draw.firstVertex = startVertex;
    rasterize(draw);
    return D3D_OK;
}

// Checks an indexed draw against the bound index buffer and then the streams; indexCount is the
// vertex count of the primitives.
HRESULT Device::drawIndexed(INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                            UINT startIndex, UINT indexCount) {
    const IndexBuffer* ib = AsIndexBuffer(indices_.get());
    if (ib == nullptr) return D3DERR_INVALIDCALL;
    // The sum is formed in 64 bits, so it cannot wrap before the length test. For example, 16-bit
    // indices with start 10 and count 6 need 32 bytes.
    const unsigned long long indexEnd = static_cast<unsigned long long>(startIndex) + indexCount;
    if (indexEnd * ib->indexSize() > ib->desc().length) return D3DERR_INVALIDCALL;
    // Every fetched vertex must lie in the buffers; the range the caller
    // promised (minVertexIndex, numVertices) is checked in strict mode.
    long long lowest = -1, highest = -1;
    for (UINT i = startIndex; i < indexEnd; ++i) {
        // Each index plus baseVertexIndex must not be negative; for example, index 2 with a base
        // of -3 fails.
        const long long v = static_cast<long long>(ib->index(i)) + baseVertexIndex;
        if (v < 0) return D3DERR_INVALIDCALL;
        lowest = lowest < 0 ? v : std::min(lowest, v);
        highest = std::max(highest, v);
        if (StrictMode() && (static_cast<long long>(ib->index(i)) < minVertexIndex ||
                             static_cast<long long>(ib->index(i)) >= static_cast<long long>(minVertexIndex) + numVertices)) {
            StrictReport("index outside the vertex range given to DrawIndexedPrimitive");
            break;
        }
    }
    if (StrictMode()) {
        if (ib->locked()) StrictReport("draw from a locked index buffer");
        if (ib->undefined(static_cast<std::size_t>(startIndex) * ib->indexSize(),
                          static_cast<std::size_t>(indexCount) * ib->indexSize())) {
            StrictReport("draw reads discarded index-buffer contents");
        }
    }
    // The streams are checked over the span from lowest to highest; for example, fetched vertices
    // 4, 9 and 7 check 6 vertices starting at 4.
    return checkStreams(static_cast<unsigned long long>(lowest), static_cast<unsigned long long>(highest - lowest + 1));
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                     UINT numVertices, UINT startIndex, UINT primitiveCount) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::DrawIndexedPrimitive", &hr, type, baseVertexIndex, minVertexIndex,
               numVertices, startIndex, primitiveCount)) {
        return hr;
    }
    if (lost_ != LostState::Operational) return D3D_OK;
    hr = checkDraw(type, primitiveCount);
    if (FAILED(hr)) return hr;
    // A numVertices of 0 is refused outright, although only strict mode compares indices against
    // it.
    if (numVertices == 0) return D3DERR_INVALIDCALL;
    hr = drawIndexed(baseVertexIndex, minVertexIndex, numVertices, startIndex, PrimitiveVertexCount(type, primitiveCount));
    if (FAILED(hr)) return hr;
    ++drawCount_;
    // drawIndexed has already shown that the index buffer is present.
    const IndexBuffer* ib = AsIndexBuffer(indices_.get());
    DrawCall draw = snapshot(type, primitiveCount);
    draw.indexSize = ib->indexSize();
    // indices point at startIndex's entry, so the raster step starts reading at this draw's first
    // index.
    draw.indices = ib->data() + static_cast<std::size_t>(startIndex) * ib->indexSize();
    draw.baseVertex = baseVertexIndex;
    rasterize(draw);
    return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                UINT vertexStride) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::DrawPrimitiveUP", &hr, type, primitiveCount, vertexStride)) return hr;
    // Null data or a zero stride fails even on a lost device.
    if (vertexData == nullptr || vertexStride == 0) return D3DERR_INVALIDCALL;
    // A lost device skips the draw but still unbinds stream 0 and returns D3D_OK.
    if (lost_ == LostState::Operational) {
        hr = checkDraw(type, primitiveCount);
        if (FAILED(hr)) return hr;
        hr = checkUserVertices(vertexStride);
        if (FAILED(hr)) return hr;
        ++drawCount_;
        DrawCall draw = snapshot(type, primitiveCount);
        // Stream 0 points at the caller's memory for this draw only.
        draw.streams[0] = DrawStream{static_cast<const BYTE*>(vertexData), vertexStride};
        rasterize(draw);
    }
    // Drawing from user memory leaves stream 0 unbound.
    streams_[0].buffer.set(nullptr);
    streams_[0].offset = 0;
    streams_[0].stride = 0;
    return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* vertexData, UINT vertexStride) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::DrawIndexedPrimitiveUP", &hr, type, minVertexIndex, numVertices,
               primitiveCount, indexFormat, vertexStride)) {
        return hr;
    }
    // These argument checks run before the lost test, so they apply even when nothing is drawn.
    if (indexData == nullptr || vertexData == nullptr || vertexStride == 0 || numVertices == 0 ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32)) {
        return D3DERR_INVALIDCALL;
    }
    if (lost_ == LostState::Operational) {
        hr = checkDraw(type, primitiveCount);
        if (FAILED(hr)) return hr;
        hr = checkUserVertices(vertexStride);
        if (FAILED(hr)) return hr;
        // The vertices lie in the caller's memory: an index outside the range
        // the caller gave would read beyond it, so the draw is refused.
        const UINT n = PrimitiveVertexCount(type, primitiveCount);
        for (UINT i = 0; i < n; ++i) {
            const UINT v = indexFormat == D3DFMT_INDEX16 ? static_cast<const WORD*>(indexData)[i]
                                                        : static_cast<const DWORD*>(indexData)[i];
            if (v < minVertexIndex || v >= minVertexIndex + numVertices) {
                if (StrictMode()) StrictReport("index outside the vertex range given to DrawIndexedPrimitiveUP");
                return D3DERR_INVALIDCALL;
            }
        }
        ++drawCount_;
        DrawCall draw = snapshot(type, primitiveCount);
        draw.streams[0] = DrawStream{static_cast<const BYTE*>(vertexData), vertexStride};
        draw.indices = indexData;
        // The index size follows the format: 2 bytes for D3DFMT_INDEX16 and 4 for D3DFMT_INDEX32.
        draw.indexSize = indexFormat == D3DFMT_INDEX16 ? 2 : 4;
        rasterize(draw);
    }
    // Drawing from user memory leaves stream 0 and the indices unbound.
    streams_[0].buffer.set(nullptr);
    streams_[0].offset = 0;
    streams_[0].stride = 0;
    indices_.set(nullptr);
    return D3D_OK;
}

}  // namespace qfd3d9
