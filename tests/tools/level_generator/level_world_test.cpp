// The generated arena read back through the engine's world and clump
// readers, as the game reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/core/frames/frame.h"
#include "graphics/core/images/image.h"
#include "graphics/core/images/image_format.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/collision/collision_query.h"
#include "graphics/plugins/collision/collision_tree.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/world/world.h"
#include "graphics/toolkits/bmp_reader.h"
#include "graphics/toolkits/fs_manager.h"
#include "graphics/toolkits/win32_fs.h"
#include "tests/graphics/plugins/scene_engine.h"
#include "tests/tools/level_generator/level_fixture.h"
#include "tools/level_generator/level_faces.h"
#include "tools/level_generator/level_file.h"
#include "tools/level_generator/level_load.h"
#include "tools/level_generator/level_pictures.h"
#include "tools/level_generator/level_sectors.h"
#include "tools/level_generator/level_textures.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/toolkits/portable_tex_dictionary.h"

namespace {

using leveltest::Triangle;
using qflevel::LevelDescription;

// Each test gets a fresh copy of the committed arena: SetUp parses it, generates the world file's
// bytes and a summary of what went into them, and reads those bytes back through LoadLevel as the
// game would. The tests then compare the loaded world against the summary, the description and the
// fixture's engine-free segment test. sectors_ points into loaded_.world, so it is only valid
// between SetUp and the FreeLevel call in TearDown.
class LevelWorldTest : public qftest::SceneEngine {
protected:
    // The ASSERT expects the attach call to return 1; the sector trees and QfCollisionWorldQuery
    // used below come from this collision plug-in.
    void RegisterMorePlugins() override { ASSERT_EQ(QfCollisionPluginAttach(), 1); }
    void SetUp() override {
        SceneEngine::SetUp();
        // The order matters: generation works on level_, loading works on the generated bytes (not
        // on any in-memory world), and the sectors are gathered from the loaded world.
        level_ = leveltest::Arena();
        std::string error;
        ASSERT_TRUE(qflevel::GenerateLevel(level_, &generated_, &error)) << error;
        ASSERT_TRUE(qflevel::LoadLevel(generated_.world, &loaded_, &error)) << error;
        sectors_ = qflevel::WorldSectors(loaded_.world);
    }
    void TearDown() override {
        // The level is freed while the engine is still up; the base TearDown runs last.
        qflevel::FreeLevel(&loaded_);
        SceneEngine::TearDown();
    }

    // Every triangle of the world in world coordinates.
    std::vector<Triangle> Triangles() const {
        // Copies each triangle's corners in their stored order, so leveltest::Enters sees the same
        // front sides as the engine. This lets every ray test run twice, once here and once
        // through the world's collision query.
        std::vector<Triangle> all;
        for (const QfWorldSector* s : sectors_) {
            for (int i = 0; i < s->numTriangles; ++i) {
                const uint16_t* v = s->triangles[i].vertIndex;
                all.push_back({s->vertices[v[0]], s->vertices[v[1]], s->vertices[v[2]]});
            }
        }
        return all;
    }

    // The nearest hit of the segment through the world's collision query
    // (its sectors' trees), or -1.
    double QueryNearest(const QfVector3& from, const QfVector3& to) const {
        QfCollisionPrimitive line{};
        line.type = qfCOLLPRIMITIVELINE;
        line.shape.line = QfLine{from, to};
        // best starts at -1 and the callback keeps the smallest t over all reported hits. The ray
        // test expects that t to match leveltest::Nearest's fraction along from -> to within 1e-5,
        // so a miss stays -1 on both sides.
        double best = -1;
        QfCollisionWorldQuery(
            loaded_.world, &line,
            [](QfCollisionPrimitive* p, QfWorldSector*, QfCollisionTriangle*, float t, void* data) {
                double& nearest = *static_cast<double*>(data);
                if (nearest < 0 || t < nearest) nearest = t;
                return p;
            },
            &best);
        return best;
    }

