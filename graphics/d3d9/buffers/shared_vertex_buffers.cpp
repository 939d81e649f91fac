// Shared managed vertex buffers: one pool per stride, each a list of free
// ranges over its buffers. Buffers are released only when the vertex
// buffers close.
#include "graphics/core/memory/memory.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/buffers/vertex_buffers_internal.h"

namespace {

// Every helper reaches the single global state through this accessor, so the pools, freelists and
// lists below are shared by all callers.
QfD3D9VertexBufferState& S() { return QfD3D9VertexBuffers; }

// Linear search of the singly linked pool list; nullptr when no pool has this stride yet. Pools
// are removed only in QfD3D9SharedVertexBuffersClose.
QfD3D9StridePool* FindPool(uint32_t stride) {
    for (QfD3D9StridePool* pool = S().poolList; pool != nullptr; pool = pool->next) {
        if (pool->stride == stride) return pool;
    }
    return nullptr;
}

// Keeps the doubly linked free list consistent, moving the head when the range was first, then
// returns the record to its freelist, so the range must not be touched afterwards.
void Unlink(QfD3D9StridePool* pool, QfD3D9FreeRange* range) {
    if (range->previous != nullptr) {
        range->previous->next = range->next;
    } else {
        pool->freeRanges = range->next;
    }
    if (range->next != nullptr) range->next->previous = range->previous;
    QfFreeListEntryFree(S().ranges, range);
}

// The newest range goes first, so Create's search tries it before older ones.
void PushFront(QfD3D9StridePool* pool, QfD3D9FreeRange* range) {
    range->previous = nullptr;
    range->next = pool->freeRanges;
    if (pool->freeRanges != nullptr) pool->freeRanges->previous = range;
    pool->freeRanges = range;
}

// Answers nullptr when the freelist cannot supply a record; every caller checks.
QfD3D9FreeRange* NewRange(uint32_t offset, uint32_t size, IDirect3DVertexBuffer9* buffer) {
    auto* range = static_cast<QfD3D9FreeRange*>(QfFreeListEntryAlloc(S().ranges, qfD3D9VERTEXBUFFERHINT));
    if (range != nullptr) *range = QfD3D9FreeRange{offset, size, buffer, nullptr, nullptr};
    return range;
}

}  // namespace

int32_t QfD3D9VertexBufferCreate(uint32_t stride, uint32_t size, IDirect3DVertexBuffer9** buffer,
                                 uint32_t* offset) {
    // A null pools freelist means the buffers are not open; zero stride or size and a missing
    // device also answer 0 with the outputs untouched.
    if (S().pools == nullptr || stride == 0 || size == 0 || QfD3D9Device.device == nullptr) return 0;
    QfD3D9StridePool* pool = FindPool(stride);
    if (pool == nullptr) {
        pool = static_cast<QfD3D9StridePool*>(QfFreeListEntryAlloc(S().pools, qfD3D9VERTEXBUFFERHINT));
        if (pool == nullptr) return 0;
        *pool = QfD3D9StridePool{stride, nullptr, nullptr, S().poolList};
        S().poolList = pool;
    }
    // First fit in list order: the first range with at least size bytes is taken, not the
    // smallest.
    QfD3D9FreeRange* range = pool->freeRanges;
    while (range != nullptr && range->size < size) range = range->next;
    if (range == nullptr) {
        // The block is the shared block size rounded up to whole vertices: stride 24 gives (131072
        // + 23) / 24 = 5462 vertices, 131088 bytes. A request larger than that gets a buffer of
        // exactly size bytes; the 64-bit product cannot overflow, and anything over 32 bits is
        // refused.
        const uint64_t block = static_cast<uint64_t>(stride) *
                               ((qfD3D9SHAREDBLOCKSIZE + stride - 1) / stride);
        const uint64_t bytes = size > block ? size : block;
        if (bytes > 0xFFFFFFFFu) return 0;
        range = NewRange(0, static_cast<uint32_t>(bytes), nullptr);
        auto* node = static_cast<QfD3D9BufferNode*>(QfFreeListEntryAlloc(S().nodes, qfD3D9VERTEXBUFFERHINT));
        // When either record is missing the other is freed as well, so a failed call leaves no
        // orphan record.
        if (range == nullptr || node == nullptr) {
            if (range != nullptr) QfFreeListEntryFree(S().ranges, range);
            if (node != nullptr) QfFreeListEntryFree(S().nodes, node);
            return 0;
        }
        if (FAILED(QfD3D9Device.device->CreateVertexBuffer(range->size, D3DUSAGE_WRITEONLY, 0,
                                                           D3DPOOL_MANAGED, &range->buffer, nullptr))) {
            QfFreeListEntryFree(S().ranges, range);
            QfFreeListEntryFree(S().nodes, node);
            return 0;
        }
        *node = QfD3D9BufferNode{range->buffer, pool->buffers};
        pool->buffers = node;
        PushFront(pool, range);
    }
    *buffer = range->buffer;
    *offset = range->offset;
    // The range is carved from its front: range {0, 131088} asked for 2400 bytes answers offset 0
    // and becomes {2400, 128688}.
    range->offset += size;
    range->size -= size;
    // A range used up completely leaves the list, so the list never holds an empty range.
    if (range->size == 0) Unlink(pool, range);
    return 1;
}

