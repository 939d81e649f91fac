// The material-effects render callback: the header's buffers bound, then
// each mesh drawn by its material's effect; and the plain and dual-texture
// draws with the stage helpers the other effects share.
#include "graphics/core/maths/matrix.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/memory/resources.h"
#include "graphics/core/textures/texture.h"
#include "graphics/d3d9/world_renderer/all_in_one_nodes.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/rasters/raster.h"
#include "graphics/d3d9/world_renderer/scene_services.h"
#include "graphics/d3d9/state/state_cache.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/effects/material_effects_d3d9.h"
#include "graphics/plugins/effects/material_effects_d3d9_internal.h"

namespace {

// The engine's blend functions of the pairs the dual texture maps.
constexpr int32_t kZero = 1, kOne = 2, kSrcColour = 3, kSrcAlpha = 5, kInvSrcAlpha = 6, kDestColour = 9;

bool Textured(uint32_t flags) { return (flags & (qfD3D9FORMATTEXTURED | qfD3D9FORMATTEXTURED2)) != 0; }

bool Palettised(const QfTexture* texture) {
    return texture && texture->raster && (texture->raster->format & qfRASTERFORMATBYTEPAL8);
}

// Unlit and without colours of its own, every mesh is a black shape.
void DrawBlack(const QfMaterialEffectsDraw& base) {
    // No texture is bound and stage 0 selects the texture factor, set to opaque black just above,
    // for both colour and alpha, so neither vertex colour nor texture reaches the pixel.
    QfD3D9StageTextureSet(nullptr, 0);
    QfD3D9RenderStateSet(D3DRS_TEXTUREFACTOR, 0xFF000000u);
    QfMaterialEffectsD3D9Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
                               D3DTA_TFACTOR);
    // Each mesh gets its own copy of the draw with only mesh and index filled in; material, base
    // and effect stay unset because no effect is applied on this path.
    QfD3D9InstancedMesh* meshes = QfD3D9InstancedMeshes(base.header);
    for (uint32_t m = 0; m < base.header->meshCount; ++m) {
        QfMaterialEffectsDraw draw = base;
        draw.mesh = &meshes[m];
        draw.meshIndex = m;
        QfMaterialEffectsD3D9DrawMesh(draw);
    }
    // Stage 0 goes back to texture times diffuse, the same setup BaseStage and StagesReset leave,
    // so later draws do not inherit the factor select.
    QfMaterialEffectsD3D9Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                               D3DTA_DIFFUSE);
}

// The dual pass's frame-buffer blend pair, classified by which fixed-function stage combination
// can stand in for it; Other covers every pair DualOnePass cannot map and always leads to two
// passes.
enum class Pair { Modulate, ModulateAlpha, Blend, Modulate2x, Add, Other };

// Example: src kDestColour (9) with dst kZero (1) is destination times texture, as is kZero with
// kSrcColour, so both give Modulate; kSrcAlpha with kInvSrcAlpha gives Blend. No pair matches two
// tests, so the order of the tests does not matter.
Pair PairOf(int32_t src, int32_t dst) {
    if ((src == kDestColour && dst == kZero) || (src == kZero && dst == kSrcColour)) return Pair::Modulate;
    if (src == kZero && dst == kSrcAlpha) return Pair::ModulateAlpha;
    if (src == kSrcAlpha && dst == kInvSrcAlpha) return Pair::Blend;
    if (src == kDestColour && dst == kSrcColour) return Pair::Modulate2x;
    if (src == kOne && dst == kOne) return Pair::Add;
    return Pair::Other;
}

