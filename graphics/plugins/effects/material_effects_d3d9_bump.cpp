// The bump map: the mesh's vertices rebuilt each draw into the shared
// dynamic ring as 44-byte vertices (position, normal, colour, the texture
// coordinates and the same shifted towards the light along each vertex's
// tangent frame), then the bump texture (colour, height in alpha) drawn at
// both coordinates: by a pixel shader, or in two passes blended in the
// frame buffer.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/textures/texture.h"
#include "graphics/core/maths/vector.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/rasters/raster.h"
#include "graphics/d3d9/state/state_cache.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/effects/material_effects_d3d9.h"
#include "graphics/plugins/effects/material_effects_d3d9_internal.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_ids.h"

namespace {

// The field order follows the fixed-function vertex layout of kBumpFormat: position, normal,
// diffuse, then the two coordinate sets. The struct must stay in this order and at 44 bytes.
struct BumpVertex {
    float position[3];
    float normal[3];
    D3DCOLOR colour;
    float uv0[2];
    float uv1[2];
};
static_assert(sizeof(BumpVertex) == 44, "the vertex format of the bump draw");
// D3DFVF_TEX2 gives two sets of two-component coordinates: uv0 for the plain texture and uv1 for
// the shifted one.
constexpr DWORD kBumpFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2;

// Where an atomic's or a sector's vertex data are.
struct Source {
    const QfVector3* positions;
    const QfVector3* normals;    // atomics
    // Packed normals are used only when normals is null; NormalOf reads the first three signed
    // bytes.
    const uint32_t* packedNormals;  // sectors: signed bytes
    const QfRGBA* colours;
    const QfTexCoords* uv;
    const QfMeshHeader* meshes;
    uint32_t vertexCount;  // of the arrays above
    QfMatrix model;  // model space to world
    // Only an atomic with a frame sets this; otherwise the light stays untransformed.
    bool hasModel;
};

bool SourceOf(const QfMaterialEffectsDraw& draw, Source* s) {
    *s = Source{};
    if (draw.kind == qfD3D9OBJECTATOMIC) {
        auto* atomic = static_cast<QfAtomic*>(draw.object);
        const QfGeometry* g = atomic->geometry;
        // Only the first morph target is drawn; geometry without its positions cannot be bumped.
        if (!g || !g->morphTarget || !g->morphTarget[0].verts) return false;
        s->positions = g->morphTarget[0].verts;
        s->normals = g->morphTarget[0].normals;
        s->colours = g->preLitLum;
        s->uv = g->numTexCoordSets > 0 ? g->texCoords[0] : nullptr;
        s->meshes = g->mesh;
        s->vertexCount = g->numVertices > 0 ? static_cast<uint32_t>(g->numVertices) : 0;
        if (QfFrame* frame = QfAtomicGetFrame(atomic)) {
            s->model = *QfFrameGetWorldMatrix(frame);
            s->hasModel = true;
        }
    } else {
        auto* sector = static_cast<QfWorldSector*>(draw.object);
        if (!sector->vertices) return false;
        s->positions = sector->vertices;
        s->packedNormals = sector->normals;
        s->colours = sector->preLitLum;
        s->uv = sector->texCoords[0];
        s->meshes = sector->mesh;
        s->vertexCount = sector->numVertices;
    }
    // Fails without a mesh header, or when the draw's mesh index lies past the header's mesh
    // count.
    return s->meshes != nullptr && draw.meshIndex < s->meshes->numMeshes;
}

QfVector3 Sub(const QfVector3& a, const QfVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
QfVector3 Scale(const QfVector3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Dot(const QfVector3& a, const QfVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
QfVector3 Unit(const QfVector3& v) {
    const float length = std::sqrt(Dot(v, v));
    // A zero-length vector answers zero instead of dividing by zero, so a vertex at the light's
    // own place gets no shift.
    return length > 0.0f ? Scale(v, 1.0f / length) : QfVector3{0, 0, 0};
}

// The light's place (or, for a directional or spot light, its negated
// direction, used the same way) in the object's model space: the first
// such light on the pass's light frame, else that frame's position.
QfVector3 LightInModelSpace(const QfMaterialEffectBumpPass& pass, const Source& s) {
    QfFrame* frame = pass.lightFrame;
    // Without a light frame on the pass, the current camera's parent frame is used; with neither,
    // the light sits at the origin.
    if (!frame && QfEngine->currentCamera) frame = static_cast<QfFrame*>(QfEngine->currentCamera->object.object.parent);
    if (!frame) return QfVector3{0, 0, 0};
    const QfMatrix* world = QfFrameGetWorldMatrix(frame);
    QfVector3 v = world->pos;
    bool direction = false;
    // Walks every object attached to the frame, stepping back from each list link to the object
    // that holds it.
    for (QfLink* link = frame->objectList.next; link != &frame->objectList; link = link->next) {
        auto* object = reinterpret_cast<QfFramedObject*>(reinterpret_cast<uint8_t*>(link) -
                                                         offsetof(QfFramedObject, inFrameList));
        if (object->object.type != qfOBJECTTYPELIGHT) continue;
        const uint8_t type = object->object.subType;
        // Only the first directional or spot light counts. Any other light type leaves the frame's
        // position in use.
        if (type == qfLIGHTDIRECTIONAL || type == qfLIGHTSPOT || type == qfLIGHTSPOTSOFT) {
            v = Scale(world->at, -1.0f);
            direction = true;
            break;
        }
    }
    if (!s.hasModel) return v;
    QfMatrix inverse{};
    // A direction goes through the inverse without translation, while a position goes through it
    // with translation.
    QfMatrixInvert(&inverse, &s.model);
    QfVector3 out{};
    if (direction) {
        QfVector3TransformVector(&out, &v, &inverse);
    } else {
        QfVector3TransformPoint(&out, &v, &inverse);
    }
    return out;
}

QfVector3 NormalOf(const Source& s, uint32_t v) {
    if (s.normals) return s.normals[v];
    if (s.packedNormals) {
        int8_t b[4];
        std::memcpy(b, &s.packedNormals[v], 4);
        // Each signed byte is divided by 128. For example, 127 gives about 0.992 and -128 gives
        // -1.0.
        return QfVector3{b[0] / 128.0f, b[1] / 128.0f, b[2] / 128.0f};
    }
    return QfVector3{0, 0, 0};
}

// The vertices lowest .. lowest + count - 1 with u1 = u0.
void WriteVertices(BumpVertex* out, const Source& s, uint32_t lowest, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t v = lowest + i;
        BumpVertex& o = out[i];
        const QfVector3 p = s.positions[v];
        const QfVector3 n = NormalOf(s, v);
        o.position[0] = p.x, o.position[1] = p.y, o.position[2] = p.z;
        o.normal[0] = n.x, o.normal[1] = n.y, o.normal[2] = n.z;
        // Missing prelight colours become opaque white; the colour is packed as alpha, red, green,
        // blue from the high byte down.
        const QfRGBA c = s.colours ? s.colours[v] : QfRGBA{255, 255, 255, 255};
        o.colour = D3DCOLOR{c.alpha} << 24 | D3DCOLOR{c.red} << 16 | D3DCOLOR{c.green} << 8 | c.blue;
        const QfTexCoords uv = s.uv ? s.uv[v] : QfTexCoords{0, 0};
        // uv1 starts equal to uv0. A vertex no usable triangle reaches keeps it and gets no bump
        // offset.
        o.uv0[0] = o.uv1[0] = uv.u;
        o.uv0[1] = o.uv1[1] = uv.v;
    }
}

// Each vertex's shifted coordinates from the first triangle that uses it:
// the triangle's tangent and binormal (from its corners' positions and
// texture coordinates), and the light vector at the vertex projected on
// them, times s.
void ShiftTowardsLight(BumpVertex* out, uint8_t* visited, const Source& s, const uint16_t* corners, bool strip,
                       uint32_t triangles, uint32_t lowest, const QfVector3& light, float scale) {
    for (uint32_t t = 0; t < triangles; ++t) {
        uint32_t k[3];
        if (strip) {
            // Strip triangle t uses corners t, t+1 and t+2; list triangle t uses corners 3t to
            // 3t+2.
            k[0] = corners[t], k[1] = corners[t + 1], k[2] = corners[t + 2];
        } else {
            k[0] = corners[3 * t], k[1] = corners[3 * t + 1], k[2] = corners[3 * t + 2];
        }
        if (k[0] == k[1] || k[1] == k[2] || k[0] == k[2]) continue;  // a strip's joining triangle
        const QfVector3 e1 = Sub(s.positions[k[1]], s.positions[k[0]]);
        const QfVector3 e2 = Sub(s.positions[k[2]], s.positions[k[0]]);
        const QfTexCoords t0 = s.uv ? s.uv[k[0]] : QfTexCoords{0, 0};
        const QfTexCoords t1 = s.uv ? s.uv[k[1]] : QfTexCoords{0, 0};
        const QfTexCoords t2 = s.uv ? s.uv[k[2]] : QfTexCoords{0, 0};
        const float du1 = t1.u - t0.u, dv1 = t1.v - t0.v, du2 = t2.u - t0.u, dv2 = t2.v - t0.v;
        const float det = du1 * dv2 - du2 * dv1;
        // Triangles whose texture coordinates are collinear have no tangent frame and are skipped.
        if (det == 0.0f) continue;
        // Unit rescales the result, so dividing by det only decides the direction: a negative det
        // flips both axes.
        const QfVector3 tangent = Unit(Scale(Sub(Scale(e1, dv2), Scale(e2, dv1)), 1.0f / det));
        const QfVector3 binormal = Unit(Scale(Sub(Scale(e2, du1), Scale(e1, du2)), 1.0f / det));
        for (uint32_t v : k) {
            // The index is relative to the mesh's lowest vertex and selects the out and visited
            // entries. Only the first triangle to reach a vertex sets its shift.
            const uint32_t i = v - lowest;
            if (visited[i]) continue;
            visited[i] = 1;
            const QfVector3 l = Unit(Sub(light, s.positions[v]));
            // Example: with bumpiness 0.5 (stored -0.5) and texelStep 1/256, scale is about
            // -0.00195. A light straight along the tangent then moves u1 half a texel towards it.
            out[i].uv1[0] = out[i].uv0[0] - Dot(l, tangent) * scale;
            out[i].uv1[1] = out[i].uv0[1] - Dot(l, binormal) * scale;
        }
    }
}

// The mesh's vertices in the ring; false when they cannot be had.
bool BuildVertices(const QfMaterialEffectsDraw& draw, const QfMaterialEffectBumpPass& pass,
                   IDirect3DVertexBuffer9** buffer, uint32_t* first) {
    Source s{};
    if (!SourceOf(draw, &s)) return false;
    const uint32_t lowest = draw.mesh->lowestVertex;
    const uint32_t count = draw.mesh->vertexSpan;
    // An unindexed mesh header read from a stream may count corners past
    // the vertices the arrays hold.
    if (count == 0 || uint64_t{lowest} + count > s.vertexCount) return false;
    // One zeroed byte per vertex of the span, marking which vertices already have their shift.
    uint8_t* visited = static_cast<uint8_t*>(QfCalloc(count, 1, QfMemoryHint(qfMEMHINTTEMPORARY, 0x120)));
    if (!visited) return false;
    void* data = nullptr;
    // Locks count 44-byte vertices in the shared ring and answers the buffer and the first vertex
    // index there. If the lock fails, the scratch bytes are freed before returning.
    if (!QfD3D9DynamicVertexBufferLock(sizeof(BumpVertex), count, buffer, &data, first)) {
        QfFree(visited);
        return false;
    }
    auto* out = static_cast<BumpVertex*>(data);
    WriteVertices(out, s, lowest, count);
    const QfMesh& mesh = QfMeshHeaderGetMeshes(s.meshes)[draw.meshIndex];
    // The source meshes' own form: the device's may be strips made lists.
    const bool strip = (s.meshes->flags & 0xFF) == qfMESHHEADERTRISTRIP;
    const bool indexed = draw.header->indexBuffer != nullptr;
    const QfVector3 light = LightInModelSpace(pass, s);
    const float scale = pass.bumpiness * pass.texelStep;
    if (indexed && mesh.indices && mesh.numIndices >= 3) {
        // For example, 12 indices make 4 triangles as a list or 10 as a strip.
        const uint32_t triangles = strip ? mesh.numIndices - 2 : mesh.numIndices / 3;
        ShiftTowardsLight(out, visited, s, mesh.indices, strip, triangles, lowest, light, scale);
    } else if (!indexed && count >= 3) {
        // Unindexed: the mesh's vertices in drawing order.
        uint16_t corners[3];
        const uint32_t triangles = strip ? count - 2 : count / 3;
        for (uint32_t t = 0; t < triangles; ++t) {
            // The corners are absolute vertex indices. Each triangle is handed over as a
            // one-triangle list, so the strip order is already applied here.
            for (int c = 0; c < 3; ++c) corners[c] = static_cast<uint16_t>(lowest + (strip ? t + c : 3 * t + c));
            ShiftTowardsLight(out, visited, s, corners, false, 1, lowest, light, scale);
        }
    }
    // The buffer is unlocked on every path that locked it, even when no triangle could be shifted.
    QfD3D9VertexBufferUnlock(*buffer);
    QfFree(visited);
    return true;
}

void DrawBuilt(const QfMaterialEffectsDraw& draw, uint32_t first) {
    QfMaterialEffectsD3D9DrawMeshFrom(draw, first, nullptr);
}

void ShaderDraw(const QfMaterialEffectsDraw& draw, QfTexture* bump, const QfMaterialEffectEnvPass* env,
                uint32_t first) {
    // The blend and alpha-test states are read here so they can be restored after the shader draw.
    DWORD blend = FALSE, alphaTest = FALSE;
    QfD3D9RenderStateGet(D3DRS_ALPHABLENDENABLE, &blend);
    QfD3D9RenderStateGet(D3DRS_ALPHATESTENABLE, &alphaTest);
    // The same bump texture goes on stages 0 and 1, read at uv0 and uv1 respectively, matching the
    // shader's t0 and t1.
    QfD3D9StageTextureSet(bump, 0);
    QfD3D9StageTextureSet(bump, 1);
    QfD3D9TextureStageStateSet(0, D3DTSS_TEXCOORDINDEX, 0);
    QfD3D9TextureStageStateSet(1, D3DTSS_TEXCOORDINDEX, 1);
    QfD3D9RenderStateSet(D3DRS_ALPHABLENDENABLE, FALSE);
    QfD3D9RenderStateSet(D3DRS_ALPHATESTENABLE, FALSE);
    int32_t shader = qfMATERIALEFFECTSHADERBUMP;
    // The environment map joins the shader only with a texture and a non-zero strength. Its
    // coefficient is copied into all four components of c0.
    if (env && env->texture && QfMaterialEffectsD3D9EnvStrength(*env) != 0) {
        const float c0[4] = {env->coefficient, env->coefficient, env->coefficient, env->coefficient};
        QfD3D9Device.device->SetPixelShaderConstantF(0, c0, 1);
        QfD3D9StageTextureSet(env->texture, 2);
        QfMaterialEffectsD3D9EnvTexCoords(2, *env);
        // Without frame-buffer alpha the shader is bump plus env. With it, the choice depends on
        // whether the env texture has alpha.
        shader = !env->useFrameBufferAlpha                     ? qfMATERIALEFFECTSHADERBUMPENV
                 : QfD3D9TextureHasAlpha(env->texture) != 0 ? qfMATERIALEFFECTSHADERBUMPENVFBALPHA
                                                              : qfMATERIALEFFECTSHADERBUMPENVFBNOALPHA;
    }
    QfD3D9PixelShaderSet(QfMaterialEffectsD3D9Shader(shader));
    DrawBuilt(draw, first);
    QfD3D9RenderStateSet(D3DRS_ALPHABLENDENABLE, blend);
    QfD3D9RenderStateSet(D3DRS_ALPHATESTENABLE, alphaTest);
    // The environment stage's coordinates and all stages are reset, so later draws start from the
    // defaults.
    QfMaterialEffectsD3D9EnvTexCoordsReset(2);
    QfMaterialEffectsD3D9StagesReset();
}

// Without pixel shaders: the texture darkened by its height at u0, then
// its height at u1 added, with depth writes off.
void TwoPassDraw(const QfMaterialEffectsDraw& draw, QfTexture* bump, uint32_t first) {
    // Vertex alpha, alpha test, depth writes and both blends are saved here and put back at the
    // end.
    const int32_t vertexAlpha = QfD3D9VertexAlphaGet();
    DWORD alphaTest = FALSE, zWrite = TRUE, src = 0, dst = 0;
    QfD3D9RenderStateGet(D3DRS_ALPHATESTENABLE, &alphaTest);
    QfD3D9RenderStateGet(D3DRS_ZWRITEENABLE, &zWrite);
    QfD3D9RenderStateGet(D3DRS_SRCBLEND, &src);
    QfD3D9RenderStateGet(D3DRS_DESTBLEND, &dst);
    QfD3D9StageTextureSet(bump, 0);
    // The first pass modulates both colour and alpha by the vertex colour, so the texture's height
    // alpha drives the blend.
    QfMaterialEffectsD3D9Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                               D3DTA_DIFFUSE);
    QfD3D9VertexAlphaSet(1);
    QfD3D9RenderStateSet(D3DRS_ALPHATESTENABLE, FALSE);
    // The frame becomes texture colour times (1 - alpha). For example, a height alpha of 0.25
    // keeps 0.75 of the colour.
    QfD3D9SrcBlendSet(6);   // inverse source alpha
    QfD3D9DestBlendSet(1);  // zero
    QfD3D9TextureStageStateSet(0, D3DTSS_TEXCOORDINDEX, 0);
    DrawBuilt(draw, first);
    QfD3D9RenderStateSet(D3DRS_ALPHATESTENABLE, TRUE);
    // The second pass adds colour times alpha at the shifted coordinates on top of the first.
    QfD3D9SrcBlendSet(5);   // source alpha
    QfD3D9DestBlendSet(2);  // one
    // Depth writes are off only for the second pass.
    QfD3D9RenderStateSet(D3DRS_ZWRITEENABLE, FALSE);
    QfD3D9TextureStageStateSet(0, D3DTSS_TEXCOORDINDEX, 1);
    DrawBuilt(draw, first);
    QfD3D9TextureStageStateSet(0, D3DTSS_TEXCOORDINDEX, 0);
    QfD3D9RenderStateSet(D3DRS_ZWRITEENABLE, zWrite);
    QfD3D9RenderStateSet(D3DRS_ALPHATESTENABLE, alphaTest);
    QfD3D9SrcBlendSet(static_cast<int32_t>(src));
    QfD3D9DestBlendSet(static_cast<int32_t>(dst));
    QfD3D9VertexAlphaSet(vertexAlpha);
    QfMaterialEffectsD3D9StagesReset();
}

}  // namespace

void QfMaterialEffectsD3D9DrawBump(const QfMaterialEffectsDraw& draw, const QfMaterialEffectBumpPass& pass,
                                   const QfMaterialEffectEnvPass* env) {
    QfTexture* bump = pass.bumpTexture;
    // Without a combined bump texture, a material texture with alpha is drawn as the bump texture
    // instead.
    if (!bump && draw.material && draw.material->texture && QfD3D9TextureHasAlpha(draw.material->texture)) {
        bump = draw.material->texture;
    }
    IDirect3DVertexBuffer9* buffer = nullptr;
    uint32_t first = 0;
    // Without a bump texture, a device, or buildable vertices, the mesh is drawn plainly instead.
    if (!bump || !QfD3D9Device.device || !BuildVertices(draw, pass, &buffer, &first)) {
        QfMaterialEffectsD3D9DrawPlain(draw, nullptr);
        return;
    }
    // Stream 0 points at the ring with the 44-byte stride before either draw path runs.
    QfD3D9StreamSourceSet(0, buffer, 0, sizeof(BumpVertex));
    QfD3D9VertexFormatSet(kBumpFormat);
    const bool shaders = QfMaterialEffectsD3D9CapsGet().pixelShaders != 0;
    if (shaders) {
        ShaderDraw(draw, bump, env, first);
    } else {
        TwoPassDraw(draw, bump, first);
    }
    // The mesh's own streams and declaration come back, so later meshes do not draw from the ring.
    QfD3D9StreamSourcesSet(draw.header->streams, static_cast<int32_t>(draw.header->useStreamOffsets));
    QfD3D9VertexDeclarationSet(draw.header->declaration);
    // With pixel shaders the environment map was already part of the shader draw. Without them it
    // is drawn as a further pass here.
    if (env && !shaders) QfMaterialEffectsD3D9DrawEnv(draw, *env, false, true);
}
