// Vertex-shader constants: the light block, its upload, the colour and fog
// constants, and the render callback of meshes drawn with a shader.
#include "graphics/d3d9/shaders/vertex_shader_constants.h"

#include <cmath>
#include <cstring>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/world_renderer/scene_services.h"
#include "graphics/d3d9/state/state_cache.h"

using namespace qfd3d9key;

namespace {

// 1 / ln 2: exp2 of distance x density x this is e^(distance x density).
constexpr float kLog2E = 1.442695f;
// Its square root, for the squared fog: (d x density x this)^2 x ln 2 is
// (d x density)^2.
constexpr float kSqrtLog2E = 1.2011224f;

// The lists hold at most qfD3D9SHADERLIGHTSMAX lights each. ambient points at the block's first
// register, so non-directional global lights add into it in place.
struct Gathered {
    void* directional[qfD3D9SHADERLIGHTSMAX];
    void* points[qfD3D9SHADERLIGHTSMAX];
    void* spots[qfD3D9SHADERLIGHTSMAX];
    int32_t directionalCount, pointCount, spotCount;
    // False for atomics without normals, so their directional lights are skipped.
    bool directionalWanted;
    float* ambient;  // register 4
};

// Lights past the cap are dropped without notice, so the key's nibbles never overflow.
void Keep(void** list, int32_t* count, void* light) {
    if (*count < qfD3D9SHADERLIGHTSMAX) list[(*count)++] = light;
}

// Every global light that is not directional is summed into the ambient colour.
void GlobalLight(void* light, void* data) {
    auto* g = static_cast<Gathered*>(data);
    if (QfD3D9Scene()->lightSubtype(light) == qfD3D9LIGHTDIRECTIONAL) {
        if (g->directionalWanted) Keep(g->directional, &g->directionalCount, light);
    } else {
        float rgb[3];
        QfD3D9Scene()->lightColour(light, rgb);
        for (int c = 0; c < 3; ++c) g->ambient[c] += rgb[c];
    }
}

// Soft spots share the spot list. Any other subtype is ignored.
void LocalLight(void* light, void* data) {
    auto* g = static_cast<Gathered*>(data);
    switch (QfD3D9Scene()->lightSubtype(light)) {
        case qfD3D9LIGHTPOINT: Keep(g->points, &g->pointCount, light); break;
        case qfD3D9LIGHTSPOT:
        case qfD3D9LIGHTSOFTSPOT: Keep(g->spots, &g->spotCount, light); break;
        default: break;
    }
}

// Writes one register and answers the next one, so calls chain through the block.
float* Put(float* at, float x, float y, float z, float w) {
    at[0] = x;
    at[1] = y;
    at[2] = z;
    at[3] = w;
    return at + 4;
}

float* PutColour(float* at, void* light) {
    float rgb[3];
    QfD3D9Scene()->lightColour(light, rgb);
    return Put(at, rgb[0], rgb[1], rgb[2], 0.0f);
}

float* PutPosition(float* at, void* light) {
    D3DXVECTOR3 p;
    // The position is the translation of the light's world matrix.
    QfD3D9LightPositionToObject(&QfD3D9Scene()->lightWorldMatrix(light)->pos, &p);
    return Put(at, p.x, p.y, p.z, 0.0f);
}

float* PutDirection(float* at, void* light) {
    D3DXVECTOR3 d;
    // The direction is the at axis of the light's world matrix.
    QfD3D9LightDirectionToObject(&QfD3D9Scene()->lightWorldMatrix(light)->at, &d);
    return Put(at, d.x, d.y, d.z, 0.0f);
}

// A group's reciprocal object-space ranges, one light per component.
float* PutRanges(float* at, void* const* lights, int32_t count) {
    // Components past count stay 0, and a radius of zero or less also gives 0.
    float r[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t j = 0; j < count; ++j) {
        float radius = 0.0f;
        QfD3D9LightRadiusToObject(QfD3D9Scene()->lightRadius(lights[j]), &radius);
        r[j] = radius > 0.0f ? 1.0f / radius : 0.0f;
    }
    return Put(at, r[0], r[1], r[2], r[3]);
}

// (1 / (1 - c), -c / (1 - c), 0.5, 1): the spot factor (cos - c) / (1 - c)
// from the cosine to the light, clamped by the shader to w. A hard edge or a
// cone too narrow to divide by gets the steep factor.
float* PutCone(float* at, void* light) {
    // For example, a 60-degree cone gives c = 0.5 and the factors (2, -1). A cosine of 1 then maps
    // to 1, and a cosine of 0.5 maps to 0.
    const float c = std::cos(QfD3D9Scene()->lightConeAngle(light));
    if (QfD3D9Scene()->lightSubtype(light) == qfD3D9LIGHTSPOT || c >= 0.999f) {
        return Put(at, qfD3D9HARDCONEFACTOR, -c * qfD3D9HARDCONEFACTOR, 0.5f, 1.0f);
    }
    return Put(at, 1.0f / (1.0f - c), -c / (1.0f - c), 0.5f, 1.0f);
}

// Rounds up, so 5 lights need 2 groups.
int32_t Groups(int32_t lights) { return (lights + 3) / 4; }

}  // namespace

