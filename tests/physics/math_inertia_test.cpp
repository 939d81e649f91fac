/*
 * Checks the principal-axis decomposition of symmetric 3×3 inertia tensors against references
 * computed in double precision. MakeSpd builds each random tensor as R diag(d) Rᵀ from a random
 * unit quaternion and random moments, keeping those moments as the expected eigenvalues. The tests
 * rebuild the tensor from the Jacobi solver's eigenvectors and eigenvalues, and from
 * QfpMathPrincipalAxes followed by QfpMathInertiaFromPrincipal. Further tests cover the Jacobi
 * solver's sweep-count result and a single column rotation.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "physics/utils/physics_math.h"
#include "tests/physics/physics_test_engine.h"

namespace {

using PhysicsMathInertiaTest = qfptest::PhysicsEngineTest;

// Independent references, in double precision.
struct Mat3 {
    double m[3][3];
};

// This is the rotation matrix of the unit quaternion (x, y, z, w), with w as the scalar part.
Mat3 RotationOf(double x, double y, double z, double w) {
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
             {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

Mat3 Conjugated(const Mat3& r, const double d[3]) {  // r diag(d) r^T
    // The matrix is zero-initialised because the loop accumulates into each entry.
    Mat3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) out.m[i][j] += r.m[i][k] * d[k] * r.m[j][k];
    return out;
}

// The tensor is stored row-major in float. The moments are its exact eigenvalues, and scale makes
// every tolerance relative to the tensor's size.
struct RandomSpd {
    float tensor[9];
    double moments[3];
    double scale;  // largest entry magnitude
};

RandomSpd MakeSpd(std::mt19937& random) {
    std::normal_distribution<double> normal;
    // Moments in [0.05, 10) keep the tensor positive definite, with eigenvalue ratios of up to
    // 200.
    std::uniform_real_distribution<double> moment(0.05, 10.0);
    // A normalised vector of four normal samples is uniformly distributed on the unit sphere, so
    // the rotation is uniform too.
    double q[4] = {normal(random), normal(random), normal(random), normal(random)};
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& c : q) c /= n;
    RandomSpd s{};
    for (double& d : s.moments) d = moment(random);
    const Mat3 t = Conjugated(RotationOf(q[0], q[1], q[2], q[3]), s.moments);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Symmetric to the bit: both halves from one rounded value.
            const double v = i <= j ? t.m[i][j] : t.m[j][i];
            s.tensor[3 * i + j] = static_cast<float>(v);
            // scale starts at zero from s{} and ends as the largest entry magnitude.
            s.scale = std::fmax(s.scale, std::fabs(v));
        }
    return s;
}

TEST_F(PhysicsMathInertiaTest, JacobiEigenvectorsReconstructRandomSpdTensors) {
    std::mt19937 random(5143);
    for (int trial = 0; trial < 1000; ++trial) {
        const RandomSpd s = MakeSpd(random);
        float a[9], v[9];
        for (int k = 0; k < 9; ++k) a[k] = s.tensor[k];
        // On success, a holds the eigenvalues on its diagonal and v holds the eigenvectors as
        // columns, so V diag Vᵀ must give back the input. A positive result means the solver
        // converged within 25 sweeps.
        ASSERT_GT(QfpMathJacobiEigen(a, v, 25, 1e-6f), 0) << trial;
        const double d[3] = {a[0], a[4], a[8]};
        Mat3 vectors{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) vectors.m[i][j] = v[3 * i + j];
        const Mat3 back = Conjugated(vectors, d);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                ASSERT_NEAR(back.m[i][j], s.tensor[3 * i + j], 1e-5 * s.scale) << trial;
        // The eigenvectors stay a proper rotation (the axes quaternion needs it).
        const double det = vectors.m[0][0] * (vectors.m[1][1] * vectors.m[2][2] - vectors.m[1][2] * vectors.m[2][1]) -
                           vectors.m[0][1] * (vectors.m[1][0] * vectors.m[2][2] - vectors.m[1][2] * vectors.m[2][0]) +
                           vectors.m[0][2] * (vectors.m[1][0] * vectors.m[2][1] - vectors.m[1][1] * vectors.m[2][0]);
        // A determinant of -1, a reflection, would also diagonalise the tensor but cannot be
        // written as a quaternion.
        ASSERT_NEAR(det, 1.0, 1e-5) << trial;
    }
}

TEST_F(PhysicsMathInertiaTest, PrincipalAxesReconstructRandomSpdTensors) {
    std::mt19937 random(24);
    double worst = 0;
    for (int trial = 0; trial < 1000; ++trial) {
        const RandomSpd s = MakeSpd(random);
        QfpMassProps principal{};
        ASSERT_EQ(QfpMathPrincipalAxes(&principal, s.tensor), 1) << trial;
        float back[9];
        QfpMathInertiaFromPrincipal(back, &principal);
        for (int k = 0; k < 9; ++k) {
            // The error is divided by the largest entry, so tensors of different sizes are
            // compared fairly.
            worst = std::fmax(worst, std::fabs(back[k] - s.tensor[k]) / s.scale);
        }
        // The moments themselves are the eigenvalues to single precision.
        double found[3] = {principal.moments.x, principal.moments.y, principal.moments.z};
        double expected[3] = {s.moments[0], s.moments[1], s.moments[2]};
        // Both sets are sorted because the solver may return the moments in a different order from
        // the one used to build the tensor.
        std::sort(found, found + 3);
        std::sort(expected, expected + 3);
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(found[k], expected[k], 1e-5 * s.scale) << trial;
    }
    // The axes quaternion comes from the engine's table square root (about
    // 12 bits), which bounds how well R diag R^T rebuilds the tensor.
    EXPECT_LT(worst, 5e-4);
    std::printf("worst relative error of R diag R^T: %g\n", worst);
}

TEST_F(PhysicsMathInertiaTest, DiagonalTensorGivesItsDiagonalAndTheIdentityAxes) {
    // An already diagonal tensor must keep its moments in input order. The axes quaternion must be
    // (0,0,0,1), the identity with w last.
    const float tensor[9] = {3, 0, 0, 0, 1, 0, 0, 0, 2};
    QfpMassProps principal{};
    ASSERT_EQ(QfpMathPrincipalAxes(&principal, tensor), 1);
    EXPECT_EQ(principal.moments.x, 3);
    EXPECT_EQ(principal.moments.y, 1);
    EXPECT_EQ(principal.moments.z, 2);
    EXPECT_EQ(principal.axes.x, 0);
    EXPECT_EQ(principal.axes.y, 0);
    EXPECT_EQ(principal.axes.z, 0);
    EXPECT_EQ(principal.axes.w, 1);
}

TEST_F(PhysicsMathInertiaTest, JacobiAnswersTheSweepsLeftAndZeroWhenItRunsOut) {
    // The off-diagonal entries are large enough that one sweep cannot bring them under 1e-6, while
    // 25 sweeps can.
    const float tensor[9] = {2, 1, 0.5f, 1, 3, 0.25f, 0.5f, 0.25f, 4};
    float a[9], v[9];
    for (int k = 0; k < 9; ++k) a[k] = tensor[k];
    EXPECT_EQ(QfpMathJacobiEigen(a, v, 1, 1e-6f), 0);  // one sweep is not enough
    for (int k = 0; k < 9; ++k) a[k] = tensor[k];
    EXPECT_GT(QfpMathJacobiEigen(a, v, 25, 1e-6f), 0);
    // A tensor already diagonal needs no sweep at all.
    const float diagonal[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
    for (int k = 0; k < 9; ++k) a[k] = diagonal[k];
    // The result counts the sweeps left over, so a diagonal input that needs no sweep returns the
    // full 25.
    EXPECT_EQ(QfpMathJacobiEigen(a, v, 25, 1e-6f), 25);
}

TEST_F(PhysicsMathInertiaTest, InertiaFromPrincipalRotatesTheDiagonal) {
    // 90 degrees about z: the x moment moves to y and back.
    const float h = std::sqrt(0.5f);
    // (0, 0, sin 45°, cos 45°) is a 90° turn about z, which swaps the x and y moments: diag(1,2,3)
    // becomes diag(2,1,3). The function returns its output pointer.
    const QfpMassProps principal{{1, 2, 3}, {0, 0, h, h}};
    float out[9];
    EXPECT_EQ(QfpMathInertiaFromPrincipal(out, &principal), out);
    const float expected[9] = {2, 0, 0, 0, 1, 0, 0, 0, 3};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(out[k], expected[k], 1e-6f) << k;
}

TEST(PhysicsMathRotateColumns, MixesOnlyTheTwoColumns) {
    float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // This rotates columns 2 and 0 by cosine 0.6 and sine 0.8, where 0.6² + 0.8² = 1. Column 1
    // must come out untouched.
    QfpMathRotateColumns(m, 2, 0, 0.6f, 0.8f);
    // col2 = 0.6 col2 - 0.8 col0, col0 = 0.6 col0 + 0.8 col2
    const float expected[9] = {0.6f * 1 + 0.8f * 3, 2, 0.6f * 3 - 0.8f * 1,
                               0.6f * 4 + 0.8f * 6, 5, 0.6f * 6 - 0.8f * 4,
                               0.6f * 7 + 0.8f * 9, 8, 0.6f * 9 - 0.8f * 7};
    for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(m[k], expected[k]) << k;
}

} // namespace
