#pragma once
// graphics/d3d9/buffers/ holds vertex buffers, declarations, elements,
// tangents and primitive types.
//
// Internal to the vertex buffers: their records, freelists and slots.
#include <cstdint>

#include "graphics/core/memory/freelist.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"

struct QfD3D9FreeRange {
    uint32_t offset;
    uint32_t size;
    IDirect3DVertexBuffer9* buffer;
    QfD3D9FreeRange* next;
    QfD3D9FreeRange* previous;
};

struct QfD3D9BufferNode {
    IDirect3DVertexBuffer9* buffer;
    QfD3D9BufferNode* next;
};

struct QfD3D9StridePool {
    uint32_t stride;
    QfD3D9FreeRange* freeRanges;
    QfD3D9BufferNode* buffers;
    QfD3D9StridePool* next;
};

struct QfD3D9DynamicBuffer {
    uint32_t size;
    int32_t inUse;
    IDirect3DVertexBuffer9** owner;  // where the buffer pointer is published
    IDirect3DVertexBuffer9* buffer;
    QfD3D9DynamicBuffer* next;
};

struct QfD3D9DynamicSlot {
    IDirect3DVertexBuffer9* buffer;
    uint32_t size;
    uint32_t offset;
};

struct QfD3D9VertexBufferState {
    QfFreeList* pools;
    QfFreeList* ranges;
    QfFreeList* nodes;
    QfFreeList* dynamics;
    QfD3D9StridePool* poolList;
    QfD3D9DynamicBuffer* dynamicList;
    QfD3D9DynamicSlot slots[qfD3D9DYNAMICSLOTCOUNT];
    int32_t current;
};

extern QfD3D9VertexBufferState QfD3D9VertexBuffers;

constexpr uint32_t qfD3D9VERTEXBUFFERHINT = 0x40411;

// Releases the shared buffers and frees every pool and range.
void QfD3D9SharedVertexBuffersClose();
