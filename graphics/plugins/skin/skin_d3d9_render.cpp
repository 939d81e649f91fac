// Instancing and drawing of skinned atomics for the skin pipeline's node.
#include "graphics/plugins/skin/skin_d3d9_render.h"

#include <algorithm>
#include <cstring>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/resources.h"
#include "graphics/d3d9/world_renderer/all_in_one_nodes.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/state/engine_render_states.h"
#include "graphics/d3d9/world_renderer/instance_layout.h"
#include "graphics/d3d9/world_renderer/lights.h"
#include "graphics/d3d9/world_renderer/scene_services.h"
#include "graphics/d3d9/state/state_cache.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "graphics/d3d9/buffers/vertex_elements.h"
#include "graphics/d3d9/shaders/vertex_shader_constants.h"
#include "graphics/d3d9/world_renderer/world_renderer.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/skin/skin.h"

namespace {

// The capabilities of the instancing under way (the instance callback has
// no room for them).
QfSkinD3D9Caps instancingCaps{};

// These are the elements the processor blend rewrites each frame in stream 0; instancing leaves
// them out for processor-blended skins.
constexpr uint32_t kProcessorElements = qfGEOMETRYLOCKVERTICES | qfGEOMETRYLOCKNORMALS;

// Stream offsets let a stream be bound at a non-zero offset in its buffer, which Layout and
// LockProcessorStream choose between.
bool StreamOffsets() { return (QfD3D9Device.caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET) != 0; }

// A geometry with exactly one morph target keeps its instance data in its own entry, shared by
// every atomic using it; otherwise each atomic holds its own.
QfResourcesEntry** Slot(QfAtomic* atomic) {
    QfGeometry* g = atomic->geometry;
    return g->numMorphTargets == 1 ? &g->repEntry : &atomic->repEntry;
}

// Whose the instance data are: the geometry's, shared by its atomics, or
// the atomic's own.
void* Owner(QfAtomic* atomic) {
    // Decides by which slot Slot picked, so the two can never disagree.
    return Slot(atomic) == &atomic->geometry->repEntry ? static_cast<void*>(atomic->geometry)
                                                       : static_cast<void*>(atomic);
}

QfD3D9InstancedMeshHeader* HeaderOf(QfAtomic* atomic) {
    QfResourcesEntry* entry = *Slot(atomic);
    // Null when the atomic has not been instanced yet.
    return entry != nullptr ? QfD3D9InstancedMeshHeaderOf(entry) : nullptr;
}

bool ShaderSkinned(const QfAtomic* atomic) {
    const QfSkin* skin = QfSkinGeometryGetSkin(atomic->geometry);
    // Needs a skin marked for shader skinning and a hierarchy on the atomic.
    // QfSkinD3D9ChooseSkinning sets the mark, so it must run before this is asked.
    return skin != nullptr && skin->shaderSkinning && QfSkinAtomicGetHierarchy(atomic) != nullptr;
}

// Processor-blended positions and normals live in stream 0, the rest in
// stream 1; a shader-skinned skin has one stream of everything.
int32_t Layout(QfAtomic* atomic, QfGeometry* g, QfSkin* skin, QfD3D9InstancedMeshHeader* header) {
    const bool shader = ShaderSkinned(atomic);
    // With a shader, everything shares stream 0. Otherwise colours and texture coordinates go to
    // stream 1, so the processor's stream 0 holds only positions and normals.
    const int32_t rest = shader ? 0 : 1;
    const uint32_t declTypes = instancingCaps.declTypes;
    QfD3D9InstanceLayout layout{};
    QfD3D9InstanceLayoutAdd(&layout, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, qfD3D9STREAMPOSITIONS);
    if (g->flags & qfGEOMETRYNORMALS) {
        // Only shader-skinned normals are packed as DEC3N; processor-blended normals stay FLOAT3,
        // the floats the blend kernel writes.
        const int32_t type = shader && (declTypes & D3DDTCAPS_DEC3N) ? D3DDECLTYPE_DEC3N : D3DDECLTYPE_FLOAT3;
        QfD3D9InstanceLayoutAdd(&layout, 0, type, D3DDECLUSAGE_NORMAL, 0, qfD3D9STREAMNORMALS);
    }
    if (g->flags & qfGEOMETRYPRELIT) {
        QfD3D9InstanceLayoutAdd(&layout, rest, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, qfD3D9STREAMCOLOURS);
    }
    const int32_t sets = std::clamp(g->numTexCoordSets, 0, qfGEOMETRYMAXTEXCOORDSETS);
    for (int32_t n = 0; n < sets; ++n) {
        int32_t type = D3DDECLTYPE_FLOAT2;
        // Texture coordinates take a compact element type only on the shader path and only when
        // the set has data; otherwise they are FLOAT2.
        if (shader && g->texCoords[n] != nullptr) {
            type = QfD3D9TexCoordElementTypeFor(&g->texCoords[n]->u, g->numVertices, declTypes);
        }
        QfD3D9InstanceLayoutAdd(&layout, rest, type, D3DDECLUSAGE_TEXCOORD, n,
                                static_cast<uint16_t>(qfD3D9STREAMTEXCOORDS0 << n));
    }
    if (shader) {
        const int32_t weights = skin->maxNumWeightsPerVertex;
        // A single weight needs no weight element, only the indices.
        if (weights > 1) {
            QfD3D9InstanceLayoutAdd(&layout, 0, QfSkinD3D9BlendWeightType(weights, declTypes),
                                    D3DDECLUSAGE_BLENDWEIGHT, 0, 0);
        }
        QfD3D9InstanceLayoutAdd(&layout, 0, QfSkinD3D9BlendIndicesType(weights, declTypes),
                                D3DDECLUSAGE_BLENDINDICES, 0, 0);
    }
    // The header's stream strides are read after this call, so a failed apply ends the layout here
    // with 0.
    if (!QfD3D9InstanceLayoutApply(&layout, header)) return 0;

    const uint32_t n = header->vertexCount;
    QfD3D9VertexStream* s = header->streams;
    QfD3D9InstancedMesh* meshes = QfD3D9InstancedMeshes(header);
    if (shader) {
        // One static buffer holds every vertex, and the base vertex turns the buffer offset into a
        // vertex count. Example: offset 4800 with stride 48 and lowestVertex 10 gives base vertex
        // 110.
        if (!QfD3D9VertexBufferCreate(s[0].stride, s[0].stride * n, &s[0].vertexBuffer, &s[0].offset)) return 0;
        s[0].managed = 1;
        for (uint32_t m = 0; m < header->meshCount; ++m) {
            meshes[m].baseVertex = s[0].offset / s[0].stride + meshes[m].lowestVertex;
        }
        // This single stream is placed by base vertex alone, so stream offsets are off.
        header->useStreamOffsets = 0;
        return 1;
    }
    // Stream 0 takes its room from the shared ring at each lock; where a
    // second stream cannot be offset apart from it, it gets a buffer of its
    // own instead so that one base vertex serves both.
    const bool two = s[1].stride != 0;
    // A zero stride for stream 1 means the layout put nothing there.
    header->useStreamOffsets = StreamOffsets() ? 1 : 0;
    if (two) {
        if (header->useStreamOffsets) {
            // With offsets, stream 1 is a static buffer, while stream 0 stays unbound until a ring
            // lock gives it room each frame.
            if (!QfD3D9VertexBufferCreate(s[1].stride, s[1].stride * n, &s[1].vertexBuffer, &s[1].offset)) return 0;
            s[1].managed = 1;
        } else if (!QfD3D9DynamicVertexBufferCreate(s[1].stride * n, &s[1].vertexBuffer) ||
                   !QfD3D9DynamicVertexBufferCreate(s[0].stride * n, &s[0].vertexBuffer) ||
                   !QfD3D9ReinstanceListAdd(Owner(atomic))) {
            // A device reset empties the dynamic second stream; the list's
            // restore marks a shared geometry wholly changed, or drops the
            // instance data of an atomic with its own, so the stream is
            // written again before the next draw.
            return 0;
        }
    }
    // Base vertex starts at the lowest vertex. Ring locks without stream offsets then add the ring
    // position each frame, always starting again from lowestVertex, so the additions never pile
    // up.
    for (uint32_t m = 0; m < header->meshCount; ++m) meshes[m].baseVertex = meshes[m].lowestVertex;
    return 1;
}

// Weights (a first weight above 1 alone) and register offsets of a
// shader-skinned skin.
void WriteSkinElements(QfAtomic* atomic, QfSkin* skin, const D3DVERTEXELEMENT9& e, uint8_t* d, uint32_t stride,
                       int32_t n) {
    // Weights pass through a scratch copy so the first-weight-above-1 rule applies without
    // changing the skin.
    if (e.Usage == D3DDECLUSAGE_BLENDWEIGHT) {
        const uint32_t hint = QfMemoryHint(qfMEMHINTTEMPORARY, qfD3D9MEMOWNER);
        auto* weights = static_cast<float*>(QfMalloc(sizeof(float) * 4 * static_cast<size_t>(n), hint));
        // Without scratch memory, the weight element is left unwritten.
        if (weights == nullptr) return;
        for (int32_t v = 0; v < n; ++v) QfSkinD3D9VertexWeights(skin, v, weights + 4 * v);
        QfD3D9VertexElementWriteWeights(e.Type, d, weights, n, stride);
        QfFree(weights);
        return;
    }
    const QfAnimHierarchy* hierarchy = QfSkinAtomicGetHierarchy(atomic);
    uint8_t table[256];
    // Without a hierarchy the node count is 0, which rules out the compacted case.
    QfSkinD3D9BoneRegisterTable(skin, hierarchy != nullptr ? hierarchy->numNodes : 0, instancingCaps.bonesPerShader,
                                table);
    // Each vertex's bone indices are replaced by register offsets through the table, so the shader
    // can address the rows directly.
    QfD3D9VertexElementWriteIndices(e.Type, d, reinterpret_cast<const uint8_t*>(skin->vertexBoneIndices), n, stride,
                                    table);
}

void WriteStreams(QfAtomic* atomic, QfGeometry* g, QfD3D9InstancedMeshHeader* header, uint32_t changed,
                  const QfD3D9StreamLocks& locks, bool whole) {
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    UINT count = MAXD3DDECLLENGTH;
    // The declaration gives each element's stream, offset, usage and type; without it nothing is
    // written.
    if (FAILED(header->declaration->GetDeclaration(elements, &count))) return;
    QfSkin* skin = QfSkinGeometryGetSkin(g);
    const auto n = static_cast<int32_t>(header->vertexCount);
    const QfMorphTarget& target = g->morphTarget[0];
    bool coloursWritten = false;
    // The count includes the terminating D3DDECL_END entry, which i + 1 < count skips.
    for (UINT i = 0; i + 1 < count; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        // Only streams 0 and 1 are written. A stream left out of the lock has no data and is
        // skipped; the processor's stream 0 is one such stream.
        if (e.Stream > 1 || locks.data[e.Stream] == nullptr) continue;
        // A stream locked whole has lost its contents, so every element in it is written, not only
        // the changed ones.
        const uint32_t now = locks.whole[e.Stream] ? 0xFFFu : changed;
        uint8_t* d = locks.data[e.Stream] + e.Offset;
        const uint32_t stride = header->streams[e.Stream].stride;
        switch (e.Usage) {
            case D3DDECLUSAGE_POSITION:
                // Each element is written only when its lock flag is among those changed and its
                // source data exist.
                if ((now & qfGEOMETRYLOCKVERTICES) && target.verts != nullptr) {
                    QfD3D9VertexElementWriteVector3(e.Type, d, target.verts, n, stride);
                }
                break;
            case D3DDECLUSAGE_NORMAL:
                if ((now & qfGEOMETRYLOCKNORMALS) && target.normals != nullptr) {
                    QfD3D9VertexElementWriteVector3(e.Type, d, target.normals, n, stride);
                }
                break;
            case D3DDECLUSAGE_COLOR:
                if ((now & qfGEOMETRYLOCKPRELIGHT) && g->preLitLum != nullptr) {
                    QfD3D9MeshColoursWrite(header, d, stride, g->preLitLum);
                    coloursWritten = true;
                }
                break;
            case D3DDECLUSAGE_TEXCOORD:
                // Each texture-coordinate set has its own lock flag: the base flag shifted left by
                // the set's index.
                if ((now & (qfGEOMETRYLOCKTEXCOORDS << e.UsageIndex)) && e.UsageIndex < g->numTexCoordSets &&
                    g->texCoords[e.UsageIndex] != nullptr) {
                    QfD3D9VertexElementWriteVector2(e.Type, d, &g->texCoords[e.UsageIndex]->u, n, stride);
                }
                break;
            case D3DDECLUSAGE_BLENDWEIGHT:
            case D3DDECLUSAGE_BLENDINDICES:
                // Weights and indices are written only when building (whole), because no lock flag
                // covers them.
                if (whole && skin != nullptr) WriteSkinElements(atomic, skin, e, d, stride, n);
                break;
            default: break;
        }
    }
    // After a full build in which no prelit colours were written, each mesh's vertexAlpha is
    // cleared; DrawVertexShader reads it when setting vertex alpha.
    if (whole && !coloursWritten) {
        QfD3D9InstancedMesh* meshes = QfD3D9InstancedMeshes(header);
        for (uint32_t m = 0; m < header->meshCount; ++m) meshes[m].vertexAlpha = 0;
    }
}

// Builds (reinstance 0) or refreshes the header's vertex data. The
// processor's own stream is never written here: it is refilled each frame.
int32_t SkinInstanceCallback(void* object, QfD3D9InstancedMeshHeader* header, int32_t reinstance) {
    auto* atomic = static_cast<QfAtomic*>(object);
    QfGeometry* g = atomic->geometry;
    QfSkin* skin = QfSkinGeometryGetSkin(g);
    // Skinning is chosen before Layout, because Layout reads the choice through ShaderSkinned to
    // pick the streams.
    if (!reinstance) {
        if (skin != nullptr) {
            QfSkinD3D9ChooseSkinning(skin, QfSkinAtomicGetHierarchy(atomic) != nullptr, instancingCaps);
        }
        header->vertexCount = static_cast<uint32_t>(g->numVertices);
        if (!Layout(atomic, g, skin, header)) return 0;
    }
    if (header->declaration == nullptr) return 0;
    // A refresh writes what the geometry marks as changed since its last instancing; a build
    // writes everything.
    uint32_t changed = reinstance ? g->lockedSinceLastInst : 0xFFFu;
    const bool processor = !ShaderSkinned(atomic) && skin != nullptr && QfSkinAtomicGetHierarchy(atomic) != nullptr;
    // A processor skin's positions and normals come from the per-frame blend, so they are never
    // written here.
    if (processor) changed &= ~kProcessorElements;
    // When nothing is left to write, the call counts as success without locking.
    if (changed == 0) return 1;
    // The processor's stream 0 is left out of the lock: its element flags
    // (positions, normals) never meet what is left of changed.
    QfD3D9VertexStream saved = header->streams[0];
    // Nulling stream 0's buffer keeps the lock away from the processor's stream. The saved copy is
    // put back after the writes, whether or not the lock worked.
    if (processor) header->streams[0].vertexBuffer = nullptr;
    QfD3D9StreamLocks locks;
    const int32_t locked = QfD3D9StreamsLock(header, changed == 0xFFFu && processor ? 0xFF9u : changed, &locks);
    if (locked) {
        // whole is true only for a build, so blend weights and indices are written once per
        // header.
        WriteStreams(atomic, g, header, changed, locks, !reinstance);
        QfD3D9StreamsUnlock(header, &locks);
    }
    header->streams[0] = saved;
    return locked;
}

bool Instance(QfAtomic* atomic, const QfSkinD3D9Caps& caps) {
    QfGeometry* g = atomic->geometry;
    QfResourcesEntry** slot = Slot(atomic);
    QfResourcesEntry* entry = *slot;
    // An entry built for an older mesh serial number is freed and then rebuilt below.
    if (entry != nullptr && QfD3D9InstancedMeshHeaderOf(entry)->serial != g->mesh->serialNum) {
        QfResourcesFreeEntry(entry);
        entry = nullptr;
    }
    if (entry != nullptr) {
        // A current entry is only marked as used.
        QfResourcesUseEntry(entry);
        return true;
    }
    // The caps go to a file-level variable before the header is created, because
    // SkinInstanceCallback has no caps parameter.
    instancingCaps = caps;
    entry = QfD3D9InstancedMeshHeaderCreate(atomic, Owner(atomic), qfD3D9OBJECTATOMIC, slot, g->mesh,
                                            SkinInstanceCallback, 0);
    if (entry == nullptr) return false;
    // The fresh build wrote everything, so the geometry's lock flags are cleared.
    g->lockedSinceLastInst = 0;
    return true;
}

void* LockProcessorStream(QfAtomic* atomic, int32_t* stride) {
    QfD3D9InstancedMeshHeader* header = HeaderOf(atomic);
    // With no header, or a layout with nothing in stream 0, there is no room, and the node skips
    // the blend.
    if (header == nullptr || header->streams[0].stride == 0) return nullptr;
    QfD3D9VertexStream& s = header->streams[0];
    void* data = nullptr;
    *stride = static_cast<int32_t>(s.stride);
    if (s.vertexBuffer != nullptr && !s.kept) {
        // A buffer of its own: discarded whole each frame. When the lock
        // fails the buffer still holds the last blend, which is drawn.
        const uint32_t bytes = s.stride * header->vertexCount;
        return SUCCEEDED(s.vertexBuffer->Lock(0, bytes, &data, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK)) ? data : nullptr;
    }
    // Room of the shared ring holds this frame's blend only: last frame's
    // room has since been handed to others, so there is no last blend to
    // fall back on. A failed lock moved the ring past its room; the one
    // retry takes fresh room, and only a second failure leaves the model
    // out of this frame.
    uint32_t first = 0;
    if (!QfD3D9VertexStreamRingLock(&s, s.stride, header->vertexCount, &data, &first) &&
        !QfD3D9VertexStreamRingLock(&s, s.stride, header->vertexCount, &data, &first)) {
        s.vertexBuffer = nullptr;  // drawn with nothing bound rather than with stale room
        return nullptr;
    }
    QfD3D9InstancedMesh* meshes = QfD3D9InstancedMeshes(header);
    // With stream offsets, the stream is bound at the ring position; without them, each mesh's
    // base vertex moves instead. Example: lowestVertex 10 and first 500 give base vertex 510.
    if (header->useStreamOffsets) {
        s.offset = first * s.stride;
    } else {
        for (uint32_t m = 0; m < header->meshCount; ++m) meshes[m].baseVertex = meshes[m].lowestVertex + first;
    }
    return data;
}

void UnlockProcessorStream(QfAtomic* atomic) {
    QfD3D9InstancedMeshHeader* header = HeaderOf(atomic);
    // A ring lock that failed twice nulled the buffer, so there is nothing to unlock.
    if (header != nullptr && header->streams[0].vertexBuffer != nullptr) {
        QfD3D9VertexBufferUnlock(header->streams[0].vertexBuffer);
    }
}

void RefreshVertexData(QfAtomic* atomic) {
    // Refreshes only the changed elements, and does nothing until the atomic has been instanced.
    if (QfD3D9InstancedMeshHeader* header = HeaderOf(atomic)) SkinInstanceCallback(atomic, header, 1);
}

const QfMatrix* WorldMatrix(QfAtomic* atomic) {
    QfFrame* frame = QfAtomicGetFrame(atomic);
    return frame != nullptr ? QfFrameGetWorldMatrix(frame) : nullptr;
}

int32_t DrawFixedFunction(QfAtomic* atomic) {
    QfResourcesEntry* entry = *Slot(atomic);
    if (entry == nullptr) return 0;
    // Lighting is set up before D3DRS_LIGHTING is read, so the renormalising choice sees this
    // atomic's lighting.
    QfD3D9AtomicLightingSetup(atomic);
    const QfMatrix* world = WorldMatrix(atomic);
    QfD3D9WorldTransformSet(world);
    DWORD lighting = FALSE;
    QfD3D9RenderStateGet(D3DRS_LIGHTING, &lighting);
    // Built once, and used in place of a world matrix when the atomic has no frame.
    static const QfMatrix kIdentity = [] {
        QfMatrix m{};
        QfMatrixSetIdentity(&m);
        return m;
    }();
    // Uses the caps the pipeline was made for, not instancingCaps.
    const bool normalise = QfSkinD3D9NormalizeNormals(lighting != FALSE, QfSkinD3D9PipelineCaps().hardwareTnL != 0,
                                                      world != nullptr ? *world : kIdentity);
    QfD3D9RenderStateSet(D3DRS_NORMALIZENORMALS, normalise ? TRUE : FALSE);
    QfD3D9DefaultRenderCallback(entry, atomic, qfD3D9OBJECTATOMIC, atomic->geometry->flags);
    return 1;
}

// Gives the fog kind for the shader key: 0 when fog is off, 2 for EXP, 3 for EXP2, and 1 for any
// other mode, linear included.
uint32_t FogType() {
    DWORD on = FALSE, mode = D3DFOG_NONE;
    QfD3D9RenderStateGet(D3DRS_FOGENABLE, &on);
    if (!on) return 0;
    // Table fog takes precedence, and the vertex fog mode is read only when the table mode is
    // none. Example: fog on, table mode none and vertex mode EXP2 give 3.
    QfD3D9RenderStateGet(D3DRS_FOGTABLEMODE, &mode);
    if (mode == D3DFOG_NONE) QfD3D9RenderStateGet(D3DRS_FOGVERTEXMODE, &mode);
    switch (mode) {
        case D3DFOG_EXP: return 2;
        case D3DFOG_EXP2: return 3;
        default: return 1;
    }
}

// Registers c0-c3 and the light block from c4, kept for re-scaling per
// material.
float shaderConstants[4 * (4 + qfD3D9SHADERLIGHTREGISTERSMAX)];

// Each bone takes 12 floats of rows and 3 registers. Example: an upload {20, 5, 3} sends 9
// registers, read from rows + 60, starting at c20.
void UploadBones(const QfSkin* skin, int32_t mesh, int32_t nodes, int32_t base, const float* rows) {
    QfSkinD3D9BoneUpload uploads[256];
    // The capacity of 256 matches the size of the uploads array.
    const int32_t count = QfSkinD3D9BoneUploads(skin, mesh, nodes, QfSkinD3D9PipelineCaps().bonesPerShader, base,
                                                uploads, 256);
    IDirect3DDevice9* device = QfD3D9Device.device;
    for (int32_t i = 0; i < count; ++i) {
        device->SetVertexShaderConstantF(static_cast<UINT>(uploads[i].firstRegister), rows + 12 * uploads[i].firstBone,
                                         static_cast<UINT>(3 * uploads[i].count));
    }
}

int32_t DrawVertexShader(QfAtomic* atomic) {
    QfResourcesEntry* entry = *Slot(atomic);
    IDirect3DDevice9* device = QfD3D9Device.device;
    if (entry == nullptr || device == nullptr) return 0;
    QfD3D9InstancedMeshHeader* header = QfD3D9InstancedMeshHeaderOf(entry);
    QfGeometry* g = atomic->geometry;
    QfSkin* skin = QfSkinGeometryGetSkin(g);
    const QfAnimHierarchy* hierarchy = QfSkinAtomicGetHierarchy(atomic);
    const QfSkinD3D9Caps& caps = QfSkinD3D9PipelineCaps();

    // The key reflects the current fog render states, which are read again at each draw.
    QfD3D9VertexShaderKey key =
        QfSkinD3D9ShaderKey(g->flags, g->numTexCoordSets, FogType(), skin->maxNumWeightsPerVertex);
    QfD3D9RenderStateSet(D3DRS_CLIPPING, TRUE);
    QfD3D9WorldMatrixSet(WorldMatrix(atomic));
    // World-view-projection fills c0 to c3 (16 floats), so the lighting constants start at c4.
    QfD3D9WorldViewProjectionGet(reinterpret_cast<D3DXMATRIX*>(shaderConstants));
    // The lighting callback writes its constants after the matrix and returns the end of what it
    // wrote.
    const float* end = QfD3D9VertexShaderLightingCallback(atomic, qfD3D9OBJECTATOMIC, shaderConstants + 16, &key);
    // A register holds 4 floats, so 40 floats written in all set 10 registers from c0.
    device->SetVertexShaderConstantF(0, shaderConstants, static_cast<UINT>((end - shaderConstants) / 4));
    // Bone rows go into the shared bone buffer in the 12-float row form. They are recomputed only
    // when the skin, hierarchy, frame or render frame differs from the last fill.
    const float* rows = QfSkinShaderBoneRowsUpdate(reinterpret_cast<float*>(QfSkinBoneBuffer()), atomic, skin);

    if (header->indexBuffer != nullptr) QfD3D9IndicesSet(header->indexBuffer);
    QfD3D9StreamSourcesSet(header->streams, static_cast<int32_t>(header->useStreamOffsets));
    QfD3D9VertexDeclarationSet(header->declaration);

    // Lights that leave no room for the bones go, the least costly kinds
    // last.
    const QfD3D9VertexShaderKey fitted = QfSkinD3D9FitKey(key, skin->bonesPerPass, caps.maxVertexShaderConst);
    // When lights were taken out, the light constants written for the original key no longer
    // match, so the first mesh uploads them again.
    const bool refit = fitted != key;
    key = fitted;
    const int32_t nodes = hierarchy->numNodes;
    const bool split = skin->split.numMeshes > 0;
    // -1 matches no layout base, which forces the first unsplit upload.
    int32_t lastBase = -1;
    // These hold the scales of the last light upload; a material with other ambient or diffuse
    // values triggers a new upload.
    float scaledAmbient = 1.0f, scaledDiffuse = 1.0f;
    bool rescale = refit;
    uint8_t colourRegister = qfD3D9NOREGISTER;  // none uploaded yet
    QfRGBA lastColour{};
    const QfD3D9ShaderHeaderDraw draw{static_cast<D3DPRIMITIVETYPE>(header->primitiveType), header->indexBuffer};
    QfD3D9InstancedMesh* meshes = QfD3D9InstancedMeshes(header);
    int32_t result = 1;
    for (uint32_t m = 0; m < header->meshCount; ++m) {
        QfD3D9InstancedMesh& mesh = meshes[m];
        static const QfRGBA kWhite{255, 255, 255, 255};
        static const QfSurfaceProperties kPlain{1.0f, 1.0f, 1.0f};
        const QfMaterial* material = mesh.material;
        const QfRGBA& colour = material != nullptr ? material->color : kWhite;
        const QfSurfaceProperties& surface = material != nullptr ? material->surfaceProps : kPlain;
        // Vertex alpha is on for a material colour that is not fully opaque, or for a mesh flagged
        // vertexAlpha.
        QfD3D9VertexAlphaSet(colour.alpha != 255 || mesh.vertexAlpha ? 1 : 0);
        QfD3D9VertexShaderLayout layout{};
        mesh.vertexShader = QfD3D9VertexShaderGetCallback(nullptr, key, &layout);
        // A mesh with no shader is skipped; the other meshes still draw, and the result reports
        // the failure.
        if (mesh.vertexShader == nullptr) {
            result = 0;
            continue;
        }
        // Light constants are re-scaled only after a refit, or when the material's ambient or
        // diffuse differs from the last upload.
        if (rescale || surface.ambient != scaledAmbient || surface.diffuse != scaledDiffuse) {
            QfD3D9VertexShaderLightConstantsUpload(shaderConstants + 16, key, surface.ambient, surface.diffuse);
            scaledAmbient = surface.ambient;
            scaledDiffuse = surface.diffuse;
            rescale = false;
        }
        // The material colour is uploaded only when the shader has a register for it and either
        // that register or the colour has changed.
        if (layout.materialColour != qfD3D9NOREGISTER &&
            (colourRegister != layout.materialColour || std::memcmp(&lastColour, &colour, sizeof colour) != 0)) {
            QfD3D9VertexShaderColorConstantSet(&colour, layout.materialColour);
            colourRegister = layout.materialColour;
            lastColour = colour;
        }
        QfD3D9VertexShaderFogConstantSet(key, &layout);
        const int32_t base = layout.firstBone;
        // Split meshes each have their own bones, so every mesh uploads. An unsplit skin uploads
        // once, and again only when a shader puts the first bone register elsewhere.
        if (split) {
            UploadBones(skin, static_cast<int32_t>(m), nodes, base, rows);
        } else if (base != lastBase) {
            UploadBones(skin, -1, nodes, base, rows);
            lastBase = base;
        }
        // Only textured geometry binds the material's texture.
        QfTexture* texture = material != nullptr && (g->flags & (qfD3D9FORMATTEXTURED | qfD3D9FORMATTEXTURED2))
                                 ? material->texture
                                 : nullptr;
        const QfD3D9ShaderMeshDraw one{texture, mesh.vertexShader, mesh.baseVertex, mesh.vertexSpan,
                                       mesh.startIndex, mesh.primitiveCount};
        if (!QfD3D9VertexShaderRenderCallback(&draw, &one)) result = 0;
        // The shader pointer is cleared after each draw and looked up again at the next draw.
        mesh.vertexShader = nullptr;
    }
    // The vertex shader is unbound after all meshes, so later fixed-function draws do not inherit
    // it.
    QfD3D9VertexShaderSet(nullptr);
    return result;
}

// The order follows the fields of QfSkinD3D9RendererHooks: instance, lock, unlock, refresh,
// fixed-function draw, shader draw.
const QfSkinD3D9RendererHooks kHooks{Instance,          LockProcessorStream, UnlockProcessorStream,
                                     RefreshVertexData, DrawFixedFunction,   DrawVertexShader};

// The pipeline reads the caps through this function when it is created, so they are the device's
// caps at that moment.
const D3DCAPS9* DeviceCaps() { return &QfD3D9Device.caps; }

}  // namespace

const QfSkinD3D9RendererHooks& QfSkinD3D9RendererHooksGet() { return kHooks; }

// Installs the pipeline with the device's caps and hands over the hooks in one call;
// QfSkinD3D9PipelineInstall is to be called before the engine starts.
void QfSkinD3D9RendererInstall(bool sse) {
    QfSkinD3D9PipelineInstall(DeviceCaps, sse);
    QfSkinD3D9RendererHooksSet(&kHooks);
}
