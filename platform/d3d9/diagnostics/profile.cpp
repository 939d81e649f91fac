/*
 * Builds the hardware profiles the driver reports. DefaultAdapter assembles one capable adapter
 * from DefaultCaps, AddModes and fixed format lists, each named profile copies it and changes a
 * few caps or lists, and Single wraps one adapter into a Profile. The selected profile lives in
 * one static unique_ptr: ProfileSelect replaces it with a copy, and ProfileCurrent creates the
 * default on first use. Direct3DCreate9 reads ProfileCurrent and the Direct3D object copies it, so
 * a selection affects only objects created after it.
 */
#include "platform/d3d9/diagnostics/profile.h"

#include <algorithm>
#include <memory>

namespace qfd3d9 {
namespace {

// Starts from a value-initialised structure, so every field and bit not assigned below stays zero;
// DevCaps, for one, lacks D3DDEVCAPS_PUREDEVICE, which CreateDevice requires for a pure device.
D3DCAPS9 DefaultCaps() {
    D3DCAPS9 c{};
    c.DeviceType = D3DDEVTYPE_HAL;
    c.Caps2 = D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_FULLSCREENGAMMA;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION |
                D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_EXECUTESYSTEMMEMORY;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                          D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP;
    // What the rasteriser does: table fog from w (not z), range fog, no LOD
    // bias. Dithering is accepted and ignored.
    c.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX |
                   D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_FOGRANGE |
                   D3DPRASTERCAPS_COLORPERSPECTIVE | D3DPRASTERCAPS_SCISSORTEST;
    const DWORD cmp = 0xFF;  // all eight comparisons
    c.ZCmpCaps = cmp;
    c.AlphaCmpCaps = cmp;
    c.SrcBlendCaps = 0x1FFF;
    c.DestBlendCaps = 0x1FFF;
    c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                  D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA |
                    D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_CUBEMAP |
                    D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    const DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                          D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                          D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c.TextureFilterCaps = filters;
    c.CubeTextureFilterCaps = filters;
    c.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                              D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR |
                           D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER |
                           D3DPTADDRESSCAPS_INDEPENDENTUV;
    // Textures up to 2048 texels on a side; ProfilePow2 lowers both limits to 256.
    c.MaxTextureWidth = 2048;
    c.MaxTextureHeight = 2048;
    c.MaxTextureRepeat = 8192;
    c.MaxTextureAspectRatio = 2048;
    c.MaxAnisotropy = 1;
    c.MaxVertexW = 1.0e10f;
    c.GuardBandLeft = -8192.0f;
    c.GuardBandTop = -8192.0f;
    c.GuardBandRight = 8192.0f;
    c.GuardBandBottom = 8192.0f;
    c.StencilCaps = 0xFF;
    c.FVFCaps = 8;  // eight texture-coordinate sets, no point sizes
    // Every operation but pre-modulation and bump mapping.
    c.TextureOpCaps = 0x03FFFFFF & ~static_cast<DWORD>(D3DTEXOPCAPS_PREMODULATE | D3DTEXOPCAPS_BUMPENVMAP |
                                                        D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 |
                             D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_POSITIONALLIGHTS |
                             D3DVTXPCAPS_LOCALVIEWER;
    c.MaxActiveLights = 8;
    // No user clip planes and no vertex blending in the vertex stage.
    c.MaxUserClipPlanes = 0;
    c.MaxVertexBlendMatrices = 0;
    c.MaxPointSize = 1.0f;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFF;
    c.MaxStreams = 16;
    c.MaxStreamStride = 255;
    // Vertex shaders at 2.0 while pixel shaders stay at 1.1; ProfileVs11 lowers and ProfileLegacy
    // clears these versions.
    c.VertexShaderVersion = D3DVS_VERSION(2, 0);
    c.MaxVertexShaderConst = 256;
    // Programs with loops run at most this many instructions per vertex (the
    // interpreter's budget, the least a version 2 device may report).
    c.MaxVShaderInstructionsExecuted = 65536;
    c.PixelShaderVersion = D3DPS_VERSION(1, 1);
    c.PixelShader1xMaxValue = 1.0f;
    c.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    c.NumberOfAdaptersInGroup = 1;
    c.DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N |
                  D3DDTCAPS_USHORT2N | D3DDTCAPS_USHORT4N | D3DDTCAPS_UDEC3 | D3DDTCAPS_DEC3N;
    c.NumSimultaneousRTs = 1;
    // Base vs_2_0 temporaries; ProfileVs2x raises this to 16 and adds flow control and
    // predication.
    c.VS20Caps.NumTemps = 12;
    return c;
}

// Appends each of three sizes at 60 and 75 Hz, smallest first, then repeats 800 x 600 at 60 Hz.
// That makes seven modes per call, in the order GetAdapterModeCount and EnumAdapterModes report
// them.
void AddModes(std::vector<D3DDISPLAYMODE>* modes, D3DFORMAT format) {
    const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}};
    for (const auto& size : sizes) {
        // Fields are width, height, refresh rate and format, in that order.
        for (UINT refresh : {60u, 75u}) modes->push_back({size[0], size[1], refresh, format});
    }
    // A repeat, as drivers report: the driver must drop it.
    modes->push_back({800, 600, 60, format});
}

// The default adapter lists 14 modes, the seven R5G6B5 ones before the seven X8R8G8B8 ones, and a
// 1024 x 768 X8R8G8B8 desktop.
AdapterProfile DefaultAdapter() {
    AdapterProfile a;
    a.description = "Skirmhold Software Rasteriser";
    a.vendorId = 0x1234;
    a.deviceId = 0x0001;
    a.caps = DefaultCaps();
    a.desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    AddModes(&a.modes, D3DFMT_R5G6B5);
    AddModes(&a.modes, D3DFMT_X8R8G8B8);
    // L8 is a texture format only: it is absent from the render-target and back-buffer lists, so
    // conversions and depth matches that target it fail.
    a.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5,
                        D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_L8};
    a.renderTargetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                             D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};
    a.depthFormats = {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32};
    a.depthTextureFormats = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32, D3DFMT_D24S8};
    a.autoGenFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                        D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};
    // A4R4G4B4 may be a render target but not a back buffer.
    a.backBufferFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                           D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5};
    return a;
}

