// The material-effects pipelines: copies of the all-in-one pipelines with
// their instance callbacks wrapped (tangents for bump maps when pixel
// shaders will draw them) and the effects' render callback; the device's
// capabilities and the six pixel shaders, assembled from the texts here.
#include <cstring>

#include "graphics/core/pipelines/pipeline.h"
#include "graphics/d3d9/world_renderer/all_in_one_nodes.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/world_renderer/world_renderer.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/effects/material_effects_d3d9.h"
#include "graphics/plugins/effects/material_effects_shader_texts.h"
#include "graphics/plugins/effects/material_effects_internal.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/world/world.h"
#include "platform/d3d9/d3dx9.h"

namespace {

// One file-wide record, zeroed by Open and Close; the wrappers forward to the saved instance
// callbacks, and the validation record is shared with the environment draws.
struct Pipelines {
    QfPipeline* atomic;
    QfPipeline* sector;
    QfD3D9InstanceCallback atomicInstance;  // the saved callbacks
    QfD3D9InstanceCallback sectorInstance;
    QfMaterialEffectsD3D9Caps caps;
    IDirect3DPixelShader9* shaders[qfMATERIALEFFECTSHADERCOUNT];
    QfMaterialEffectsD3D9Validation validation;
};
Pipelines state{};

// True when any mesh's material has a bump or bump-and-environment effect; meshes without a
// material count as type 0, and a null header as false.
bool NeedsTangents(const QfMeshHeader* mesh) {
    if (!mesh) return false;
    const QfMesh* meshes = QfMeshHeaderGetMeshes(mesh);
    for (uint16_t m = 0; m < mesh->numMeshes; ++m) {
        const int32_t type = meshes[m].material ? QfMaterialEffectsGetType(meshes[m].material) : 0;
        if (type == qfMATERIALEFFECTBUMPMAP || type == qfMATERIALEFFECTBUMPENVMAP) return true;
    }
    return false;
}

int32_t AtomicInstance(void* object, QfD3D9InstancedMeshHeader* header, int32_t reinstance) {
    auto* atomic = static_cast<QfAtomic*>(object);
    // The tangent flag is added only on first instancing and only when pixel shaders will draw
    // bumps; the original callback then runs either way.
    if (state.caps.pixelShaders && !reinstance && atomic->geometry && NeedsTangents(atomic->geometry->mesh)) {
        QfD3D9GeometryInstanceFlagsSet(atomic->geometry, QfD3D9GeometryInstanceFlagsGet(atomic->geometry) |
                                                             qfD3D9INSTANCETANGENTS);
    }
    return state.atomicInstance(object, header, reinstance);
}

int32_t SectorInstance(void* object, QfD3D9InstancedMeshHeader* header, int32_t reinstance) {
    auto* sector = static_cast<QfWorldSector*>(object);
    // Unlike atomics, sectors get the flag on reinstancing too.
    if (state.caps.pixelShaders && NeedsTangents(sector->mesh)) {
        QfD3D9WorldSectorInstanceFlagsSet(sector, QfD3D9WorldSectorInstanceFlagsGet(sector) | qfD3D9INSTANCETANGENTS);
    }
    return state.sectorInstance(object, header, reinstance);
}

// The pipeline's one node takes the wrapped instance callback and the
// effects' render callback; the original instance callback is kept.
QfPipeline* Adopt(QfPipeline* pipeline, QfD3D9InstanceCallback wrapper, QfD3D9InstanceCallback* saved) {
    // A null pipeline passes through so Open can detect the failure; the saved callback is read
    // before it is replaced, so the wrapper forwards to the original.
    if (!pipeline) return nullptr;
    pipeline->pluginId = qfMATERIALEFFECTSPLUGINID;
    pipeline->pluginValue = 0;
    QfPipelineNode* node = &pipeline->nodes[0];
    *saved = QfD3D9AllInOneNodeInstanceCallbackGet(node);
    QfD3D9AllInOneNodeInstanceCallbackSet(node, wrapper);
    QfD3D9AllInOneNodeRenderCallbackSet(node, QfMaterialEffectsD3D9RenderCallback);
    return pipeline;
}

void ShadersRelease() {
    // Each slot is nulled after destruction, so a second call or a partly filled set destroys
    // nothing twice.
    for (IDirect3DPixelShader9*& shader : state.shaders) {
        if (shader) QfD3D9ShaderDestroy(shader);
        shader = nullptr;
    }
}

bool ShadersCreate() {
    // Each text is assembled without validation; the first failure releases every shader made so
    // far, and Open then turns pixel shaders off.
    for (int32_t s = 0; s < qfMATERIALEFFECTSHADERCOUNT; ++s) {
        ID3DXBuffer* code = nullptr;
        const char* text = QfMaterialEffectsShaderTexts[s];
        const HRESULT hr = D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr,
                                              D3DXSHADER_SKIPVALIDATION, &code, nullptr);
        const bool made = SUCCEEDED(hr) && code &&
                          QfD3D9PixelShaderCreate(static_cast<const DWORD*>(code->GetBufferPointer()),
                                                  &state.shaders[s]);
        if (code) code->Release();
        if (!made) {
            ShadersRelease();
            return false;
        }
    }
    return true;
}

}  // namespace

