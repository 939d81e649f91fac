/*
 * Tests for the solver phases: row scaling in its scalar and SSE forms, body preparation with its
 * gyroscopic torque, the whole solve, the force records it writes, the body-block layout and the
 * handling of bad input. The helpers rebuild each body's world inverse mass matrix in double from
 * its mass record and frame. From that they compute a row's diagonal J M^-1 J^T plus softness over
 * the step, and the scaling tests compare scaled rows against it. Each test builds a
 * solver_world::World and fills its rows either randomly or through the nested QfpConstraints
 * calls (Reset, BeginIsland, BeginConstraint, AddRow, EndConstraint, EndIsland). The scaling tests
 * call QfpIntegratePrepareBodies before scaling, because scaling reads the worldInvSqrt records
 * that preparation fills.
 */
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/core/maths/vector_ops.h"
#include "physics/integrate/integrate.h"
#include "physics/solver/solver_phases.h"
#include "physics/solverutils/processor_probe.h"
#include "tests/physics/solver/solver_world.h"
#include "tests/physics/physics_test_engine.h"

namespace solver_phases_test {

using solver_world::World;

// The largest finite float, used as the "unbounded" marker: a bound equal to it, or to its
// negation, must come through scaling bit for bit unchanged.
constexpr float kHuge = 3.4028235e38f;

// The world inverse mass matrix of a body, straight from its mass record (the
// tensor inverted in double and turned into the world), not from the
// inverse-square-root records the solver uses.
struct InverseMass {
    // One over the mass stored in m.m[0][3]; a mass of zero gives infinity here.
    double invMass;
    // World-frame inverse inertia; only the diagonal is filled for a body without a full tensor.
    double inertia[3][3];
};

// `position` indexes world.bodies, not the body arrays, so Jacobian body indices can be passed
// straight in. With qfpDYNFULLTENSOR set, the 3x3 tensor in m.m[0..2][0..2] is inverted through
// its adjugate and rotated into the world as R inv R^T. Otherwise the scalar inertia in m.m[2][3]
// is inverted onto the diagonal. A singular tensor divides by a zero determinant and gives
// non-finite entries.
InverseMass DirectInverse(World& world, std::int32_t position) {
    const std::int32_t b = world.bodies[position];
    const QfpMassBlock& m = world.Arrays().mass.data[b];
    InverseMass out{1.0 / m.m[0][3], {}};
    if (world.Arrays().flags.data[b] & qfpDYNFULLTENSOR) {
        double a[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) a[i][j] = m.m[i][j];
        }
        // Determinant by cofactor expansion along the first row.
        const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        double inv[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // The cyclic indices pick the cofactor of a[j][i] with its sign built in, so inv
                // is the adjugate over det. For example, i=0, j=1 gives a[2][1]*a[0][2] -
                // a[2][2]*a[0][1], which is the cofactor of a[1][0].
                const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
                inv[i][j] = (a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]) / det;
            }
        }
        const QfMatrix& f = world.Arrays().frame.data[b];
        // The frame's right, up and at vectors become the columns of r, so r takes body-frame
        // vectors into the world.
        const QfVector3 axes[3] = {f.right, f.up, f.at};
        double r[3][3];
        for (int k = 0; k < 3; ++k) {
            r[0][k] = axes[k].x;
            r[1][k] = axes[k].y;
            r[2][k] = axes[k].z;
        }
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double s = 0.0;
                for (int k = 0; k < 3; ++k) {
                    // out.inertia = r * inv * r^T, summed directly so no intermediate matrix is
                    // needed.
                    for (int l = 0; l < 3; ++l) s += r[i][k] * inv[k][l] * r[j][l];
                }
                out.inertia[i][j] = s;
            }
        }
    } else {
        // Scalar inertia: only the diagonal is set, and the off-diagonal entries stay zero from
        // the brace initialisation of `out`.
        const double s = 1.0 / m.m[2][3];
        for (int i = 0; i < 3; ++i) out.inertia[i][i] = s;
    }
    return out;
}

// J M^-1 J^T of one side of a row, in double.
double SideDiagonal(const float* lin, const float* ang, const InverseMass& m) {
    // Linear part: invMass times |lin|^2. The loop below adds the angular quadratic form ang^T
    // I^-1 ang.
    double d = m.invMass * (double(lin[0]) * lin[0] + double(lin[1]) * lin[1] + double(lin[2]) * lin[2]);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) d += double(ang[i]) * m.inertia[i][j] * ang[j];
    }
    return d;
}

// A body index below zero means the static world, which contributes nothing. The softness term
// enters as softness/h, so a row with no bodies and no softness has a diagonal of exactly zero.
double Diagonal(World& world, const QfpJacobianRow& j, float softness, float h) {
    double d = double(softness) / h;
    if (j.bodyA >= 0) d += SideDiagonal(j.linearA, j.angularA, DirectInverse(world, j.bodyA));
    if (j.bodyB >= 0) d += SideDiagonal(j.linearB, j.angularB, DirectInverse(world, j.bodyB));
    return d;
}

class SolverPhasesTest : public qfptest::PhysicsEngineTest {};

using ScaleFunc = void (*)(QfpRowBlock*, const QfpMassBlock*, float);
// Pairs a scaling routine with a name for failure messages and the largest allowed distance of a
// scaled diagonal from 1.
struct ScaleForm {
    const char* name;
    ScaleFunc scale;
    double tolerance;  // of the unit diagonal
};
// Both forms must meet the same tolerance, so differences between the square-root methods may not
// show at this level.
const ScaleForm kScaleForms[] = {{"scalar", QfpIntegrateScaleRows, 2e-6}, {"SSE", QfpIntegrateScaleRowsSSE, 2e-6}};

