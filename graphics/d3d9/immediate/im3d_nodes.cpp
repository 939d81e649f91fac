// Immediate-mode 3D pipeline nodes and the device resources they draw with.
#include "graphics/d3d9/immediate/im3d_nodes.h"

#include <cstring>
#include <initializer_list>

#include "graphics/core/immediate/im3d.h"
#include "graphics/core/pipelines/pipeline.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/immediate/im2d.h"
#include "graphics/d3d9/state/state_cache.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"

namespace {

// Shared by the two node bodies: the instance body stores the batch and the submit body reads it.
// opened records a successful QfD3D9Im3DOpen, so that a restore remakes the resources only in that
// case.
struct Im3DState {
    const QfIm3DBatch* batch;  // the current batch, until the next one
    int32_t opened;            // by the core, between its open and close
    IDirect3DIndexBuffer9* indexBuffer;
    uint32_t indexPosition;
    IDirect3DVertexDeclaration9* full;
    IDirect3DVertexDeclaration9* textured;
    IDirect3DVertexDeclaration9* plain;
};

Im3DState im3D{};

// Bytes per vertex as VertexWrite writes them: 12 for position and 4 for colour, plus 8 for u, v
// when textured, matching the offsets in kTextured and kPlain.
constexpr uint32_t kTexturedStride = 24;
constexpr uint32_t kPlainStride = 16;
// Indexed draws with at most this many indices, and no more indices than batch vertices, are
// expanded into plain vertices instead of using the index buffer.
constexpr int32_t kExpandedMost = 8;

// The 36-byte layout of the batch's own vertices (position, normal, colour, u, v), used only when
// drawing straight from batch memory.
const D3DVERTEXELEMENT9 kFull[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 28, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};
const D3DVERTEXELEMENT9 kTextured[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};
const D3DVERTEXELEMENT9 kPlain[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    D3DDECL_END(),
};

// Position, colour and (textured) u, v of one vertex.
uint8_t* VertexWrite(uint8_t* to, const QfIm3DVertex& v, bool textured) {
    // Copies 12 bytes starting at x and 8 bytes starting at u, so the vertex must hold x, y, z and
    // u, v each next to one another. Returns the address just past the vertex written.
    std::memcpy(to, &v.x, 12);
    std::memcpy(to + 12, &v.colour, 4);
    if (!textured) return to + kPlainStride;
    std::memcpy(to + 16, &v.u, 8);
    return to + kTexturedStride;
}

struct Written {
    IDirect3DVertexBuffer9* buffer;
    uint32_t first;
};

// Writes the batch's vertices (in index order when `order` is given) into
// the dynamic buffers and binds them to stream 0.
bool VerticesWrite(const QfIm3DBatch* batch, const uint16_t* order, uint32_t n, bool textured, Written* out) {
    // When order is given, n counts indices, and each index picks the batch vertex to write. The
    // lock reports the buffer and its first vertex, which the draw uses as its start or base
    // vertex.
    const uint32_t stride = textured ? kTexturedStride : kPlainStride;
    void* data = nullptr;
    if (!QfD3D9DynamicVertexBufferLock(stride, n, &out->buffer, &data, &out->first) || data == nullptr) {
        return false;
    }
    auto* to = static_cast<uint8_t*>(data);
    for (uint32_t i = 0; i < n; ++i) to = VertexWrite(to, batch->vertices[order ? order[i] : i], textured);
    QfD3D9VertexBufferUnlock(out->buffer);
    QfD3D9StreamSourceSet(0, out->buffer, 0, stride);
    return true;
}

bool IndexedDraw(const QfIm3DBatch* batch, const QfIm3DRender* render, D3DPRIMITIVETYPE type,
                 int32_t primitives, bool textured) {
    const auto count = static_cast<uint32_t>(render->indexCount);
    Written w{};
    // All vertices are written unexpanded, and the indices go into the ring below, relative to
    // w.first.
    if (!VerticesWrite(batch, nullptr, batch->vertexCount, textured, &w)) return false;
    DWORD flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    // The index ring appends with NOOVERWRITE, or restarts at 0 with DISCARD when the end would be
    // reached. For example, at position 65000, 600 indices give 65600, which reaches 65536, so
    // they are written to indices 0 to 599.
    if (im3D.indexPosition + count >= 65536u) {
        im3D.indexPosition = 0;
        flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
    }
    void* data = nullptr;
    // Lock offset and size are in bytes, two per index.
    if (FAILED(im3D.indexBuffer->Lock(im3D.indexPosition * 2, count * 2, &data, flags)) || data == nullptr) {
        return false;
    }
    std::memcpy(data, render->indices, count * sizeof(uint16_t));
    im3D.indexBuffer->Unlock();
    const uint32_t start = im3D.indexPosition;
    im3D.indexPosition += count;
    QfD3D9IndicesSet(im3D.indexBuffer);
    QfD3D9RenderStateFlush();
    return SUCCEEDED(QfD3D9Device.device->DrawIndexedPrimitive(type, static_cast<INT>(w.first), 0,
                                                               batch->vertexCount, start,
                                                               static_cast<UINT>(primitives)));
}

// Returns false when a lock fails, when the index buffer is missing, or when there are more than
// 65535 indices; the submit then draws straight from batch memory instead.
bool BufferedDraw(const QfIm3DBatch* batch, const QfIm3DRender* render, D3DPRIMITIVETYPE type,
                  int32_t primitives, bool textured) {
    const bool indexed = render->indices != nullptr;
    // For example, a triangle of 3 indices over a 4-vertex batch writes 3 vertices in index order
    // and draws without indices, while 12 indices over 8 vertices take the index-buffer path.
    if (indexed && render->indexCount <= kExpandedMost && render->indexCount <= batch->vertexCount) {
        Written w{};
        if (!VerticesWrite(batch, render->indices, static_cast<uint32_t>(render->indexCount), textured, &w)) {
            return false;
        }
        QfD3D9RenderStateFlush();
        return SUCCEEDED(QfD3D9Device.device->DrawPrimitive(type, w.first, static_cast<UINT>(primitives)));
    }
    if (indexed) {
        if (im3D.indexBuffer == nullptr || render->indexCount > static_cast<int32_t>(qfD3D9IM3DINDICES)) {
            return false;
        }
        return IndexedDraw(batch, render, type, primitives, textured);
    }
    Written w{};
    // An unindexed batch has every vertex copied in order.
    if (!VerticesWrite(batch, nullptr, batch->vertexCount, textured, &w)) return false;
    QfD3D9RenderStateFlush();
    return SUCCEEDED(QfD3D9Device.device->DrawPrimitive(type, w.first, static_cast<UINT>(primitives)));
}

// Straight from the batch's own 36-byte vertices.
void UserMemoryDraw(const QfIm3DBatch* batch, const QfIm3DRender* render, D3DPRIMITIVETYPE type,
                    int32_t primitives) {
    // Batch memory also holds normals, so the full declaration is needed. Stream 0 and the indices
    // are marked unbound before the draw as well as after it.
    QfD3D9VertexDeclarationSet(im3D.full);
    QfD3D9StreamSourceSet(0, nullptr, 0, 0);
    QfD3D9IndicesSet(nullptr);
    QfD3D9RenderStateFlush();
    IDirect3DDevice9* device = QfD3D9Device.device;
    // The indices address batch vertices from 0, with no base vertex.
    if (render->indices != nullptr) {
        device->DrawIndexedPrimitiveUP(type, 0, batch->vertexCount, static_cast<UINT>(primitives), render->indices,
                                       D3DFMT_INDEX16, batch->vertices, sizeof(QfIm3DVertex));
    } else {
        device->DrawPrimitiveUP(type, static_cast<UINT>(primitives), batch->vertices, sizeof(QfIm3DVertex));
    }
    // Drawing from user memory leaves stream 0 and the indices unbound.
    QfD3D9StreamSourceSet(0, nullptr, 0, 0);
    QfD3D9IndicesSet(nullptr);
}

void ResourcesRelease() {
    // Destroys each declaration that exists, then unbinds and releases the index buffer. Every
    // pointer is nulled and the position restarts at 0, so a later create starts from an empty
    // state.
    for (IDirect3DVertexDeclaration9* d : {im3D.full, im3D.textured, im3D.plain}) {
        if (d != nullptr) QfD3D9VertexDeclarationDestroy(d);
    }
    if (im3D.indexBuffer != nullptr) {
        QfD3D9IndicesUnbind(im3D.indexBuffer);
        im3D.indexBuffer->Release();
    }
    im3D.full = im3D.textured = im3D.plain = nullptr;
    im3D.indexBuffer = nullptr;
    im3D.indexPosition = 0;
}

int32_t ResourcesCreate() {
    // Releasing first lets a restore call this again without leaking what is already held.
    ResourcesRelease();
    IDirect3DDevice9* device = QfD3D9Device.device;
    if (device == nullptr) return 0;
    // The index buffer goes in the default pool with hardware transform and lighting, and in
    // system memory otherwise.
    const D3DPOOL pool = QfD3D9DeviceHasHardwareTnL() ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM;
    if (FAILED(device->CreateIndexBuffer(qfD3D9IM3DINDICES * 2, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                         D3DFMT_INDEX16, pool, &im3D.indexBuffer, nullptr))) {
        im3D.indexBuffer = nullptr;
        return 0;
    }
    // Any declaration failure releases everything made so far, the index buffer included, and
    // returns 0.
    if (!QfD3D9VertexDeclarationCreate(kFull, &im3D.full) || !QfD3D9VertexDeclarationCreate(kTextured, &im3D.textured) ||
        !QfD3D9VertexDeclarationCreate(kPlain, &im3D.plain)) {
        ResourcesRelease();
        return 0;
    }
    return 1;
}

// Adapters that give the node definitions the exported body functions.
int32_t InstanceBody(QfPipelineNode* node, const QfPipelineNodeParameters* parameters) {
    return QfD3D9Im3DInstanceNodeBody(node, parameters);
}

int32_t SubmitBody(QfPipelineNode* node, const QfPipelineNodeParameters* parameters) {
    return QfD3D9Im3DSubmitNodeBody(node, parameters);
}

// Each definition carries only a name and its body; every other field is null or 0.
QfPipelineNodeDefinition instanceNode = {"ImmInstance.ovx", InstanceBody, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0, 0};
QfPipelineNodeDefinition submitNode = {"nodeD3D9SubmitNoLight.ovx", SubmitBody, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0, 0};

}  // namespace

