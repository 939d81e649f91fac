#pragma once
// graphics/d3d9/buffers/ holds vertex buffers, declarations, elements,
// tangents and primitive types.
//
// One vertex stream of a mesh: the buffer, where the mesh's vertices start in
// it and their stride, with what the vertices hold and who owns the buffer.
#include <cstdint>

#include "platform/d3d9/d3d9.h"

enum QfD3D9StreamElement : uint16_t {
    qfD3D9STREAMPOSITIONS = 0x2,
    qfD3D9STREAMNORMALS = 0x4,
    qfD3D9STREAMCOLOURS = 0x8,
    qfD3D9STREAMTEXCOORDS0 = 0x10,  // texture set n: 0x10 << n
};

struct QfD3D9VertexStream {
    IDirect3DVertexBuffer9* vertexBuffer;
    uint32_t offset;  // bytes
    uint32_t stride;  // bytes
    uint16_t elementFlags;
    uint8_t managed;  // 1: a range of the shared managed buffers; 0: a dynamic buffer
    uint8_t kept;     // 1: the buffer is not released with its owner
};