TEST_F(SolverPhasesTest, EveryScaledRowHasAUnitDiagonalAndItsBoundsScaleInverselyWhenFinite) {
    const float h = 1.0f / 60;
    for (const ScaleForm& form : kScaleForms) {
        // Reseeded for each form so both forms scale the same world.
        std::mt19937 random(7);
        World world(8, 256, 2);
        world.Randomise(random);
        world.BuildRandomIslands(random, {5, 3}, 14);
        QfpIntegratePrepareBodies(&world.Arrays(), world.bodies.data(), 8, world.worldInvSqrt, world.freeMotion, h);
        const std::int32_t n = world.rows.jacobians.count;
        // Snapshot taken before scaling. `lower` comes from velocityLower and `upper` from
        // positionUpper, and these are the two bounds checked below.
        const std::vector<QfpJacobianRow> before(world.rows.jacobians.data, world.rows.jacobians.data + n);
        const std::vector<float> lower(world.rows.velocityLower.data, world.rows.velocityLower.data + n);
        const std::vector<float> upper(world.rows.positionUpper.data, world.rows.positionUpper.data + n);
        const std::vector<float> value(world.rows.value.data, world.rows.value.data + n);
        const std::vector<float> softness(world.rows.softness.data, world.rows.softness.data + n);
        // A starting multiplier scales like a bound.
        for (std::int32_t i = 0; i < n; ++i) world.rows.velocityStart.data[i] = 1.0f + static_cast<float>(i % 7);
        // The scaling takes the inverse step, 1/h, which matches the softness/h term that Diagonal
        // uses.
        form.scale(&world.rows, world.worldInvSqrt, 1.0f / h);
        std::int32_t real = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const QfpJacobianRow& j = world.rows.jacobians.data[i];
            EXPECT_EQ(j.bodyA, before[i].bodyA);
            EXPECT_EQ(j.constraintA, before[i].constraintA);
            EXPECT_EQ(j.bodyB, before[i].bodyB);
            EXPECT_EQ(j.constraintB, before[i].constraintB);
            // The reference diagonal comes from the unscaled row and its original softness.
            const double d0 = Diagonal(world, before[i], softness[i], h);
            // A zero diagonal means no body and no softness, which is what padding rows look like;
            // such rows are skipped.
            if (d0 == 0.0) continue;  // padding
            ++real;
            // The scaled row, with its scaled softness, must have a diagonal of 1. This only holds
            // if the softness is rescaled together with the Jacobian.
            EXPECT_NEAR(Diagonal(world, j, world.rows.softness.data[i], h), 1.0, form.tolerance) << form.name << i;
            // sigma = 1/sqrt(d0). Values scale by sigma, while bounds and starting multipliers
            // scale by 1/sigma. For example, d0 = 4 gives sigma = 0.5, so a value of 2 becomes 1
            // and a bound of 2 becomes 4.
            const double sigma = 1.0 / std::sqrt(d0);
            // The small absolute term lets a zero value pass.
            EXPECT_NEAR(world.rows.value.data[i], value[i] * sigma, 1e-5 * std::fabs(value[i] * sigma) + 1e-12);
            const double start = (1.0 + i % 7) / sigma;
            EXPECT_NEAR(world.rows.velocityStart.data[i], start, 1e-5 * start) << form.name << i;
            // Infinite bounds must stay exactly infinite and not be divided by sigma.
            if (lower[i] == -kHuge) {
                EXPECT_EQ(world.rows.velocityLower.data[i], -kHuge) << form.name << i;
            } else {
                EXPECT_NEAR(world.rows.velocityLower.data[i], lower[i] / sigma, 1e-5 * std::fabs(lower[i] / sigma));
            }
            if (upper[i] == kHuge) {
                EXPECT_EQ(world.rows.positionUpper.data[i], kHuge) << form.name << i;
            } else {
                EXPECT_NEAR(world.rows.positionUpper.data[i], upper[i] / sigma, 1e-5 * std::fabs(upper[i] / sigma));
            }
        }
        // Guards against a random world that is mostly padding, which would make the checks above
        // vacuous.
        EXPECT_GT(real, 40) << form.name;
    }
}

TEST_F(SolverPhasesTest, ARowAgainstTheStaticWorldScalesWithItsOneBodyAndARowWithNoneBecomesInert) {
    for (const ScaleForm& form : kScaleForms) {
        World world(1, 8, 1);
        const QfVector3 moments{2.0f, 3.0f, 4.0f};
        // A unit quaternion (0.36 + 0.64 = 1) rotating about y, so the full tensor has
        // off-diagonal terms in the world frame.
        world.SetMass(0, 5.0f, &moments, QfQuat{0.0f, 0.6f, 0.0f, 0.8f});
        QfpConstraintsReset(&world.rows);
        QfpConstraintsBeginIsland(&world.rows, 1);
        // Constraint with body 0 as A and the static world as B.
        QfpConstraintsBeginConstraint(&world.rows, 0, -1);
        QfpConstraintRow row;
        QfpConstraintRowInit(&row);
        row.linearA = {0.0f, 1.0f, 0.0f};
        row.angularA = {0.5f, 0.0f, -0.5f};
        row.linearB = {100.0f, 100.0f, 100.0f};  // never read: no body B
        row.angularB = {100.0f, 100.0f, 100.0f};
        row.velocityLower = 0.0f;
        row.velocityUpper = kHuge;
        QfpConstraintsAddRow(&world.rows, &row);
        QfpConstraintsEndConstraint(&world.rows);
        // Constraint with neither end a body; it also has no softness.
        QfpConstraintsBeginConstraint(&world.rows, -1, -1);
        QfpConstraintRowInit(&row);
        row.linearA = {1.0f, 0.0f, 0.0f};
        row.value = -1.0f;
        row.velocityLower = -2.0f;
        row.velocityUpper = 2.0f;
        QfpConstraintsAddRow(&world.rows, &row);
        QfpConstraintsEndConstraint(&world.rows);
        QfpConstraintsEndIsland(&world.rows);
        QfpIntegratePrepareBodies(&world.Arrays(), world.bodies.data(), 1, world.worldInvSqrt, world.freeMotion,
                                  0.01f);
        // 100 is 1/0.01, matching the step given to preparation.
        form.scale(&world.rows, world.worldInvSqrt, 100.0f);
        const QfpJacobianRow& j = world.rows.jacobians.data[0];
        // Only side A counts, because body B is absent and its Jacobian entries are not read.
        EXPECT_NEAR(SideDiagonal(j.linearA, j.angularA, DirectInverse(world, 0)), 1.0, 2e-6) << form.name;
        // Padding rows of the first group stay inert.
        EXPECT_EQ(world.rows.jacobians.data[1].linearA[1], 0.0f) << form.name;
        // No body and no softness: the row scales to nothing.
        const QfpJacobianRow& none = world.rows.jacobians.data[4];
        EXPECT_EQ(none.linearA[0], 0.0f) << form.name;
        EXPECT_EQ(world.rows.value.data[4], 0.0f) << form.name;
        // Even the finite bound of 2 becomes 0, so the row can never produce a force.
        EXPECT_EQ(world.rows.velocityUpper.data[4], 0.0f) << form.name;
    }
}

