// The Direct3D 9 callbacks of particle containers: device limits at engine
// open, the shared quad index buffer, set-up, instancing and drawing.
#include "graphics/plugins/particles/particle_container_d3d9.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/driver/render_state.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/world_renderer/lights.h"
#include "graphics/d3d9/state/state_cache.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"

namespace {

// 65532 / 4 gives 16383 quads, and the highest index written for them, 4 × 16382 + 3 = 65531,
// still fits a uint16_t.
constexpr int32_t kMaxIndexedQuads = qfPARTICLED3D9QUADBATCH / 4;

// Device facts read at engine open, plus the one quad index buffer that every quad container draws
// through.
struct ParticleDevice {
    float maxPointSize;
    bool pointSizePerVertex;
    IDirect3DIndexBuffer9* quadIndices;
    int32_t quadCapacity;  // quads the index buffer holds
};

// Zero until engine open, so a maxPointSize of 0 makes WantsPointSprites refuse point sprites
// before the caps are read.
ParticleDevice particleDevice{};

// The buffer is unbound before its Release. With no buffer, only the capacity is reset to 0.
void ReleaseQuadIndices() {
    if (particleDevice.quadIndices) {
        QfD3D9IndicesUnbind(particleDevice.quadIndices);
        particleDevice.quadIndices->Release();
    }
    particleDevice.quadIndices = nullptr;
    particleDevice.quadCapacity = 0;
}

// The index buffer made to hold at least quads quads (never more than one
// batch's worth). The old one is released only once the larger one is
// filled, so that a failed growth leaves the other containers drawable.
bool EnsureQuadIndices(int32_t quads) {
    // A maxCount of 0 or below still builds a one-quad buffer, and 100000 is cut to 16383.
    quads = std::clamp(quads, 1, kMaxIndexedQuads);
    // The buffer only grows: a container asking for fewer quads reuses the larger buffer already
    // built.
    if (particleDevice.quadIndices && particleDevice.quadCapacity >= quads) return true;
    IDirect3DIndexBuffer9* buffer = nullptr;
    // Six indices per quad, for its two triangles.
    if (!QfD3D9IndexBufferCreate(6 * quads, &buffer) || !buffer) return false;
    void* room = nullptr;
    if (FAILED(buffer->Lock(0, 0, &room, 0)) || !room) {
        buffer->Release();
        return false;
    }
    auto* index = static_cast<uint16_t*>(room);
    // For i = 2, v = 8 and the quad gets 8, 9, 10, 8, 10, 11.
    for (int32_t i = 0; i < quads; ++i) {
        const auto v = static_cast<uint16_t>(4 * i);
        const uint16_t six[6] = {v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2), v,
                                 static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 3)};
        std::copy(six, six + 6, index + 6 * i);
    }
    buffer->Unlock();
    // The old buffer is dropped only now, after the new one is filled.
    ReleaseQuadIndices();
    particleDevice.quadIndices = buffer;
    particleDevice.quadCapacity = quads;
    return true;
}

// Gives the first material of the atomic's geometry, or null when there is no geometry or its list
// is empty.
QfMaterial* MaterialOf(const QfAtomic* atomic) {
    const QfGeometry* g = atomic->geometry;
    return g && QfMaterialListGetNumMaterials(&g->matList) > 0 ? QfMaterialListGetMaterial(&g->matList, 0) : nullptr;
}

bool HasColour(uint32_t flags) {
    return (flags & (qfPARTICLECOLOR | qfPARTICLEVERTEXCOLORS | qfPARTICLECONSTVERTEXCOLORS)) != 0;
}

