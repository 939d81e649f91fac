// Immediate-mode 2D drawing: buffers, declaration, vertex copy and draws.
#include "graphics/d3d9/immediate/im2d.h"

#include <cstring>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/rasters/raster_access.h"
#include "graphics/d3d9/state/state_cache.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"

namespace {

// Filled by QfD3D9Im2DOpen and zeroed by QfD3D9Im2DClose. The two positions count the vertices and
// indices already written into their ring buffers, and each is reset to 0 when a write would pass
// the end.
struct Im2DState {
    IDirect3DVertexBuffer9* ownBuffer;  // null: the shared dynamic buffers serve
    uint32_t vertexPosition;            // in the own buffer
    IDirect3DIndexBuffer9* indexBuffer;
    uint32_t indexPosition;
    IDirect3DVertexDeclaration9* declaration;
};

Im2DState im2D{};

// Dynamic, write-only usage shared by the own vertex buffer and the index buffer, which are locked
// below with either NOOVERWRITE or DISCARD.
constexpr DWORD kUsage = D3DUSAGE_WRITEONLY | D3DUSAGE_DONOTCLIP | D3DUSAGE_DYNAMIC;

// Pre-transformed screen vertices: a float4 position at 0, a colour at 16 and one texture pair at
// 20, giving the 28-byte stride used for stream 0.
const D3DVERTEXELEMENT9 kElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

// Room for n vertices: the buffer, where to write, and the first vertex.
struct VertexSpace {
    IDirect3DVertexBuffer9* buffer;
    QfIm2DVertex* data;
    uint32_t first;
};

// Returns false for zero vertices, for more vertices than the own buffer holds, or when a lock
// fails. On success, space->first is the index of the first locked vertex, which the draw uses as
// its start or base vertex.
bool VertexSpaceLock(uint32_t n, VertexSpace* space) {
    if (n == 0) return false;
    if (im2D.ownBuffer != nullptr) {
        // More than the buffer holds could never be written into it.
        if (n > qfD3D9IM2DBUFFERVERTICES) return false;
        // Appending after the written vertices leaves earlier draws' data in place. A write that
        // would pass the end restarts at vertex 0 with DISCARD instead: at position 9300, a
        // request for 100 vertices needs 9400 > 9362, so it locks vertices 0 to 99 of a discarded
        // buffer.
        DWORD flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
        if (im2D.vertexPosition + n > qfD3D9IM2DBUFFERVERTICES) {
            im2D.vertexPosition = 0;
            flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
        }
        void* data = nullptr;
        const UINT stride = sizeof(QfIm2DVertex);
        // Offset and size are in bytes: vertex counts times the 28-byte stride.
        if (FAILED(im2D.ownBuffer->Lock(im2D.vertexPosition * stride, n * stride, &data, flags)) ||
            data == nullptr) {
            return false;
        }
        *space = VertexSpace{im2D.ownBuffer, static_cast<QfIm2DVertex*>(data), im2D.vertexPosition};
        return true;
    }
    void* data = nullptr;
    IDirect3DVertexBuffer9* buffer = nullptr;
    uint32_t first = 0;
    // The shared buffers choose the buffer and the first vertex; this file keeps no position for
    // them.
    if (!QfD3D9DynamicVertexBufferLock(sizeof(QfIm2DVertex), n, &buffer, &data, &first) || data == nullptr) {
        return false;
    }
    *space = VertexSpace{buffer, static_cast<QfIm2DVertex*>(data), first};
    return true;
}

// Must follow a successful lock. Only the own buffer's position advances here, by the count
// written, so that its next lock appends after these vertices.
void VertexSpaceUnlock(const VertexSpace& space, uint32_t written) {
    space.buffer->Unlock();
    if (space.buffer == im2D.ownBuffer) im2D.vertexPosition += written;
}

// The sub-raster position of what is drawn into: the frame buffer of the
// camera being updated, else the raster context.
void ScreenOffset(float* x, float* y) {
    const auto* camera = static_cast<const QfCamera*>(QfD3D9Device.currentCamera);
    // With neither a camera frame buffer nor a raster context, the offset is 0, 0.
    const QfRaster* raster = camera != nullptr ? camera->frameBuffer : QfD3D9RasterContextGet();
    *x = raster != nullptr ? static_cast<float>(raster->xOffset) : 0.0f;
    *y = raster != nullptr ? static_cast<float>(raster->yOffset) : 0.0f;
}

// Copies the whole vertex, then shifts only x and y; every other field passes through unchanged.
void VertexCopy(QfIm2DVertex* to, const QfIm2DVertex& from, float dx, float dy) {
    *to = from;
    to->x += dx;
    to->y += dy;
}

void BlockCopy(QfIm2DVertex* to, const QfIm2DVertex* from, uint32_t n) {
    float dx = 0.0f, dy = 0.0f;
    ScreenOffset(&dx, &dy);
    // With no offset, the block is copied with a single memcpy; otherwise each vertex is shifted
    // as it is copied.
    if (dx == 0.0f && dy == 0.0f) {
        std::memcpy(to, from, n * sizeof(QfIm2DVertex));
        return;
    }
    for (uint32_t i = 0; i < n; ++i) VertexCopy(&to[i], from[i], dx, dy);
}

// Writes the listed vertices in order and draws them as `type`.
int32_t DrawListed(D3DPRIMITIVETYPE type, int32_t primitives, const QfIm2DVertex* vertices,
                   const uint16_t* order, uint32_t n) {
    // Expands the listed vertices so that the draw needs no index buffer; callers have already
    // checked every entry of order against the vertex count. For example, a line with index1 3 and
    // index2 0 writes vertex 3 and then vertex 0, and draws one line starting at space.first.
    VertexSpace space{};
    if (!VertexSpaceLock(n, &space)) return 0;
    float dx = 0.0f, dy = 0.0f;
    ScreenOffset(&dx, &dy);
    for (uint32_t i = 0; i < n; ++i) VertexCopy(&space.data[i], vertices[order[i]], dx, dy);
    VertexSpaceUnlock(space, n);
    // Stream 0 is bound to whichever buffer the lock chose, own or shared.
    QfD3D9Im2DStateSet(space.buffer);
    return SUCCEEDED(QfD3D9Device.device->DrawPrimitive(type, space.first, static_cast<UINT>(primitives)));
}

// Also false before a successful open and after close, since the declaration is null then.
bool Drawable(const QfIm2DVertex* vertices, int32_t vertexCount) {
    return QfD3D9Device.device != nullptr && vertices != nullptr && vertexCount > 0 &&
           im2D.declaration != nullptr;
}

bool IndexInside(int32_t index, int32_t vertexCount) { return index >= 0 && index < vertexCount; }

// Indices are unsigned, so only the upper bound needs checking; a count of 0 passes.
bool IndicesInside(const uint16_t* indices, int32_t count, int32_t vertexCount) {
    for (int32_t i = 0; i < count; ++i) {
        if (indices[i] >= vertexCount) return false;
    }
    return true;
}

}  // namespace

