// platform/d3d9/device/ holds the Direct3D object and the device, its state,
// bindings, draws and surface operations.
//
// Every piece of device state that is a plain value, with Direct3D 9's
// defaults. Bindings of objects live in the device.
#pragma once

#include <array>
#include <map>

#include "platform/d3d9/d3d9_interfaces.h"

namespace qfd3d9 {

constexpr DWORD kRenderStateCount = 256;
constexpr DWORD kStageCount = 8;
constexpr DWORD kStageStateCount = 33;
// Samplers 0-15, then the displacement-map sampler and four vertex samplers.
constexpr DWORD kSamplerCount = 21;
constexpr DWORD kSamplerStateCount = 14;
constexpr DWORD kTransformCount = 512;
constexpr DWORD kStreamCount = 16;
constexpr DWORD kRenderTargetCount = 4;
constexpr DWORD kVertexConstantCount = 256;
constexpr DWORD kPixelConstantCount = 32;

// Sampler index 0-15 or 256-260 to a slot, -1 when invalid.
int SamplerSlot(DWORD sampler);

struct LightSlot {
    D3DLIGHT9 light;
    bool enabled;
};

// Change counters per group of state: whatever is derived from a group is
// rebuilt only when its counter moved.
struct StateVersions {
    unsigned transforms;    // transforms and viewport
    unsigned lighting;      // lights, their enables and the material
    unsigned renderStates;
    unsigned stages;        // texture-stage states
    unsigned samplers;
};

struct DeviceState {
    std::array<DWORD, kRenderStateCount> renderStates;
    std::array<std::array<DWORD, kStageStateCount>, kStageCount> stageStates;
    std::array<std::array<DWORD, kSamplerStateCount>, kSamplerCount> samplerStates;
    std::array<D3DMATRIX, kTransformCount> transforms;
    std::map<DWORD, LightSlot> lights;
    D3DMATERIAL9 material;
    D3DVIEWPORT9 viewport;
    RECT scissor;
    DWORD fvf;
    UINT currentPalette;
    std::map<UINT, std::array<PALETTEENTRY, 256>> palettes;
    unsigned paletteVersion;  // counts palette changes (decoded P8 levels follow)
    StateVersions versions;
    std::array<float, kVertexConstantCount * 4> vertexConstants;
    std::array<float, kPixelConstantCount * 4> pixelConstants;
};

// Direct3D 9's state at device creation and after Reset; `width` and
// `height` are those of the back buffer, `depth` whether an automatic
// depth-stencil surface exists.
void StateSetDefaults(DeviceState* state, UINT width, UINT height, bool depth);

// A render state that holds a float (fog start, point size, ...).
float RenderStateFloat(const DeviceState& state, DWORD renderState);

// The light LightEnable creates for an index never set.
D3DLIGHT9 DefaultLight();
D3DMATRIX IdentityMatrix();

}  // namespace qfd3d9
