// Stroking 2D paths: two vertices per node across the join vector, drawn as
// triangle strips through immediate-mode 3D in batches of the toolkit's
// vertex buffer.
#include <cstdint>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/immediate/im3d.h"
#include "graphics/core/textures/texture.h"
#include "graphics/toolkits/brush2d.h"
#include "graphics/toolkits/path2d.h"
#include "graphics/toolkits/toolkit2d.h"
#include "graphics/toolkits/toolkit2d_state.h"

namespace {

// Render states the stroke sets.
constexpr int32_t kStateTextureRaster = 1;
constexpr int32_t kStateTextureAddress = 2;
constexpr int32_t kStateTextureFilter = 9;
// A batch is drawn once more than this many vertices are queued.
constexpr int32_t kBatchLimit = 253;

// Does nothing when the device gives no render-state setter.
void SetRenderState(int32_t state, void* value) {
    if (QfRenderStateSetFunction set = QfEngine->deviceBlock.renderStateSet) set(state, value);
}

void SetTexture(const Qf2dBrush* brush) {
    if (!brush->texture) {
        SetRenderState(kStateTextureRaster, nullptr);
        return;
    }
    const QfTexture* texture = brush->texture;
    SetRenderState(kStateTextureRaster, texture->raster);
    SetRenderState(kStateTextureFilter, reinterpret_cast<void*>(static_cast<intptr_t>(texture->filterMode)));
    // Addressing packs u in the low four bits and v in the high four; a mode is sent only when
    // both agree, else 0: 0x22 sends 2, 0x21 sends 0.
    const int32_t u = texture->addressing & 0xF;
    const int32_t v = texture->addressing >> 4;
    SetRenderState(kStateTextureAddress, reinterpret_cast<void*>(static_cast<intptr_t>(u == v ? u : 0)));
}

// Transforms the queued vertices by the toolkit transform, with flags 1 for a textured brush, then
// draws them as one strip through the shared index list; the immediate batch is ended even when
// rendering fails, but nothing is drawn or ended when the transform fails.
bool Draw(int32_t count, uint32_t flags) {
    Qf2dState& state = Qf2dGlobals();
    const QfMatrix* matrix = Qf2dGetTransform();
    if (!QfIm3DTransform(state.vertices, count, matrix, flags)) return false;
    const bool drawn = QfIm3DRenderIndexedPrimitive(qfIM3DPRIMTRISTRIP, state.stripIndices, count) != 0;
    QfIm3DEnd();
    return drawn;
}

// The two vertices of a node: P - wN (top edge) and P + wN (bottom edge).
void Emit(QfIm3DVertex* out, const Qf2dPathNode& node, float total, const Qf2dBrush* brush) {
    Qf2dState& state = Qf2dGlobals();
    const float w = brush->strokeWidth;
    // A sub-path of no length draws in its start colour.
    const float t = total > 0.0f ? node.length / total : 0.0f;
    // node.length runs from the sub-path's start and total is the last node's, so t is the share
    // of the way along: 25 of 100 gives t 0.25 and a colour of start + 0.25·delta.
    for (int side = 0; side < 2; ++side) {
        QfIm3DVertex& v = out[side];
        const float sign = side == 0 ? -1.0f : 1.0f;
        v = QfIm3DVertex{};
        // Each edge lies strokeWidth times the node's normal away from the point, one on either
        // side.
        v.x = node.x + sign * w * node.nx;
        v.y = node.y + sign * w * node.ny;
        v.z = state.layerDepth;
        const float* start = side == 0 ? brush->colourTop : brush->colourBottom;
        const float* delta = side == 0 ? brush->colourTopDelta : brush->colourBottomDelta;
        if (brush->flags & qf2DBRUSHCOLOURVARIES) {
            float rgba[4];
            for (int i = 0; i < 4; ++i) rgba[i] = start[i] + t * delta[i];
            v.colour = Qf2dPackColour(rgba);
        } else {
            v.colour = brush->packedColour;
        }
        const float* uv = side == 0 ? brush->uvTop : brush->uvBottom;
        const float* uvDelta = side == 0 ? brush->uvTopDelta : brush->uvBottomDelta;
        if (brush->flags & qf2DBRUSHUVVARIES) {
            v.u = uv[0] + t * uvDelta[0];
            v.v = uv[1] + t * uvDelta[1];
        } else {
            // A fixed UV uses the top pair for both edges.
            v.u = brush->uvTop[0];
            v.v = brush->uvTop[1];
        }
    }
}

bool StrokeSubPath(const Qf2dPath* subPath, const Qf2dBrush* brush, uint32_t flags) {
    Qf2dState& state = Qf2dGlobals();
    const int32_t count = Qf2dPathNodeCount(subPath);
    if (count == 0) return true;
    const Qf2dPathNode* nodes = Qf2dPathNodes(subPath);
    const float total = nodes[count - 1].length;
    int32_t queued = 0;
    for (int32_t i = 0; i < count; ++i) {
        Emit(state.vertices + queued, nodes[i], total, brush);
        queued += 2;
        // At two vertices per node the first flush comes at 254 queued (127 nodes), and only when
        // nodes remain, so the last batch is always drawn after the loop; re-emitting this node
        // first keeps the next strip joined to the one just drawn.
        if (queued > kBatchLimit && i + 1 < count) {
            if (!Draw(queued, flags)) return false;
            // The strip goes on from the last node.
            Emit(state.vertices, nodes[i], total, brush);
            queued = 2;
        }
    }
    // A sub-path of one node queues just two vertices, which make no triangle.
    return Draw(queued, flags);
}

}  // namespace

// Strokes each sub-path along the next chain, flattening a curved one into the scratch path first;
// answers 0 for a null path or brush, no camera or any failure, with the sub-paths before it
// already drawn.
int32_t Qf2dPathStroke(Qf2dPath* path, const Qf2dBrush* brush) {
    if (!path || !brush || !Qf2dGlobals().camera) return 0;
    const uint32_t flags = brush->texture ? 1 : 0;
    for (const Qf2dPath* subPath = path; subPath; subPath = subPath->next) {
        const Qf2dPath* drawn = subPath->flat ? subPath : Qf2dPathFlatten(subPath);
        if (!drawn) return 0;
        SetTexture(brush);
        if (!StrokeSubPath(drawn, brush, flags)) return 0;
    }
    return 1;
}
