#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "graphics/plugins/anim/quaternion.h"
#include "tests/graphics/core/started_engine.h"

namespace {

using QuaternionTest = qftest::StartedEngine;

// Independent reference: the engine's row-vector frame of a unit quaternion
// (right is where (1, 0, 0) goes).
QfMatrix FrameOf(const QfQuat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    QfMatrix m{};
    m.right = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
    m.up = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)};
    m.at = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
    return m;
}

QfMatrix AxisAngle(QfVector3 axis, float degrees) {
    const float half = degrees * 3.14159265358979f / 360.0f;
    const float s = std::sin(half);
    return FrameOf({axis.x * s, axis.y * s, axis.z * s, std::cos(half)});
}

// Quaternions q and -q are the same rotation.
float SignedDistance(const QfQuat& a, const QfQuat& b) {
    const float plus = std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) + std::fabs(a.w - b.w);
    const float minus = std::fabs(a.x + b.x) + std::fabs(a.y + b.y) + std::fabs(a.z + b.z) + std::fabs(a.w + b.w);
    return std::fmin(plus, minus);
}

QfMatrix Rows(QfVector3 right, QfVector3 up, QfVector3 at) {
    QfMatrix m{};
    m.right = right;
    m.up = up;
    m.at = at;
    return m;
}

struct MatrixCase {
    const char* name;
    QfMatrix matrix;
    QfQuat expected;  // up to sign
};

TEST_F(QuaternionTest, EachBranchGivesTheQuaternionOfItsMatrix) {
    const float h = std::sqrt(0.5f);
    const MatrixCase cases[] = {
        {"identity (trace branch)", AxisAngle({0, 0, 1}, 0), {0, 0, 0, 1}},
        {"90 degrees about z (trace branch)", AxisAngle({0, 0, 1}, 90), {0, 0, h, h}},
        {"180 degrees about x (x major)", AxisAngle({1, 0, 0}, 180), {1, 0, 0, 0}},
        {"180 degrees about y (y major)", AxisAngle({0, 1, 0}, 180), {0, 1, 0, 0}},
        {"180 degrees about z (z major)", AxisAngle({0, 0, 1}, 180), {0, 0, 1, 0}},
        {"160 degrees about (1,1,0) (x and y tie: y major)", AxisAngle({h, h, 0}, 160),
         {h * std::sin(1.3962634f), h * std::sin(1.3962634f), 0, std::cos(1.3962634f)}},
        // Rows taken as they are: up and at tie on the diagonal (0, 0), so the
        // z branch answers; its y = (0.5 / sqrt 2)(aY + uZ) tells it from the y
        // branch, whose answer here would be (0, h, 0.75 h, 0).
        {"up and at tie (z major), not a rotation", Rows({-1, 0, 0}, {0, 0, 1}, {0, 0.5f, 0}), {0, 0.75f * h, h, 0}},
    };
    for (const MatrixCase& c : cases) {
        QfQuat q{9, 9, 9, 9};
        ASSERT_EQ(QfQuatFromMatrix(&q, &c.matrix), 1) << c.name;
        EXPECT_LT(SignedDistance(q, c.expected), 2e-3f) << c.name;
    }
}

TEST_F(QuaternionTest, NullArgumentsAnswerZeroAndWriteNothing) {
    QfQuat q{7, 7, 7, 7};
    const QfMatrix m = AxisAngle({0, 0, 1}, 0);
    EXPECT_EQ(QfQuatFromMatrix(&q, nullptr), 0);
    EXPECT_EQ(QfQuatFromMatrix(nullptr, &m), 0);
    EXPECT_EQ(q.x, 7);
    EXPECT_EQ(q.w, 7);
}

TEST_F(QuaternionTest, RotatingXByNinetyDegreesAboutZGivesY) {
    const float h = std::sqrt(0.5f);
    const QfQuat q{0, 0, h, h};
    const QfVector3 in[2] = {{1, 0, 0}, {0, 0, 2}};
    QfVector3 out[2];
    EXPECT_EQ(QfQuatRotateVectors(out, in, 2, &q), out);
    EXPECT_NEAR(out[0].x, 0, 1e-6);
    EXPECT_NEAR(out[0].y, 1, 1e-6);
    EXPECT_NEAR(out[0].z, 0, 1e-6);
    EXPECT_NEAR(out[1].z, 2, 1e-6);
}

TEST_F(QuaternionTest, RandomRotationsRoundTripThroughMatrices) {
    std::mt19937 random(24);
    std::normal_distribution<float> normal;
    for (int trial = 0; trial < 2000; ++trial) {
        QfQuat q{normal(random), normal(random), normal(random), normal(random)};
        const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        q = {q.x / n, q.y / n, q.z / n, q.w / n};
        const QfMatrix m = FrameOf(q);
        QfQuat back{};
        ASSERT_EQ(QfQuatFromMatrix(&back, &m), 1);
        // The table square root is good to about 1.2e-4 relative.
        ASSERT_LT(SignedDistance(back, q), 2e-3f) << trial;

        // Rotating vectors agrees with transforming them by the matrix.
        const QfVector3 v{normal(random), normal(random), normal(random)};
        QfVector3 rotated{};
        QfQuatRotateVectors(&rotated, &v, 1, &q);
        const QfVector3 expected{v.x * m.right.x + v.y * m.up.x + v.z * m.at.x,
                                 v.x * m.right.y + v.y * m.up.y + v.z * m.at.y,
                                 v.x * m.right.z + v.y * m.up.z + v.z * m.at.z};
        ASSERT_NEAR(rotated.x, expected.x, 1e-4f);
        ASSERT_NEAR(rotated.y, expected.y, 1e-4f);
        ASSERT_NEAR(rotated.z, expected.z, 1e-4f);
    }
}


// Matrices that are no rotation (zero, scaled, sheared, NaN, infinite, the
// largest floats): every branch's radicand stays at least 1 for finite rows,
// and nothing reads outside the square-root table.
TEST_F(QuaternionTest, MatricesThatAreNoRotationStillAnswer) {
    const float odd[] = {0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 1e-40f, 3.4028235e38f, -3.4028235e38f, INFINITY, -INFINITY, NAN};
    std::mt19937 random(9);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(odd)) - 1);
    std::uniform_real_distribution<float> any(-4.0f, 4.0f);
    for (int i = 0; i < 20000; ++i) {
        QfMatrix m{};
        float* rows[3] = {&m.right.x, &m.up.x, &m.at.x};
        const bool finite = i % 2 == 0;
        for (float* row : rows) {
            for (int k = 0; k < 3; ++k) row[k] = finite ? any(random) : odd[pick(random)];
        }
        QfQuat q{};
        ASSERT_EQ(QfQuatFromMatrix(&q, &m), 1) << i;
        if (finite) {
            ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w)) << i;
        }
        const QfVector3 in[2] = {{1, 2, 3}, {odd[pick(random)], 0, 1}};
        QfVector3 out[2];
        QfQuatRotateVectors(out, in, 2, &q);
    }
}

} // namespace