// The dual texture's one-pass stages for the pair; false when the pair
// needs two passes on this device.
bool DualOnePass(const QfMaterialEffectsDraw& draw, Pair pair, QfTexture* texture) {
    const QfMaterialEffectsD3D9Caps& caps = QfMaterialEffectsD3D9CapsGet();
    // Taken mutable because the Modulate2x case records its one-time device check here, and later
    // calls read that record.
    QfMaterialEffectsD3D9Validation& validation = QfMaterialEffectsD3D9ValidationGet();
    // With a base texture, the base stays on stage 0 and the dual texture goes to stage 1; without
    // one, the dual texture takes stage 0 itself.
    const bool withBase = draw.base != nullptr;
    // For ModulateAlpha the dual texture's alpha is replicated into its colour channels, so the
    // colour is multiplied by the texture's alpha rather than its colour; that is the only
    // difference from Modulate.
    const DWORD dual = pair == Pair::ModulateAlpha ? (D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE) : D3DTA_TEXTURE;
    switch (pair) {
    case Pair::Modulate:
    case Pair::ModulateAlpha:
        if (!withBase) {
            QfD3D9StageTextureSet(texture, 0);
            QfMaterialEffectsD3D9Stage(0, D3DTOP_MODULATE, dual, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                                       D3DTA_DIFFUSE);
            return true;
        }
        QfD3D9StageTextureSet(texture, 1);
        // With three stages, stage 0 passes the base through, stage 1 multiplies by the dual
        // texture and stage 2 applies diffuse. Otherwise stage 0 keeps the texture-times-diffuse
        // that BaseStage set before this call, and because multiplication commutes the product is
        // the same.
        if (caps.blendStages == 3) {
            QfMaterialEffectsD3D9Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
                                       D3DTA_TEXTURE, D3DTA_DIFFUSE);
            QfMaterialEffectsD3D9Stage(1, D3DTOP_MODULATE, dual, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT,
                                       D3DTA_CURRENT);
            QfMaterialEffectsD3D9Stage(2, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_MODULATE,
                                       D3DTA_CURRENT, D3DTA_DIFFUSE);
        } else {
            QfMaterialEffectsD3D9Stage(1, D3DTOP_MODULATE, dual, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT,
                                       D3DTA_CURRENT);
        }
        return true;
    case Pair::Blend:
        if (!withBase) {
            // Without a base, stage 0 interpolates between the texture and white by the texture's
            // alpha, then stage 1 multiplies by diffuse. Example: texture alpha 0 gives white
            // times diffuse, the plain lit surface; alpha 255 gives the texture, lit.
            QfD3D9RenderStateSet(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
            QfD3D9StageTextureSet(texture, 0);
            QfMaterialEffectsD3D9Stage(0, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR,
                                       D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR);
            QfMaterialEffectsD3D9Stage(1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_MODULATE,
                                       D3DTA_CURRENT, D3DTA_DIFFUSE);
            return true;
        }
        // With a base, the interpolation uses stage 1 and lighting needs a third stage. With fewer
        // stages it falls back to two passes, returning before any stage is touched.
        if (caps.blendStages < 3) return false;
        QfD3D9StageTextureSet(texture, 1);
        QfMaterialEffectsD3D9Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
                                   D3DTA_TEXTURE, D3DTA_DIFFUSE);
        QfMaterialEffectsD3D9Stage(1, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT,
                                   D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT);
        QfMaterialEffectsD3D9Stage(2, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_CURRENT,
                                   D3DTA_DIFFUSE);
        return true;
    case Pair::Modulate2x:
        // Refused when the device lacks the operation, or when an earlier validation is recorded
        // as failed. The tried and passed flags cache the outcome, so the device is checked at
        // most once.
        if (!caps.modulate2x || (validation.modulate2xTried && !validation.modulate2xPassed)) return false;
        if (!withBase) {
            QfD3D9StageTextureSet(texture, 0);
            QfMaterialEffectsD3D9Stage(0, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE,
                                       D3DTA_TEXTURE, D3DTA_DIFFUSE);
        } else {
            QfD3D9StageTextureSet(texture, 1);
            // With three or more stages, lighting goes on stage 2. With fewer, stage 0 keeps
            // BaseStage's modulate, so diffuse is applied before the doubling; either way the
            // result is twice texture times base times diffuse.
            if (caps.blendStages >= 3) {
                QfMaterialEffectsD3D9Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
                                           D3DTA_TEXTURE, D3DTA_DIFFUSE);
                QfMaterialEffectsD3D9Stage(2, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_MODULATE,
                                           D3DTA_CURRENT, D3DTA_DIFFUSE);
            }
            QfMaterialEffectsD3D9Stage(1, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
                                       D3DTA_CURRENT, D3DTA_CURRENT);
        }
        // A device that cannot draw it in one pass loses this path for good.
        if (!validation.modulate2xTried &&
            !QfMaterialEffectsD3D9ValidateOnce(&validation.modulate2xTried, &validation.modulate2xPassed)) {
            // Only reached on the first attempt, when validation fails. The stages are put back to
            // the plain base so that the caller's first pass draws only the base before the second
            // pass.
            QfMaterialEffectsD3D9StagesReset();
            QfMaterialEffectsD3D9BaseStage(draw);
            return false;
        }
        return true;
    case Pair::Add:
        // Without a base, stage 0 outputs the texture and stage 1 adds the diffuse colour; alpha
        // comes from the texture alone.
        if (!withBase) {
            QfD3D9StageTextureSet(texture, 0);
            QfMaterialEffectsD3D9Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
                                       D3DTA_TEXTURE, D3DTA_DIFFUSE);
            QfMaterialEffectsD3D9Stage(1, D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT,
                                       D3DTA_CURRENT);
            return true;
        }
        // With a base, stage 1 computes arg0 + texture times diffuse, with arg0 set to the current
        // value just below. Stage 0 is still BaseStage's base times diffuse, so the result is lit
        // base plus lit dual texture.
        if (!caps.multiplyAdd) return false;
        QfD3D9StageTextureSet(texture, 1);
        QfMaterialEffectsD3D9Stage(1, D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
                                   D3DTA_CURRENT, D3DTA_CURRENT);
        QfD3D9TextureStageStateSet(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
        return true;
    case Pair::Other: return false;
    }
    return false;
}