void QfD3D9VertexBufferDestroy(uint32_t stride, uint32_t size, IDirect3DVertexBuffer9* buffer,
                               uint32_t offset) {
    if (S().pools == nullptr || size == 0) return;
    QfD3D9StridePool* pool = FindPool(stride);
    if (pool == nullptr) return;
    QfD3D9FreeRange* grown = nullptr;
    // Looks for a free range of the same buffer that ends where the returned bytes start, or
    // starts where they end, and grows the first one found.
    for (QfD3D9FreeRange* r = pool->freeRanges; r != nullptr; r = r->next) {
        if (r->buffer != buffer) continue;
        if (r->offset + r->size == offset) {
            r->size += size;
            grown = r;
            break;
        }
        if (offset + size == r->offset) {
            r->offset = offset;
            r->size += size;
            grown = r;
            break;
        }
    }
    // With no neighbour the bytes become a range of their own; if no record can be had they stay
    // unusable until Close.
    if (grown == nullptr) {
        QfD3D9FreeRange* range = NewRange(offset, size, buffer);
        if (range != nullptr) PushFront(pool, range);
        return;
    }
    // The grown range may now touch another free range of its buffer.
    bool merged = true;
    // Unlink changes the list being walked, so each merge breaks out and the scan starts again.
    // Free [0,100) and [200,300), returning [100,200): the first pass grows [0,100) to [0,200),
    // the next absorbs [200,300) into one range [0,300).
    while (merged) {
        merged = false;
        for (QfD3D9FreeRange* r = pool->freeRanges; r != nullptr; r = r->next) {
            if (r == grown || r->buffer != buffer) continue;
            if (r->offset + r->size == grown->offset) {
                grown->offset = r->offset;
                grown->size += r->size;
            } else if (grown->offset + grown->size == r->offset) {
                grown->size += r->size;
            } else {
                continue;
            }
            Unlink(pool, r);
            merged = true;
            break;
        }
    }
}

int32_t QfD3D9SharedFreeRangeCount(uint32_t stride) {
    const QfD3D9StridePool* pool = FindPool(stride);
    if (pool == nullptr) return -1;
    int32_t count = 0;
    for (const QfD3D9FreeRange* r = pool->freeRanges; r != nullptr; r = r->next) ++count;
    return count;
}

// Ranges are unlinked first, then each buffer is released once through its node; ranges still
// handed out point to released buffers afterwards.
void QfD3D9SharedVertexBuffersClose() {
    while (S().poolList != nullptr) {
        QfD3D9StridePool* pool = S().poolList;
        S().poolList = pool->next;
        while (pool->freeRanges != nullptr) Unlink(pool, pool->freeRanges);
        while (pool->buffers != nullptr) {
            QfD3D9BufferNode* node = pool->buffers;
            pool->buffers = node->next;
            if (node->buffer != nullptr) node->buffer->Release();
            QfFreeListEntryFree(S().nodes, node);
        }
        QfFreeListEntryFree(S().pools, pool);
    }
}
