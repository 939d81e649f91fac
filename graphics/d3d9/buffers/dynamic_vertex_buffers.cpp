// Dynamic vertex buffers: four slots filled front to back within a frame,
// over records that keep every dynamic buffer made so far for reuse. With
// hardware transform and lighting they live in the default pool, else in
// system memory.
#include <cstring>
#include <initializer_list>

#include "graphics/core/memory/memory.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/buffers/vertex_buffers_internal.h"

QfD3D9VertexBufferState QfD3D9VertexBuffers;

namespace {

QfD3D9VertexBufferState& S() { return QfD3D9VertexBuffers; }

D3DPOOL DynamicPool() { return QfD3D9DeviceHasHardwareTnL() ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM; }

HRESULT CreateDynamic(uint32_t size, IDirect3DVertexBuffer9** out) {
    // With no device this answers an ordinary failure code, so callers handle it like any failed
    // creation.
    if (QfD3D9Device.device == nullptr) return D3DERR_INVALIDCALL;
    return QfD3D9Device.device->CreateVertexBuffer(size, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                                                   DynamicPool(), out, nullptr);
}

// The in-use record that publishes to this owner.
QfD3D9DynamicBuffer* RecordOf(IDirect3DVertexBuffer9** owner) {
    for (QfD3D9DynamicBuffer* r = S().dynamicList; r != nullptr; r = r->next) {
        if (r->inUse && r->owner == owner) return r;
    }
    return nullptr;
}

// Null is accepted so MarkFree(RecordOf(...)) works when no record publishes to the owner. The
// buffer and size stay, so a later request of the same size can reuse them.
void MarkFree(QfD3D9DynamicBuffer* record) {
    if (record == nullptr) return;
    record->inUse = 0;
    record->owner = nullptr;
}

uint32_t RoundUp(uint32_t value, uint32_t stride) {
    // Rounds up to a multiple of stride, in 64 bits: value 100 with stride 24 gives 120.
    return static_cast<uint32_t>((static_cast<uint64_t>(value) + stride - 1) / stride * stride);
}

bool Fits(const QfD3D9DynamicSlot& slot, uint32_t stride, uint64_t bytes) {
    // With slot size 1000, offset 100 and stride 24, 880 bytes fit (120 + 880 = 1000) and 881 do
    // not.
    return RoundUp(slot.offset, stride) + bytes <= slot.size;
}

bool FreeListsCreate() {
    const int32_t align = 4;
    S().pools = QfFreeListCreate(static_cast<int32_t>(sizeof(QfD3D9StridePool)), 16, align,
                                 qfD3D9VERTEXBUFFERHINT);
    S().ranges = QfFreeListCreate(static_cast<int32_t>(sizeof(QfD3D9FreeRange)), 100, align,
                                  qfD3D9VERTEXBUFFERHINT);
    S().nodes = QfFreeListCreate(static_cast<int32_t>(sizeof(QfD3D9BufferNode)), 100, align,
                                 qfD3D9VERTEXBUFFERHINT);
    S().dynamics = QfFreeListCreate(static_cast<int32_t>(sizeof(QfD3D9DynamicBuffer)), 42, align,
                                    qfD3D9VERTEXBUFFERHINT);
    // A missing list answers false; the caller's close then destroys the lists that were made.
    return S().pools && S().ranges && S().nodes && S().dynamics;
}

}  // namespace

int32_t QfD3D9VertexBuffersOpen() {
    QfD3D9VertexBuffersClose();
    if (!FreeListsCreate()) {
        QfD3D9VertexBuffersClose();
        return 0;
    }
    return QfD3D9DynamicVertexBuffersCreate();
}

// Every record releases its buffer, nulls its owner's pointer and goes back to the dynamics list
// before that list is destroyed; shared buffers close before the free lists go.
void QfD3D9VertexBuffersClose() {
    S().current = 0;
    for (QfD3D9DynamicSlot& slot : S().slots) slot = QfD3D9DynamicSlot{};
    while (S().dynamicList != nullptr) {
        QfD3D9DynamicBuffer* record = S().dynamicList;
        S().dynamicList = record->next;
        if (record->buffer != nullptr) record->buffer->Release();
        if (record->owner != nullptr) *record->owner = nullptr;
        QfFreeListEntryFree(S().dynamics, record);
    }
    QfD3D9SharedVertexBuffersClose();
    for (QfFreeList** list : {&S().pools, &S().ranges, &S().nodes, &S().dynamics}) {
        if (*list != nullptr) QfFreeListDestroy(*list);
        *list = nullptr;
    }
}

