// The default render callback of the all-in-one nodes: the header's buffers
// bound, then every mesh drawn with its material, the texture stages set up
// only when a mesh needs other stages than the one before it.
#include "graphics/core/cameras/camera.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/memory/resources.h"
#include "graphics/core/textures/texture.h"
#include "graphics/d3d9/world_renderer/all_in_one_nodes.h"
#include "graphics/d3d9/device/camera_update.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/rasters/raster.h"
#include "graphics/d3d9/world_renderer/scene_services.h"
#include "graphics/d3d9/state/state_cache.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/world/world.h"

namespace {

// Per-mesh stage state: bit 0 a texture, bit 1 the material colour through
// TEXTUREFACTOR.
constexpr int32_t kTextured = 1;
constexpr int32_t kFactor = 2;

// Packs a colour in D3DCOLOR order, with alpha in the top byte. For example, alpha 128, red 255,
// green 0, blue 0 gives 0x80FF0000.
uint32_t Argb(const QfRGBA& c) {
    return uint32_t{c.alpha} << 24 | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
}

// Sets a stage's colour and alpha operations, with two arguments each, through the state cache.
void Stage(DWORD stage, D3DTEXTUREOP colourOp, DWORD colour1, DWORD colour2, D3DTEXTUREOP alphaOp, DWORD alpha1,
           DWORD alpha2) {
    QfD3D9TextureStageStateSet(stage, D3DTSS_COLOROP, colourOp);
    QfD3D9TextureStageStateSet(stage, D3DTSS_COLORARG1, colour1);
    QfD3D9TextureStageStateSet(stage, D3DTSS_COLORARG2, colour2);
    QfD3D9TextureStageStateSet(stage, D3DTSS_ALPHAOP, alphaOp);
    QfD3D9TextureStageStateSet(stage, D3DTSS_ALPHAARG1, alpha1);
    QfD3D9TextureStageStateSet(stage, D3DTSS_ALPHAARG2, alpha2);
}

// Disables stage 1, so the texture cascade ends at stage 0.
void StageOneOff() {
    QfD3D9TextureStageStateSet(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    QfD3D9TextureStageStateSet(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// Moves the stage setup from `previous` to `state`, where 0 means nothing is known. Stage 0 is set
// to texture × diffuse only when the previous state lacked a texture. Only the textured + factor
// state uses stage 1, so only leaving that state needs StageOneOff.
void StagesFor(int32_t state, int32_t previous) {
    if (state & kTextured) {
        if (!(previous & kTextured)) {
            Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        }
        if (state & kFactor) {
            Stage(1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR);
        } else if (previous == (kTextured | kFactor)) {
            StageOneOff();
        }
        return;
    }
    if (state & kFactor) {
        // Untextured: the diffuse colour is multiplied by the material colour in TFACTOR, or
        // simply passed through with SELECTARG2.
        Stage(0, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR);
    } else {
        Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    }
    if (previous == (kTextured | kFactor)) StageOneOff();
}

// The vertex shader is set and cached states are flushed even for a mesh that then draws nothing.
// Indexed draws pass baseVertex as the base index, with vertexSpan vertices from index 0 upward.
// Unindexed draws use baseVertex as the first vertex.
void Draw(const QfD3D9InstancedMeshHeader* header, const QfD3D9InstancedMesh& mesh) {
    QfD3D9VertexShaderSet(mesh.vertexShader);
    QfD3D9RenderStateFlush();
    if (mesh.primitiveCount == 0) return;
    IDirect3DDevice9* device = QfD3D9Device.device;
    const auto type = static_cast<D3DPRIMITIVETYPE>(header->primitiveType);
    if (header->indexBuffer != nullptr) {
        device->DrawIndexedPrimitive(type, static_cast<INT>(mesh.baseVertex), 0, mesh.vertexSpan, mesh.startIndex,
                                     mesh.primitiveCount);
    } else {
        device->DrawPrimitive(type, mesh.baseVertex, mesh.primitiveCount);
    }
}

// True when either texture-coordinate format flag is present.
bool Textured(uint32_t flags) { return (flags & (qfD3D9FORMATTEXTURED | qfD3D9FORMATTEXTURED2)) != 0; }

// Unlit and without colours of its own, the object can only be a black
// shape; a texture with alpha still cuts it out.
void DrawSilhouette(QfD3D9InstancedMeshHeader* header, uint32_t flags) {
    // Dither and shade mode are saved so they can be restored after the silhouette.
    DWORD dither = 0, shade = 0;
    QfD3D9RenderStateGet(D3DRS_DITHERENABLE, &dither);
    QfD3D9RenderStateGet(D3DRS_SHADEMODE, &shade);
    QfD3D9VertexAlphaSet(0);
    // Opaque black in TFACTOR becomes the colour through SELECTARG2. Alpha is either the texture's
    // alpha modulated by 0xFF, or just the factor's opaque alpha.
    QfD3D9RenderStateSet(D3DRS_TEXTUREFACTOR, 0xFF000000u);
    QfD3D9RenderStateSet(D3DRS_DITHERENABLE, FALSE);
    QfD3D9RenderStateSet(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR);
    QfD3D9InstancedMesh* meshes = QfD3D9InstancedMeshes(header);
    for (uint32_t m = 0; m < header->meshCount; ++m) {
        const QfMaterial* material = meshes[m].material;
        QfTexture* texture = material != nullptr ? material->texture : nullptr;
        if (Textured(flags) && texture != nullptr && QfD3D9TextureHasAlpha(texture)) {
            QfD3D9StageTextureSet(texture, 0);
            QfD3D9TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        } else {
            QfD3D9StageTextureSet(nullptr, 0);
            QfD3D9TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        }
        Draw(header, meshes[m]);
    }
    // Restores the saved states. Stage 0 is then reset to diffuse pass-through, and the next
    // object re-establishes its own stages.
    QfD3D9RenderStateSet(D3DRS_DITHERENABLE, dither);
    QfD3D9RenderStateSet(D3DRS_SHADEMODE, shade);
    // The next object sets its stages from scratch.
    Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
}

}  // namespace

// Turns hardware clipping off only when the object lies wholly inside the current camera's
// frustum. Atomics are tested by a world bounding sphere from the scene services; other kinds are
// tested as world sectors by their box. Without a camera or that service, clipping stays on.
void QfD3D9ObjectClippingUpdate(void* object, int32_t kind) {
    const QfCamera* camera = QfEngine->currentCamera;
    bool inside = false;
    if (camera != nullptr) {
        if (kind == qfD3D9OBJECTATOMIC) {
            const QfD3D9SceneServices* scene = QfD3D9Scene();
            QfSphere sphere{};
            if (scene != nullptr && scene->atomicWorldBoundingSphere != nullptr) {
                scene->atomicWorldBoundingSphere(object, &sphere.center, &sphere.radius);
                inside = QfD3D9CameraSphereInFrustum(camera, &sphere) != 0;
            }
        } else {
            inside = QfD3D9CameraBoxInFrustum(camera, &static_cast<QfWorldSector*>(object)->boundingBox) != 0;
        }
    }
    QfD3D9RenderStateSet(D3DRS_CLIPPING, inside ? FALSE : TRUE);
}

// Binds the header's index buffer, streams and declaration once, then draws mesh by mesh. Vertex
// alpha, material or texture factor, texture and stages are changed only as each mesh needs.
void QfD3D9DefaultRenderCallback(QfResourcesEntry* entry, void* object, int32_t kind, uint32_t flags) {
    QfD3D9InstancedMeshHeader* header = QfD3D9InstancedMeshHeaderOf(entry);
    QfD3D9PixelShaderSet(nullptr);
    QfD3D9ObjectClippingUpdate(object, kind);
    if (header->indexBuffer != nullptr) QfD3D9IndicesSet(header->indexBuffer);
    QfD3D9StreamSourcesSet(header->streams, static_cast<int32_t>(header->useStreamOffsets));
    QfD3D9VertexDeclarationSet(header->declaration);

    DWORD lighting = FALSE;
    QfD3D9RenderStateGet(D3DRS_LIGHTING, &lighting);
    // Without lighting or pre-lit colours, nothing gives the vertices a colour, so the object is
    // drawn as a silhouette.
    if (!lighting && !(flags & qfD3D9FORMATPRELIT)) {
        DrawSilhouette(header, flags);
        return;
    }
    QfD3D9InstancedMesh* meshes = QfD3D9InstancedMeshes(header);
    int32_t previous = 0;
    // Tracks the vertex-alpha state, so it is changed only when a mesh differs from the one
    // before.
    int32_t vertexAlpha = QfD3D9VertexAlphaGet();
    bool first = true;
    for (uint32_t m = 0; m < header->meshCount; ++m) {
        QfD3D9InstancedMesh& mesh = meshes[m];
        const QfMaterial* material = mesh.material;
        static const QfRGBA kWhite{255, 255, 255, 255};
        static const QfSurfaceProperties kPlain{1.0f, 1.0f, 1.0f};
        const QfRGBA& colour = material != nullptr ? material->color : kWhite;
        // Blending is needed when the material colour is not opaque or the mesh's own vertex
        // colours carry alpha. A missing material counts as opaque white.
        const int32_t alpha = colour.alpha != 255 || mesh.vertexAlpha ? 1 : 0;
        if (alpha != vertexAlpha) {
            QfD3D9VertexAlphaSet(alpha);
            vertexAlpha = alpha;
        }
        int32_t state = 0;
        // Lit meshes take the material (or plain white defaults) through the material setter.
        // Unlit meshes put the colour in TFACTOR only when the modulate flag is set and the colour
        // is not opaque white, since multiplying by white would change nothing.
        if (lighting) {
            QfD3D9MaterialSet(material != nullptr ? &material->surfaceProps : &kPlain, &colour, flags);
        } else if ((flags & qfD3D9FORMATMODULATEMATERIALCOLOUR) && Argb(colour) != 0xFFFFFFFFu) {
            QfD3D9RenderStateSet(D3DRS_TEXTUREFACTOR, Argb(colour));
            state |= kFactor;
        }
        QfTexture* texture = material != nullptr ? material->texture : nullptr;
        if (Textured(flags) && texture != nullptr) {
            QfD3D9StageTextureSet(texture, 0);
            state |= kTextured;
        } else {
            QfD3D9StageTextureSet(nullptr, 0);
        }
        // The first mesh always sets its stages as if from nothing known, because earlier objects
        // may have left any setup.
        if (first || state != previous) {
            StagesFor(state, first ? 0 : previous);
            previous = state;
            first = false;
        }
        Draw(header, mesh);
    }
    // A stage 1 left on by the last mesh is turned off, so the next object starts with only stage
    // 0 active.
    if (previous == (kTextured | kFactor)) StageOneOff();
}
