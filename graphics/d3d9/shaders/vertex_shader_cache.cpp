// The cache of generated vertex shaders: 256 keys kept sorted for a binary
// search, the last hit remembered, the least recently used entry replaced
// when full. A key whose shader failed is cached as none.
#include <algorithm>
#include <cstring>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/memory/memory.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/state/state_cache.h"
#include "graphics/d3d9/state/state_cache_internal.h"
#include "graphics/d3d9/shaders/vertex_shader_key.h"
#include "platform/d3d9/d3dx9.h"

namespace {

constexpr int32_t kEntries = 256;
constexpr DWORD kAssembleFlags = 4;

struct Entry {
    QfD3D9VertexShaderKey key;
    uint16_t stamp;  // render frame of the last use
    IDirect3DVertexShader9* shader;
    QfD3D9VertexShaderLayout layout;
};

struct Cache {
    Entry entries[kEntries];
    int32_t count;
    int32_t memo;  // last entry hit, -1 none
    QfD3D9VertexShaderTarget target;
};

Cache gCache{{}, 0, -1, {qfD3D9VSNONE, 0, 0}};

QfD3D9VertexShaderProfile ProfileChoose(const D3DCAPS9& caps) {
    const DWORD version = caps.VertexShaderVersion & 0xFFFF;
    if (version >= 0x0300) return qfD3D9VS2X;
    if (version >= 0x0200) return caps.VS20Caps.DynamicFlowControlDepth > 0 ? qfD3D9VS2X : qfD3D9VS20;
    if (version >= 0x0100) return qfD3D9VS11;
    return qfD3D9VSNONE;
}

void Release(Entry& e) {
    if (e.shader == nullptr) return;
    // The binding cache must not keep a shader that is gone.
    if (QfD3D9Caches.bindings.vertexShader == e.shader) QfD3D9VertexShaderSet(nullptr);
    e.shader->Release();
    e.shader = nullptr;
}

// Frames since the entry was last used: the render frame wraps at 16 bits.
uint16_t Age(const Entry& e) { return static_cast<uint16_t>(QfEngine->renderFrame - e.stamp); }

int32_t LowerBound(QfD3D9VertexShaderKey key) {
    const Entry* at = std::lower_bound(gCache.entries, gCache.entries + gCache.count, key,
                                       [](const Entry& e, QfD3D9VertexShaderKey k) { return e.key < k; });
    return static_cast<int32_t>(at - gCache.entries);
}

// Room for the key at its sorted place: a full cache first drops its least
// recently used entry (replacing it in place would break the order).
int32_t Insert(QfD3D9VertexShaderKey key) {
    if (gCache.count == kEntries) {
        int32_t oldest = 0;
        for (int32_t i = 1; i < kEntries; ++i) {
            if (Age(gCache.entries[i]) > Age(gCache.entries[oldest])) oldest = i;
        }
        Release(gCache.entries[oldest]);
        std::memmove(gCache.entries + oldest, gCache.entries + oldest + 1,
                     sizeof(Entry) * static_cast<size_t>(kEntries - oldest - 1));
        --gCache.count;
    }
    const int32_t at = LowerBound(key);
    std::memmove(gCache.entries + at + 1, gCache.entries + at, sizeof(Entry) * static_cast<size_t>(gCache.count - at));
    ++gCache.count;
    return at;
}

}  // namespace

int32_t QfD3D9VertexShaderCacheOpen() {
    // Shaders still held from an earlier open go back, not lost.
    QfD3D9VertexShaderCacheClear();
    const D3DCAPS9* caps = QfD3D9DeviceCapsGet();
    if (caps == nullptr) {
        gCache.target = {qfD3D9VSNONE, 0, 0};
        return 1;
    }
    gCache.target.profile = ProfileChoose(*caps);
    gCache.target.wFog = (caps->RasterCaps & D3DPRASTERCAPS_WFOG) ? 1 : 0;
    gCache.target.usableConstants = static_cast<int32_t>(std::min<DWORD>(caps->MaxVertexShaderConst, 256));
    if (gCache.target.profile == qfD3D9VS11) {
        // Vertex shader 1.x cards take only these among the lower eight
        // declaration types.
        QfD3D9Device.caps.DeclTypes &= ~0xFFu | D3DDTCAPS_UBYTE4 | D3DDTCAPS_UDEC3 | D3DDTCAPS_DEC3N;
    }
    return 1;
}

void QfD3D9VertexShaderCacheClear() {
    for (int32_t i = 0; i < gCache.count; ++i) Release(gCache.entries[i]);
    gCache.count = 0;
    gCache.memo = -1;
}

IDirect3DVertexShader9* QfD3D9VertexShaderGenerate(QfD3D9VertexShaderKey key, QfD3D9VertexShaderLayout* layout) {
    *layout = QfD3D9VertexShaderLayoutGet(key, gCache.target);
    IDirect3DDevice9* device = QfD3D9Device.device;
    if (device == nullptr) return nullptr;
    uint32_t length = 0;
    char* text = QfD3D9VertexShaderText(key, gCache.target, &length);
    if (text == nullptr) return nullptr;
    ID3DXBuffer* code = nullptr;
    const HRESULT assembled = D3DXAssembleShader(text, length, nullptr, nullptr, kAssembleFlags, &code, nullptr);
    QfFree(text);
    if (FAILED(assembled) || code == nullptr) return nullptr;
    IDirect3DVertexShader9* shader = nullptr;
    if (FAILED(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader))) shader = nullptr;
    code->Release();
    return shader;
}

IDirect3DVertexShader9* QfD3D9VertexShaderCacheFind(QfD3D9VertexShaderKey key, QfD3D9VertexShaderLayout* layout) {
    int32_t at = gCache.memo;
    if (at < 0 || at >= gCache.count || gCache.entries[at].key != key) {
        at = LowerBound(key);
        if (at == gCache.count || gCache.entries[at].key != key) {
            QfD3D9VertexShaderLayout made{};
            IDirect3DVertexShader9* shader = QfD3D9VertexShaderGenerate(key, &made);
            at = Insert(key);
            gCache.entries[at] = Entry{key, 0, shader, made};
        }
    }
    Entry& e = gCache.entries[at];
    gCache.memo = at;
    e.stamp = QfEngine->renderFrame;
    *layout = e.layout;
    return e.shader;
}

IDirect3DVertexShader9* QfD3D9VertexShaderGetCallback(void*, QfD3D9VertexShaderKey key, QfD3D9VertexShaderLayout* layout) {
    return QfD3D9VertexShaderCacheFind(key, layout);
}

const QfD3D9VertexShaderTarget& QfD3D9VertexShaderCacheTarget() { return gCache.target; }
int32_t QfD3D9VertexShaderCacheCount() { return gCache.count; }
QfD3D9VertexShaderKey QfD3D9VertexShaderCacheKey(int32_t i) { return gCache.entries[i].key; }
uint16_t QfD3D9VertexShaderCacheStamp(int32_t i) { return gCache.entries[i].stamp; }
