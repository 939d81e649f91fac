/*
 * Checks the vector, box and sphere helpers of the physics math header against hand-worked
 * answers, mostly from tables of cases compared component by component. The transformed-box test
 * instead draws random rigid frames, maps the eight corners of a random box by hand, and requires
 * each result box to hold every mapped corner and to be touched by one on each face.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "physics/utils/physics_math.h"
#include "tests/physics/reference_frames.h"

namespace {


// Worked case: {3, 0, 4} has length sqrt(9 + 16) = 5 and comes back divided by 5. A zero or
// vanishingly short vector is not divided; the output becomes the z axis.
TEST(PhysicsMathVector, NormaliseAnswersTheLengthOrFallsBackToZ) {
    struct Case {
        QfVector3 in;
        float answer;
        QfVector3 out;
    } cases[] = {
        {{3, 0, 4}, 5, {0.6f, 0, 0.8f}},
        {{0, 0, 0}, 0, {0, 0, 1}},
        {{1e-20f, 0, 0}, 1e-20f * 1e-20f, {0, 0, 1}},  // below the guard: the square comes back
        {{0, -2, 0}, 2, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        QfVector3 out{};
        EXPECT_FLOAT_EQ(QfpMathNormalize(&out, &c.in), c.answer);
        EXPECT_FLOAT_EQ(out.x, c.out.x);
        EXPECT_FLOAT_EQ(out.y, c.out.y);
        EXPECT_FLOAT_EQ(out.z, c.out.z);
    }
}

// The smallest absolute axis becomes zero and the other two swap with one negated: for {1, 2, 3},
// x is smallest, giving (0, z, -y) = (0, 3, -2); with y smallest, {2, 1, 3} gives (-z, 0, x) =
// (-3, 0, 2). Ties go to the earlier axis.
TEST(PhysicsMathVector, PerpendicularZeroesTheSmallestAxis) {
    struct Case {
        QfVector3 in;
        QfVector3 out;
    } cases[] = {
        {{0, 0, 1}, {0, 1, 0}},      // x and y tie as smallest: x
        {{1, 2, 3}, {0, 3, -2}},     // x smallest
        {{2, 1, 3}, {-3, 0, 2}},     // y smallest
        {{2, 3, 1}, {3, -2, 0}},     // z smallest
        {{-3, 1, -2}, {2, 0, -3}},   // signs ignored when picking
        {{1, 1, 1}, {0, 1, -1}},     // three-way tie: x
        {{2, 1, 1}, {-1, 0, 2}},     // y and z tie: y
    };
    for (const Case& c : cases) {
        // Seeded with 9 so that a component left unwritten fails the exact checks.
        QfVector3 out{9, 9, 9};
        EXPECT_EQ(QfpMathPerpendicular(&out, &c.in), &out);
        EXPECT_EQ(out.x, c.out.x);
        EXPECT_EQ(out.y, c.out.y);
        EXPECT_EQ(out.z, c.out.z);
        // Exactly zero because the kept terms cancel pairwise, as in 0*1 + 3*2 + (-2)*3.
        EXPECT_EQ(out.x * c.in.x + out.y * c.in.y + out.z * c.in.z, 0.0f);
    }
}

TEST(PhysicsMathVector, PerpendicularOfAVectorWithNaNStaysInsideTheVector) {
    // A NaN makes the comparisons answer what no three numbers can, and
    // reaches a table entry that names no axis.
    const float nan = std::nanf("");
    const QfVector3 cases[] = {{1, nan, 0}, {nan, 1, 0}, {0, 0, nan}, {nan, nan, nan}, {1, nan, 2}};
    for (const QfVector3& in : cases) {
        // out[1] sits right after out[0] and must keep its 7s, so no write may run past the first
        // vector.
        QfVector3 out[2] = {{7, 7, 7}, {7, 7, 7}};
        EXPECT_EQ(QfpMathPerpendicular(&out[0], &in), &out[0]);
        EXPECT_EQ(out[1].x, 7.0f);
        const float* o = &out[0].x;
        // No value is predictable with NaN, so only the zeroed component is required: at least one
        // of the three must be exactly 0.
        const int zeros = (o[0] == 0.0f) + (o[1] == 0.0f) + (o[2] == 0.0f);
        EXPECT_GE(zeros, 1) << in.x << " " << in.y << " " << in.z;
    }
}

// An axis wins only when strictly above the others in absolute value; a tie goes to the later
// axis, so {3, 3, 1} gives 1, {3, 1, 3} gives 2, and all zeros give 2.
TEST(PhysicsMathVector, LargestAxisNeedsAStrictWinner) {
    struct Case {
        QfVector3 in;
        int axis;
    } cases[] = {
        {{3, 1, 2}, 0}, {{-3, 1, 2}, 0}, {{1, 3, 2}, 1}, {{1, 2, 3}, 2},
        {{3, 3, 1}, 1}, {{3, 1, 3}, 2}, {{1, 3, 3}, 2}, {{0, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QfpMathLargestAxis(&c.in), c.axis) << c.in.x << " " << c.in.y << " " << c.in.z;
    }
}

TEST(PhysicsMathBox, UnionAndAddPointGrowTheRightCorners) {
    QfpBoundingBox a{{1, 2, 3}, 0, {-1, 0, 1}, 0};
    const QfpBoundingBox b{{0, 5, 2}, 0, {-2, 1, -4}, 0};
    QfpBoundingBox u{};
    // Per-axis maxima of the upper corners and minima of the lower ones: upper x is max(1, 0) = 1,
    // lower z is min(1, -4) = -4.
    QfpMathBoxUnion(&u, &a, &b);
    EXPECT_EQ(u.upper.x, 1);
    EXPECT_EQ(u.upper.y, 5);
    EXPECT_EQ(u.upper.z, 3);
    EXPECT_EQ(u.lower.x, -2);
    EXPECT_EQ(u.lower.y, 0);
    EXPECT_EQ(u.lower.z, -4);

    const QfVector3 p{2, 1, -3};
    // p pushes upper x to 2 and lower z to -3; y stays because 0 <= 1 <= 2.
    EXPECT_EQ(QfpMathBoxAddPoint(&a, &p), &a);
    EXPECT_EQ(a.upper.x, 2);
    EXPECT_EQ(a.upper.y, 2);
    EXPECT_EQ(a.lower.y, 0);  // inside on y: unchanged
    EXPECT_EQ(a.lower.z, -3);
    EXPECT_EQ(a.upper.z, 3);
}

TEST(PhysicsMathBox, BoxToSphereAndSweptSphere) {
    const QfpBoundingBox box{{2, 3, 4}, 0, {0, 1, 2}, 0};
    QfpSphere s{};
    // The centre is the corners' midpoint (1, 2, 3) and the radius half the diagonal: extents (2,
    // 2, 2) give sqrt(12) / 2 = sqrt(3).
    QfpMathBoxToSphere(&s, &box);
    EXPECT_EQ(s.centre.x, 1);
    EXPECT_EQ(s.centre.y, 2);
    EXPECT_EQ(s.centre.z, 3);
    EXPECT_FLOAT_EQ(s.radius, std::sqrt(3.0f));

    const QfVector3 start{1, 5, -1}, end{-2, 6, 0};
    QfpBoundingBox swept{};
    // The swept box spans both centres padded by the radius: x runs from min(1, -2) - 0.5 = -2.5
    // to max(1, -2) + 0.5 = 1.5.
    QfpMathSweptSphereBox(&swept, &start, &end, 0.5f);
    EXPECT_EQ(swept.upper.x, 1.5f);
    EXPECT_EQ(swept.upper.y, 6.5f);
    EXPECT_EQ(swept.upper.z, 0.5f);
    EXPECT_EQ(swept.lower.x, -2.5f);
    EXPECT_EQ(swept.lower.y, 4.5f);
    EXPECT_EQ(swept.lower.z, -1.5f);
}

TEST(PhysicsMathSphere, AddPointInsideKeepsTheSphereAndOutsideJustReachesIt) {
    const QfpSphere sphere{{1, 1, 1}, 2};
    const QfVector3 inside{2, 1, 1};
    QfpSphere out{};
    QfpMathSphereAddPoint(&out, &sphere, &inside);
    EXPECT_EQ(out.centre.x, 1);
    EXPECT_EQ(out.radius, 2);

    const QfVector3 outside{7, 1, 1};  // d = 6, r = 2
    // The new radius is (d + r) / 2 = (6 + 2) / 2 = 4, and the centre moves 4 - 2 = 2 toward the
    // point, from x = 1 to x = 3.
    QfpMathSphereAddPoint(&out, &sphere, &outside);
    EXPECT_FLOAT_EQ(out.radius, 4);
    EXPECT_FLOAT_EQ(out.centre.x, 3);
    // The old sphere's far side and the point both lie on the new sphere.
    EXPECT_FLOAT_EQ(out.centre.x - out.radius, -1);
    EXPECT_FLOAT_EQ(out.centre.x + out.radius, 7);
}

QfMatrix RandomFrame(std::mt19937& random) {
    std::normal_distribution<float> normal;
    const float x = normal(random), y = normal(random), z = normal(random), w = normal(random);
    return qfptest::FrameOfQuaternion(x, y, z, w, {normal(random) * 5, normal(random) * 5, normal(random) * 5});
}

bool Contains(const QfpBoundingBox& box, const QfVector3& p, float slack) {
    return p.x <= box.upper.x + slack && p.y <= box.upper.y + slack && p.z <= box.upper.z + slack &&
           p.x >= box.lower.x - slack && p.y >= box.lower.y - slack && p.z >= box.lower.z - slack;
}

TEST(PhysicsMathBox, TransformedBoxesHoldTheTransformedCornersAndTouchThem) {
    std::mt19937 random(5143);
    std::uniform_real_distribution<float> uniform(-3, 3);
    for (int trial = 0; trial < 500; ++trial) {
        const QfMatrix frame = RandomFrame(random);
        QfVector3 a{uniform(random), uniform(random), uniform(random)};
        QfVector3 b{uniform(random), uniform(random), uniform(random)};
        const QfpBoundingBox box{{std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)}, 0,
                                 {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)}, 0};
        QfpBoundingBox forward{}, backward{};
        QfpMathTransformBox(&forward, &box, &frame);
        QfpMathInverseTransformBox(&backward, &box, &frame);
        float reach[2][6];
        // For each image, reach holds the largest x, y, z and the largest -x, -y, -z over the
        // corners, so the last three are negated minima matching negated lower faces.
        for (int k = 0; k < 6; ++k) reach[0][k] = reach[1][k] = -1e30f;
        for (int corner = 0; corner < 8; ++corner) {
            // Bits 0, 1 and 2 of corner choose upper or lower on x, y and z, covering each corner
            // once.
            const QfVector3 p{corner & 1 ? box.upper.x : box.lower.x, corner & 2 ? box.upper.y : box.lower.y,
                              corner & 4 ? box.upper.z : box.lower.z};
            // f applies the frame with right, up and at as rotation columns plus pos; g subtracts
            // pos and projects onto each axis, the inverse when the axes are orthonormal.
            const QfVector3 f{p.x * frame.right.x + p.y * frame.up.x + p.z * frame.at.x + frame.pos.x,
                              p.x * frame.right.y + p.y * frame.up.y + p.z * frame.at.y + frame.pos.y,
                              p.x * frame.right.z + p.y * frame.up.z + p.z * frame.at.z + frame.pos.z};
            const QfVector3 d{p.x - frame.pos.x, p.y - frame.pos.y, p.z - frame.pos.z};
            const QfVector3 g{d.x * frame.right.x + d.y * frame.right.y + d.z * frame.right.z,
                              d.x * frame.up.x + d.y * frame.up.y + d.z * frame.up.z,
                              d.x * frame.at.x + d.y * frame.at.y + d.z * frame.at.z};
            ASSERT_TRUE(Contains(forward, f, 1e-4f)) << trial;
            ASSERT_TRUE(Contains(backward, g, 1e-4f)) << trial;
            const QfVector3* both[2] = {&f, &g};
            for (int which = 0; which < 2; ++which) {
                const QfVector3& q = *both[which];
                const float v[6] = {q.x, q.y, q.z, -q.x, -q.y, -q.z};
                for (int k = 0; k < 6; ++k) reach[which][k] = std::fmax(reach[which][k], v[k]);
            }
        }
        // Tight: some corner reaches every face of the box around them.
        const QfpBoundingBox* boxes[2] = {&forward, &backward};
        for (int which = 0; which < 2; ++which) {
            const QfpBoundingBox& r = *boxes[which];
            const float faces[6] = {r.upper.x, r.upper.y, r.upper.z, -r.lower.x, -r.lower.y, -r.lower.z};
            // Agreement within 1e-4 means some corner touches each face, so the box is no looser
            // than its corners.
            for (int k = 0; k < 6; ++k) ASSERT_NEAR(reach[which][k], faces[k], 1e-4f) << trial;
        }
    }
}

} // namespace