// Point sprites carry a position, a colour, a normal and (where the device
// takes it per vertex) a size; anything else needs quads.
bool WantsPointSprites(uint32_t flags, uint32_t platformFlags) {
    // The platform flag must ask for sprites, and the device must allow points larger than 1.
    // Written as !(x > 1), a NaN size also counts as no.
    if (!(platformFlags & qfPARTICLEPOINTSPRITES) || !(particleDevice.maxPointSize > 1.0f)) return false;
    uint32_t allowed = qfPARTICLEPOSITION | qfPARTICLECOLOR | qfPARTICLENORMAL | qfPARTICLECONSTTEXCOORDS2 |
                       qfPARTICLECENTERED | qfPARTICLESEPARATE | qfPARTICLEINTERLEAVED;
    // Without per-vertex point size on the device, a per-particle size forces quads.
    if (particleDevice.pointSizePerVertex) allowed |= qfPARTICLESIZE;
    return (flags & ~allowed) == 0;
}

// The vertex layout: position, normal, point size, colour, texture
// coordinates, as present.
void Layout(QfParticleD3D9Data* d3d, uint32_t flags, bool textured) {
    // The position always comes first, 12 bytes at offset 0. Example: quads with a normal, a
    // colour and a texture get normal 12, colour 24, texcoords 28, stride 36.
    uint32_t at = 12;
    d3d->fvf = D3DFVF_XYZ;
    // An absent component gets offset -1 and adds neither bytes nor FVF bits.
    const auto take = [&](bool present, int32_t* offset, uint32_t bytes, DWORD bit) {
        *offset = present ? static_cast<int32_t>(at) : -1;
        if (!present) return;
        at += bytes;
        d3d->fvf |= bit;
    };
    take(flags & qfPARTICLENORMAL, &d3d->normalOffset, 12, D3DFVF_NORMAL);
    take(d3d->pointSprites && (flags & qfPARTICLESIZE) && particleDevice.pointSizePerVertex, &d3d->sizeOffset, 4,
         D3DFVF_PSIZE);
    take(HasColour(flags), &d3d->colorOffset, 4, D3DFVF_DIFFUSE);
    take(!d3d->pointSprites && textured, &d3d->texCoordOffset, 8, D3DFVF_TEX1);
    // Set from the layout, so it is 1 only when texture coordinates really went into the vertex.
    d3d->textured = d3d->texCoordOffset >= 0 ? 1 : 0;
    d3d->stride = at;
}

int32_t SetUp(QfAtomic* atomic, QfParticleContainerData* data, int32_t maxCount, uint32_t flags,
              uint32_t platformFlags) {
    QfParticleD3D9Data* d3d = QfParticleD3D9DataOf(data);
    *d3d = QfParticleD3D9Data{};
    d3d->pointSprites = WantsPointSprites(flags, platformFlags) ? 1 : 0;
    QfGeometry* geometry = QfGeometryCreateEmpty(1.0f);
    QfMaterial* material = geometry ? QfMaterialCreate() : nullptr;
    // If either the geometry or the material cannot be made or joined, both are freed and the
    // set-up fails.
    if (!material || QfMaterialListAppendMaterial(&geometry->matList, material) < 0) {
        if (material) QfMaterialDestroy(material);
        if (geometry) QfGeometryDestroy(geometry);
        return 0;
    }
    geometry->flags = qfGEOMETRYPOSITIONS;
    // Normals turn on lighting, with the material colour modulated.
    if (flags & qfPARTICLENORMAL) geometry->flags |= qfGEOMETRYNORMALS | qfGEOMETRYLIGHT | qfGEOMETRYMODULATEMATERIALCOLOR;
    if (HasColour(flags)) geometry->flags |= qfGEOMETRYPRELIT;
    // Quads are marked textured here; Instance clears the flag when the material has no texture.
    if (!d3d->pointSprites) geometry->flags |= qfGEOMETRYTEXTURED;
    material->surfaceProps = QfSurfaceProperties{0.3f, 1.0f, 1.0f};
    QfAtomicSetGeometry(atomic, geometry, 0);
    QfMaterialDestroy(material);
    QfGeometryDestroy(geometry);
    // Quads need the shared index buffer sized for maxCount; if it cannot grow, the set-up fails.
    if (!d3d->pointSprites && !EnsureQuadIndices(maxCount)) return 0;
    // The constant colour starts as opaque black.
    data->constColor = QfRGBA{0, 0, 0, 255};
    QfParticleD3D9ChooseWriters(data, d3d->pointSprites != 0);
    // Computed untextured here; Instance recomputes it against the material's current texture.
    Layout(d3d, flags, false);
    return 1;
}

