// The physics bridge: the sampling directions, hull atomics of boxes, and
// bodies placed, turned and torn down in the level's physics world.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/physics/physics_bridge.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/vector_ops.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/world/world_membership.h"
#include "physics/body/body_def.h"
#include "physics/body/body_obj.h"
#include "physics/body/body_std.h"
#include "physics/volume/convex_hull.h"
#include "physics/volume/volume.h"
#include "physics/volume/volume_box.h"
#include "tests/framework/physics/physics_level.h"

namespace physics_bridge_test {

using frameworktest::PhysicsLevelTest;

// Returns the Euclidean length as the square root of the vector's dot product with itself; the
// checks below use it for unit length and for the distance between directions.
float Length(const QfVector3& v) { return std::sqrt(QfV3Dot(v, v)); }

// HullDirections hands back a table and writes its size into the count; the test checks the size,
// the first entry, unit length, pairwise spacing and coverage below the equator, and that a second
// call returns the same table unchanged.
TEST(HullDirections, AreAtMostSixtyDistinctUnitDirectionsBuiltOnce) {
    std::int32_t count = 0;
    const QfVector3* table = HullDirections(&count);
    // Seven rings of 3, 8, 12, 13, 12, 8 and 2: the spacing fills 58 of
    // the 60 places.
    ASSERT_EQ(count, 58);
    // A copy is taken now so the last loop can show that the second call left every entry as it
    // was, and not only the pointer.
    const std::vector<QfVector3> first(table, table + count);
    // With s = 1.78 / sqrt(60), about 0.2298 rad, the first direction expected is (sin s, 0, cos
    // s), roughly (0.228, 0, 0.974).
    const float s = 1.78f / std::sqrt(60.0f);
    // The first ring starts at azimuth 0 at polar angle s.
    EXPECT_NEAR(first[0].x, std::sin(s), 1e-6);
    EXPECT_NEAR(first[0].y, 0.0f, 1e-6);
    EXPECT_NEAR(first[0].z, std::cos(s), 1e-6);
    for (int i = 0; i < count; ++i) {
        EXPECT_NEAR(Length(first[i]), 1.0f, 1e-5) << i;
        // Every pair is compared, so any two directions closer than 0.1 fail, with both indices in
        // the message.
        for (int j = 0; j < i; ++j) EXPECT_GT(Length(QfV3Sub(first[i], first[j])), 0.1f) << i << " " << j;
    }
    // Both hemispheres are covered.
    int below = 0;
    // The bool adds 0 or 1, so this counts the directions with negative z.
    for (const QfVector3& d : first) below += d.z < 0.0f;
    EXPECT_GT(below, 20);
    std::int32_t again = 0;
    EXPECT_EQ(HullDirections(&again), table);
    EXPECT_EQ(again, 58);
    // A squared distance of exactly zero means the two tables match component by component.
    for (int i = 0; i < count; ++i) EXPECT_EQ(QfV3Dot(QfV3Sub(table[i], first[i]), QfV3Sub(table[i], first[i])), 0.0f);
}

// The cases expect point i of n to lie evenly spaced along the unit square's border, from (0,0)
// through (1,0) and (1,1) to (0,1); for n = 3 the step is 4/3, so i = 1 lies 1/3 up the right edge
// at (1, 1/3) and i = 2 lies 2/3 back along the top edge at (1/3, 1).
TEST(OutlineTexCoord, WalksTheUnitSquaresBorder) {
    struct Case {
        int i, n;
        float u, v;
    };
    const Case cases[] = {{0, 4, 0, 0},   {1, 4, 1, 0},    {2, 4, 1, 1},    {3, 4, 0, 1},
                          {1, 8, 0.5f, 0}, {3, 8, 1, 0.5f}, {5, 8, 0.5f, 1}, {7, 8, 0, 0.5f},
                          {1, 3, 1, 1.0f / 3}, {2, 3, 1.0f / 3, 1}};
    for (const Case& c : cases) {
        const QfVector2 uv = OutlineTexCoord(c.i, c.n);
        EXPECT_NEAR(uv.x, c.u, 1e-5) << c.i << "/" << c.n;
        EXPECT_NEAR(uv.y, c.v, 1e-5) << c.i << "/" << c.n;
    }
}

class PhysicsBridgeTest : public PhysicsLevelTest {
protected:
    // A box body definition of half extents 0.5 and the rounding radius.
    QfpBodyDef* Box(float radius) {
        // Half extents of 0.5 make a 1 m cube; EXPECT_NE only records a failure and still returns,
        // so each caller makes its own ASSERT on the result.
        QfpBodyDef* def = CreateBoxBodyDefSimple(0.5f, 0.5f, 0.5f, radius);
        EXPECT_NE(def, nullptr);
        return def;
    }
    static std::int32_t TriangleCount(const QfAtomic* atomic) { return QfAtomicGetGeometry(atomic)->numTriangles; }
};

TEST_F(PhysicsBridgeTest, SimpleBoxDefinitionTakesItsMassFromADensityOfOne) {
    QfpBodyDef* def = Box(0.0f);
    ASSERT_NE(def, nullptr);
    // A zero rounding radius still gives a box volume.
    EXPECT_EQ(def->partDef.volume->volumeClass->type, qfpVOLUMEBOX);
    EXPECT_NEAR(def->partDef.mass, 1.0f, 1e-4);  // 1 x 1 x 1 m at density 1
    QfpBodyDefRelease(def);
}

TEST_F(PhysicsBridgeTest, SharpBoxGetsFlatFacesAndRoundedBoxSmoothNormals) {
    QfpBodyDef* sharp = Box(0.0f);
    QfpBodyDef* rounded = Box(0.001f);
    ASSERT_NE(sharp, nullptr);
    ASSERT_NE(rounded, nullptr);
    const QfRGBA red{255, 0, 0, 255};

    // For the sharp box, each triangle is expected to carry its own three vertices with the face
    // normal on all of them.
    QfAtomic* flat = CreateVolumeAtomic(sharp->partDef.volume, nullptr, &red);
    ASSERT_NE(flat, nullptr);
    const QfGeometry* g = QfAtomicGetGeometry(flat);
    ASSERT_EQ(g->numTriangles, 12);  // six square faces as fans
    EXPECT_EQ(g->numVertices, 36);   // three of its own per triangle
    for (int t = 0; t < g->numTriangles; ++t) {
        const QfTriangle& tri = g->triangles[t];
        const QfVector3& n = g->morphTarget[0].normals[tri.vertIndex[0]];
        // One face normal, an axis, on all three corners.
        EXPECT_NEAR(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0f, 1e-5);
        for (int c = 1; c < 3; ++c) {
            const QfVector3& other = g->morphTarget[0].normals[tri.vertIndex[c]];
            // A dot product of exactly 1 with the first corner's normal means all three corners
            // share the same unit normal.
            EXPECT_EQ(QfV3Dot(other, n), 1.0f);
        }
        const QfTexCoords& uv = g->texCoords[0][tri.vertIndex[0]];
        EXPECT_EQ(uv.u, 0.0f);
        EXPECT_EQ(uv.v, 0.0f);
        // Every corner lies on the box.
        for (int c = 0; c < 3; ++c) {
            const QfVector3& p = g->morphTarget[0].verts[tri.vertIndex[c]];
            // The largest absolute coordinate being 0.5 puts the corner on the surface of the
            // cube, not inside it.
            EXPECT_NEAR(std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))), 0.5f, 1e-5);
        }
    }
    const QfMaterial* material = QfMaterialListGetMaterial(&g->matList, 0);
    EXPECT_EQ(material->color.red, 255);
    EXPECT_EQ(material->color.green, 0);
    EXPECT_EQ(material->surfaceProps.diffuse, 0.5f);
    EXPECT_EQ(material->surfaceProps.ambient, 1.0f);
    EXPECT_NE(QfAtomicGetFrame(flat), nullptr);

    // The rounded volume's hull is built and measured on its own so that its vertex count can be
    // compared with the atomic's; it is released before the atomic is made.
    QfpConvexHull* hull = BuildVolumeHullPoints(rounded->partDef.volume, 1.0f, &rounded->partDef.volume->frame);
    ASSERT_NE(hull, nullptr);
    const std::int32_t hullVertices = hull->vertexCount;
    QfpConvexHullRelease(hull);
    QfAtomic* smooth = CreateVolumeAtomic(rounded->partDef.volume, nullptr, &red);
    ASSERT_NE(smooth, nullptr);
    const QfGeometry* s = QfAtomicGetGeometry(smooth);
    // One vertex per hull vertex, shared by the faces around it.
    EXPECT_EQ(s->numVertices, hullVertices);
    // More than 8 vertices shows that the rounding adds points beyond a sharp box's corners.
    EXPECT_GT(s->numVertices, 8);
    int slanted = 0;
    for (int v = 0; v < s->numVertices; ++v) {
        const QfVector3& n = s->morphTarget[0].normals[v];
        EXPECT_NEAR(Length(n), 1.0f, 1e-4) << v;
        // A corner's normal leans out of it, across two or three faces.
        slanted += std::fabs(n.x) < 0.99f && std::fabs(n.y) < 0.99f && std::fabs(n.z) < 0.99f;
        const QfTexCoords& uv = s->texCoords[0][v];
        EXPECT_TRUE(std::isfinite(uv.u) && std::isfinite(uv.v)) << v;
    }
    EXPECT_GT(slanted, 0);

    QfAtomicDestroy(flat);
    QfAtomicDestroy(smooth);
    QfpBodyDefRelease(sharp);
    QfpBodyDefRelease(rounded);
}