    // Whether the point lies inside a solid of the level or a prop's
    // footprint (with a margin), where nobody stands.
    bool Blocked(float x, float z, float margin) const {
        // Only pieces whose bottom is at or below 1 m count, which is the height of the test rays
        // and places; overhead pieces such as lintels do not block. CutSolids is rerun on every
        // call.
        for (const qflevel::Piece& p : qflevel::CutSolids(level_)) {
            if (p.lo[1] <= 1.0f && x > p.lo[0] - margin && x < p.hi[0] + margin && z > p.lo[2] - margin &&
                z < p.hi[2] + margin) {
                return true;
            }
        }
        for (const qflevel::PropSpec& p : level_.props) {
            // A prop blocks a square of half-size 0.75 * (width + depth) plus the margin around
            // its position. For example, a 0.5 x 0.5 prop with margin 0.1 blocks |dx| and |dz|
            // below 0.85.
            const float r = 0.75f * (p.width + p.depth) + margin;
            if (std::fabs(x - p.x) < r && std::fabs(z - p.z) < r) return true;
        }
        return false;
    }

    // The described material of a triangle, through its sector's window.
    std::string MaterialName(const QfWorldSector* s, const QfTriangle& t) const {
        // An index past the list yields a marker name rather than an out-of-range read, so a
        // failing EXPECT prints something readable.
        const size_t index = size_t(s->matListWindowBase) + t.matIndex;
        return index < level_.materials.size() ? level_.materials[index].name : "(beyond the list)";
    }

    LevelDescription level_;
    qflevel::GeneratedLevel generated_;
    qflevel::LoadedLevel loaded_;
    std::vector<QfWorldSector*> sectors_;
};

// The fixed counts (5 materials, 17 cover blocks, 3 props) are those of the committed arena.level;
// editing that file means updating them.
TEST_F(LevelWorldTest, TheArenaReadsWithTheSectorsAndTrianglesItWasBuiltWith) {
    const qflevel::LevelSummary& s = generated_.summary;
    EXPECT_EQ(int(sectors_.size()), s.atomicSectors);
    long triangles = 0, vertices = 0;
    for (const QfWorldSector* sector : sectors_) {
        triangles += sector->numTriangles;
        vertices += sector->numVertices;
    }
    EXPECT_EQ(triangles, s.triangles);
    EXPECT_EQ(vertices, s.vertices);
    EXPECT_GT(s.atomicSectors, 4);
    EXPECT_EQ(loaded_.world->flags, qflevel::LevelWorldFlags());
    EXPECT_EQ(loaded_.world->numTexCoordSets, 1);
    EXPECT_EQ(loaded_.world->matList.numMaterials, 5);
    EXPECT_EQ(s.coverBlocks, 17);
    EXPECT_EQ(loaded_.props.size(), 3u);
}

TEST_F(LevelWorldTest, EverySectorHasACollisionTreeOverAllItsTriangles) {
    EXPECT_EQ(generated_.summary.trees, generated_.summary.atomicSectors);
    for (const QfWorldSector* s : sectors_) {
        const QfCollisionTree* tree = QfCollisionWorldSectorGetTree(s);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->numTriangles, s->numTriangles);
        EXPECT_TRUE(QfCollisionTreeCheck(tree, s->numTriangles));
        EXPECT_GT(tree->numSplits, 0);
        // The tree's box is the sector's tight box.
        EXPECT_EQ(tree->box.minimum.x, s->tightBoundingBox.minimum.x);
        EXPECT_EQ(tree->box.maximum.y, s->tightBoundingBox.maximum.y);
        // Every triangle sits at exactly one leaf position.
        std::vector<int> seen(s->numTriangles, 0);
        // QfCollisionTreeTriangle maps leaf position k to a triangle index. Counting each index
        // exactly once shows that the leaf order is a permutation of the sector's triangles.
        for (int32_t k = 0; k < tree->numTriangles; ++k) ++seen[size_t(QfCollisionTreeTriangle(tree, k))];
        for (int count : seen) EXPECT_EQ(count, 1);
    }
}

