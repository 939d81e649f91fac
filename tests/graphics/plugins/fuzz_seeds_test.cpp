// The committed seed corpora of the scene-chunk fuzz targets are what our
// writers make: this test compares them, and with QF_WRITE_FUZZ_SEEDS=1
// writes them (fuzz/seeds/<target>/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/collision/collision_tree.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/geometry/material.h"
#include "tests/graphics/plugins/committed_seeds.h"
#include "tests/graphics/plugins/scene_engine.h"
#include "tools/scene_writer/collision_tree_writer.h"
#include "tools/scene_writer/dense_world.h"
#include "tools/scene_writer/scene_writers.h"
#include "tools/scene_writer/world_writer.h"

namespace {

using qfscene::Bytes;
using qfscene::ChunkWriter;

// One committed fuzz input: target chooses which reader the test hands the bytes to, and name
// tells cases apart in failure messages.
struct Seed {
    std::string target;
    std::string name;
    Bytes bytes;
};

// Fixture whose Seeds builds every seed in code from the engine's create and set calls plus the
// scene writers, so the seed bytes follow any change a writer makes.
class SceneFuzzSeeds : public qftest::SceneEngine {
protected:
    // Only red and alpha vary. Green, blue and the surface properties are fixed, so two materials
    // made with the same arguments write the same bytes. The caller owns the result and destroys
    // it.
    static QfMaterial* Material(uint8_t red, uint8_t alpha) {
        QfMaterial* m = QfMaterialCreate();
        m->color = QfRGBA{red, 64, 128, alpha};
        m->surfaceProps = QfSurfaceProperties{0.5f, 0.25f, 0.75f};
        return m;
    }

    // Six vertices in a two-by-three grid joined by four triangles. Vertex v of morph target m
    // sits at (v/2, v%2, m), so vertex 5 of target 1 is at (2, 1, 1). Which optional arrays get
    // filled depends on the flags.
    static QfGeometry* Geometry(uint32_t flags, int32_t morphTargets) {
        QfGeometry* g = QfGeometryCreate(6, 4, flags);
        // morphTargets counts the target QfGeometryCreate already made, so only the extra ones are
        // added. A value of 1 or less adds none.
        if (morphTargets > 1) QfGeometryAddMorphTargets(g, morphTargets - 1);
        QfMaterial* a = Material(200, 255);
        QfMaterial* b = Material(10, 100);
        const uint16_t tris[4][3] = {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5}};
        for (int t = 0; t < 4; ++t) {
            QfGeometryTriangleSetVertexIndices(g, &g->triangles[t], tris[t][0], tris[t][1], tris[t][2]);
            // Triangle 3 takes b and the rest take a, so the geometry's material list ends with
            // two entries.
            QfGeometryTriangleSetMaterial(g, &g->triangles[t], t == 3 ? b : a);
        }
        // Setting a material gives the geometry its own reference. Dropping the creating
        // references here therefore leaves both materials alive in its list.
        QfMaterialDestroy(a);
        QfMaterialDestroy(b);
        for (int v = 0; v < 6; ++v) {
            // The null checks and numTexCoordSets limit writes to the arrays the flags asked for.
            // The prelit red steps by 40, from 0 at vertex 0 up to 200 at vertex 5.
            if (g->preLitLum) g->preLitLum[v] = QfRGBA{static_cast<uint8_t>(40 * v), 0, 0, 255};
            for (int s = 0; s < g->numTexCoordSets; ++s) g->texCoords[s][v] = QfTexCoords{v * 0.2f, s * 0.5f};
            for (int m = 0; m < g->numMorphTargets; ++m) {
                g->morphTarget[m].verts[v] = QfVector3{float(v / 2), float(v % 2), float(m)};
                if (g->morphTarget[m].normals) g->morphTarget[m].normals[v] = QfVector3{0, 0, 1};
            }
        }
        // Spheres are computed only after every vertex of every target is placed, because each
        // sphere is derived from the final positions.
        for (int m = 0; m < g->numMorphTargets; ++m) {
            QfMorphTargetCalcBoundingSphere(&g->morphTarget[m], &g->morphTarget[m].boundingSphere);
        }
        // Unlocking after the last triangle and material edit lets the geometry rebuild its mesh
        // header from them before it is written.
        QfGeometryUnlock(g);
        return g;
    }