// The fog colour the second pass of a blend pair needs: black where the
// destination is added to, white where it is multiplied; none otherwise.
bool FogColourFor(int32_t src, int32_t dst, DWORD* colour) {
    // Checked in this order, so (kOne, kOne) gives black. Blend (kSrcAlpha, kInvSrcAlpha) matches
    // neither test and keeps the scene's fog colour. A fully fogged pixel then leaves the first
    // pass's already fogged colour unchanged.
    if (dst == kOne) {
        *colour = 0x00000000u;
        return true;
    }
    if (src == kDestColour || dst == kSrcColour) {
        *colour = 0x00FFFFFFu;
        return true;
    }
    return false;
}

// Draws the dual texture over the first pass using the pair's own frame-buffer blend. The stages
// are reset to the base setup, and then the dual texture replaces stage 0's texture, so it is
// modulated by diffuse. Every state this pass changes is read first and restored after the draw.
void DualSecondPass(const QfMaterialEffectsDraw& draw, const QfMaterialEffectDualPass& pass, QfTexture* texture,
                    Pair pair, const QfMatrix* second) {
    QfMaterialEffectsD3D9StagesReset();
    QfMaterialEffectsD3D9BaseStage(draw);
    QfD3D9StageTextureSet(texture, 0);
    // The second matrix goes on stage 0 here, since in this pass the dual texture is the only one
    // sampled.
    QfMaterialEffectsD3D9TextureTransform(0, second);
    const int32_t vertexAlpha = QfD3D9VertexAlphaGet();
    DWORD alphaTest = FALSE, zWrite = TRUE, fog = FALSE, fogColour = 0, src = 0, dst = 0;
    QfD3D9RenderStateGet(D3DRS_ALPHATESTENABLE, &alphaTest);
    QfD3D9RenderStateGet(D3DRS_ZWRITEENABLE, &zWrite);
    QfD3D9RenderStateGet(D3DRS_FOGENABLE, &fog);
    QfD3D9RenderStateGet(D3DRS_FOGCOLOR, &fogColour);
    QfD3D9RenderStateGet(D3DRS_SRCBLEND, &src);
    QfD3D9RenderStateGet(D3DRS_DESTBLEND, &dst);
    QfD3D9VertexAlphaSet(1);
    // Only the pairs that multiply by the texture's colour draw without the
    // alpha test.
    if (pair == Pair::Modulate || pair == Pair::Modulate2x) {
        QfD3D9RenderStateSet(D3DRS_ALPHATESTENABLE, FALSE);
    }
    QfD3D9SrcBlendSet(pass.srcBlend);
    QfD3D9DestBlendSet(pass.dstBlend);
    // Depth writes are off for this pass, since the first pass over the same mesh has already
    // written depth; the saved value is restored after the draw.
    QfD3D9RenderStateSet(D3DRS_ZWRITEENABLE, FALSE);
    DWORD passFog = 0;
    // The fog colour changes only when fog is on and the pair has a neutral colour; fogChanged
    // also decides whether the old colour is restored.
    const bool fogChanged = fog && FogColourFor(pass.srcBlend, pass.dstBlend, &passFog);
    if (fogChanged) QfD3D9RenderStateSet(D3DRS_FOGCOLOR, passFog);
    // When the format has a second coordinate set, the dual texture reads it; stage 0 is put back
    // to set 0 after the draw.
    const bool secondSet = (draw.flags & qfD3D9FORMATTEXTURED2) != 0;
    if (secondSet) QfD3D9TextureStageStateSet(0, D3DTSS_TEXCOORDINDEX, 1);
    QfMaterialEffectsD3D9DrawMesh(draw);
    QfD3D9RenderStateSet(D3DRS_ZWRITEENABLE, zWrite);
    if (fogChanged) QfD3D9RenderStateSet(D3DRS_FOGCOLOR, fogColour);
    if (secondSet) QfD3D9TextureStageStateSet(0, D3DTSS_TEXCOORDINDEX, 0);
    QfD3D9VertexAlphaSet(vertexAlpha);
    QfD3D9RenderStateSet(D3DRS_ALPHATESTENABLE, alphaTest);
    // The blend factors were read as DWORD values and are cast back to the engine setters' type,
    // restoring the first pass's blend.
    QfD3D9SrcBlendSet(static_cast<int32_t>(src));
    QfD3D9DestBlendSet(static_cast<int32_t>(dst));
}

}  // namespace

