// The environment map: a pixel shader where the device has them and the
// mesh is opaque (or the pass writes frame-buffer alpha), one multitexture
// pass where the device can add, else the base and then the environment
// added over it; and the environment texture's generated coordinates.
#include <cmath>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/textures/texture.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/rasters/raster.h"
#include "graphics/d3d9/state/state_cache.h"
#include "graphics/plugins/effects/material_effects_d3d9.h"
#include "graphics/plugins/effects/material_effects_d3d9_internal.h"
#include "platform/d3d9/d3dx9.h"

namespace {

// Full strength: EnvStrength clamps to this, and at this value the passes use the texture as it is
// instead of scaling it by a texture factor.
constexpr uint32_t kFull = 255;

// Copies an 8-bit value into all four bytes so a texture factor carries the same strength in every
// colour channel and in alpha; e.g. 128 (0x80) gives 0x80808080.
DWORD Replicated(uint32_t c) { return c << 24 | c << 16 | c << 8 | c; }

// Takes only the rotation rows right, up and at with zero translation, since d starts zeroed;
// negateRight flips the first row alone, and m[3][3] is set so the result is a proper homogeneous
// matrix.
D3DMATRIX RowsOf(const QfMatrix& m, bool negateRight) {
    const float s = negateRight ? -1.0f : 1.0f;
    D3DMATRIX d{};
    const QfVector3* rows[3] = {&m.right, &m.up, &m.at};
    for (int r = 0; r < 3; ++r) {
        const float k = r == 0 ? s : 1.0f;
        d.m[r][0] = rows[r]->x * k;
        d.m[r][1] = rows[r]->y * k;
        d.m[r][2] = rows[r]->z * k;
    }
    d.m[3][3] = 1.0f;
    return d;
}

// The current camera's parent frame, or null without a camera; EnvTexCoords then falls back to
// identity or to the plain sphere matrix.
QfFrame* CameraFrame() {
    const QfCamera* camera = QfEngine->currentCamera;
    return camera ? static_cast<QfFrame*>(camera->object.object.parent) : nullptr;
}

// The raw coefficient, not the 0 to 255 strength, goes into all four components of pixel shader
// constant register 0 for the environment shaders.
void PixelConstant(float coefficient) {
    const float c0[4] = {coefficient, coefficient, coefficient, coefficient};
    QfD3D9Device.device->SetPixelShaderConstantF(0, c0, 1);
}

// The base, then the environment added over it with its strength.
void AdditivePass(const QfMaterialEffectsDraw& draw, const QfMaterialEffectEnvPass& pass, uint32_t c) {
    // Every state this pass changes is read first and restored after the draw, so the caller's
    // blend, lighting, depth writes, fog colour and vertex alpha survive.
    const int32_t vertexAlpha = QfD3D9VertexAlphaGet();
    DWORD src = 0, dst = 0, lighting = FALSE, zWrite = TRUE, fog = FALSE, fogColour = 0;
    QfD3D9RenderStateGet(D3DRS_SRCBLEND, &src);
    QfD3D9RenderStateGet(D3DRS_DESTBLEND, &dst);
    QfD3D9RenderStateGet(D3DRS_LIGHTING, &lighting);
    QfD3D9RenderStateGet(D3DRS_ZWRITEENABLE, &zWrite);
    QfD3D9RenderStateGet(D3DRS_FOGENABLE, &fog);
    QfD3D9RenderStateGet(D3DRS_FOGCOLOR, &fogColour);
    QfD3D9StageTextureSet(pass.texture, 0);
    QfMaterialEffectsD3D9EnvTexCoords(0, pass);
    // Vertex alpha with source-alpha and one blending adds the stage's colour over the frame
    // buffer, weighted by the alpha the stage outputs.
    QfD3D9VertexAlphaSet(1);
    QfD3D9SrcBlendSet(5);   // source alpha
    QfD3D9DestBlendSet(2);  // one
    // At full strength the texture's colour and alpha pass straight through; otherwise colour is
    // texture times factor and alpha is the factor, so strength c scales the added light.
    if (c == kFull) {
        QfMaterialEffectsD3D9Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
                                   D3DTA_TEXTURE, D3DTA_DIFFUSE);
    } else {
        QfD3D9RenderStateSet(D3DRS_TEXTUREFACTOR, Replicated(c));
        QfMaterialEffectsD3D9Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG1,
                                   D3DTA_TFACTOR, D3DTA_TFACTOR);
    }
    // Lighting and depth writes are off for the overlay, so it changes no depth already laid down.
    QfD3D9RenderStateSet(D3DRS_LIGHTING, FALSE);
    QfD3D9RenderStateSet(D3DRS_ZWRITEENABLE, FALSE);
    // A black fog colour makes fogged pixels add nothing, so the fog already in the frame buffer
    // is not added a second time.
    if (fog) QfD3D9RenderStateSet(D3DRS_FOGCOLOR, 0);
    QfMaterialEffectsD3D9DrawMesh(draw);
    QfD3D9RenderStateSet(D3DRS_LIGHTING, lighting);
    QfD3D9RenderStateSet(D3DRS_ZWRITEENABLE, zWrite);
    if (fog) QfD3D9RenderStateSet(D3DRS_FOGCOLOR, fogColour);
    QfD3D9VertexAlphaSet(vertexAlpha);
    QfD3D9SrcBlendSet(static_cast<int32_t>(src));
    QfD3D9DestBlendSet(static_cast<int32_t>(dst));
    // Leaves stage 0 in the resting set-up the other draws expect.
    QfMaterialEffectsD3D9EnvTexCoordsReset(0);
    QfMaterialEffectsD3D9StagesReset();
}

