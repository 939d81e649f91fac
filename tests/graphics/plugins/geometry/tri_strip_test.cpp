/*
 * Tests triangle-strip building through QfMeshBuildStripsWith. Small inputs are checked against
 * exact index sequences: where a strip starts, how used triangles change what comes next, trial
 * rotations, and edges that run the same way. Other tests check per-material meshes, strips from
 * geometry unlock, random grids decoded back to their input, the index count for a full grid, and
 * allocation failure. The Strips helper gives each material its first-seen index, builds, and then
 * destroys the builder, which this build does not consume. Decode turns a strip back into a sorted
 * list of canonical triangles, so output can be compared with input whatever order the strip uses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/geometry/mesh_module.h"
#include "tests/graphics/plugins/scene_engine.h"

namespace {

using Triangle = std::array<uint16_t, 3>;

class TriStripTest : public qftest::SceneEngine {
protected:
    void TearDown() override {
        for (QfMaterial* m : materials_) QfMaterialDestroy(m);
        SceneEngine::TearDown();
    }
    QfMaterial* Material() {
        materials_.push_back(QfMaterialCreate());
        return materials_.back();
    }
    // The trials flag is passed straight to QfMeshBuildStripsWith as its second argument.
    static QfMeshHeader* Strips(const std::vector<std::pair<Triangle, QfMaterial*>>& input, bool trials = false) {
        QfMeshBuilder* builder = QfMeshBuilderCreate(0);
        std::vector<QfMaterial*> order;
        for (const auto& [t, m] : input) {
            if (std::find(order.begin(), order.end(), m) == order.end()) order.push_back(m);
            const auto index = static_cast<uint16_t>(std::find(order.begin(), order.end(), m) - order.begin());
            QfMeshBuilderAddTriangle(builder, m, t[0], t[1], t[2], index, 0, 0, 0);
        }
        QfMeshHeader* header = QfMeshBuildStripsWith(builder, trials, true);
        EXPECT_NE(header, nullptr);
        QfMeshBuilderDestroy(builder);
        return header;
    }
    static std::vector<uint16_t> Indices(const QfMesh& mesh) {
        return std::vector<uint16_t>(mesh.indices, mesh.indices + mesh.numIndices);
    }
    // The triangles a strip draws: triangle k flipped for odd k, degenerate
    // ones dropped, each rotated to start at its smallest index.
    static std::vector<Triangle> Decode(const QfMesh& mesh) {
        std::vector<Triangle> out;
        // Example: the strip 3, 2, 1, 0 gives (3,2,1), which is (1,3,2) canonically. Its next
        // triangle (2,1,0) is swapped to (1,2,0), which gives (0,1,2). Those are the inputs
        // {0,1,2} and {2,1,3}.
        for (uint32_t k = 0; k + 2 < mesh.numIndices; ++k) {
            Triangle t = {mesh.indices[k], mesh.indices[k + 1], mesh.indices[k + 2]};
            if (k % 2 == 1) std::swap(t[0], t[1]);
            if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
            out.push_back(Canonical(t));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static Triangle Canonical(Triangle t) {
        while (t[0] > t[1] || t[0] > t[2]) t = {t[1], t[2], t[0]};
        return t;
    }
    std::vector<QfMaterial*> materials_;
};

TEST_F(TriStripTest, SingleTriangleIsItsOwnStrip) {
    QfMaterial* m = Material();
    QfMeshHeader* header = Strips({{{4, 7, 9}, m}});
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->flags, qfMESHHEADERTRISTRIP);
    ASSERT_EQ(header->numMeshes, 1);
    // One triangle keeps its own vertex order.
    EXPECT_EQ(Indices(QfMeshHeaderGetMeshes(header)[0]), (std::vector<uint16_t>{4, 7, 9}));
    EXPECT_EQ(header->totalIndicesInMesh, 3u);
    QfMeshHeaderDestroy(header);
}

TEST_F(TriStripTest, TwoTrianglesSharingAnEdgeStartAtTheHigherIndex) {
    QfMaterial* m = Material();
    QfMeshHeader* header = Strips({{{0, 1, 2}, m}, {{2, 1, 3}, m}});
    // The strip starts at 3, the vertex of the second triangle that is not on the shared edge 1-2.
    // Decoding it gives back both triangles.
    EXPECT_EQ(Indices(QfMeshHeaderGetMeshes(header)[0]), (std::vector<uint16_t>{3, 2, 1, 0}));
    QfMeshHeaderDestroy(header);
}

TEST_F(TriStripTest, UsedTrianglesLowerTheirNeighboursValence) {
    QfMaterial* m = Material();
    // A row of three: the strip from the last one takes the middle one and
    // stops; the first is then left with no open neighbour, so it is a lone
    // strip from bucket 0 in its own vertex order, joined before the other.
    QfMeshHeader* header = Strips({{{0, 1, 2}, m}, {{2, 1, 3}, m}, {{2, 3, 4}, m}});
    // The lone strip 0,1,2 is followed by the join 2,4,4, then the strip 4,2,3,1. The join takes
    // three indices so that the second strip starts at an even position, 6, and keeps its winding.
    EXPECT_EQ(Indices(QfMeshHeaderGetMeshes(header)[0]), (std::vector<uint16_t>{0, 1, 2, 2, 4, 4, 4, 2, 3, 1}));
    QfMeshHeaderDestroy(header);
}

TEST_F(TriStripTest, TrialPassesKeepTheBestRotationAndTheFirstOfEqualOnes) {
    QfMaterial* m = Material();
    // The second rotation walks back over both others: one strip.
    QfMeshHeader* row = Strips({{{0, 1, 2}, m}, {{2, 1, 3}, m}, {{2, 3, 4}, m}}, true);
    // Decoding gives (0,1,2), then (1,2,3) swapped to (2,1,3), then (2,3,4): all three input
    // triangles.
    EXPECT_EQ(Indices(QfMeshHeaderGetMeshes(row)[0]), (std::vector<uint16_t>{0, 1, 2, 3, 4}));
    QfMeshHeaderDestroy(row);
    // Forward from the start rotation and backward from the next score the
    // same: the start rotation stays.
    QfMeshHeader* pair = Strips({{{0, 1, 2}, m}, {{2, 1, 3}, m}}, true);
    EXPECT_EQ(Indices(QfMeshHeaderGetMeshes(pair)[0]), (std::vector<uint16_t>{3, 2, 1, 0}));
    QfMeshHeaderDestroy(pair);
}

TEST_F(TriStripTest, EdgeTraversedTheSameWayTwiceJoinsNothing) {
    QfMaterial* m = Material();
    // Both triangles run 1 -> 2: not neighbours, two strips joined.
    QfMeshHeader* header = Strips({{{0, 1, 2}, m}, {{1, 2, 3}, m}});
    const QfMesh& mesh = QfMeshHeaderGetMeshes(header)[0];
    // Two separate strips need joining indices, so the strip uses more than the six indices the
    // two triangles have.
    EXPECT_GT(mesh.numIndices, 6u);
    EXPECT_EQ(Decode(mesh), (std::vector<Triangle>{{0, 1, 2}, {1, 2, 3}}));
    QfMeshHeaderDestroy(header);
}

TEST_F(TriStripTest, MaterialsNeverShareAStrip) {
    QfMaterial* a = Material();
    QfMaterial* b = Material();
    QfMeshHeader* header = Strips({{{0, 1, 2}, a}, {{2, 1, 3}, b}, {{3, 1, 4}, a}});
    ASSERT_EQ(header->numMeshes, 2);
    const QfMesh* meshes = QfMeshHeaderGetMeshes(header);
    EXPECT_EQ(meshes[0].material, a);
    // a's triangles are not adjacent, so they are separate strips joined in one mesh. b's single
    // triangle is a mesh of its own.
    EXPECT_EQ(Decode(meshes[0]), (std::vector<Triangle>{{0, 1, 2}, {1, 4, 3}}));
    EXPECT_EQ(meshes[1].material, b);
    EXPECT_EQ(Decode(meshes[1]), (std::vector<Triangle>{{1, 3, 2}}));
    EXPECT_EQ(header->totalIndicesInMesh, meshes[0].numIndices + meshes[1].numIndices);
    QfMeshHeaderDestroy(header);
}

TEST_F(TriStripTest, GeometryWithTheStripFlagUnlocksToStrips) {
    // Four vertices and two triangles, with the strip flag set at creation. The two triangles are
    // those of the shared-edge test, and the expected strip is the same.
    QfGeometry* g = QfGeometryCreate(4, 2, qfGEOMETRYTRISTRIP);
    QfMaterial* m = Material();
    QfGeometryTriangleSetVertexIndices(g, &g->triangles[0], 0, 1, 2);
    QfGeometryTriangleSetVertexIndices(g, &g->triangles[1], 2, 1, 3);
    for (int t = 0; t < 2; ++t) QfGeometryTriangleSetMaterial(g, &g->triangles[t], m);
    ASSERT_EQ(QfGeometryUnlock(g), g);
    EXPECT_EQ(g->mesh->flags, qfMESHHEADERTRISTRIP);
    EXPECT_EQ(Indices(QfMeshHeaderGetMeshes(g->mesh)[0]), (std::vector<uint16_t>{3, 2, 1, 0}));
    QfGeometryDestroy(g);
}

// Random meshes of grid patches (so strips have neighbours to follow) plus
// scattered triangles: decoding every strip gives back exactly the input's
// oriented triangles per material.
TEST_F(TriStripTest, DecodedStripsGiveBackEveryOrientedTriangle) {
    std::mt19937 random(112);
    QfMaterial* a = Material();
    QfMaterial* b = Material();
    for (int round = 0; round < 60; ++round) {
        std::vector<std::pair<Triangle, QfMaterial*>> input;
        std::map<QfMaterial*, std::vector<Triangle>> expected;
        // Each patch is side by side cells, side between 2 and 7, over a vertex grid side + 1
        // wide.
        const int side = 2 + static_cast<int>(random() % 6);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // About one cell in five is left out, leaving holes that end strips.
                if (random() % 5 == 0) continue;
                const auto v = [&](int i, int j) { return static_cast<uint16_t>(j * (side + 1) + i); };
                QfMaterial* m = random() % 3 == 0 ? b : a;
                const Triangle t1 = {v(x, y), v(x + 1, y), v(x, y + 1)};
                const Triangle t2 = {v(x + 1, y), v(x + 1, y + 1), v(x, y + 1)};
                for (const Triangle& t : {t1, t2}) {
                    input.push_back({t, m});
                    expected[m].push_back(Canonical(t));
                }
            }
        }
        // Zero to four stray triangles, with vertex ranges 200-219, 220-239 and 240-259. These
        // never meet the grid's indices (at most 63) or each other, so every stray triangle is
        // non-degenerate.
        for (int i = random() % 5; i > 0; --i) {
            const Triangle t = {static_cast<uint16_t>(200 + random() % 20), static_cast<uint16_t>(220 + random() % 20),
                                static_cast<uint16_t>(240 + random() % 20)};
            input.push_back({t, a});
            expected[a].push_back(Canonical(t));
        }
        // A round can come out empty when every cell was skipped and no stray triangles were
        // drawn.
        if (input.empty()) continue;
        // Shuffling ensures the result does not depend on input order.
        std::shuffle(input.begin(), input.end(), random);
        for (bool trials : {false, true}) {
            QfMeshHeader* header = Strips(input, trials);
            ASSERT_NE(header, nullptr);
            std::map<QfMaterial*, std::vector<Triangle>> got;
            for (uint32_t i = 0; i < header->numMeshes; ++i) {
                const QfMesh& mesh = QfMeshHeaderGetMeshes(header)[i];
                got[mesh.material] = Decode(mesh);
            }
            for (auto& [m, list] : expected) std::sort(list.begin(), list.end());
            EXPECT_EQ(got, expected) << "round " << round << (trials ? " with trials" : "");
            QfMeshHeaderDestroy(header);
        }
    }
}

TEST_F(TriStripTest, AGridBecomesFewIndicesPerTriangle) {
    QfMaterial* m = Material();
    std::vector<std::pair<Triangle, QfMaterial*>> input;
    const auto v = [](int i, int j) { return static_cast<uint16_t>(j * 9 + i); };
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            input.push_back({{v(x, y), v(x + 1, y), v(x, y + 1)}, m});
            input.push_back({{v(x + 1, y), v(x + 1, y + 1), v(x, y + 1)}, m});
        }
    }
    QfMeshHeader* header = Strips(input);
    const QfMesh& mesh = QfMeshHeaderGetMeshes(header)[0];
    // All 128 triangles of the 8 by 8 grid come back.
    EXPECT_EQ(Decode(mesh).size(), 128u);
    // Lists would take 384 indices; strips along the rows take about two per
    // triangle plus the joins.
    EXPECT_LT(mesh.numIndices, 200u);
    QfMeshHeaderDestroy(header);
}

TEST_F(TriStripTest, FailingAllocationsLeaveNothingBehind) {
    QfMaterial* m = Material();
    QfMeshBuilder* builder = QfMeshBuilderCreate(0);
    // A chain of four triangles, each sharing an edge with the next, plus one detached triangle.
    const uint16_t quads[][3] = {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5}, {9, 8, 7}};
    for (const auto& t : quads) QfMeshBuilderAddTriangle(builder, m, t[0], t[1], t[2], 0, 0, 0, 0);
    QfMeshHeader* header = nullptr;
    // Returns true once a build succeeds. header keeps that result, and the builder stays the
    // test's to destroy.
    SweepAllocationFailures([&](int64_t) {
        header = QfMeshBuildStripsWith(builder, false, true);
        return header != nullptr;
    });
    ASSERT_NE(header, nullptr);
    QfMeshHeaderDestroy(header);
    QfMeshBuilderDestroy(builder);
}

}  // namespace