TEST_F(LevelWorldTest, TheWorldBoxIsTheDescribedLevelsBox) {
    const qflevel::Box b = qflevel::LevelBounds(level_);
    const QfBBox& box = loaded_.world->boundingBox;
    EXPECT_EQ(box.minimum.x, b.x0);
    EXPECT_EQ(box.minimum.y, b.y0);
    EXPECT_EQ(box.minimum.z, b.z0);
    EXPECT_EQ(box.maximum.x, b.x1);
    EXPECT_EQ(box.maximum.y, b.y1);
    EXPECT_EQ(box.maximum.z, b.z1);
    // Every sector's tight box lies within the region the BSP gives it.
    for (const QfWorldSector* s : sectors_) {
        const QfBBox& region = s->boundingBox;
        const QfBBox& tight = s->tightBoundingBox;
        // Only x and z are compared for the region, because the splits are made on x or z grid
        // lines; y is checked per vertex against the tight box only.
        EXPECT_LE(region.minimum.x, tight.minimum.x);
        EXPECT_LE(region.minimum.z, tight.minimum.z);
        EXPECT_GE(region.maximum.x, tight.maximum.x);
        EXPECT_GE(region.maximum.z, tight.maximum.z);
        for (int v = 0; v < s->numVertices; ++v) {
            EXPECT_GE(s->vertices[v].x, tight.minimum.x);
            EXPECT_LE(s->vertices[v].x, tight.maximum.x);
            EXPECT_GE(s->vertices[v].y, tight.minimum.y);
            EXPECT_LE(s->vertices[v].y, tight.maximum.y);
        }
    }
}

TEST_F(LevelWorldTest, TheFloorIsTheGroundLessTheFootprintsOfWhatStandsOnIt) {
    // Worked out from the description alone: its solids and its cuts do not
    // overlap one another.
    double expected = 0;
    // The expected floor is the described floor area, less the footprint of each solid that
    // reaches down to y <= 0, plus whatever part of that footprint a cut reaching the floor
    // reopens. For example, an 8 x 0.5 wall with a 2 x 0.5 doorway from the ground takes away 4 -
    // 1 = 3 m².
    for (const qflevel::FloorSpec& f : level_.floors) expected += double(f.x1 - f.x0) * (f.z1 - f.z0);
    for (const qflevel::SolidSpec& s : level_.solids) {
        if (s.box.y0 > 0) continue;
        expected -= double(s.box.x1 - s.box.x0) * (s.box.z1 - s.box.z0);
        for (const qflevel::CutSpec& c : level_.cuts) {
            const double w = std::fmin(s.box.x1, c.box.x1) - std::fmax(s.box.x0, c.box.x0);
            const double d = std::fmin(s.box.z1, c.box.z1) - std::fmax(s.box.z0, c.box.z0);
            if (w > 0 && d > 0 && c.box.y0 <= 0) expected += w * d;
        }
    }
    double floor = 0, grass = 0;
    // floors[2] is taken to be the grass lawn, so this depends on the order of the floor
    // statements in arena.level.
    const qflevel::FloorSpec& open = level_.floors[2];
    for (const QfWorldSector* s : sectors_) {
        for (int i = 0; i < s->numTriangles; ++i) {
            const QfTriangle& t = s->triangles[i];
            const Triangle tri{s->vertices[t.vertIndex[0]], s->vertices[t.vertIndex[1]], s->vertices[t.vertIndex[2]]};
            const QfVector3 n = leveltest::Cross(leveltest::Sub(tri.b, tri.a), leveltest::Sub(tri.c, tri.a));
            // Only triangles lying flat at y = 0 whose front side (by the fixture's winding rule)
            // points up are counted as floor; undersides and faces of raised solids drop out.
            if (!(tri.a.y == 0 && tri.b.y == 0 && tri.c.y == 0 && n.y > 0)) continue;
            floor += leveltest::Area(tri);
            // Each floor triangle is classed by its centroid. Centroids strictly inside the open
            // floor's rectangle must be grass, and all others concrete.
            const float cx = (tri.a.x + tri.b.x + tri.c.x) / 3, cz = (tri.a.z + tri.b.z + tri.c.z) / 3;
            const bool inOpen = cx > open.x0 && cx < open.x1 && cz > open.z0 && cz < open.z1;
            EXPECT_EQ(MaterialName(s, t), inOpen ? "grass" : "concrete") << cx << ", " << cz;
            if (inOpen) grass += leveltest::Area(tri);
        }
    }
    EXPECT_NEAR(floor, expected, 1e-3);
    EXPECT_GT(grass, 500.0);
}