TEST_F(SolverPhasesTest, TheScalarAndSseScalingsAgree) {
    std::mt19937 random(11);
    World a(10, 400, 3), b(10, 400, 3);
    // Copying the generator state gives both worlds the same random sequence.
    std::mt19937 same = random;
    a.Randomise(random);
    a.BuildRandomIslands(random, {4, 4, 2}, 25);
    b.Randomise(same);
    b.BuildRandomIslands(same, {4, 4, 2}, 25);
    for (World* w : {&a, &b}) {
        QfpIntegratePrepareBodies(&w->Arrays(), w->bodies.data(), 10, w->worldInvSqrt, w->freeMotion, 0.02f);
    }
    QfpIntegrateScaleRows(&a.rows, a.worldInvSqrt, 50.0f);
    QfpIntegrateScaleRowsSSE(&b.rows, b.worldInvSqrt, 50.0f);
    const std::int32_t n = a.rows.jacobians.count;
    ASSERT_EQ(n, b.rows.jacobians.count);
    // Relative tolerance of 1e-6, plus a tiny absolute term so that two zeros compare equal.
    const auto near = [](float x, float y) { return std::fabs(x - y) <= 1e-6f * std::max(std::fabs(x), std::fabs(y)) + 1e-30f; };
    for (std::int32_t i = 0; i < n; ++i) {
        // A Jacobian row is read as 16 floats in four groups of four. The fourth word of each
        // group holds an index, so it is compared bit for bit rather than as a float.
        const float* ja = reinterpret_cast<const float*>(&a.rows.jacobians.data[i]);
        const float* jb = reinterpret_cast<const float*>(&b.rows.jacobians.data[i]);
        for (int k = 0; k < 16; ++k) {
            if (k % 4 == 3) {
                EXPECT_EQ(std::memcmp(ja + k, jb + k, 4), 0) << "index word of row " << i;
            } else {
                EXPECT_PRED2(near, ja[k], jb[k]) << "row " << i << " entry " << k;
            }
        }
        // Pointers to members walk every per-row array that scaling may rewrite.
        for (auto list : {&QfpRowBlock::value, &QfpRowBlock::targetVelocity, &QfpRowBlock::softness,
                          &QfpRowBlock::positionLower, &QfpRowBlock::positionUpper, &QfpRowBlock::velocityLower,
                          &QfpRowBlock::velocityUpper, &QfpRowBlock::velocityStart}) {
            EXPECT_PRED2(near, (a.rows.*list).data[i], (b.rows.*list).data[i]) << "row " << i;
        }
    }
}

TEST_F(SolverPhasesTest, GyroscopicTorqueOnlyForAFullTensorSpinningOffItsPrincipalAxes) {
    World world(3, 8, 1);
    const QfVector3 moments{1.0f, 2.0f, 3.0f};
    world.SetMass(0, 1.0f, nullptr, {0, 0, 0, 1}, 2.0f);  // scalar inertia
    world.SetMass(1, 1.0f, &moments);                     // full tensor, principal axes = world axes
    world.SetMass(2, 1.0f, &moments);
    const QfVector3 spins[3] = {{3.0f, 4.0f, 5.0f}, {0.0f, 5.0f, 0.0f}, {3.0f, 4.0f, 5.0f}};
    for (int k = 0; k < 3; ++k) {
        world.Arrays().velocity.data[world.bodies[k]].angular.v = spins[k];
        // The accumulators are cleared so that after preparation they hold only the gyroscopic
        // term.
        world.Arrays().forceTorque.data[world.bodies[k]] = {};
    }
    const float h = 0.05f;  // large enough for the correction to matter
    QfpIntegratePrepareBodies(&world.Arrays(), world.bodies.data(), 3, world.worldInvSqrt, world.freeMotion, h);
    const auto torque = [&](int k) { return world.Arrays().forceTorque.data[world.bodies[k]].angular.v; };
    EXPECT_EQ(torque(0).x, 0.0f);
    EXPECT_EQ(torque(0).y, 0.0f);
    EXPECT_EQ(torque(0).z, 0.0f);
    EXPECT_EQ(torque(1).x, 0.0f);
    EXPECT_EQ(torque(1).y, 0.0f);
    EXPECT_EQ(torque(1).z, 0.0f);
    // g = (I w) x w = (3, 8, 15) x (3, 4, 5) = (-20, 30, -12), then the
    // energy correction: Y = h^2 |g| |w|^2 / 4, K = w . I w / 2,
    // H = sqrt((K + Y) / K), g' = (g + (1 - H) / h I w) / H.
    const double g[3] = {-20, 30, -12}, l[3] = {3, 8, 15};
    // Y for body 2: |g| = sqrt(400 + 900 + 144) = 38 and |w|^2 = 9 + 16 + 25 = 50.
    const double y = double(h) * h * std::sqrt(400.0 + 900 + 144) * 50 / 4;
    const double k = (9.0 + 32 + 75) / 2;
    const double hh = std::sqrt((k + y) / k);
    const QfVector3 general = torque(2);
    for (int i = 0; i < 3; ++i) {
        const double expected = (g[i] + (1 - hh) / h * l[i]) / hh;
        EXPECT_NEAR((&general.x)[i], expected, 1e-5 * std::fabs(expected) + 1e-4) << i;
    }
    // The correction must actually change the plain explicit term, whose z component is -12.
    EXPECT_NE(torque(2).z, -12.0f);
}

