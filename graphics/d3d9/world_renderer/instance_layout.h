#pragma once
// graphics/d3d9/world_renderer/ holds instanced meshes, the all-in-one nodes,
// native geometry and lights.
//
// Internal to the world renderer's instance callbacks: the vertex layout of
// an object being instanced (elements appended stream by stream, then the
// declaration), the stream locks, and the per-mesh colour writer.
#include <cstdint>

#include "graphics/core/maths/colour.h"
#include "graphics/d3d9/world_renderer/instanced_mesh.h"
#include "platform/d3d9/d3d9.h"

struct QfD3D9InstanceLayout {
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    int32_t count;
    uint32_t strides[2];
    uint16_t flags[2];
};

// Appends an element of the type to the stream, at its current stride.
void QfD3D9InstanceLayoutAdd(QfD3D9InstanceLayout* layout, int32_t stream, int32_t type, int32_t usage,
                             int32_t usageIndex, uint16_t elementFlag);
// The normal and tangent type on this device: DEC3N when it reads it.
int32_t QfD3D9InstanceVectorType();
// Sorts the elements by stream and offset, closes the list, creates the
// declaration and copies strides and element flags into the header. 1 on
// success.
int32_t QfD3D9InstanceLayoutApply(QfD3D9InstanceLayout* layout, QfD3D9InstancedMeshHeader* header);

// The header's streams locked for writing: each stream's first vertex, or
// null when not locked.
struct QfD3D9StreamLocks {
    uint8_t* data[2];
    bool whole[2];  // a discarded dynamic stream must be written whole
};
// Locks the streams whose element flags meet `changed` (every stream for
// 4095). 0 when a lock failed (what was locked is unlocked again).
int32_t QfD3D9StreamsLock(QfD3D9InstancedMeshHeader* header, uint32_t changed, QfD3D9StreamLocks* locks);
void QfD3D9StreamsUnlock(QfD3D9InstancedMeshHeader* header, const QfD3D9StreamLocks* locks);

// Pre-lit colours written mesh by mesh over each mesh's vertex span, each
// mesh's vertex-alpha word set.
void QfD3D9MeshColoursWrite(QfD3D9InstancedMeshHeader* header, uint8_t* destination, uint32_t stride,
                            const QfRGBA* colours);