TEST_F(LevelWorldTest, EveryVertexNormalPointsWhereItsTriangleFaces) {
    for (const QfWorldSector* s : sectors_) {
        ASSERT_NE(s->normals, nullptr);
        for (int i = 0; i < s->numTriangles; ++i) {
            const uint16_t* v = s->triangles[i].vertIndex;
            QfVector3 n = leveltest::Cross(leveltest::Sub(s->vertices[v[1]], s->vertices[v[0]]),
                                           leveltest::Sub(s->vertices[v[2]], s->vertices[v[0]]));
            const double length = std::sqrt(leveltest::Dot(n, n));
            ASSERT_GT(length, 0.0);
            for (int k = 0; k < 3; ++k) {
                const uint32_t packed = s->normals[v[k]];
                // Each normal is three signed bytes, x in the low byte, then y, then z, as in
                // PackNormal. Dividing by 128 turns 127 into about 0.992, which still clears the
                // 0.98 cosine bound for these axis-aligned faces.
                const QfVector3 stored{int8_t(packed & 0xFF) / 128.0f, int8_t(packed >> 8 & 0xFF) / 128.0f,
                                       int8_t(packed >> 16 & 0xFF) / 128.0f};
                EXPECT_GT(leveltest::Dot(stored, n) / length, 0.98);
            }
        }
    }
}

// Through every triangle and through the collision query alike.
TEST_F(LevelWorldTest, RaysFromInsideTheLevelHitAWallInEveryDirection) {
    const std::vector<Triangle> triangles = Triangles();
    int points = 0;
    // On the grid lines, where the splits are: rays from them graze the
    // edges that lie in the split planes.
    for (float x = -28; x <= 28; x += 4) {
        // The rays start from 15 x 15 points of a 4 m lattice, skipping those inside solids or
        // props. At least 150 must remain open.
        for (float z = -28; z <= 28; z += 4) {
            if (Blocked(x, z, 0.1f)) continue;
            ++points;
            const QfVector3 from{x, 1.0f, z};
            for (int k = 0; k < 24; ++k) {
                const double angle = k * 2 * M_PI / 24;
                // There are 24 rays 15 degrees apart, each 200 m long at 1 m height. w > 0 means
                // an inward-facing wall was entered, and w * 200 < 86 puts that wall within 86 m.
                const QfVector3 to{x + 200 * float(std::sin(angle)), 1.0f, z + 200 * float(std::cos(angle))};
                const double w = leveltest::Nearest(triangles, from, to);
                EXPECT_GT(w, 0.0) << "from (" << x << ", " << z << ") towards " << k * 15 << " degrees";
                EXPECT_LT(w * 200, 86.0);
                EXPECT_NEAR(QueryNearest(from, to), w, 1e-5) << x << ", " << z << " towards " << k * 15;
            }
            // A ray from 1 m down to -1 m meets the floor at y = 0, halfway along, so both the
            // fixture test and the query must give 0.5.
            const double down = leveltest::Nearest(triangles, from, QfVector3{x, -1.0f, z});
            EXPECT_NEAR(down, 0.5, 1e-6) << x << ", " << z;
            EXPECT_NEAR(QueryNearest(from, QfVector3{x, -1.0f, z}), 0.5, 1e-6) << x << ", " << z;
        }
    }
    EXPECT_GT(points, 150);
}

TEST_F(LevelWorldTest, MostPlacesSeeSomeNeighboursAndAreHiddenFromOthers) {
    const std::vector<Triangle> triangles = Triangles();
    std::vector<QfVector3> places;
    // The places are a 3 m lattice from -28 to 28 (19 x 19 candidates), kept with a wider 0.5 m
    // margin than the ray test uses.
    for (float x = -28; x <= 28; x += 3) {
        for (float z = -28; z <= 28; z += 3) {
            if (!Blocked(x, z, 0.5f)) places.push_back({x, 1.0f, z});
        }
    }
    int both = 0;
    for (const QfVector3& p : places) {
        bool seen = false, hidden = false;
        for (const QfVector3& q : places) {
            const double dx = q.x - p.x, dz = q.z - p.z;
            // Only neighbours within 18 m are tried. A pair counts as hidden when the segment
            // enters any triangle from its front side, and as seen otherwise; the inner loop stops
            // once a place has both.
            if (&q == &p || dx * dx + dz * dz > 18.0 * 18.0) continue;
            (leveltest::Nearest(triangles, p, q) >= 0 ? hidden : seen) = true;
            if (seen && hidden) break;
        }
        both += seen && hidden;
    }
    // At least 80% of the open places must both see and be hidden from some neighbour, tested in
    // integers as both * 100 >= size * 80.
    EXPECT_GE(both * 100, int(places.size()) * 80) << both << " of " << places.size();
}

