// Contact generation against brute-force geometry, and degenerate shapes
// and frames that must give sound contacts or none.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/physics/contact/contact_scene.h"
#include "tests/physics/physics_test_engine.h"
#include "tests/physics/reference_frames.h"

namespace contact_review_test {

using contact_scene::At;
using contact_scene::Scene;
using contact_scene::Shape;
using ContactReviewTest = qfptest::PhysicsEngineTest;

bool Finite(const QfVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Every contact is sound: a unit normal and finite points and depths.
void ExpectSound(const std::vector<QfpContact>& contacts) {
    for (const QfpContact& c : contacts) {
        EXPECT_TRUE(Finite(c.normal));
        EXPECT_NEAR(QfV3Dot(c.normal, c.normal), 1.0f, 1e-4f);
        EXPECT_GE(c.pointCount, 1);
        EXPECT_LE(c.pointCount, qfpCONTACTPOINTS);
        for (std::int32_t i = 0; i < c.pointCount; ++i) {
            EXPECT_TRUE(Finite(c.points[i].position));
            EXPECT_TRUE(std::isfinite(c.points[i].depth));
        }
    }
}

bool Near(const QfVector3& a, const QfVector3& b) {
    return std::fabs(a.x - b.x) <= 1e-5f && std::fabs(a.y - b.y) <= 1e-5f && std::fabs(a.z - b.z) <= 1e-5f;
}

// A face of no area (a box with zero extents) touches only where it is:
// it must not take the other face whole.
TEST_F(ContactReviewTest, FlatOutlinesTouchOnlyWhereTheyAre) {
    const QfMatrix quarterTurn = contact_scene::TurnedAboutZ({0.1f, 0.1f, 0.005f}, 1.5707964f);
    struct Case {
        const char* name;
        Shape a;
        QfMatrix frameA;
        Shape b;
        QfMatrix frameB;
        std::vector<QfVector3> points;
    } cases[] = {
        {"box on a point box", Shape::Box(1, 1, 1), At({0.2f, 0.3f, 1.005f}), Shape::Box(0, 0, 0), At({}),
         {{0, 0, 0.0025f}}},
        {"point box on a box", Shape::Box(0, 0, 0), At({0.2f, 0.3f, 1.005f}), Shape::Box(1, 1, 1), At({}),
         {{0.2f, 0.3f, 1.0025f}}},
        {"box on a segment box", Shape::Box(1, 1, 1), At({0.2f, 0.3f, 1.005f}), Shape::Box(0.5f, 0, 0), At({}),
         {{-0.5f, 0, 0.0025f}, {0.5f, 0, 0.0025f}}},
        {"segment box across a segment box", Shape::Box(0.5f, 0, 0), quarterTurn, Shape::Box(0.5f, 0, 0), At({}),
         {{0.1f, 0, 0.0025f}}},
        {"segment box along a segment box", Shape::Box(0.5f, 0, 0), At({0.4f, 0, 0.005f}), Shape::Box(0.5f, 0, 0),
         At({}), {{-0.1f, 0, 0.0025f}, {0.5f, 0, 0.0025f}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        ASSERT_EQ(scene.Test(scene.Item(&c.a.volume, c.frameA), scene.Item(&c.b.volume, c.frameB)), 1);
        const std::vector<QfpContact> contacts = scene.Contacts();
        ExpectSound(contacts);
        ASSERT_EQ(contacts.size(), 1u);
        EXPECT_TRUE(Near(contacts[0].normal, {0, 0, 1}));
        ASSERT_EQ(contacts[0].pointCount, static_cast<std::int32_t>(c.points.size()));
        for (std::int32_t i = 0; i < contacts[0].pointCount; ++i) {
            const QfpContactPoint& p = contacts[0].points[i];
            EXPECT_NEAR(p.depth, 0.005f, 1e-5f);
            bool wanted = false;
            for (const QfVector3& w : c.points) wanted = wanted || Near(p.position, w);
            EXPECT_TRUE(wanted) << p.position.x << " " << p.position.y << " " << p.position.z;
        }
    }
}

// A sphere whose core lies over the plane of a point box's face, but 0.09
// away from the point itself: the face is only that point.
TEST_F(ContactReviewTest, SphereBesideAPointBoxDoesNotTouchIt) {
    Shape sphere = Shape::Sphere(0.5f), point = Shape::Box(0, 0, 0);
    Scene scene;
    scene.Test(scene.Item(&sphere.volume, At({0.3f, 0, 0.51f})), scene.Item(&point.volume, At({})));
    EXPECT_TRUE(scene.Contacts().empty());
    // Nearer, the point is where it touches, along the line to the centre.
    Scene nearer;
    ASSERT_EQ(nearer.Test(nearer.Item(&sphere.volume, At({0.3f, 0, 0.4f})), nearer.Item(&point.volume, At({}))), 1);
    const std::vector<QfpContact> contacts = nearer.Contacts();
    ASSERT_EQ(contacts.size(), 1u);
    ASSERT_EQ(contacts[0].pointCount, 1);
    EXPECT_TRUE(Near(contacts[0].normal, {0.6f, 0, 0.8f}));
    EXPECT_NEAR(contacts[0].points[0].depth, 0.0f, 1e-5f);
}

// Contacts made by hand for merging: count points at z = 0 along normal.
QfpContact Made(QfVector3 normal, std::vector<QfVector3> points, std::vector<float> depths) {
    QfpContact c{};
    QfpMathNormalize(&c.normal, &normal);
    for (std::size_t i = 0; i < points.size(); ++i) {
        c.points[i].position = points[i];
        c.points[i].depth = depths[i];
    }
    c.pointCount = static_cast<std::int32_t>(points.size());
    return c;
}

// A ball's lowest point over one floor triangle, seen also from two
// triangles beside it, onto whose edges it is clamped (the same primitive
// of end B, a vertex, each time): only the deepest is kept. Points of
// different primitives of end B, or one triangle's several points, merge.
TEST_F(ContactReviewTest, OnePointSeenFromSeveralTrianglesMergesIntoTheDeepest) {
    const struct {
        std::uint32_t featuresB[3];
        std::int32_t points;
    } cases[] = {{{0, 0, 0}, 1}, {{0, 1, 2}, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        QfpContact in[3] = {Made({0, 0, 1}, {{0.1f, 0, 0.005f}}, {0.0099f}), Made({0, 0, 1}, {{0, 0, 0}}, {-0.001f}),
                            Made({0, 0, 1}, {{0.05f, 0.05f, 0.0025f}}, {0.005f})};
        for (int i = 0; i < 3; ++i) {
            in[i].featureDimensionA = qfpFEATUREFACE;
            in[i].featureDimensionB = qfpFEATUREVERTEX;
            in[i].points[0].featureA = 10u + static_cast<std::uint32_t>(i);
            in[i].points[0].featureB = c.featuresB[i];
        }
        QfpContact out[4] = {};
        ASSERT_EQ(QfpGeneralPrimitiveMergeContacts(in, 3, qfpBATCHREMOVECOVERED, out, 4, 1.0f), 1);
        ASSERT_EQ(out[0].pointCount, c.points);
        if (c.points == 1) {
            EXPECT_EQ(out[0].points[0].depth, -0.001f);
        }
    }
}

TEST_F(ContactReviewTest, MergingWeighsNormalsByPointsAndTakesExtremesOnce) {
    QfpContact out[4] = {};
    {
        // One point on the flat normal, three on the tilted one.
        QfpContact in[2] = {Made({0, 0, 1}, {{0, 0, 0}}, {-0.01f}),
                            Made({0.09f, 0, 1}, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {-0.01f, -0.01f, -0.01f})};
        ASSERT_EQ(QfpGeneralPrimitiveMergeContacts(in, 2, qfpBATCHREMOVECOVERED, out, 4, 1.0f), 1);
        QfVector3 tilted{0.09f, 0, 1}, want;
        QfpMathNormalize(&tilted, &tilted);
        QfVector3 sum = QfV3Add(QfVector3{0, 0, 1}, QfV3Scale(tilted, 3.0f));
        QfpMathNormalize(&want, &sum);
        EXPECT_EQ(out[0].pointCount, 4);
        EXPECT_TRUE(Near(out[0].normal, want));
    }
    {
        // Five points on a line: the far end along the mean and the deepest
        // point, each once.
        QfpContact in[2] = {Made({0, 0, 1}, {{0, 0, 0}, {1, 0, 0}}, {-0.1f, -0.01f}),
                            Made({0, 0, 1}, {{2, 0, 0}, {3, 0, 0}, {0.5f, 0, 0}}, {-0.01f, -0.01f, -0.01f})};
        ASSERT_EQ(QfpGeneralPrimitiveMergeContacts(in, 2, qfpBATCHREMOVECOVERED, out, 4, 1.0f), 1);
        ASSERT_EQ(out[0].pointCount, 2);
        EXPECT_TRUE(Near(out[0].points[0].position, {3, 0, 0}));
        EXPECT_TRUE(Near(out[0].points[1].position, {0, 0, 0}));
    }
    {
        // The second first point lies on the first contact's plane, not on
        // its own: they still cluster.
        QfpContact in[2] = {Made({0, 0, 1}, {{0, 0, 0}}, {-0.01f}), Made({0.1f, 0, 1}, {{1, 0, 0}}, {-0.01f})};
        EXPECT_EQ(QfpGeneralPrimitiveMergeContacts(in, 2, qfpBATCHREMOVECOVERED, out, 4, 1.0f), 1);
        EXPECT_EQ(out[0].pointCount, 2);
    }
    {
        // A deeper face covers an edge 0.05 off its plane: within half the
        // depth + 0.1 x world scale.
        QfpContact in[2] = {Made({0, 0, 1}, {{0, 0, 0}}, {-0.02f}), Made({1, 0, 0}, {{0, 0, 0.05f}}, {-0.01f})};
        in[0].featureDimensionB = qfpFEATUREFACE;
        in[1].featureDimensionB = qfpFEATUREEDGE;
        ASSERT_EQ(QfpGeneralPrimitiveMergeContacts(in, 2, qfpBATCHREMOVECOVERED, out, 4, 1.0f), 1);
        EXPECT_TRUE(Near(out[0].normal, {0, 0, 1}));
    }
}

// A polygon whose last point repeats its first within the tolerance (0.01 x
// the mean taxicab distance from the first point) gives that point once.
TEST_F(ContactReviewTest, ReductionSkipsAPointWithinToleranceOfTheFirst) {
    QfpPrimitivePair candidate{};
    candidate.b.feature.normal = {0, 0, 1};
    candidate.a.feature.normal = {0, 0, 1};
    candidate.a.feature.offset = -0.01f;  // gap -0.01 everywhere
    const QfVector3 ring[4] = {{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.004f, 0, 0}};
    QfpContact contact{};
    contact.normal = {0, 0, 1};
    QfpGeneralPrimitiveReducePolygon(&candidate, ring, 4, 0.01f, 0.0f, &contact);
    ASSERT_EQ(contact.pointCount, 3);
    EXPECT_NEAR(contact.points[0].depth, -0.01f, 1e-6f);
}

// A ring that crosses the margin at every edge (a zig-zag the rounding of a
// near-flat polygon can make) stays within the clipping room.
TEST_F(ContactReviewTest, ReductionOfARingCrossingTheMarginEverywhere) {
    QfpPrimitivePair candidate{};
    candidate.b.feature.normal = {0, 0, 1};
    candidate.b.feature.offset = 0;
    const float c = 1.0f / std::sqrt(1.0f + 0.0004f);
    candidate.a.feature.normal = {0.02f * c, 0, c};  // gap 0.02 - 0.02 x
    candidate.a.feature.offset = 0.02f * c;
    QfVector3 ring[qfpCONTACTPOLYGONPOINTS];
    for (std::int32_t i = 0; i < qfpCONTACTPOLYGONPOINTS; ++i) ring[i] = {float(i % 2), 0.1f * float(i), 0};
    QfpContact contact{};
    contact.normal = {0, 0, 1};
    QfpGeneralPrimitiveReducePolygon(&candidate, ring, qfpCONTACTPOLYGONPOINTS, 0.01f, 0.0f, &contact);
    EXPECT_GE(contact.pointCount, 1);
    EXPECT_LE(contact.pointCount, qfpCONTACTPOINTS);
    for (std::int32_t i = 0; i < contact.pointCount; ++i) EXPECT_LE(contact.points[i].depth, 0.01f + 1e-6f);
}

// Brute force: the closest points of two boxes' cores (vertex against box,
// edge against edge), in double.
struct D3 {
    double x, y, z;
};
D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 Add(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 Mul(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Of(const QfVector3& v) { return {v.x, v.y, v.z}; }

struct BoxShape {
    D3 centre, axis[3];
    double half[3];
};

BoxShape BoxOf(const QfMatrix& m, const float h[3]) {
    return {Of(m.pos), {Of(m.right), Of(m.up), Of(m.at)}, {h[0], h[1], h[2]}};
}

D3 ClosestInBox(const BoxShape& b, D3 p) {
    D3 q = b.centre;
    for (int i = 0; i < 3; ++i) {
        const double t = std::clamp(Dot(Sub(p, b.centre), b.axis[i]), -b.half[i], b.half[i]);
        q = Add(q, Mul(b.axis[i], t));
    }
    return q;
}

void Corners(const BoxShape& b, D3 out[8]) {
    for (int k = 0; k < 8; ++k) {
        D3 p = b.centre;
        for (int i = 0; i < 3; ++i) p = Add(p, Mul(b.axis[i], ((k >> i) & 1) ? b.half[i] : -b.half[i]));
        out[k] = p;
    }
}

void SegmentSegment(D3 a0, D3 a1, D3 b0, D3 b1, D3* pa, D3* pb) {
    // Dense sampling refined by clamped alternation: exact enough for boxes.
    D3 da = Sub(a1, a0), db = Sub(b1, b0);
    double s = 0.5, t = 0.5;
    for (int it = 0; it < 200; ++it) {
        const D3 pA = Add(a0, Mul(da, s));
        t = std::clamp(Dot(Sub(pA, b0), db) / Dot(db, db), 0.0, 1.0);
        const D3 pB = Add(b0, Mul(db, t));
        s = std::clamp(Dot(Sub(pB, a0), da) / Dot(da, da), 0.0, 1.0);
    }
    *pa = Add(a0, Mul(da, s));
    *pb = Add(b0, Mul(db, t));
}

// Whether segment [p, q] meets box b (slab clipping in b's axes).
bool SegmentHitsBox(const BoxShape& b, D3 p, D3 q) {
    double t0 = 0.0, t1 = 1.0;
    for (int i = 0; i < 3; ++i) {
        const double s = Dot(Sub(p, b.centre), b.axis[i]), e = Dot(Sub(q, b.centre), b.axis[i]);
        const double d = e - s;
        if (std::fabs(d) < 1e-15) {
            if (std::fabs(s) > b.half[i]) return false;
            continue;
        }
        double u0 = (-b.half[i] - s) / d, u1 = (b.half[i] - s) / d;
        if (u0 > u1) std::swap(u0, u1);
        t0 = std::max(t0, u0);
        t1 = std::min(t1, u1);
        if (t0 > t1) return false;
    }
    return true;
}

// Distance and unit direction from B's closest point to A's; 0 when the
// boxes overlap.
double BoxDistance(const BoxShape& a, const BoxShape& b, D3* direction) {
    double best = 1e300;
    auto offer = [&](D3 pa, D3 pb) {
        const D3 d = Sub(pa, pb);
        const double l = std::sqrt(Dot(d, d));
        if (l < best) {
            best = l;
            *direction = Mul(d, 1.0 / l);
        }
    };
    D3 ca[8], cb[8];
    Corners(a, ca);
    Corners(b, cb);
    for (const D3& p : ca) offer(p, ClosestInBox(b, p));
    for (const D3& p : cb) offer(ClosestInBox(a, p), p);
    static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                     {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : edges) {
        if (SegmentHitsBox(b, ca[e[0]], ca[e[1]]) || SegmentHitsBox(a, cb[e[0]], cb[e[1]])) return 0.0;
    }
    for (const auto& ea : edges) {
        for (const auto& eb : edges) {
            D3 pa, pb;
            SegmentSegment(ca[ea[0]], ca[ea[1]], cb[eb[0]], cb[eb[1]], &pa, &pb);
            offer(pa, pb);
        }
    }
    return best;
}

// Boxes turned at random and brought within the margin of each other: the
// candidate is always kept; a contact's deepest point is never nearer than
// the true gap (features are intersected where both are) nor beyond the
// margin, and its normal points from B towards A near the true direction.
TEST_F(ContactReviewTest, SeparatedBoxesAgainstBruteForceDistance) {
    std::mt19937 random(4417);
    std::uniform_real_distribution<float> q(-1.0f, 1.0f), size(0.05f, 1.5f), gap(0.0005f, 0.0095f);
    std::int32_t contacted = 0;
    for (std::int32_t round = 0; round < 400; ++round) {
        const float ha[3] = {size(random), size(random), size(random)};
        const float hb[3] = {size(random), size(random), size(random)};
        QfMatrix fa = qfptest::FrameOfQuaternion(q(random), q(random), q(random), q(random),
                                                 {q(random) * 4, q(random) * 4, q(random) * 4});
        const QfMatrix fb = qfptest::FrameOfQuaternion(q(random), q(random), q(random), q(random), {0, 0, 0});
        if (round % 4 == 1) fa.right = fb.right, fa.up = fb.up, fa.at = fb.at;  // parallel faces and edges
        D3 dir;
        const double d0 = BoxDistance(BoxOf(fa, ha), BoxOf(fb, hb), &dir);
        if (d0 < 0.05) continue;
        const double move = d0 - gap(random);
        fa.pos = {float(fa.pos.x - dir.x * move), float(fa.pos.y - dir.y * move), float(fa.pos.z - dir.z * move)};
        const double d = BoxDistance(BoxOf(fa, ha), BoxOf(fb, hb), &dir);
        if (d <= 0.0) continue;
        SCOPED_TRACE(round);
        Shape a = Shape::Box(ha[0], ha[1], ha[2]), b = Shape::Box(hb[0], hb[1], hb[2]);
        Scene scene;
        ASSERT_EQ(scene.Test(scene.Item(&a.volume, fa), scene.Item(&b.volume, fb)), 1);
        EXPECT_LE(scene.batch.candidates[0].separation, d + 1e-4);
        const std::vector<QfpContact> contacts = scene.Contacts();
        ExpectSound(contacts);
        if (contacts.empty()) continue;  // all points beyond the margin along the tested normal
        ASSERT_EQ(contacts.size(), 1u);
        ++contacted;
        float deepest = 1e30f;
        for (std::int32_t i = 0; i < contacts[0].pointCount; ++i) deepest = std::min(deepest, contacts[0].points[i].depth);
        EXPECT_GE(deepest, d - 1e-4);
        EXPECT_LE(deepest, 0.01f + 1e-5f);
        EXPECT_GT(Dot(Of(contacts[0].normal), dir), 0.8);
    }
    EXPECT_GT(contacted, 300);
}

} // namespace contact_review_test
