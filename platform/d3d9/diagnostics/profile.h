// platform/d3d9/diagnostics/ holds call log, fault injection, strict mode,
// test hooks and hardware profiles.
//
// Test-only hardware profiles of the Direct3D 9 stand-in: the adapters the
// next Direct3DCreate9 reports, with their caps, display modes, identifiers
// and the formats each use accepts.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/d3d9_caps.h"
#include "platform/d3d9/d3d9_structs.h"

namespace qfd3d9 {

struct AdapterProfile {
    std::string description;
    DWORD vendorId = 0;
    DWORD deviceId = 0;
    bool capsFail = false;  // GetDeviceCaps fails on this adapter
    D3DCAPS9 caps{};
    D3DDISPLAYMODE desktop{};
    std::vector<D3DDISPLAYMODE> modes;  // full-screen modes, any formats, in order
    std::vector<D3DFORMAT> textureFormats;       // textures, cube textures, plain surfaces
    std::vector<D3DFORMAT> renderTargetFormats;  // RENDERTARGET usage
    std::vector<D3DFORMAT> depthFormats;         // depth-stencil surfaces
    std::vector<D3DFORMAT> depthTextureFormats;  // DEPTHSTENCIL textures
    std::vector<D3DFORMAT> autoGenFormats;       // the device generates their mips
    std::vector<D3DFORMAT> backBufferFormats;
    UINT textureMemory = 256u << 20;  // bytes of video memory for the default pool
};

struct Profile {
    std::string name;
    std::vector<AdapterProfile> adapters;
};

// The profile of a capable card: HW T&L, vs_2_0, ps_1_1, stream offsets,
// automatic mips, eight texture stages, desktop 1024 x 768 X8R8G8B8.
Profile ProfileDefault();
// No HW T&L and no shaders.
Profile ProfileLegacy();
// Vertex shaders 1.1 with the declaration types such cards had.
Profile ProfileVs11();
// Vertex shaders 2.0 with the 2.x extensions: dynamic flow control (depth
// 24), 16 temporaries, static flow control depth 4 and predication.
Profile ProfileVs2x();
// A 16-bit R5G6B5 desktop.
Profile Profile16BitDesktop();
// P8 textures with alpha palettes.
Profile ProfilePalette();
// No automatic mip generation.
Profile ProfileNoAutoGen();
// The optional formats: DXT1-DXT5 textures and the D15S1 and D24X4S4
// depth formats.
Profile ProfileExtraFormats();
// Power-of-two, square-only textures.
Profile ProfilePow2();
// An adapter whose identifiers the driver treats as unable to use stream
// offsets.
Profile ProfileStreamOffsetQuirk();
// Point sprites with sizes up to 64 and per-vertex sizes.
Profile ProfilePointSprites();
// Two texture stages without MULTIPLYADD or MODULATE2X: effects take
// several passes.
Profile ProfileTwoStages();
// Two adapters, the first of which fails GetDeviceCaps.
Profile ProfileTwoAdaptersFirstFailing();

// Selects the profile the next Direct3DCreate9 reports.
void ProfileSelect(const Profile& profile);
const Profile& ProfileCurrent();

bool ProfileHas(const std::vector<D3DFORMAT>& formats, D3DFORMAT format);

}  // namespace qfd3d9
