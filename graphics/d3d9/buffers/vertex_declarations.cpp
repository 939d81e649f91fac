// Vertex declarations shared by content: one device declaration per
// distinct element list, counted by references.
#include <cstring>

#include "graphics/core/memory/memory.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/device/device_internal.h"

namespace {

constexpr uint32_t kCacheHint = QfMemoryHint(qfMEMHINTGLOBAL, qfD3D9MEMOWNER) | qfMEMHINTREALLOCATED;
constexpr uint32_t kElementsHint = QfMemoryHint(qfMEMHINTGLOBAL, qfD3D9MEMOWNER);
constexpr int32_t kGrowth = 16;

struct Entry {
    IDirect3DVertexDeclaration9* declaration;  // null once fully released
    int32_t elementCount;                      // the end marker included
    D3DVERTEXELEMENT9* elements;
    // References handed out and not given back. The device's binding holds
    // one more of its own, so Release may answer more than 0 when the last
    // holder gives it back; the declaration then dies when the device lets
    // it go, and the entry must no longer point to it.
    int32_t holders;
};

struct Cache {
    Entry* entries;
    int32_t count;
    int32_t capacity;
};

// A function-local static, zero-initialised, so an empty cache needs no setup before the first
// Create.
Cache& C() {
    static Cache cache;
    return cache;
}

// Counts up to the first element whose Type is UNUSED and adds one for that end marker: position,
// normal, end gives 3. A list without the marker is read past its end.
int32_t CountElements(const D3DVERTEXELEMENT9* elements) {
    int32_t n = 0;
    while (elements[n].Type != D3DDECLTYPE_UNUSED) ++n;
    return n + 1;
}

// Adds room for 16 entries when full. The array may move, so Entry references taken before a call
// are stale after it; on failure the old array is kept.
bool Grow() {
    Cache& c = C();
    if (c.count < c.capacity) return true;
    const int32_t capacity = c.capacity + kGrowth;
    void* grown = QfRealloc(c.entries, sizeof(Entry) * static_cast<size_t>(capacity), kCacheHint);
    if (grown == nullptr) return false;
    c.entries = static_cast<Entry*>(grown);
    c.capacity = capacity;
    return true;
}

}  // namespace

int32_t QfD3D9VertexDeclarationCreate(const D3DVERTEXELEMENT9* elements,
                                      IDirect3DVertexDeclaration9** out) {
    if (out == nullptr) return 0;
    *out = nullptr;
    IDirect3DDevice9* device = QfD3D9Device.device;
    if (elements == nullptr || device == nullptr) return 0;
    const int32_t count = CountElements(elements);
    const size_t bytes = sizeof(D3DVERTEXELEMENT9) * static_cast<size_t>(count);
    Cache& c = C();
    // Lists match only with the same length and identical bytes, end marker included. An entry
    // whose declaration was fully released is remade in place from its kept copy.
    for (int32_t i = 0; i < c.count; ++i) {
        Entry& e = c.entries[i];
        if (e.elementCount != count || std::memcmp(e.elements, elements, bytes) != 0) continue;
        if (e.declaration != nullptr) {
            e.declaration->AddRef();
            ++e.holders;
        } else if (FAILED(device->CreateVertexDeclaration(e.elements, &e.declaration))) {
            e.declaration = nullptr;
        } else {
            e.holders = 1;
        }
        *out = e.declaration;
        return *out != nullptr ? 1 : 0;
    }
    if (!Grow()) return 0;
    // Grow, copy, then create: a failed creation frees the copy, and the extra capacity from Grow
    // stays unused.
    auto* copy = static_cast<D3DVERTEXELEMENT9*>(QfMalloc(bytes, kElementsHint));
    if (copy == nullptr) return 0;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (FAILED(device->CreateVertexDeclaration(elements, &declaration)) || declaration == nullptr) {
        QfFree(copy);
        return 0;
    }
    std::memcpy(copy, elements, bytes);
    c.entries[c.count++] = Entry{declaration, count, copy, 1};
    *out = declaration;
    return 1;
}

int32_t QfD3D9VertexDeclarationDestroy(IDirect3DVertexDeclaration9* declaration) {
    if (declaration == nullptr) return 0;
    Cache& c = C();
    for (int32_t i = 0; i < c.count; ++i) {
        Entry& e = c.entries[i];
        if (e.declaration != declaration) continue;
        // The count Release answers is passed back to the caller. The entry forgets the
        // declaration once that count is 0 or its own holders run out, so the next matching Create
        // builds a fresh one.
        const ULONG left = e.declaration->Release();
        if (left == 0 || --e.holders <= 0) {
            e.declaration = nullptr;
            e.holders = 0;
        }
        return static_cast<int32_t>(left);
    }
    // A pointer not in the cache is not released and answers 0.
    return 0;
}

int32_t QfD3D9VertexDeclarationCacheLiveCount() {
    int32_t live = 0;
    for (int32_t i = 0; i < C().count; ++i) live += C().entries[i].declaration != nullptr ? 1 : 0;
    return live;
}

void QfD3D9VertexDeclarationCacheClose() {
    Cache& c = C();
    for (int32_t i = 0; i < c.count; ++i) {
        Entry& e = c.entries[i];
        if (e.declaration != nullptr) {
            // Releases until the count reaches 0, dropping every outstanding reference, the
            // device's included; the cache is then reset so it may be used again.
            while (e.declaration->Release() != 0) {
            }
        }
        QfFree(e.elements);
    }
    if (c.entries != nullptr) QfFree(c.entries);
    c = Cache{};
}
