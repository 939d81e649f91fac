#pragma once
// Test fixture for skins: the animation engine with the skin plug-in, a
// skinned strip of geometry and a three-node skeleton whose rest pose the
// skin's inverse matrices undo.
#include <vector>

#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/skin/skin.h"
#include "tests/graphics/plugins/anim_engine.h"

namespace qftest {

class SkinEngine : public AnimEngine {
protected:
    void RegisterAnimDependants() override { ASSERT_EQ(QfSkinPluginAttach(), 1); }

    // A strip of 2 x rows vertices along y, one triangle pair per row, with
    // normals; the skin is not set.
    static QfGeometry* Strip(int32_t rows, uint32_t flags = qfGEOMETRYNORMALS) {
        const int32_t vertices = 2 * rows;
        QfGeometry* g = QfGeometryCreate(vertices, 2 * (rows - 1), flags);
        QfMaterial* m = QfMaterialCreate();
        for (int32_t r = 0; r + 1 < rows; ++r) {
            const auto a = static_cast<uint16_t>(2 * r);
            QfGeometryTriangleSetVertexIndices(g, &g->triangles[2 * r], a, a + 1, a + 2);
            QfGeometryTriangleSetVertexIndices(g, &g->triangles[2 * r + 1], a + 1, a + 3, a + 2);
            QfGeometryTriangleSetMaterial(g, &g->triangles[2 * r], m);
            QfGeometryTriangleSetMaterial(g, &g->triangles[2 * r + 1], m);
        }
        QfMaterialDestroy(m);
        for (int32_t v = 0; v < vertices; ++v) {
            g->morphTarget[0].verts[v] = QfVector3{static_cast<float>(v % 2), static_cast<float>(v / 2), 0};
            if (g->morphTarget[0].normals) g->morphTarget[0].normals[v] = QfVector3{0, 0, 1};
        }
        QfMorphTargetCalcBoundingSphere(&g->morphTarget[0], &g->morphTarget[0].boundingSphere);
        QfGeometryUnlock(g);
        return g;
    }

    // A skin of the bones for the strip: row r weighted between bones
    // r % bones and (r + 1) % bones, inverse matrices translations by -y.
    static QfSkin* StripSkin(int32_t rows, int32_t bones, int32_t maxWeights) {
        QfSkin* skin = QfSkinCreate(bones, bones, 2 * rows);
        for (int32_t b = 0; b < bones; ++b) {
            skin->usedBones[b] = static_cast<uint8_t>(b);
            QfMatrixSetIdentity(&skin->inverseMatrices[b]);
            skin->inverseMatrices[b].pos = QfVector3{0, -static_cast<float>(b), 0};
            skin->inverseMatrices[b].flags = 0;
        }
        for (int32_t v = 0; v < 2 * rows; ++v) {
            const int32_t r = v / 2;
            float* w = skin->vertexBoneWeights + 4 * v;
            const uint32_t b0 = static_cast<uint32_t>(r % bones), b1 = static_cast<uint32_t>((r + 1) % bones);
            skin->vertexBoneIndices[v] = b0 | b1 << 8 | ((b1 + 1) % static_cast<uint32_t>(bones)) << 16;
            if (maxWeights == 1) {
                w[0] = 1.0f;
            } else {
                w[0] = 0.75f - 0.05f * static_cast<float>(v % 3);
                w[1] = 1.0f - w[0];
                if (maxWeights > 2) {
                    w[1] -= 0.1f;
                    w[2] = 0.1f;
                }
            }
        }
        skin->maxNumWeightsPerVertex = maxWeights;
        return skin;
    }
};

}  // namespace qftest
