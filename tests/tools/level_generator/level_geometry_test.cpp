// Boxes into faces, faces into sectors: no engine needed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/tools/level_generator/level_fixture.h"
#include "tools/level_generator/level_faces.h"
#include "tools/level_generator/level_file.h"
#include "tools/level_generator/level_sectors.h"

namespace {

using qflevel::Face;
using qflevel::Piece;

double Volume(const std::vector<Piece>& pieces) {
    double v = 0;
    for (const Piece& p : pieces) v += double(p.hi[0] - p.lo[0]) * (p.hi[1] - p.lo[1]) * (p.hi[2] - p.lo[2]);
    return v;
}

bool Overlap(const Piece& p, const float lo[3], const float hi[3]) {
    for (int a = 0; a < 3; ++a) {
        if (!(p.lo[a] < hi[a] && lo[a] < p.hi[a])) return false;
    }
    return true;
}

std::vector<Face> Faces(const qflevel::LevelDescription& level, size_t most = qflevel::kMostFaces) {
    std::vector<Face> faces;
    std::string error;
    EXPECT_TRUE(qflevel::BuildFaces(level, most, &faces, &error)) << error;
    return faces;
}

double FaceArea(const Face& f) {
    double area = 1;
    for (int a = 0; a < 3; ++a) {
        if (a != f.axis) area *= f.hi[a] - f.lo[a];
    }
    return area;
}

void Walk(const qfscene::BspNode& node, std::vector<const qfscene::SectorData*>* out) {
    if (node.leaf) {
        out->push_back(&node.sector);
        return;
    }
    Walk(*node.left, out);
    Walk(*node.right, out);
}

TEST(LevelFaces, ADoorwayLeavesTheWallBesideAndAboveIt) {
    const auto level =
        leveltest::Parse(leveltest::SmallText("wall stone -4 2 4 2.5 3\ndoorway -1 2 1 2.5 2.2\n"));
    const std::vector<Piece> pieces = qflevel::CutSolids(level);
    // The block stays whole; the wall becomes left, right and lintel.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_NEAR(Volume(pieces), 2.0 * 1 * 2 + 8 * 3 * 0.5 - 2 * 2.2 * 0.5, 1e-6);
    const float lo[3] = {-1, 0, 2}, hi[3] = {1, 2.2f, 2.5f};
    for (const Piece& p : pieces) EXPECT_FALSE(Overlap(p, lo, hi));
}

TEST(LevelFaces, AShaftCutsAPlatformAllTheWayUp) {
    const auto level = leveltest::Parse(leveltest::SmallText("platform stone 2 2 4 4 3\nshaft 2 2.5 3 3.5\n"));
    const std::vector<Piece> pieces = qflevel::CutSolids(level);
    EXPECT_DOUBLE_EQ(Volume(pieces), 2.0 * 1 * 2 + 2 * 2 * 3 - 1 * 1 * 3);
    const float lo[3] = {2, -100, 2.5f}, hi[3] = {3, 100, 3.5f};
    for (const Piece& p : pieces) EXPECT_FALSE(Overlap(p, lo, hi));
    // The floor shows inside the shaft: the platform's footprint less the
    // shaft is all that the floor loses to it.
    double floor = 0;
    for (const Face& f : Faces(level)) floor += f.axis == 1 && f.lo[1] == 0 ? FaceArea(f) : 0;
    EXPECT_DOUBLE_EQ(floor, 64.0 - 4 - (4 - 1));
}

TEST(LevelFaces, TheSmallLevelHasExactlyItsTwentyFaces) {
    const std::vector<Face> faces = Faces(leveltest::Parse(leveltest::SmallText()));
    // Floor: four grid cells, each less the block's corner in it: 8
    // rectangles. Block: four sides cut at x = 0 or z = 0 (8), the top cut
    // at both (4), no underside.
    EXPECT_EQ(faces.size(), 20u);
    double floor = 0, block = 0;
    for (const Face& f : faces) (f.material == 0 ? floor : block) += FaceArea(f);
    EXPECT_DOUBLE_EQ(floor, 60.0);
    EXPECT_DOUBLE_EQ(block, 12.0);
    for (const Face& f : faces) EXPECT_FALSE(f.axis == 1 && f.sign < 0);
}

TEST(LevelFaces, FacesBetweenTouchingSolidsAreLeftOut) {
    auto sides = [](const std::vector<Face>& faces, float x, int sign) {
        double area = 0;
        for (const Face& f : faces) area += f.axis == 0 && f.sign == sign && f.lo[0] == x ? FaceArea(f) : 0;
        return area;
    };
    const auto apart = Faces(leveltest::Parse(leveltest::SmallText("block stone 2 2 3 3 1\nblock stone 3.5 2 4 3 1\n")));
    EXPECT_DOUBLE_EQ(sides(apart, 3, 1), 1.0);
    EXPECT_DOUBLE_EQ(sides(apart, 3.5f, -1), 1.0);
    const auto touching = Faces(leveltest::Parse(leveltest::SmallText("block stone 2 2 3 3 1\nblock stone 3 2 4 3 1\n")));
    EXPECT_DOUBLE_EQ(sides(touching, 3, 1), 0.0);
    EXPECT_DOUBLE_EQ(sides(touching, 3, -1), 0.0);
    // A taller neighbour hides only the part of the side it covers.
    const auto taller = Faces(leveltest::Parse(leveltest::SmallText("block stone 2 2 3 3 2\nblock stone 3 2 4 3 1\n")));
    EXPECT_DOUBLE_EQ(sides(taller, 3, 1), 1.0);
    EXPECT_DOUBLE_EQ(sides(taller, 3, -1), 0.0);
}

// Whether two faces lie in one plane, look the same way and share area.
bool Coincide(const Face& f, const Face& g) {
    if (f.axis != g.axis || f.sign != g.sign || f.lo[f.axis] != g.lo[g.axis]) return false;
    for (int a = 0; a < 3; ++a) {
        if (a != f.axis && !(f.lo[a] < g.hi[a] && g.lo[a] < f.hi[a])) return false;
    }
    return true;
}

TEST(LevelFaces, OverlappingSolidsShowTheirCommonSurfaceOnce) {
    // The second block lies inside the first and shares its top and three
    // of its sides; an equal third block shares everything; a box sunk to
    // the floor shares its top with the floor. Each surface is drawn once.
    const auto level = leveltest::Parse(leveltest::SmallText(
        "block stone 2 2 4 4 1\nblock stone 3 2 4 4 1\nblock stone 2 2 4 4 1\nbox ground -4 -1 -4 -3 0 -3\n"));
    const std::vector<Face> faces = Faces(level);
    for (size_t i = 0; i < faces.size(); ++i) {
        for (size_t j = i + 1; j < faces.size(); ++j) EXPECT_FALSE(Coincide(faces[i], faces[j])) << i << " " << j;
    }
    // What shows is the union's surface: the first block (12 m2), the
    // corner block (top 4, sides 8), the sunk box's sides below the floor
    // (4) and the floor over all of the ground less the blocks' footprints.
    double area = 0;
    for (const Face& f : faces) area += FaceArea(f);
    EXPECT_DOUBLE_EQ(area, 12.0 + 12.0 + 4.0 + (64.0 - 4 - 4));
}

TEST(LevelFaces, EveryFaceLiesWithinOneGridCell) {
    const auto level = leveltest::Arena();
    for (const Face& f : Faces(level)) {
        for (int a = 0; a < 3; ++a) {
            const float cell = std::floor(f.lo[a] / level.grid);
            EXPECT_LE(f.hi[a], qflevel::GridLine(long(cell) + 1, level.grid)) << a;
        }
    }
}

TEST(LevelFaces, CuttingStopsAtThePieceLimit) {
    const auto level = leveltest::Parse(
        leveltest::SmallText("wall stone -4 2 4 2.5 3\ndoorway -3 2 -2 2.5 2\ndoorway 2 2 3 2.5 2\n"));
    bool complete = false;
    EXPECT_EQ(qflevel::CutSolids(level, 100, &complete).size(), 6u);
    EXPECT_TRUE(complete);
    // Past the limit after the first cut (block, left, right, lintel):
    // the second cut is not made.
    EXPECT_EQ(qflevel::CutSolids(level, 3, &complete).size(), 4u);
    EXPECT_FALSE(complete);
}

TEST(LevelFaces, TooManyFacesAreRefused) {
    auto level = leveltest::Parse(leveltest::SmallText());
    std::vector<Face> faces;
    std::string error;
    EXPECT_FALSE(qflevel::BuildFaces(level, 19, &faces, &error));
    EXPECT_EQ(error, "the level needs more than 19 faces: use a coarser grid");
    EXPECT_TRUE(qflevel::BuildFaces(level, 20, &faces, &error));
}

TEST(LevelFaces, CornersRunCounterClockwiseAroundWhereTheFaceLooks) {
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign : {-1, 1}) {
            Face f;
            f.axis = axis;
            f.sign = sign;
            for (int a = 0; a < 3; ++a) f.lo[a] = 1, f.hi[a] = a == axis ? 1 : 2;
            QfVector3 c[4];
            qflevel::FaceCorners(f, c);
            for (int t = 0; t < 2; ++t) {
                const QfVector3 n = leveltest::Cross(leveltest::Sub(c[1 + t], c[0]), leveltest::Sub(c[2 + t], c[0]));
                const float along = axis == 0 ? n.x : axis == 1 ? n.y : n.z;
                EXPECT_EQ(along, float(sign)) << axis << " " << sign << " " << t;
            }
        }
    }
}

