// Hand-made scenes drawn through the world renderer: the engine on the
// Direct3D 9 driver with the world plug-in family attached, a world read
// from a BSP typed here (quads per sector), atomics of one quad, and a
// directional light. The fixture's camera looks down +z from the origin; it
// joins the world so that a frame runs the scene plug-ins' own render path.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/streams/stream.h"
#include "graphics/d3d9/world_renderer/world_renderer.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/geometry/mesh.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_membership.h"
#include "graphics/plugins/world/world_plugin.h"
#include "tests/graphics/d3d9/draw_fixture.h"
#include "tools/scene_writer/chunk_writer.h"
#include "tools/scene_writer/world_writer.h"

namespace qfd3d9test {

// A quad of four corners (a, b, c, d in turn) as two triangles a b c, a c d.
struct Quad {
    QfVector3 corners[4];
    QfRGBA colour;
    uint16_t material = 0;
};

// The quad's vertices and triangles appended to a sector.
inline void AddQuad(qfscene::SectorData* sector, const Quad& q) {
    const auto base = static_cast<uint16_t>(sector->vertices.size());
    for (const QfVector3& c : q.corners) {
        sector->vertices.push_back(c);
        sector->preLit.push_back(q.colour);
        sector->normals.push_back(0x00007F00u);  // +y, as bytes
    }
    if (sector->texCoords.empty()) sector->texCoords.resize(1);
    const QfTexCoords uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const QfTexCoords& t : uv) sector->texCoords[0].push_back(t);
    sector->triangles.push_back(QfTriangle{{base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2)}, q.material});
    sector->triangles.push_back(QfTriangle{{base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)}, q.material});
}

// A floor quad at height y over x0..x1, z0..z1, facing up (clockwise seen
// from above with +z away).
inline Quad Floor(float y, float x0, float x1, float z0, float z1, QfRGBA colour) {
    return Quad{{{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}}, colour};
}

// A wall across z = z over x0..x1, y0..y1, facing the camera (-z).
inline Quad Wall(float z, float x0, float x1, float y0, float y1, QfRGBA colour) {
    return Quad{{{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}}, colour};
}

class WorldDrawTest : public DrawTest {
protected:
    void AttachPlugins() override { ASSERT_EQ(QfWorldPluginAttach(), 1); }
    int32_t ArenaSize() override { return 1 << 20; }

    void SetUp() override {
        DrawTest::SetUp();
        if (HasFatalFailure()) return;
        QfCameraSetNearClipPlane(camera_, 0.1f);
        QfCameraSetFarClipPlane(camera_, 100.0f);
    }

    void TearDown() override {
        if (world_ != nullptr) QfWorldRemoveCamera(world_, camera_);
        for (QfLight* l : lights_) {
            if (world_ != nullptr) QfWorldRemoveLight(world_, l);
            QfFrame* frame = static_cast<QfFrame*>(l->object.object.parent);
            QfLightDestroy(l);
            if (frame != nullptr) QfFrameDestroy(frame);
        }
        for (QfAtomic* a : atomics_) {
            QfFrame* frame = QfAtomicGetFrame(a);
            QfAtomicDestroy(a);
            if (frame != nullptr) QfFrameDestroy(frame);
        }
        for (QfGeometry* g : geometries_) QfGeometryDestroy(g);
        if (world_ != nullptr) QfWorldDestroy(world_);
        if (materials_ != nullptr) {
            QfMaterialListDeinitialize(materials_.get());
            materials_.reset();
        }
        DrawTest::TearDown();
    }

    // A material list of plain materials, one per colour (the world's list).
    QfMaterialList* Materials(std::initializer_list<QfRGBA> colours) {
        materials_ = std::make_unique<QfMaterialList>();
        QfMaterialListInitialize(materials_.get());
        for (const QfRGBA& c : colours) {
            QfMaterial* m = QfMaterialCreate();
            m->color = c;
            QfMaterialListAppendMaterial(materials_.get(), m);
            QfMaterialDestroy(m);  // the list holds it
        }
        return materials_.get();
    }

    // The world of the data, read through the scene plug-ins; the camera
    // joins it.
    QfWorld* ReadWorld(qfscene::WorldData& data) {
        if (data.materials == nullptr) data.materials = Materials({{255, 255, 255, 255}});
        qfscene::ChunkWriter out;
        EXPECT_TRUE(qfscene::WriteWorld(out, data));
        std::vector<uint8_t> bytes = out.Take();
        QfMemoryBlock block{bytes.data(), bytes.size()};
        QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
        if (stream == nullptr) return nullptr;
        if (QfStreamFindChunk(stream, qfCHUNKWORLD, nullptr, nullptr)) world_ = QfWorldStreamRead(stream);
        QfStreamClose(stream, nullptr);
        if (world_ != nullptr) QfWorldAddCamera(world_, camera_);
        return world_;
    }