TEST_F(SolverPhasesTest, AFreelyTumblingBodyNeverGainsRotationalEnergy) {
    // Spin near the intermediate axis: the tumbling case the gyroscopic
    // torque must get right. Zero gravity, no rows. The explicit gyroscopic
    // torque alone adds energy every step (1 % in 23 steps here); the
    // correction must stop any gain. It takes rather more than it should
    // near a principal axis (its estimate of the gain grows with |g|, the
    // true gain with |g|^2): about 17 % over these 20 s.
    World world(1, 4, 1);
    const QfVector3 moments{1.0f, 2.0f, 3.0f};
    // A near-unit quaternion, so the principal axes are not aligned with the world axes.
    world.SetMass(0, 1.0f, &moments, QfQuat{0.2f, 0.1f, 0.0f, 0.9746794f});
    const std::int32_t b = world.bodies[0];
    // The spin is almost entirely about the body axis with the middle moment, 2, with small
    // components about the other two axes.
    world.Arrays().velocity.data[b].angular.v = {0.05f, 4.0f, 0.05f};
    QfpConstraintsReset(&world.rows);
    const auto energy = [&]() {
        float inertia[3][4];
        QfpIntegrateWorldInertia(inertia, world.Arrays().mass.data[b].m, &world.Arrays().frame.data[b]);
        const QfVector3 w = world.Arrays().velocity.data[b].angular.v;
        const QfVector3 l{inertia[0][0] * w.x + inertia[0][1] * w.y + inertia[0][2] * w.z,
                          inertia[1][0] * w.x + inertia[1][1] * w.y + inertia[1][2] * w.z,
                          inertia[2][0] * w.x + inertia[2][1] * w.y + inertia[2][2] * w.z};
        return 0.5f * QfV3Dot(w, l);
    };
    const float e0 = energy();
    float last = e0;
    const float h = 1.0f / 60;
    for (int step = 0; step < 1200; ++step) {
        // Cleared each step so the only torque is the one that preparation adds inside the solve.
        world.Arrays().forceTorque.data[b] = {};
        QfpSolverPhaseInput in = world.Input(qfpPROCESSORX87, h);
        // The solve returns 1 on success. It is followed by velocity integration and then body
        // integration, in that order, to make one full step.
        ASSERT_EQ(QfpIntegrateSolvePhases(&in, &world.rows), 1);
        QfpIntegrateVelocities(world.Arrays().velocity.data, world.Arrays().acceleration.data, &b, 1, h);
        QfpIntegrateBody(&world.Arrays(), b, h);
        const float e = energy();
        // Each step may not raise the energy by more than a relative 1e-5, which covers float
        // rounding.
        ASSERT_LE(e, last * (1.0f + 1e-5f)) << step;
        last = e;
    }
    // 1200 steps of 1/60 s is 20 s, and the body may lose at most a quarter of its starting energy
    // over that time.
    EXPECT_GT(last, 0.75f * e0);
}

// Rows of a box of mass 2 resting on the static ground on four corner
// points, each point one contact normal row along +y.
void BuildRestingBox(World& world, float depth) {
    // One island with a single constraint between body 0 and the static world. Its four rows fill
    // exactly one group.
    QfpConstraintsReset(&world.rows);
    QfpConstraintsBeginIsland(&world.rows, 1);
    QfpConstraintsBeginConstraint(&world.rows, 0, -1);
    const QfVector3 n{0.0f, 1.0f, 0.0f};
    for (float x : {-0.5f, 0.5f}) {
        for (float z : {-0.5f, 0.5f}) {
            QfpConstraintRow row;
            QfpConstraintRowInit(&row);
            // The corners lie half a unit below the centre, at x and z of plus or minus 0.5.
            const QfVector3 arm{x, -0.5f, z};
            row.linearA = n;
            // The angular Jacobian is arm x n, so each row also resists the rotation that would
            // sink its own corner.
            row.angularA = QfV3Cross(arm, n);
            row.value = depth;
            // Zero lower bounds and infinite upper bounds let the contacts push but never pull, in
            // both the velocity and the position passes.
            row.positionLower = row.velocityLower = 0.0f;
            row.positionUpper = row.velocityUpper = kHuge;
            QfpConstraintsAddRow(&world.rows, &row);
        }
    }
    QfpConstraintsEndConstraint(&world.rows);
    QfpConstraintsEndIsland(&world.rows);
}