    // Builds the whole seed set in a fixed order from fixed inputs, including the seeded
    // generators below, so every call returns the same bytes. Each engine object is destroyed once
    // written, leaving only bytes.
    static std::vector<Seed> Seeds() {
        std::vector<Seed> seeds;
        // The texture-coordinate set count can ride in the flags' third byte. As the geometry
        // tests check, 0x00030000 asks for three sets.
        const struct {
            const char* name;
            uint32_t flags;
            int32_t morphTargets;
        } geometries[] = {
            {"plain", 0, 1},
            {"lit-textured-normals", qfGEOMETRYPRELIT | qfGEOMETRYNORMALS | qfGEOMETRYTEXTURED | qfGEOMETRYLIGHT, 1},
            {"three-sets-two-morphs", 0x00030000 | qfGEOMETRYNORMALS, 2},
            {"strips", qfGEOMETRYTRISTRIP | qfGEOMETRYTEXTURED2, 1},
        };
        for (const auto& g : geometries) {
            QfGeometry* geometry = Geometry(g.flags, g.morphTargets);
            ChunkWriter out;
            qfscene::WriteGeometry(out, geometry);
            QfGeometryDestroy(geometry);
            // Take moves the finished chunk out of the writer and into the seed.
            seeds.push_back({"geometry_chunk", g.name, out.Take()});
        }
        {
            QfMaterialList list;
            QfMaterialListInitialize(&list);
            QfMaterial* a = Material(1, 255);
            QfMaterial* b = Material(2, 50);
            // a is appended twice, so the list names one material at two positions.
            for (QfMaterial* m : {a, b, a}) QfMaterialListAppendMaterial(&list, m);
            QfMaterialDestroy(a);
            QfMaterialDestroy(b);
            ChunkWriter out;
            qfscene::WriteMaterialList(out, &list);
            QfMaterialListDeinitialize(&list);
            seeds.push_back({"material_list_chunk", "shared", out.Take()});
            // The second writer is given the same list after QfMaterialListDeinitialize, which is
            // what makes this the empty seed.
            ChunkWriter empty;
            qfscene::WriteMaterialList(empty, &list);
            seeds.push_back({"material_list_chunk", "empty", empty.Take()});
        }
        // minusCosAngle is set from cone for every light, and only the spot light gets a non-zero
        // cone.
        const struct {
            const char* name;
            uint8_t type;
            float cone;
        } lights[] = {{"ambient", qfLIGHTAMBIENT, 0}, {"directional", qfLIGHTDIRECTIONAL, 0}, {"spot", qfLIGHTSPOT, -0.7f}};
        for (const auto& l : lights) {
            QfLight* light = QfLightCreate(l.type);
            const QfColorFloat color{0.5f, 0.75f, 1.0f, 1.0f};
            QfLightSetColor(light, &color);
            light->radius = 20.0f;
            light->minusCosAngle = l.cone;
            ChunkWriter out;
            qfscene::WriteLight(out, light);
            QfLightDestroy(light);
            seeds.push_back({"light_chunk", l.name, out.Take()});
        }
        {
            // A root frame with a child; two atomics sharing a geometry, a
            // spot light and a camera; once with a geometry list, once inline.
            QfClump* clump = QfClumpCreate();
            QfFrame* root = QfFrameCreate();
            QfFrame* child = QfFrameCreate();
            // The child is moved by (1, 0, 2) with replace, so the two frames the atomics hang
            // from hold different transforms.
            QfFrameAddChild(root, child);
            const QfVector3 move{1, 0, 2};
            QfFrameTranslate(child, &move, qfCOMBINEREPLACE);
            QfClumpSetFrame(clump, root);
            QfGeometry* geometry = Geometry(qfGEOMETRYNORMALS, 1);
            // Both atomics take the same geometry, so destroying it after the loop drops only the
            // creator's reference, and the writer sees one geometry used twice.
            for (QfFrame* frame : {root, child}) {
                QfAtomic* atomic = QfAtomicCreate();
                QfAtomicSetGeometry(atomic, geometry, 0);
                QfAtomicSetFrame(atomic, frame);
                QfClumpAddAtomic(clump, atomic);
            }
            QfGeometryDestroy(geometry);
            QfLight* light = QfLightCreate(qfLIGHTSPOT);
            light->radius = 5.0f;
            // The light hangs from the child frame and the camera from the root, both inside the
            // clump's own frame hierarchy.
            QfObjectSetFrame(&light->object, child);
            QfClumpAddLight(clump, light);
            QfCamera* camera = QfCameraCreate();
            QfObjectSetFrame(&camera->object, root);
            QfClumpAddCamera(clump, camera);
            // The same clump is written twice, once per geometry layout, and is destroyed only
            // after both writes.
            for (bool inlined : {false, true}) {
                ChunkWriter out;
                qfscene::WriteClump(out, clump, inlined);
                seeds.push_back({"clump_chunk", inlined ? "inline-geometries" : "listed-geometries", out.Take()});
            }
            QfClumpDestroy(clump);
        }
        {
            // One material list serves all three worlds through data.materials. It must outlive
            // the last WriteWorld, so it is deinitialized only after the loop.
            QfMaterialList list;
            QfMaterialListInitialize(&list);
            QfMaterial* a = Material(1, 255);
            QfMaterial* b = Material(2, 50);
            for (QfMaterial* m : {a, b}) QfMaterialListAppendMaterial(&list, m);
            QfMaterialDestroy(a);
            QfMaterialDestroy(b);
            const struct {
                const char* name;
                uint32_t seed;
                int32_t depth;
                uint32_t flags;
            } worlds[] = {
                {"single-sector", 1, 0, 0},
                {"three-planes-four-sectors", 2, 2, qfGEOMETRYNORMALS | qfGEOMETRYPRELIT},
                {"deeper-textured", 3, 4, qfGEOMETRYTEXTURED | qfGEOMETRYTRISTRIP},
            };
            for (const auto& w : worlds) {
                // w.seed makes each generated world repeatable. By the seed names, depth 0 gives a
                // single sector and depth 2 gives three planes over four sectors.
                qfscene::WorldData data = qfscene::GenerateWorld(w.seed, w.depth, w.flags, 2, 16.0f);
                data.materials = &list;
                ChunkWriter out;
                qfscene::WriteWorld(out, data);
                seeds.push_back({"world_chunk", w.name, out.Take()});
            }
            QfMaterialListDeinitialize(&list);
        }
        {
            // Collision trees are built over the sector tree before writing, so this world's
            // sectors carry collision data.
            qfscene::WorldData data = qfscene::GenerateDenseWorld(5, 1, 24, 8.0f);
            qfscene::BuildCollisionTrees(&data.root);
            ChunkWriter out;
            qfscene::WriteWorld(out, data);
            seeds.push_back({"world_chunk", "sectors-with-collision-trees", out.Take()});
        }
        // Collision extension data after the owner's triangle count (u16):
        // trees built over soups, in both layouts.
        for (const int32_t n : {1, 8, 60, 400}) {
            // Seeding with n makes each soup the same on every run.
            std::mt19937 random(static_cast<uint32_t>(n));
            std::uniform_real_distribution<float> place(-20.0f, 20.0f);
            std::vector<QfVector3> vertices;
            std::vector<QfTriangle> triangles;
            // Each triangle gets three fresh vertices, so n triangles use 3n vertices. For n = 400
            // that is 1200, still inside 16-bit vertex indices.
            for (int32_t t = 0; t < n; ++t) {
                QfTriangle tri{};
                for (int k = 0; k < 3; ++k) {
                    tri.vertIndex[k] = static_cast<uint16_t>(vertices.size());
                    // Dividing y by 8 squeezes the soup into a slab between -2.5 and 2.5.
                    vertices.push_back({place(random), place(random) / 8, place(random)});
                }
                triangles.push_back(tri);
            }
            QfCollisionTree* tree = QfCollisionTreeBuild(vertices.data(), static_cast<int32_t>(vertices.size()),
                                                         triangles.data(), n);
            for (const bool old : {false, true}) {
                // The two-byte count is little-endian: n = 400 gives {0x90, 0x01}.
                Bytes bytes = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
                const Bytes data = old ? qfscene::OldCollisionTreeData(tree) : qfscene::CollisionTreeData(tree);
                bytes.insert(bytes.end(), data.begin(), data.end());
                seeds.push_back({"collision_tree", std::string(old ? "old-" : "") + std::to_string(n) + "-triangles",
                                 bytes});
            }
            QfCollisionTreeDestroy(tree);
        }
        return seeds;
    }
};