// Example with 1 directional light, 5 point lights and no spots: 1 + 2 + (2 + 10) = 15 registers.
int32_t QfD3D9VertexShaderLightRegisterCount(QfD3D9VertexShaderKey key) {
    const auto p = static_cast<int32_t>(Points(key)), s = static_cast<int32_t>(Spots(key));
    return 1 + 2 * static_cast<int32_t>(Directional(key)) + (p ? Groups(p) + 2 * p : 0) + (s ? Groups(s) + 4 * s : 0);
}

float* QfD3D9VertexShaderLightingCallback(void* object, int32_t kind, float* block, QfD3D9VertexShaderKey* key) {
    const QfD3D9SceneServices* scene = QfD3D9Scene();
    *key &= ~0xFFFu;  // the light counts
    void* world = QfEngine->currentWorld;
    // Kind 1 takes the atomic's geometry flags. Any other kind takes the world's flags, or 0
    // without a world.
    const uint32_t flags = kind == 1 ? scene->atomicGeometryFlags(object)
                                     : world != nullptr ? scene->worldFlags(world) : 0;
    // Register 4 is ambient and starts black. Its w is 0 for prelit geometry and 1 otherwise.
    float* at = Put(block, 0.0f, 0.0f, 0.0f, (flags & qfD3D9FORMATPRELIT) ? 0.0f : 1.0f);
    // Unlit geometry, or geometry with no current world, gets only the ambient register, and its
    // counts stay zero.
    if (!(flags & qfD3D9FORMATLIGHT) || world == nullptr) return at;
    Gathered g{};
    g.ambient = block;
    if (kind == 1) {
        const bool normals = (flags & qfD3D9FORMATNORMALS) != 0;
        g.directionalWanted = normals;
        QfD3D9GlobalLightsEach(world, qfD3D9LIGHTLIGHTSATOMICS, GlobalLight, &g);
        if (normals) QfD3D9AtomicLocalLightsEach(object, LocalLight, &g);
    } else {
        g.directionalWanted = true;
        QfD3D9GlobalLightsEach(world, qfD3D9LIGHTLIGHTSWORLDS, GlobalLight, &g);
        QfD3D9SectorLocalLightsEach(object, true, LocalLight, &g);
    }
    // The layout must match QfD3D9VertexShaderLightRegisterCount and the upload's walk. First each
    // directional light as direction then colour. Then each group of up to four point lights as a
    // range register followed by position and colour pairs. Then spots the same way, with four
    // registers each.
    for (int32_t i = 0; i < g.directionalCount; ++i) {
        at = PutDirection(at, g.directional[i]);
        at = PutColour(at, g.directional[i]);
    }
    for (int32_t first = 0; first < g.pointCount; first += 4) {
        const int32_t n = g.pointCount - first < 4 ? g.pointCount - first : 4;
        at = PutRanges(at, g.points + first, n);
        for (int32_t j = 0; j < n; ++j) {
            at = PutPosition(at, g.points[first + j]);
            at = PutColour(at, g.points[first + j]);
        }
    }
    for (int32_t first = 0; first < g.spotCount; first += 4) {
        const int32_t n = g.spotCount - first < 4 ? g.spotCount - first : 4;
        at = PutRanges(at, g.spots + first, n);
        for (int32_t j = 0; j < n; ++j) {
            void* light = g.spots[first + j];
            at = PutPosition(at, light);
            at = PutDirection(at, light);
            at = PutCone(at, light);
            at = PutColour(at, light);
        }
    }
    *key |= static_cast<uint32_t>(g.directionalCount) | static_cast<uint32_t>(g.pointCount) << 4 |
            static_cast<uint32_t>(g.spotCount) << 8;
    return at;
}

int32_t QfD3D9VertexShaderLightConstantsUpload(const float* block, QfD3D9VertexShaderKey key, float ambientFactor,
                                               float lightFactor) {
    IDirect3DDevice9* device = QfD3D9Device.device;
    if (device == nullptr) return 0;
    const int32_t count = QfD3D9VertexShaderLightRegisterCount(key);
    // The copy is sized for the largest block, so the caller's block is never changed.
    float scaled[qfD3D9SHADERLIGHTREGISTERSMAX * 4];
    std::memcpy(scaled, block, sizeof(float) * 4 * static_cast<size_t>(count));
    // Register 0 of the copy is the ambient colour.
    for (int c = 0; c < 3; ++c) scaled[c] *= ambientFactor;
    // Colour registers: the second of each directional light, the second of
    // each point light's pair and the fourth of each spot light's four.
    auto scale = [&](int32_t reg) {
        for (int c = 0; c < 3; ++c) scaled[4 * reg + c] *= lightFactor;
    };
    // This walks the callback's layout. Each ++reg skips a group's range register.
    int32_t reg = 1;
    for (uint32_t i = 0; i < Directional(key); ++i, reg += 2) scale(reg + 1);
    for (uint32_t first = 0; first < Points(key); first += 4) {
        const uint32_t n = Points(key) - first < 4 ? Points(key) - first : 4;
        ++reg;
        for (uint32_t j = 0; j < n; ++j, reg += 2) scale(reg + 1);
    }
    for (uint32_t first = 0; first < Spots(key); first += 4) {
        const uint32_t n = Spots(key) - first < 4 ? Spots(key) - first : 4;
        ++reg;
        for (uint32_t j = 0; j < n; ++j, reg += 4) scale(reg + 3);
    }
    // Starts at register 4, as the callback's layout assumes.
    return SUCCEEDED(device->SetVertexShaderConstantF(4, scaled, static_cast<UINT>(count))) ? 1 : 0;
}