// Closing first releases anything from an earlier open, so a device restore can call this again.
int32_t QfD3D9Im2DOpen() {
    QfD3D9Im2DClose();
    IDirect3DDevice9* device = QfD3D9Device.device;
    if (device == nullptr) return 0;
    // The own vertex buffer is made only without hardware transform and lighting and with more
    // than 8 MB of texture memory available. Failing to make it is not an error, because the
    // shared buffers then serve.
    if (!QfD3D9DeviceHasHardwareTnL() && device->GetAvailableTextureMem() > 8388608u) {
        // Without it, 2D drawing shares the dynamic buffers.
        if (FAILED(device->CreateVertexBuffer(qfD3D9IM2DBUFFERBYTES, kUsage, 0, D3DPOOL_DEFAULT,
                                              &im2D.ownBuffer, nullptr))) {
            im2D.ownBuffer = nullptr;
        }
    }
    im2D.vertexPosition = 0;
    if (FAILED(device->CreateIndexBuffer(qfD3D9IM2DINDICES * sizeof(uint16_t), kUsage, D3DFMT_INDEX16,
                                         D3DPOOL_DEFAULT, &im2D.indexBuffer, nullptr))) {
        im2D.indexBuffer = nullptr;
        // A missing index buffer or declaration is fatal: Close releases everything made so far,
        // the own vertex buffer included, and zeroes the state.
        QfD3D9Im2DClose();
        return 0;
    }
    im2D.indexPosition = 0;
    if (!QfD3D9VertexDeclarationCreate(kElements, &im2D.declaration)) {
        QfD3D9Im2DClose();
        return 0;
    }
    return 1;
}