TEST_F(SolverPhasesTest, ARestingBoxIsHeldByItsWeightAndPushedOutByTheFractionOfItsDepth) {
    for (std::int32_t kind : {qfpPROCESSORX87, qfpPROCESSORSSE}) {
        World world(1, 8, 1);
        const QfVector3 moments{1.0f / 3, 1.0f / 3, 1.0f / 3};
        world.SetMass(0, 2.0f, &moments);
        const std::int32_t b = world.bodies[0];
        // A weight of -20 along y on the mass of 2. The contact rows must cancel it exactly.
        world.Arrays().forceTorque.data[b] = {{{0.0f, -20.0f, 0.0f}, 0.0f}, {}};
        // A negative value gives a penetration of 0.01 for the position pass to push out.
        BuildRestingBox(world, -0.01f);
        QfpSolverPhaseInput in = world.Input(kind);
        ASSERT_EQ(QfpIntegrateSolvePhases(&in, &world.rows), 1);
        const QfpDynVectorPair& a = world.Arrays().acceleration.data[b];
        EXPECT_NEAR(a.linear.v.y, 0.0f, 1e-3f) << kind;
        EXPECT_NEAR(a.angular.v.x, 0.0f, 1e-3f) << kind;
        EXPECT_NEAR(a.angular.v.z, 0.0f, 1e-3f) << kind;
        // The force record for the constraint's A side carries the full 20 upward.
        EXPECT_NEAR(world.forces[0].forceA.v.y, 20.0f, 2e-3f) << kind;
        // The position pass moves the box up by 0.008, which is 0.8 of the depth of 0.01.
        EXPECT_NEAR(world.displacement[0].linear.v.y, 0.008f, 1e-5f) << kind;
        EXPECT_NEAR(world.displacement[0].angular.v.x, 0.0f, 1e-5f) << kind;
        // The position pass must converge well within its iteration budget.
        EXPECT_LT(world.batch.positionIterations[0], 100) << kind;
        // No force record for the static end.
        EXPECT_EQ(world.forces[0].forceB.v.y, 0.0f) << kind;
    }
}

TEST_F(SolverPhasesTest, ForceRecordsAreTheTransposedJacobianTimesTheMultipliersAndBodiesSumThem) {
    for (std::int32_t kind : {qfpPROCESSORX87, qfpPROCESSORSSE}) {
        std::mt19937 random(23);
        World world(9, 400, 3);
        world.Randomise(random);
        world.BuildRandomIslands(random, {3, 4, 2}, 12);
        std::vector<QfpDynVectorPair> accumulators;
        QfpSolverPhaseInput in = world.Input(kind);
        // The accumulators after preparation (the gyroscopic torque added).
        ASSERT_EQ(QfpIntegrateSolvePhases(&in, &world.rows), 1);
        // Reference force and position records are laid out as 12 doubles per constraint: linear
        // A, angular A, linear B and angular B, three components each.
        const std::int32_t constraints = world.rows.constraintCount;
        std::vector<double> expected(static_cast<std::size_t>(constraints) * 12, 0.0);
        std::vector<double> position(static_cast<std::size_t>(constraints) * 12, 0.0);
        for (std::int32_t i = 0; i < world.rows.jacobians.count; ++i) {
            const QfpJacobianRow& j = world.rows.jacobians.data[i];
            const float* parts[4] = {j.linearA, j.angularA, j.linearB, j.angularB};
            // The constraint index is read from the first row of the row's group of four (i & ~3).
            // For example, row 6 takes constraintA from row 4.
            const std::int32_t c = world.rows.jacobians.data[i & ~3].constraintA;
            for (int p = 0; p < 4; ++p) {
                for (int k = 0; k < 3; ++k) {
                    expected[12 * c + 3 * p + k] += double(parts[p][k]) * world.rows.velocityMultiplier.data[i];
                    position[12 * c + 3 * p + k] += double(parts[p][k]) * world.rows.positionMultiplier.data[i];
                }
            }
        }
        std::vector<double> totals(9 * 6, 0.0);
        for (std::int32_t c = 0; c < constraints; ++c) {
            const QfpForceRecord& r = world.forces[c];
            // world.scratch holds the records built from the position multipliers; world.forces
            // holds those built from the velocity multipliers.
            const QfpForceRecord& s = world.scratch[c];
            const QfVector3 got[4] = {r.forceA.v, r.torqueA.v, r.forceB.v, r.torqueB.v};
            const QfVector3 gotPosition[4] = {s.forceA.v, s.torqueA.v, s.forceB.v, s.torqueB.v};
            const QfpConstraintBodies ends = world.rows.constraintBodies.data[c];
            for (int p = 0; p < 4; ++p) {
                // A side without a body must have an all-zero record whatever its Jacobian holds.
                const bool present = (p < 2 ? ends.bodyA : ends.bodyB) >= 0;
                const float* g = &got[p].x;
                const float* gp = &gotPosition[p].x;
                for (int k = 0; k < 3; ++k) {
                    const double e = present ? expected[12 * c + 3 * p + k] : 0.0;
                    EXPECT_NEAR(g[k], e, 1e-4 * (1.0 + std::fabs(e))) << kind << " constraint " << c;
                    const double ep = present ? position[12 * c + 3 * p + k] : 0.0;
                    EXPECT_NEAR(gp[k], ep, 1e-4 * (1.0 + std::fabs(ep))) << kind << " constraint " << c;
                    const std::int32_t body = p < 2 ? ends.bodyA : ends.bodyB;
                    // Sums each constraint's velocity forces onto its bodies. Constraint ends are
                    // positions in world.bodies, six slots per body.
                    if (body >= 0) totals[6 * body + 3 * (p % 2) + k] += g[k];
                }
            }
        }
        // Total = accumulators + the constraint forces; acceleration = M^-1 total.
        for (std::int32_t k = 0; k < 9; ++k) {
            const std::int32_t b = world.bodies[k];
            const QfpDynVectorPair& total = world.Arrays().totalForce.data[b];
            const QfpDynVectorPair& acc = world.Arrays().forceTorque.data[b];
            const float* t = &total.linear.v.x;
            const float* ta = &total.angular.v.x;
            for (int i = 0; i < 3; ++i) {
                // forceTorque still holds the external forces plus the gyroscopic torque added by
                // preparation, so the total force must equal that plus the constraint forces.
                EXPECT_NEAR(t[i], (&acc.linear.v.x)[i] + totals[6 * k + i], 1e-3) << kind << " body " << k;
                EXPECT_NEAR(ta[i], (&acc.angular.v.x)[i] + totals[6 * k + 3 + i], 1e-3) << kind << " body " << k;
            }
            // The acceleration is checked against the reference inverse mass, not against the
            // solver's inverse-square-root records.
            const InverseMass m = DirectInverse(world, k);
            const QfpDynVectorPair& a = world.Arrays().acceleration.data[b];
            for (int i = 0; i < 3; ++i) {
                const double lin = m.invMass * t[i];
                const double ang = m.inertia[i][0] * ta[0] + m.inertia[i][1] * ta[1] + m.inertia[i][2] * ta[2];
                EXPECT_NEAR((&a.linear.v.x)[i], lin, 1e-3 * (1.0 + std::fabs(lin))) << kind << " body " << k;
                EXPECT_NEAR((&a.angular.v.x)[i], ang, 1e-3 * (1.0 + std::fabs(ang))) << kind << " body " << k;
            }
        }
    }
}