// Keeps the pointer the core passes, without copying the batch, until the next instance call or
// close. The node argument is unused.
int32_t QfD3D9Im3DInstanceNodeBody(QfPipelineNode*, const QfPipelineNodeParameters* parameters) {
    im3D.batch = static_cast<const QfIm3DBatch*>(parameters->data);
    return 1;
}

// Returns 1 in every case, whether or not anything is drawn. A missing device, batch, vertex
// array, render data or resources skips all work.
int32_t QfD3D9Im3DSubmitNodeBody(QfPipelineNode*, const QfPipelineNodeParameters* parameters) {
    const QfIm3DBatch* batch = im3D.batch;
    const auto* render = static_cast<const QfIm3DRender*>(parameters->data);
    if (QfD3D9Device.device == nullptr || batch == nullptr || batch->vertices == nullptr || render == nullptr ||
        im3D.full == nullptr) {
        return 1;
    }
    const bool textured = (batch->flags & qfD3D9IM3DTEXTURED) != 0;
    // Vertex alpha is on unless the batch is flagged opaque, and the batch's matrix becomes the
    // world transform.
    QfD3D9VertexAlphaSet((batch->flags & qfD3D9IM3DOPAQUE) == 0);
    QfD3D9WorldTransformSet(batch->matrix);
    QfD3D9RenderStateSet(D3DRS_LIGHTING, FALSE);
    QfD3D9RenderStateSet(D3DRS_NORMALIZENORMALS, FALSE);
    QfD3D9RenderStateSet(D3DRS_CLIPPING, (batch->flags & qfD3D9IM3DNOCLIP) ? FALSE : TRUE);
    QfD3D9UnlitStageSet();
    QfD3D9VertexDeclarationSet(textured ? im3D.textured : im3D.plain);
    QfD3D9VertexShaderSet(nullptr);
    QfD3D9PixelShaderSet(nullptr);
    // The states above are set even when the batch is empty and nothing is drawn.
    if (batch->vertexCount == 0) return 1;
    const bool indexed = render->indices != nullptr;
    const int32_t count = indexed ? render->indexCount : batch->vertexCount;
    const int32_t primitives = QfD3D9PrimitiveCount(render->primitiveType, count);
    const D3DPRIMITIVETYPE type = QfD3D9PrimitiveTypeMap(render->primitiveType);
    // Only engine types 1 to 5 are drawn; any other type, or a count that yields no primitive,
    // draws nothing.
    if (primitives == 0 || render->primitiveType < 1 || render->primitiveType > 5) return 1;
    // The buffer path is tried first, and batch memory is used only when it fails.
    if (!BufferedDraw(batch, render, type, primitives, textured)) UserMemoryDraw(batch, render, type, primitives);
    return 1;
}

QfPipelineNodeDefinition* QfD3D9Im3DInstanceNodeGet() { return &instanceNode; }
QfPipelineNodeDefinition* QfD3D9Im3DSubmitNodeGet() { return &submitNode; }

int32_t QfD3D9Im3DOpen() {
    if (!ResourcesCreate()) return 0;
    // The batch system is marked open only after every resource has been made.
    im3D.opened = 1;
    return 1;
}

void QfD3D9Im3DClose() {
    ResourcesRelease();
    im3D.opened = 0;
    // Clearing the batch keeps a later submit from reading a batch stored before close.
    im3D.batch = nullptr;
}

void QfD3D9Im3DResourcesRelease() { ResourcesRelease(); }

// When closed there is nothing to remake, and that counts as success.
int32_t QfD3D9Im3DResourcesRestore() { return im3D.opened ? ResourcesCreate() : 1; }

// Test hooks that read and place the index ring.
IDirect3DIndexBuffer9* QfD3D9Im3DIndexBufferGet() { return im3D.indexBuffer; }
uint32_t QfD3D9Im3DIndexPositionGet() { return im3D.indexPosition; }
void QfD3D9Im3DIndexPositionSet(uint32_t position) { im3D.indexPosition = position; }