void QfD3D9Im2DClose() {
    if (im2D.declaration != nullptr) QfD3D9VertexDeclarationDestroy(im2D.declaration);
    if (im2D.ownBuffer != nullptr) {
        QfD3D9StreamUnbind(im2D.ownBuffer);
        im2D.ownBuffer->Release();
    }
    if (im2D.indexBuffer != nullptr) {
        QfD3D9IndicesUnbind(im2D.indexBuffer);
        im2D.indexBuffer->Release();
    }
    // Zeroing the state last also restarts both fill positions at 0 for the next open.
    im2D = Im2DState{};
}

// Both branches end with diffuse as alpha argument 2. With a texture, colour and alpha are texture
// times diffuse; without one, SELECTARG2 takes both from diffuse alone.
void QfD3D9UnlitStageSet() {
    if (QfD3D9StageRasterGet(0) != nullptr) {
        QfD3D9TextureStageStateSet(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        QfD3D9TextureStageStateSet(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        QfD3D9TextureStageStateSet(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        QfD3D9TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        QfD3D9TextureStageStateSet(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    } else {
        QfD3D9TextureStageStateSet(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        QfD3D9TextureStageStateSet(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        QfD3D9TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    }
    QfD3D9TextureStageStateSet(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// Binds the declaration, null shaders, unlit and unclipped drawing, stage 0 and stream 0 at the
// 28-byte stride, and flushes the render states after all of these are set.
void QfD3D9Im2DStateSet(IDirect3DVertexBuffer9* buffer) {
    QfD3D9VertexDeclarationSet(im2D.declaration);
    QfD3D9VertexShaderSet(nullptr);
    QfD3D9PixelShaderSet(nullptr);
    QfD3D9RenderStateSet(D3DRS_CLIPPING, FALSE);
    QfD3D9RenderStateSet(D3DRS_LIGHTING, FALSE);
    QfD3D9UnlitStageSet();
    QfD3D9StreamSourceSet(0, buffer, 0, sizeof(QfIm2DVertex));
    QfD3D9RenderStateFlush();
}

// Returns 0 without drawing on an out-of-range index or an unusable device; otherwise it returns 1
// only when DrawPrimitive succeeds.
int32_t QfD3D9Im2DRenderLine(QfIm2DVertex* vertices, int32_t vertexCount, int32_t index1, int32_t index2) {
    if (!Drawable(vertices, vertexCount) || !IndexInside(index1, vertexCount) ||
        !IndexInside(index2, vertexCount)) {
        return 0;
    }
    const uint16_t order[2] = {static_cast<uint16_t>(index1), static_cast<uint16_t>(index2)};
    return DrawListed(D3DPT_LINELIST, 1, vertices, order, 2);
}

int32_t QfD3D9Im2DRenderTriangle(QfIm2DVertex* vertices, int32_t vertexCount, int32_t index1,
                                 int32_t index2, int32_t index3) {
    if (!Drawable(vertices, vertexCount) || !IndexInside(index1, vertexCount) ||
        !IndexInside(index2, vertexCount) || !IndexInside(index3, vertexCount)) {
        return 0;
    }
    const uint16_t order[3] = {static_cast<uint16_t>(index1), static_cast<uint16_t>(index2),
                               static_cast<uint16_t>(index3)};
    return DrawListed(D3DPT_TRIANGLELIST, 1, vertices, order, 3);
}

// Copies all vertices in one block and draws them. A type or count that yields no primitive,
// points included, draws nothing and returns 0.
int32_t QfD3D9Im2DRenderPrimitive(int32_t primitiveType, QfIm2DVertex* vertices, int32_t vertexCount) {
    const int32_t primitives = QfD3D9PrimitiveCount(primitiveType, vertexCount);
    if (!Drawable(vertices, vertexCount) || primitives == 0) return 0;
    VertexSpace space{};
    const auto n = static_cast<uint32_t>(vertexCount);
    if (!VertexSpaceLock(n, &space)) return 0;
    BlockCopy(space.data, vertices, n);
    VertexSpaceUnlock(space, n);
    QfD3D9Im2DStateSet(space.buffer);
    return SUCCEEDED(QfD3D9Device.device->DrawPrimitive(QfD3D9PrimitiveTypeMap(primitiveType), space.first,
                                                        static_cast<UINT>(primitives)));
}

int32_t QfD3D9Im2DRenderIndexedPrimitive(int32_t primitiveType, QfIm2DVertex* vertices, int32_t vertexCount,
                                         uint16_t* indices, int32_t indexCount) {
    // For an indexed draw, the primitive count comes from the indices, not from the vertices.
    const int32_t primitives = QfD3D9PrimitiveCount(primitiveType, indexCount);
    if (!Drawable(vertices, vertexCount) || indices == nullptr || primitives == 0 ||
        !IndicesInside(indices, indexCount, vertexCount)) {
        return 0;
    }
    const D3DPRIMITIVETYPE type = QfD3D9PrimitiveTypeMap(primitiveType);
    // When there are no more indices than vertices, expanding the indexed vertices writes no more
    // than copying them all, and no index buffer is needed. For example, 4 indices over 6 vertices
    // write 4 vertices.
    if (indexCount <= vertexCount) {
        return DrawListed(type, primitives, vertices, indices, static_cast<uint32_t>(indexCount));
    }
    // Otherwise all vertices are copied once, and the indices go to the index ring, which refuses
    // more than 10000 indices.
    const auto count = static_cast<uint32_t>(indexCount);
    if (count > qfD3D9IM2DINDICES || im2D.indexBuffer == nullptr) return 0;
    VertexSpace space{};
    const auto n = static_cast<uint32_t>(vertexCount);
    if (!VertexSpaceLock(n, &space)) return 0;
    BlockCopy(space.data, vertices, n);
    VertexSpaceUnlock(space, n);
    DWORD flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    // The same ring rule applies as for vertices: with 9995 indices written, 12 more would pass
    // 10000, so these 12 go to indices 0 to 11 of a discarded buffer.
    if (im2D.indexPosition + count > qfD3D9IM2DINDICES) {
        im2D.indexPosition = 0;
        flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
    }
    void* data = nullptr;
    // Lock offset and size are in bytes, two per 16-bit index.
    if (FAILED(im2D.indexBuffer->Lock(im2D.indexPosition * 2, count * 2, &data, flags)) || data == nullptr) {
        return 0;
    }
    std::memcpy(data, indices, count * sizeof(uint16_t));
    im2D.indexBuffer->Unlock();
    const uint32_t start = im2D.indexPosition;
    im2D.indexPosition += count;
    QfD3D9Im2DStateSet(space.buffer);
    QfD3D9IndicesSet(im2D.indexBuffer);
    // The base vertex is the first copied vertex, so the caller's indices, counted from 0, address
    // the copied block wherever it landed.
    return SUCCEEDED(QfD3D9Device.device->DrawIndexedPrimitive(type, static_cast<INT>(space.first), 0, n, start,
                                                               static_cast<UINT>(primitives)));
}

// A read-only view, for tests, of the current buffers and fill positions.
QfD3D9Im2DInfo QfD3D9Im2DInfoGet() {
    return QfD3D9Im2DInfo{im2D.ownBuffer, im2D.vertexPosition, im2D.indexBuffer, im2D.indexPosition};
}

// Moves both positions without checking them against the buffer sizes.
void QfD3D9Im2DPositionsSet(uint32_t vertexPosition, uint32_t indexPosition) {
    im2D.vertexPosition = vertexPosition;
    im2D.indexPosition = indexPosition;
}
