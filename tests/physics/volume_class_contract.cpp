/*
 * Runs the shared contract that each volume class case is put through. SetUp builds a volume from
 * the case's factory. The tests then set its support point, projection, support feature, bounds
 * and mass answers against one another, and against frame-carried versions computed by this file's
 * own row-vector helpers. Offers skips a check when the class's slot still holds the matching
 * stub, and a case's skip bits drop checks it names as not exact. Tolerances grow with the size of
 * the shape's bounding sphere.
 */
#include "tests/physics/volume_class_contract.h"

#include <cmath>
#include <random>
#include <vector>

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/volume_stubs.h"
#include "tests/physics/reference_frames.h"

namespace qfptest {

// Each instantiated case is named in test output by its own name field.
std::string VolumeContractCaseName(const ::testing::TestParamInfo<VolumeContractCase>& info) {
    return info.param.name;
}

void VolumeClassContract::SetUp() {
    PhysicsEngineTest::SetUp();
    // A fresh volume per test from the case's factory; TearDown destroys it.
    volume_ = GetParam().make();
    ASSERT_NE(volume_, nullptr);
}

void VolumeClassContract::TearDown() {
    if (volume_ != nullptr) QfpVolumeDestroy(volume_);
    PhysicsEngineTest::TearDown();
}

namespace {

// The 26 axis and diagonal directions, then random ones.
std::vector<QfVector3> Directions() {
    // The 26 directions of a 3×3×3 lattice without its centre, each divided by its length; for
    // example, (1, 1, 0) has length √2 and becomes (0.707, 0.707, 0). The 24 random ones are
    // normalised normal samples, which spreads them evenly over the sphere, and the fixed seed
    // keeps the set the same on every run.
    std::vector<QfVector3> out;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            for (int z = -1; z <= 1; ++z) {
                if (x == 0 && y == 0 && z == 0) continue;
                const float n = std::sqrt(static_cast<float>(x * x + y * y + z * z));
                out.push_back({x / n, y / n, z / n});
            }
    std::mt19937 random(104);
    std::normal_distribution<float> normal;
    for (int k = 0; k < 24; ++k) {
        QfVector3 d{normal(random), normal(random), normal(random)};
        out.push_back(QfV3Scale(d, 1 / std::sqrt(QfV3Dot(d, d))));
    }
    return out;
}

std::vector<QfMatrix> Frames() {
    QfMatrix identity{};
    QfMatrixSetIdentity(&identity);
    // A pure translation by (3, -2, 5). Its flags are assigned outright rather than kept from the
    // identity copy.
    QfMatrix moved = identity;
    moved.pos = {3, -2, 5};
    moved.flags = qfMATRIXORTHONORMAL;
    return {identity, moved, FrameOfQuaternion(0.3f, -0.5f, 0.2f, 0.8f, {1, 2, -3}),
            FrameOfQuaternion(0, 1, 0, 0, {-4, 0.5f, 2}), FrameOfQuaternion(-0.7f, 0.1f, 0.6f, 0.2f, {0, 0, 0})};
}

// Independent of the engine's kernels: the row-vector transforms.
QfVector3 Carry(const QfMatrix& m, const QfVector3& p) {
    // Uses the row-vector convention: p.x, p.y and p.z scale the right, up and at rows, then pos
    // is added. With the moved frame, (1, 0, 0) goes to (4, -2, 5).
    return QfV3Add(QfV3Add(QfV3Add(QfV3Scale(m.right, p.x), QfV3Scale(m.up, p.y)), QfV3Scale(m.at, p.z)), m.pos);
}
QfVector3 Turn(const QfMatrix& m, const QfVector3& v) {
    // As Carry without the translation, for directions and normals.
    return QfV3Add(QfV3Add(QfV3Scale(m.right, v.x), QfV3Scale(m.up, v.y)), QfV3Scale(m.at, v.z));
}
// Dots d with each row, taking a parent-space direction into the frame's axes; for an orthonormal
// frame, Turn of the result gives d back.
QfVector3 Into(const QfMatrix& m, const QfVector3& d) { return {QfV3Dot(m.right, d), QfV3Dot(m.up, d), QfV3Dot(m.at, d)}; }

// Why a case's table entry leaves out the support checks.
const char* SupportSkipped() {
    return "the case's support point is not exact (a plane's lies at the float limit, a cylinder's falls "
           "short of its projection by up to 0.02 (h + R)); its own test file checks what holds instead";
}

// A slot counts as answered unless its class field is the matching stub. Slots 1, 3, 4, 5 and 7
// are the sphere, box, support point, support feature and projection, and any other slot is taken
// as answered.
bool Offers(const QfpVolumeClass* c, int slot) {
    switch (slot) {
    case 1: return c->boundingSphere != QfpVolumeStubBoundingSphereNone;
    case 3: return c->boundingBox != QfpVolumeStubBBoxNone;
    case 4: return c->supportPoint != QfpVolumeStubSupportPointNone;
    case 5: return c->supportFeature != QfpVolumeStubSupportFeatureNone;
    case 7: return c->projection != QfpVolumeStubProjectionZero;
    default: return true;
    }
}

// The frame that places the core in the volume's parent space, or null.
const QfMatrix* OwnFrame(const QfpVolume* v) {
    // Null when the class already works in parent space or the frame is flagged identity, so the
    // support call then gets no frame.
    const bool skipped = (v->volumeClass->flags & qfpVOLUMECLASSPARENTSPACE) || (v->frame.flags & qfMATRIXIDENTITY);
    return skipped ? nullptr : &v->frame;
}

// Tolerance scaled by the size of the shape.
float Tolerance(QfpVolume* v) {
    // The size is 1 plus the sphere's radius plus the centre's distance from the origin. A radius
    // of 3 centred at (0, 4, 0) gives 8 and a tolerance of 1.6e-4; with no sphere the size stays
    // 1.
    QfpSphere s{};
    float size = 1;
    if (QfpVolumeGetBoundingSphere(v, nullptr, &s) != nullptr) {
        size += std::fabs(s.radius) + std::sqrt(QfV3Dot(s.centre, s.centre));
    }
    return 2e-5f * size;
}

void ExpectNear(const QfVector3& a, const QfVector3& b, float tol, const char* what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

} // namespace

TEST_P(VolumeClassContract, SupportPointMeetsTheEndsOfTheProjection) {
    const QfpVolumeClass* c = volume_->volumeClass;
    if (!Offers(c, 4)) GTEST_SKIP() << "the class answers no support point";
    if (!Offers(c, 7)) GTEST_SKIP() << "the class answers no projection";
    if (GetParam().skip & qfpCONTRACTSKIPSUPPORT) GTEST_SKIP() << SupportSkipped();
    const float tol = Tolerance(volume_);
    // Along each direction d, the support point's dot with d must equal the projection's upper
    // end, and the support point along -d must give its lower end.
    for (const QfVector3& d : Directions()) {
        QfVector3 high{}, low{};
        const QfVector3 back = QfV3Negate(d);
        ASSERT_NE(QfpVolumeGetSupportPoint(volume_, nullptr, &d, &high), nullptr);
        ASSERT_NE(QfpVolumeGetSupportPoint(volume_, nullptr, &back, &low), nullptr);
        float lower = 0, upper = 0;
        ASSERT_NE(QfpVolumeGetProjection(volume_, nullptr, &d, &lower, &upper), 0);
        EXPECT_NEAR(upper, QfV3Dot(d, high), tol) << d.x << " " << d.y << " " << d.z;
        EXPECT_NEAR(lower, QfV3Dot(d, low), tol) << d.x << " " << d.y << " " << d.z;
        // The interval must not be reversed by more than the tolerance.
        EXPECT_LE(lower, upper + tol);
    }
}

TEST_P(VolumeClassContract, SupportFeatureOffsetIsItsNormalDottedWithItsFirstPoint) {
    const QfpVolumeClass* c = volume_->volumeClass;
    if (!Offers(c, 5)) GTEST_SKIP() << "the class answers no support feature";
    const float tol = Tolerance(volume_);
    // Classes with their own point limit write into the feature's inline buffer of
    // qfpSUPPORTFEATUREPOINTS; the others get a 64-entry external buffer.
    const bool ownPoints = c->maxFeaturePoints != qfpVOLUMEFEATURESBYSUPPORT;
    const std::int32_t capacity = ownPoints ? qfpSUPPORTFEATUREPOINTS : 64;
    std::vector<QfpVector4> large(64);
    for (const QfVector3& d : Directions()) {
        // Both winding orders are tried.
        for (std::int32_t ccw = 0; ccw <= 1; ++ccw) {
            QfpSupportFeature f{};
            f.points = ownPoints ? f.buffer : large.data();
            ASSERT_EQ(QfpVolumeGetSupportFeature(volume_, nullptr, ccw, &d, &f), &f);
            ASSERT_LE(f.count, capacity);
            if (ownPoints) {
                EXPECT_LE(f.count, c->maxFeaturePoints);
            }
            // An empty feature has no first point to check against.
            if (f.count == 0) continue;
            if (c->flags & qfpVOLUMECLASSTRIANGLE) {
                // A triangle's offset is its support value along d.
                float best = QfV3Dot(d, f.points[0].v);
                for (int i = 1; i < f.count; ++i) best = std::fmax(best, QfV3Dot(d, f.points[i].v));
                EXPECT_NEAR(f.offset, best, tol);
            } else {
                EXPECT_NEAR(f.offset, QfV3Dot(f.normal, f.points[0].v), tol);
            }
            EXPECT_NEAR(QfV3Dot(f.normal, f.normal), 1.0f, 1e-4f);
        }
    }
}

TEST_P(VolumeClassContract, BoundsHoldTheRoundedSupportPoints) {
    const QfpVolumeClass* c = volume_->volumeClass;
    if (!Offers(c, 4)) GTEST_SKIP() << "the class answers no support point";
    if (GetParam().skip & qfpCONTRACTSKIPSUPPORT) GTEST_SKIP() << SupportSkipped();
    const bool box = Offers(c, 3) && !(GetParam().skip & qfpCONTRACTSKIPBOX);
    const bool sphere = Offers(c, 1) && !(GetParam().skip & qfpCONTRACTSKIPSPHERE);
    if (!box && !sphere) {
        GTEST_SKIP() << "neither bound is kept: the class answers none, or its case names both as unbounded "
                        "or not tight (an unbounded plane has no finite box or sphere)";
    }
    const float tol = Tolerance(volume_);
    const QfMatrix* own = OwnFrame(volume_);
    std::vector<QfMatrix> parents = Frames();
    // k = 0 runs with no parent frame, and each later k uses the next frame from Frames.
    for (size_t k = 0; k <= parents.size(); ++k) {
        const QfMatrix* parent = k == 0 ? nullptr : &parents[k - 1];
        QfpBoundingBox bounds{};
        QfpSphere ball{};
        if (box) {
            ASSERT_NE(QfpVolumeGetBBox(volume_, parent, 1, &bounds), nullptr);
        }
        if (sphere) {
            ASSERT_NE(QfpVolumeGetBoundingSphere(volume_, parent, &ball), nullptr);
        }
        for (const QfVector3& d : Directions()) {
            // The support point in the volume's parent space, then placed.
            const QfVector3 local = parent ? Into(*parent, d) : d;
            QfVector3 p{};
            ASSERT_NE(QfpVolumeGetSupportPoint(volume_, own, &local, &p), nullptr);
            if (parent) p = Carry(*parent, p);
            // The rounded surface lies one radius further along d than the core's support point.
            p = QfV3Add(p, QfV3Scale(d, volume_->radius));
            if (box) {
                EXPECT_LE(p.x, bounds.upper.x + tol) << k;
                EXPECT_LE(p.y, bounds.upper.y + tol) << k;
                EXPECT_LE(p.z, bounds.upper.z + tol) << k;
                EXPECT_GE(p.x, bounds.lower.x - tol) << k;
                EXPECT_GE(p.y, bounds.lower.y - tol) << k;
                EXPECT_GE(p.z, bounds.lower.z - tol) << k;
            }
            if (sphere) {
                const QfVector3 off = QfV3Sub(p, ball.centre);
                EXPECT_LE(std::sqrt(QfV3Dot(off, off)), ball.radius + tol) << k;
            }
        }
    }
}

TEST_P(VolumeClassContract, FramedAnswersAreTheUnframedAnswersCarriedByTheFrame) {
    const QfpVolumeClass* c = volume_->volumeClass;
    // Ten times looser than elsewhere, because each comparison here sets an engine-framed answer
    // against one carried by the helpers.
    const float tol = Tolerance(volume_) * 10;
    const bool support = Offers(c, 4) && !(GetParam().skip & qfpCONTRACTSKIPSUPPORT);
    for (const QfMatrix& frame : Frames()) {
        for (const QfVector3& d : Directions()) {
            // The direction as seen from inside the frame, so the unframed query asks the same
            // question.
            const QfVector3 local = Into(frame, d);
            if (support) {
                QfVector3 framed{}, plain{};
                ASSERT_NE(QfpVolumeGetSupportPoint(volume_, &frame, &d, &framed), nullptr);
                ASSERT_NE(QfpVolumeGetSupportPoint(volume_, nullptr, &local, &plain), nullptr);
                ExpectNear(framed, Carry(frame, plain), tol, "support point");
            }
            if (support && Offers(c, 7)) {
                float fl = 0, fu = 0, pl = 0, pu = 0;
                ASSERT_NE(QfpVolumeGetProjection(volume_, &frame, &d, &fl, &fu), 0);
                ASSERT_NE(QfpVolumeGetProjection(volume_, nullptr, &local, &pl, &pu), 0);
                // Projections shift by the frame's offset along d; for the moved frame and d = (0,
                // 0, 1), both ends rise by 5.
                const float shift = QfV3Dot(frame.pos, d);
                EXPECT_NEAR(fl, pl + shift, tol);
                EXPECT_NEAR(fu, pu + shift, tol);
            }
            // Only classes that fill the inline buffer are compared; the others need an external
            // one.
            if (Offers(c, 5) && c->maxFeaturePoints != qfpVOLUMEFEATURESBYSUPPORT) {
                QfpSupportFeature framed{}, plain{};
                framed.points = framed.buffer;
                plain.points = plain.buffer;
                ASSERT_NE(QfpVolumeGetSupportFeature(volume_, &frame, 1, &d, &framed), nullptr);
                ASSERT_NE(QfpVolumeGetSupportFeature(volume_, nullptr, 1, &local, &plain), nullptr);
                ASSERT_EQ(framed.count, plain.count);
                ExpectNear(framed.normal, Turn(frame, plain.normal), tol, "feature normal");
                for (int i = 0; i < plain.count; ++i) {
                    ExpectNear(framed.points[i].v, Carry(frame, plain.points[i].v), tol, "feature point");
                }
                // With no points, the offset is checked against the frame's origin instead.
                const QfVector3& on = plain.count > 0 ? framed.points[0].v : frame.pos;
                EXPECT_NEAR(framed.offset, QfV3Dot(framed.normal, on), tol);
            }
        }
        if (Offers(c, 1) && !(GetParam().skip & qfpCONTRACTSKIPSPHERE)) {
            QfpSphere framed{}, plain{};
            ASSERT_NE(QfpVolumeGetBoundingSphere(volume_, &frame, &framed), nullptr);
            ASSERT_NE(QfpVolumeGetBoundingSphere(volume_, nullptr, &plain), nullptr);
            ExpectNear(framed.centre, Carry(frame, plain.centre), tol, "sphere centre");
            // The radius must come out unchanged by the frame.
            EXPECT_NEAR(framed.radius, plain.radius, tol);
        }
    }
}

TEST_P(VolumeClassContract, MassPropertiesAreFiniteWithUnitAxes) {
    QfpMassProps props{};
    QfVector3 centre{};
    // Runs for every class, stub or not: the size must be finite and non-negative, the centre
    // finite and the moments non-negative.
    const float size = QfpVolumeGetMassProperties(volume_, &props, &centre);
    EXPECT_TRUE(std::isfinite(size));
    EXPECT_GE(size, 0.0f);
    EXPECT_TRUE(std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(centre.z));
    EXPECT_GE(props.moments.x, 0.0f);
    EXPECT_GE(props.moments.y, 0.0f);
    EXPECT_GE(props.moments.z, 0.0f);
    const QfQuat& q = props.axes;
    // The frame's quaternion comes through the table square root.
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 2e-3f);
}

} // namespace qfptest