QfMaterialEffectsD3D9Caps QfMaterialEffectsD3D9CapsFrom(const D3DCAPS9& caps) {
    QfMaterialEffectsD3D9Caps out{};
    out.blendStages = caps.MaxTextureBlendStages;
    // Multitexture needs two blend stages and more than one simultaneous texture; multiply-add and
    // modulate-2x stay false below two stages.
    out.multitexture = caps.MaxTextureBlendStages >= 2 && caps.MaxSimultaneousTextures > 1;
    if (caps.MaxTextureBlendStages >= 2) {
        out.multiplyAdd = (caps.TextureOpCaps & D3DTEXOPCAPS_MULTIPLYADD) != 0;
        out.modulate2x = (caps.TextureOpCaps & D3DTEXOPCAPS_MODULATE2X) != 0;
    }
    // The low word holds the major.minor version, so pixel shaders count only above version 1.0.
    out.pixelShaders = (caps.PixelShaderVersion & 0xFFFF) > 0x0100;
    return out;
}

const QfMaterialEffectsD3D9Caps& QfMaterialEffectsD3D9CapsGet() { return state.caps; }

IDirect3DPixelShader9* QfMaterialEffectsD3D9Shader(int32_t shader) {
    // An index out of range gives null rather than reading past the array.
    return shader >= 0 && shader < qfMATERIALEFFECTSHADERCOUNT ? state.shaders[shader] : nullptr;
}

QfMaterialEffectsD3D9Validation& QfMaterialEffectsD3D9ValidationGet() { return state.validation; }

QfPipeline* QfMaterialEffectsAtomicPipeline() { return state.atomic; }
QfPipeline* QfMaterialEffectsWorldSectorPipeline() { return state.sector; }

bool QfMaterialEffectsD3D9Open() {
    // If either pipeline fails, Close destroys whichever was made; a shader failure keeps the
    // pipelines but turns pixel shaders off, so the draws use the fixed-function paths.
    state = Pipelines{};
    state.atomic = Adopt(QfD3D9AtomicPipelineCreate(), AtomicInstance, &state.atomicInstance);
    state.sector = Adopt(QfD3D9WorldSectorPipelineCreate(), SectorInstance, &state.sectorInstance);
    if (!state.atomic || !state.sector) {
        QfMaterialEffectsD3D9Close();
        return false;
    }
    // Without a device (another driver) the effects draw nothing of their own.
    if (QfD3D9Device.device) {
        state.caps = QfMaterialEffectsD3D9CapsFrom(*QfD3D9DeviceCapsGet());
        if (state.caps.pixelShaders && !ShadersCreate()) state.caps.pixelShaders = 0;
    }
    return true;
}

void QfMaterialEffectsD3D9Close() {
    // Works from any partial state, then zeroes the record so Open starts afresh.
    ShadersRelease();
    if (state.atomic) QfD3D9AtomicPipelineDestroy(state.atomic);
    if (state.sector) QfD3D9WorldSectorPipelineDestroy(state.sector);
    state = Pipelines{};
}
