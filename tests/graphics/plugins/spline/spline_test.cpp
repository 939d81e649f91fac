// Splines: the fitting matrices and closed-spline weights against their
// definitions, interpolation through the given points, evaluation modes and
// parameters, the refusals, and the spline chunk (writer, reader, file,
// truncations and allocation failures).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/plugins/spline/spline.h"
#include "tests/graphics/core/temp_drive.h"
#include "tests/graphics/plugins/committed_seeds.h"
#include "tests/graphics/plugins/scene_engine.h"
#include "tools/scene_writer/scene_writers.h"

namespace {

using qfscene::Bytes;
using qfscene::ChunkWriter;

// Fixture for the spline plug-in on top of the scene engine; its helpers make distinct point sets,
// evaluate with an untouched-output check, and build, write and read spline chunks for the tests
// below.
class SplineTest : public qftest::SceneEngine {
protected:
    // Attaching the spline plug-in must succeed; an ASSERT here stops the fixture before any test
    // body runs against a missing plug-in.
    void RegisterMorePlugins() override { ASSERT_TRUE(QfSplinePluginAttach()); }

    // n points on a bumpy curve, no two alike.
    static std::vector<QfVector3> Points(int32_t n) {
        // x = 2f + sin f rises by at least 1 per step, because sin changes by at most 1 when f
        // moves by 1, so no two points coincide; for example, i = 0 gives (0, 3, -1).
        std::vector<QfVector3> p;
        for (int32_t i = 0; i < n; ++i) {
            const float f = static_cast<float>(i);
            p.push_back({f * 2.0f + std::sin(f), std::cos(1.3f * f) * 3.0f, f * f * 0.25f - 1.0f});
        }
        return p;
    }

    // The output starts at -99 in each component, so a call that returns without writing is
    // visible; evaluate must hand back the same out pointer, and the value is returned even when
    // that expectation fails.
    static QfVector3 At(const QfSpline* spline, float t, int32_t mode = qfSPLINEPATHLINEAR, QfVector3* tangent = nullptr) {
        QfVector3 p{-99, -99, -99};
        EXPECT_EQ(QfSplineEvaluate(spline, mode, t, &p, tangent), &p);
        return p;
    }

    // Compares component by component with one tolerance, tagging each failure with the given
    // label so loop cases can be told apart.
    static void ExpectNear(const QfVector3& a, const QfVector3& b, float tolerance, const std::string& what) {
        EXPECT_NEAR(a.x, b.x, tolerance) << what;
        EXPECT_NEAR(a.y, b.y, tolerance) << what;
        EXPECT_NEAR(a.z, b.z, tolerance) << what;
    }

    // Serialises through the scene writer into a fresh ChunkWriter; a false return is recorded,
    // and whatever bytes were written are still returned.
    static Bytes Written(const QfSpline* spline) {
        ChunkWriter out;
        EXPECT_TRUE(qfscene::WriteSpline(out, spline));
        return out.Take();
    }

    // Feeds the bytes to the fixture's chunk reader for the spline chunk id, with
    // QfSplineStreamRead as the body reader.
    static QfSpline* Read(const Bytes& bytes) {
        return ReadChunk(bytes, qfCHUNKSPLINE, [](QfStream* s) { return QfSplineStreamRead(s); });
    }

