/*
 * Checks the fast square root and inverse square root against std::sqrt, vector length and
 * normalisation, the matrix transform kernels and their replacement, and bounding boxes. Each test
 * runs on the started-engine fixture, and TakeError reads the error code that a call left behind.
 * The transform tests share SampleMatrix. Its four rows combine as x·right + y·up + z·at + pos for
 * a point, and without pos for a vector.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "graphics/core/maths/matrix.h"
#include "tests/graphics/core/started_engine.h"
#include "graphics/core/maths/vector.h"

namespace {

// The fixture comes from StartedEngine, so the engine is running in every test and TakeError is
// available.
class VectorTest : public qftest::StartedEngine {};

// Divides by want, so callers pass only positive expected values. The sweep starts at the smallest
// normal float, and the exact-value test uses RelErr only for the square root of 2.
double RelErr(double got, double want) { return std::fabs(got - want) / want; }

TEST_F(VectorTest, FastSquareRootsExactValues) {
    EXPECT_EQ(QfFastSqrt(4.0f), 2.0f);
    EXPECT_EQ(QfFastSqrt(1.0f), 1.0f);
    // Zero maps to zero for both roots. The inverse of zero gives 0 here, not infinity.
    EXPECT_EQ(QfFastSqrt(0.0f), 0.0f);
    EXPECT_EQ(QfFastInvSqrt(4.0f), 0.5f);
    EXPECT_EQ(QfFastInvSqrt(1.0f), 1.0f);
    EXPECT_EQ(QfFastInvSqrt(0.0f), 0.0f);
    // 2^-11 is about 4.9e-4, the same bound the sweep applies to every sample.
    EXPECT_LE(RelErr(QfFastSqrt(2.0f), std::sqrt(2.0)), std::ldexp(1.0, -11));
}

// Every float in the sweep, spread over many exponents: the worst relative
// error of both roots stays within 2^-11 (about 11 bits of precision).
TEST_F(VectorTest, FastSquareRootsSweepAgainstStdSqrt) {
    double worstSqrt = 0, worstInv = 0;
    // Walks float bit patterns from the smallest normal value, 2^-126, up to just below 2^127,
    // stepping 499 patterns at a time. This skips subnormals, infinity and NaN, and lets mantissas
    // vary within each exponent.
    for (std::uint32_t bits = 0x00800000u; bits < 0x7F000000u; bits += 0x1F3u) {
        const float x = std::bit_cast<float>(bits);
        // The reference root is taken in double, so its own rounding error is far below the 2^-11
        // bound.
        const double want = std::sqrt(static_cast<double>(x));
        worstSqrt = std::max(worstSqrt, RelErr(QfFastSqrt(x), want));
        // The inverse root is judged against 1/sqrt(x) computed in double, not against the inverse
        // of the fast root.
        worstInv = std::max(worstInv, RelErr(QfFastInvSqrt(x), 1.0 / want));
    }
    // Stores both worst errors in gtest's result output, so the measured precision can be seen
    // even when the test passes.
    RecordProperty("worst_sqrt_rel_error", std::to_string(worstSqrt));
    RecordProperty("worst_inv_sqrt_rel_error", std::to_string(worstInv));
    std::printf("worst relative error: sqrt %.3g (2^%.2f), inverse sqrt %.3g (2^%.2f)\n", worstSqrt,
                std::log2(worstSqrt), worstInv, std::log2(worstInv));
    EXPECT_LE(worstSqrt, std::ldexp(1.0, -11));
    EXPECT_LE(worstInv, std::ldexp(1.0, -11));
}

TEST_F(VectorTest, NormalizeZeroRecordsErrorAndWritesZero) {
    QfVector3 out{9, 9, 9};
    const QfVector3 zero{0, 0, 0};
    // The prefilled 9s show that a zero input overwrites the output with zeros, while the returned
    // length is 0.
    EXPECT_EQ(QfVector3Normalize(&out, &zero), 0.0f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    EXPECT_EQ(TakeError(), 25u);
}

TEST_F(VectorTest, NormalizeAndLength) {
    // For (3, 0, 4) the length is 5 and the unit vector is (0.6, 0, 0.8). Each tolerance is the
    // expected value divided by 2048, which is a relative error of 2^-11.
    const QfVector3 v{3, 0, 4};
    QfVector3 out;
    EXPECT_NEAR(QfVector3Normalize(&out, &v), 5.0f, 5.0f / 2048);
    EXPECT_NEAR(out.x, 0.6f, 0.6f / 2048);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_NEAR(out.z, 0.8f, 0.8f / 2048);
    EXPECT_EQ(TakeError(), 0u);
    EXPECT_NEAR(QfVector3Length(&v), 5.0f, 5.0f / 2048);
    // The fast form returns 0.2, which is 1/5, the inverse of the length, where Normalize returns
    // 5.
    EXPECT_NEAR(QfVector3NormalizeFast(&out, &v), 0.2f, 0.2f / 2048);
    // In place.
    QfVector3 w{0, -2, 0};
    // Output and input are the same object, and the y component still comes out as -1.
    QfVector3Normalize(&w, &w);
    EXPECT_NEAR(w.y, -1.0f, 1.0f / 2048);
}

// Rows are right, up, at and pos. A point (x, y, z) maps to (x + 4y + 7z − 1, 2x + 5y + 8z + 0.5,
// 3x + 6y + 9.5z + 2).
QfMatrix SampleMatrix() {
    QfMatrix m{};
    m.right = {1, 2, 3};
    m.up = {4, 5, 6};
    m.at = {7, 8, 9.5f};
    m.pos = {-1, 0.5f, 2};
    m.flags = 0xDEADBEEF; // kernels ignore the flag word
    return m;
}

TEST_F(VectorTest, DefaultKernelsTransformPointsAndVectors) {
    const QfMatrix m = SampleMatrix();
    QfVector3 in[3] = {{1, 0, 0}, {0.5f, -2, 3}, {0, 0, 0}};
    QfVector3 out[3];
    QfVector3TransformPoints(out, in, 3, &m);
    for (int i = 0; i < 3; ++i) {
        const double x = in[i].x, y = in[i].y, z = in[i].z;
        // Traced for in[1] = (0.5, −2, 3), the expected point is (12.5, 15.5, 20). The origin maps
        // to pos, (−1, 0.5, 2).
        EXPECT_FLOAT_EQ(out[i].x, float(x * 1 + y * 4 + z * 7 - 1));
        EXPECT_FLOAT_EQ(out[i].y, float(x * 2 + y * 5 + z * 8 + 0.5));
        EXPECT_FLOAT_EQ(out[i].z, float(x * 3 + y * 6 + z * 9.5 + 2));
    }
    QfVector3 v;
    QfVector3TransformVector(&v, &in[1], &m);
    // The vector transform leaves out pos.x = −1, so its x is 13.5, one more than the point's
    // 12.5.
    EXPECT_FLOAT_EQ(v.x, out[1].x + 1);
    QfVector3 p;
    QfVector3TransformPoint(&p, &in[1], &m);
    // The single-point call must match the array kernel bit for bit, not just within float
    // tolerance.
    EXPECT_EQ(std::memcmp(&p, &out[1], sizeof p), 0);
    // out may equal in.
    QfVector3TransformPoints(in, in, 3, &m);
    EXPECT_EQ(std::memcmp(in, out, sizeof out), 0);
    // A count of 0 transforms nothing.
    QfVector3 untouched{7, 7, 7};
    QfVector3TransformVectors(&untouched, in, 0, &m);
    EXPECT_EQ(untouched.x, 7.0f);
}

// Counts calls made through the replacement kernel. CountingPoint forwards to
// QfTransformPointDefault, so results stay correct while it is installed.
int g_calls = 0;
QfVector3* CountingPoint(QfVector3* out, const QfVector3* in, const QfMatrix* m) {
    ++g_calls;
    return QfTransformPointDefault(out, in, m);
}

TEST_F(VectorTest, KernelReplacementAndRestore) {
    const QfMatrix m = SampleMatrix();
    const QfVector3 in{1, 1, 1};
    QfVector3 out;
    g_calls = 0;
    // Installs only the point kernel and passes null for the other three.
    QfVectorSetTransformFunctions(CountingPoint, nullptr, nullptr, nullptr);
    QfVector3TransformPoint(&out, &in, &m);
    EXPECT_EQ(g_calls, 1);
    // Passing all nulls answers 1. The count stays at 1 afterwards, so the point transform no
    // longer goes through CountingPoint.
    EXPECT_EQ(QfVectorSetTransformFunctions(nullptr, nullptr, nullptr, nullptr), 1);
    QfVector3TransformPoint(&out, &in, &m);
    EXPECT_EQ(g_calls, 1);
}

TEST_F(VectorTest, BoundingBox) {
    const QfVector3 one{1, -2, 3};
    QfBBox box;
    ASSERT_EQ(QfBBoxCalculate(&box, &one, 1), &box);
    // With one point, maximum and minimum are both that point.
    EXPECT_EQ(std::memcmp(&box.maximum, &box.minimum, sizeof one), 0);
    const QfVector3 pts[4] = {{1, -2, 3}, {-5, 0, 3}, {2, 7, -1}, {0, 0, 0}};
    QfBBoxCalculate(&box, pts, 4);
    EXPECT_EQ(box.maximum.x, 2);
    EXPECT_EQ(box.maximum.y, 7);
    EXPECT_EQ(box.maximum.z, 3);
    EXPECT_EQ(box.minimum.x, -5);
    EXPECT_EQ(box.minimum.y, -2);
    EXPECT_EQ(box.minimum.z, -1);
    // No points: nothing is read, the box keeps what it held.
    const QfBBox before = box;
    // A null array with count 0 answers null, leaves the box byte-for-byte as before, and records
    // error 0x80000016.
    EXPECT_EQ(QfBBoxCalculate(&box, nullptr, 0), nullptr);
    EXPECT_EQ(std::memcmp(&box, &before, sizeof box), 0);
    EXPECT_EQ(TakeError(), 0x80000016u);
}

} // namespace