TEST_F(LevelWorldTest, PropsAreClumpsStandingWhereTheDescriptionPutsThem) {
    ASSERT_EQ(loaded_.props.size(), level_.props.size());
    for (size_t i = 0; i < level_.props.size(); ++i) {
        const qflevel::PropSpec& spec = level_.props[i];
        QfClump* clump = loaded_.props[i];
        QfFrame* frame = QfClumpGetFrame(clump);
        ASSERT_NE(frame, nullptr);
        const QfMatrix* m = QfFrameGetMatrix(frame);
        EXPECT_NEAR(m->pos.x, spec.x, 1e-5);
        EXPECT_NEAR(m->pos.z, spec.z, 1e-5);
        // The yaw is in degrees, so right.x is its cosine; for example, a yaw of 15 gives about
        // 0.966.
        EXPECT_NEAR(m->right.x, std::cos(spec.yaw * M_PI / 180), 1e-5);
        int atomics = 0;
        QfClumpForEachAtomic(
            clump,
            [](QfAtomic* atomic, void* data) {
                ++*static_cast<int*>(data);
                // Each prop is expected to be exactly one atomic of 10 triangles.
                EXPECT_EQ(atomic->geometry->numTriangles, 10);
                return atomic;
            },
            &atomics);
        EXPECT_EQ(atomics, 1);
    }
}

TEST_F(LevelWorldTest, CutWorldFilesAreRefusedAndLeaveNothingBehind) {
    const qfscene::Bytes& bytes = generated_.world;
    // The step is 1 + size / 97, which tries at most about 97 lengths, starting with an empty
    // file.
    for (size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 97) {
        // The allocator's live count is taken before each attempt and must be unchanged after the
        // refusal, so a failed load frees everything it allocated.
        const int64_t live = QfCountingAllocator::live;
        qflevel::LoadedLevel level;
        std::string error;
        EXPECT_FALSE(qflevel::LoadLevel(qfscene::Bytes(bytes.begin(), bytes.begin() + long(cut)), &level, &error))
            << cut;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(level.world, nullptr);
        EXPECT_TRUE(level.props.empty());
        EXPECT_EQ(QfCountingAllocator::live, live) << cut;
        TakeError();
    }
}

TEST_F(LevelWorldTest, AFileCutInsideAPropsHeaderIsRefusedNotReadWithFewerProps) {
    const qfscene::Bytes& bytes = generated_.world;
    // The props start where the world chunk ends (chunks before it are
    // passed over by their lengths).
    auto word = [&](size_t at) {
        // Assembles a little-endian 32-bit word from four bytes at the given offset.
        return size_t{bytes[at]} | size_t{bytes[at + 1]} << 8 | size_t{bytes[at + 2]} << 16 | size_t{bytes[at + 3]} << 24;
    };
    size_t world = 0;
    // Each chunk header is 12 bytes, with its type at +0 and its body length at +4. The next chunk
    // starts 12 + length further on. The loop condition makes sure a whole header lies within the
    // bytes before it is read.
    for (size_t at = 0; at + 12 <= bytes.size(); at += 12 + word(at + 4)) {
        if (word(at) == qfCHUNKWORLD) {
            world = at + 12 + word(at + 4);
            break;
        }
    }
    ASSERT_GT(world, 0u);
    ASSERT_LT(world + 12, bytes.size());
    // Each cut ends the file partway through the 12-byte header that follows the world chunk. For
    // example, if the world chunk ends at 1012, the cuts are at 1013 through 1023. The error must
    // name the props.
    for (size_t cut = world + 1; cut < world + 12; ++cut) {
        qflevel::LoadedLevel level;
        std::string error;
        EXPECT_FALSE(qflevel::LoadLevel(qfscene::Bytes(bytes.begin(), bytes.begin() + long(cut)), &level, &error))
            << cut;
        EXPECT_NE(error.find("prop"), std::string::npos) << error;
        TakeError();
    }
}