TEST(LevelFaces, NormalsPackAsSignedBytes) {
    EXPECT_EQ(qflevel::PackNormal(0, 1, 0), 0x007F00u);
    EXPECT_EQ(qflevel::PackNormal(-1, 0, 0), 0x000081u);
    EXPECT_EQ(qflevel::PackNormal(0, 0, -1), 0x810000u);
}

TEST(LevelSectors, SectorsKeepToTheirTriangleCountAndSplitOnGridLines) {
    auto level = leveltest::Arena();
    qfscene::WorldData world;
    std::string error;
    ASSERT_TRUE(qflevel::BuildLevelWorld(level, &world, &error)) << error;
    std::vector<const qfscene::SectorData*> sectors;
    Walk(world.root, &sectors);
    EXPECT_GT(sectors.size(), 4u);
    size_t triangles = 0;
    for (const qfscene::SectorData* s : sectors) {
        EXPECT_LE(s->triangles.size(), size_t(level.sectorTriangles));
        EXPECT_GT(s->triangles.size(), 0u);
        triangles += s->triangles.size();
        for (const QfTriangle& t : s->triangles) {
            for (uint16_t v : t.vertIndex) EXPECT_LT(v, s->vertices.size());
            EXPECT_LT(s->materialBase + t.matIndex, int(level.materials.size()));
        }
        EXPECT_EQ(s->normals.size(), s->vertices.size());
        EXPECT_EQ(s->preLit.size(), s->vertices.size());
        ASSERT_EQ(s->texCoords.size(), 1u);
        EXPECT_EQ(s->texCoords[0].size(), s->vertices.size());
    }
    EXPECT_EQ(triangles, 2 * Faces(level).size());
    // The splits are grid lines and every side reaches no further than its
    // stated extent.
    std::vector<const qfscene::BspNode*> stack{&world.root};
    while (!stack.empty()) {
        const qfscene::BspNode* n = stack.back();
        stack.pop_back();
        if (n->leaf) continue;
        EXPECT_TRUE(n->type == 0 || n->type == 8);
        EXPECT_EQ(std::fmod(n->value, level.grid), 0.0f);
        std::vector<const qfscene::SectorData*> left, right;
        Walk(*n->left, &left);
        Walk(*n->right, &right);
        auto at = [&](const QfVector3& v) { return n->type == 0 ? v.x : v.z; };
        float leftMost = -INFINITY, rightLeast = INFINITY;
        for (const auto* s : left) {
            for (const QfVector3& v : s->vertices) leftMost = std::fmax(leftMost, at(v));
        }
        for (const auto* s : right) {
            for (const QfVector3& v : s->vertices) rightLeast = std::fmin(rightLeast, at(v));
        }
        EXPECT_EQ(n->leftValue, leftMost);
        EXPECT_EQ(n->rightValue, rightLeast);
        EXPECT_LE(leftMost, n->value);
        EXPECT_GE(rightLeast, n->value);
        stack.push_back(n->left.get());
        stack.push_back(n->right.get());
    }
}