QfVector3 Rotated(QfVector3 a, QfVector3 b, float cs, float sn) {
    return {cs * a.x - sn * b.x, cs * a.y - sn * b.y, cs * a.z - sn * b.z};
}

int32_t Instance(QfAtomic* atomic, QfParticleContainerData* data, int32_t count, uint32_t) {
    QfParticleD3D9Data* d3d = QfParticleD3D9DataOf(data);
    QfMaterial* material = MaterialOf(atomic);
    // Only quads whose material has a texture get texture coordinates.
    const bool textured = !d3d->pointSprites && material && material->texture;
    if (!d3d->pointSprites && atomic->geometry) {
        if (textured) {
            atomic->geometry->flags |= qfGEOMETRYTEXTURED;
        } else {
            atomic->geometry->flags &= ~qfGEOMETRYTEXTURED;
        }
    }
    // Redone on each instancing, so the stride and offsets follow the texture the material has
    // now.
    Layout(d3d, data->flags, textured);
    // The default axes are (-1,0,0) and (0,1,0). The vertex pointer stays null until the begin
    // writer locks.
    QfParticleD3D9Context context{d3d, count, nullptr, {-1, 0, 0}, {0, 1, 0}};
    if (data->flags & qfPARTICLECONSTMATRIX) {
        context.axisA = data->constMatrix.right;
        context.axisB = data->constMatrix.up;
    } else if (QfEngine->currentCamera && QfEngine->currentCamera->object.object.parent) {
        // A camera without a frame looks down the world's own axes: the
        // defaults above.
        const QfMatrix* view = QfFrameGetWorldMatrix(static_cast<QfFrame*>(QfEngine->currentCamera->object.object.parent));
        // axisA is the camera's right row negated, and axisB its up row.
        context.axisA = {-view->right.x, -view->right.y, -view->right.z};
        context.axisB = view->up;
    }
    // For an angle of π/2, cs = 0 and sn = 1, so the new axisA is −B and the new axisB is A.
    if (data->flags & qfPARTICLECONSTROTATION2D) {
        const float cs = std::cos(data->constRotation2D);
        const float sn = std::sin(data->constRotation2D);
        const QfVector3 a = context.axisA;
        const QfVector3 b = context.axisB;
        context.axisA = Rotated(a, b, cs, sn);
        context.axisB = {sn * a.x + cs * b.x, sn * a.y + cs * b.y, sn * a.z + cs * b.z};
    }
    const QfParticleWriters& w = data->writers;
    // The order matters: begin locks the buffer, the middle writers fill it, and end unlocks it.
    // Null writers are skipped, and so are texcoords when the layout has none.
    for (QfParticleWriter writer : {w.begin, w.positions, textured ? w.texCoords : nullptr, w.colors, w.normals, w.end}) {
        if (writer) writer(data, &context);
    }
    // 1 only when the lock succeeded. A count of 0 locks nothing and gives 0.
    return d3d->buffer ? 1 : 0;
}

// Direct3D 9 takes float render states as their bit patterns.
DWORD FloatState(float value) { return std::bit_cast<DWORD>(value); }

// For example, r 255, g 128, b 0, a 255 gives 0xFFFF8000.
DWORD Argb32(QfRGBA c) {
    return DWORD{c.alpha} << 24 | DWORD{c.red} << 16 | DWORD{c.green} << 8 | DWORD{c.blue};
}