// Wraps one adapter into a named profile; every profile except the two-adapter one is built this
// way.
Profile Single(const std::string& name, const AdapterProfile& adapter) {
    Profile p;
    p.name = name;
    p.adapters.push_back(adapter);
    return p;
}

// Null until the first ProfileSelect or ProfileCurrent; replacing it destroys the previous
// profile.
std::unique_ptr<Profile>& Current() {
    static std::unique_ptr<Profile> current;
    return current;
}

}  // namespace

Profile ProfileDefault() { return Single("default", DefaultAdapter()); }

Profile ProfileLegacy() {
    AdapterProfile a = DefaultAdapter();
    a.description = "Skirmhold Legacy Rasteriser";
    // Without HWTRANSFORMANDLIGHT, CreateDevice accepts only software vertex processing on this
    // adapter.
    a.caps.DevCaps &= ~static_cast<DWORD>(D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE);
    a.caps.VertexShaderVersion = 0;
    a.caps.PixelShaderVersion = 0;
    a.caps.MaxVertexShaderConst = 0;
    a.caps.DeclTypes = 0;
    a.caps.DevCaps2 = 0;
    a.caps.MaxStreams = 1;
    a.caps.MaxTextureBlendStages = 2;
    a.caps.MaxSimultaneousTextures = 2;
    a.caps.Caps2 &= ~static_cast<DWORD>(D3DCAPS2_CANAUTOGENMIPMAP);
    // Clearing the auto-gen list along with the CANAUTOGENMIPMAP cap keeps the two consistent;
    // ProfileNoAutoGen does the same.
    a.autoGenFormats.clear();
    // 32 << 20 is 33,554,432 bytes (32 MiB), in place of the default 256 MiB.
    a.textureMemory = 32u << 20;
    return Single("legacy", a);
}

Profile ProfileVs11() {
    AdapterProfile a = DefaultAdapter();
    // Only the vertex shader version, its constant count and the declaration types change; pixel
    // shaders stay at 1.1.
    a.caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    a.caps.MaxVertexShaderConst = 96;
    a.caps.DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UDEC3 | D3DDTCAPS_DEC3N;
    return Single("vs11", a);
}

Profile ProfileVs2x() {
    AdapterProfile a = DefaultAdapter();
    a.description = "Skirmhold Software Rasteriser 2.x";
    // Only VS20Caps fields change; the vertex shader version stays 2.0.
    a.caps.VS20Caps.DynamicFlowControlDepth = 24;
    a.caps.VS20Caps.NumTemps = 16;
    a.caps.VS20Caps.StaticFlowControlDepth = 4;
    a.caps.VS20Caps.Caps = D3DVS20CAPS_PREDICATION;
    return Single("vs2x", a);
}

