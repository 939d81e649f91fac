// The atomic instance callbacks: a geometry's vertices laid out in one
// managed stream, or in two streams when some attributes change often (the
// first, dynamic stream holds those and is rewritten; a morphing geometry
// always puts positions and normals there), and refreshed from the
// geometry's lock flags.
#include <algorithm>

#include "graphics/core/pipelines/pipeline.h"
#include "graphics/d3d9/world_renderer/all_in_one_nodes.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/world_renderer/instance_layout.h"
#include "graphics/d3d9/buffers/vertex_buffers.h"
#include "graphics/d3d9/buffers/vertex_elements.h"
#include "graphics/d3d9/world_renderer/world_renderer.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"

namespace {

// True when the device caps report stream-offset support. Layout uses this to decide whether
// stream 1 may live in a managed buffer that comes back at a byte offset, and whether the header
// binds its streams with offsets.
bool StreamOffsets() { return (QfD3D9Device.caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET) != 0; }

// Picks the stream index for one attribute. It is 0 when everything shares one stream or when the
// attribute's instance bit marks it as rewritten often; otherwise it is 1. For example, with two
// streams and iflags holding only positions, positions go to stream 0 and normals to stream 1.
int32_t StreamFor(bool one, QfD3D9InstanceFlags flags, QfD3D9InstanceFlags bit) {
    return one || (flags & bit) ? 0 : 1;
}

// Declaration and buffers of a first instancing.
int32_t Layout(QfAtomic* atomic, QfGeometry* g, QfD3D9InstancedMeshHeader* header) {
    QfD3D9InstanceFlags iflags = QfD3D9GeometryInstanceFlagsGet(g);
    // One stream is used in three cases: a non-morphing geometry with no instance-attribute bits;
    // a device without hardware TnL; or an atomic whose pipeline belongs to the one-stream owner.
    // Every other case splits the attributes between a dynamic stream 0 and stream 1.
    const bool one = (g->numMorphTargets <= 1 && !(iflags & qfD3D9INSTANCEATTRIBUTES)) ||
                     !QfD3D9DeviceHasHardwareTnL() ||
                     (atomic->pipeline != nullptr && atomic->pipeline->pluginId == qfD3D9ONESTREAMPIPELINEOWNER);
    if (!one) {
        // With more than one morph target, positions and normals are interpolated on every
        // re-instance, so they are forced into the dynamic stream. The flags are stored back on
        // the geometry, so later layouts of it see them too.
        if (g->numMorphTargets > 1) {
            iflags |= qfD3D9INSTANCEPOSITIONS | qfD3D9INSTANCENORMALS;
            QfD3D9GeometryInstanceFlagsSet(g, iflags);
        }
        // A morphing geometry's atomics each own their streams.
        if (!QfD3D9ReinstanceListAdd(g->numMorphTargets > 1 ? static_cast<void*>(atomic) : g)) return 0;
    }
    // Zero-initialised, so the count and both strides start at 0, and each stream's first element
    // lands at offset 0.
    QfD3D9InstanceLayout layout{};
    const int32_t vector = QfD3D9InstanceVectorType();
    // Positions are always present, so stream 0's stride is never 0 when a declaration is built.
    QfD3D9InstanceLayoutAdd(&layout, StreamFor(one, iflags, qfD3D9INSTANCEPOSITIONS), D3DDECLTYPE_FLOAT3,
                            D3DDECLUSAGE_POSITION, 0, qfD3D9STREAMPOSITIONS);
    if (g->flags & qfGEOMETRYNORMALS) {
        QfD3D9InstanceLayoutAdd(&layout, StreamFor(one, iflags, qfD3D9INSTANCENORMALS), vector,
                                D3DDECLUSAGE_NORMAL, 0, qfD3D9STREAMNORMALS);
    }
    if (g->flags & qfGEOMETRYPRELIT) {
        QfD3D9InstanceLayoutAdd(&layout, StreamFor(one, iflags, qfD3D9INSTANCEPRELIT), D3DDECLTYPE_D3DCOLOR,
                                D3DDECLUSAGE_COLOR, 0, qfD3D9STREAMCOLOURS);
    }
    // Clamped to the supported range, so a negative count adds no sets. Each set n shifts both its
    // instance bit and its element flag by n.
    const int32_t sets = std::clamp(g->numTexCoordSets, 0, qfGEOMETRYMAXTEXCOORDSETS);
    for (int32_t n = 0; n < sets; ++n) {
        QfD3D9InstanceLayoutAdd(&layout, StreamFor(one, iflags, qfD3D9INSTANCETEXCOORDS0 << n), D3DDECLTYPE_FLOAT2,
                                D3DDECLUSAGE_TEXCOORD, n, static_cast<uint16_t>(qfD3D9STREAMTEXCOORDS0 << n));
    }
    // A tangent needs a texture set, because WriteStreams derives it from the last one. It goes to
    // stream 0 when iflags has positions or any bit of 0xFF0. Its element flag is 0, so it never
    // makes StreamsLock pick a stream by itself.
    if ((iflags & qfD3D9INSTANCETANGENTS) && sets > 0) {
        const bool first = (iflags & (qfD3D9INSTANCEPOSITIONS | 0xFF0)) != 0;
        QfD3D9InstanceLayoutAdd(&layout, one || first ? 0 : 1, vector, D3DDECLUSAGE_TANGENT, 0, 0);
    }
    // Two streams only if stream 1 actually received elements. When every attribute is dynamic,
    // stride[1] is 0 and the layout falls back to a single dynamic stream 0.
    const bool two = !one && layout.strides[1] != 0;
    if (!QfD3D9InstanceLayoutApply(&layout, header)) return 0;

    // vertexCount is set by the instance callback before Layout runs, so n is the geometry's
    // vertex count.
    const uint32_t n = header->vertexCount;
    QfD3D9VertexStream* s = header->streams;
    // There are three buffer setups. One stream uses a managed buffer. Several dynamic attributes
    // with an empty stream 1 use a single dynamic buffer. Two streams use a dynamic stream 0 plus
    // a stream 1 that is managed only when stream offsets exist, and dynamic otherwise.
    if (!two) {
        // Clearing stream 1 gives it a null buffer and zero stride, so locking, binding and
        // releasing all skip it.
        s[1] = QfD3D9VertexStream{};
        if (one) {
            if (!QfD3D9VertexBufferCreate(s[0].stride, s[0].stride * n, &s[0].vertexBuffer, &s[0].offset)) return 0;
            s[0].managed = 1;
        } else {
            if (!QfD3D9DynamicVertexBufferCreate(s[0].stride * n, &s[0].vertexBuffer)) return 0;
        }
    } else {
        if (!QfD3D9DynamicVertexBufferCreate(s[0].stride * n, &s[0].vertexBuffer)) return 0;
        // With two streams of different strides, one base vertex cannot absorb a buffer offset in
        // each stream. A managed, offset stream 1 is therefore only possible when the device binds
        // streams at an offset.
        if (StreamOffsets()) {
            if (!QfD3D9VertexBufferCreate(s[1].stride, s[1].stride * n, &s[1].vertexBuffer, &s[1].offset)) return 0;
            s[1].managed = 1;
        } else if (!QfD3D9DynamicVertexBufferCreate(s[1].stride * n, &s[1].vertexBuffer)) {
            return 0;
        }
    }
    QfD3D9InstancedMesh* meshes = QfD3D9InstancedMeshes(header);
    for (uint32_t m = 0; m < header->meshCount; ++m) {
        // In the single-buffer cases, the buffer's byte offset is folded into the base vertex. For
        // example, an offset of 4800 with a stride of 24 gives 200 + lowestVertex. With two
        // streams, the offsets are applied at binding instead, so only lowestVertex is used.
        meshes[m].baseVertex = two ? meshes[m].lowestVertex : s[0].offset / s[0].stride + meshes[m].lowestVertex;
    }
    header->useStreamOffsets = two && StreamOffsets() ? 1 : 0;
    return 1;
}

// The morph targets to write from: start and end targets, the blend fraction t, and whether to
// blend at all.
struct MorphPick {
    const QfMorphTarget* start;
    const QfMorphTarget* end;
    float t;
    bool interpolate;
};

// A geometry with at most one target always writes target 0 unblended. Out-of-range start or end
// indices fall back to target 0. t is position × recipTime; for example, 0.25 × 2 gives 0.5.
// Blending happens only when the two targets differ and t is nonzero.
MorphPick PickTargets(const QfAtomic* atomic, const QfGeometry* g) {
    if (g->numMorphTargets <= 1) return {&g->morphTarget[0], &g->morphTarget[0], 0.0f, false};
    int32_t a = atomic->interpolator.startMorphTarget, b = atomic->interpolator.endMorphTarget;
    if (a < 0 || b < 0 || a >= g->numMorphTargets || b >= g->numMorphTargets) a = b = 0;
    const float t = atomic->interpolator.position * atomic->interpolator.recipTime;
    return {&g->morphTarget[a], &g->morphTarget[b], t, a != b && t != 0.0f};
}

// Writes from the declaration read back from the device rather than from the layout, so it serves
// re-instancing too. `changed` selects which attributes to rewrite, unless a stream was locked
// whole. `first` is set on a first instancing.
void WriteStreams(QfAtomic* atomic, QfGeometry* g, QfD3D9InstancedMeshHeader* header, uint32_t changed,
                  const QfD3D9StreamLocks& locks, bool first) {
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    UINT count = MAXD3DDECLLENGTH;
    // If the declaration cannot be read back, nothing is written; the caller still unlocks the
    // streams.
    if (FAILED(header->declaration->GetDeclaration(elements, &count))) return;
    const MorphPick morph = PickTargets(atomic, g);
    const auto n = static_cast<int32_t>(header->vertexCount);
    // Tangents are derived from the last texture-coordinate set, starting at its u.
    const float* lastSet = g->numTexCoordSets > 0 ? &g->texCoords[g->numTexCoordSets - 1]->u : nullptr;
    bool coloursWritten = false;
    // The count includes the closing END element, which is skipped.
    for (UINT i = 0; i + 1 < count; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        // Only streams 0 and 1 that StreamsLock actually locked are written.
        if (e.Stream > 1 || locks.data[e.Stream] == nullptr) continue;
        // A stream locked with discard has lost its contents, so every attribute in it is
        // rewritten, not just the changed ones.
        const uint32_t now = locks.whole[e.Stream] ? 0xFFFu : changed;
        // d addresses this element in the first vertex; the writers step through the vertices by
        // stride.
        uint8_t* d = locks.data[e.Stream] + e.Offset;
        const uint32_t stride = header->streams[e.Stream].stride;
        switch (e.Usage) {
            case D3DDECLUSAGE_POSITION:
                if (!(now & qfGEOMETRYLOCKVERTICES) || morph.start->verts == nullptr) break;
                if (morph.interpolate) {
                    QfD3D9VertexElementWriteMorphedVector3(e.Type, d, morph.start->verts, morph.end->verts, morph.t, n,
                                                           stride);
                } else {
                    QfD3D9VertexElementWriteVector3(e.Type, d, morph.start->verts, n, stride);
                }
                break;
            case D3DDECLUSAGE_NORMAL:
                if (!(now & qfGEOMETRYLOCKNORMALS) || morph.start->normals == nullptr) break;
                // Normals are blended only when the end target has normals as well; otherwise the
                // start target's normals are copied.
                if (morph.interpolate && morph.end->normals != nullptr) {
                    QfD3D9VertexElementWriteMorphedVector3(e.Type, d, morph.start->normals, morph.end->normals,
                                                           morph.t, n, stride);
                } else {
                    QfD3D9VertexElementWriteVector3(e.Type, d, morph.start->normals, n, stride);
                }
                break;
            case D3DDECLUSAGE_COLOR:
                // Colours are written per mesh. Noting this lets the alpha reset below leave the
                // per-mesh vertex-alpha flags that the writer just set.
                if (!(now & qfGEOMETRYLOCKPRELIGHT) || g->preLitLum == nullptr) break;
                QfD3D9MeshColoursWrite(header, d, stride, g->preLitLum);
                coloursWritten = true;
                break;
            case D3DDECLUSAGE_TEXCOORD:
                // Each texture set has its own lock bit, shifted by its usage index. A set beyond
                // the geometry's count, or with null data, is skipped.
                if (!(now & (qfGEOMETRYLOCKTEXCOORDS << e.UsageIndex)) || e.UsageIndex >= g->numTexCoordSets ||
                    g->texCoords[e.UsageIndex] == nullptr) {
                    break;
                }
                QfD3D9VertexElementWriteVector2(e.Type, d, &g->texCoords[e.UsageIndex]->u, n, stride);
                break;
            case D3DDECLUSAGE_TANGENT:
                // Tangents are recomputed whenever positions or any 0xFF0 bit changed, because
                // they depend on both positions and the last texture set.
                if (!(now & (qfGEOMETRYLOCKVERTICES | 0xFF0)) || lastSet == nullptr || morph.start->verts == nullptr) {
                    break;
                }
                QfD3D9VertexElementWriteTangents(e.Type, d, morph.start->verts, lastSet, n, stride, header);
                break;
            default: break;
        }
    }
    // On a first instancing without colours, every mesh's vertex-alpha flag is cleared. The
    // default render then enables vertex alpha for these meshes only through material alpha.
    if (first && !coloursWritten) {
        QfD3D9InstancedMesh* meshes = QfD3D9InstancedMeshes(header);
        for (uint32_t m = 0; m < header->meshCount; ++m) meshes[m].vertexAlpha = 0;
    }
}

}  // namespace

