// Transforms, viewport, material, lights, render, stage and sampler states,
// scissor and palettes.
#include "platform/d3d9/device/device.h"
#include "platform/d3d9/diagnostics/strict_mode.h"

namespace qfd3d9 {
namespace {

// A spot light's outer cone may open to a half-turn at most.
constexpr float kPi = 3.14159265358979f;

// Accepts the view and projection matrices, the eight texture matrices and world matrices 256-511,
// so every accepted value indexes inside transforms. Anything else, such as D3DTS_TEXTURE0 - 1, is
// rejected.
bool ValidTransform(DWORD state) {
    return state == D3DTS_VIEW || state == D3DTS_PROJECTION ||
           (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) || (state >= 256 && state < kTransformCount);
}

// Row-major 4x4 product, with out[r][c] the sum over k of a[r][k] * b[k][c]. With row vectors, v *
// (a x b) applies a before b.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[r][k] * b.m[k][c];
            out.m[r][c] = sum;
        }
    }
    return out;
}

}  // namespace

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    HRESULT hr = D3D_OK;
    // When enter declines the call it returns false, and the result it left in hr is passed back
    // unchanged; every method in this file starts this way.
    if (!enter("IDirect3DDevice9::SetTransform", &hr, state)) return hr;
    if (matrix == nullptr || !ValidTransform(state)) return D3DERR_INVALIDCALL;
    state_.transforms[state] = *matrix;
    // Each accepted set moves the transforms counter, even when the matrix is unchanged, so
    // derived data is rebuilt.
    ++state_.versions.transforms;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetTransform", &hr, state)) return hr;
    if (matrix == nullptr || !ValidTransform(state)) return D3DERR_INVALIDCALL;
    *matrix = state_.transforms[state];
    return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::MultiplyTransform", &hr, state)) return hr;
    if (matrix == nullptr || !ValidTransform(state)) return D3DERR_INVALIDCALL;
    // The new matrix applies first: M' = matrix x M.
    state_.transforms[state] = Multiply(*matrix, state_.transforms[state]);
    ++state_.versions.transforms;
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetViewport", &hr,
               viewport ? viewport->X : 0, viewport ? viewport->Y : 0,
               viewport ? viewport->Width : 0, viewport ? viewport->Height : 0)) {
        return hr;
    }
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    const Surface* target = renderTarget(0);
    // X + Width is summed in 64 bits so it cannot wrap. For example, X = 0xFFFFFFFF with Width = 2
    // would give 1 in 32 bits and pass, but here the sum exceeds any target width and is rejected.
    // A zero width or height is also refused.
    const D3DVIEWPORT9& v = *viewport;
    // The viewport must lie inside render target 0.
    if (v.Width == 0 || v.Height == 0 || static_cast<unsigned long long>(v.X) + v.Width > target->desc().width ||
        static_cast<unsigned long long>(v.Y) + v.Height > target->desc().height) {
        return D3DERR_INVALIDCALL;
    }
    // The check is written as a negated conjunction, so a NaN MinZ or MaxZ fails too.
    if (!(v.MinZ >= 0.0f && v.MinZ <= 1.0f && v.MaxZ >= 0.0f && v.MaxZ <= 1.0f)) return D3DERR_INVALIDCALL;
    state_.viewport = v;
    ++state_.versions.transforms;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetViewport", &hr)) return hr;
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    *viewport = state_.viewport;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetMaterial", &hr)) return hr;
    if (material == nullptr) return D3DERR_INVALIDCALL;
    state_.material = *material;
    ++state_.versions.lighting;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetMaterial", &hr)) return hr;
    if (material == nullptr) return D3DERR_INVALIDCALL;
    *material = state_.material;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetLight", &hr, index)) return hr;
    // Type must lie between D3DLIGHT_POINT and D3DLIGHT_DIRECTIONAL. A negative Range is refused
    // only for point and spot lights; directional lights skip that check.
    if (light == nullptr || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) {
        return D3DERR_INVALIDCALL;
    }
    if (light->Type != D3DLIGHT_DIRECTIONAL && light->Range < 0.0f) return D3DERR_INVALIDCALL;
    // A spot light needs 0 <= Theta <= Phi <= pi, and the comparisons are arranged so NaN in
    // either angle fails.
    if (light->Type == D3DLIGHT_SPOT &&
        !(light->Theta >= 0.0f && light->Phi >= light->Theta && light->Phi <= kPi)) {
        return D3DERR_INVALIDCALL;
    }
    // A new index is stored disabled, while an existing one keeps its enabled flag and only its
    // light is replaced.
    auto it = state_.lights.find(index);
    if (it == state_.lights.end()) state_.lights[index] = LightSlot{*light, false};
    else it->second.light = *light;
    ++state_.versions.lighting;
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetLight", &hr, index)) return hr;
    auto it = state_.lights.find(index);
    // An index that was never set or enabled has no entry, so the call fails.
    if (light == nullptr || it == state_.lights.end()) return D3DERR_INVALIDCALL;
    *light = it->second.light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::LightEnable", &hr, index, enable)) return hr;
    auto it = state_.lights.find(index);
    // Enabling a light never set creates the default light.
    if (it == state_.lights.end()) it = state_.lights.emplace(index, LightSlot{DefaultLight(), false}).first;
    // Any nonzero BOOL counts as enabled. Disabling keeps the entry, so GetLight still succeeds
    // afterwards.
    it->second.enabled = enable != FALSE;
    ++state_.versions.lighting;
    // Only when enabling in strict mode are the enabled entries counted, and a report is made if
    // they exceed MaxActiveLights. The call still succeeds either way, and a cap of 0 skips the
    // count.
    if (enable && StrictMode() && caps().MaxActiveLights != 0) {
        DWORD active = 0;
        for (const auto& [i, slot] : state_.lights) active += slot.enabled ? 1 : 0;
        if (active > caps().MaxActiveLights) StrictReport("more lights enabled than MaxActiveLights");
    }
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetLightEnable", &hr, index)) return hr;
    auto it = state_.lights.find(index);
    if (enable == nullptr || it == state_.lights.end()) return D3DERR_INVALIDCALL;
    *enable = it->second.enabled ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetRenderState", &hr, state, value)) return hr;
    // Any index below 256 is stored as given, even one Direct3D does not name, and values are not
    // checked against their state.
    if (state >= kRenderStateCount) return D3DERR_INVALIDCALL;
    state_.renderStates[state] = value;
    ++state_.versions.renderStates;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetRenderState", &hr, state)) return hr;
    if (value == nullptr || state >= kRenderStateCount) return D3DERR_INVALIDCALL;
    *value = state_.renderStates[state];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetTextureStageState", &hr, stage, type, value)) return hr;
    // Type 0 is refused because the type numbers begin at 1, so entry 0 of each stage row stays
    // unused.
    if (stage >= kStageCount || type >= kStageStateCount || type == 0) return D3DERR_INVALIDCALL;
    state_.stageStates[stage][type] = value;
    ++state_.versions.stages;
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetTextureStageState", &hr, stage, type)) return hr;
    if (value == nullptr || stage >= kStageCount || type >= kStageStateCount || type == 0) {
        return D3DERR_INVALIDCALL;
    }
    *value = state_.stageStates[stage][type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetSamplerState", &hr, sampler, type, value)) return hr;
    const int slot = SamplerSlot(sampler);
    // The slot comes from SamplerSlot, so 16-255 and numbers past the last vertex sampler fail.
    // Type 0 is refused, as for stages.
    if (slot < 0 || type >= kSamplerStateCount || type == 0) return D3DERR_INVALIDCALL;
    state_.samplerStates[slot][type] = value;
    ++state_.versions.samplers;
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetSamplerState", &hr, sampler, type)) return hr;
    const int slot = SamplerSlot(sampler);
    if (value == nullptr || slot < 0 || type >= kSamplerStateCount || type == 0) return D3DERR_INVALIDCALL;
    *value = state_.samplerStates[slot][type];
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetScissorRect", &hr)) return hr;
    // Equal edges give an empty rectangle, which is accepted. No version counter moves, because
    // Clear reads state_.scissor directly.
    if (rect == nullptr || rect->left > rect->right || rect->top > rect->bottom) return D3DERR_INVALIDCALL;
    state_.scissor = *rect;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetScissorRect", &hr)) return hr;
    if (rect == nullptr) return D3DERR_INVALIDCALL;
    *rect = state_.scissor;
    return D3D_OK;
}