TEST_F(LevelWorldTest, ALostOrBrokenSectorTreeIsToldWithItsSector) {
    const qfscene::Bytes& bytes = generated_.world;
    const size_t tree = ChunkBody(bytes, qfCHUNKCOLLISIONTREE);
    ASSERT_GT(tree, 16u);
    // The sub-chunk header of the collision extension sits before the
    // version word that starts its data.
    const size_t sub = tree - 12 - 4 - 12;
    // The low 16 bits of the sub-chunk's first word must be the collision plug-in id, which
    // confirms the offset arithmetic before anything is altered.
    ASSERT_EQ(bytes[sub] | bytes[sub + 1] << 8, qfCOLLISIONPLUGINID);
    {
        // A flipped plug-in id: the level reads, the tree is gone, and the
        // loss is told.
        qfscene::Bytes flipped = bytes;
        // XOR-ing the id's second byte with 0x40 leaves the rest of the file intact but makes the
        // id unknown.
        flipped[sub + 1] ^= 0x40;
        qflevel::LoadedLevel level;
        std::string error;
        ASSERT_TRUE(qflevel::LoadLevel(flipped, &level, &error)) << error;
        EXPECT_NE(level.warning.find("not read"), std::string::npos) << level.warning;
        qflevel::FreeLevel(&level);
    }
    {
        // A split count the tree's struct cannot hold: the failure names
        // the sector and the extension, not only a code.
        qfscene::Bytes broken = Patched(bytes, tree + 12 + 32, 0xFFFF);
        qflevel::LoadedLevel level;
        std::string error;
        EXPECT_FALSE(qflevel::LoadLevel(broken, &level, &error));
        EXPECT_NE(error.find("the world does not read: sector 0: extension 0x"), std::string::npos) << error;
        EXPECT_NE(error.find("Collision tree"), std::string::npos) << error;
    }
}

// The pictures in the world's own folder are the ones its materials name,
// and they read back pixel for pixel; none is written to the shared
// textures folder.
class LevelPicturesTest : public LevelWorldTest {
protected:
    // Saves the generated level into a fresh temporary folder and mounts that folder as the
    // default file system. The image path then looks in the level's own folder first and the
    // shared textures folder second, which lets the loader's picture lookup be observed.
    void SetUp() override {
        LevelWorldTest::SetUp();
        char pattern[] = "/tmp/qf_level_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::string error;
        ASSERT_TRUE(qflevel::SaveLevel(generated_, dir_ + "/models", level_.name, &error)) << error;
        ASSERT_EQ(QfFsManagerOpen(0), 1);
        root_ = QfWin32FsCreate(4, (dir_ + "\\").c_str(), "root");
        ASSERT_EQ(QfFsManagerRegister(root_), 1);
        QfFsManagerSetDefault(root_);
        ASSERT_EQ(QfImageRegisterFileFormat("bmp", QfImageReadBmp, nullptr), 1);
        ASSERT_NE(QfImageSetPath("models\\arena\\;models\\textures\\"), nullptr);
    }
    void TearDown() override {
        // The file system is closed before its folder is deleted. The base TearDown then frees the
        // fixture's level and the engine.
        QfFsManagerClose();
        std::filesystem::remove_all(dir_);
        LevelWorldTest::TearDown();
    }
    std::string dir_;
    QfFileSystem* root_ = nullptr;
};

