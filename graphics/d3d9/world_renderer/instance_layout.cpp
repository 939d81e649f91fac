// Vertex layouts, stream locks and per-mesh colours shared by the atomic and
// world-sector instance callbacks.
#include "graphics/d3d9/world_renderer/instance_layout.h"

#include <algorithm>

#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/buffers/vertex_elements.h"

void QfD3D9InstanceLayoutAdd(QfD3D9InstanceLayout* layout, int32_t stream, int32_t type, int32_t usage,
                             int32_t usageIndex, uint16_t elementFlag) {
    // One slot is always kept free for the END element; further elements are silently dropped.
    if (layout->count >= MAXD3DDECLLENGTH - 1) return;
    D3DVERTEXELEMENT9& e = layout->elements[layout->count++];
    e.Stream = static_cast<WORD>(stream);
    // Each element sits at its stream's stride so far. For example, FLOAT3 positions then FLOAT3
    // normals in one stream give offsets 0 and 12 and a stride of 24.
    e.Offset = static_cast<WORD>(layout->strides[stream]);
    e.Type = static_cast<BYTE>(type);
    e.Method = D3DDECLMETHOD_DEFAULT;
    e.Usage = static_cast<BYTE>(usage);
    e.UsageIndex = static_cast<BYTE>(usageIndex);
    layout->strides[stream] += QfD3D9VertexElementGetSize(type);
    layout->flags[stream] |= elementFlag;
}

int32_t QfD3D9InstanceVectorType() {
    return (QfD3D9Device.caps.DeclTypes & D3DDTCAPS_DEC3N) ? D3DDECLTYPE_DEC3N : D3DDECLTYPE_FLOAT3;
}

int32_t QfD3D9InstanceLayoutApply(QfD3D9InstanceLayout* layout, QfD3D9InstancedMeshHeader* header) {
    // Layout appends stream 0 and stream 1 elements interleaved. Sorting groups them stream by
    // stream, each stream in offset order.
    std::stable_sort(layout->elements, layout->elements + layout->count,
                     [](const D3DVERTEXELEMENT9& a, const D3DVERTEXELEMENT9& b) {
                         return a.Stream != b.Stream ? a.Stream < b.Stream : a.Offset < b.Offset;
                     });
    // Closed at index count, the slot that QfD3D9InstanceLayoutAdd keeps free.
    layout->elements[layout->count] = D3DVERTEXELEMENT9 D3DDECL_END();
    for (int32_t s = 0; s < 2; ++s) {
        header->streams[s].stride = layout->strides[s];
        header->streams[s].elementFlags = layout->flags[s];
    }
    return QfD3D9VertexDeclarationCreate(layout->elements, &header->declaration);
}

// Streams without a buffer or stride are skipped. A partial mask skips streams whose element flags
// miss it. Managed streams lock their own range and keep their contents. Dynamic streams lock with
// discard, losing their contents, so they are flagged to be written whole.
int32_t QfD3D9StreamsLock(QfD3D9InstancedMeshHeader* header, uint32_t changed, QfD3D9StreamLocks* locks) {
    *locks = QfD3D9StreamLocks{};
    for (int32_t s = 0; s < 2; ++s) {
        QfD3D9VertexStream& stream = header->streams[s];
        if (stream.vertexBuffer == nullptr || stream.stride == 0) continue;
        if (changed != 0xFFF && !(stream.elementFlags & changed)) continue;
        const uint32_t bytes = stream.stride * header->vertexCount;
        void* data = nullptr;
        HRESULT hr;
        if (stream.managed) {
            hr = stream.vertexBuffer->Lock(stream.offset, bytes, &data, 0);
        } else {
            hr = stream.vertexBuffer->Lock(stream.offset, bytes, &data, D3DLOCK_DISCARD);
            locks->whole[s] = true;
        }
        // A failure unlocks the streams already locked and clears the record, so the caller has
        // nothing to unlock.
        if (FAILED(hr) || data == nullptr) {
            QfD3D9StreamsUnlock(header, locks);
            *locks = QfD3D9StreamLocks{};
            return 0;
        }
        locks->data[s] = static_cast<uint8_t*>(data);
    }
    return 1;
}

void QfD3D9StreamsUnlock(QfD3D9InstancedMeshHeader* header, const QfD3D9StreamLocks* locks) {
    for (int32_t s = 0; s < 2; ++s) {
        if (locks->data[s] != nullptr) header->streams[s].vertexBuffer->Unlock();
    }
}

// Writes each mesh's colours over its own vertex range and stores the writer's answer as that
// mesh's vertex-alpha flag. A mesh starting past the last vertex is skipped. A span running past
// the end is cut: for example, 100 vertices, lowest 90 and span 20 write 10.
void QfD3D9MeshColoursWrite(QfD3D9InstancedMeshHeader* header, uint8_t* destination, uint32_t stride,
                            const QfRGBA* colours) {
    QfD3D9InstancedMesh* meshes = QfD3D9InstancedMeshes(header);
    for (uint32_t m = 0; m < header->meshCount; ++m) {
        QfD3D9InstancedMesh& mesh = meshes[m];
        if (mesh.lowestVertex >= header->vertexCount) continue;
        const uint32_t span = std::min(mesh.vertexSpan, header->vertexCount - mesh.lowestVertex);
        mesh.vertexAlpha = static_cast<uint32_t>(QfD3D9VertexElementWriteColors(
            destination + size_t{mesh.lowestVertex} * stride, colours + mesh.lowestVertex,
            static_cast<int32_t>(span), stride));
    }
}