// An unused record of exactly this size with a live buffer is handed out as it is. Otherwise the
// largest unused record is recycled: with unused 4096- and 65536-byte records, a request for 8192
// releases the 65536-byte buffer and makes an 8192-byte one there. With no unused record, a new
// record is added.
int32_t QfD3D9DynamicVertexBufferCreate(uint32_t size, IDirect3DVertexBuffer9** owner) {
    if (S().dynamics == nullptr || owner == nullptr) return 0;
    QfD3D9DynamicBuffer* largest = nullptr;
    for (QfD3D9DynamicBuffer* r = S().dynamicList; r != nullptr; r = r->next) {
        if (r->inUse) continue;
        if (r->size == size && r->buffer != nullptr) {
            r->inUse = 1;
            r->owner = owner;
            *owner = r->buffer;
            return 1;
        }
        if (largest == nullptr || r->size > largest->size) largest = r;
    }
    QfD3D9DynamicBuffer* record = largest;
    if (record != nullptr) {
        if (record->buffer != nullptr) record->buffer->Release();
        record->buffer = nullptr;
        record->size = 0;
    } else {
        record = static_cast<QfD3D9DynamicBuffer*>(QfFreeListEntryAlloc(S().dynamics, qfD3D9VERTEXBUFFERHINT));
        if (record == nullptr) return 0;
        *record = QfD3D9DynamicBuffer{0, 0, nullptr, nullptr, S().dynamicList};
        S().dynamicList = record;
    }
    *owner = nullptr;
    // On failure the record stays on the list, not in use, with size 0 and no buffer, and the
    // owner is left null.
    if (FAILED(CreateDynamic(size, owner))) {
        *owner = nullptr;
        return 0;
    }
    record->size = size;
    record->inUse = 1;
    record->owner = owner;
    record->buffer = *owner;
    return 1;
}

void QfD3D9DynamicVertexBufferDestroy(IDirect3DVertexBuffer9* buffer) {
    // This only marks the record free; its buffer stays for reuse until close, or until release
    // under hardware transform and lighting.
    if (buffer == nullptr) return;
    for (QfD3D9DynamicBuffer* r = S().dynamicList; r != nullptr; r = r->next) {
        if (r->buffer == buffer && r->inUse) {
            MarkFree(r);
            return;
        }
    }
}

int32_t QfD3D9DynamicVertexBuffersCreate() {
    S().current = 0;
    // Each slot gets its own buffer, and a failure answers 0 with the earlier slots already made.
    // Without hardware transform and lighting only slot 0 starts with a buffer, and Lock fills the
    // others on first use.
    if (QfD3D9DeviceHasHardwareTnL()) {
        for (QfD3D9DynamicSlot& slot : S().slots) {
            slot.size = qfD3D9DYNAMICSLOTSIZE;
            slot.offset = 0;
            if (!QfD3D9DynamicVertexBufferCreate(qfD3D9DYNAMICSLOTSIZE, &slot.buffer)) return 0;
        }
        return 1;
    }
    for (QfD3D9DynamicSlot& slot : S().slots) slot = QfD3D9DynamicSlot{};
    S().slots[0].size = qfD3D9DYNAMICSLOTSIZE;
    return QfD3D9DynamicVertexBufferCreate(qfD3D9DYNAMICSLOTSIZE, &S().slots[0].buffer);
}