Profile Profile16BitDesktop() {
    AdapterProfile a = DefaultAdapter();
    // Only the desktop format changes; the full-screen mode list still holds both formats.
    a.desktop = {1024, 768, 60, D3DFMT_R5G6B5};
    return Single("16-bit desktop", a);
}

Profile ProfilePalette() {
    AdapterProfile a = DefaultAdapter();
    a.caps.TextureCaps |= D3DPTEXTURECAPS_ALPHAPALETTE;
    // P8 joins the texture list only, not the render-target or back-buffer lists.
    a.textureFormats.push_back(D3DFMT_P8);
    return Single("palette", a);
}

Profile ProfileNoAutoGen() {
    AdapterProfile a = DefaultAdapter();
    a.caps.Caps2 &= ~static_cast<DWORD>(D3DCAPS2_CANAUTOGENMIPMAP);
    a.autoGenFormats.clear();
    return Single("no autogen", a);
}

Profile ProfileExtraFormats() {
    AdapterProfile a = DefaultAdapter();
    // Compressed formats join the texture list only, so they cannot be render targets or
    // conversion targets.
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5}) {
        a.textureFormats.push_back(f);
    }
    // The two extra depth formats then pass CheckDepthStencilMatch, but depthTextureFormats is
    // left as it was.
    a.depthFormats.push_back(D3DFMT_D15S1);
    a.depthFormats.push_back(D3DFMT_D24X4S4);
    return Single("extra formats", a);
}

Profile ProfilePow2() {
    AdapterProfile a = DefaultAdapter();
    a.caps.TextureCaps |= D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY;
    a.caps.MaxTextureWidth = 256;
    a.caps.MaxTextureHeight = 256;
    return Single("pow2", a);
}

Profile ProfileStreamOffsetQuirk() {
    AdapterProfile a = DefaultAdapter();
    // Only the vendor and device identifiers differ from the default adapter; caps, including
    // DevCaps2, are untouched.
    a.vendorId = 0x1002;
    a.deviceId = 0x5157;
    return Single("stream-offset quirk", a);
}

Profile ProfilePointSprites() {
    AdapterProfile a = DefaultAdapter();
    a.caps.MaxPointSize = 64.0f;
    // OR-ing keeps the low bits that already report eight texture-coordinate sets.
    a.caps.FVFCaps |= D3DFVFCAPS_PSIZE;
    return Single("point sprites", a);
}

Profile ProfileTwoStages() {
    AdapterProfile a = DefaultAdapter();
    a.caps.MaxTextureBlendStages = 2;
    a.caps.MaxSimultaneousTextures = 2;
    // All other texture operations of the default adapter remain.
    a.caps.TextureOpCaps &= ~static_cast<DWORD>(D3DTEXOPCAPS_MULTIPLYADD | D3DTEXOPCAPS_MODULATE2X);
    return Single("two stages", a);
}

Profile ProfileTwoAdaptersFirstFailing() {
    Profile p;
    p.name = "two adapters";
    AdapterProfile broken = DefaultAdapter();
    broken.description = "Skirmhold Broken Adapter";
    // capsFail makes adapter 0 fail device-type, format, depth-match, caps and device-creation
    // checks with D3DERR_NOTAVAILABLE. Its identifier, modes, multisample and conversion queries
    // still answer.
    broken.capsFail = true;
    p.adapters.push_back(broken);
    AdapterProfile good = DefaultAdapter();
    good.description = "Skirmhold Second Adapter";
    // GetDeviceCaps overwrites AdapterOrdinal with the queried index anyway, while
    // MasterAdapterOrdinal 1 is passed through as set.
    good.caps.AdapterOrdinal = 1;
    good.caps.MasterAdapterOrdinal = 1;
    p.adapters.push_back(good);
    return p;
}

// Stores a copy. References returned by an earlier ProfileCurrent dangle afterwards, though
// Direct3D objects already created keep their own copies.
void ProfileSelect(const Profile& profile) { Current() = std::make_unique<Profile>(profile); }

const Profile& ProfileCurrent() {
    // Lazily installs the default profile, so a process that never selects one gets it.
    if (!Current()) Current() = std::make_unique<Profile>(ProfileDefault());
    return *Current();
}

// Linear search; an empty list contains no format.
bool ProfileHas(const std::vector<D3DFORMAT>& formats, D3DFORMAT format) {
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

}  // namespace qfd3d9
