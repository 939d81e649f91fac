/*
 * Checks the collision queries by comparing them against direct tests of each triangle, starting
 * with the single-triangle line, box and sphere tests and the triangle normal. Every query's
 * callback (Collect or WorldCollect) records each reported triangle as a Hit in a Collected
 * record. BruteForce runs TestOne over the same triangles, and the two lists are sorted and
 * compared bit for bit. The fixture owns one world read back from a written chunk stream and
 * destroys it in TearDown. Derived fixtures build two small sectors, a grid of unit blocks in four
 * sectors, and an atomic with its frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "graphics/core/engine/error.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/collision/collision_query.h"
#include "graphics/plugins/collision/collision_tree.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/world/world.h"
#include "tests/graphics/plugins/collision_engine.h"
#include "tests/graphics/plugins/world_records.h"
#include "tools/scene_writer/dense_world.h"
#include "tools/scene_writer/world_writer.h"

namespace {

using qftest::Soup;

// Counter-clockwise seen from +z, so the cross product of the edges from kP0 is (0, 0, 1); the
// single-triangle and atomic tests rely on that winding.
const QfVector3 kP0{0, 0, 0}, kP1{1, 0, 0}, kP2{0, 1, 0};  // facing +z

// Copies the float's bytes rather than converting it, so hits compare exactly, and +0 and -0
// differ.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// What one hit carried, comparable bit for bit.
struct Hit {
    const QfWorldSector* sector;
    int32_t index;
    uint32_t distance;
    uint32_t normal[3];
    // Position of the triangle's first vertex, checked by tests that need to know which face was
    // hit; operator< and operator== leave it out.
    QfVector3 first;
    // Orders by sector pointer, triangle index, then distance and normal bits, so two lists of the
    // same hits sort the same whatever order a walk produced them in.
    bool operator<(const Hit& o) const {
        return std::tie(sector, index, distance, normal[0], normal[1], normal[2]) <
               std::tie(o.sector, o.index, o.distance, o.normal[0], o.normal[1], o.normal[2]);
    }
    // Derived from operator<, so two hits are equal when every ordered field matches, even if
    // their first vertices differ.
    bool operator==(const Hit& o) const { return !(*this < o) && !(o < *this); }
};

// Used by the query callbacks: it reads the index and normal the query computed and copies the
// vertex that t->vertices[0] points at, so it matches what BruteForce records from the arrays.
Hit MakeHit(const QfWorldSector* sector, const QfCollisionTriangle* t, float distance) {
    return Hit{sector, t->index, Bits(distance), {Bits(t->normal.x), Bits(t->normal.y), Bits(t->normal.z)}, *t->vertices[0]};
}

// Shared by a test and the callback through the query's void* data.
struct Collected {
    std::vector<Hit> hits;
    int32_t stopAfter = -1;  // answer null after this many hits
    // The last primitive pointer the query handed to the callback, so a test can check it got the
    // caller's own primitive.
    QfCollisionPrimitive* seen = nullptr;
};

// Records every hit and keeps the query going by returning p. When the count reaches stopAfter it
// returns null: with stopAfter 1, the first hit makes size 1, and the query is expected to stop.
// The default of -1 never equals a size, so it never stops early.
QfCollisionPrimitive* WorldCollect(QfCollisionPrimitive* p, QfWorldSector* sector, QfCollisionTriangle* t, float d,
                                   void* data) {
    auto* c = static_cast<Collected*>(data);
    c->seen = p;
    c->hits.push_back(MakeHit(sector, t, d));
    return static_cast<int32_t>(c->hits.size()) == c->stopAfter ? nullptr : p;
}

// The geometry and atomic callbacks have no sector, so hits get a null sector, matching the null
// that those tests pass to BruteForce.
QfCollisionPrimitive* Collect(QfCollisionPrimitive* p, QfCollisionTriangle* t, float d, void* data) {
    return WorldCollect(p, nullptr, t, d, data);
}

// Each builder value-initialises the primitive, so union bytes that its type does not use are
// zero.
QfCollisionPrimitive Line(QfVector3 a, QfVector3 b) {
    QfCollisionPrimitive p{};
    p.type = qfCOLLPRIMITIVELINE;
    p.shape.line = {a, b};
    return p;
}
QfCollisionPrimitive Sphere(QfVector3 c, float r) {
    QfCollisionPrimitive p{};
    p.type = qfCOLLPRIMITIVESPHERE;
    p.shape.sphere = {c, r};
    return p;
}
// Turns a centre and half extents into the maximum-first, minimum-second box: centre (0, 0, 0)
// with h (9, 1, 1) gives (9, 1, 1) and (-9, -1, -1). Negative half extents give a box whose
// maximum is below its minimum.
QfCollisionPrimitive Box(QfVector3 c, QfVector3 h) {
    QfCollisionPrimitive p{};
    p.type = qfCOLLPRIMITIVEBOX;
    p.shape.box = {{c.x + h.x, c.y + h.y, c.z + h.z}, {c.x - h.x, c.y - h.y, c.z - h.z}};
    return p;
}

// The hit one triangle gives, tested on its own (the brute force).
bool TestOne(const QfCollisionPrimitive& p, const QfVector3& a, const QfVector3& b, const QfVector3& c,
             float* distance, QfVector3* normal) {
    // Mirrors what the queries report for each primitive type. A line gives its t and the triangle
    // normal. A sphere gives its plane distance divided by the radius. A box gives distance 0 and
    // the normal. Any other type, atomics included, is no hit.
    switch (p.type) {
        case qfCOLLPRIMITIVELINE: {
            // The line test takes a start and a direction, so t is the fraction of the segment
            // from start to end.
            const QfVector3 d{p.shape.line.end.x - p.shape.line.start.x, p.shape.line.end.y - p.shape.line.start.y,
                              p.shape.line.end.z - p.shape.line.start.z};
            if (!QfCollisionLineTriangleTest(&p.shape.line.start, &d, &a, &b, &c, distance)) return false;
            QfCollisionTriangleNormal(&a, &b, &c, normal);
            return true;
        }
        // The sphere test writes the signed plane distance and the normal itself; only the
        // division by the radius is added here.
        case qfCOLLPRIMITIVESPHERE:
            if (!QfCollisionSphereTriangleTest(&p.shape.sphere, &a, &b, &c, normal, distance)) return false;
            *distance /= p.shape.sphere.radius;
            return true;
        case qfCOLLPRIMITIVEBOX:
            if (!QfCollisionBoxTriangleTest(&p.shape.box, &a, &b, &c)) return false;
            QfCollisionTriangleNormal(&a, &b, &c, normal);
            *distance = 0.0f;
            return true;
        default:
            return false;
    }
}

// Tests the triangles in index order, so its unsorted result is the order a query without a tree
// should give. Every hit is stamped with the given sector.
std::vector<Hit> BruteForce(const QfCollisionPrimitive& p, const QfWorldSector* sector, const QfVector3* vertices,
                            const QfTriangle* triangles, int32_t count) {
    std::vector<Hit> hits;
    for (int32_t t = 0; t < count; ++t) {
        const QfTriangle& tri = triangles[t];
        float distance = 0.0f;
        QfVector3 normal;
        if (!TestOne(p, vertices[tri.vertIndex[0]], vertices[tri.vertIndex[1]], vertices[tri.vertIndex[2]], &distance,
                     &normal)) {
            continue;
        }
        // The vertex is read through the triangle's index, as MakeHit reads it through the query's
        // pointer.
        hits.push_back(Hit{sector, t, Bits(distance), {Bits(normal.x), Bits(normal.y), Bits(normal.z)},
                           vertices[tri.vertIndex[0]]});
    }
    return hits;
}

class CollisionQueryTest : public qftest::CollisionEngine {
protected:
    // The world must go before the base fixture's teardown runs.
    void TearDown() override {
        if (world) QfWorldDestroy(world);
        CollisionEngine::TearDown();
    }

    // Optionally builds collision trees into the data, writes the world to a chunk and reads it
    // back. The queries then run on a world that went through streaming, with or without trees.
    void ReadWorld(qfscene::WorldData& data, bool trees = true) {
        if (trees) {
            ASSERT_TRUE(qfscene::BuildCollisionTrees(&data.root));
        }
        qfscene::ChunkWriter out;
        ASSERT_TRUE(qfscene::WriteWorld(out, data));
        // The chunk is read as a world chunk; world stays null if reading fails.
        world = ReadChunk(out.Take(), qfCHUNKWORLD, [](QfStream* s) { return QfWorldStreamRead(s); });
        ASSERT_NE(world, nullptr);
    }

    // The world query must return the world itself. p is a local copy, and &p is what the callback
    // must have seen.
    std::vector<Hit> WorldHits(QfCollisionPrimitive p, int32_t stopAfter = -1) {
        Collected c;
        c.stopAfter = stopAfter;
        EXPECT_EQ(QfCollisionWorldQuery(world, &p, WorldCollect, &c), world);
        // When nothing was hit, seen is still null, so the check only applies once the callback
        // ran.
        if (!c.hits.empty()) {
            EXPECT_EQ(c.seen, &p) << "the caller's primitive";
        }
        return c.hits;
    }

    // Sectors without a tree are left out, because a world query reports nothing for them.
    std::vector<Hit> WorldBruteForce(const QfCollisionPrimitive& p) {
        std::vector<Hit> all;
        for (QfWorldSector* s : qftest::SectorsOf(world)) {
            // SectorsOf gives the sectors in the order later tests index as sectors[0] and
            // sectors[1].
            if (!QfCollisionWorldSectorGetTree(s)) continue;
            const std::vector<Hit> hits = BruteForce(p, s, s->vertices, s->triangles, s->numTriangles);
            all.insert(all.end(), hits.begin(), hits.end());
        }
        return all;
    }

    // Walks report hits in tree order while BruteForce reports them in index order; sorting both
    // makes them comparable.
    static std::vector<Hit> Sorted(std::vector<Hit> hits) {
        std::sort(hits.begin(), hits.end());
        return hits;
    }

    // Null until ReadWorld succeeds; TearDown destroys it only when set.
    QfWorld* world = nullptr;
};

// ---------------------------------------------------------------------------
// One triangle.

TEST_F(CollisionQueryTest, LinesHitOnlyFromTheFrontWithinTheTolerance) {
    // t is the fraction of the segment at the crossing. For the reversed case, from z = 3 to z =
    // -1, the plane z = 0 is 3 of 4 units along, so t is 0.75. Lines reaching the back of the
    // triangle are rejected.
    const struct {
        const char* name;
        QfVector3 start, end;
        bool hit;
        float t;
    } cases[] = {
        {"through the middle from the front", {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, true, 0.5f},
        {"from behind", {0.25f, 0.25f, -1}, {0.25f, 0.25f, 3}, false, 0},
        {"the same reversed, t from its own start", {0.25f, 0.25f, 3}, {0.25f, 0.25f, -1}, true, 0.75f},
        {"ending exactly on the triangle", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0}, true, 1.0f},
        {"stopping short of it", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0.001f}, false, 0},
        {"starting on it", {0.25f, 0.25f, 0}, {0.25f, 0.25f, -1}, true, 0.0f},
        {"on the long edge", {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, true, 0.5f},
        {"just past the long edge", {0.5005f, 0.5005f, 1}, {0.5005f, 0.5005f, -1}, false, 0},
        {"just past a vertex", {-0.001f, 0, 1}, {-0.001f, 0, -1}, false, 0},
        {"in the triangle's plane", {-1, 0.25f, 0}, {2, 0.25f, 0}, false, 0},
        {"slanted", {0, 0, 1}, {0.5f, 0.5f, -1}, true, 0.5f},
    };
    for (const auto& c : cases) {
        const QfVector3 d{c.end.x - c.start.x, c.end.y - c.start.y, c.end.z - c.start.z};
        // A sentinel, so a hit that left t unwritten would not pass by chance.
        float t = -7.0f;
        EXPECT_EQ(QfCollisionLineTriangleTest(&c.start, &d, &kP0, &kP1, &kP2, &t), c.hit) << c.name;
        // t is only defined for hits.
        if (c.hit) {
            EXPECT_NEAR(t, c.t, 1e-6f) << c.name;
        }
    }
}

TEST_F(CollisionQueryTest, BoxesHitByVertexEdgeOrDiagonal) {
    // A triangle 20 units on a side, wound to face +z like the unit one; boxes are given as
    // maximum, then minimum.
    const QfVector3 b0{-10, -10, 0}, b1{10, -10, 0}, b2{-10, 10, 0};
    const struct {
        const char* name;
        QfBBox box;
        bool big;  // against the big triangle
        bool hit;
    } cases[] = {
        {"a vertex inside", {{0.1f, 0.1f, 0.1f}, {-0.1f, -0.1f, -0.1f}}, false, true},
        {"a vertex on the face (touching)", {{0.1f, 0.1f, 0.0f}, {-0.1f, -0.1f, -1.0f}}, false, true},
        {"all above the same face", {{1, 1, 1}, {0, 0, 0.5f}}, false, false},
        {"an edge through two faces", {{0.6f, 0.1f, 0.1f}, {0.4f, -0.1f, -0.1f}}, false, true},
        {"an edge passing beside", {{0.6f, 0.3f, 0.1f}, {0.4f, 0.1f, -0.1f}}, false, true},
        {"beside the long edge", {{0.85f, 0.85f, 0.05f}, {0.75f, 0.75f, -0.05f}}, false, false},
        {"inside a big triangle: the diagonal", {{-2, -2, 1}, {-4, -4, -1}}, true, true},
        {"above a big triangle", {{1, 1, 2}, {-1, -1, 0.5f}}, true, false},
        {"beyond a big triangle's edge", {{11, 1, 1}, {10.5f, -1, -1}}, true, false},
    };
    for (const auto& c : cases) {
        // Each case names which triangle it is tested against.
        const bool hit = c.big ? QfCollisionBoxTriangleTest(&c.box, &b0, &b1, &b2)
                               : QfCollisionBoxTriangleTest(&c.box, &kP0, &kP1, &kP2);
        EXPECT_EQ(hit, c.hit) << c.name;
    }
    // An edge crossing the faces x = 0 and x = 1 of the unit box along its
    // top edge y = 1 is not strictly inside them: no hit; a hair lower, a hit.
    const QfBBox unit{{1, 1, 1}, {0, 0, 0}};
    // The triangle's edge runs along y at z = 0.5 through the unit box. At y = 1 it lies in the
    // box's top face and touches without entering, so the test expects no hit. At y = 0.99 it
    // passes inside.
    for (const float y : {1.0f, 0.99f}) {
        const QfVector3 a{2, y, 0.5f}, b{-1, y, 0.5f}, c{0.5f, 3, 0.5f};
        EXPECT_EQ(QfCollisionBoxTriangleTest(&unit, &a, &b, &c), y < 1.0f) << y;
    }
}

// Unlike TestOne, the raw sphere test reports the signed distance from the plane without dividing
// by the radius, so a sphere behind the triangle gives a negative value.
TEST_F(CollisionQueryTest, SpheresRejectByAxisSignPlaneVertexAndEdgeRegions) {
    const struct {
        const char* name;
        QfVector3 centre;
        float radius;
        bool hit;
        float distance;  // along the normal, not divided
    } cases[] = {
        {"over the middle", {0.25f, 0.25f, 0.5f}, 1.0f, true, 0.5f},
        {"behind the middle", {0.25f, 0.25f, -0.5f}, 1.0f, true, -0.5f},
        {"plane distance equal to the radius", {0.25f, 0.25f, 0.2f}, 0.2f, true, 0.2f},
        {"plane distance above the radius", {0.25f, 0.25f, 0.2001f}, 0.2f, false, 0},
        {"all at centre + r on x, a vertex on the sphere", {-1, 0, 0}, 1.0f, false, 0},
        {"all below centre - r on y", {0.2f, 2.5f, 0}, 1.0f, false, 0},
        {"a vertex inside", {1.1f, 0, 0.1f}, 0.2f, true, 0.1f},
        {"in a vertex's region, beyond it", {1.3f, -0.2f, 0.0f}, 0.2f, false, 0},
        {"in an edge's region, beyond it", {0.5f, -0.3f, 0.05f}, 0.2f, false, 0},
        {"in an edge's region, touching it", {0.5f, -0.15f, 0.05f}, 0.2f, true, 0.05f},
        {"beyond the long edge, no axis or vertex rejecting", {0.65f, 0.65f, 0.0f}, 0.2f, false, 0},
        {"across the long edge", {0.6f, 0.6f, 0.0f}, 0.2f, true, 0.0f},
    };
    for (const auto& c : cases) {
        const QfSphere s{c.centre, c.radius};
        QfVector3 n{};
        // A sentinel that no expected distance equals.
        float d = -7;
        EXPECT_EQ(QfCollisionSphereTriangleTest(&s, &kP0, &kP1, &kP2, &n, &d), c.hit) << c.name;
        if (!c.hit) continue;
        EXPECT_NEAR(d, c.distance, 1e-4f) << c.name;
        // The normal stays (0, 0, 1) even for the sphere behind the triangle: it is not turned
        // toward the sphere.
        EXPECT_NEAR(n.z, 1.0f, 1e-3f) << c.name;
    }
}

TEST_F(CollisionQueryTest, ASphereBeyondAVertexWithinReachOfBothItsEdgeLinesIsNoHit) {
    // Neither an axis nor an edge line rejects this one: only the vertex
    // region does (the nearest point of the triangle is the vertex, 0.183
    // away).
    const QfVector3 a{0, 0, 0}, b{1, 0.25f, 0}, c{0.2f, 1, 0};
    // The nearest vertex b is at (1, 0.25, 0). The offset (0.14, -0.11, -0.04) has length
    // sqrt(0.0333), about 0.1825, just beyond the radius 0.18.
    const QfSphere s{{1.14f, 0.14f, -0.04f}, 0.18f};
    QfVector3 n;
    float d;
    EXPECT_FALSE(QfCollisionSphereTriangleTest(&s, &a, &b, &c, &n, &d));
    // Radius 0.19 reaches past 0.1825, so the same sphere touches the vertex.
    const QfSphere bigger{s.center, 0.19f};
    EXPECT_TRUE(QfCollisionSphereTriangleTest(&bigger, &a, &b, &c, &n, &d));
}

TEST_F(CollisionQueryTest, ASpheresSignTestsReadTheSignBitSoMinusZeroCountsAsNegative) {
    // A triangle around the centre in the plane y = 0, radius 0: with +0.0
    // every y is "not negative and at least r", so the axis rejects it.
    for (float y : {0.0f, -0.0f}) {
        // The triangle lies in the plane y = y and surrounds the origin in x and z, so only the
        // sign test on y can reject it.
        const QfVector3 a{-1, y, -1}, b{0, y, 1}, c{1, y, -1};
        const QfSphere s{{0, 0, 0}, 0.0f};
        QfVector3 n;
        float d;
        // A hit is expected only for -0.0, whose sign bit is set.
        EXPECT_EQ(QfCollisionSphereTriangleTest(&s, &a, &b, &c, &n, &d), std::signbit(y)) << y;
    }
}

TEST_F(CollisionQueryTest, ADegenerateTriangleHasAZeroNormalAndNoSphereHit) {
    // Three points on one line give a zero cross product.
    const QfVector3 a{0, 0, 0}, b{1, 1, 1}, c{2, 2, 2};
    QfVector3 n{9, 9, 9};
    // The normal function is expected to return 0 and to overwrite the 9s with a zero normal.
    EXPECT_EQ(QfCollisionTriangleNormal(&a, &b, &c, &n), 0.0f);
    EXPECT_EQ(n.x, 0.0f);
    const QfSphere s{{1, 1, 1}, 5.0f};
    float d;
    EXPECT_FALSE(QfCollisionSphereTriangleTest(&s, &a, &b, &c, &n, &d));
}

// ---------------------------------------------------------------------------
// Tree walks against every triangle.

TEST_F(CollisionQueryTest, WorldQueriesThroughTheTreesFindExactlyWhatEveryTriangleTestedFinds) {
    // Trees are built, so the walk goes through every sector's tree.
    qfscene::WorldData data = qfscene::GenerateDenseWorld(21, 3, 400, 30.0f);
    ReadWorld(data);
    // A fixed seed makes every trial repeat exactly, so a failing trial number can be rerun.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> x(-36.0f, 36.0f), y(-2.0f, 7.0f), unit(0.0f, 1.0f);
    // Indexed by primitive type, whose line, sphere and box values the final checks read.
    int64_t total[5] = {};
    for (int trial = 0; trial < 900; ++trial) {
        QfCollisionPrimitive p{};
        const QfVector3 a{x(random), y(random), x(random)};
        // The trials cycle line, sphere, box, so each type gets 300.
        switch (trial % 3) {
            case 0: {
                QfVector3 b{x(random), y(random), x(random)};
                // Some lines flat on an axis, some short.
                if (trial % 4 == 0) b.y = a.y;
                if (trial % 5 == 0) b.x = a.x;
                // When trial is a multiple of 7, the end is replaced by one at most one unit away
                // along each axis, giving a short line; this overrides the flattening above.
                if (trial % 7 == 0) b = {a.x + unit(random), a.y - unit(random), a.z + unit(random)};
                p = Line(a, b);
                break;
            }
            case 1:
                // Radii run from 0.05 to 6.05, and multiplying two uniform values makes small
                // radii more common.
                p = Sphere(a, 0.05f + 6.0f * unit(random) * unit(random));
                break;
            default:
                p = Box(a, {8 * unit(random), 3 * unit(random), 8 * unit(random)});
                break;
        }
        const std::vector<Hit> walked = Sorted(WorldHits(p));
        const std::vector<Hit> brute = Sorted(WorldBruteForce(p));
        // A count mismatch stops the test, since comparing the lists would then say little.
        ASSERT_EQ(walked.size(), brute.size()) << "trial " << trial << " type " << p.type;
        EXPECT_TRUE(walked == brute) << "trial " << trial << " type " << p.type;
        total[p.type] += static_cast<int64_t>(walked.size());
    }
    // Minimum hit totals make sure the comparison did not pass only because the shapes missed
    // everything.
    EXPECT_GT(total[qfCOLLPRIMITIVELINE], 50);
    EXPECT_GT(total[qfCOLLPRIMITIVESPHERE], 100);
    EXPECT_GT(total[qfCOLLPRIMITIVEBOX], 100);
}

TEST_F(CollisionQueryTest, GeometryQueriesThroughTheTreeFindWhatEveryTriangleFinds) {
    const Soup soup = RandomSoup(31, 3000, 20.0f);
    QfGeometry* g = SoupGeometry(soup);
    ASSERT_TRUE(QfCollisionGeometryBuildTree(g));
    std::mt19937 random(9);
    std::uniform_real_distribution<float> x(-25.0f, 25.0f), unit(0.0f, 1.0f);
    for (int trial = 0; trial < 600; ++trial) {
        const QfVector3 a{x(random), x(random), x(random)};
        // The trials cycle line, sphere, box; the three branches read the generator in different
        // orders.
        QfCollisionPrimitive p = trial % 3 == 0   ? Line(a, {x(random), x(random), x(random)})
                                 : trial % 3 == 1 ? Sphere(a, 0.1f + 5 * unit(random))
                                                  : Box(a, {5 * unit(random), 5 * unit(random), 5 * unit(random)});
        Collected c;
        QfCollisionGeometryQuery(g, &p, Collect, &c);
        const std::vector<Hit> brute =
            Sorted(BruteForce(p, nullptr, g->morphTarget[0].verts, g->triangles, g->numTriangles));
        EXPECT_TRUE(Sorted(c.hits) == brute) << "trial " << trial << ": " << c.hits.size() << " vs " << brute.size();
    }
    QfGeometryDestroy(g);
}

TEST_F(CollisionQueryTest, ShapesHoldingWholeSubtreesAcceptThemWithWhatATestWouldGive) {
    const Soup soup = RandomSoup(33, 400, 2.0f, 0.3f);
    QfGeometry* g = SoupGeometry(soup);
    ASSERT_TRUE(QfCollisionGeometryBuildTree(g));
    const QfCollisionTree* tree = QfCollisionGeometryGetTree(g);
    std::mt19937 random(10);
    std::uniform_real_distribution<float> x(-1.0f, 1.0f), unit(0.0f, 1.0f);
    for (int trial = 0; trial < 60; ++trial) {
        const QfVector3 c{x(random), x(random), x(random)};
        // Sphere radii of at least 2 and boxes at least 2 wide in every direction, centred within
        // 1 of the origin, around a soup of small extent.
        QfCollisionPrimitive p = trial % 2 ? Sphere(c, 2.0f + 6 * unit(random)) : Box(c, {2 + unit(random), 2, 3});
        // The whole tree, or most of it, lies inside the inner box.
        QfCollisionTreeIterator it;
        // A cube of half-side k = 0.57r has corners k times the square root of 3 from the centre,
        // about 0.987r. The cube therefore lies inside the sphere, and what it holds the sphere
        // holds.
        const float k = p.type == qfCOLLPRIMITIVESPHERE ? 0.57f * p.shape.sphere.radius : 0.0f;
        const QfBBox inner = p.type == qfCOLLPRIMITIVESPHERE
                                 ? QfBBox{{c.x + k, c.y + k, c.z + k}, {c.x - k, c.y - k, c.z - k}}
                                 : p.shape.box;
        QfCollisionTreeQueryBegin(&it, tree, &inner, &inner);
        // Sums the triangles of every entry the walk returns with mask 0; the test takes these as
        // the entries accepted whole. At least one must occur, or the shortcut is never exercised.
        int32_t first = 0, count = 0, accepted = 0;
        uint32_t mask = 0;
        while (QfCollisionTreeQueryNext(&it, &first, &count, &mask)) accepted += mask == 0 ? count : 0;
        EXPECT_GT(accepted, 0) << "trial " << trial;
        Collected hits;
        QfCollisionGeometryQuery(g, &p, Collect, &hits);
        // 400 is the triangle count the soup was made with.
        const std::vector<Hit> brute = Sorted(BruteForce(p, nullptr, g->morphTarget[0].verts, g->triangles, 400));
        EXPECT_TRUE(Sorted(hits.hits) == brute) << "trial " << trial;
    }
    QfGeometryDestroy(g);
}

TEST_F(CollisionQueryTest, AGeometryWithoutATreeTestsEveryTriangleInIndexOrder) {
    const Soup soup = RandomSoup(32, 200, 3.0f);
    QfGeometry* g = SoupGeometry(soup);
    // No tree is built for this geometry.
    QfCollisionPrimitive p = Sphere({0, 0, 0}, 3.0f);
    Collected c;
    QfCollisionGeometryQuery(g, &p, Collect, &c);
    const std::vector<Hit> brute = BruteForce(p, nullptr, g->morphTarget[0].verts, g->triangles, g->numTriangles);
    ASSERT_GT(brute.size(), 10u);
    // Compared unsorted: without a tree, the query must report in the same index order as
    // BruteForce.
    EXPECT_TRUE(c.hits == brute) << "same hits in the same order";
    QfGeometryDestroy(g);
}

TEST_F(CollisionQueryTest, ASphereHoldingAWholeLeafReportsItsTrianglesWithoutTestingThem) {
    // Degenerate triangles, which the sphere test refuses, near the centre.
    Soup soup;
    // Each triangle gets three new vertices, so indices never share vertices across triangles.
    for (int t = 0; t < 20; ++t) {
        QfTriangle tri{};
        for (int k = 0; k < 3; ++k) {
            tri.vertIndex[k] = static_cast<uint16_t>(soup.vertices.size());
            soup.vertices.push_back({0.1f * t, 0.1f * k, 0.0f});
        }
        // collinear: all on one line
        soup.vertices[soup.vertices.size() - 2] = {0.1f * t, 0.05f, 0.0f};
        // All three vertices now have x = 0.1t and z = 0, so each triangle is a segment along y.
        soup.vertices[soup.vertices.size() - 1] = {0.1f * t, 0.1f, 0.0f};
        soup.triangles.push_back(tri);
    }
    QfGeometry* g = SoupGeometry(soup);
    ASSERT_TRUE(QfCollisionGeometryBuildTree(g));
    QfCollisionPrimitive p = Sphere({1, 0, 0}, 10.0f);
    Collected c;
    QfCollisionGeometryQuery(g, &p, Collect, &c);
    // A sphere of radius 10 around (1, 0, 0) holds every leaf, so all 20 are reported although the
    // sphere test refuses each.
    EXPECT_EQ(c.hits.size(), 20u) << "accepted whole";
    EXPECT_TRUE(BruteForce(p, nullptr, g->morphTarget[0].verts, g->triangles, 20).empty());
    // Reported without being tested, they carry a normal whose x bits are zero.
    for (const Hit& h : c.hits) EXPECT_EQ(h.normal[0], 0u);
    // A sphere whose inner box does not hold them tests them: none.
    p = Sphere({1, 0, 0}, 1.2f);
    c.hits.clear();
    QfCollisionGeometryQuery(g, &p, Collect, &c);
    // Only fewer than 20 is required, not none.
    EXPECT_LT(c.hits.size(), 20u);
    QfGeometryDestroy(g);
}

TEST_F(CollisionQueryTest, ALineThroughATreeDeeperThanTheStackStillFindsEveryHit) {
    // Vertical triangles facing -x, one per x, and a chain tree over them
    // that keeps one pending entry per split.
    Soup soup;
    // 90 triangles, so the chain tree goes deeper than the walk's stack is meant to hold.
    const int32_t n = 90;
    for (int32_t t = 0; t < n; ++t) {
        QfTriangle tri{};
        const float px = static_cast<float>(t);
        // The edges (0, 0, 3) and (0, 3, 0) give the cross product (-9, 0, 0), so each triangle
        // faces -x and the +x line meets its front.
        const QfVector3 corners[3] = {{px, -1, -1}, {px, -1, 2}, {px, 2, -1}};
        for (int k = 0; k < 3; ++k) {
            tri.vertIndex[k] = static_cast<uint16_t>(soup.vertices.size());
            soup.vertices.push_back(corners[k]);
        }
        soup.triangles.push_back(tri);
    }
    QfGeometry* g = SoupGeometry(soup);
    // Set with SetTree rather than built, so the tree's shape is the chain.
    QfCollisionTree* chain = ChainTree(n, 80, 200.0f);
    ASSERT_TRUE(QfCollisionGeometrySetTree(g, chain));
    // Each shape reaches all 90 planes x = 0 to 89. At x = 89 the line's y and z are about 0.09,
    // inside the triangle. The box spans x from -20 to 100. The farthest plane is 49 from the
    // sphere's centre, inside its radius 60.
    for (QfCollisionPrimitive p : {Line({-5, 0, 0}, {100, 0.1f, 0.1f}), Box({40, 0, 0}, {60, 1, 1}), Sphere({40, 0, 0}, 60)}) {
        Collected c;
        QfCollisionGeometryQuery(g, &p, Collect, &c);
        EXPECT_EQ(c.hits.size(), static_cast<size_t>(n)) << "type " << p.type;
    }
    QfGeometryDestroy(g);
}

// ---------------------------------------------------------------------------
// World queries.

class CollisionWorldTest : public CollisionQueryTest {
protected:
    // Two sectors split at x = 0, each with two triangles at x = -+5 and
    // -+4: one facing -x, one facing +x.
    void TwoSectors(bool trees = true) {
        // The two triangles per side lie at x = -5 and -4 on the left and at 4 and 5 on the right.
        qfscene::WorldData w;
        w.flags = qfWORLDSECTORSOVERLAP;
        w.box = QfBBox{{10, 10, 10}, {-10, -10, -10}};
        qftest::Split(&w.root, 0, 0.0f, 0.0f, 0.0f);
        for (int side = 0; side < 2; ++side) {
            qfscene::BspNode* leaf = side == 0 ? w.root.left.get() : w.root.right.get();
            leaf->leaf = true;
            // Base -5 on the left gives triangles at -5 (k = 0, facing -x) and -4 (facing +x).
            // Base 4 on the right gives 4 (facing -x) and 5 (facing +x).
            const float base = side == 0 ? -5.0f : 4.0f;
            for (int k = 0; k < 2; ++k) {
                const float px = base + static_cast<float>(k);
                const uint16_t v = static_cast<uint16_t>(leaf->sector.vertices.size());
                leaf->sector.vertices.push_back({px, -1, -1});
                leaf->sector.vertices.push_back({px, -1, 2});
                leaf->sector.vertices.push_back({px, 2, -1});
                // k = 0 faces -x, k = 1 faces +x
                leaf->sector.triangles.push_back(
                    k == 0 ? QfTriangle{{v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2)}, 0}
                           : QfTriangle{{v, static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 1)}, 0});
            }
            // The tight box must be computed after the triangles are added.
            leaf->sector.tight = qfscene::TightBox(leaf->sector);
        }
        ReadWorld(w, trees);
    }
};

TEST_F(CollisionWorldTest, LineHitsComeInWalkOrderFromTheLinesStart) {
    TwoSectors();
    const std::vector<QfWorldSector*> sectors = qftest::SectorsOf(world);
    // A line toward +x meets only the faces facing -x, at x = -5 and 4, in that order along the
    // line.
    std::vector<Hit> hits = WorldHits(Line({-9, 0, 0}, {9, 0, 0}));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].sector, sectors[0]);
    EXPECT_EQ(hits[1].sector, sectors[1]);
    EXPECT_FLOAT_EQ(hits[0].first.x, -5.0f);
    // Reversed, it meets the faces at x = 5 and -4, so the right sector comes first.
    hits = WorldHits(Line({9, 0, 0}, {-9, 0, 0}));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].sector, sectors[1]);
    EXPECT_EQ(hits[1].sector, sectors[0]);
    EXPECT_FLOAT_EQ(hits[0].first.x, 5.0f);
    // Boxes and spheres: the left side first.
    for (const QfCollisionPrimitive& p : {Box({0, 0, 0}, {9, 1, 1}), Sphere({0, 0, 0}, 6)}) {
        // Box and sphere tests accept either side of a triangle, so all four are found, in sector
        // order.
        hits = WorldHits(p);
        ASSERT_EQ(hits.size(), 4u);
        EXPECT_EQ(hits[0].sector, sectors[0]);
        EXPECT_EQ(hits[3].sector, sectors[1]);
    }
}

TEST_F(CollisionWorldTest, ACallbackAnsweringNullStopsTheQueryEvenWithHitsLeftInLaterSectors) {
    TwoSectors();
    // stopAfter 1 makes the callback answer null on the first hit; the queries must then report
    // nothing from the other sector.
    EXPECT_EQ(WorldHits(Line({-9, 0, 0}, {9, 0, 0}), 1).size(), 1u);
    EXPECT_EQ(WorldHits(Box({0, 0, 0}, {9, 1, 1}), 1).size(), 1u);
    EXPECT_EQ(WorldHits(Sphere({0, 0, 0}, 9), 1).size(), 1u);
    // Without stopping, the same sphere finds all four.
    EXPECT_EQ(WorldHits(Sphere({0, 0, 0}, 9)).size(), 4u);
}

TEST_F(CollisionWorldTest, AWorldWhoseSectorsHaveNoTreesReportsNothing) {
    // Without trees the sectors are not queried at all, though they hold triangles.
    TwoSectors(false);
    EXPECT_TRUE(WorldHits(Line({-9, 0, 0}, {9, 0, 0})).empty());
    EXPECT_TRUE(WorldHits(Box({0, 0, 0}, {9, 1, 1})).empty());
    EXPECT_TRUE(WorldHits(Sphere({0, 0, 0}, 9)).empty());
}

TEST_F(CollisionWorldTest, SectorsWithoutPositionsAreSkippedEvenWithATree) {
    TwoSectors();
    const std::vector<QfWorldSector*> sectors = qftest::SectorsOf(world);
    // As a native world's sectors are: a tree but no arrays here.
    QfVector3* positions = sectors[0]->vertices;
    // The pointer is saved so it can be put back before any assertion can end the test, leaving
    // the world whole for TearDown.
    sectors[0]->vertices = nullptr;
    const std::vector<Hit> hits = WorldHits(Line({-9, 0, 0}, {9, 0, 0}));
    sectors[0]->vertices = positions;
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].sector, sectors[1]);
}

TEST_F(CollisionWorldTest, ABoxOrASphereReachesOnlyTheSectorsItOverlaps) {
    TwoSectors();
    const std::vector<QfWorldSector*> sectors = qftest::SectorsOf(world);
    // The box spans x from -5.5 to -3.5: both left triangles and nothing on the right.
    for (const Hit& h : WorldHits(Box({-4.5f, 0, 0}, {1, 1, 1}))) EXPECT_EQ(h.sector, sectors[0]);
    EXPECT_EQ(WorldHits(Box({-4.5f, 0, 0}, {1, 1, 1})).size(), 2u);
    // Radius 0.6 around x = 4.5 reaches the triangles at 4 and 5, both in the right sector.
    const std::vector<Hit> sphere = WorldHits(Sphere({4.5f, 0, 0}, 0.6f));
    ASSERT_EQ(sphere.size(), 2u);
    EXPECT_EQ(sphere[0].sector, sectors[1]);
    // The nearest triangles are 4 from the origin, outside radius 3.9.
    EXPECT_TRUE(WorldHits(Sphere({0, 0, 0}, 3.9f)).empty());
    QfCollisionPrimitive other{};
    other.type = 2;
    EXPECT_TRUE(WorldHits(other).empty()) << "unknown types find nothing";
}

// Unit blocks standing on a 1-unit grid, every face outward, in four
// sectors split on the grid lines x = 0 and z = 0, so that block edges lie
// in the split planes.
class CollisionBlocksTest : public CollisionQueryTest {
protected:
    // Adding 64 keeps the left operand positive on the grid: at i = k = -6 it is -42 - 18 + 64 =
    // 4, so % never gives a negative remainder.
    static bool Solid(int32_t i, int32_t k) { return (i * 7 + k * 3 + 64) % 4 == 0; }

    static void Quad(qfscene::SectorData* s, QfVector3 a, QfVector3 b, QfVector3 c, QfVector3 d, QfVector3 out) {
        // e1 cross e2 is the normal of triangle a, b, c under its winding.
        const QfVector3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
        const QfVector3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        // Swapping b and d reverses the quad's winding, so both triangles face out. It assumes a,
        // b, c, d go round the quad.
        if (n.x * out.x + n.y * out.y + n.z * out.z < 0) std::swap(b, d);
        const auto v = static_cast<uint16_t>(s->vertices.size());
        // Split into triangles a, b, c and a, c, d from the four new vertices.
        s->vertices.insert(s->vertices.end(), {a, b, c, d});
        s->triangles.push_back(QfTriangle{{v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2)}, 0});
        s->triangles.push_back(QfTriangle{{v, static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 3)}, 0});
    }

    // Four sides and a top for the cell x to x + 1, z to z + 1, height 0 to 1. There is no bottom
    // face.
    static void Block(qfscene::SectorData* s, float x, float z) {
        const float X = x + 1, Z = z + 1, y = 0, Y = 1;
        Quad(s, {x, y, z}, {x, Y, z}, {x, Y, Z}, {x, y, Z}, {-1, 0, 0});
        Quad(s, {X, y, z}, {X, Y, z}, {X, Y, Z}, {X, y, Z}, {1, 0, 0});
        Quad(s, {x, y, z}, {X, y, z}, {X, Y, z}, {x, Y, z}, {0, 0, -1});
        Quad(s, {x, y, Z}, {X, y, Z}, {X, Y, Z}, {x, Y, Z}, {0, 0, 1});
        Quad(s, {x, Y, z}, {X, Y, z}, {X, Y, Z}, {x, Y, Z}, {0, 1, 0});
    }

    // Sector (side x, side z) holds the blocks of its quarter of [-6, 6]^2.
    void ReadBlocks() {
        // The world box spans the grid [-6, 6] in x and z and height 0 to 1.
        qfscene::WorldData w;
        w.flags = qfWORLDSECTORSOVERLAP;
        w.box = QfBBox{{6, 1, 6}, {-6, 0, -6}};
        qftest::Split(&w.root, 0, 0.0f, 0.0f, 0.0f);
        QfBBox reach[2];
        for (int sx = 0; sx < 2; ++sx) {
            qfscene::BspNode* half = sx == 0 ? w.root.left.get() : w.root.right.get();
            // Each half is split again, the leaves below holding z < 0 and z >= 0.
            qftest::Split(half, 8, 0.0f, 0.0f, 0.0f);
            QfBBox sides[2];
            for (int sz = 0; sz < 2; ++sz) {
                qfscene::BspNode* leaf = sz == 0 ? half->left.get() : half->right.get();
                leaf->leaf = true;
                for (int32_t i = sx == 0 ? -6 : 0; i < (sx == 0 ? 0 : 6); ++i) {
                    for (int32_t k = sz == 0 ? -6 : 0; k < (sz == 0 ? 0 : 6); ++k) {
                        if (Solid(i, k)) Block(&leaf->sector, static_cast<float>(i), static_cast<float>(k));
                    }
                }
                // Kept for the split values below as well as for the sector.
                leaf->sector.tight = sides[sz] = qfscene::TightBox(leaf->sector);
            }
            // The half's split values come from the z extents of the blocks actually in its two
            // quarters.
            half->leftValue = sides[0].maximum.z;
            half->rightValue = sides[1].minimum.z;
            // Each half's extent in x over its two quarters, with the full height and z range.
            reach[sx] = {{std::max(sides[0].maximum.x, sides[1].maximum.x), 1, 6},
                         {std::min(sides[0].minimum.x, sides[1].minimum.x), 0, -6}};
        }
        // The root's split values come from the x extents of the two halves.
        w.root.leftValue = reach[0].maximum.x;
        w.root.rightValue = reach[1].minimum.x;
        // Blocks at i = -1 and at i = 0 exist (for example k = 1 and k = 0), so both values are
        // exactly 0 and the block faces lie in the split plane.
        ASSERT_EQ(w.root.leftValue, 0.0f) << "blocks touch the split planes";
        ASSERT_EQ(w.root.rightValue, 0.0f);
        ReadWorld(w);
    }

    // Lines from grid points (and from a hair off them) at half height in
    // 24 directions, as a soldier looks around: computed directions along
    // an axis drift by a hair across it.
    static std::vector<QfCollisionPrimitive> GridLines() {
        std::vector<QfCollisionPrimitive> lines;
        // Four offsets, 13 by 13 points and 24 directions give 16224 lines, each 20 long.
        for (float off : {0.0f, 0.00001f, -0.00001f, 0.000001f}) {
            for (int32_t i = -6; i <= 6; ++i) {
                for (int32_t k = -6; k <= 6; ++k) {
                    const QfVector3 from{static_cast<float>(i) + off, 0.5f, static_cast<float>(k) - off};
                    for (int32_t a = 0; a < 24; ++a) {
                        // Steps of 15 degrees. Along an axis, sin or cos of the double angle is
                        // only nearly zero, which moves the end a tiny amount off the axis.
                        const double angle = a * 2 * M_PI / 24;
                        lines.push_back(Line(from, {from.x + 20 * static_cast<float>(std::sin(angle)), 0.5f,
                                                    from.z + 20 * static_cast<float>(std::cos(angle))}));
                    }
                }
            }
        }
        return lines;
    }
};

TEST_F(CollisionBlocksTest, LinesGrazingEdgesInTheSplitPlanesFindWhatEveryTriangleFinds) {
    ReadBlocks();
    int32_t lines = 0, hits = 0;
    for (QfCollisionPrimitive p : GridLines()) {
        const std::vector<Hit> walked = Sorted(WorldHits(p)), brute = Sorted(WorldBruteForce(p));
        EXPECT_TRUE(walked == brute) << "from (" << p.shape.line.start.x << ", " << p.shape.line.start.z << ") to ("
                                     << p.shape.line.end.x << ", " << p.shape.line.end.z << "): " << walked.size()
                                     << " vs " << brute.size();
        ++lines;
        hits += static_cast<int32_t>(brute.size());
    }
    // More hits than lines means the lines mostly reach blocks, so the comparison means something.
    EXPECT_GT(hits, lines);
}

TEST_F(CollisionBlocksTest, ALineEndingAHairShortOfAFaceAcrossASplitFindsIt) {
    ReadBlocks();
    // The line test takes a hit a little beyond the segment's end: here
    // 0.000005 of its length short of the block face z = 0, on the other
    // side of the split z = 0.
    QfCollisionPrimitive p = Line({0.5f, 0.5f, -1000}, {0.5f, 0.5f, -0.005f});
    const std::vector<Hit> walked = Sorted(WorldHits(p)), brute = Sorted(WorldBruteForce(p));
    // The brute force must itself take that hit, and the walk must find it across the split.
    EXPECT_TRUE(std::any_of(brute.begin(), brute.end(), [](const Hit& h) { return h.first.z == 0.0f; }));
    EXPECT_TRUE(walked == brute) << walked.size() << " vs " << brute.size();
}

TEST_F(CollisionBlocksTest, ALineAHairPastAnEdgeIsSteeredToItsTriangleThroughTheSplits) {
    // Faces of 1 x 1: z = -2 and z = 2 left of x = 0, z = -5 right of it,
    // under a tree split on x, then on z.
    Soup soup;
    qfscene::SectorData faces;
    Quad(&faces, {-1, 0, -2}, {0, 0, -2}, {0, 1, -2}, {-1, 1, -2}, {0, 0, 1});
    Quad(&faces, {-1, 0, 2}, {0, 0, 2}, {0, 1, 2}, {-1, 1, 2}, {0, 0, -1});
    Quad(&faces, {0, 0, -5}, {1, 0, -5}, {1, 1, -5}, {0, 1, -5}, {0, 0, 1});
    soup.vertices = faces.vertices;
    soup.triangles = faces.triangles;
    QfGeometry* g = SoupGeometry(soup);
    const QfBBox box{{1, 1, 2}, {-1, 0, -5}};
    // Six triangles from the three quads, under a hand-written tree whose entries follow.
    QfCollisionTree* tree = QfCollisionTreeCreate(6, 2, &box, 0);
    tree->splits[0] = {{qfCOLLTREELEFTENTRY, qfCOLLTREESPLIT, 1, 0.0f}, {0, 2, 4, 0.0f}};
    tree->splits[1] = {{8 | qfCOLLTREELEFTENTRY, 2, 0, -2.0f}, {8, 2, 2, 2.0f}};
    // The tree is validated against the six triangles before the geometry uses it.
    ASSERT_TRUE(QfCollisionTreeCheck(tree, 6));
    ASSERT_TRUE(QfCollisionGeometrySetTree(g, tree));
    // Crosses z = -2 at x = 0.000005, within what the line test takes for
    // a face 1 wide.
    QfCollisionPrimitive p = Line({0, 0.5f, 0}, {0.00000625f, 0.5f, -2.5f});
    Collected c;
    QfCollisionGeometryQuery(g, &p, Collect, &c);
    const std::vector<Hit> brute = Sorted(BruteForce(p, nullptr, g->morphTarget[0].verts, g->triangles, 6));
    ASSERT_EQ(brute.size(), 1u);
    // Triangle 0 is the first half of the face at z = -2, the one the line grazes.
    EXPECT_EQ(brute[0].index, 0);
    EXPECT_TRUE(Sorted(c.hits) == brute) << c.hits.size();
    QfGeometryDestroy(g);
}

TEST_F(CollisionBlocksTest, ShapesWithNaNsInfinitiesOrNoSizeFindWhatEveryTriangleFinds) {
    ReadBlocks();
    // HUGE_VALF is positive infinity for float.
    const float nan = std::nanf(""), inf = HUGE_VALF;
    // Includes a NaN start, infinite ends, a zero-length line, and ends of ±3e38, whose difference
    // overflows to infinity. There are also infinite, negative and zero radii, an infinite box, a
    // box whose half extents are negative so its maximum lies below its minimum, and a point box.
    const QfCollisionPrimitive shapes[] = {
        Line({nan, 0.5f, 0}, {3, 0.5f, 0}),      Line({0.5f, 0.5f, -3}, {0.5f, 0.5f, inf}),
        Line({-inf, 0.5f, 0.5f}, {inf, 0.5f, 0.5f}), Line({0.5f, 0.5f, -3}, {0.5f, 0.5f, -3}),
        Line({-3e38f, 0.5f, 0.5f}, {3e38f, 0.5f, 0.5f}), Sphere({0.5f, 0.5f, 0.5f}, inf),
        Sphere({0.5f, 0.5f, 0.5f}, -1),          Sphere({0, 0, 0}, 0),
        Box({0, 0, 0}, {inf, inf, inf}),         Box({0, 0, 0}, {-1, -1, -1}),
        Box({0, 0, 0}, {0, 0, 0})};
    for (const QfCollisionPrimitive& p : shapes) {
        const std::vector<Hit> walked = Sorted(WorldHits(p)), brute = Sorted(WorldBruteForce(p));
        // The pointer difference gives the shape's position in the array for the message.
        EXPECT_TRUE(walked == brute) << "shape " << &p - shapes << ": " << walked.size() << " vs " << brute.size();
    }
    // A sphere or box with a NaN: the walks reach no sector, while the
    // triangle tests, whose comparisons all fail, reject nothing.
    for (const QfCollisionPrimitive& p :
         {Sphere({0.5f, 0.5f, 0.5f}, nan), Sphere({nan, 0, 0}, 2), Box({0, 0, 0}, {nan, 1, 1})}) {
        // Only the walk is checked here, since the brute force would accept everything.
        EXPECT_TRUE(WorldHits(p).empty()) << "type " << p.type;
    }
}

TEST_F(CollisionBlocksTest, GeometryLinesGrazingEdgesInTheSplitPlanesFindWhatEveryTriangleFinds) {
    // The blocks of all four sectors in one geometry, under one tree.
    ReadBlocks();
    Soup soup;
    for (QfWorldSector* s : qftest::SectorsOf(world)) {
        // Each sector's vertices are appended, so its indices are shifted by the count already
        // added.
        const auto base = static_cast<uint16_t>(soup.vertices.size());
        soup.vertices.insert(soup.vertices.end(), s->vertices, s->vertices + s->numVertices);
        for (int32_t t = 0; t < s->numTriangles; ++t) {
            QfTriangle tri = s->triangles[t];
            // Indices stay 16-bit, which the blocks' vertex total must fit.
            for (uint16_t& v : tri.vertIndex) v = static_cast<uint16_t>(v + base);
            soup.triangles.push_back(tri);
        }
    }
    QfGeometry* g = SoupGeometry(soup);
    ASSERT_TRUE(QfCollisionGeometryBuildTree(g));
    // More than eight splits, so the single tree really divides the blocks.
    ASSERT_GT(QfCollisionGeometryGetTree(g)->numSplits, 8);
    int32_t hits = 0;
    for (QfCollisionPrimitive p : GridLines()) {
        Collected c;
        QfCollisionGeometryQuery(g, &p, Collect, &c);
        const std::vector<Hit> brute =
            Sorted(BruteForce(p, nullptr, g->morphTarget[0].verts, g->triangles, g->numTriangles));
        EXPECT_TRUE(Sorted(c.hits) == brute) << "from (" << p.shape.line.start.x << ", " << p.shape.line.start.z
                                             << ") to (" << p.shape.line.end.x << ", " << p.shape.line.end.z
                                             << "): " << c.hits.size() << " vs " << brute.size();
        hits += static_cast<int32_t>(brute.size());
    }
    // Over 1000 hits keeps the comparison from passing on lines that reach nothing.
    EXPECT_GT(hits, 1000);
    QfGeometryDestroy(g);
}

// ---------------------------------------------------------------------------
// Atomics.

class CollisionAtomicTest : public CollisionQueryTest {
protected:
    // Each test gets its own atomic on its own frame.
    void SetUp() override {
        CollisionQueryTest::SetUp();
        frame = QfFrameCreate();
        atomic = QfAtomicCreate();
        QfAtomicSetFrame(atomic, frame);
    }
    void TearDown() override {
        // The atomic is destroyed before the frame it uses.
        QfAtomicDestroy(atomic);
        QfFrameDestroy(frame);
        CollisionQueryTest::TearDown();
    }
    // The unit triangle facing +z, with a second morph target lifted by 2.
    QfGeometry* Triangle(int32_t morphTargets) {
        // Three vertices and one triangle; further morph targets are added before the vertices are
        // written.
        QfGeometry* g = QfGeometryCreate(3, 1, 0);
        const QfVector3 p[3] = {kP0, kP1, kP2};
        // Target 0 exists already, so morphTargets - 1 more are added.
        if (morphTargets > 1) QfGeometryAddMorphTargets(g, morphTargets - 1);
        for (int32_t m = 0; m < morphTargets; ++m) {
            // Target m is the unit triangle raised by 2m in z: target 1 lies at z = 2.
            for (int k = 0; k < 3; ++k) g->morphTarget[m].verts[k] = {p[k].x, p[k].y, p[k].z + 2.0f * m};
            QfMorphTargetCalcBoundingSphere(&g->morphTarget[m], &g->morphTarget[m].boundingSphere);
        }
        QfGeometryTriangleSetVertexIndices(g, &g->triangles[0], 0, 1, 2);
        QfGeometryUnlock(g);
        // The atomic takes the geometry, and the local reference is then destroyed.
        QfAtomicSetGeometry(atomic, g, 0);
        QfGeometryDestroy(g);
        return g;
    }
    std::vector<Hit> Query(QfCollisionPrimitive p) {
        Collected c;
        // The atomic query must return the atomic; hits come back without a sector.
        EXPECT_EQ(QfCollisionAtomicQuery(atomic, &p, Collect, &c), atomic);
        if (!c.hits.empty()) {
            EXPECT_EQ(c.seen, &p);
        }
        return c.hits;
    }
    QfFrame* frame = nullptr;
    QfAtomic* atomic = nullptr;
};

TEST_F(CollisionAtomicTest, APrimitiveIsMovedIntoTheAtomicsSpaceAndHitsAreReportedThere) {
    Triangle(1);
    // The frame scales by 2, turns 90 degrees about y and then moves by 10 in x.
    const QfVector3 axis{0, 1, 0}, move{10, 0, 0}, scale{2, 2, 2};
    QfFrameScale(frame, &scale, qfCOMBINEREPLACE);
    QfFrameRotate(frame, &axis, 90.0f, qfCOMBINEPOSTCONCAT);
    QfFrameTranslate(frame, &move, qfCOMBINEPOSTCONCAT);
    // The triangle's middle (0.25, 0.25, 0) and normal (0, 0, 1) in world space.
    const QfMatrix* m = QfFrameGetWorldMatrix(frame);
    const QfVector3 local{0.25f, 0.25f, 0.0f}, up{0, 0, 1};
    QfVector3 middle, normal;
    QfVector3TransformPoint(&middle, &local, m);
    QfVector3TransformVector(&normal, &up, m);
    // From one normal in front to three normals behind, the segment is 4 normals long and crosses
    // the face after 1, so t is 0.25.
    const QfVector3 start{middle.x + normal.x, middle.y + normal.y, middle.z + normal.z};
    const QfVector3 end{middle.x - 3 * normal.x, middle.y - 3 * normal.y, middle.z - 3 * normal.z};
    std::vector<Hit> hits = Query(Line(start, end));
    ASSERT_EQ(hits.size(), 1u);
    float t;
    std::memcpy(&t, &hits[0].distance, 4);
    // The reported t is relative to the caller's world segment, not a transformed one.
    EXPECT_NEAR(t, 0.25f, 1e-4f) << "t of the caller's segment";
    float nz;
    std::memcpy(&nz, &hits[0].normal[2], 4);
    // The normal and the vertex positions are reported in local space, untransformed.
    EXPECT_NEAR(nz, 1.0f, 1e-3f) << "the normal in the atomic's space";
    EXPECT_FLOAT_EQ(hits[0].first.x, 0.0f) << "vertices in the atomic's space";
    // A sphere of world radius 1 half a world unit in front (normal is 2
    // world units long): relative distance 0.5, as the scale shrinks the
    // radius and the distance alike.
    const QfVector3 centre{middle.x + 0.25f * normal.x, middle.y + 0.25f * normal.y, middle.z + 0.25f * normal.z};
    hits = Query(Sphere(centre, 1.0f));
    ASSERT_EQ(hits.size(), 1u);
    float relative;
    std::memcpy(&relative, &hits[0].distance, 4);
    // In local space the distance 0.5 and the radius 1 both halve, to 0.25 and 0.5, so the
    // relative distance stays 0.5.
    EXPECT_NEAR(relative, 0.5f, 2e-3f);
    // A world radius of 0.3 is 0.15 locally, short of the 0.25 distance.
    EXPECT_TRUE(Query(Sphere(centre, 0.3f)).empty());
    // Box primitives are not tested against atomics.
    EXPECT_TRUE(Query(Box(middle, {1, 1, 1})).empty()) << "boxes find nothing in atomics";
}

TEST_F(CollisionAtomicTest, MorphTargetsAreTestedAtTheAtomicsInterpolation) {
    Triangle(2);
    // Halfway between target 0 at z = 0 and target 1 at z = 2, the triangle is tested at z = 1.
    atomic->interpolator.startMorphTarget = 0;
    atomic->interpolator.endMorphTarget = 1;
    atomic->interpolator.position = 0.5f;
    atomic->interpolator.recipTime = 1.0f;
    // The line runs 6 units, from z = 3 to z = -3, and meets z = 1 after 2, so t is 2/6.
    std::vector<Hit> hits = Query(Line({0.25f, 0.25f, 3}, {0.25f, 0.25f, -3}));
    ASSERT_EQ(hits.size(), 1u);
    float t;
    std::memcpy(&t, &hits[0].distance, 4);
    EXPECT_NEAR(t, 2.0f / 6.0f, 1e-5f);
    EXPECT_FLOAT_EQ(hits[0].first.z, 1.0f) << "the interpolated position";
    // With both ends the same target, the positions are used as stored.
    atomic->interpolator.endMorphTarget = 0;
    hits = Query(Line({0.25f, 0.25f, 3}, {0.25f, 0.25f, -3}));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].first.z, 0.0f) << "the same target: no interpolation";
    // Only targets 0 and 1 exist, so target 2 is out of range.
    atomic->interpolator.endMorphTarget = 2;
    // Clears any earlier error, so the following check sees only what this query sets.
    EXPECT_EQ(TakeError(), 0u);
    EXPECT_TRUE(Query(Line({0.25f, 0.25f, 3}, {0.25f, 0.25f, -3})).empty());
    EXPECT_EQ(TakeError(), qfERRBADARGUMENT);
    // A negative target must also give no hit and set an error.
    atomic->interpolator.endMorphTarget = -1;
    EXPECT_TRUE(Query(Sphere({0.25f, 0.25f, 0}, 1)).empty());
    EXPECT_NE(TakeError(), 0u);
}

TEST_F(CollisionAtomicTest, AnAtomicPrimitiveStandsForItsWorldBoundingSphere) {
    Triangle(1);
    QfAtomic* probe = QfAtomicCreate();
    QfFrame* probeFrame = QfFrameCreate();
    // The test treats 0.5 as the radius of the probe's bounding sphere.
    QfGeometry* ball = QfGeometryCreateEmpty(0.5f);
    QfAtomicSetGeometry(probe, ball, 0);
    QfGeometryDestroy(ball);
    QfAtomicSetFrame(probe, probeFrame);
    // The triangle lies in z = 0, so a centre 0.4 above it is within 0.5 and one 0.6 above is not.
    const QfVector3 near{0.25f, 0.25f, 0.4f}, far{0.25f, 0.25f, 0.6f};
    QfFrameTranslate(probeFrame, &near, qfCOMBINEREPLACE);
    QfCollisionPrimitive p{};
    p.type = qfCOLLPRIMITIVEATOMIC;
    p.shape.atomic = probe;
    // The probe is hit-tested as a sphere against the triangle.
    EXPECT_EQ(Query(p).size(), 1u);
    QfFrameTranslate(probeFrame, &far, qfCOMBINEREPLACE);
    // Moving the frame alone changes the result, so the probe's world position is read at each
    // query.
    EXPECT_TRUE(Query(p).empty());
    QfAtomicDestroy(probe);
    QfFrameDestroy(probeFrame);
}

}  // namespace