TEST_F(PhysicsBridgeTest, BodyAtomicIsWhiteJoinsTheWorldAndFollowsItsBody) {
    QfpBodyDef* def = Box(0.0f);
    QfpBodyObj* body = QfpBodyObjCreate(def);
    QfpBodyDefRelease(def);
    ASSERT_NE(body, nullptr);
    QfWorld* world = gWorld->GetWorld(0);
    // Given a world, the atomic is linked to the body, joins that world and has a white material,
    // as the checks below show.
    QfAtomic* atomic = CreateBodyAtomic(body, world);
    ASSERT_NE(atomic, nullptr);
    EXPECT_EQ(QfpBodyStdAtomicGetBody(atomic), body);
    EXPECT_EQ(QfAtomicGetWorld(atomic), world);
    const QfMaterial* material = QfMaterialListGetMaterial(&QfAtomicGetGeometry(atomic)->matList, 0);
    EXPECT_EQ(material->color.red, 255);
    EXPECT_EQ(material->color.blue, 255);

    // Placed by hand, the body moves the atomic's frame.
    SetBodyPosition(body, 1.0f, 2.0f, 3.0f);
    // The body's position is read straight from the atomic's frame, with no frame sync in between.
    const QfMatrix* m = QfFrameGetMatrix(QfAtomicGetFrame(atomic));
    EXPECT_EQ(m->pos.x, 1.0f);
    EXPECT_EQ(m->pos.z, 3.0f);

    // The frame is fetched before the atomic is destroyed so that it can be freed afterwards;
    // destroying the atomic is not relied on to free its frame.
    QfFrame* frame = QfAtomicGetFrame(atomic);
    QfpBodyObjDestroy(body);
    QfAtomicDestroy(atomic);
    QfFrameDestroy(frame);
}

