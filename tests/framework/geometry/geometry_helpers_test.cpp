// The geometry helpers against closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "framework/geometry/geometry_helpers.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/maths/vector_ops.h"
#include "platform/win32/window/window.h"

namespace {

// Compares component by component; a tolerance of 0 passes only on exact equality, which the
// orientation checks below rely on.
void ExpectNear(const QfVector3& a, const QfVector3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class FrameLookAtTest : public ::testing::Test {
protected:
    // The engine comes up in order (init, open on a small window, start) before the frame is made;
    // TearDown destroys the frame first and then takes the engine down in reverse.
    void SetUp() override {
        window_ = qfwin32::WindowCreate(0, 0, 64, 48);
        ASSERT_NE(QfEngineInit(nullptr, 0, 0), 0);
        ASSERT_EQ(QfEngineOpen(&window_), 1);
        ASSERT_EQ(QfEngineStart(), 1);
        frame_ = QfFrameCreate();
        ASSERT_NE(frame_, nullptr);
    }
    void TearDown() override {
        QfFrameDestroy(frame_);
        QfEngineStop();
        QfEngineClose();
        QfEngineTerm();
        qfwin32::WindowDestroyAll();
    }
    HWND window_ = nullptr;
    QfFrame* frame_ = nullptr;
};

TEST_F(FrameLookAtTest, TheFrameStandsAtThePositionLookingAtTheTargetWithAHorizontalRightAxis) {
    const struct {
        QfVector3 position;
        QfVector3 target;
        QfVector3 right;
        QfVector3 up;
        QfVector3 at;
    } cases[] = {
        {{1, 2, 3}, {1, 2, 13}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{1, 2, 3}, {4, 2, 3}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {{0, 0, 0}, {0, 0, -2}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{0, 0, 0}, {3, 4, 0}, {0, 0, -1}, {-0.8f, 0.6f, 0}, {0.6f, 0.8f, 0}},
    };
    // Every expected matrix has right = normalise(world up × at) and up = at × right. In the last
    // case at = (0.6, 0.8, 0), so right = (0, 0, -1) and up = (-0.8, 0.6, 0).
    for (const auto& c : cases) {
        FrameLookAt(frame_, &c.position, &c.target);
        const QfMatrix* m = QfFrameGetMatrix(frame_);
        ExpectNear(m->pos, c.position);
        ExpectNear(m->right, c.right);
        ExpectNear(m->up, c.up);
        ExpectNear(m->at, c.at);
        // FrameLookAt must clear the identity mark and dirty the frame; syncing afterwards clears
        // the dirty state, so the next case's dirty check is meaningful.
        EXPECT_EQ(m->flags & qfMATRIXIDENTITY, 0u);
        EXPECT_TRUE(QfFrameIsDirty(frame_));
        QfFrameSyncDirty();
    }
}

TEST_F(FrameLookAtTest, ATargetAtThePositionMovesTheFrameAndKeepsItsOrientation) {
    const QfVector3 from{0, 0, 0};
    const QfVector3 to{3, 0, 4};
    FrameLookAt(frame_, &from, &to);
    QfFrameSyncDirty();
    // The copy is taken after a sync, so the exact comparison below is against the orientation the
    // first look-at set.
    const QfMatrix before = *QfFrameGetMatrix(frame_);
    const QfVector3 here{7, 8, 9};
    // A zero-length direction gives no orientation, so only the position may change, and the axes
    // must match bit for bit.
    FrameLookAt(frame_, &here, &here);
    const QfMatrix* m = QfFrameGetMatrix(frame_);
    ExpectNear(m->pos, here);
    ExpectNear(m->right, before.right, 0.0f);
    ExpectNear(m->up, before.up, 0.0f);
    ExpectNear(m->at, before.at, 0.0f);
    EXPECT_TRUE(QfFrameIsDirty(frame_));
    // A fresh frame is the identity; moving it must not keep the identity mark.
    QfFrame* fresh = QfFrameCreate();
    FrameLookAt(fresh, &here, &here);
    EXPECT_EQ(QfFrameGetMatrix(fresh)->flags & qfMATRIXIDENTITY, 0u);
    QfFrameDestroy(fresh);
}

TEST_F(FrameLookAtTest, ATargetStraightAboveOrBelowStillGivesAnOrthonormalFrame) {
    const QfVector3 position{1, 2, 3};
    for (const QfVector3& target : {QfVector3{1, 9, 3}, QfVector3{1, -9, 3}}) {
        // Straight up or down, the look direction is parallel to world up, so their cross product
        // is zero; the checks ask only for the right at and for unit, mutually perpendicular axes.
        FrameLookAt(frame_, &position, &target);
        const QfMatrix* m = QfFrameGetMatrix(frame_);
        ExpectNear(m->at, QfVector3{0, target.y > 0 ? 1.0f : -1.0f, 0});
        EXPECT_NEAR(QfV3Dot(m->right, m->right), 1.0f, 1e-6f);
        EXPECT_NEAR(QfV3Dot(m->up, m->up), 1.0f, 1e-6f);
        EXPECT_NEAR(QfV3Dot(m->right, m->up), 0.0f, 1e-6f);
        EXPECT_NEAR(QfV3Dot(m->right, m->at), 0.0f, 1e-6f);
        EXPECT_NEAR(QfV3Dot(m->up, m->at), 0.0f, 1e-6f);
    }
}

TEST(BuildCrossedQuads, TwelveCornersOfTwoCrossedQuadsAndNothingElse) {
    QfIm3DVertex v[12];
    // Every vertex starts with marker values, so the checks show that only positions are written.
    for (QfIm3DVertex& x : v) x = QfIm3DVertex{-1, -1, -1, 7, 7, 7, 0xDEADBEEF, 5, 6};
    const QfVector3 o{1, 2, 3}, d{0, 0, 1}, u{1, 0, 0}, w{0, 1, 0};
    // Origin o, direction d, quad axes u and w, length 5, half-width 0.5 and base factor 1; the
    // call returns the array it filled.
    EXPECT_EQ(BuildCrossedQuads(v, &o, &d, &u, &w, 5.0f, 0.5f, 1.0f), v);
    // Six corners per quad. The first spreads along u: vertex 0 = o + 0.5u = (1.5, 2, 3), vertex 2
    // = o + 0.5u + 5d = (1.5, 2, 8). The second spreads along w.
    const QfVector3 expected[12] = {
        {1.5f, 2, 3}, {0.5f, 2, 3}, {1.5f, 2, 8}, {0.5f, 2, 3}, {0.5f, 2, 8}, {1.5f, 2, 8},
        {1, 2.5f, 3}, {1, 1.5f, 3}, {1, 2.5f, 8}, {1, 1.5f, 3}, {1, 1.5f, 8}, {1, 2.5f, 8},
    };
    for (int i = 0; i < 12; ++i) {
        ExpectNear(QfVector3{v[i].x, v[i].y, v[i].z}, expected[i]);
        EXPECT_EQ(v[i].nx, 7.0f);
        EXPECT_EQ(v[i].colour, 0xDEADBEEFu);
        EXPECT_EQ(v[i].u, 5.0f);
        EXPECT_EQ(v[i].v, 6.0f);
    }
    // Base factor 0: both quads narrow to the origin.
    BuildCrossedQuads(v, &o, &d, &u, &w, 5.0f, 0.5f, 0.0f);
    // The base corners, those at o's end, collapse onto o, while tip corners such as vertex 2 keep
    // their full width.
    for (int i : {0, 1, 3, 6, 7, 9}) ExpectNear(QfVector3{v[i].x, v[i].y, v[i].z}, o);
    ExpectNear(QfVector3{v[2].x, v[2].y, v[2].z}, QfVector3{1.5f, 2, 8});
}

// One query: a label for failures, the point, the expected nearest point on the triangle and the
// squared distance between them.
struct ClosestCase {
    const char* what;
    QfVector3 point;
    QfVector3 nearest;
    float squaredDistance;
};

TEST(ClosestPointOnTriangle, InsideCornersAndEdgesGiveTheirClosedForms) {
    // A right triangle in the plane y = 0. For example, beyond corner b, (6, 0, -1) goes to (4, 0,
    // 0) at squared distance 4 + 1 = 5.
    const QfVector3 a{0, 0, 0}, b{4, 0, 0}, c{0, 0, 4};
    const ClosestCase cases[] = {
        {"above the inside", {1, 3, 1}, {1, 0, 1}, 9},
        {"below the inside", {1, -2, 2}, {1, 0, 2}, 4},
        {"beyond corner a", {-2, 1, -2}, {0, 0, 0}, 9},
        {"beyond corner b", {6, 0, -1}, {4, 0, 0}, 5},
        {"beyond corner c", {-1, 0, 7}, {0, 0, 4}, 10},
        {"beyond the middle of a-b", {2, 1, -3}, {2, 0, 0}, 10},
        {"beyond the middle of b-c", {3, 2, 3}, {2, 0, 2}, 6},
        {"beyond the middle of c-a", {-1, 0, 1}, {0, 0, 1}, 1},
        {"on edge a-b", {2, 5, 0}, {2, 0, 0}, 25},
    };
    // Each case also runs with the normal flipped, since which way the triangle faces must not
    // change the answer; the nearest point is written back into p.
    for (const QfVector3& n : {QfVector3{0, 1, 0}, QfVector3{0, -1, 0}}) {
        for (const ClosestCase& k : cases) {
            QfVector3 p = k.point;
            EXPECT_NEAR(ClosestPointOnTriangle(&a, &b, &c, &n, &p), k.squaredDistance, 1e-5f) << k.what;
            ExpectNear(p, k.nearest);
        }
    }
}

QfVector3 Nearest(const QfVector3& p, const QfVector3& a, const QfVector3& b, const QfVector3& c);

TEST(ClosestPointOnTriangle, EachWorkingPlaneAndADegenerateEdge) {
    // Triangles facing x and z use the other two coordinates.
    const QfVector3 ax{2, 0, 0}, bx{2, 4, 0}, cx{2, 0, 4}, nx{1, 0, 0};
    QfVector3 p{5, 1, 1};
    // (5, 1, 1) lies 3 in front of the plane x = 2, over the triangle's inside, so it drops
    // straight onto (2, 1, 1).
    EXPECT_NEAR(ClosestPointOnTriangle(&ax, &bx, &cx, &nx, &p), 9.0f, 1e-5f);
    ExpectNear(p, QfVector3{2, 1, 1});
    // (2, -3, 2) lies in the plane but 3 beyond edge a-c (y = 0), so it moves to (2, 0, 2).
    p = QfVector3{2, -3, 2};
    EXPECT_NEAR(ClosestPointOnTriangle(&ax, &bx, &cx, &nx, &p), 9.0f, 1e-5f);
    ExpectNear(p, QfVector3{2, 0, 2});
    const QfVector3 az{0, 0, -1}, bz{3, 0, -1}, cz{0, 3, -1}, nz{0, 0, -1};
    p = QfVector3{1, 1, 2};
    EXPECT_NEAR(ClosestPointOnTriangle(&az, &bz, &cz, &nz, &p), 9.0f, 1e-5f);
    ExpectNear(p, QfVector3{1, 1, -1});
    // Facing mostly x but leaning toward z: still worked in y and z (x and z
    // would flatten the triangle to a line and find no edge crossed).
    const QfVector3 ak{0, 0, 0}, bk{0, 4, 0}, ck{-3, 0, 4}, nk{0.8f, 0, 0.6f};
    p = QfVector3{0.8f * 2 - 3, -2, 0.6f * 2 + 4};  // 2 above corner c, 2 beyond edge a-c
    // The reference Nearest gives the expected foot here, and the tolerance is looser for this
    // tilted case.
    const QfVector3 foot = Nearest(p, ak, bk, ck);
    const QfVector3 away = QfV3Sub(p, foot);
    EXPECT_NEAR(ClosestPointOnTriangle(&ak, &bk, &ck, &nk, &p), QfV3Dot(away, away), 1e-4f);
    ExpectNear(p, foot);
    // b and c the same point: the edge of length 0 gives that point.
    const QfVector3 a{0, 0, 0}, b{4, 0, 0}, n{0, 1, 0};
    p = QfVector3{5, 0, 1};
    // With b = c the edge b-c has length 0; (5, 0, 1) must come back as b itself, at squared
    // distance 1 + 1 = 2.
    EXPECT_NEAR(ClosestPointOnTriangle(&a, &b, &b, &n, &p), 2.0f, 1e-5f);
    ExpectNear(p, b);
}

// The true nearest point (regions of the triangle), for comparison.
QfVector3 Nearest(const QfVector3& p, const QfVector3& a, const QfVector3& b, const QfVector3& c) {
    const QfVector3 ab = QfV3Sub(b, a), ac = QfV3Sub(c, a), ap = QfV3Sub(p, a);
    // Projections of ab and ac onto the point's offsets from each corner decide its region: a
    // corner, an edge or the inside.
    const float d1 = QfV3Dot(ab, ap), d2 = QfV3Dot(ac, ap);
    // Both projections from a are non-positive, so p lies behind both edges leaving a, and a is
    // nearest.
    if (d1 <= 0 && d2 <= 0) return a;
    const QfVector3 bp = QfV3Sub(p, b);
    const float d3 = QfV3Dot(ab, bp), d4 = QfV3Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    // vc is the signed area term for c; when it is non-positive and p projects between a and b,
    // the foot on ab is a + ab · d1 / (d1 - d3).
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return QfV3Add(a, QfV3Scale(ab, d1 / (d1 - d3)));
    const QfVector3 cp = QfV3Sub(p, c);
    const float d5 = QfV3Dot(ab, cp), d6 = QfV3Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return QfV3Add(a, QfV3Scale(ac, d2 / (d2 - d6)));
    const float va = d3 * d6 - d5 * d4;
    // Edge b-c comes last among the edges, using differences of the projections; its parameter is
    // (d4 - d3) / ((d4 - d3) + (d5 - d6)).
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        return QfV3Add(b, QfV3Scale(QfV3Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    }
    // Otherwise p projects inside: va, vb and vc are proportional to the barycentric weights, so
    // dividing by their sum gives a + ab·vb' + ac·vc'.
    const float denom = 1.0f / (va + vb + vc);
    return QfV3Add(a, QfV3Add(QfV3Scale(ab, vb * denom), QfV3Scale(ac, vc * denom)));
}

TEST(ClosestPointOnTriangle, OnAnAcuteTriangleEveryPointGetsTheTrueNearestPoint) {
    const QfVector3 a{0.3f, -0.2f, 0.1f}, b{3.1f, 0.4f, 0.9f}, c{1.2f, 2.9f, -0.4f};
    QfVector3 n = QfV3Cross(QfV3Sub(b, a), QfV3Sub(c, a));
    n = QfV3Scale(n, 1.0f / std::sqrt(QfV3Dot(n, n)));
    // A fixed seed keeps the 2000 points, spread over a cube of side 10 around the triangle, the
    // same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    for (int i = 0; i < 2000; ++i) {
        const QfVector3 given{coordinate(random), coordinate(random), coordinate(random)};
        QfVector3 p = given;
        const float d = ClosestPointOnTriangle(&a, &b, &c, &n, &p);
        const QfVector3 expected = Nearest(given, a, b, c);
        ExpectNear(p, expected, 2e-4f);
        const QfVector3 away = QfV3Sub(given, expected);
        // The squared distance gets a tolerance ten times the point's, since squared distances
        // here reach tens.
        EXPECT_NEAR(d, QfV3Dot(away, away), 2e-3f);
    }
}

}  // namespace