TEST_F(SolverPhasesTest, NothingCarriesOverFromOneRunToTheNext) {
    // Two runs over the same bodies and rows, the second after its working
    // arrays and multipliers were left full of rubbish, give the same answer.
    std::vector<float> answers[2];
    for (int run = 0; run < 2; ++run) {
        // Same seed in both runs, so the bodies and rows are identical and only the leftover
        // working state differs.
        std::mt19937 random(31);
        World world(6, 200, 2);
        world.Randomise(random);
        world.BuildRandomIslands(random, {3, 3}, 10);
        if (run == 1) {
            for (std::int32_t i = 0; i < world.rows.jacobians.count; ++i) {
                world.rows.velocityMultiplier.data[i] = 7.0f;
                world.rows.positionMultiplier.data[i] = -7.0f;
                // Working arrays of the batch that the solve must overwrite before it reads them.
                world.batch.flagL[i] = world.batch.flagU[i] = 0.5f;
                world.batch.positionResidual[i] = world.batch.velocityResidual[i] = 3.0f;
            }
        }
        QfpSolverPhaseInput in = world.Input(qfpPROCESSORSSE);
        ASSERT_EQ(QfpIntegrateSolvePhases(&in, &world.rows), 1);
        for (std::int32_t i = 0; i < world.rows.jacobians.count; ++i) {
            answers[run].push_back(world.rows.velocityMultiplier.data[i]);
            answers[run].push_back(world.rows.positionMultiplier.data[i]);
        }
    }
    ASSERT_FALSE(answers[0].empty());
    // Exact equality: no trace of the rubbish may reach either set of multipliers.
    EXPECT_EQ(answers[0], answers[1]);
}

TEST_F(SolverPhasesTest, BodyBlocksAreStoredBodyByBodyWithTheirGroupsAndIslands) {
    World world(4, 64, 2);
    QfpConstraintsReset(&world.rows);
    QfpConstraintRow row;
    QfpConstraintRowInit(&row);
    row.linearA = {1.0f, 2.0f, 3.0f};
    row.angularB = {4.0f, 5.0f, 6.0f};
    // Island 0: bodies 0-1, constraints (0,1) and (1,-1); island 1: bodies
    // 2-3, constraint (3,2) of five rows (two groups).
    QfpConstraintsBeginIsland(&world.rows, 2);
    for (auto ends : {std::pair{0, 1}, std::pair{1, -1}}) {
        QfpConstraintsBeginConstraint(&world.rows, ends.first, ends.second);
        QfpConstraintsAddRow(&world.rows, &row);
        QfpConstraintsEndConstraint(&world.rows);
    }
    QfpConstraintsEndIsland(&world.rows);
    QfpConstraintsBeginIsland(&world.rows, 2);
    QfpConstraintsBeginConstraint(&world.rows, 3, 2);
    // Five rows make two groups: rows 0 to 3 and row 4 plus padding.
    for (int k = 0; k < 5; ++k) QfpConstraintsAddRow(&world.rows, &row);
    QfpConstraintsEndConstraint(&world.rows);
    QfpConstraintsEndIsland(&world.rows);
    ASSERT_EQ(QfpIntegrateBuildBodyBlocks(&world.batch, &world.rows), 1);
    const QfpSolverBatch& b = world.batch;
    EXPECT_EQ(b.islandCount, 2);
    // Two groups per island. There are seven blocks because a block is one body's share of one
    // group: body 0 has one, and bodies 1, 2 and 3 have two each.
    EXPECT_EQ(b.groupCount, 4);
    EXPECT_EQ(b.blockCount, 7);
    const std::int32_t counts[4] = {1, 2, 2, 2};
    const std::int32_t firsts[4] = {0, 1, 3, 5};
    // islandFirsts are counted from the start of each island. Body 2 starts island 1 at 0, and
    // body 3 follows body 2's two blocks at 2.
    const std::int32_t islandFirsts[4] = {0, 1, 0, 2};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(b.bodyBlockCount[k], counts[k]) << k;
        EXPECT_EQ(b.bodyFirstBlock[k], firsts[k]) << k;
        EXPECT_EQ(b.bodyIslandFirstBlock[k], islandFirsts[k]) << k;
    }
    EXPECT_EQ(b.islandFirstBlock[1], 3);
    EXPECT_EQ(b.islandBlockCount[0], 3);
    EXPECT_EQ(b.islandBlockCount[1], 4);
    EXPECT_EQ(b.islandFirstGroup[1], 2);
    // islandRows counts real rows (5), not the padded eight.
    EXPECT_EQ(b.islandRows[1], 5);
    // Group 2 (island 1's first): A is body 3, B body 2, slots from the island's first block.
    EXPECT_EQ(b.groups[2].body[0], 3);
    EXPECT_EQ(b.groups[2].body[1], 2);
    // Each slot is the body's first block counted within its island, which makes body 3 slot 2 and
    // body 2 slot 0.
    EXPECT_EQ(b.groups[2].slot[0], 2);
    EXPECT_EQ(b.groups[2].slot[1], 0);
    // A group with the static world as B has -1 for both B's body and B's slot.
    EXPECT_EQ(b.groups[1].body[1], -1);
    EXPECT_EQ(b.groups[1].slot[1], -1);
    // Block 6 is body 3's second block; its group and island numbers are both 1.
    EXPECT_EQ(b.blockGroup[6], 1);
    EXPECT_EQ(b.blockIsland[6], 1);
    // The block holds its side of the group, transposed: lane 0 is the row.
    EXPECT_EQ(b.blocks[0].row[1][0], 2.0f);  // body 0, side A, linear y
    EXPECT_EQ(b.blocks[3].row[4][0], 5.0f);  // body 2, side B of group 2, angular y
    EXPECT_EQ(b.blocks[3].row[4][1], 5.0f);
    EXPECT_EQ(b.blocks[4].row[4][0], 5.0f);  // second group: row 4 of the constraint
    EXPECT_EQ(b.blocks[4].row[4][1], 0.0f);  // then padding

    // A row naming a body of another island, or more rows than the batch
    // holds, lays out nothing.
    world.rows.jacobians.data[8].bodyA = 0;
    EXPECT_EQ(QfpIntegrateBuildBodyBlocks(&world.batch, &world.rows), 0);
    // On failure the group count is left at zero, not at a partial layout.
    EXPECT_EQ(world.batch.groupCount, 0);
    // The body is restored so that the only remaining fault is capacity.
    world.rows.jacobians.data[8].bodyA = 3;
    // A batch for 8 rows cannot take the island rows copied in from the 64-row world.
    World small(4, 8, 2);
    std::memcpy(&small.rows, &world.rows, sizeof world.rows);
    EXPECT_EQ(QfpIntegrateBuildBodyBlocks(&small.batch, &small.rows), 0);
}

