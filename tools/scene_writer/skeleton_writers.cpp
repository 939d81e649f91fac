// Writers of animation files and of the skin forms no extension writes.
#include "graphics/core/streams/chunk_header.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/skin/skin.h"
#include "tools/scene_writer/scene_writers.h"

namespace qfscene {

bool WriteAnimation(ChunkWriter& out, const QfAnimation* animation) {
    out.Begin(qfCHUNKANIMATION);
    // The animation body comes wholly from the engine writer; the chunk header around it carries
    // the writer's default stamp.
    const bool ok = out.Engine([&](QfStream* stream) { return QfAnimationStreamWrite(stream, animation) != nullptr; });
    out.End();
    return ok && out.ok();
}

}  // namespace qfscene

namespace qfscene {

bool WriteLegacySkin(ChunkWriter& out, const QfSkin* skin, int32_t numVertices) {
    out.Begin(qfSKINPLUGINID);
    // The legacy body goes straight into the plugin chunk with no struct chunk. One index word per
    // vertex follows, then four weights per vertex.
    out.I32(skin->numBones).U32(0);
    for (int32_t v = 0; v < numVertices; ++v) out.U32(skin->vertexBoneIndices[v]);
    for (int32_t i = 0; i < 4 * numVertices; ++i) out.F32(skin->vertexBoneWeights[i]);
    for (int32_t b = 0; b < skin->numBones; ++b) {
        out.U32(0).U32(0).U32(0);
        const QfMatrix& m = skin->inverseMatrices[b];
        for (const QfVector3* row : {&m.right, &m.up, &m.at, &m.pos}) {
            out.F32(row->x).F32(row->y).F32(row->z);
            // Each matrix row's fourth word comes from the matrix's flags or padding fields, so
            // every row takes 16 bytes.
            out.U32(row == &m.right ? m.flags : row == &m.up ? m.pad1 : row == &m.at ? m.pad2 : m.pad3);
        }
    }
    out.End();
    return out.ok();
}

bool WriteNativeSkin(ChunkWriter& out, int32_t numBones) {
    out.Begin(qfSKINPLUGINID);
    // The native form holds only a struct chunk with the platform code and the bone count.
    out.Begin(qfCHUNKSTRUCT).I32(qfSKINNATIVEPLATFORM).I32(numBones).End();
    out.End();
    return out.ok();
}

}  // namespace qfscene