HRESULT Device::SetPaletteEntries(UINT palette, const PALETTEENTRY* entries) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetPaletteEntries", &hr, palette)) return hr;
    // entries must point to 256 entries, and only palette numbers up to 0xFFFF are accepted.
    if (entries == nullptr || palette > 0xFFFF) return D3DERR_INVALIDCALL;
    // Without alpha palettes every entry must be opaque.
    std::array<PALETTEENTRY, 256> copy;
    const bool alpha = (caps().TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE) != 0;
    // Entries are checked and copied into a local array first, so a non-opaque entry found part
    // way rejects the call and leaves any stored palette untouched.
    for (int i = 0; i < 256; ++i) {
        if (!alpha && entries[i].peFlags != 0xFF) return D3DERR_INVALIDCALL;
        copy[i] = entries[i];
    }
    // Replaces the whole palette and moves paletteVersion, so decoded P8 data is rebuilt.
    state_.palettes[palette] = copy;
    ++state_.paletteVersion;
    return D3D_OK;
}

HRESULT Device::GetPaletteEntries(UINT palette, PALETTEENTRY* entries) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetPaletteEntries", &hr, palette)) return hr;
    auto it = state_.palettes.find(palette);
    if (entries == nullptr || it == state_.palettes.end()) return D3DERR_INVALIDCALL;
    // Writes exactly 256 entries into the caller's array; a palette that was never set fails.
    std::copy(it->second.begin(), it->second.end(), entries);
    return D3D_OK;
}

HRESULT Device::SetCurrentTexturePalette(UINT palette) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetCurrentTexturePalette", &hr, palette)) return hr;
    if (palette > 0xFFFF) return D3DERR_INVALIDCALL;
    if (state_.currentPalette != palette) ++state_.paletteVersion;  // P8 copies follow
    state_.currentPalette = palette;
    return D3D_OK;
}

HRESULT Device::GetCurrentTexturePalette(UINT* palette) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetCurrentTexturePalette", &hr)) return hr;
    if (palette == nullptr) return D3DERR_INVALIDCALL;
    *palette = state_.currentPalette;
    return D3D_OK;
}

}  // namespace qfd3d9