TEST_F(SolverPhasesTest, TheScalarAndSseFormsGiveTheSameStepWithinTolerance) {
    // The forms differ only in the scaling's square root (an estimate and a
    // Newton step against a division), so whole steps agree closely.
    std::vector<float> answers[2];
    for (int form = 0; form < 2; ++form) {
        std::mt19937 random(41);
        World world(8, 300, 2);
        world.Randomise(random);
        world.BuildRandomIslands(random, {4, 4}, 10);
        // Form 0 runs the x87 path and form 1 the SSE path, from identical worlds.
        QfpSolverPhaseInput in = world.Input(form == 0 ? qfpPROCESSORX87 : qfpPROCESSORSSE);
        ASSERT_EQ(QfpIntegrateSolvePhases(&in, &world.rows), 1);
        for (std::int32_t k = 0; k < 8; ++k) {
            const QfpDynVectorPair& a = world.Arrays().acceleration.data[world.bodies[k]];
            for (float v : {a.linear.v.x, a.linear.v.y, a.linear.v.z, a.angular.v.x, a.angular.v.y, a.angular.v.z}) {
                answers[form].push_back(v);
            }
            const QfpDynVectorPair& d = world.displacement[k];
            for (float v : {d.linear.v.x, d.linear.v.y, d.linear.v.z, d.angular.v.x, d.angular.v.y, d.angular.v.z}) {
                answers[form].push_back(v);
            }
        }
    }
    ASSERT_EQ(answers[0].size(), answers[1].size());
    for (std::size_t i = 0; i < answers[0].size(); ++i) {
        // Accelerations and displacements of both forms agree to a relative 1e-3.
        EXPECT_NEAR(answers[1][i], answers[0][i], 1e-3f * (1.0f + std::fabs(answers[0][i]))) << i;
    }
}

// The velocity pass started from carried multipliers: both forms clamp and
// propagate the starts alike, so their steps agree; without the start the
// rows' starting multipliers are ignored and the step is exactly the one
// from zero.
TEST_F(SolverPhasesTest, BothFormsStartTheVelocityPassAlikeAndWithoutTheStartFromZero) {
    struct Run {
        std::vector<float> step, multipliers;
    };
    // Builds the same world each time. `starts` fills the starting multipliers from a fixed
    // generator, and `warmStart` tells the solve whether to use them. A failed solve returns an
    // empty run, which the size checks below catch.
    const auto solve = [](std::int32_t kind, bool starts, std::int32_t warmStart) {
        std::mt19937 random(43);
        World world(8, 300, 2);
        world.Randomise(random);
        world.BuildRandomIslands(random, {4, 4}, 10);
        // Starts inside, beyond and below the rows' bounds.
        std::mt19937 pick(5);
        // The range -3 to 6 puts starts inside, below and beyond the contact bounds.
        std::uniform_real_distribution<float> u(-3.0f, 6.0f);
        const std::int32_t n = world.rows.jacobians.count;
        for (std::int32_t i = 0; i < n; ++i) world.rows.velocityStart.data[i] = starts ? u(pick) : 0.0f;
        QfpSolverPhaseInput in = world.Input(kind);
        in.velocityBudget = 20;  // few iterations: the start shows in the answer
        in.warmStart = warmStart;
        Run run;
        if (QfpIntegrateSolvePhases(&in, &world.rows) != 1) return run;
        for (std::int32_t k = 0; k < 8; ++k) {
            const QfpDynVectorPair& a = world.Arrays().acceleration.data[world.bodies[k]];
            for (float v : {a.linear.v.x, a.linear.v.y, a.linear.v.z, a.angular.v.x, a.angular.v.y, a.angular.v.z}) {
                run.step.push_back(v);
            }
        }
        run.multipliers.assign(world.rows.velocityMultiplier.data, world.rows.velocityMultiplier.data + n);
        return run;
    };
    const Run scalar = solve(qfpPROCESSORX87, true, 1);
    const Run sse = solve(qfpPROCESSORSSE, true, 1);
    ASSERT_FALSE(scalar.step.empty());
    ASSERT_EQ(scalar.step.size(), sse.step.size());
    for (std::size_t i = 0; i < scalar.step.size(); ++i) {
        EXPECT_NEAR(sse.step[i], scalar.step[i], 1e-3f * (1.0f + std::fabs(scalar.step[i]))) << i;
    }
    for (std::int32_t kind : {qfpPROCESSORX87, qfpPROCESSORSSE}) {
        SCOPED_TRACE(kind);
        const Run cold = solve(kind, false, 1);
        const Run ignored = solve(kind, true, 0);
        // With warmStart 0 the starts must have no effect at all, so steps and multipliers match
        // the cold run bit for bit.
        EXPECT_EQ(ignored.step, cold.step);
        EXPECT_EQ(ignored.multipliers, cold.multipliers);
        // Warm-starting from the random starts must give a different step, or the agreement
        // checked above would prove nothing.
        EXPECT_NE((kind == qfpPROCESSORX87 ? scalar : sse).step, cold.step);
    }
}