// Every seed must be accepted by the reader for its target before the whole set is compared with
// the committed files.
TEST_F(SceneFuzzSeeds, SeedsAreWhatTheWritersMakeAndReadBack) {
    const std::vector<Seed> seeds = Seeds();
    for (const Seed& seed : seeds) {
        // Any target not listed falls through to qfCHUNKLIGHT, including collision_tree. The first
        // branch below catches those seeds by name before the type is used.
        const uint32_t type = seed.target == "geometry_chunk"        ? qfCHUNKGEOMETRY
                              : seed.target == "material_list_chunk" ? qfCHUNKMATERIALLIST
                              : seed.target == "clump_chunk"         ? qfCHUNKCLUMP
                              : seed.target == "world_chunk"         ? qfCHUNKWORLD
                                                                     : qfCHUNKLIGHT;
        bool read = false;
        if (seed.target == "collision_tree") {
            // Rebuilds the owner's triangle count from the two-byte prefix that Seeds wrote.
            const int32_t owner = seed.bytes[0] | seed.bytes[1] << 8;
            const QfBBox box{{1, 1, 1}, {-1, -1, -1}};
            // failed starts true, so a seed passes only if the reader both clears it and returns a
            // tree.
            bool failed = true;
            // Collision data carries no chunk header. It therefore goes through ReadThrough with
            // the prefix stripped, and its remaining length is passed as the size.
            QfCollisionTree* tree = ReadThrough(Bytes(seed.bytes.begin() + 2, seed.bytes.end()), [&](QfStream* s) {
                return QfCollisionTreeStreamRead(s, static_cast<int32_t>(seed.bytes.size() - 2), owner, &box, &failed);
            });
            read = tree != nullptr && !failed;
            QfCollisionTreeDestroy(tree);
        } else if (type == qfCHUNKCLUMP) {
            QfClump* c = ReadChunk(seed.bytes, type, [](QfStream* s) { return QfClumpStreamRead(s); });
            read = c != nullptr;
            if (c) QfClumpDestroy(c);
        } else if (type == qfCHUNKWORLD) {
            QfWorld* w = ReadChunk(seed.bytes, type, [](QfStream* s) { return QfWorldStreamRead(s); });
            read = w != nullptr;
            if (w) QfWorldDestroy(w);
        } else if (type == qfCHUNKGEOMETRY) {
            QfGeometry* g = ReadChunk(seed.bytes, type, [](QfStream* s) { return QfGeometryStreamRead(s); });
            read = g != nullptr;
            if (g) QfGeometryDestroy(g);
        } else if (type == qfCHUNKLIGHT) {
            QfLight* l = ReadChunk(seed.bytes, type, [](QfStream* s) { return QfLightStreamRead(s); });
            read = l != nullptr;
            if (l) QfLightDestroy(l);
        } else {
            QfMaterialList list;
            // The reader fills the uninitialized list itself, and the list is deinitialized only
            // when the read succeeded.
            read = ReadChunk(seed.bytes, type, [&](QfStream* s) { return QfMaterialListStreamRead(s, &list); });
            if (read) QfMaterialListDeinitialize(&list);
        }
        EXPECT_TRUE(read) << seed.target << "/" << seed.name;
    }
    // The comparison runs after every read check, because a failed EXPECT does not stop the loop.
    CheckCommittedSeeds(seeds);
}

}  // namespace
