/*
 * Fills a DeviceState with Direct3D 9's creation-time values and provides the helpers other device
 * code uses to read it. StateSetDefaults is the entry point: it resets render states, the eight
 * texture stages, every sampler slot, transforms, lights, material, viewport, scissor, palettes
 * and shader constants. It then moves every change counter forward, so anything built from the old
 * state gets rebuilt. Float render states are kept as raw bits in the DWORD array, written through
 * FloatBits and read back through RenderStateFloat. SamplerSlot maps Direct3D sampler numbers onto
 * the 21 rows of samplerStates.
 */
#include "platform/d3d9/device/device_state.h"

#include <cstring>

#include <bit>

namespace qfd3d9 {
namespace {

// Reinterprets the float's bits unchanged rather than converting the value, so 1.0f is stored as
// 0x3F800000.
DWORD FloatBits(float f) { return std::bit_cast<DWORD>(f); }

// Zeroes the whole array first, so any index not assigned below reads as 0, including numbers
// Direct3D leaves unused. Each named state then gets its creation-time value. Z testing starts on
// only when an automatic depth-stencil surface exists.
void RenderStateDefaults(std::array<DWORD, kRenderStateCount>* rs, bool depth) {
    rs->fill(0);
    auto& r = *rs;
    r[D3DRS_ZENABLE] = depth ? D3DZB_TRUE : D3DZB_FALSE;
    r[D3DRS_FILLMODE] = D3DFILL_SOLID;
    r[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    r[D3DRS_ZWRITEENABLE] = TRUE;
    r[D3DRS_ALPHATESTENABLE] = FALSE;
    r[D3DRS_LASTPIXEL] = TRUE;
    r[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    r[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    r[D3DRS_CULLMODE] = D3DCULL_CCW;
    r[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    r[D3DRS_ALPHAREF] = 0;
    r[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    r[D3DRS_DITHERENABLE] = FALSE;
    r[D3DRS_ALPHABLENDENABLE] = FALSE;
    r[D3DRS_FOGENABLE] = FALSE;
    r[D3DRS_SPECULARENABLE] = FALSE;
    r[D3DRS_FOGCOLOR] = 0;
    r[D3DRS_FOGTABLEMODE] = D3DFOG_NONE;
    // Float states hold bit patterns, and RenderStateFloat turns them back into floats.
    r[D3DRS_FOGSTART] = FloatBits(0.0f);
    r[D3DRS_FOGEND] = FloatBits(1.0f);
    r[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    r[D3DRS_RANGEFOGENABLE] = FALSE;
    r[D3DRS_STENCILENABLE] = FALSE;
    r[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    r[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    r[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    r[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    r[D3DRS_STENCILREF] = 0;
    r[D3DRS_STENCILMASK] = 0xFFFFFFFF;
    r[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    r[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    r[D3DRS_CLIPPING] = TRUE;
    r[D3DRS_LIGHTING] = TRUE;
    r[D3DRS_AMBIENT] = 0;
    r[D3DRS_FOGVERTEXMODE] = D3DFOG_NONE;
    r[D3DRS_COLORVERTEX] = TRUE;
    r[D3DRS_LOCALVIEWER] = TRUE;
    r[D3DRS_NORMALIZENORMALS] = FALSE;
    r[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    r[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    r[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    r[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    r[D3DRS_VERTEXBLEND] = D3DVBF_DISABLE;
    r[D3DRS_CLIPPLANEENABLE] = 0;
    r[D3DRS_POINTSIZE] = FloatBits(1.0f);
    r[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
    r[D3DRS_POINTSPRITEENABLE] = FALSE;
    r[D3DRS_POINTSCALEENABLE] = FALSE;
    r[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
    r[D3DRS_POINTSCALE_B] = FloatBits(0.0f);
    r[D3DRS_POINTSCALE_C] = FloatBits(0.0f);
    r[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    r[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    r[D3DRS_PATCHEDGESTYLE] = D3DPATCHEDGE_DISCRETE;
    r[D3DRS_DEBUGMONITORTOKEN] = 0;
    r[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
    r[D3DRS_INDEXEDVERTEXBLENDENABLE] = FALSE;
    r[D3DRS_COLORWRITEENABLE] = 0xF;
    r[D3DRS_TWEENFACTOR] = FloatBits(0.0f);
    r[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    r[D3DRS_POSITIONDEGREE] = D3DDEGREE_CUBIC;
    r[D3DRS_NORMALDEGREE] = D3DDEGREE_LINEAR;
    r[D3DRS_SCISSORTESTENABLE] = FALSE;
    r[D3DRS_SLOPESCALEDEPTHBIAS] = 0;
    r[D3DRS_ANTIALIASEDLINEENABLE] = FALSE;
    r[D3DRS_MINTESSELLATIONLEVEL] = FloatBits(1.0f);
    r[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.0f);
    r[D3DRS_ADAPTIVETESS_X] = FloatBits(0.0f);
    r[D3DRS_ADAPTIVETESS_Y] = FloatBits(0.0f);
    r[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.0f);
    r[D3DRS_ADAPTIVETESS_W] = FloatBits(0.0f);
    r[D3DRS_ENABLEADAPTIVETESSELLATION] = FALSE;
    r[D3DRS_TWOSIDEDSTENCILMODE] = FALSE;
    r[D3DRS_CCW_STENCILFAIL] = D3DSTENCILOP_KEEP;
    r[D3DRS_CCW_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    r[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    r[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    r[D3DRS_COLORWRITEENABLE1] = 0xF;
    r[D3DRS_COLORWRITEENABLE2] = 0xF;
    r[D3DRS_COLORWRITEENABLE3] = 0xF;
    r[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    r[D3DRS_SRGBWRITEENABLE] = 0;
    r[D3DRS_DEPTHBIAS] = 0;
    r[D3DRS_SEPARATEALPHABLENDENABLE] = FALSE;
    r[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    r[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    r[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
}

// Stage 0 modulates its texture with the current colour and passes texture alpha through, while
// every later stage starts disabled for both colour and alpha. Each stage reads the
// texture-coordinate set of its own number, so stage 3 uses set 3.
void StageDefaults(std::array<DWORD, kStageStateCount>* stage, DWORD index) {
    stage->fill(0);
    auto& s = *stage;
    s[D3DTSS_COLOROP] = index == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    s[D3DTSS_ALPHAOP] = index == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    s[D3DTSS_TEXCOORDINDEX] = index;
    s[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    s[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
}

// Every sampler starts with wrap addressing on all three axes, point magnification and
// minification, no mip filtering and an anisotropy of 1. All other entries stay 0.
void SamplerDefaults(std::array<DWORD, kSamplerStateCount>* sampler) {
    sampler->fill(0);
    auto& s = *sampler;
    s[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    s[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DSAMP_BORDERCOLOR] = 0;
    s[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    s[D3DSAMP_MAXANISOTROPY] = 1;
}

}  // namespace

// Samplers 0-15 map to themselves, and D3DDMAPSAMPLER through D3DDMAPSAMPLER + 4 map to slots
// 16-20, so D3DDMAPSAMPLER + 1 gives 17. Numbers from 16 up to D3DDMAPSAMPLER - 1, and anything
// past D3DDMAPSAMPLER + 4, give -1, which the sampler-state calls reject as an invalid call.
int SamplerSlot(DWORD sampler) {
    if (sampler < 16) return static_cast<int>(sampler);
    if (sampler >= D3DDMAPSAMPLER && sampler <= D3DDMAPSAMPLER + 4) {
        return static_cast<int>(16 + sampler - D3DDMAPSAMPLER);
    }
    return -1;
}

// Value-initialisation zeroes every element, so only the diagonal needs setting.
D3DMATRIX IdentityMatrix() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// All other fields stay zero, so a light created by enabling an unset index is a white diffuse
// light shining along +z, with no ambient or specular part.
D3DLIGHT9 DefaultLight() {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    return light;
}

// Copies the four stored bytes into a float, undoing FloatBits. renderState is not range-checked
// here, so it must be below kRenderStateCount.
float RenderStateFloat(const DeviceState& state, DWORD renderState) {
    float f;
    std::memcpy(&f, &state.renderStates[renderState], 4);
    return f;
}

void StateSetDefaults(DeviceState* state, UINT width, UINT height, bool depth) {
    RenderStateDefaults(&state->renderStates, depth);
    // Passing the stage index gives stage 0 its enabled defaults and each stage its own coordinate
    // set.
    for (DWORD i = 0; i < kStageCount; ++i) StageDefaults(&state->stageStates[i], i);
    for (auto& sampler : state->samplerStates) SamplerDefaults(&sampler);
    state->transforms.fill(IdentityMatrix());
    state->lights.clear();
    state->material = D3DMATERIAL9{};
    // The viewport covers the whole back buffer with the full 0-1 depth range, and the scissor
    // rectangle matches it.
    state->viewport = D3DVIEWPORT9{0, 0, width, height, 0.0f, 1.0f};
    state->scissor = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    state->fvf = 0;
    state->currentPalette = 0xFFFF;
    state->palettes.clear();
    // Counters move forward instead of returning to zero, so a cache stamped with any earlier
    // value sees a change and rebuilds.
    ++state->paletteVersion;
    ++state->versions.transforms;
    ++state->versions.lighting;
    ++state->versions.renderStates;
    ++state->versions.stages;
    ++state->versions.samplers;
    state->vertexConstants.fill(0.0f);
    state->pixelConstants.fill(0.0f);
}

}  // namespace qfd3d9