TEST_F(SolverPhasesTest, ABodyWithANonFiniteVelocityLeavesTheOtherIslandsAlone) {
    // Island 0 holds a body whose velocity became NaN (bad input); island 1
    // is the same with and without it. The bad body's rows never qualify,
    // the integration then freezes it, and the world goes on.
    std::vector<float> answers[2];
    for (int run = 0; run < 2; ++run) {
        std::mt19937 random(43);
        World world(6, 200, 2);
        world.Randomise(random);
        // Islands of three bodies each, so body 1 is in island 0 and bodies 3 to 5 form island 1.
        world.BuildRandomIslands(random, {3, 3}, 8);
        if (run == 1) world.Arrays().velocity.data[world.bodies[1]].linear.v.x = std::nanf("");
        QfpSolverPhaseInput in = world.Input(qfpPROCESSORSSE);
        ASSERT_EQ(QfpIntegrateSolvePhases(&in, &world.rows), 1);
        // Only island 1's bodies are compared between the runs, and they must match exactly.
        for (std::int32_t k = 3; k < 6; ++k) {
            const QfpDynVectorPair& a = world.Arrays().acceleration.data[world.bodies[k]];
            answers[run].insert(answers[run].end(), {a.linear.v.x, a.linear.v.y, a.angular.v.z});
        }
        // Island 0's velocity pass must stay within 300 iterations despite the NaN.
        EXPECT_LE(world.batch.velocityIterations[0], 300) << run;
        const float h = 1.0f / 60;
        // Both integration calls return how many bodies they stopped or froze.
        const std::int32_t stopped = QfpIntegrateVelocities(world.Arrays().velocity.data,
                                                            world.Arrays().acceleration.data, world.bodies.data(), 6, h);
        const std::int32_t frozen =
            QfpIntegrateBodies(world.Arrays().frame.data, world.Arrays().orientation.data, world.Arrays().velocity.data,
                               world.bodies.data(), 6, world.Arrays().rotationAxis.data, world.Arrays().flags.data, h);
        if (run == 1) {
            // The NaN body must be caught by at least one of the two integrations.
            EXPECT_GE(stopped + frozen, 1);
            for (std::int32_t k = 0; k < 6; ++k) {
                const QfMatrix& f = world.Arrays().frame.data[world.bodies[k]];
                // Every frame must stay finite after integration, including the bad body's.
                EXPECT_TRUE(std::isfinite(f.pos.x) && std::isfinite(f.pos.y) && std::isfinite(f.right.x)) << k;
            }
        }
    }
    EXPECT_EQ(answers[0], answers[1]);
}

TEST_F(SolverPhasesTest, AMasslessBodyGivesBothFormsTheSameInertRowsAndSparesItsNeighbours) {
    // A part of mass 0 gets an infinite 1/sqrt(mass): its rows have an
    // infinite diagonal, so the scaling makes them inert. Both forms must do
    // that; an estimate of 1/sqrt(inf) that turned into NaN would poison the
    // forces of every body the massless one touches.
    std::vector<float> answers[2];
    for (int form = 0; form < 2; ++form) {
        std::mt19937 random(47);
        World world(6, 200, 2);
        world.Randomise(random);
        // Gives body 1 scalar inertia first, then writes a mass of zero straight into its record.
        world.SetMass(1, 1.0f, nullptr, {0, 0, 0, 1}, 0.5f);
        world.pool.RawScalarMass(world.dyns[1], 0.0f, 0.5f);
        world.BuildRandomIslands(random, {3, 3}, 8);
        QfpSolverPhaseInput in = world.Input(form == 0 ? qfpPROCESSORX87 : qfpPROCESSORSSE);
        ASSERT_EQ(QfpIntegrateSolvePhases(&in, &world.rows), 1);
        // Body 1 itself is left out; only its neighbours must stay finite and agree between the
        // forms.
        for (std::int32_t k : {0, 2, 3, 4, 5}) {
            const QfpDynVectorPair& a = world.Arrays().acceleration.data[world.bodies[k]];
            for (float v : {a.linear.v.x, a.linear.v.y, a.linear.v.z, a.angular.v.x, a.angular.v.y, a.angular.v.z}) {
                EXPECT_TRUE(std::isfinite(v)) << form << " body " << k;
                answers[form].push_back(v);
            }
        }
    }
    ASSERT_EQ(answers[0].size(), answers[1].size());
    for (std::size_t i = 0; i < answers[0].size(); ++i) {
        EXPECT_NEAR(answers[1][i], answers[0][i], 1e-3f * (1.0f + std::fabs(answers[0][i]))) << i;
    }
}

} // namespace solver_phases_test