// On a first instancing (reinstance 0), the call rebuilds everything: vertex count from the
// geometry, old streams and declaration released, a new Layout built. It then locks whatever
// changed and writes it. Releasing with no owner leaves the re-instance list untouched.
int32_t QfD3D9AtomicInstanceCallback(void* object, QfD3D9InstancedMeshHeader* header, int32_t reinstance) {
    auto* atomic = static_cast<QfAtomic*>(object);
    QfGeometry* g = atomic->geometry;
    if (!reinstance) {
        header->vertexCount = static_cast<uint32_t>(g->numVertices);
        QfD3D9InstancedMeshStreamsRelease(header, nullptr);
        if (header->declaration != nullptr) QfD3D9VertexDeclarationDestroy(header->declaration);
        header->declaration = nullptr;
        if (!Layout(atomic, g, header)) return 0;
    }
    // A re-instance after a failed layout has no declaration, so it reports failure.
    if (header->declaration == nullptr) return 0;
    // A first instancing treats all attributes as changed: the 0xFFF mask makes StreamsLock lock
    // every stream. A re-instance rewrites only what was locked since the last instancing.
    const uint32_t changed = reinstance ? g->lockedSinceLastInst : 0xFFFu;
    QfD3D9StreamLocks locks;
    if (!QfD3D9StreamsLock(header, changed, &locks)) return 0;
    WriteStreams(atomic, g, header, changed, locks, !reinstance);
    QfD3D9StreamsUnlock(header, &locks);
    return 1;
}

int32_t QfD3D9AtomicReinstanceCallback(void* object, QfD3D9InstancedMeshHeader* header,
                                       QfD3D9InstanceCallback instance) {
    auto* atomic = static_cast<QfAtomic*>(object);
    QfGeometry* g = atomic->geometry;
    // Non-morphing atomics defer to the given callback as a re-instance, or succeed when there is
    // none.
    if (g->numMorphTargets <= 1) return instance != nullptr ? instance(atomic, header, 1) : 1;
    // A morphing atomic is rewritten when bit 0 of its interpolator flags is set or its geometry
    // was locked. Vertices and normals are ORed in only for the call, so the blend is rewritten
    // for this atomic. The saved flags are then restored for other users of the geometry.
    if ((atomic->interpolator.flags & 1) || g->lockedSinceLastInst != 0) {
        const uint16_t saved = g->lockedSinceLastInst;
        g->lockedSinceLastInst = static_cast<uint16_t>(saved | qfGEOMETRYLOCKVERTICES | qfGEOMETRYLOCKNORMALS);
        // The instance result is ignored; this callback always answers 1.
        QfD3D9AtomicInstanceCallback(atomic, header, 1);
        g->lockedSinceLastInst = saved;
    }
    return 1;
}
