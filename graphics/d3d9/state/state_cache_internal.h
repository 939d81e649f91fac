#pragma once
// graphics/d3d9/state/ holds the device state caches, default state and engine
// render states.
//
// Internal to the driver: the cache records and the emptying steps the
// device's start, stop, reset and QfD3D9StateCacheReset use.
#include <cstdint>

#include "graphics/core/memory/freelist.h"
#include "graphics/d3d9/state/state_cache.h"

struct QfD3D9DeferredCache {
    DWORD wanted[qfD3D9RENDERSTATECOUNT];
    DWORD sent[qfD3D9RENDERSTATECOUNT];
    uint8_t sentKnown[qfD3D9RENDERSTATECOUNT];
    uint8_t queued[qfD3D9RENDERSTATECOUNT];
    int32_t queue[qfD3D9RENDERSTATECOUNT];
    int32_t queueLength;

    DWORD stageWanted[qfD3D9STAGECOUNT][qfD3D9STAGESTATECOUNT];
    DWORD stageSent[qfD3D9STAGECOUNT][qfD3D9STAGESTATECOUNT];
    uint8_t stageSentKnown[qfD3D9STAGECOUNT][qfD3D9STAGESTATECOUNT];
    uint8_t stageQueued[qfD3D9STAGECOUNT][qfD3D9STAGESTATECOUNT];
    uint16_t stageQueue[qfD3D9STAGECOUNT * qfD3D9STAGESTATECOUNT];  // stage << 8 | type
    int32_t stageQueueLength;

    DWORD sampler[qfD3D9STAGECOUNT][qfD3D9SAMPLERSTATECOUNT];
    uint8_t samplerKnown[qfD3D9STAGECOUNT][qfD3D9SAMPLERSTATECOUNT];
};

struct QfD3D9StreamCache {
    IDirect3DVertexBuffer9* buffer;
    uint32_t offset;
    uint32_t stride;
    int32_t known;
};

struct QfD3D9BindingCache {
    IDirect3DSurface9* depthStencil;
    int32_t depthStencilKnown;
    IDirect3DSurface9* renderTargets[qfD3D9RENDERTARGETCOUNT];
    int32_t renderTargetKnown[qfD3D9RENDERTARGETCOUNT];
    DWORD fvf;
    int32_t fvfKnown;
    IDirect3DVertexDeclaration9* declaration;
    int32_t declarationKnown;
    IDirect3DVertexShader9* vertexShader;
    int32_t vertexShaderKnown;
    IDirect3DPixelShader9* pixelShader;
    int32_t pixelShaderKnown;
    IDirect3DIndexBuffer9* indices;
    int32_t indicesKnown;
    QfD3D9StreamCache streams[qfD3D9STREAMCOUNT];
};

struct QfD3D9TransformCache {
    D3DMATRIX* slots[qfD3D9TRANSFORMCOUNT];  // null: unknown
    int32_t worldIsIdentity;
    QfFreeList* matrices;
};

struct QfD3D9LightCacheEntry {
    D3DLIGHT9 light;
    int32_t enabled;
    // What the device holds is not known (after the caches were emptied
    // while the device kept its lights): the next set and enable are sent.
    uint8_t lightKnown;
    uint8_t enableKnown;
};

struct QfD3D9LightCache {
    int32_t count;
    QfD3D9LightCacheEntry* entries;
};

struct QfD3D9MaterialKey {
    float diffuse;
    float ambient;
    uint32_t colour;
    uint32_t flags;  // masked with 0x48
    float ambientLight[3];
    int32_t valid;
};

struct QfD3D9StateCaches {
    QfD3D9DeferredCache deferred;
    QfD3D9BindingCache bindings;
    QfD3D9TransformCache transforms;
    QfD3D9LightCache lights;
    QfD3D9MaterialKey materialKey;
    D3DMATERIAL9 material;
    float ambientLight[3];
};

extern QfD3D9StateCaches QfD3D9Caches;

// Forgets surfaces, FVF, declaration, shaders, indices and streams.
void QfD3D9BindingCacheEmpty();
// Frees every transform slot; the world slot is unknown.
void QfD3D9TransformCacheEmpty();
// Frees the slots and their freelist.
void QfD3D9TransformCacheClose();
// Keeps the entries, but marks what the device holds as unknown.
void QfD3D9LightCacheForget();
void QfD3D9LightCacheFree();
// Sends every cached light and its enable again; answers the last result.
int32_t QfD3D9LightCacheResend();
// Render, stage and sampler caches back to unknown; nothing queued.
void QfD3D9DeferredCacheEmpty();