// Sets one stage's colour and alpha operations with two arguments each. ARG0 and the bound texture
// are left untouched, so a MULTIPLYADD caller sets COLORARG0 separately.
void QfMaterialEffectsD3D9Stage(DWORD stage, DWORD colourOp, DWORD colour1, DWORD colour2, DWORD alphaOp,
                                DWORD alpha1, DWORD alpha2) {
    QfD3D9TextureStageStateSet(stage, D3DTSS_COLOROP, colourOp);
    QfD3D9TextureStageStateSet(stage, D3DTSS_COLORARG1, colour1);
    QfD3D9TextureStageStateSet(stage, D3DTSS_COLORARG2, colour2);
    QfD3D9TextureStageStateSet(stage, D3DTSS_ALPHAOP, alphaOp);
    QfD3D9TextureStageStateSet(stage, D3DTSS_ALPHAARG1, alpha1);
    QfD3D9TextureStageStateSet(stage, D3DTSS_ALPHAARG2, alpha2);
}

void QfMaterialEffectsD3D9StageOff(DWORD stage) {
    QfD3D9TextureStageStateSet(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    QfD3D9TextureStageStateSet(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Unbinding the texture as well keeps a disabled stage from holding a reference to a texture
    // from a previous draw.
    QfD3D9StageTextureSet(nullptr, static_cast<int32_t>(stage));
}

// Returns stages 0-2 to the state the effects expect between draws: stage 0 texture times diffuse,
// stages 1 and 2 disabled and empty, no texture transforms, each stage reading the coordinate set
// with its own index, and no pixel shader. Stage 0's texture stays bound.
void QfMaterialEffectsD3D9StagesReset() {
    QfMaterialEffectsD3D9Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                               D3DTA_DIFFUSE);
    QfMaterialEffectsD3D9StageOff(1);
    QfMaterialEffectsD3D9StageOff(2);
    for (DWORD stage = 0; stage < 3; ++stage) {
        QfD3D9TextureStageStateSet(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        QfD3D9TextureStageStateSet(stage, D3DTSS_TEXCOORDINDEX, stage);
    }
    QfD3D9TextureStageStateSet(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
    QfD3D9PixelShaderSet(nullptr);
}

void QfMaterialEffectsD3D9DrawMesh(const QfMaterialEffectsDraw& draw) {
    // Uses the mesh's own base vertex and vertex shader; DrawMeshFrom lets other effects
    // substitute either one.
    QfMaterialEffectsD3D9DrawMeshFrom(draw, draw.mesh->baseVertex, draw.mesh->vertexShader);
}

void QfMaterialEffectsD3D9DrawMeshFrom(const QfMaterialEffectsDraw& draw, uint32_t baseVertex,
                                       IDirect3DVertexShader9* shader) {
    // The shader is set and pending render state flushed before the empty-mesh check, so even a
    // mesh with no primitives leaves the device state as the caller set it.
    QfD3D9VertexShaderSet(shader);
    QfD3D9RenderStateFlush();
    const QfD3D9InstancedMesh& mesh = *draw.mesh;
    if (mesh.primitiveCount == 0) return;
    IDirect3DDevice9* device = QfD3D9Device.device;
    // The primitive type comes from the header, so every mesh of an entry uses the same type.
    const auto type = static_cast<D3DPRIMITIVETYPE>(draw.header->primitiveType);
    // Indexed draws pass the base vertex as the vertex offset, 0 as the minimum index and
    // vertexSpan as the vertex count; unindexed draws start at the base vertex.
    if (draw.header->indexBuffer) {
        device->DrawIndexedPrimitive(type, static_cast<INT>(baseVertex), 0, mesh.vertexSpan, mesh.startIndex,
                                     mesh.primitiveCount);
    } else {
        device->DrawPrimitive(type, baseVertex, mesh.primitiveCount);
    }
}

void QfMaterialEffectsD3D9BaseStage(const QfMaterialEffectsDraw& draw) {
    // Textured formats bind draw.base, which may be null, and modulate it by diffuse. Untextured
    // formats unbind the texture and select arg2, so only the vertex colour reaches the pixel.
    if (Textured(draw.flags)) {
        QfD3D9StageTextureSet(draw.base, 0);
        QfMaterialEffectsD3D9Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                                   D3DTA_DIFFUSE);
    } else {
        QfD3D9StageTextureSet(nullptr, 0);
        QfMaterialEffectsD3D9Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2,
                                   D3DTA_TEXTURE, D3DTA_DIFFUSE);
    }
}

void QfMaterialEffectsD3D9TextureTransform(DWORD stage, const QfMatrix* matrix) {
    // A null matrix or one flagged identity leaves the stage as it is, including any transform
    // flags already set; StagesReset and DrawPlain turn those off afterwards.
    if (!matrix || (matrix->flags & qfMATRIXIDENTITY)) return;
    // Only the x and y of right, up and pos are copied, into rows 0, 1 and 2, and COUNT2 keeps the
    // result two-dimensional; every other entry stays zero from the value initialisation.
    D3DMATRIX m{};
    m.m[0][0] = matrix->right.x;
    m.m[0][1] = matrix->right.y;
    m.m[1][0] = matrix->up.x;
    m.m[1][1] = matrix->up.y;
    m.m[2][0] = matrix->pos.x;
    m.m[2][1] = matrix->pos.y;
    QfD3D9TextureStageStateSet(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    QfD3D9TransformSet(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), &m);
}

void QfMaterialEffectsD3D9DrawPlain(const QfMaterialEffectsDraw& draw, const QfMatrix* transform) {
    QfMaterialEffectsD3D9BaseStage(draw);
    // The transform applies only when there are coordinates to transform; the flags are disabled
    // after the draw even when none was set, so the next mesh starts without one.
    if (Textured(draw.flags)) QfMaterialEffectsD3D9TextureTransform(0, transform);
    QfD3D9PixelShaderSet(nullptr);
    QfMaterialEffectsD3D9DrawMesh(draw);
    QfD3D9TextureStageStateSet(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
}

void QfMaterialEffectsD3D9DrawDual(const QfMaterialEffectsDraw& draw, const QfMaterialEffectDualPass& pass,
                                   const QfMatrix* first, const QfMatrix* second) {
    QfTexture* texture = pass.texture;
    // A dual pass with no texture draws like a plain material, with the first transform applied to
    // the base.
    if (!texture) {
        QfMaterialEffectsD3D9DrawPlain(draw, first);
        return;
    }
    QfMaterialEffectsD3D9BaseStage(draw);
    QfMaterialEffectsD3D9TextureTransform(0, first);
    // Direct3D 9 has a single current texture palette for all stages, so two different palettised
    // rasters cannot be sampled together; the dual texture's raster is converted to true colour
    // instead.
    if (Palettised(draw.base) && Palettised(texture) && draw.base->raster != texture->raster) {
        QfD3D9RasterConvertToTrueColor(texture->raster);
    }
    const Pair pair = PairOf(pass.srcBlend, pass.dstBlend);
    // The && short-circuit means DualOnePass is called only on multitexture devices; on other
    // devices its stage setup and the Modulate2x validation never happen.
    const bool onePass = QfMaterialEffectsD3D9CapsGet().multitexture && DualOnePass(draw, pair, texture);
    if (onePass) {
        // A base places the dual texture on stage 1, which needs its coordinate set and the second
        // transform. Stage 1 reads the second set when the format has one, and otherwise shares
        // set 0.
        const bool onStageOne = draw.base != nullptr;
        if (onStageOne) {
            const bool secondSet = (draw.flags & qfD3D9FORMATTEXTURED2) != 0;
            QfD3D9TextureStageStateSet(1, D3DTSS_TEXCOORDINDEX, secondSet ? 1 : 0);
            QfMaterialEffectsD3D9TextureTransform(1, second);
        }
        QfMaterialEffectsD3D9DrawMesh(draw);
    } else {
        // Each path in DualOnePass that answers false leaves the base stage setup in place, so
        // this first pass draws only the lit base and the second pass blends the dual texture over
        // it.
        QfMaterialEffectsD3D9DrawMesh(draw);
        DualSecondPass(draw, pass, texture, pair, second);
    }
    // Both paths end here, so stages 1 and 2, the transforms and the shader are left as
    // StagesReset sets them for the next mesh.
    QfMaterialEffectsD3D9StagesReset();
}

// Binds the entry's index buffer, streams and declaration once, then draws each mesh according to
// its material's effect. Clipping is updated for the object before any draw.
void QfMaterialEffectsD3D9RenderCallback(QfResourcesEntry* entry, void* object, int32_t kind, uint32_t flags) {
    QfD3D9InstancedMeshHeader* header = QfD3D9InstancedMeshHeaderOf(entry);
    QfD3D9PixelShaderSet(nullptr);
    QfD3D9ObjectClippingUpdate(object, kind);
    if (header->indexBuffer) QfD3D9IndicesSet(header->indexBuffer);
    QfD3D9StreamSourcesSet(header->streams, static_cast<int32_t>(header->useStreamOffsets));
    QfD3D9VertexDeclarationSet(header->declaration);
    QfMaterialEffectsDraw draw{header, nullptr, 0, object, kind, flags, nullptr, nullptr, true};
    DWORD lighting = FALSE;
    QfD3D9RenderStateGet(D3DRS_LIGHTING, &lighting);
    // With lighting off and a format without pre-lit colours, vertices carry no colour to draw
    // with, so the whole entry is drawn black.
    if (!lighting && !(flags & qfD3D9FORMATPRELIT)) {
        DrawBlack(draw);
        return;
    }
    // The fallbacks for a mesh with no material: opaque white colour and unit surface properties.
    static const QfRGBA kWhite{255, 255, 255, 255};
    static const QfSurfaceProperties kPlain{1.0f, 1.0f, 1.0f};
    QfD3D9InstancedMesh* meshes = QfD3D9InstancedMeshes(header);
    for (uint32_t m = 0; m < header->meshCount; ++m) {
        draw.mesh = &meshes[m];
        draw.meshIndex = m;
        draw.material = meshes[m].material;
        const QfRGBA& colour = draw.material ? draw.material->color : kWhite;
        // Example: a material colour with alpha 128 turns vertex alpha on even when the mesh's
        // vertices carry no alpha.
        const bool alpha = meshes[m].vertexAlpha || colour.alpha != 255;
        QfD3D9VertexAlphaSet(alpha ? 1 : 0);
        // The material is set only when lighting is on; a pre-lit mesh drawn without lighting
        // takes its colour from the vertices.
        if (lighting) QfD3D9MaterialSet(draw.material ? &draw.material->surfaceProps : &kPlain, &colour, flags);
        // The base needs a textured format and a material, and the material's texture may itself
        // be null.
        draw.base = Textured(flags) && draw.material ? draw.material->texture : nullptr;
        // Opaque only when neither vertex or material alpha nor an alpha channel in the base
        // texture is present.
        draw.opaque = !alpha && !(draw.base && QfD3D9TextureHasAlpha(draw.base));
        // A mesh with no material, or a material with no effect, takes the NONE type and the plain
        // draw in the default case.
        QfMaterialEffect* effect = draw.material ? QfMaterialEffectsGet(draw.material) : nullptr;
        const int32_t type = effect ? effect->type : qfMATERIALEFFECTNONE;
        switch (type) {
        case qfMATERIALEFFECTBUMPMAP: QfMaterialEffectsD3D9DrawBump(draw, effect->passes[0].bump, nullptr); break;
        case qfMATERIALEFFECTENVMAP: QfMaterialEffectsD3D9DrawEnv(draw, effect->passes[0].env, true, false); break;
        // Bump with environment reads the bump data from pass 0 and the environment data from pass
        // 1.
        case qfMATERIALEFFECTBUMPENVMAP:
            QfMaterialEffectsD3D9DrawBump(draw, effect->passes[0].bump, &effect->passes[1].env);
            break;
        case qfMATERIALEFFECTDUAL: QfMaterialEffectsD3D9DrawDual(draw, effect->passes[0].dual, nullptr, nullptr); break;
        // This type keeps the two matrices in pass 0 and the dual data in pass 1: stage0
        // transforms the base and stage1 the dual texture.
        case qfMATERIALEFFECTDUALUVTRANSFORM:
            QfMaterialEffectsD3D9DrawDual(draw, effect->passes[1].dual, effect->passes[0].transform.stage0,
                                          effect->passes[0].transform.stage1);
            break;
        case qfMATERIALEFFECTUVTRANSFORM:
            QfMaterialEffectsD3D9DrawPlain(draw, effect->passes[0].transform.stage0);
            break;
        default: QfMaterialEffectsD3D9DrawPlain(draw, nullptr); break;
        }
    }
}
