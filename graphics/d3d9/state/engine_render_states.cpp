// Engine render states over the driver's state caches. Render states go
// through the deferred cache; sampler states are sent at once.
#include "graphics/d3d9/state/engine_render_states.h"

#include <cstring>

#include "graphics/core/textures/texture.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/rasters/raster.h"
#include "graphics/d3d9/state/state_cache.h"

namespace {

// One texture stage in engine terms. The address values are engine codes 1 to 4, which equal the
// Direct3D numbers, and filterMode indexes kFilters. raster is compared by pointer to skip
// repeated SetTexture calls.
struct StageState {
    QfRaster* raster;
    uint32_t addressU;
    uint32_t addressV;
    uint32_t filterMode;
    uint32_t borderColour;
};

// shadeMode, cullMode and fogType hold engine codes that index kShade, kCull and kFog.
// fogDensityBits holds a float's bits. The other numeric fields hold the Direct3D numbers
// themselves.
struct EngineStates {
    StageState stages[qfD3D9STAGECOUNT];
    uint32_t zTest;
    uint32_t zWrite;
    uint32_t shadeMode;
    uint32_t srcBlend;
    uint32_t destBlend;
    uint32_t fogEnable;
    uint32_t fogColour;
    uint32_t fogType;
    uint32_t fogDensityBits;
    uint32_t cullMode;
    uint32_t stencilEnable;
    uint32_t stencilFail;
    uint32_t stencilZFail;
    uint32_t stencilPass;
    uint32_t stencilFunction;
    uint32_t stencilRef;
    uint32_t stencilMask;
    uint32_t stencilWriteMask;
    uint32_t alphaFunction;
    int32_t vertexAlpha;
    int32_t textureAlpha;
    int32_t alphaTestWanted;
};

// The one instance. It is all zero until QfD3D9EngineRenderStatesClear gives it its defaults.
EngineStates states{};

constexpr uint32_t kOne = 0x3F800000u;  // 1.0f

struct FilterPair {
    D3DTEXTUREFILTERTYPE minMag;
    D3DTEXTUREFILTERTYPE mip;
};
// The index is the engine filter mode. For example, mode 4 gives linear min/mag filtering with
// point mip filtering. FilterModeSet refuses modes above 6.
constexpr FilterPair kFilters[7] = {
    {D3DTEXF_NONE, D3DTEXF_NONE},     {D3DTEXF_POINT, D3DTEXF_NONE},
    {D3DTEXF_LINEAR, D3DTEXF_NONE},   {D3DTEXF_POINT, D3DTEXF_POINT},
    {D3DTEXF_LINEAR, D3DTEXF_POINT},  {D3DTEXF_POINT, D3DTEXF_LINEAR},
    {D3DTEXF_LINEAR, D3DTEXF_LINEAR},
};
// Entry 0 is never used: InRange refuses 0, and callers check the range before indexing. For
// example, cull code 3 maps to D3DCULL_CCW.
constexpr DWORD kCull[4] = {0, D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
constexpr DWORD kShade[3] = {0, D3DSHADE_FLAT, D3DSHADE_GOURAUD};
constexpr DWORD kFog[4] = {0, D3DFOG_LINEAR, D3DFOG_EXP, D3DFOG_EXP2};

// Engine values 1..last map to the same Direct3D numbers (blend, address,
// stencil operation, compare); the rest of the tables are above.
bool InRange(uint32_t value, uint32_t last) { return value >= 1 && value <= last; }

DWORD Bool(bool on) { return on ? TRUE : FALSE; }

bool FogTable() {
    const DWORD both = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG;
    return (QfD3D9Device.caps.RasterCaps & both) == both;
}

// type is an engine fog type from 1 to 3. The same caps test as the defaults decides whether it
// goes to table or vertex fog, and the other mode gets NONE.
void FogModesSend(uint32_t type) {
    const bool table = FogTable();
    QfD3D9RenderStateSet(D3DRS_FOGTABLEMODE, table ? kFog[type] : D3DFOG_NONE);
    QfD3D9RenderStateSet(D3DRS_FOGVERTEXMODE, table ? D3DFOG_NONE : kFog[type]);
}

// Depth stays enabled while either flag is on. With the test off the compare becomes ALWAYS, so
// writes still happen. Example: zTest 0, zWrite 1 sends ZENABLE TRUE, ZFUNC ALWAYS and
// ZWRITEENABLE TRUE.
void DepthSend() {
    QfD3D9RenderStateSet(D3DRS_ZENABLE, Bool(states.zTest || states.zWrite));
    QfD3D9RenderStateSet(D3DRS_ZFUNC, states.zTest ? D3DCMP_LESSEQUAL : D3DCMP_ALWAYS);
    QfD3D9RenderStateSet(D3DRS_ZWRITEENABLE, Bool(states.zWrite != 0));
}

// mode must be 0 to 6. FilterModeSet checks it, and the resend uses a value that has already been
// checked.
void FilterSend(DWORD stage, uint32_t mode) {
    QfD3D9SamplerStateSet(stage, D3DSAMP_MINFILTER, kFilters[mode].minMag);
    QfD3D9SamplerStateSet(stage, D3DSAMP_MAGFILTER, kFilters[mode].minMag);
    QfD3D9SamplerStateSet(stage, D3DSAMP_MIPFILTER, kFilters[mode].mip);
}

// Blending follows the two alpha flags; when it turns, the alpha test turns
// with it (to the wanted test when on).
void BlendingFollow() {
    // Blending is wanted while either vertex alpha or stage 0's texture alpha is on. The current
    // value is read back from the render-state cache.
    const bool on = states.vertexAlpha || states.textureAlpha;
    DWORD blending = FALSE;
    QfD3D9RenderStateGet(D3DRS_ALPHABLENDENABLE, &blending);
    // If blending does not change, the alpha test is also left alone. While blending stays on,
    // AlphaFunctionSet is what keeps the test in step. Example: vertexAlpha 0, textureAlpha newly
    // 1, blending FALSE sends blending TRUE and the test TRUE if a test is wanted.
    if ((blending != FALSE) == on) return;
    QfD3D9RenderStateSet(D3DRS_ALPHABLENDENABLE, Bool(on));
    QfD3D9RenderStateSet(D3DRS_ALPHATESTENABLE, Bool(on && states.alphaTestWanted));
}

bool RasterHasAlpha(QfRaster* raster) {
    // Alpha is judged from the top raster's extension. A null raster has none.
    return raster != nullptr && QfD3D9RasterExtGet(QfD3D9TopRaster(raster))->hasAlpha != 0;
}

uint32_t DefaultFilter() {
    // 2 and 1 are kFilters indices: linear or point with no mip filtering, the same as the
    // defaults that are sent.
    return (QfD3D9Device.caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR) ? 2 : 1;
}

bool ValidStage(int32_t stage) { return stage >= 0 && stage < qfD3D9STAGECOUNT; }

// Values 1 to 4 go to the device unchanged as address modes. Nothing is sent when the kept value
// already matches. Callers pass a stage that has already been checked.
int32_t AddressSet(int32_t stage, bool u, uint32_t value) {
    if (!InRange(value, 4)) return 0;
    StageState& s = states.stages[stage];
    uint32_t& kept = u ? s.addressU : s.addressV;
    if (kept == value) return 1;
    kept = value;
    QfD3D9SamplerStateSet(static_cast<DWORD>(stage), u ? D3DSAMP_ADDRESSU : D3DSAMP_ADDRESSV, value);
    return 1;
}

int32_t FilterModeSet(int32_t stage, uint32_t mode) {
    // Negative modes are refused by the callers before the conversion to unsigned.
    if (mode > 6) return 0;
    StageState& s = states.stages[stage];
    if (s.filterMode == mode) return 1;
    s.filterMode = mode;
    FilterSend(static_cast<DWORD>(stage), mode);
    return 1;
}

// A kept value sent through a translation table; values the table does not
// hold are refused.
int32_t TableSet(uint32_t* kept, uint32_t value, uint32_t last, D3DRENDERSTATETYPE state, DWORD mapped) {
    // The mapped value is worked out by the caller before this check. For table lookups the caller
    // must check the range first, as the shade and cull cases do.
    if (!InRange(value, last)) return 0;
    if (*kept == value) return 1;
    *kept = value;
    QfD3D9RenderStateSet(state, mapped);
    return 1;
}

// No range check: any value is kept and sent as it is.
int32_t PlainSet(uint32_t* kept, uint32_t value, D3DRENDERSTATETYPE state) {
    if (*kept == value) return 1;
    *kept = value;
    QfD3D9RenderStateSet(state, value);
    return 1;
}

int32_t FogEnableSet(uint32_t on) {
    if (on) {
        const DWORD fogCaps = D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE;
        // Enabling fog on a device with neither fog cap still answers 1, but nothing is kept or
        // sent, so get keeps reporting 0.
        if ((QfD3D9Device.caps.RasterCaps & fogCaps) == 0 || states.fogEnable == 1) return 1;
        states.fogEnable = 1;
        QfD3D9RenderStateSet(D3DRS_FOGENABLE, TRUE);
    } else if (states.fogEnable != 0) {
        states.fogEnable = 0;
        QfD3D9RenderStateSet(D3DRS_FOGENABLE, FALSE);
    }
    return 1;
}

int32_t AlphaFunctionSet(uint32_t value) {
    if (!InRange(value, 8)) return 0;
    // Any compare other than ALWAYS counts as a wanted test. This is kept even while blending is
    // off, so BlendingFollow can apply it later.
    states.alphaTestWanted = value != D3DCMP_ALWAYS;
    if (states.alphaFunction != value) {
        states.alphaFunction = value;
        QfD3D9RenderStateSet(D3DRS_ALPHAFUNC, value);
    }
    // The alpha test is changed here only while blending is on. With blending off, the test stays
    // off until blending turns on.
    DWORD blending = FALSE;
    QfD3D9RenderStateGet(D3DRS_ALPHABLENDENABLE, &blending);
    if (blending) QfD3D9RenderStateSet(D3DRS_ALPHATESTENABLE, Bool(states.alphaTestWanted != 0));
    return 1;
}

}  // namespace

// The defaults match what EngineLevelDefaultsSend sends: blend 5 and 6 are SRCALPHA and
// INVSRCALPHA, alpha function 5 is GREATER, stencil function 8 is ALWAYS, and shade 2 and cull 2
// index GOURAUD and CW. Rasters, fog and both alpha flags start off.
void QfD3D9EngineRenderStatesClear() {
    states = EngineStates{};
    const uint32_t filter = DefaultFilter();
    for (StageState& s : states.stages) s = StageState{nullptr, 1, 1, filter, 0xFF000000u};
    states.zTest = 1;
    states.zWrite = 1;
    states.shadeMode = 2;
    states.srcBlend = 5;
    states.destBlend = 6;
    states.fogType = 1;
    states.fogDensityBits = kOne;
    states.cullMode = 2;
    states.stencilFail = 1;
    states.stencilZFail = 1;
    states.stencilPass = 1;
    states.stencilFunction = 8;
    states.stencilMask = 0xFFFFFFFFu;
    states.stencilWriteMask = 0xFFFFFFFFu;
    states.alphaFunction = 5;
    states.alphaTestWanted = 1;
}

void QfD3D9EngineRenderStatesResend() {
    // Every kept value goes through the set calls again, so after the deferred cache was emptied
    // each one is queued anew.
    QfD3D9RenderStateSet(D3DRS_FOGDENSITY, states.fogDensityBits);
    QfD3D9RenderStateSet(D3DRS_FOGENABLE, Bool(states.fogEnable != 0));
    FogModesSend(states.fogType);
    QfD3D9RenderStateSet(D3DRS_FOGCOLOR, states.fogColour);
    QfD3D9RenderStateSet(D3DRS_SHADEMODE, kShade[states.shadeMode]);
    DepthSend();
    QfD3D9RenderStateSet(D3DRS_STENCILENABLE, Bool(states.stencilEnable != 0));
    QfD3D9RenderStateSet(D3DRS_STENCILFAIL, states.stencilFail);
    QfD3D9RenderStateSet(D3DRS_STENCILZFAIL, states.stencilZFail);
    QfD3D9RenderStateSet(D3DRS_STENCILPASS, states.stencilPass);
    QfD3D9RenderStateSet(D3DRS_STENCILFUNC, states.stencilFunction);
    QfD3D9RenderStateSet(D3DRS_STENCILREF, states.stencilRef);
    QfD3D9RenderStateSet(D3DRS_STENCILMASK, states.stencilMask);
    QfD3D9RenderStateSet(D3DRS_STENCILWRITEMASK, states.stencilWriteMask);
    IDirect3DDevice9* device = QfD3D9Device.device;
    for (DWORD stage = 0; stage < static_cast<DWORD>(qfD3D9STAGECOUNT); ++stage) {
        const StageState& s = states.stages[stage];
        // Every stage is left without a texture while its kept raster stays as it was. Because of
        // this, QfD3D9StageRastersForgetAll must have run first; otherwise setting the same raster
        // again would match and skip SetTexture.
        if (device != nullptr) device->SetTexture(stage, nullptr);
        FilterSend(stage, s.filterMode);
        QfD3D9SamplerStateSet(stage, D3DSAMP_ADDRESSU, s.addressU);
        QfD3D9SamplerStateSet(stage, D3DSAMP_ADDRESSV, s.addressV);
        QfD3D9SamplerStateSet(stage, D3DSAMP_BORDERCOLOR, s.borderColour);
        QfD3D9SamplerStateSet(stage, D3DSAMP_MAXANISOTROPY, 1);
        if (stage > 0) {
            QfD3D9TextureStageStateSet(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
            QfD3D9TextureStageStateSet(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
    }
    QfD3D9RenderStateSet(D3DRS_SRCBLEND, states.srcBlend);
    QfD3D9RenderStateSet(D3DRS_DESTBLEND, states.destBlend);
    QfD3D9RenderStateSet(D3DRS_ALPHAFUNC, states.alphaFunction);
    // Blending follows vertex alpha alone here, because texture alpha was cleared along with the
    // stage rasters. The test is on when blending is on and the function is not ALWAYS.
    QfD3D9RenderStateSet(D3DRS_ALPHABLENDENABLE, Bool(states.vertexAlpha != 0));
    QfD3D9RenderStateSet(D3DRS_ALPHATESTENABLE,
                         Bool(states.vertexAlpha && states.alphaFunction != D3DCMP_ALWAYS));
    QfD3D9RenderStateSet(D3DRS_LIGHTING, FALSE);
    QfD3D9RenderStateSet(D3DRS_CULLMODE, kCull[states.cullMode]);
}

void QfD3D9StageRastersForgetAll() {
    for (StageState& s : states.stages) s.raster = nullptr;
    // Texture alpha is cleared with the rasters, but blending is not re-evaluated here.
    states.textureAlpha = 0;
}

void QfD3D9StageRasterForget(const QfRaster* raster) {
    for (int32_t stage = 0; stage < qfD3D9STAGECOUNT; ++stage) {
        // Every stage holding the raster is cleared. If stage 0 loses a raster with alpha,
        // blending may turn off.
        if (states.stages[stage].raster == raster) {
            states.stages[stage].raster = nullptr;
            if (stage == 0 && states.textureAlpha) {
                states.textureAlpha = 0;
                BlendingFollow();
            }
        }
    }
}

int32_t QfD3D9StageRasterSet(QfRaster* raster, int32_t stage) {
    if (!ValidStage(stage)) return 0;
    // Stage 0 works out texture alpha before the equality check, so setting the same raster again
    // still re-evaluates blending. Blending follows only while vertex alpha is off, because vertex
    // alpha alone keeps it on.
    if (stage == 0) {
        states.textureAlpha = RasterHasAlpha(raster);
        if (!states.vertexAlpha) BlendingFollow();
    }
    StageState& s = states.stages[stage];
    if (s.raster == raster) return 1;
    s.raster = raster;
    IDirect3DDevice9* device = QfD3D9Device.device;
    // With no device the raster is still kept and 1 is returned, but nothing is sent.
    if (device == nullptr) return 1;
    QfD3D9RasterExt* ext = raster != nullptr ? QfD3D9RasterExtGet(QfD3D9TopRaster(raster)) : nullptr;
    device->SetTexture(static_cast<DWORD>(stage),
                       ext != nullptr ? static_cast<IDirect3DBaseTexture9*>(ext->resource) : nullptr);
    // If the raster's extension has a palette, that palette's number becomes the current texture
    // palette.
    if (ext != nullptr && ext->palette != nullptr) device->SetCurrentTexturePalette(ext->palette->number);
    return 1;
}

QfRaster* QfD3D9StageRasterGet(int32_t stage) { return ValidStage(stage) ? states.stages[stage].raster : nullptr; }

int32_t QfD3D9StageTextureSet(QfTexture* texture, int32_t stage) {
    if (!ValidStage(stage)) return 0;
    StageState& s = states.stages[stage];
    // A null texture clears stage 0's texture alpha, and the device is called only if the stage
    // held a raster.
    if (texture == nullptr) {
        if (stage == 0 && states.textureAlpha) {
            states.textureAlpha = 0;
            BlendingFollow();
        }
        if (s.raster != nullptr) {
            s.raster = nullptr;
            if (QfD3D9Device.device != nullptr) QfD3D9Device.device->SetTexture(static_cast<DWORD>(stage), nullptr);
        }
        return 1;
    }
    // The low nibble is U and the rest is V. Example: 0x21 gives U 1 and V 2.
    const uint32_t u = texture->addressing & 0x0F;
    const uint32_t v = texture->addressing >> 4;
    // A texture's own bytes outside the tables leave the stage's value.
    if (InRange(u, 4)) AddressSet(stage, true, u);
    if (InRange(v, 4)) AddressSet(stage, false, v);
    // The result is ignored, so a mode above 6 leaves the stage's filter unchanged without failing
    // the call.
    FilterModeSet(stage, texture->filterMode);
    return QfD3D9StageRasterSet(texture->raster, stage);
}

int32_t QfD3D9VertexAlphaSet(int32_t on) {
    // Texture alpha alone keeps blending on, so blending is re-evaluated only when it is off.
    states.vertexAlpha = on != 0;
    if (!states.textureAlpha) BlendingFollow();
    return 1;
}

int32_t QfD3D9VertexAlphaGet() { return states.vertexAlpha; }

int32_t QfD3D9TextureFilterModeSet(int32_t mode) {
    return mode < 0 ? 0 : FilterModeSet(0, static_cast<uint32_t>(mode));
}

int32_t QfD3D9SrcBlendSet(int32_t blend) {
    const auto value = static_cast<uint32_t>(blend);
    // Engine blend codes 1 to 11 are the Direct3D blend numbers and are passed on unchanged.
    return TableSet(&states.srcBlend, value, 11, D3DRS_SRCBLEND, value);
}

int32_t QfD3D9DestBlendSet(int32_t blend) {
    const auto value = static_cast<uint32_t>(blend);
    return TableSet(&states.destBlend, value, 11, D3DRS_DESTBLEND, value);
}

int32_t QfD3D9DeviceRenderStateSet(int32_t state, void* argument) {
    // Every value except the raster and fog density arrives as the low 32 bits of the pointer.
    const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
    switch (state) {
        case qfRSTEXTURERASTER: return QfD3D9StageRasterSet(static_cast<QfRaster*>(argument), 0);
        case qfRSTEXTUREADDRESS:
            // Both sets always run because & does not short-circuit. The range is checked first,
            // so both succeed.
            return InRange(value, 4) ? AddressSet(0, true, value) & AddressSet(0, false, value) : 0;
        case qfRSTEXTUREADDRESSU: return AddressSet(0, true, value);
        case qfRSTEXTUREADDRESSV: return AddressSet(0, false, value);
        // Perspective is not stored or sent. The call answers whether the value is non-zero.
        case qfRSTEXTUREPERSPECTIVE: return value != 0;
        case qfRSZTESTENABLE:
        case qfRSZWRITEENABLE: {
            uint32_t& kept = state == qfRSZTESTENABLE ? states.zTest : states.zWrite;
            const uint32_t on = value != 0;
            if (kept != on) {
                kept = on;
                DepthSend();
            }
            return 1;
        }
        case qfRSSHADEMODE:
            // The range is checked before kShade is indexed, because the mapped argument is
            // evaluated before TableSet's own check.
            return InRange(value, 2) ? TableSet(&states.shadeMode, value, 2, D3DRS_SHADEMODE, kShade[value]) : 0;
        case qfRSTEXTUREFILTER: return QfD3D9TextureFilterModeSet(static_cast<int32_t>(value));
        case qfRSSRCBLEND: return QfD3D9SrcBlendSet(static_cast<int32_t>(value));
        case qfRSDESTBLEND: return QfD3D9DestBlendSet(static_cast<int32_t>(value));
        case qfRSVERTEXALPHAENABLE: return QfD3D9VertexAlphaSet(value != 0);
        // The border colour is kept and sent for stage 0 only.
        case qfRSBORDERCOLOR: {
            StageState& s = states.stages[0];
            if (s.borderColour != value) {
                s.borderColour = value;
                QfD3D9SamplerStateSet(0, D3DSAMP_BORDERCOLOR, value);
            }
            return 1;
        }
        case qfRSFOGENABLE: return FogEnableSet(value != 0);
        case qfRSFOGCOLOR: return PlainSet(&states.fogColour, value, D3DRS_FOGCOLOR);
        case qfRSFOGTYPE:
            if (!InRange(value, 3)) return 0;
            if (states.fogType != value) {
                states.fogType = value;
                FogModesSend(value);
            }
            return 1;
        case qfRSFOGDENSITY: {
            // The argument is the address of a float. Its bits are copied and compared exactly, so
            // -0.0 and 0.0 count as different.
            if (argument == nullptr) return 0;
            uint32_t bits = 0;
            std::memcpy(&bits, argument, sizeof bits);
            return PlainSet(&states.fogDensityBits, bits, D3DRS_FOGDENSITY);
        }
        case qfRSCULLMODE:
            return InRange(value, 3) ? TableSet(&states.cullMode, value, 3, D3DRS_CULLMODE, kCull[value]) : 0;
        case qfRSSTENCILENABLE: return PlainSet(&states.stencilEnable, value, D3DRS_STENCILENABLE);
        case qfRSSTENCILFAIL: return TableSet(&states.stencilFail, value, 8, D3DRS_STENCILFAIL, value);
        case qfRSSTENCILZFAIL: return TableSet(&states.stencilZFail, value, 8, D3DRS_STENCILZFAIL, value);
        case qfRSSTENCILPASS: return TableSet(&states.stencilPass, value, 8, D3DRS_STENCILPASS, value);
        case qfRSSTENCILFUNCTION: return TableSet(&states.stencilFunction, value, 8, D3DRS_STENCILFUNC, value);
        case qfRSSTENCILFUNCTIONREF: return PlainSet(&states.stencilRef, value, D3DRS_STENCILREF);
        case qfRSSTENCILFUNCTIONMASK: return PlainSet(&states.stencilMask, value, D3DRS_STENCILMASK);
        case qfRSSTENCILFUNCTIONWRITEMASK:
            return PlainSet(&states.stencilWriteMask, value, D3DRS_STENCILWRITEMASK);
        case qfRSALPHATESTFUNCTION: return AlphaFunctionSet(value);
        // The alpha reference is not kept here. It goes only to the render-state cache, and get
        // reads it back from there.
        case qfRSALPHATESTFUNCTIONREF: QfD3D9RenderStateSet(D3DRS_ALPHAREF, value); return 1;
        default: return 0;
    }
}

int32_t QfD3D9DeviceRenderStateGet(int32_t state, void* out) {
    if (out == nullptr) return 0;
    uint32_t value = 0;
    int32_t answer = 1;
    const StageState& s0 = states.stages[0];
    switch (state) {
        case qfRSTEXTURERASTER:
            // The one pointer-sized answer.
            *static_cast<QfRaster**>(out) = s0.raster;
            return 1;
        case qfRSTEXTUREADDRESS:
            // Separate U and V values answer 0 and write 0. Example: U 1 and V 2 returns 0 with
            // value 0.
            answer = s0.addressU == s0.addressV;
            value = answer ? s0.addressU : 0;
            break;
        case qfRSTEXTUREADDRESSU: value = s0.addressU; break;
        case qfRSTEXTUREADDRESSV: value = s0.addressV; break;
        case qfRSZTESTENABLE: value = states.zTest; break;
        case qfRSSHADEMODE: value = states.shadeMode; break;
        case qfRSZWRITEENABLE: value = states.zWrite; break;
        case qfRSTEXTUREFILTER: value = s0.filterMode; break;
        case qfRSSRCBLEND: value = states.srcBlend; break;
        case qfRSDESTBLEND: value = states.destBlend; break;
        case qfRSVERTEXALPHAENABLE: value = static_cast<uint32_t>(states.vertexAlpha); break;
        case qfRSBORDERCOLOR: value = s0.borderColour; break;
        case qfRSFOGENABLE: value = states.fogEnable; break;
        case qfRSFOGCOLOR: value = states.fogColour; break;
        case qfRSFOGTYPE: value = states.fogType; break;
        case qfRSFOGDENSITY: value = states.fogDensityBits; break;
        case qfRSCULLMODE: value = states.cullMode; break;
        case qfRSSTENCILENABLE: value = states.stencilEnable; break;
        case qfRSSTENCILFAIL: value = states.stencilFail; break;
        case qfRSSTENCILZFAIL: value = states.stencilZFail; break;
        case qfRSSTENCILPASS: value = states.stencilPass; break;
        case qfRSSTENCILFUNCTION: value = states.stencilFunction; break;
        case qfRSSTENCILFUNCTIONREF: value = states.stencilRef; break;
        case qfRSSTENCILFUNCTIONMASK: value = states.stencilMask; break;
        case qfRSSTENCILFUNCTIONWRITEMASK: value = states.stencilWriteMask; break;
        case qfRSALPHATESTFUNCTION: value = states.alphaFunction; break;
        case qfRSALPHATESTFUNCTIONREF: {
            DWORD ref = 0;
            QfD3D9RenderStateGet(D3DRS_ALPHAREF, &ref);
            value = ref;
            break;
        }
        default: return 0;
    }
    // Every answer except the raster writes exactly 32 bits.
    std::memcpy(out, &value, sizeof value);
    return answer;
}