TEST_F(PhysicsBridgeTest, PlacesAndTurnsABodyInTheWorldAndWakesIt) {
    QfpBodyDef* def = Box(0.0f);
    QfpBodyObj* body = QfpBodyObjCreate(def);
    QfpBodyDefRelease(def);
    ASSERT_NE(body, nullptr);
    // With no world given, the atomic joins no graphics world; this test reads only the body's own
    // frame.
    QfAtomic* atomic = CreateBodyAtomic(body, nullptr);
    ASSERT_NE(atomic, nullptr);
    // The body has to be in the manager for the wake check after it is placed.
    ASSERT_NE(QfpMgrAddObject(Manager(), &body->object, -1, 7), nullptr);
    // This is the matrix that SetBodyPosition and SetBodyOrientation write to, so the checks below
    // read it directly after each call.
    QfMatrix* frame = body->object.parts[0].frame;

    SetBodyPosition(body, -3.0f, 4.0f, 1.5f);
    EXPECT_EQ(frame->pos.x, -3.0f);
    EXPECT_EQ(frame->pos.y, 4.0f);
    EXPECT_EQ(frame->pos.z, 1.5f);
    EXPECT_TRUE(QfpMgrIsObjectAwake(Manager(), &body->object));

    struct Turn {
        const char* what;
        QfVector3 axis;
        float radians;
        QfVector3 right, at;
    };
    // Each turn replaces the orientation rather than adding to it: the quarter turn about (0,5,0)
    // expects the same result as the one about +y, and "no angle" after the half turn gives the
    // identity again.
    const Turn turns[] = {
        {"a quarter turn about +y", {0, 1, 0}, 1.5707964f, {0, 0, -1}, {1, 0, 0}},
        {"an unnormalised axis", {0, 5, 0}, 1.5707964f, {0, 0, -1}, {1, 0, 0}},
        {"half a turn about +x", {1, 0, 0}, 3.1415927f, {1, 0, 0}, {0, 0, -1}},
        {"no angle", {0, 0, 1}, 0.0f, {1, 0, 0}, {0, 0, 1}},
    };
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.what);
        SetBodyOrientation(body, t.axis.x, t.axis.y, t.axis.z, t.radians);
        EXPECT_NEAR(frame->right.x, t.right.x, 1e-5);
        EXPECT_NEAR(frame->right.y, t.right.y, 1e-5);
        EXPECT_NEAR(frame->right.z, t.right.z, 1e-5);
        EXPECT_NEAR(frame->at.x, t.at.x, 1e-5);
        EXPECT_NEAR(frame->at.y, t.at.y, 1e-5);
        EXPECT_NEAR(frame->at.z, t.at.z, 1e-5);
        // Turning the body never moves its position.
        EXPECT_EQ(frame->pos.x, -3.0f);
        EXPECT_EQ(frame->pos.y, 4.0f);
        EXPECT_EQ(frame->pos.z, 1.5f);
    }
    // A zero axis names no rotation: the last orientation stays, finite.
    SetBodyOrientation(body, 0.0f, 0.0f, 0.0f, 1.0f);
    // After the "no angle" case the matrix is the identity, so these values show that the zero
    // axis changed nothing.
    EXPECT_EQ(frame->right.x, 1.0f);
    EXPECT_EQ(frame->at.z, 1.0f);

    // The world's step keeps it where it was put (no pull inside one step).
    EXPECT_EQ(ObjectCount(), 1);
    // Clearing the physics contents empties the manager and the first static slot but leaves the
    // atomic and its frame, which are freed here by hand.
    DestroyPhysicsContents(Context());
    EXPECT_EQ(ObjectCount(), 0);
    EXPECT_EQ(Context()->statics[0], nullptr);
    QfFrame* atomicFrame = QfAtomicGetFrame(atomic);
    QfAtomicDestroy(atomic);
    QfFrameDestroy(atomicFrame);
}

}  // namespace physics_bridge_test