int32_t Render(QfAtomic* atomic, QfParticleContainerData* data, int32_t) {
    QfParticleD3D9Data* d3d = QfParticleD3D9DataOf(data);
    IDirect3DDevice9* device = QfD3D9Device.device;
    // Nothing is drawn unless the last instancing locked vertices.
    if (!d3d->buffer || d3d->vertexCount == 0 || !device) return 0;
    QfMaterial* material = MaterialOf(atomic);
    QfTexture* texture = material ? material->texture : nullptr;
    QfD3D9AtomicLightingSetup(atomic);
    // The writers already placed the corners from the particle positions and the axes, so no
    // per-atomic transform is set.
    QfD3D9WorldTransformSet(nullptr);

    // The shade mode is read so that it can be restored after drawing.
    DWORD lighting = 0;
    DWORD shadeMode = D3DSHADE_GOURAUD;
    QfD3D9RenderStateGet(D3DRS_LIGHTING, &lighting);
    QfD3D9RenderStateGet(D3DRS_SHADEMODE, &shadeMode);
    QfD3D9RenderStateSet(D3DRS_NORMALIZENORMALS, FALSE);
    const bool colours = d3d->colorOffset >= 0;
    DWORD second = D3DTA_DIFFUSE;
    // With no lighting and no vertex colour, the constant colour comes through the texture factor,
    // flat shaded.
    if (!lighting && !colours) {
        QfD3D9RenderStateSet(D3DRS_TEXTUREFACTOR, Argb32(data->constColor));
        QfD3D9RenderStateSet(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        second = D3DTA_TFACTOR;
    } else if (!lighting && !(data->flags & (qfPARTICLEVERTEXCOLORS | qfPARTICLECONSTVERTEXCOLORS))) {
        QfD3D9RenderStateSet(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    }
    // Without a texture, SELECTARG2 passes only the diffuse or factor colour, for both colour and
    // alpha.
    const DWORD op = texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2;
    QfD3D9TextureStageStateSet(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    QfD3D9TextureStageStateSet(0, D3DTSS_COLORARG2, second);
    QfD3D9TextureStageStateSet(0, D3DTSS_COLOROP, op);
    QfD3D9TextureStageStateSet(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    QfD3D9TextureStageStateSet(0, D3DTSS_ALPHAARG2, second);
    QfD3D9TextureStageStateSet(0, D3DTSS_ALPHAOP, op);

    QfD3D9RenderStateSet(D3DRS_CLIPPING, TRUE);
    QfD3D9PixelShaderSet(nullptr);
    QfD3D9VertexShaderSet(nullptr);
    QfD3D9VertexFormatSet(d3d->fvf);
    QfD3D9StageTextureSet(texture, 0);

    uint32_t savedSrc = 0;
    uint32_t savedDest = 0;
    // When blending, the current blend states are saved and restored after the draws.
    const bool blends = data->vertexAlpha != 0;
    if (blends) {
        QfD3D9DeviceRenderStateGet(qfRSSRCBLEND, &savedSrc);
        QfD3D9DeviceRenderStateGet(qfRSDESTBLEND, &savedDest);
        QfD3D9SrcBlendSet(data->srcBlend);
        QfD3D9DestBlendSet(data->destBlend);
        QfD3D9VertexAlphaSet(1);
    } else {
        QfD3D9VertexAlphaSet(0);
    }
    // The material is set only while lighting is on.
    if (lighting && material) QfD3D9MaterialSet(&material->surfaceProps, &material->color, atomic->geometry->flags);
    QfD3D9StreamSourceSet(0, d3d->buffer, 0, d3d->stride);

    const uint32_t total = d3d->vertexCount;
    if (d3d->pointSprites) {
        QfD3D9RenderStateSet(D3DRS_POINTSPRITEENABLE, TRUE);
        QfD3D9RenderStateSet(D3DRS_POINTSCALEENABLE, TRUE);
        // With A = B = 0 and C = 0.5, the Direct3D 9 point-scale formula makes the on-screen size
        // shrink in inverse proportion to eye distance.
        QfD3D9RenderStateSet(D3DRS_POINTSIZE, FloatState(data->constSize.x));
        QfD3D9RenderStateSet(D3DRS_POINTSIZE_MIN, FloatState(0.0f));
        QfD3D9RenderStateSet(D3DRS_POINTSIZE_MAX, FloatState(particleDevice.maxPointSize));
        QfD3D9RenderStateSet(D3DRS_POINTSCALE_A, FloatState(0.0f));
        QfD3D9RenderStateSet(D3DRS_POINTSCALE_B, FloatState(0.0f));
        QfD3D9RenderStateSet(D3DRS_POINTSCALE_C, FloatState(0.5f));
        QfD3D9RenderStateFlush();
        // Draws at most 65535 points at a time: 100000 points draw as 65535, then 34465.
        for (uint32_t done = 0; done < total;) {
            const uint32_t n = std::min<uint32_t>(total - done, qfPARTICLED3D9POINTBATCH);
            device->DrawPrimitive(D3DPT_POINTLIST, d3d->baseVertex + done, n);
            done += n;
        }
        QfD3D9RenderStateSet(D3DRS_POINTSPRITEENABLE, FALSE);
        QfD3D9RenderStateSet(D3DRS_POINTSCALEENABLE, FALSE);
    } else if (particleDevice.quadIndices) {
        QfD3D9IndicesSet(particleDevice.quadIndices);
        QfD3D9RenderStateFlush();
        // Each batch starts at index 0 and reaches its vertices through the
        // base vertex: the 16-bit indices stay below 65536.
        const auto batch = static_cast<uint32_t>(4 * particleDevice.quadCapacity);
        // total is four per quad and batch a multiple of four, so each n covers whole quads. With
        // capacity 16383, 70000 vertices draw as 65532, then 4468 with n / 2 = 2234 triangles.
        for (uint32_t done = 0; done < total;) {
            const uint32_t n = std::min(total - done, batch);
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(d3d->baseVertex + done), 0, n, 0, n / 2);
            done += n;
        }
    }
    // Only the shade mode and blend states are put back. Every path returns 0.
    QfD3D9RenderStateSet(D3DRS_SHADEMODE, shadeMode);
    if (blends) {
        QfD3D9SrcBlendSet(static_cast<int32_t>(savedSrc));
        QfD3D9DestBlendSet(static_cast<int32_t>(savedDest));
    }
    return 0;
}

// The first slot is left null; the others are the set-up, instancing and drawing steps.
const QfParticleContainerCallbacks kCallbacks{nullptr, SetUp, Instance, Render};

}  // namespace

void* QfParticleD3D9EngineOpen(void* instance, int32_t offset, int32_t) {
    *QfPluginExtension<uint32_t>(instance, offset) = 0;
    const D3DCAPS9* caps = QfD3D9DeviceCapsGet();
    particleDevice.maxPointSize = caps ? caps->MaxPointSize : 0.0f;
    particleDevice.pointSizePerVertex = caps && (caps->FVFCaps & D3DFVFCAPS_PSIZE) != 0;
    return instance;
}

void* QfParticleD3D9EngineClose(void* instance, int32_t, int32_t) {
    ReleaseQuadIndices();
    return instance;
}

const QfParticleContainerCallbacks* QfParticleD3D9Callbacks() { return &kCallbacks; }

QfParticleD3D9Data* QfParticleD3D9DataOf(QfParticleContainerData* data) {
    // The platform bytes are read as this record; the header's static_assert keeps it within them.
    return reinterpret_cast<QfParticleD3D9Data*>(data->platform);
}

bool QfParticleD3D9UsesPointSprites(QfAtomic* container) {
    QfParticleContainerData* data = QfParticleContainerGetData(container);
    // A container without data reports no point sprites.
    return data && QfParticleD3D9DataOf(data)->pointSprites;
}

IDirect3DIndexBuffer9* QfParticleD3D9QuadIndices(int32_t* quads) {
    // quads may be null when only the buffer is wanted.
    if (quads) *quads = particleDevice.quadCapacity;
    return particleDevice.quadIndices;
}