// One multitexture pass: the base on stage 0, the environment added on
// stage 1 (or alone over the diffuse colour on stage 0). False when the
// device's validation refused the full-strength add (nothing drawn).
bool OnePass(const QfMaterialEffectsDraw& draw, const QfMaterialEffectEnvPass& pass, uint32_t c) {
    // With no base texture and full strength, stage 0 alone adds the environment to the diffuse
    // colour and keeps the diffuse alpha; partial strength cannot use this, as it has no factor
    // stage.
    if (c == kFull && !draw.base) {
        QfD3D9StageTextureSet(pass.texture, 0);
        QfMaterialEffectsD3D9EnvTexCoords(0, pass);
        QfMaterialEffectsD3D9Stage(0, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
                                   D3DTA_DIFFUSE);
        QfMaterialEffectsD3D9DrawMesh(draw);
        QfMaterialEffectsD3D9EnvTexCoordsReset(0);
        QfMaterialEffectsD3D9StagesReset();
        return true;
    }
    // Otherwise stage 0 draws the base, and stage 1 combines the environment with that result.
    QfMaterialEffectsD3D9BaseStage(draw);
    QfD3D9StageTextureSet(pass.texture, 1);
    QfMaterialEffectsD3D9EnvTexCoords(1, pass);
    if (c == kFull) {
        QfMaterialEffectsD3D9Stage(1, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT,
                                   D3DTA_CURRENT);
        // Validation runs only on the first full-strength attempt and stays in the shared record;
        // once tried, this draws without checking, so callers must test fullAddPassed first, as
        // DrawEnv does.
        QfMaterialEffectsD3D9Validation& v = QfMaterialEffectsD3D9ValidationGet();
        if (!v.fullAddTried && !QfMaterialEffectsD3D9ValidateOnce(&v.fullAddTried, &v.fullAddPassed)) {
            QfMaterialEffectsD3D9EnvTexCoordsReset(1);
            QfMaterialEffectsD3D9StagesReset();
            return false;
        }
    } else {
        // MULTIPLYADD gives arg0 + arg1 x arg2, that is current + texture x factor, so c = 128
        // adds about half the environment; COLORARG0 is set after Stage, which takes only two
        // colour arguments.
        QfD3D9RenderStateSet(D3DRS_TEXTUREFACTOR, Replicated(c));
        QfMaterialEffectsD3D9Stage(1, D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG1,
                                   D3DTA_CURRENT, D3DTA_CURRENT);
        QfD3D9TextureStageStateSet(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
    }
    QfMaterialEffectsD3D9DrawMesh(draw);
    QfMaterialEffectsD3D9EnvTexCoordsReset(1);
    QfMaterialEffectsD3D9StagesReset();
    return true;
}

}  // namespace

