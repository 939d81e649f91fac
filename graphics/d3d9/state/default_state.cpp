// The device state the driver sets at start (render-state open) and sends
// again after a reset (render-state restore).
#include "graphics/d3d9/device/device_parts.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/state/state_cache_internal.h"

namespace {

// Step 1 of both: every cache back to unknown, nothing queued, the
// material key and the engine-level states cleared.
void CachesForget() {
    QfD3D9DeferredCacheEmpty();
    QfD3D9Caches.materialKey = QfD3D9MaterialKey{};
    QfD3D9PartsEngineRenderStatesClear();
}

// Table fog needs both caps. A device with FOGTABLE but without WFOG falls back to vertex fog.
bool FogTable() {
    const DWORD both = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG;
    return (QfD3D9Device.caps.RasterCaps & both) == both;
}

// The states the engine-level render states own: fog, shading, depth,
// stencil, the eight stages' textures and samplers, blending, lighting and
// culling.
void EngineLevelDefaultsSend() {
    QfD3D9RenderStateSet(D3DRS_FOGENABLE, FALSE);
    // Exactly one of the two fog modes is linear and the other is NONE, chosen by the same caps
    // test.
    QfD3D9RenderStateSet(D3DRS_FOGTABLEMODE, FogTable() ? D3DFOG_LINEAR : D3DFOG_NONE);
    QfD3D9RenderStateSet(D3DRS_FOGVERTEXMODE, FogTable() ? D3DFOG_NONE : D3DFOG_LINEAR);
    QfD3D9RenderStateSet(D3DRS_FOGCOLOR, 0);
    QfD3D9RenderStateSet(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    QfD3D9RenderStateSet(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    QfD3D9RenderStateSet(D3DRS_ZWRITEENABLE, TRUE);
    QfD3D9RenderStateSet(D3DRS_ZENABLE, D3DZB_TRUE);
    QfD3D9RenderStateSet(D3DRS_STENCILENABLE, FALSE);
    QfD3D9RenderStateSet(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    QfD3D9RenderStateSet(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    QfD3D9RenderStateSet(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    QfD3D9RenderStateSet(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    QfD3D9RenderStateSet(D3DRS_STENCILREF, 0);
    QfD3D9RenderStateSet(D3DRS_STENCILMASK, 0xFFFFFFFFu);
    QfD3D9RenderStateSet(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
    // The default filter is linear when the device can filter minification linearly, otherwise
    // point, with no mip filtering in either case.
    const DWORD filter = (QfD3D9Device.caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR)
                             ? D3DTEXF_LINEAR
                             : D3DTEXF_POINT;
    IDirect3DDevice9* device = QfD3D9Device.device;
    for (DWORD stage = 0; stage < static_cast<DWORD>(qfD3D9STAGECOUNT); ++stage) {
        // Textures are cleared straight on the device, not through a cache, and only when a device
        // exists. The sampler states still go through the cache.
        if (device != nullptr) device->SetTexture(stage, nullptr);
        QfD3D9SamplerStateSet(stage, D3DSAMP_MINFILTER, filter);
        QfD3D9SamplerStateSet(stage, D3DSAMP_MAGFILTER, filter);
        QfD3D9SamplerStateSet(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        QfD3D9SamplerStateSet(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        QfD3D9SamplerStateSet(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        QfD3D9SamplerStateSet(stage, D3DSAMP_BORDERCOLOR, 0xFF000000u);
        QfD3D9SamplerStateSet(stage, D3DSAMP_MAXANISOTROPY, 1);
        // Stages 1 and up are disabled so only stage 0 takes part. Stage 0's operations are set in
        // RemainingDefaultsSend.
        if (stage > 0) {
            QfD3D9TextureStageStateSet(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
            QfD3D9TextureStageStateSet(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
    }
    QfD3D9RenderStateSet(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    QfD3D9RenderStateSet(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    QfD3D9RenderStateSet(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    QfD3D9RenderStateSet(D3DRS_ALPHAREF, 0);
    QfD3D9RenderStateSet(D3DRS_ALPHABLENDENABLE, FALSE);
    QfD3D9RenderStateSet(D3DRS_ALPHATESTENABLE, FALSE);
    QfD3D9RenderStateSet(D3DRS_LIGHTING, FALSE);
    QfD3D9RenderStateSet(D3DRS_CULLMODE, D3DCULL_CW);
}

// The defaults from the stage-0 stage states on.
void RemainingDefaultsSend() {
    // Stage 0 selects argument 2, the diffuse colour, for both colour and alpha, so vertex colour
    // is drawn even while a texture is bound.
    QfD3D9TextureStageStateSet(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    QfD3D9TextureStageStateSet(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    QfD3D9TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    QfD3D9TextureStageStateSet(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    QfD3D9RenderStateSet(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    QfD3D9RenderStateSet(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    QfD3D9RenderStateSet(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    QfD3D9RenderStateSet(D3DRS_DITHERENABLE,
                         (QfD3D9Device.caps.RasterCaps & D3DPRASTERCAPS_DITHER) ? TRUE : FALSE);
    QfD3D9RenderStateSet(D3DRS_SPECULARENABLE, FALSE);
    QfD3D9RenderStateSet(D3DRS_LOCALVIEWER, FALSE);
    QfD3D9RenderStateSet(D3DRS_AMBIENT, 0xFFFFFFFFu);
    QfD3D9RenderStateSet(D3DRS_NORMALIZENORMALS, FALSE);
}

// The value the deferred cache wanted for a state, and whether that value had been sent or queued,
// which means the engine had set it.
struct KeptState {
    DWORD value;
    bool kept;
};

KeptState Keep(D3DRENDERSTATETYPE state) {
    const QfD3D9DeferredCache& c = QfD3D9Caches.deferred;
    // The state is used directly as an index into the deferred cache's arrays.
    return KeptState{c.wanted[state], c.sentKnown[state] != 0 || c.queued[state] != 0};
}

}  // namespace

// The order matters: the caches are forgotten first so every default counts as new and is queued,
// then the flush sends the queue. The result is always 1.
int32_t QfD3D9RenderStateOpen() {
    CachesForget();
    EngineLevelDefaultsSend();
    RemainingDefaultsSend();
    QfD3D9RenderStateFlush();
    return 1;
}

int32_t QfD3D9RenderStateRestore() {
    // These three are read before QfD3D9DeferredCacheEmpty wipes the deferred cache.
    const KeptState fogStart = Keep(D3DRS_FOGSTART);
    const KeptState fogEnd = Keep(D3DRS_FOGEND);
    const KeptState alphaRef = Keep(D3DRS_ALPHAREF);
    // The material key was forgotten with the other caches before Reset.
    QfD3D9DeferredCacheEmpty();
    // Fog start and end are sent again only if they had been set. Otherwise they are left as the
    // device has them.
    if (fogStart.kept) QfD3D9RenderStateSet(D3DRS_FOGSTART, fogStart.value);
    if (fogEnd.kept) QfD3D9RenderStateSet(D3DRS_FOGEND, fogEnd.value);
    // The engine-level states are sent from their kept values, not from the defaults
    // EngineLevelDefaultsSend uses.
    QfD3D9EngineRenderStatesResend();
    // The engine states do not keep the alpha reference (its get reads the render-state cache), so
    // it is restored from the kept value, or 0 if it had never been set.
    QfD3D9RenderStateSet(D3DRS_ALPHAREF, alphaRef.kept ? alphaRef.value : 0);
    RemainingDefaultsSend();
    // Everything above was only queued, and it reaches the device here.
    QfD3D9RenderStateFlush();
    return 1;
}
