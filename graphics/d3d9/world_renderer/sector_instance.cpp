// The world-sector instance callback: one managed stream written once, with
// what the world's flags say its sectors hold.
#include "graphics/d3d9/world_renderer/all_in_one_nodes.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/world_renderer/instance_layout.h"
#include "graphics/d3d9/world_renderer/scene_services.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "graphics/d3d9/buffers/vertex_elements.h"
#include "graphics/d3d9/world_renderer/world_renderer.h"
#include "graphics/plugins/world/world.h"

// Returns 1 when the stream is built and filled, and 0 at the first step that fails.
int32_t QfD3D9WorldSectorInstanceCallback(void* object, QfD3D9InstancedMeshHeader* header, int32_t) {
    auto* sector = static_cast<QfWorldSector*>(object);
    const QfD3D9SceneServices* scene = QfD3D9Scene();
    // Without an installed table or a world, the sector is not instanced.
    const auto* world = static_cast<const QfWorld*>(scene != nullptr ? scene->sectorWorld(sector) : nullptr);
    if (world == nullptr) return 0;
    const uint32_t flags = world->flags;
    header->vertexCount = sector->numVertices;
    const int32_t vector = QfD3D9InstanceVectorType();
    QfD3D9InstanceLayout layout{};
    QfD3D9InstanceLayoutAdd(&layout, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, qfD3D9STREAMPOSITIONS);
    // Each attribute needs both the world's flag and the sector's array; a flag set over a null
    // array leaves the element out.
    const bool normals = (flags & qfGEOMETRYNORMALS) && sector->normals != nullptr;
    const bool colours = (flags & qfGEOMETRYPRELIT) && sector->preLitLum != nullptr;
    // Set 0 is taken when either textured flag is set, while set 1 needs the second one.
    const bool set0 = (flags & (qfGEOMETRYTEXTURED | qfGEOMETRYTEXTURED2)) && sector->texCoords[0] != nullptr;
    const bool set1 = (flags & qfGEOMETRYTEXTURED2) && sector->texCoords[1] != nullptr;
    // Tangents also need at least one texture set to derive them from.
    const bool tangents = (QfD3D9WorldSectorInstanceFlagsGet(sector) & qfD3D9INSTANCETANGENTS) && (set0 || set1);
    if (normals) QfD3D9InstanceLayoutAdd(&layout, 0, vector, D3DDECLUSAGE_NORMAL, 0, qfD3D9STREAMNORMALS);
    if (colours) QfD3D9InstanceLayoutAdd(&layout, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, qfD3D9STREAMCOLOURS);
    if (set0) QfD3D9InstanceLayoutAdd(&layout, 0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0, qfD3D9STREAMTEXCOORDS0);
    if (set1) {
        // The second set gets usage index 1 and the stream bit after TEXCOORDS0.
        QfD3D9InstanceLayoutAdd(&layout, 0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1,
                                qfD3D9STREAMTEXCOORDS0 << 1);
    }
    if (tangents) QfD3D9InstanceLayoutAdd(&layout, 0, vector, D3DDECLUSAGE_TANGENT, 0, 0);
    if (!QfD3D9InstanceLayoutApply(&layout, header)) return 0;

    QfD3D9VertexStream& s = header->streams[0];
    const uint32_t n = header->vertexCount;
    // The buffer takes stride × n bytes and hands back an offset within it.
    if (!QfD3D9VertexBufferCreate(s.stride, s.stride * n, &s.vertexBuffer, &s.offset)) return 0;
    s.managed = 1;
    header->useStreamOffsets = 0;
    QfD3D9InstancedMesh* meshes = QfD3D9InstancedMeshes(header);
    for (uint32_t m = 0; m < header->meshCount; ++m) {
        // The base vertex is the buffer offset counted in vertices, plus the mesh's lowest vertex.
        // For example, offset 960 with stride 24 gives 40; with lowestVertex 5 this gives 45.
        meshes[m].baseVertex = s.offset / s.stride + meshes[m].lowestVertex;
        meshes[m].vertexAlpha = 0;
    }
    QfD3D9StreamLocks locks;
    // 0xFFF covers every attribute bit, so the whole stream is locked.
    if (!QfD3D9StreamsLock(header, 0xFFF, &locks)) return 0;
    uint8_t* d = locks.data[0];
    const auto count = static_cast<int32_t>(n);
    // The writes must follow the same order as the layout adds, because at sums each element's
    // byte size to reach the next element's offset.
    uint32_t at = QfD3D9VertexElementWriteVector3(D3DDECLTYPE_FLOAT3, d, sector->vertices, count, s.stride);
    if (normals) at += QfD3D9VertexElementWriteByteNormals(vector, d + at, sector->normals, count, s.stride);
    if (colours) {
        QfD3D9MeshColoursWrite(header, d + at, s.stride, sector->preLitLum);
        // A D3DCOLOR takes 4 bytes, so at is advanced by hand here.
        at += 4;
    }
    if (set0) at += QfD3D9VertexElementWriteVector2(D3DDECLTYPE_FLOAT2, d + at, &sector->texCoords[0]->u, count, s.stride);
    if (set1) at += QfD3D9VertexElementWriteVector2(D3DDECLTYPE_FLOAT2, d + at, &sector->texCoords[1]->u, count, s.stride);
    if (tangents) {
        // Tangents follow set 1 when it is written, and set 0 otherwise.
        const float* uv = set1 ? &sector->texCoords[1]->u : &sector->texCoords[0]->u;
        QfD3D9VertexElementWriteTangents(vector, d + at, sector->vertices, uv, count, s.stride, header);
    }
    QfD3D9StreamsUnlock(header, &locks);
    return 1;
}