    // A spline chunk with the fields given directly.
    static Bytes Chunk(const char* name, int32_t n, int32_t kind, const std::vector<QfVector3>& points,
                       uint32_t stamp = ChunkWriter::Stamp()) {
        // Fields are laid out in stream order: header with the given stamp, the name padded to
        // qfSPLINENAMELENGTH, count, kind, then x, y, z floats per point; the count is not tied to
        // the points, so mismatched chunks can be made.
        ChunkWriter out;
        out.Begin(qfCHUNKSPLINE, stamp).Text(name, qfSPLINENAMELENGTH).I32(n).I32(kind);
        for (const QfVector3& p : points) out.F32(p.x).F32(p.y).F32(p.z);
        out.End();
        return out.Take();
    }
};

// 6 x the inverse of the order-m matrix with 4 on the diagonal, 1 beside it,
// and 2 in the first row's second and the last row's second-to-last column,
// by Gauss-Jordan elimination in double.
std::vector<double> SixTimesInverse(int32_t m) {
    // Both matrices are row-major m x m; inv starts as zeros and becomes the identity below, then
    // receives every row operation applied to a.
    std::vector<double> a(static_cast<size_t>(m * m), 0.0);
    std::vector<double> inv(static_cast<size_t>(m * m), 0.0);
    auto A = [&](int32_t r, int32_t c) -> double& { return a[static_cast<size_t>(r * m + c)]; };
    auto I = [&](int32_t r, int32_t c) -> double& { return inv[static_cast<size_t>(r * m + c)]; };
    // Interior rows are 1, 4, 1 around the diagonal; the two end rows are overwritten next.
    for (int32_t i = 0; i < m; ++i) {
        A(i, i) = 4;
        if (i > 0) A(i, i - 1) = 1;
        if (i + 1 < m) A(i, i + 1) = 1;
        I(i, i) = 1;
    }
    // The end rows get 2 beside the diagonal, giving 4, 2 in the first row and 2, 4 in the last;
    // for m = 4 the first row is 4, 2, 0, 0.
    A(0, 1) = 2;
    A(m - 1, m - 2) = 2;
    // No row swaps are made: every row has 4 against at most 2 elsewhere, so the matrix is
    // strictly diagonally dominant and each pivot stays nonzero during elimination.
    for (int32_t col = 0; col < m; ++col) {
        const double pivot = A(col, col);
        for (int32_t c = 0; c < m; ++c) {
            A(col, c) /= pivot;
            I(col, c) /= pivot;
        }
        for (int32_t r = 0; r < m; ++r) {
            if (r == col) continue;
            const double f = A(r, col);
            for (int32_t c = 0; c < m; ++c) {
                A(r, c) -= f * A(col, c);
                I(r, c) -= f * I(col, c);
            }
        }
    }
    // Scaling by 6 matches the fitting matrices, which are compared as six times the inverse.
    for (double& v : inv) v *= 6;
    return inv;
}

// Each order in the supported range is checked entry by entry; the tolerance is 1e-6 absolute for
// small entries and relative for entries larger than 1.
TEST_F(SplineTest, EveryFittingMatrixIsSixTimesTheInverseOfTheEndSlopeMatrix) {
    for (int32_t m = qfSPLINEMINORDER; m <= qfSPLINEMAXORDER; ++m) {
        const float* matrix = QfSplineFittingMatrix(m);
        ASSERT_NE(matrix, nullptr) << m;
        const std::vector<double> expected = SixTimesInverse(m);
        for (int32_t i = 0; i < m * m; ++i) {
            EXPECT_NEAR(matrix[i], expected[static_cast<size_t>(i)], 1e-6 * std::max(1.0, std::fabs(expected[static_cast<size_t>(i)])))
                << "order " << m << " row " << i / m << " column " << i % m;
        }
    }
    // Exact first row for order 4: (26, -14, 4, -1) / 90 times the columns of 4,2,0,0 / 1,4,1,0 /
    // 0,1,4,1 / 0,0,2,4 gives 1, 0, 0, 0, and the 6 factor turns /90 into /15.
    const float* m4 = QfSplineFittingMatrix(4);
    EXPECT_FLOAT_EQ(m4[0], 26.0f / 15);
    EXPECT_FLOAT_EQ(m4[1], -14.0f / 15);
    EXPECT_FLOAT_EQ(m4[2], 4.0f / 15);
    EXPECT_FLOAT_EQ(m4[3], -1.0f / 15);
    // Orders just outside the range, 3 and 11, give no matrix.
    EXPECT_EQ(QfSplineFittingMatrix(3), nullptr);
    EXPECT_EQ(QfSplineFittingMatrix(11), nullptr);
}

// Index i stands for b = i / 256, and index 256 is read, so the tables cover b = 1 as well; at i =
// 128 the four basis weights are 1/48, 23/48, 23/48 and 1/48, summing to 1.
TEST_F(SplineTest, WeightTablesHoldTheBasisAndItsDerivative) {
    for (int32_t i : {0, 1, 77, 128, 255, 256}) {
        const double b = i / 256.0;
        const double c = 1 - b;
        // The first four are the cubic B-spline basis weights, and the last four are their
        // derivatives with respect to b; for example, d/db of c³/6 is -c²/2.
        const std::array<double, 8> expected{c * c * c / 6,
                                             (3 * b * b * b - 6 * b * b + 4) / 6,
                                             (-3 * b * b * b + 3 * b * b + 3 * b + 1) / 6,
                                             b * b * b / 6,
                                             -c * c / 2,
                                             (3 * b * b - 4 * b) / 2,
                                             (-3 * b * b + 2 * b + 1) / 2,
                                             b * b / 2};
        // Entry t of expected pairs with table t, so table order must be the four weights, then
        // the four derivatives.
        for (int32_t t = 0; t < qfSPLINETABLECOUNT; ++t) {
            EXPECT_NEAR(QfSplineTable(t)[i], expected[static_cast<size_t>(t)], 1e-6) << "table " << t << " entry " << i;
        }
    }
}

// The closed-spline weights (offset from i, numerator, denominator) for
// orders 3 to 10.
struct ClosedWeights {
    // Order, which is also the number of points in the closed spline.
    int32_t m;
    // One entry per offset: offset from the point, numerator, denominator.
    std::vector<std::array<int32_t, 3>> weights;
};

// Each row is one row of six times the inverse of the cyclic matrix with 4 on the diagonal and 1
// on each side; for order 3, 4·5/3 − 1/3 − 1/3 = 6, and 5/3 − 4/3 − 1/3 = 0, so every row sums to
// 1.
const std::vector<ClosedWeights> kClosedWeights = {
    {3, {{-1, -1, 3}, {0, 5, 3}, {1, -1, 3}}},
    {4, {{-1, -1, 2}, {0, 7, 4}, {1, -1, 2}, {2, 1, 4}}},
    {5, {{-2, 1, 11}, {-1, -5, 11}, {0, 19, 11}, {1, -5, 11}, {2, 1, 11}}},
    {6, {{-2, 2, 15}, {-1, -7, 15}, {0, 26, 15}, {1, -7, 15}, {2, 2, 15}, {3, -1, 15}}},
    {7, {{-3, -1, 41}, {-2, 5, 41}, {-1, -19, 41}, {0, 71, 41}, {1, -19, 41}, {2, 5, 41}, {3, -1, 41}}},
    {8, {{-3, -1, 28}, {-2, 1, 8}, {-1, -13, 28}, {0, 97, 56}, {1, -13, 28}, {2, 1, 8}, {3, -1, 28}, {4, 1, 56}}},
    {9,
     {{-4, 1, 153}, {-3, -5, 153}, {-2, 19, 153}, {-1, -71, 153}, {0, 265, 153}, {1, -71, 153}, {2, 19, 153},
      {3, -5, 153}, {4, 1, 153}}},
    {10,
     {{-4, 2, 209}, {-3, -7, 209}, {-2, 26, 209}, {-1, -97, 209}, {0, 362, 209}, {1, -97, 209}, {2, 26, 209},
      {3, -7, 209}, {4, 2, 209}, {5, -1, 209}}},
};

// Each order builds a closed spline from one unit point among zeros, so every control point's x
// equals one weight.
TEST_F(SplineTest, ClosedSplineControlPointsUseTheWeightTable) {
    for (const ClosedWeights& row : kClosedWeights) {
        // One point at x = 1, the rest at 0: control point C(i+1) then holds
        // the weight of the offset that reaches point 0 from point i.
        std::vector<QfVector3> p(static_cast<size_t>(row.m), QfVector3{0, 0, 0});
        p[0].x = 1;
        QfSpline* spline = QfSplineCreate(row.m, qfSPLINECLOSED, p.data());
        ASSERT_NE(spline, nullptr) << row.m;
        // A closed spline of m points keeps m + 3 control points.
        ASSERT_EQ(spline->numControlPoints, row.m + 3);
        double sum = 0;
        for (const auto& [offset, numerator, denominator] : row.weights) {
            // Maps the offset to the point that reaches point 0 with it, kept non-negative; for m
            // = 5 and offset 2, ((-2) % 5 + 5) % 5 = 3, and 3 + 2 ≡ 0.
            const int32_t i = ((-offset) % row.m + row.m) % row.m;
            const double w = static_cast<double>(numerator) / denominator;
            EXPECT_NEAR(spline->controlPoints[i + 1].x, w, 1e-6) << "order " << row.m << " offset " << offset;
            sum += w;
        }
        // The weights of one row must sum to 1, so a constant point set reproduces itself.
        EXPECT_NEAR(sum, 1.0, 1e-12) << row.m;
        const QfVector3* c = spline->controlPoints;
        // The three extra control points repeat C(m), C(1) and C(2) at the ends, so a segment
        // across the seam reads consecutive entries; these are exact copies, hence exact equality.
        EXPECT_EQ(c[0].x, c[row.m].x);
        EXPECT_EQ(c[row.m + 1].x, c[1].x);
        EXPECT_EQ(c[row.m + 2].x, c[2].x);
        QfSplineDestroy(spline);
    }
}

// Open splines start at 4 points and closed ones at 3, the smallest counts creation accepts.
TEST_F(SplineTest, CurvesPassThroughTheirPointsAtEvenParameters) {
    for (int32_t kind : {qfSPLINEOPEN, qfSPLINECLOSED}) {
        for (int32_t n = kind == qfSPLINEOPEN ? 4 : 3; n <= 10; ++n) {
            const std::vector<QfVector3> p = Points(n);
            QfSpline* spline = QfSplineCreate(n, kind, p.data());
            ASSERT_NE(spline, nullptr);
            // An open spline has n − 1 segments and a closed one has n; for n = 5 open, point 2
            // sits at t = 2/4 = 0.5.
            const int32_t segments = kind == qfSPLINEOPEN ? n - 1 : n;
            for (int32_t i = 0; i < n; ++i) {
                const float t = static_cast<float>(i) / static_cast<float>(segments);
                ExpectNear(At(spline, t), p[static_cast<size_t>(i)], 2e-4f,
                           "kind " + std::to_string(kind) + " n " + std::to_string(n) + " i " + std::to_string(i));
            }
            // A closed curve must also come back to point 0 at t = 1.
            if (kind == qfSPLINECLOSED) ExpectNear(At(spline, 1.0f), p[0], 2e-4f, "closed end, n " + std::to_string(n));
            QfSplineDestroy(spline);
        }
    }
}

// Seven open points give six segments with joints at j / 6 for j = 1 to 5.
TEST_F(SplineTest, JointsJoinTheirSegmentsInPositionAndSlope) {
    const std::vector<QfVector3> p = Points(7);
    QfSpline* spline = QfSplineCreate(7, qfSPLINEOPEN, p.data());
    ASSERT_NE(spline, nullptr);
    const QfVector3* c = spline->controlPoints;
    for (int32_t j = 1; j < 6; ++j) {
        // At a joint b = 0 of segment j: (C_j + 4 C_j+1 + C_j+2) / 6, slope
        // along C_j+2 - C_j.
        const QfVector3 expected{(c[j].x + 4 * c[j + 1].x + c[j + 2].x) / 6, (c[j].y + 4 * c[j + 1].y + c[j + 2].y) / 6,
                                 (c[j].z + 4 * c[j + 1].z + c[j + 2].z) / 6};
        QfVector3 tangent{};
        // The tangent is compared as a unit vector, so it is normalised before being returned.
        ExpectNear(At(spline, static_cast<float>(j) / 6.0f, qfSPLINEPATHLINEAR, &tangent), expected, 2e-4f, "joint");
        QfVector3 slope{c[j + 2].x - c[j].x, c[j + 2].y - c[j].y, c[j + 2].z - c[j].z};
        const float length = std::sqrt(slope.x * slope.x + slope.y * slope.y + slope.z * slope.z);
        // The slope direction at a joint is C(j+2) − C(j); the tolerance is looser than for
        // positions.
        ExpectNear(tangent, {slope.x / length, slope.y / length, slope.z / length}, 2e-3f, "joint tangent");
        // Just before the joint, the end of segment j - 1 is the same point.
        ExpectNear(At(spline, static_cast<float>(j) / 6.0f - 1e-6f), expected, 1e-3f, "left of joint");
    }
    QfSplineDestroy(spline);
}

// At t = 0 and t = 1 the tangent must be exactly (0, 1, 0), bit for bit, while an interior tangent
// must have unit length.
TEST_F(SplineTest, OpenSplinesStartAndEndWithZeroSlope) {
    const std::vector<QfVector3> p = Points(5);
    QfSpline* spline = QfSplineCreate(5, qfSPLINEOPEN, p.data());
    ASSERT_NE(spline, nullptr);
    for (float t : {0.0f, 1.0f}) {
        QfVector3 tangent{};
        At(spline, t, qfSPLINEPATHLINEAR, &tangent);
        EXPECT_EQ(tangent.x, 0.0f) << t;
        EXPECT_EQ(tangent.y, 1.0f) << t;
        EXPECT_EQ(tangent.z, 0.0f) << t;
    }
    QfVector3 tangent{};
    At(spline, 0.4f, qfSPLINEPATHLINEAR, &tangent);
    EXPECT_NEAR(std::sqrt(tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z), 1.0f, 2e-3f);
    QfSplineDestroy(spline);
}

TEST_F(SplineTest, EasedModeMapsTheParameterThroughTheEaseCurve) {
    const std::vector<QfVector3> p = Points(6);
    QfSpline* spline = QfSplineCreate(6, qfSPLINEOPEN, p.data());
    ASSERT_NE(spline, nullptr);
    // The pairs fit 2t² up to one half and 1 − 2(1 − t)² above it: 0.25 → 0.125, 0.75 → 0.875, 0.1
    // → 0.02.
    const std::array<std::array<float, 2>, 6> ease{{{0, 0}, {0.25f, 0.125f}, {0.5f, 0.5f}, {0.75f, 0.875f}, {1, 1}, {0.1f, 0.02f}}};
    for (const auto& [t, eased] : ease) {
        const QfVector3 a = At(spline, t, qfSPLINEPATHEASED);
        const QfVector3 b = At(spline, eased);
        ExpectNear(a, b, 1e-6f, "ease " + std::to_string(t));
    }
    QfSplineDestroy(spline);
}

// For both kinds, −t must give exactly the point at t, with zero tolerance.
TEST_F(SplineTest, NegativeParametersMirrorAndClosedSplinesWrap) {
    for (int32_t kind : {qfSPLINEOPEN, qfSPLINECLOSED}) {
        const std::vector<QfVector3> p = Points(8);
        QfSpline* spline = QfSplineCreate(8, kind, p.data());
        ASSERT_NE(spline, nullptr);
        ExpectNear(At(spline, -0.3f), At(spline, 0.3f), 0.0f, "mirror");
        if (kind == qfSPLINECLOSED) {
            // Closed splines wrap by whole periods: 1.25 gives 0.25, and −3.5 gives 0.5 whether it
            // is mirrored to 3.5 and wrapped or wrapped directly.
            ExpectNear(At(spline, 1.25f), At(spline, 0.25f), 1e-5f, "wrap");
            ExpectNear(At(spline, -3.5f), At(spline, 0.5f), 1e-5f, "wrap negative");
        }
        QfSplineDestroy(spline);
    }
}

// Parameters at or beyond 1, including infinity and the float just below 1, must all land at the
// end point, which lies within 0.1 of the last given point.
TEST_F(SplineTest, ParametersBeyondTheLastSegmentStayOnTheCurve) {
    // Many points, so that a parameter just below 1 rounds onto the last
    // joint: every read must stay among the control points (ASan watches).
    const std::vector<QfVector3> p = Points(1000);
    QfSpline* spline = QfSplineCreate(1000, qfSPLINEOPEN, p.data());
    ASSERT_NE(spline, nullptr);
    const QfVector3 end = At(spline, 1.0f);
    const QfVector3 start = At(spline, 0.0f);
    ExpectNear(end, p.back(), 0.1f, "end");
    for (float t : {1.5f, 7.0f, std::numeric_limits<float>::infinity(), std::nextafter(1.0f, 0.0f)}) {
        ExpectNear(At(spline, t), end, 0.1f, "linear " + std::to_string(t));
    }
    // Eased past 1 + 1/sqrt(2) the parameter would go negative.
    ExpectNear(At(spline, 2.0f, qfSPLINEPATHEASED), start, 0.0f, "eased 2");
    // A NaN parameter must also give exactly the start point.
    ExpectNear(At(spline, std::numeric_limits<float>::quiet_NaN()), start, 0.0f, "not a number");
    QfSplineDestroy(spline);
    const std::vector<QfVector3> q = Points(5);
    QfSpline* closed = QfSplineCreate(5, qfSPLINECLOSED, q.data());
    ASSERT_NE(closed, nullptr);
    // For a closed spline, infinity must give exactly the point at 0.
    ExpectNear(At(closed, std::numeric_limits<float>::infinity()), At(closed, 0.0f), 0.0f, "closed infinity");
    QfSplineDestroy(closed);
}

// With equal points, every control point equals that point and the weights sum to 1, so all 21
// samples stay put.
TEST_F(SplineTest, ClosedSplineOfEqualPointsStaysAtThatPoint) {
    const std::vector<QfVector3> p(3, QfVector3{1.5f, -2.0f, 4.0f});
    QfSpline* spline = QfSplineCreate(3, qfSPLINECLOSED, p.data());
    ASSERT_NE(spline, nullptr);
    for (int32_t i = 0; i <= 20; ++i) ExpectNear(At(spline, i / 20.0f), p[0], 1e-5f, "t " + std::to_string(i));
    QfSplineDestroy(spline);
}

// One refused call: count, kind, whether the points are null, and the plug-in id and code of the
// expected error.
struct Refusal {
    int32_t n;
    int32_t kind;
    bool nullPoints;
    int32_t pluginId;
    uint32_t code;
};

TEST_F(SplineTest, CreationRefusesBadKindsAndPointCounts) {
    const std::vector<QfVector3> p = Points(4);
    // Bad kinds are reported under the spline plug-in's id and code; bad counts and null points
    // are reported under id 0 with the general bad-argument code.
    const std::vector<Refusal> refusals = {
        {4, 3, false, qfSPLINEPLUGINID, qfERRSPLINEBADARGUMENT},
        {4, 0, false, qfSPLINEPLUGINID, qfERRSPLINEBADARGUMENT},
        {3, qfSPLINEOPEN, false, 0, qfERRBADARGUMENT},
        {2, qfSPLINECLOSED, false, 0, qfERRBADARGUMENT},
        {-1, qfSPLINEOPEN, false, 0, qfERRBADARGUMENT},
        {INT32_MIN, qfSPLINECLOSED, false, 0, qfERRBADARGUMENT},
        {INT32_MAX, qfSPLINEOPEN, false, 0, qfERRBADARGUMENT},
        {qfSPLINEMAXPOINTS + 1, qfSPLINECLOSED, false, 0, qfERRBADARGUMENT},
        {4, qfSPLINEOPEN, true, 0, qfERRBADARGUMENT},
    };
    // Each refusal must return null, set the error and leave the live block count unchanged.
    for (const Refusal& r : refusals) {
        const int64_t live = QfCountingAllocator::live;
        EXPECT_EQ(QfSplineCreate(r.n, r.kind, r.nullPoints ? nullptr : p.data()), nullptr) << r.n << " " << r.kind;
        const QfError error = TakeFullError();
        EXPECT_EQ(error.pluginId, r.pluginId) << r.n << " " << r.kind;
        EXPECT_EQ(error.code, r.code) << r.n << " " << r.kind;
        EXPECT_EQ(QfCountingAllocator::live, live);
    }
    QfSpline* spline = QfSplineCreate(4, qfSPLINEOPEN, p.data());
    ASSERT_NE(spline, nullptr);
    QfVector3 out{};
    // Evaluation mode 12 is refused with the spline plug-in's bad-argument error.
    EXPECT_EQ(QfSplineEvaluate(spline, 12, 0.5f, &out, nullptr), nullptr);
    const QfError error = TakeFullError();
    EXPECT_EQ(error.pluginId, qfSPLINEPLUGINID);
    EXPECT_EQ(error.code, qfERRSPLINEBADARGUMENT);
    QfSplineDestroy(spline);
}

TEST_F(SplineTest, CreationKeepsTheRecordAndPointsAndFreesThemOnDestroy) {
    const std::vector<QfVector3> p = Points(12);
    const int64_t live = QfCountingAllocator::live;
    QfSpline* spline = QfSplineCreate(12, qfSPLINEOPEN, p.data());
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(spline->object.type, qfOBJECTTYPESPLINE);
    // Twelve open points give 14 control points, that is n + 2.
    EXPECT_EQ(spline->numControlPoints, 14);
    EXPECT_EQ(spline->kind, qfSPLINEOPEN);
    EXPECT_EQ(spline->reserved, 0);
    EXPECT_STREQ(spline->name, "");
    EXPECT_EQ(QfSplineGetNumPoints(spline), 12);
    EXPECT_EQ(std::memcmp(spline->points, p.data(), 12 * sizeof(QfVector3)), 0);
    // Two blocks are allocated, the record and the points, both tagged qfHINTSPLINE.
    EXPECT_EQ(QfCountingAllocator::blocks[spline], qfHINTSPLINE);
    EXPECT_EQ(QfCountingAllocator::blocks[spline->points], qfHINTSPLINE);
    EXPECT_EQ(QfCountingAllocator::live, live + 2);
    QfSplineDestroy(spline);
    // Destroying null must be accepted and free nothing.
    QfSplineDestroy(nullptr);
    EXPECT_EQ(QfCountingAllocator::live, live);
}

TEST_F(SplineTest, CreationSurvivesEveryFailingAllocation) {
    for (int32_t kind : {qfSPLINEOPEN, qfSPLINECLOSED}) {
        const std::vector<QfVector3> p = Points(6);
        // The callback returns false for a failed attempt, which must report no-memory, and true
        // once creation succeeds; the created spline is destroyed each time.
        SweepAllocationFailures([&](int64_t) {
            QfSpline* spline = QfSplineCreate(6, kind, p.data());
            if (!spline) {
                EXPECT_EQ(TakeError(), qfERRNOMEMORY);
                return false;
            }
            QfSplineDestroy(spline);
            return true;
        });
    }
}

TEST_F(SplineTest, ChunksRoundTripToTheSameBytes) {
    // The names are empty, short and exactly qfSPLINENAMELENGTH long; the last leaves no room for
    // a NUL inside the field.
    const std::vector<std::string> names = {"", "path", "exactly-thirty-two-characters-!!"};
    ASSERT_EQ(names.back().size(), 32u);
    for (int32_t kind : {qfSPLINEOPEN, qfSPLINECLOSED}) {
        for (const std::string& name : names) {
            const std::vector<QfVector3> p = Points(11);
            const Bytes bytes = Chunk(name.c_str(), 11, kind, p);
            // 12 header bytes, then 32 for the name plus 4 for the count and 4 for the kind, then
            // 12 per point: 52 + 132 = 184.
            ASSERT_EQ(bytes.size(), 12u + 40u + 11u * 12u);
            QfSpline* spline = Read(bytes);
            ASSERT_NE(spline, nullptr) << name;
            EXPECT_EQ(std::string(spline->name), name);
            // The record keeps one byte past the name field, which must be a NUL even for the
            // 32-letter name.
            EXPECT_EQ(spline->name[qfSPLINENAMELENGTH], '\0');
            EXPECT_EQ(spline->kind, kind);
            // Writing the read spline must reproduce the input byte for byte, and its control
            // points must match a directly created spline bit for bit.
            EXPECT_EQ(Written(spline), bytes) << name;
            QfSpline* direct = QfSplineCreate(11, kind, p.data());
            ASSERT_NE(direct, nullptr);
            EXPECT_EQ(std::memcmp(direct->controlPoints, spline->controlPoints,
                                  sizeof(QfVector3) * static_cast<size_t>(spline->numControlPoints)),
                      0);
            QfSplineDestroy(direct);
            QfSplineDestroy(spline);
        }
    }
}

TEST_F(SplineTest, NameBytesAfterTheEndAreNotKept) {
    Bytes bytes = Chunk("ab", 4, qfSPLINEOPEN, Points(4));
    // The name field starts after the 12-byte header; byte 5 of "ab" lies past its NUL.
    bytes[12 + 5] = 'x';  // after the NUL at 2
    QfSpline* spline = Read(bytes);
    ASSERT_NE(spline, nullptr);
    EXPECT_STREQ(spline->name, "ab");
    // Everything from the NUL to the end of the name array must be zero, so the stray byte is
    // dropped.
    for (int32_t i = 2; i <= qfSPLINENAMELENGTH; ++i) EXPECT_EQ(spline->name[i], '\0') << i;
    QfSplineDestroy(spline);
}

TEST_F(SplineTest, EveryCutOfAChunkIsRefused) {
    const Bytes bytes = Chunk("cut", 5, qfSPLINECLOSED, Points(5));
    // Each cut of the chunk must be refused; the second callback frees any spline the reader
    // returns.
    SweepTruncations(
        bytes, qfCHUNKSPLINE, [](QfStream* s) { return QfSplineStreamRead(s); }, [](QfSpline* s) { QfSplineDestroy(s); });
}

TEST_F(SplineTest, ReadingSurvivesEveryFailingAllocation) {
    const Bytes bytes = Chunk("sweep", 7, qfSPLINEOPEN, Points(7));
    // The spline from the final successful read must write back as the same bytes.
    QfSpline* spline = SweepReadFailures(bytes, qfCHUNKSPLINE, [](QfStream* s) { return QfSplineStreamRead(s); });
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(Written(spline), bytes);
    QfSplineDestroy(spline);
}

TEST_F(SplineTest, ChunksWithBadCountsOrKindsAreRefusedBeforeAllocating) {
    struct Case {
        int32_t n;
        int32_t kind;
        int32_t pluginId;
        uint32_t code;
    };
    for (const Case& c : std::vector<Case>{{-5, qfSPLINEOPEN, 0, qfERRBADARGUMENT},
                                           {INT32_MAX, qfSPLINEOPEN, 0, qfERRBADARGUMENT},
                                           {qfSPLINEMAXPOINTS + 1, qfSPLINECLOSED, 0, qfERRBADARGUMENT},
                                           {2, qfSPLINECLOSED, 0, qfERRBADARGUMENT},
                                           {3, qfSPLINEOPEN, 0, qfERRBADARGUMENT},
                                           {4, 7, qfSPLINEPLUGINID, qfERRSPLINEBADARGUMENT}}) {
        const int64_t allocations = QfCountingAllocator::allocations;
        // Counts from 0 to 7 store that many points and others store 4, so n = 2 stores 2 while −5
        // and INT32_MAX store 4.
        const int32_t stored = c.n >= 0 && c.n < 8 ? c.n : 4;
        EXPECT_EQ(Read(Chunk("bad", c.n, c.kind, Points(stored))), nullptr) << c.n;
        const QfError error = TakeFullError();
        EXPECT_EQ(error.pluginId, c.pluginId) << c.n;
        EXPECT_EQ(error.code, c.code) << c.n;
        // Negative or oversized counts must fail with at most one allocation.
        if (c.n < 0 || c.n > qfSPLINEMAXPOINTS) {
            // Only the stream itself may have been allocated.
            EXPECT_LE(QfCountingAllocator::allocations - allocations, 1) << c.n;
        }
    }
    // A count far beyond the data is refused before the points are sized:
    // a few bytes must not ask for gigabytes.
    for (int32_t n : {1000, qfSPLINEMAXPOINTS}) {
        const int64_t first = QfCountingAllocator::allocations;
        EXPECT_EQ(Read(Chunk("short", n, qfSPLINEOPEN, Points(4))), nullptr) << n;
        EXPECT_EQ(TakeError(), qfERRSTREAMREAD) << n;
        EXPECT_LT(QfCountingAllocator::LargestSince(first), size_t{1000}) << n;
    }
}

// Files on drive S:, a fresh temporary folder.
class SplineFileTest : public SplineTest {
protected:
    // The base engine starts before the temporary drive opens, and TearDown closes them in the
    // reverse order.
    void SetUp() override {
        SplineTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(drive_.Open());
    }
    void TearDown() override {
        drive_.Close();
        SplineTest::TearDown();
    }
    // A failed ASSERT returns only from Save; the calling test then goes on and fails at the read.
    void Save(const char* name, const Bytes& bytes) {
        std::FILE* file = std::fopen((drive_.dir() + "/" + name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
    }
    qftest::TempDrive drive_;
};

// A struct chunk comes first, so the reader must skip ahead to the spline chunk; nine closed
// points give 12 control points.
TEST_F(SplineFileTest, FilesAreReadFromTheirFirstSplineChunk) {
    const std::vector<QfVector3> p = Points(9);
    QfSpline* made = QfSplineCreate(9, qfSPLINECLOSED, p.data());
    ASSERT_NE(made, nullptr);
    std::strcpy(made->name, "revolution");
    ChunkWriter out;
    out.Chunk(qfCHUNKSTRUCT, Bytes{1, 2, 3, 4});  // skipped by the search
    EXPECT_TRUE(qfscene::WriteSpline(out, made));
    Save("spline.qfs", out.Take());

    QfSpline* read = QfSplineReadFile("S:\\spline.qfs");
    // The fields are checked only when the read succeeded, and the null case is reported just
    // after.
    if (read) {
        EXPECT_STREQ(read->name, "revolution");
        EXPECT_EQ(std::memcmp(read->controlPoints, made->controlPoints, sizeof(QfVector3) * 12), 0);
    }
    EXPECT_NE(read, nullptr);
    // The read spline may be null, which destroy accepts.
    QfSplineDestroy(read);
    QfSplineDestroy(made);
}

TEST_F(SplineFileTest, OldChunksMissingChunksAndMissingFilesGiveNull) {
    // An older stamp must be refused with a chunk version error.
    Save("old.qfs", Chunk("old", 4, qfSPLINEOPEN, Points(4), QfChunkStampEncode(0x34FFF, 0)));
    EXPECT_EQ(QfSplineReadFile("S:\\old.qfs"), nullptr);
    EXPECT_EQ(TakeError(), qfERRCHUNKVERSION);
    ChunkWriter other;
    other.Chunk(qfCHUNKSTRUCT, Bytes{1, 2, 3, 4});
    Save("none.qfs", other.Take());
    EXPECT_EQ(QfSplineReadFile("S:\\none.qfs"), nullptr);
    // A file without a spline chunk must fail with some nonzero error, and a missing file must
    // fail with a file-open error.
    EXPECT_NE(TakeError(), 0u);
    EXPECT_EQ(QfSplineReadFile("S:\\missing.qfs"), nullptr);
    EXPECT_EQ(TakeError(), qfERRFILEOPEN);
}

// The tables and matrices are shared: a second start only counts, the last
// stop frees them, and a failed build leaves nothing behind.
TEST_F(SplineTest, ModuleDataLivesFromFirstOpenToLastCloseAndSurvivesFailures) {
    // Stopping the engine must remove both tables and fitting matrices.
    ASSERT_NE(QfSplineTable(qfSPLINEB0), nullptr);
    ASSERT_TRUE(QfEngineStop());
    EXPECT_EQ(QfSplineTable(qfSPLINEB0), nullptr);
    EXPECT_EQ(QfSplineFittingMatrix(4), nullptr);
    // started_ stays false while the sweep restarts the engine and is set again after it.
    started_ = false;
    bool splineFailureSeen = false;
    SweepAllocationFailures([&](int64_t k) {
        const size_t before = QfCountingAllocator::hints.size();
        if (QfEngineStart()) return true;
        // Counting allocations from 1, k names the failed one, so its hint is at before + k − 1 in
        // the recorded hints.
        const uint32_t hint = QfCountingAllocator::hints[before + static_cast<size_t>(k) - 1];
        // If the failed allocation was for spline tables or work space, neither tables nor
        // matrices may remain.
        if (hint == qfHINTSPLINETABLES || hint == qfHINTSPLINEWORK) {
            splineFailureSeen = true;
            EXPECT_EQ(QfSplineTable(qfSPLINEB0), nullptr);
            EXPECT_EQ(QfSplineFittingMatrix(4), nullptr);
        }
        return false;
    });
    started_ = true;
    // The sweep must have hit at least one spline allocation, and the final successful start must
    // rebuild the order-10 matrix.
    EXPECT_TRUE(splineFailureSeen);
    EXPECT_NE(QfSplineFittingMatrix(10), nullptr);
}

// The committed seeds of the spline_chunk fuzz target are what the writer
// makes of splines that read back (QF_WRITE_FUZZ_SEEDS=1 rewrites them).
TEST_F(SplineTest, FuzzSeedsAreWrittenByTheWriterAndReadBack) {
    // One committed seed: fuzz target, file name and bytes.
    struct Seed {
        std::string target;
        std::string name;
        Bytes bytes;
    };
    // One spline to make: seed file name, point count, kind and name.
    struct Made {
        const char* file;
        int32_t n;
        int32_t kind;
        const char* name;
    };
    std::vector<Seed> seeds;
    for (const Made& m : {Made{"open-4", 4, qfSPLINEOPEN, ""}, Made{"open-12", 12, qfSPLINEOPEN, "camera path"},
                          Made{"closed-3", 3, qfSPLINECLOSED, "loop"},
                          Made{"closed-10", 10, qfSPLINECLOSED, "a name of all thirty-two letters"}}) {
        const std::vector<QfVector3> p = Points(m.n);
        QfSpline* spline = QfSplineCreate(m.n, m.kind, p.data());
        ASSERT_NE(spline, nullptr);
        // Copies at most qfSPLINENAMELENGTH bytes; the 32-letter name fills them all without a
        // NUL.
        std::strncpy(spline->name, m.name, qfSPLINENAMELENGTH);
        const Bytes bytes = Written(spline);
        // Each seed must read back and write again to the same bytes before it is kept.
        QfSpline* back = Read(bytes);
        ASSERT_NE(back, nullptr) << m.file;
        EXPECT_EQ(Written(back), bytes) << m.file;
        QfSplineDestroy(back);
        QfSplineDestroy(spline);
        seeds.push_back({"spline_chunk", m.file, bytes});
    }
    // Compares the collected seeds with the committed ones.
    CheckCommittedSeeds(seeds);
}

}  // namespace