TEST_F(LevelPicturesTest, EveryMaterialFindsItsPicture) {
    std::ifstream in(dir_ + "/models/arena.qfw", std::ios::binary);
    const qfscene::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The saved file under models/arena.qfw must equal the generated bytes exactly, so the
    // pictures found below belong to this very world.
    EXPECT_EQ(bytes, generated_.world);
    qflevel::LoadedLevel level;
    std::string error;
    ASSERT_TRUE(qflevel::LoadLevel(bytes, &level, &error)) << error;
    const QfMaterialList& list = level.world->matList;
    ASSERT_EQ(list.numMaterials, int(level_.materials.size()));
    for (int i = 0; i < list.numMaterials; ++i) {
        const QfTexture* texture = list.materials[i]->texture;
        ASSERT_NE(texture, nullptr) << i;
        // Each material's texture carries the material's name and a square raster of kPictureSize.
        EXPECT_EQ(std::string(texture->name), level_.materials[size_t(i)].name);
        ASSERT_NE(texture->raster, nullptr);
        EXPECT_EQ(texture->raster->width, qflevel::kPictureSize);
        EXPECT_EQ(texture->raster->height, qflevel::kPictureSize);
    }
    qflevel::FreeLevel(&level);
}

TEST_F(LevelPicturesTest, PicturesReadBackPixelForPixel) {
    // No shared textures folder may exist: every picture must come from the level's own folder.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/models/textures"));
    for (const qflevel::MaterialSpec& m : level_.materials) {
        QfImage* image = QfImageReadBmp(("models\\arena\\" + m.name + ".bmp").c_str());
        ASSERT_NE(image, nullptr) << m.name;
        ASSERT_EQ(image->width, qflevel::kPictureSize);
        ASSERT_EQ(image->depth, 32);
        for (int y = 0; y < image->height; y += 7) {
            for (int x = 0; x < image->width; x += 5) {
                // Samples every 7th row and every 5th column. The first three bytes of each 32-bit
                // pixel become the top, middle and low bytes of the value compared with
                // PicturePixel.
                const uint8_t* p = image->pixels + y * image->stride + 4 * x;
                const uint32_t want = qflevel::PicturePixel(m, x, y);
                EXPECT_EQ(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], want) << m.name << " " << x << "," << y;
            }
        }
        QfImageDestroy(image);
    }
}

}  // namespace

namespace {

// The world file carries its textures ahead of the world: one per material,
// its whole mip chain stored and trilinear filtering set.
TEST_F(LevelWorldTest, WorldFileCarriesMipmappedTrilinearTextures) {
    // Reads the texture dictionary chunk straight from the generated bytes, apart from any world
    // load.
    QfTexDictionary* dictionary =
        ReadChunk(generated_.world, qfCHUNKPORTABLETEXDICTIONARY, QfPortableTexDictionaryRead);
    ASSERT_NE(dictionary, nullptr);
    for (const qflevel::MaterialSpec& m : level_.materials) {
        QfTexture* texture = QfTexDictionaryFindTexture(dictionary, m.name.c_str());
        ASSERT_NE(texture, nullptr) << m.name;
        EXPECT_EQ(texture->filterMode, qfFILTERLINEARMIPLINEAR) << m.name;
        ASSERT_NE(texture->raster, nullptr);
        // A 64-pixel picture halves down to 1 pixel in seven levels: 64, 32, 16, 8, 4, 2, 1.
        EXPECT_EQ(QfRasterGetNumLevels(texture->raster), 7) << m.name;  // 64 down to 1
    }
    QfTexDictionaryDestroy(dictionary);
    // Each level is the average of the one above: the last is the picture's
    // mean colour.
    const qflevel::MaterialSpec& m = level_.materials.front();
    const std::vector<std::vector<uint8_t>> chain = qflevel::PictureMipChain(m);
    ASSERT_EQ(chain.size(), 7u);
    uint64_t red = 0;
    for (int y = 0; y < qflevel::kPictureSize; ++y) {
        // Sums the red byte of every pixel. Since each level averages the one above, the 1 x 1
        // level should match this mean within rounding, here allowed to drift by 2.
        for (int x = 0; x < qflevel::kPictureSize; ++x) red += qflevel::PicturePixel(m, x, y) >> 16 & 0xFF;
    }
    const double mean = double(red) / (qflevel::kPictureSize * qflevel::kPictureSize);
    EXPECT_NEAR(chain.back()[0], mean, 2.0);
    // Byte 3 of the last level is its alpha, which must stay fully opaque.
    EXPECT_EQ(chain.back()[3], 255);
}

}  // namespace