uint32_t QfMaterialEffectsD3D9EnvStrength(const QfMaterialEffectEnvPass& pass) {
    // e.g. coefficient 0.5 gives 127.5, rounded to 128; 1.2 gives 306, clamped to 255; negative or
    // NaN gives 0, as any comparison with NaN is false.
    const float scaled = pass.coefficient * 255.0f;
    if (!(scaled > 0.0f)) return 0;  // NaN and below
    if (scaled >= 255.0f) return kFull;
    return static_cast<uint32_t>(std::lround(scaled));
}

bool QfMaterialEffectsD3D9ValidateOnce(int32_t* tried, int32_t* passed) {
    // Cached render states are flushed first so the device validates the set-up about to be drawn;
    // tried is recorded whatever the result, and passed only for success in exactly one pass.
    QfD3D9RenderStateFlush();
    DWORD passes = 0;
    const HRESULT hr = QfD3D9Device.device->ValidateDevice(&passes);
    *tried = 1;
    *passed = SUCCEEDED(hr) && passes == 1 ? 1 : 0;
    return *passed != 0;
}

void QfMaterialEffectsD3D9EnvTexCoords(DWORD stage, const QfMaterialEffectEnvPass& pass) {
    QfFrame* cameraFrame = CameraFrame();
    QfRaster* raster = pass.texture ? pass.texture->raster : nullptr;
    // The D3DTS_TEXTUREn values are consecutive, so the stage number selects its own transform.
    const auto transform = static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage);
    // Cube maps take three-component camera-space reflection vectors, turned by the camera's world
    // rotation with its right row negated, or by identity without a camera.
    if (raster && QfD3D9RasterIsCubeMap(QfD3D9TopRaster(raster))) {
        QfD3D9TextureStageStateSet(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
        QfD3D9TextureStageStateSet(stage, D3DTSS_TEXCOORDINDEX, stage | D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        D3DMATRIX m{};
        if (cameraFrame) {
            m = RowsOf(*QfFrameGetWorldMatrix(cameraFrame), true);
        } else {
            m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
        }
        QfD3D9TransformSet(transform, &m);
        return;
    }
    // Sphere maps take camera-space normals, with x and y mapped from -1..1 to 0..1 and v flipped:
    // u = 0.5x + 0.5, v = 0.5 - 0.5y, so the normal (0, 1) reads u 0.5, v 0.
    QfD3D9TextureStageStateSet(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    QfD3D9TextureStageStateSet(stage, D3DTSS_TEXCOORDINDEX, stage | D3DTSS_TCI_CAMERASPACENORMAL);
    D3DMATRIX sphere{};
    sphere.m[0][0] = 0.5f;
    sphere.m[1][1] = -0.5f;
    sphere.m[2][2] = 1.0f;
    sphere.m[3][0] = 0.5f;
    sphere.m[3][1] = 0.5f;
    sphere.m[3][3] = 1.0f;
    if (pass.frame && cameraFrame) {
        // Normals turned from the camera into the environment frame first.
        QfMatrix inverse{};
        QfMatrix toFrame{};
        QfMatrixInvert(&inverse, QfFrameGetWorldMatrix(pass.frame));
        // With row vectors, turn x lookup applies the turn before the sphere mapping.
        QfMatrixMultiply(&toFrame, QfFrameGetWorldMatrix(cameraFrame), &inverse);
        D3DXMATRIX turn{}, product{}, lookup{};
        static_cast<D3DMATRIX&>(turn) = RowsOf(toFrame, true);
        static_cast<D3DMATRIX&>(lookup) = sphere;
        D3DXMatrixMultiply(&product, &turn, &lookup);
        sphere = product;
    }
    QfD3D9TransformSet(transform, &sphere);
}

void QfMaterialEffectsD3D9EnvTexCoordsReset(DWORD stage) {
    // Back to no transform and the stage's own coordinate set.
    QfD3D9TextureStageStateSet(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    QfD3D9TextureStageStateSet(stage, D3DTSS_TEXCOORDINDEX, stage);
}

void QfMaterialEffectsD3D9DrawEnv(const QfMaterialEffectsDraw& draw, const QfMaterialEffectEnvPass& pass,
                                  bool first, bool afterBump) {
    const uint32_t c = QfMaterialEffectsD3D9EnvStrength(pass);
    // Zero strength or no texture adds nothing: a first pass still draws the plain material so the
    // mesh appears, and a later pass draws nothing.
    if (c == 0 || !pass.texture) {
        if (first) QfMaterialEffectsD3D9DrawPlain(draw, nullptr);
        return;
    }
    // After a bump pass the base is already in the frame buffer, so only the overlay is drawn.
    if (afterBump) {
        AdditivePass(draw, pass, c);
        return;
    }
    const QfMaterialEffectsD3D9Caps& caps = QfMaterialEffectsD3D9CapsGet();
    // The shader and single-pass paths are tried only for opaque meshes or passes that write
    // frame-buffer alpha; any other mesh takes the two-pass path at the end.
    if (pass.useFrameBufferAlpha || draw.opaque) {
        const bool envAlpha = QfD3D9TextureHasAlpha(pass.texture) != 0;
        // The shader path needs an environment texture with alpha; both stages are reset
        // afterwards because either may have held the environment.
        if (envAlpha && caps.pixelShaders) {
            PixelConstant(pass.coefficient);
            if (draw.base) {
                QfMaterialEffectsD3D9BaseStage(draw);
                QfD3D9StageTextureSet(pass.texture, 1);
                QfMaterialEffectsD3D9EnvTexCoords(1, pass);
                QfD3D9PixelShaderSet(QfMaterialEffectsD3D9Shader(qfMATERIALEFFECTSHADERENVOVERBASE));
            } else {
                QfD3D9StageTextureSet(pass.texture, 0);
                QfMaterialEffectsD3D9EnvTexCoords(0, pass);
                QfD3D9PixelShaderSet(QfMaterialEffectsD3D9Shader(qfMATERIALEFFECTSHADERENVALONE));
            }
            QfMaterialEffectsD3D9DrawMesh(draw);
            QfMaterialEffectsD3D9EnvTexCoordsReset(0);
            QfMaterialEffectsD3D9EnvTexCoordsReset(1);
            QfMaterialEffectsD3D9StagesReset();
            return;
        }
        const QfMaterialEffectsD3D9Validation& v = QfMaterialEffectsD3D9ValidationGet();
        // A full add over a base is allowed until its validation has failed, and the stage-0 add
        // needs no validation; partial strength needs multiply-add, and a texture with alpha never
        // takes one pass.
        const bool addUsable = !draw.base || !v.fullAddTried || v.fullAddPassed;
        const bool stages = caps.multitexture || (c == kFull && !draw.base);
        if (!envAlpha && stages && (caps.multiplyAdd || c == kFull) && (c != kFull || addUsable) &&
            OnePass(draw, pass, c)) {
            return;
        }
    }
    // Also reached when OnePass refuses: the plain material first, then the environment added over
    // it.
    QfMaterialEffectsD3D9DrawPlain(draw, nullptr);
    AdditivePass(draw, pass, c);
}