TEST(LevelSectors, VerticesAreSharedOnlyWhereEverythingAgrees) {
    auto level = leveltest::Parse(leveltest::SmallText());
    qfscene::WorldData world;
    std::string error;
    ASSERT_TRUE(qflevel::BuildLevelWorld(level, &world, &error)) << error;
    ASSERT_TRUE(world.root.leaf);  // 40 triangles: one sector
    const qfscene::SectorData& s = world.root.sector;
    EXPECT_EQ(s.triangles.size(), 40u);
    // Floor: each quarter is two rectangles around the block's corner, 7
    // corners; over the four quarters 20 distinct points. Block: its sides'
    // corners are not shared with the floor (other normal); each side is two
    // rectangles sharing an edge (6), and the top is cut into 3 x 3 corners.
    EXPECT_EQ(s.vertices.size(), 20u + 4 * 6u + 9u);
}

TEST(LevelSectors, TexturesArePlanarAndUprightOnWalls) {
    auto level = leveltest::Parse(leveltest::SmallText());
    qfscene::WorldData world;
    std::string error;
    ASSERT_TRUE(qflevel::BuildLevelWorld(level, &world, &error)) << error;
    const qfscene::SectorData& s = world.root.sector;
    int checked = 0;
    for (size_t v = 0; v < s.vertices.size(); ++v) {
        const QfVector3& p = s.vertices[v];
        const QfTexCoords& uv = s.texCoords[0][v];
        const uint32_t n = s.normals[v];
        if (p.x == 4 && p.y == 0 && p.z == -4) {
            // The floor repeats every 2 m.
            EXPECT_EQ(uv.u, 2.0f);
            EXPECT_EQ(uv.v, -2.0f);
            ++checked;
        }
        if (p.x == 1 && p.y == 1 && p.z == -1 && n == qflevel::PackNormal(1, 0, 0)) {
            // A side facing +x: u along z, v down the wall, every 1 m.
            EXPECT_EQ(uv.u, -1.0f);
            EXPECT_EQ(uv.v, -1.0f);
            ++checked;
        }
        if (n == qflevel::PackNormal(0, 1, 0)) {
            EXPECT_EQ(s.preLit[v].red, 0xE0);
        }
    }
    EXPECT_EQ(checked, 2);
}