    // Two sectors split at z = 10 (near: z below, far: above), each a floor
    // quad at y = -1 of its colour; walls go into the sector named.
    QfWorld* FloorWorld(QfRGBA nearColour, QfRGBA farColour, const std::vector<Quad>& nearWalls = {},
                        uint32_t flags = qfGEOMETRYPRELIT | qfGEOMETRYNORMALS | qfGEOMETRYTEXTURED) {
        qfscene::WorldData data;
        data.flags = flags;
        data.box = QfBBox{{20, 10, 40}, {-20, -2, -1}};
        data.root.leaf = false;
        data.root.type = 8;
        data.root.value = 10;
        data.root.leftValue = 10;
        data.root.rightValue = 10;
        data.root.left = std::make_unique<qfscene::BspNode>();
        data.root.right = std::make_unique<qfscene::BspNode>();
        AddQuad(&data.root.left->sector, Floor(-1, -20, 20, -1, 10, nearColour));
        for (const Quad& w : nearWalls) AddQuad(&data.root.left->sector, w);
        AddQuad(&data.root.right->sector, Floor(-1, -20, 20, 10, 40, farColour));
        for (qfscene::BspNode* n : {data.root.left.get(), data.root.right.get()}) {
            if (!(flags & qfGEOMETRYPRELIT)) n->sector.preLit.clear();
            if (!(flags & qfGEOMETRYNORMALS)) n->sector.normals.clear();
            if (!(flags & (qfGEOMETRYTEXTURED | qfGEOMETRYTEXTURED2))) n->sector.texCoords.clear();
            n->sector.tight = qfscene::TightBox(n->sector);
        }
        return ReadWorld(data);
    }

    // A geometry of one quad (two triangles) with one material of the
    // colour; normals face -z. formatFlags as for QfGeometryCreate.
    QfGeometry* QuadGeometry(uint32_t formatFlags, QfRGBA materialColour = {255, 255, 255, 255},
                             float half = 1.0f) {
        QfGeometry* g = QfGeometryCreate(4, 2, formatFlags);
        if (g == nullptr) return nullptr;
        geometries_.push_back(g);
        const QfVector3 corners[4] = {{-half, -half, 0}, {-half, half, 0}, {half, half, 0}, {half, -half, 0}};
        for (int i = 0; i < 4; ++i) {
            g->morphTarget[0].verts[i] = corners[i];
            if (g->morphTarget[0].normals != nullptr) g->morphTarget[0].normals[i] = QfVector3{0, 0, -1};
            if (g->preLitLum != nullptr) g->preLitLum[i] = QfRGBA{255, 255, 255, 255};
            if (g->numTexCoordSets > 0) g->texCoords[0][i] = QfTexCoords{i == 2 || i == 3 ? 1.0f : 0.0f, i == 1 || i == 2 ? 0.0f : 1.0f};
        }
        QfMaterial* m = QfMaterialCreate();
        m->color = materialColour;
        QfGeometryTriangleSetVertexIndices(g, &g->triangles[0], 0, 1, 2);
        QfGeometryTriangleSetVertexIndices(g, &g->triangles[1], 0, 2, 3);
        QfGeometryTriangleSetMaterial(g, &g->triangles[0], m);
        QfGeometryTriangleSetMaterial(g, &g->triangles[1], m);
        QfMaterialDestroy(m);
        QfMorphTargetCalcBoundingSphere(&g->morphTarget[0], &g->morphTarget[0].boundingSphere);
        EXPECT_NE(QfGeometryUnlock(g), nullptr);
        return g;
    }

    // An atomic of the geometry at (x, y, z), its frame scaled by scale.
    QfAtomic* AtomicAt(QfGeometry* g, QfVector3 at, float scale = 1.0f) {
        QfAtomic* a = QfAtomicCreate();
        QfAtomicSetGeometry(a, g, 0);
        QfFrame* frame = QfFrameCreate();
        if (scale != 1.0f) {
            QfMatrix m{};
            QfMatrixSetIdentity(&m);
            m.right.x = m.up.y = m.at.z = scale;
            m.flags = 0;
            QfFrameTransform(frame, &m, qfCOMBINEREPLACE);
        }
        QfFrameTranslate(frame, &at, qfCOMBINEPOSTCONCAT);
        QfAtomicSetFrame(a, frame);
        atomics_.push_back(a);
        return a;
    }

    // A white directional light shining along direction, in the world.
    QfLight* Sun(QfVector3 direction) {
        QfLight* l = QfLightCreate(qfLIGHTDIRECTIONAL);
        QfFrame* frame = QfFrameCreate();
        QfMatrix m{};
        QfMatrixSetIdentity(&m);
        m.at = direction;
        // Any right and up vectors do: only the light's at vector is read.
        m.flags = 0;
        QfFrameTransform(frame, &m, qfCOMBINEREPLACE);
        QfObjectSetFrame(&l->object, frame);
        lights_.push_back(l);
        if (world_ != nullptr) QfWorldAddLight(world_, l);
        return l;
    }

    // One frame: the world drawn (when there is one), then each atomic
    // given; the presented picture.
    const qfd3d9::Image* Frame(const std::vector<QfAtomic*>& atomics = {}, uint32_t clear = 0) {
        QfFrameSyncDirty();
        if (!Begin(clear)) return nullptr;
        if (world_ != nullptr) QfWorldRender(world_);
        for (QfAtomic* a : atomics) QfAtomicRender(a);
        return Show();
    }

    static uint32_t Pixel(const qfd3d9::Image* image, int x, int y) {
        return image->pixels[static_cast<size_t>(y) * image->width + static_cast<size_t>(x)] & 0xFFFFFF;
    }

    QfWorld* world_ = nullptr;
    std::unique_ptr<QfMaterialList> materials_;
    std::vector<QfGeometry*> geometries_;
    std::vector<QfAtomic*> atomics_;
    std::vector<QfLight*> lights_;
};

}  // namespace qfd3d9test
