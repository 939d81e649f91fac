// The light cache: every light the device was given and whether it is
// enabled, compared by the fields that matter for its type.
#include <cstdint>
#include <cstring>

#include "graphics/core/memory/memory.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/state/state_cache_internal.h"

namespace {

// The hint passed to QfRealloc every time the cache grows.
constexpr uint32_t kLightHint =
    QfMemoryHint(qfMEMHINTOBJECT, qfD3D9MEMOWNER) | qfMEMHINTREALLOCATED;

bool Same(const D3DVECTOR& a, const D3DVECTOR& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Grows the cache to count entries, the new ones disabled.
bool Grow(int32_t count) {
    QfD3D9LightCache& c = QfD3D9Caches.lights;
    // The cache never shrinks. Only QfD3D9LightCacheFree empties it.
    if (count <= c.count) return true;
    void* grown = QfRealloc(c.entries, sizeof(QfD3D9LightCacheEntry) * static_cast<size_t>(count),
                            kLightHint);
    if (grown == nullptr) return false;
    c.entries = static_cast<QfD3D9LightCacheEntry*>(grown);
    // New entries are zeroed and then marked as known to be disabled, so disabling a new light
    // sends nothing until it has been enabled.
    std::memset(static_cast<void*>(c.entries + c.count), 0,
                sizeof(QfD3D9LightCacheEntry) * static_cast<size_t>(count - c.count));
    for (int32_t i = c.count; i < count; ++i) c.entries[i].enableKnown = 1;
    c.count = count;
    return true;
}

}  // namespace

// Lights are compared by type and diffuse colour plus the fields for their type. Specular,
// ambient, attenuation and falloff are ignored, so a light that differs only in those counts as
// equal and is not sent again.
int32_t QfD3D9LightEqual(const D3DLIGHT9* a, const D3DLIGHT9* b) {
    if (a->Type != b->Type || a->Diffuse.r != b->Diffuse.r || a->Diffuse.g != b->Diffuse.g ||
        a->Diffuse.b != b->Diffuse.b) {
        return 0;
    }
    switch (a->Type) {
        case D3DLIGHT_POINT: return Same(a->Position, b->Position) && a->Range == b->Range;
        case D3DLIGHT_SPOT:
            return Same(a->Position, b->Position) && Same(a->Direction, b->Direction) &&
                   a->Range == b->Range && a->Theta == b->Theta && a->Phi == b->Phi;
        case D3DLIGHT_DIRECTIONAL: return Same(a->Direction, b->Direction);
        // For any other type, matching type and diffuse colour is enough.
        default: return 1;
    }
}

int32_t QfD3D9LightSet(int32_t index, const D3DLIGHT9* light) {
    // The cache grows to index + 1 entries, which must be representable.
    if (index < 0 || index == INT32_MAX || light == nullptr) return 0;
    QfD3D9LightCache& c = QfD3D9Caches.lights;
    // A new entry is always sent, because its zeroed light is not known.
    const bool fresh = index >= c.count;
    if (fresh && !Grow(index + 1)) return 0;
    QfD3D9LightCacheEntry& entry = c.entries[index];
    if (!fresh && entry.lightKnown && QfD3D9LightEqual(&entry.light, light)) return 1;
    // The light is stored before the device check, so a later QfD3D9LightCacheResend sends it even
    // when no device was present now.
    entry.light = *light;
    IDirect3DDevice9* device = QfD3D9Device.device;
    if (device == nullptr) return 0;
    const bool ok = SUCCEEDED(device->SetLight(static_cast<DWORD>(index), light));
    entry.lightKnown = ok ? 1 : 0;
    return ok ? 1 : 0;
}

int32_t QfD3D9LightEnable(int32_t index, int32_t enable) {
    QfD3D9LightCache& c = QfD3D9Caches.lights;
    // An index never given a light is ignored with 1, and nothing is sent.
    if (index < 0 || index >= c.count) return 1;
    QfD3D9LightCacheEntry& entry = c.entries[index];
    const int32_t wanted = enable ? 1 : 0;
    if (entry.enableKnown && entry.enabled == wanted) return 1;
    // The wanted state is stored first. A failed send leaves it unknown so the next call sends it
    // again.
    entry.enabled = wanted;
    IDirect3DDevice9* device = QfD3D9Device.device;
    if (device == nullptr) return 0;
    const bool ok = SUCCEEDED(device->LightEnable(static_cast<DWORD>(index), wanted));
    entry.enableKnown = ok ? 1 : 0;
    return ok ? 1 : 0;
}

void QfD3D9LightCacheForget() {
    QfD3D9LightCache& c = QfD3D9Caches.lights;
    // The stored lights and enable flags are kept, so QfD3D9LightCacheResend can send them later.
    // Only the known flags are cleared.
    for (int32_t i = 0; i < c.count; ++i) {
        c.entries[i].lightKnown = 0;
        c.entries[i].enableKnown = 0;
    }
}

void QfD3D9LightCacheFree() {
    QfD3D9LightCache& c = QfD3D9Caches.lights;
    if (c.entries != nullptr) QfFree(c.entries);
    c.entries = nullptr;
    c.count = 0;
}

int32_t QfD3D9LightCacheResend() {
    QfD3D9LightCache& c = QfD3D9Caches.lights;
    IDirect3DDevice9* device = QfD3D9Device.device;
    if (device == nullptr) return 0;
    int32_t result = 1;
    for (int32_t i = 0; i < c.count; ++i) {
        QfD3D9LightCacheEntry& entry = c.entries[i];
        // Every entry is sent whatever its known flags say, and the known flags are rebuilt from
        // the results.
        entry.lightKnown = SUCCEEDED(device->SetLight(static_cast<DWORD>(i), &entry.light)) ? 1 : 0;
        const bool ok = SUCCEEDED(device->LightEnable(static_cast<DWORD>(i), entry.enabled));
        entry.enableKnown = ok ? 1 : 0;
        result = ok ? 1 : 0;  // the last enable's result counts
    }
    return result;
}