TEST(LevelSectors, EveryCornerCarriesTheMappingOfItsOwnMaterial) {
    // The arena's concrete (4 m a picture) meets the grass (2 m) along
    // shared edges: a corner there is two vertices, one for each mapping.
    const auto level = leveltest::Arena();
    qfscene::WorldData world;
    std::string error;
    ASSERT_TRUE(qflevel::BuildLevelWorld(level, &world, &error)) << error;
    std::vector<const qfscene::SectorData*> sectors;
    Walk(world.root, &sectors);
    size_t checked = 0;
    for (const auto* s : sectors) {
        for (const QfTriangle& t : s->triangles) {
            const float repeat = level.materials.at(size_t(s->materialBase) + t.matIndex).repeat;
            for (const uint16_t v : t.vertIndex) {
                Face f;
                f.axis = s->normals[v] == qflevel::PackNormal(0, 1, 0) || s->normals[v] == qflevel::PackNormal(0, -1, 0)
                             ? 1
                             : s->normals[v] == qflevel::PackNormal(1, 0, 0) ||
                                       s->normals[v] == qflevel::PackNormal(-1, 0, 0)
                                   ? 0
                                   : 2;
                const QfTexCoords want = qflevel::FaceMapping(f, s->vertices[v], repeat);
                EXPECT_EQ(s->texCoords[0][v].u, want.u);
                EXPECT_EQ(s->texCoords[0][v].v, want.v);
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 3 * 1692u);
}

TEST(LevelSectors, SidesStateHowFarTheirTrianglesReallyReach) {
    // Two floors 2 m apart: the split at x = 0 has nothing within a metre.
    auto level = leveltest::Parse(
        "grid 2\nsector 8\nmaterial m tiles 000000 ffffff 1\nfloor m -4 -4 -1 4\nfloor m 1 -4 4 4\n");
    qfscene::WorldData world;
    std::string error;
    ASSERT_TRUE(qflevel::BuildLevelWorld(level, &world, &error)) << error;
    ASSERT_FALSE(world.root.leaf);
    EXPECT_EQ(world.root.type, 0);
    EXPECT_EQ(world.root.value, 0.0f);
    EXPECT_EQ(world.root.leftValue, -1.0f);
    EXPECT_EQ(world.root.rightValue, 1.0f);
}

TEST(LevelSectors, SectorsNameMaterialsThroughTheirWindow) {
    // The east half is floored with the second material only: its sector's
    // window starts there.
    auto level = leveltest::Parse(leveltest::SmallText("sector 8\n"));
    level.floors[0].x1 = 0;
    level.floors.push_back(qflevel::FloorSpec{1, 0, -4, 4, 4, 0});
    level.solids.clear();
    level.grid = 2;
    qfscene::WorldData world;
    std::string error;
    ASSERT_TRUE(qflevel::BuildLevelWorld(level, &world, &error)) << error;
    std::vector<const qfscene::SectorData*> sectors;
    Walk(world.root, &sectors);
    bool windowed = false;
    for (const auto* s : sectors) {
        windowed = windowed || s->materialBase == 1;
        for (const QfTriangle& t : s->triangles) {
            const float x = (s->vertices[t.vertIndex[0]].x + s->vertices[t.vertIndex[1]].x +
                             s->vertices[t.vertIndex[2]].x) / 3;
            EXPECT_EQ(s->materialBase + t.matIndex, x > 0 ? 1 : 0) << x;
        }
    }
    EXPECT_TRUE(windowed);
}

TEST(LevelSectors, MaterialsBeyondTheSixteenBitWindowAreRefused) {
    // A sector names its materials by a 16-bit window base plus a 16-bit
    // index: material 65536 is out of reach from base 0, and so is a base
    // of 65536.
    for (const int second : {65536, 70000}) {
        Face floor;
        floor.lo[0] = -4, floor.hi[0] = 4, floor.lo[2] = -4, floor.hi[2] = 0;
        std::vector<Face> faces{floor, floor};
        faces[1].lo[2] = 0, faces[1].hi[2] = 4;
        faces[1].material = second;
        for (const bool alone : {false, true}) {
            if (alone) faces[0].material = second;
            const std::vector<float> repeats(size_t(second) + 1, 1.0f);
            qfscene::WorldData world;
            std::string error;
            EXPECT_FALSE(qflevel::BuildSectors(faces, repeats, 4, 400, &world, &error)) << second << alone;
            EXPECT_EQ(error, "a sector's materials lie beyond its 16-bit material window") << second << alone;
        }
    }
}

TEST(LevelSectors, ASmallSectorLimitSplitsDeeper) {
    auto level = leveltest::Parse(leveltest::SmallText());
    level.sectorTriangles = 8;
    qfscene::WorldData world;
    std::string error;
    ASSERT_TRUE(qflevel::BuildLevelWorld(level, &world, &error)) << error;
    std::vector<const qfscene::SectorData*> sectors;
    Walk(world.root, &sectors);
    size_t triangles = 0;
    for (const auto* s : sectors) triangles += s->triangles.size();
    EXPECT_EQ(triangles, 40u);
    // Grid lines at x = 0 and z = 0 are the only places to split: four
    // sectors, one per quarter.
    EXPECT_EQ(sectors.size(), 4u);
}

}  // namespace