int32_t QfD3D9DynamicVertexBufferLock(uint32_t stride, uint32_t count,
                                      IDirect3DVertexBuffer9** buffer, void** data,
                                      uint32_t* baseVertexIndex) {
    if (S().dynamics == nullptr || stride == 0 || count == 0) return 0;
    // A stride-times-count product past 32 bits is refused, so bytes cannot wrap.
    const uint64_t wide = static_cast<uint64_t>(stride) * count;
    if (wide > 0xFFFFFFFFu) return 0;
    const auto bytes = static_cast<uint32_t>(wide);
    uint32_t start = 0;
    // Only hardware transform and lighting appends: to the current slot if the data fits after its
    // offset, else to the first slot it fits in, else to the next slot from offset 0.
    if (QfD3D9DeviceHasHardwareTnL()) {
        QfD3D9DynamicSlot& now = S().slots[S().current];
        if (Fits(now, stride, bytes)) {
            start = RoundUp(now.offset, stride);
        } else {
            int32_t found = -1;
            for (int32_t i = 0; i < qfD3D9DYNAMICSLOTCOUNT && found < 0; ++i) {
                if (Fits(S().slots[i], stride, bytes)) found = i;
            }
            if (found >= 0) {
                S().current = found;
                start = RoundUp(S().slots[found].offset, stride);
            } else {
                S().current = (S().current + 1) % qfD3D9DYNAMICSLOTCOUNT;
                start = 0;
            }
        }
    }
    QfD3D9DynamicSlot& slot = S().slots[S().current];
    // A slot that is too small or has no buffer frees its record and takes a buffer of exactly
    // this size, starting at 0, so the slot grows to fit the largest request.
    if (slot.size < bytes || slot.buffer == nullptr) {
        MarkFree(RecordOf(&slot.buffer));
        slot.buffer = nullptr;
        slot.size = 0;
        slot.offset = 0;
        if (!QfD3D9DynamicVertexBufferCreate(bytes, &slot.buffer)) return 0;
        slot.size = bytes;
        start = 0;
    }
    // An append promises not to touch data already written this frame; writing from 0 discards the
    // old contents instead.
    const DWORD flags = start > 0 ? (D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK)
                                  : (D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
    const HRESULT hr = slot.buffer->Lock(start, bytes, data, flags);
    // The offset and outputs are set whatever the lock answered; the base vertex is start over
    // stride, so start 120 with stride 24 gives 5.
    slot.offset = start + bytes;
    *baseVertexIndex = start / stride;
    *buffer = slot.buffer;
    return SUCCEEDED(hr) ? 1 : 0;
}

int32_t QfD3D9VertexBufferUnlock(IDirect3DVertexBuffer9* buffer) {
    return buffer != nullptr && SUCCEEDED(buffer->Unlock()) ? 1 : 0;
}

void QfD3D9DynamicVertexBuffersNewFrame() {
    // Every offset returns to 0 and the frame starts on the next slot, whose first lock therefore
    // discards.
    for (QfD3D9DynamicSlot& slot : S().slots) slot.offset = 0;
    S().current = (S().current + 1) % qfD3D9DYNAMICSLOTCOUNT;
}

void QfD3D9DynamicVertexBuffersRelease() {
    // Slot records are freed and the slots zeroed in every case; without hardware transform and
    // lighting, the records' system-memory buffers are kept.
    S().current = 0;
    for (QfD3D9DynamicSlot& slot : S().slots) {
        MarkFree(RecordOf(&slot.buffer));
        slot = QfD3D9DynamicSlot{};
    }
    if (!QfD3D9DeviceHasHardwareTnL()) return;
    // Default-pool buffers die with the reset; records in use keep their
    // owner, which gets a new buffer at restore.
    for (QfD3D9DynamicBuffer* r = S().dynamicList; r != nullptr; r = r->next) {
        if (r->buffer != nullptr) r->buffer->Release();
        r->buffer = nullptr;
        if (r->owner != nullptr) *r->owner = nullptr;
    }
}

int32_t QfD3D9DynamicVertexBuffersRestore() {
    if (S().dynamics == nullptr) return 0;
    if (QfD3D9DeviceHasHardwareTnL()) {
        for (QfD3D9DynamicBuffer* r = S().dynamicList; r != nullptr; r = r->next) {
            // A record whose creation failed owns no size to make again.
            if (r->buffer != nullptr || r->size == 0) continue;
            // A failed recreation answers 0 at once, leaving later records without buffers.
            if (FAILED(CreateDynamic(r->size, &r->buffer))) {
                r->buffer = nullptr;
                return 0;
            }
            // Gives the new buffer back to the owner whose pointer release cleared.
            if (r->owner != nullptr) *r->owner = r->buffer;
        }
    }
    // Refills the slots: their records were freed at release and have buffers again, so the
    // exact-size reuse in create picks them up.
    return QfD3D9DynamicVertexBuffersCreate();
}

QfD3D9DynamicSlotInfo QfD3D9DynamicSlotGet(int32_t slot) {
    if (slot < 0 || slot >= qfD3D9DYNAMICSLOTCOUNT) return QfD3D9DynamicSlotInfo{};
    const QfD3D9DynamicSlot& s = S().slots[slot];
    return QfD3D9DynamicSlotInfo{s.buffer, s.size, s.offset};
}

int32_t QfD3D9DynamicSlotCurrent() { return S().current; }
