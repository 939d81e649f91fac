#pragma once
// graphics/d3d9/buffers/ holds vertex buffers, declarations, elements,
// tangents and primitive types.
//
// Vertex storage. Static geometry takes ranges of shared managed buffers,
// one pool per vertex stride. Per-frame vertices go to four dynamic slots
// filled front to back within a frame: appending locks with NOOVERWRITE, a
// lock at offset 0 with DISCARD, and a new frame moves to the next slot.
#include <cstdint>

#include "platform/d3d9/d3d9.h"

constexpr uint32_t qfD3D9SHAREDBLOCKSIZE = 131072;
constexpr uint32_t qfD3D9DYNAMICSLOTSIZE = 262144;
constexpr int32_t qfD3D9DYNAMICSLOTCOUNT = 4;

// Closes first, so it may be called again. Answers 1, 0 when the freelists
// or the dynamic buffers cannot be made.
int32_t QfD3D9VertexBuffersOpen();
void QfD3D9VertexBuffersClose();

// A range of size bytes in a shared buffer of this stride. 1, or 0 when a
// needed buffer cannot be created.
int32_t QfD3D9VertexBufferCreate(uint32_t stride, uint32_t size, IDirect3DVertexBuffer9** buffer,
                                 uint32_t* offset);
// Gives a range back; touching free ranges of the same buffer merge.
void QfD3D9VertexBufferDestroy(uint32_t stride, uint32_t size, IDirect3DVertexBuffer9* buffer,
                               uint32_t offset);

int32_t QfD3D9DynamicVertexBuffersCreate();
// A dynamic buffer of size bytes published to *owner. 1 on success.
int32_t QfD3D9DynamicVertexBufferCreate(uint32_t size, IDirect3DVertexBuffer9** owner);
// The buffer's record becomes free (its owner forgotten); the buffer is
// kept for reuse.
void QfD3D9DynamicVertexBufferDestroy(IDirect3DVertexBuffer9* buffer);
// Room for count vertices of stride bytes: the buffer, the locked data and
// the index of the first vertex. 1 when Lock succeeded.
int32_t QfD3D9DynamicVertexBufferLock(uint32_t stride, uint32_t count,
                                      IDirect3DVertexBuffer9** buffer, void** data,
                                      uint32_t* baseVertexIndex);
int32_t QfD3D9VertexBufferUnlock(IDirect3DVertexBuffer9* buffer);
void QfD3D9DynamicVertexBuffersNewFrame();
// Around a device reset.
void QfD3D9DynamicVertexBuffersRelease();
int32_t QfD3D9DynamicVertexBuffersRestore();

// What tests and tools may read of the dynamic slots.
struct QfD3D9DynamicSlotInfo {
    IDirect3DVertexBuffer9* buffer;
    uint32_t size;
    uint32_t offset;
};
QfD3D9DynamicSlotInfo QfD3D9DynamicSlotGet(int32_t slot);
int32_t QfD3D9DynamicSlotCurrent();
// Free ranges of a stride's pool (-1 when there is no pool).
int32_t QfD3D9SharedFreeRangeCount(uint32_t stride);
