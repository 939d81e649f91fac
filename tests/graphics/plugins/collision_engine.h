#pragma once
// Test fixture for the collision plug-in: the scene engine with the plug-in
// attached, random triangle soups and height-field geometries to build trees
// over, and splicing of hand-made extension data into geometry chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/collision/collision_tree.h"
#include "graphics/plugins/geometry/geometry.h"
#include "tests/graphics/plugins/scene_engine.h"
#include "tools/scene_writer/scene_writers.h"

namespace qftest {

struct Soup {
    std::vector<QfVector3> vertices;
    std::vector<QfTriangle> triangles;
};

class CollisionEngine : public SceneEngine {
protected:
    void RegisterMorePlugins() override { ASSERT_EQ(QfCollisionPluginAttach(), 1); }

    // n triangles of up to size units around points of [-extent, extent]^3,
    // none degenerate, three vertices each.
    static Soup RandomSoup(uint32_t seed, int32_t n, float extent, float size = 2.0f) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> place(-extent, extent), offset(-size, size);
        Soup soup;
        while (static_cast<int32_t>(soup.triangles.size()) < n) {
            const QfVector3 c{place(random), place(random), place(random)};
            QfVector3 p[3];
            for (QfVector3& v : p) v = {c.x + offset(random), c.y + offset(random), c.z + offset(random)};
            const QfVector3 e1{p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
            const QfVector3 e2{p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
            const QfVector3 n3{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
            if (n3.x * n3.x + n3.y * n3.y + n3.z * n3.z < 1e-4f) continue;
            QfTriangle t{};
            for (int k = 0; k < 3; ++k) {
                t.vertIndex[k] = static_cast<uint16_t>(soup.vertices.size());
                soup.vertices.push_back(p[k]);
            }
            soup.triangles.push_back(t);
        }
        return soup;
    }

    // A geometry holding the soup (bounding sphere and mesh built, no tree).
    static QfGeometry* SoupGeometry(const Soup& soup) {
        QfGeometry* g = QfGeometryCreate(static_cast<int32_t>(soup.vertices.size()),
                                         static_cast<int32_t>(soup.triangles.size()), 0);
        for (size_t v = 0; v < soup.vertices.size(); ++v) g->morphTarget[0].verts[v] = soup.vertices[v];
        for (size_t t = 0; t < soup.triangles.size(); ++t) {
            g->triangles[t].vertIndex[0] = soup.triangles[t].vertIndex[0];
            g->triangles[t].vertIndex[1] = soup.triangles[t].vertIndex[1];
            g->triangles[t].vertIndex[2] = soup.triangles[t].vertIndex[2];
        }
        QfMorphTargetCalcBoundingSphere(&g->morphTarget[0], &g->morphTarget[0].boundingSphere);
        EXPECT_NE(QfGeometryUnlock(g), nullptr);
        return g;
    }

    // A chain of splits leaning left over n triangles: split s has split
    // s + 1 on its left and a leaf of one triangle on its right; the last
    // split's left leaf holds the rest. Every split reaches the whole box
    // [-reach, reach] on both sides, so walks keep one pending entry per
    // split. Built by hand, unchecked.
    static QfCollisionTree* ChainTree(int32_t n, int32_t splits, float reach) {
        const QfBBox box{{reach, reach, reach}, {-reach, -reach, -reach}};
        QfCollisionTree* chain = QfCollisionTreeCreate(n, splits, &box, 0);
        for (int32_t s = 0; s < splits; ++s) {
            const bool last = s == splits - 1;
            chain->splits[s].left =
                last ? QfCollisionTreeEntry{qfCOLLTREELEFTENTRY, static_cast<uint8_t>(n - splits), 0, reach}
                     : QfCollisionTreeEntry{qfCOLLTREELEFTENTRY, qfCOLLTREESPLIT, static_cast<uint16_t>(s + 1), reach};
            chain->splits[s].right = {0, 1, static_cast<uint16_t>(n - 1 - s), -reach};
        }
        return chain;
    }

    static qfscene::Bytes WriteGeometryChunk(const QfGeometry* g) {
        qfscene::ChunkWriter out;
        EXPECT_TRUE(qfscene::WriteGeometry(out, g));
        return out.Take();
    }

    static QfGeometry* ReadGeometry(const qfscene::Bytes& bytes) {
        return ReadChunk(bytes, qfCHUNKGEOMETRY, [](QfStream* s) { return QfGeometryStreamRead(s); });
    }

    static uint32_t Word(const qfscene::Bytes& bytes, size_t at) {
        return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
               uint32_t{bytes[at + 3]} << 24;
    }
    static void PutWord(qfscene::Bytes* bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }

    // A geometry chunk (written with no collision data) with one more
    // sub-chunk of the plug-in appended to its extension chunk, the last
    // chunk of its body; enclosing lengths grow to match.
    static qfscene::Bytes WithSubChunk(qfscene::Bytes chunk, uint32_t pluginId, const qfscene::Bytes& body) {
        size_t extension = 0;
        for (size_t at = 12; at + 12 <= chunk.size(); ++at) {
            if (Word(chunk, at) == qfCHUNKEXTENSION && Word(chunk, at + 8) == qfscene::ChunkWriter::Stamp() &&
                at + 12 + Word(chunk, at + 4) == chunk.size()) {
                extension = at;
            }
        }
        EXPECT_NE(extension, 0u);
        const auto grow = static_cast<uint32_t>(12 + body.size());
        PutWord(&chunk, 4, Word(chunk, 4) + grow);
        PutWord(&chunk, extension + 4, Word(chunk, extension + 4) + grow);
        qfscene::ChunkWriter sub;
        sub.Begin(pluginId).Raw(body.data(), body.size()).End();
        chunk.insert(chunk.end(), sub.bytes().begin(), sub.bytes().end());
        return chunk;
    }
};

}  // namespace qftest