int32_t QfD3D9VertexShaderColorConstantSet(const QfRGBA* colour, uint8_t reg) {
    IDirect3DDevice9* device = QfD3D9Device.device;
    if (device == nullptr) return 0;
    // For example, a channel of 255 becomes 1.0.
    const float value[4] = {colour->red / 255.0f, colour->green / 255.0f, colour->blue / 255.0f,
                            colour->alpha / 255.0f};
    return SUCCEEDED(device->SetVertexShaderConstantF(reg, value, 1)) ? 1 : 0;
}

int32_t QfD3D9VertexShaderFogConstantSet(QfD3D9VertexShaderKey key, const QfD3D9VertexShaderLayout* layout) {
    IDirect3DDevice9* device = QfD3D9Device.device;
    const D3DCAPS9* caps = QfD3D9DeviceCapsGet();
    if (device == nullptr || caps == nullptr) return 0;
    // Nothing to set counts as success.
    if ((caps->RasterCaps & D3DPRASTERCAPS_WFOG) || layout->fog == qfD3D9NOREGISTER || Fog(key) == 0) return 1;
    float value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Linear fog: value[0] x d + value[1] equals (far - d) / span. With the fog plane at 100 and
    // the far plane at 200, a distance of 150 gives 0.5. Fog 2 is exponential, and any other fog
    // value is squared.
    if (Fog(key) == 1) {
        const QfCamera* camera = QfEngine->currentCamera;
        if (camera == nullptr) return 0;
        const float span = camera->farPlane - camera->fogPlane;
        // A fog plane at the far plane: no room to fade, so no fog.
        value[0] = span != 0.0f ? -1.0f / span : 0.0f;
        value[1] = span != 0.0f ? camera->farPlane / span : 1.0f;
    } else {
        DWORD bits = 0;
        QfD3D9RenderStateGet(D3DRS_FOGDENSITY, &bits);
        float density;
        // The render state holds the float's bits, so they are copied rather than converted.
        std::memcpy(&density, &bits, sizeof density);
        value[0] = density * (Fog(key) == 2 ? kLog2E : kSqrtLog2E);
    }
    return SUCCEEDED(device->SetVertexShaderConstantF(layout->fog, value, 1)) ? 1 : 0;
}

int32_t QfD3D9VertexShaderRenderCallback(const QfD3D9ShaderHeaderDraw* header, const QfD3D9ShaderMeshDraw* mesh) {
    IDirect3DDevice9* device = QfD3D9Device.device;
    if (device == nullptr) return 0;
    // The pixel shader is cleared so the fixed-function stage 0 set below is used.
    QfD3D9PixelShaderSet(nullptr);
    if (mesh->texture != nullptr) {
        QfD3D9StageTextureSet(mesh->texture, 0);
        QfD3D9TextureStageStateSet(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        QfD3D9TextureStageStateSet(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        QfD3D9TextureStageStateSet(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        QfD3D9TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        QfD3D9TextureStageStateSet(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    } else {
        QfD3D9StageTextureSet(nullptr, 0);
        QfD3D9TextureStageStateSet(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        QfD3D9TextureStageStateSet(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        QfD3D9TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    }
    // Both paths take alpha argument 2 from the diffuse colour.
    QfD3D9TextureStageStateSet(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    QfD3D9VertexShaderSet(mesh->shader);
    // Cached states are flushed so they reach the device before the draw.
    QfD3D9RenderStateFlush();
    HRESULT hr;
    if (header->indices != nullptr) {
        QfD3D9IndicesSet(header->indices);
        // baseVertex is the base vertex index, with a minimum index of 0 and vertexCount vertices.
        hr = device->DrawIndexedPrimitive(header->type, static_cast<INT>(mesh->baseVertex), 0, mesh->vertexCount,
                                          mesh->startIndex, mesh->primitiveCount);
    } else {
        hr = device->DrawPrimitive(header->type, mesh->baseVertex, mesh->primitiveCount);
    }
    return SUCCEEDED(hr) ? 1 : 0;
}
