#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "physics/solver/matrix_cap.h"
#include "tests/physics/solver/solver_world.h"
#include "tests/physics/physics_test_engine.h"

namespace matrix_cap_test {

using solver_world::AlignedBlock;
using solver_world::World;

constexpr float kHuge = 3.4028235e38f;

struct Form {
    const char* name;
    QfpMatrixCapSolveFunc solve;
    decltype(&QfpMatrixCapSelectRowX87) select;
    decltype(&QfpMatrixCapUpdateRowX87) update;
    decltype(&QfpMatrixCapPropagateX87) propagate;
};
const Form kForms[] = {
    {"scalar", QfpMatrixCapSolveX87, QfpMatrixCapSelectRowX87, QfpMatrixCapUpdateRowX87, QfpMatrixCapPropagateX87},
    {"SSE", QfpMatrixCapSolveSSE, QfpMatrixCapSelectRowSSE, QfpMatrixCapUpdateRowSSE, QfpMatrixCapPropagateSSE},
};

// The dense problem of one island, in double: A = J M^-1 J^T + softness / h
// of the scaled rows (unit diagonal), b the pass's starting residuals, and
// the bounds. Built from the rows and the world inverse square roots, not
// from the solver's blocks.
struct Dense {
    std::int32_t n = 0;
    std::vector<double> a, b, lower, upper;

    static void Side(const QfpJacobianRow& j, int side, const QfpMassBlock& w, double out[6]) {
        const float* lin = side == 0 ? j.linearA : j.linearB;
        const float* ang = side == 0 ? j.angularA : j.angularB;
        const double sm = w.m[0][3];
        for (int k = 0; k < 3; ++k) {
            out[k] = sm * lin[k];
            out[3 + k] = double(w.m[k][0]) * ang[0] + double(w.m[k][1]) * ang[1] + double(w.m[k][2]) * ang[2];
        }
    }

    Dense(World& world, std::int32_t island, const float* residual, float h) {
        const QfpSolverBatch& batch = world.batch;
        const std::int32_t first = 4 * batch.islandFirstGroup[island];
        n = 4 * batch.islandGroups[island];
        a.assign(static_cast<std::size_t>(n) * n, 0.0);
        for (std::int32_t i = 0; i < n; ++i) {
            const QfpJacobianRow& ji = world.rows.jacobians.data[first + i];
            b.push_back(residual[first + i]);
            lower.push_back(world.rows.velocityLower.data[first + i]);
            upper.push_back(world.rows.velocityUpper.data[first + i]);
            for (std::int32_t j = 0; j < n; ++j) {
                const QfpJacobianRow& jj = world.rows.jacobians.data[first + j];
                double sum = 0.0;
                const std::int32_t bi[2] = {ji.bodyA, ji.bodyB};
                const std::int32_t bj[2] = {jj.bodyA, jj.bodyB};
                for (int si = 0; si < 2; ++si) {
                    for (int sj = 0; sj < 2; ++sj) {
                        if (bi[si] < 0 || bi[si] != bj[sj]) continue;
                        double vi[6], vj[6];
                        Side(ji, si, world.worldInvSqrt[bi[si]], vi);
                        Side(jj, sj, world.worldInvSqrt[bj[sj]], vj);
                        for (int k = 0; k < 6; ++k) sum += vi[k] * vj[k];
                    }
                }
                if (i == j) sum += double(world.rows.softness.data[first + i]) / h;
                a[static_cast<std::size_t>(i) * n + j] = sum;
            }
        }
    }

    double W(const std::vector<double>& lambda, std::int32_t i) const {
        double w = b[i];
        for (std::int32_t j = 0; j < n; ++j) w += a[static_cast<std::size_t>(i) * n + j] * lambda[j];
        return w;
    }

    // Projected Gauss-Seidel to convergence.
    std::vector<double> Reference() const {
        std::vector<double> lambda(n, 0.0);
        for (int sweep = 0; sweep < 200000; ++sweep) {
            double change = 0.0;
            for (std::int32_t i = 0; i < n; ++i) {
                const double d = a[static_cast<std::size_t>(i) * n + i];
                if (d == 0.0) continue;
                const double next = std::clamp(lambda[i] - W(lambda, i) / d, lower[i], upper[i]);
                change = std::max(change, std::fabs(next - lambda[i]));
                lambda[i] = next;
            }
            if (change < 1e-13) break;
        }
        return lambda;
    }
};

class MatrixCapTest : public qfptest::PhysicsEngineTest {};

// A hand-made island: n groups of rows without bodies, with given
// residuals, multipliers and bounds; every block zero so that nothing
// propagates, and each row's unit diagonal made of softness alone.
struct Handmade {
    AlignedBlock memory{sizeof(float) * 4 * 8 * 7 + sizeof(QfpBodyBlock) * 8};
    float *residual, *multiplier, *lower, *upper, *softness, *flagU, *flagL;
    QfpBodyBlock* blocks;
    QfpGroupBlocks groups[8];
    std::int32_t blockGroup[8];
    std::int32_t firstBlock[1] = {0};
    std::int32_t blockCount[1] = {0};
    QfpMatrixCapRows rows{};

    explicit Handmade(std::int32_t groupCount) {
        float* f = static_cast<float*>(memory.data);
        for (float** a : {&residual, &multiplier, &lower, &upper, &softness, &flagU, &flagL}) {
            *a = f;
            f += 32;
        }
        blocks = reinterpret_cast<QfpBodyBlock*>(f);
        std::memset(static_cast<void*>(blocks), 0, sizeof(QfpBodyBlock) * 8);
        for (int i = 0; i < 32; ++i) {
            residual[i] = multiplier[i] = 0.0f;
            softness[i] = 1.0f / 60;  // softness / h = 1 with h = 1/60
            lower[i] = -kHuge;
            upper[i] = kHuge;
            flagU[i] = flagL[i] = 1.0f;
        }
        for (std::int32_t g = 0; g < 8; ++g) {
            groups[g] = {{-1, -1}, {-1, -1}};
            blockGroup[g] = g;
        }
        rows = {residual, multiplier, lower, upper, softness, flagU, flagL, groups, blocks, blockGroup,
                firstBlock, blockCount, groupCount, 60.0f};
    }
};

TEST_F(MatrixCapTest, AnIslandWithinTheToleranceUsesNoIteration) {
    for (const Form& form : kForms) {
        Handmade island(2);
        island.residual[1] = 0.9e-5f;
        island.residual[6] = -1e-5f;  // exactly the tolerance: not above it
        EXPECT_EQ(form.solve(&island.rows, 100, 1e-5f), 0) << form.name;
        EXPECT_EQ(island.multiplier[1], 0.0f) << form.name;
        EXPECT_EQ(island.multiplier[6], 0.0f) << form.name;
        std::int32_t group = 7, lane = 7;
        EXPECT_EQ(form.select(&island.rows, 2, 1e-5f, &group, &lane), 0) << form.name;
        EXPECT_EQ(group, -1) << form.name;
    }
}

TEST_F(MatrixCapTest, ARowAtABoundStopsQualifyingTowardsIt) {
    for (const Form& form : kForms) {
        // Row 0 wants 5 more but may reach only 1; row 1 wants less but sits
        // at its lower bound 0; row 2 is free and wants 0.25 less.
        Handmade island(1);
        island.residual[0] = -5.0f;
        island.upper[0] = 1.0f;
        island.lower[0] = 0.0f;
        island.residual[1] = 2.0f;
        island.lower[1] = 0.0f;
        island.residual[2] = 0.25f;
        // Row 0 reaches its bound with residual -4 left: only its flag stops
        // it from being chosen again.
        EXPECT_EQ(form.solve(&island.rows, 100, 1e-5f), 2) << form.name;
        EXPECT_EQ(island.residual[0], -4.0f) << form.name;
        EXPECT_EQ(island.residual[2], 0.0f) << form.name;
        EXPECT_EQ(island.multiplier[0], 1.0f) << form.name;
        EXPECT_EQ(island.flagU[0], 0.0f) << form.name;
        EXPECT_EQ(island.flagL[0], 1.0f) << form.name;
        EXPECT_EQ(island.multiplier[1], 0.0f) << form.name;
        EXPECT_EQ(island.multiplier[2], -0.25f) << form.name;
        // A row at its upper bound still qualifies the other way.
        island.residual[0] = 3.0f;
        std::int32_t group, lane;
        ASSERT_EQ(form.select(&island.rows, 1, 1e-5f, &group, &lane), 1) << form.name;
        EXPECT_EQ(lane, 0) << form.name;
    }
}

TEST_F(MatrixCapTest, EqualLargestViolationsGoToTheFirstRowInGroupAndLaneOrder) {
    for (const Form& form : kForms) {
        Handmade island(3);
        island.residual[4 * 1 + 3] = 0.5f;   // wants less
        island.residual[4 * 2 + 0] = -0.5f;  // wants more: the same violation, later
        island.residual[4 * 0 + 1] = 0.75f;  // larger, but at its lower bound
        island.flagL[1] = 0.0f;
        island.residual[4 * 0 + 2] = -0.25f;
        std::int32_t group, lane;
        ASSERT_EQ(form.select(&island.rows, 3, 1e-5f, &group, &lane), 1) << form.name;
        EXPECT_EQ(group, 1) << form.name;
        EXPECT_EQ(lane, 3) << form.name;
        // Inside one group too: lanes 1 and 2 tie, lane 1 wins.
        island.residual[4 * 1 + 1] = -0.9f;
        island.residual[4 * 1 + 2] = 0.9f;
        ASSERT_EQ(form.select(&island.rows, 3, 1e-5f, &group, &lane), 1) << form.name;
        EXPECT_EQ(group, 1) << form.name;
        EXPECT_EQ(lane, 1) << form.name;
    }
}

// A kernel that records the allowances it was given and uses a chosen number
// of iterations per island.
struct Recorder {
    static inline std::vector<std::int32_t> allowances;
    static inline std::vector<std::int32_t> uses;  // per call; -1: use the whole allowance
    static std::int32_t Kernel(QfpMatrixCapRows*, std::int32_t allowance, float) {
        const std::size_t k = allowances.size();
        allowances.push_back(allowance);
        const std::int32_t use = k < uses.size() ? uses[k] : -1;
        return use < 0 ? allowance : std::min(use, allowance);
    }
};

// A batch of islands with the given row counts, laid out for the driver only.
struct DriverBatch {
    std::vector<std::int32_t> rows, groups, firstGroup, firstBlock, iterations;
    QfpSolverBatch batch{};
    QfpMatrixCapPass pass{};
    std::vector<float> dummy;

    explicit DriverBatch(const std::vector<std::int32_t>& islandRows) : rows(islandRows) {
        std::int32_t g = 0;
        for (std::int32_t r : rows) {
            groups.push_back((r + 3) / 4);
            firstGroup.push_back(g);
            firstBlock.push_back(0);
            g += (r + 3) / 4;
        }
        iterations.assign(rows.size(), -1);
        dummy.assign(4 * static_cast<std::size_t>(g) + 4, 0.0f);
        batch.islandCount = static_cast<std::int32_t>(rows.size());
        batch.islandRows = rows.data();
        batch.islandGroups = groups.data();
        batch.islandFirstGroup = firstGroup.data();
        batch.islandFirstBlock = firstBlock.data();
        batch.flagU = batch.flagL = dummy.data();
        pass = {dummy.data(), dummy.data(), dummy.data(), dummy.data(), iterations.data()};
    }

    std::int32_t Run(std::int32_t budget, std::vector<std::int32_t> uses) {
        Recorder::allowances.clear();
        Recorder::uses = std::move(uses);
        return QfpMatrixCapSolveIslands(&batch, &pass, dummy.data(), 60.0f, budget, 1e-5f, Recorder::Kernel);
    }
};

TEST_F(MatrixCapTest, ManySmallIslandsEachGetAtLeastTheBaseAllowance) {
    DriverBatch many(std::vector<std::int32_t>(50, 3));
    many.rows[0] = 200;  // one big island takes most of the pool but not the others' base
    EXPECT_LE(many.Run(300, {}), 300);
    ASSERT_EQ(Recorder::allowances.size(), 50u);
    for (std::int32_t a : Recorder::allowances) EXPECT_GE(a, 3);
    // With a budget below 3 per island the base is budget / islands.
    DriverBatch tight(std::vector<std::int32_t>(40, 4));
    EXPECT_LE(tight.Run(100, {}), 100);
    for (std::int32_t a : Recorder::allowances) EXPECT_GE(a, 2);
    // No island, nothing runs; no row at all, every allowance 0.
    DriverBatch none({});
    EXPECT_EQ(none.Run(300, {}), 0);
    EXPECT_TRUE(Recorder::allowances.empty());
    DriverBatch empty({0, 0});
    EXPECT_EQ(empty.Run(300, {}), 0);
    EXPECT_EQ(Recorder::allowances, (std::vector<std::int32_t>{0, 0}));
}

TEST_F(MatrixCapTest, IterationsAnIslandLeavesFlowOnToTheIslandsAfterIt) {
    // Two equal islands, budget 300: base 3, pool 294, the first's share 147.
    DriverBatch two({8, 8});
    two.Run(300, {10, -1});
    ASSERT_EQ(Recorder::allowances.size(), 2u);
    EXPECT_EQ(Recorder::allowances[0], 150);
    // The second keeps its own share and gets the 140 the first left.
    EXPECT_EQ(Recorder::allowances[1], 3 + 147 + 140);
    EXPECT_EQ(two.iterations[0], 10);
    EXPECT_EQ(two.iterations[1], 290);
    // An island that uses everything leaves the next its fair share.
    two.Run(300, {-1, -1});
    EXPECT_EQ(Recorder::allowances, (std::vector<std::int32_t>{150, 150}));
    // Shares follow the row counts; the total never exceeds the budget.
    DriverBatch three({4, 12, 16});
    EXPECT_EQ(three.Run(100, {-1, -1, -1}), 100);
    EXPECT_EQ(Recorder::allowances[0], 3 + 91 * 4 / 32);
}

// Runs one island with one form step by step, recording the rows chosen.
std::vector<std::pair<std::int32_t, std::int32_t>> Trace(const Form& form, QfpMatrixCapRows* rows,
                                                         std::int32_t allowance, float tolerance) {
    for (std::int32_t i = 0; i < 4 * rows->groupCount; ++i) {
        rows->flagU[i] = rows->multiplier[i] != rows->upper[i] ? 1.0f : 0.0f;
        rows->flagL[i] = rows->multiplier[i] != rows->lower[i] ? 1.0f : 0.0f;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> chosen;
    std::int32_t group, lane;
    while (static_cast<std::int32_t>(chosen.size()) < allowance &&
           form.select(rows, rows->groupCount, tolerance, &group, &lane)) {
        chosen.emplace_back(group, lane);
        form.propagate(rows, group, lane, form.update(rows, group, lane));
    }
    return chosen;
}

TEST_F(MatrixCapTest, TheSseFormChoosesTheSameRowsAndReachesTheSameMultipliers) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        World world(12, 400, 4);
        world.Randomise(random);
        world.BuildRandomIslands(random, {3, 4, 2, 3}, 12);
        ASSERT_EQ(world.PrepareToSolve(), 1) << seed;
        const std::int32_t n = world.rows.jacobians.count;
        // Each form works on its own copy of the residuals, multipliers and flags.
        AlignedBlock copies(sizeof(float) * 8 * static_cast<std::size_t>(n));
        float* c = static_cast<float*>(copies.data);
        float* residual[2] = {c, c + n};
        float* multiplier[2] = {c + 2 * n, c + 3 * n};
        float* flagU[2] = {c + 4 * n, c + 5 * n};
        float* flagL[2] = {c + 6 * n, c + 7 * n};
        for (int f = 0; f < 2; ++f) {
            std::memcpy(residual[f], world.batch.velocityResidual, sizeof(float) * n);
            std::fill(multiplier[f], multiplier[f] + n, 0.0f);
        }
        std::vector<std::int32_t> unusedIterations(4);
        for (std::int32_t island = 0; island < world.batch.islandCount; ++island) {
            std::vector<std::pair<std::int32_t, std::int32_t>> traces[2];
            for (int f = 0; f < 2; ++f) {
                const QfpMatrixCapPass pass = {residual[f], multiplier[f], world.rows.velocityLower.data,
                                               world.rows.velocityUpper.data, unusedIterations.data()};
                QfpMatrixCapRows rows;
                QfpMatrixCapIslandRows(&rows, &world.batch, &pass, world.rows.softness.data, 60.0f, island);
                rows.flagU = flagU[f] + 4 * world.batch.islandFirstGroup[island];
                rows.flagL = flagL[f] + 4 * world.batch.islandFirstGroup[island];
                traces[f] = Trace(kForms[f], &rows, 300, 1e-5f);
            }
            ASSERT_FALSE(traces[0].empty()) << seed;
            EXPECT_EQ(traces[0], traces[1]) << "seed " << seed << " island " << island;
        }
        for (std::int32_t i = 0; i < n; ++i) {
            EXPECT_NEAR(multiplier[1][i], multiplier[0][i], 1e-5f * std::max(1.0f, std::fabs(multiplier[0][i])))
                << seed << " row " << i;
        }
    }
}

// A pass started from the multipliers a converged solve reached finds the
// residuals that solve left (the start is propagated like row updates) and
// has nothing left to do; starting values are clamped to their rows' bounds.
TEST_F(MatrixCapTest, APassStartedFromConvergedMultipliersFindsTheirResidualsAndNeedsNoIteration) {
    for (const Form& form : kForms) {
        for (std::uint32_t seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(testing::Message() << form.name << " seed " << seed);
            std::mt19937 random(seed), same(seed);
            World solved(12, 400, 4), started(12, 400, 4);
            for (World* w : {&solved, &started}) {
                std::mt19937& r = w == &solved ? random : same;
                w->Randomise(r);
                w->BuildRandomIslands(r, {3, 4, 2, 3}, 12);
                for (std::int32_t i = 0; i < w->rows.jacobians.count; ++i) w->rows.softness.data[i] += 0.001f;
                ASSERT_EQ(w->PrepareToSolve(), 1);
            }
            const QfpMatrixCapPass full = solved.VelocityPass();
            QfpMatrixCapSolveIslands(&solved.batch, &full, solved.rows.softness.data, 60.0f, 100000, 1e-6f,
                                     form.solve);
            const std::int32_t n = started.rows.jacobians.count;
            std::vector<float> start(solved.rows.velocityMultiplier.data, solved.rows.velocityMultiplier.data + n);
            const QfpMatrixCapPass pass = started.VelocityPass();
            const std::int32_t nonzero =
                QfpMatrixCapStartIslands(&started.batch, &pass, started.rows.softness.data, 60.0f, start.data(),
                                         form.propagate);
            EXPECT_EQ(nonzero, std::count_if(start.begin(), start.end(), [](float x) { return x != 0.0f; }));
            for (std::int32_t i = 0; i < n; ++i) {
                ASSERT_EQ(started.rows.velocityMultiplier.data[i], start[i]) << i;
                EXPECT_NEAR(started.batch.velocityResidual[i], solved.batch.velocityResidual[i],
                            1e-3f * (1.0f + std::fabs(start[i])))
                    << i;
            }
            EXPECT_EQ(QfpMatrixCapSolveIslands(&started.batch, &pass, started.rows.softness.data, 60.0f, 300, 1e-2f,
                                               form.solve),
                      0);
        }
        // Starting values beyond a bound start at the bound.
        std::mt19937 random(7);
        World world(12, 400, 4);
        world.Randomise(random);
        world.BuildRandomIslands(random, {3, 4, 2, 3}, 12);
        ASSERT_EQ(world.PrepareToSolve(), 1);
        const std::int32_t n = world.rows.jacobians.count;
        const std::vector<float> start(n, 1000.0f);
        const QfpMatrixCapPass pass = world.VelocityPass();
        QfpMatrixCapStartIslands(&world.batch, &pass, world.rows.softness.data, 60.0f, start.data(), form.propagate);
        std::int32_t clamped = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const float upper = world.rows.velocityUpper.data[i];
            const float lower = world.rows.velocityLower.data[i];
            const float expected = std::max(std::min(1000.0f, upper), lower);
            EXPECT_EQ(world.rows.velocityMultiplier.data[i], expected) << form.name << " row " << i;
            clamped += expected != 1000.0f && expected != 0.0f;
        }
        EXPECT_GT(clamped, 0) << form.name;
    }
}

// A carried load that overflowed or came from a body gone bad (NaN,
// infinite) starts its row from 0: clamped, it would become the open upper
// bound of a normal row, the largest float, and every residual its bodies
// touch would turn infinite.
TEST_F(MatrixCapTest, ANonFiniteStartLeavesItsRowAtZero) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        std::mt19937 random(9), same(9);
        World started(12, 400, 4), plain(12, 400, 4);
        for (World* w : {&started, &plain}) {
            std::mt19937& r = w == &started ? random : same;
            w->Randomise(r);
            w->BuildRandomIslands(r, {3, 4, 2, 3}, 12);
            ASSERT_EQ(w->PrepareToSolve(), 1);
        }
        const std::int32_t n = started.rows.jacobians.count;
        const float bad[3] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
        std::vector<float> start(n);
        for (std::int32_t i = 0; i < n; ++i) start[i] = bad[i % 3];
        const QfpMatrixCapPass pass = started.VelocityPass();
        EXPECT_EQ(QfpMatrixCapStartIslands(&started.batch, &pass, started.rows.softness.data, 60.0f, start.data(),
                                           form.propagate),
                  0);
        for (std::int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(started.rows.velocityMultiplier.data[i], 0.0f) << i;
            ASSERT_EQ(started.batch.velocityResidual[i], plain.batch.velocityResidual[i]) << i;
        }
    }
}

TEST_F(MatrixCapTest, BothFormsMeetComplementarityAndMatchAConvergedDenseReference) {
    // Small islands of 1 to 12 rows on two or three bodies, solved to a tight
    // tolerance; the answer must satisfy the bounded complementarity
    // conditions of the dense problem and agree with projected Gauss-Seidel
    // run to convergence in double precision.
    std::int32_t checked = 0;
    std::int32_t atBound = 0, inside = 0;
    for (std::uint32_t seed = 100; seed < 160; ++seed) {
        std::mt19937 random(seed);
        const std::int32_t bodies = 2 + static_cast<std::int32_t>(seed % 2);
        const std::int32_t constraints = 1 + static_cast<std::int32_t>(seed % 3);
        for (const Form& form : kForms) {
            std::mt19937 same(seed);
            World world(bodies, 64, 1);
            world.Randomise(same);
            world.BuildRandomIslands(same, {bodies}, constraints);
            // Every row gets a little softness so the dense problem has one answer.
            for (std::int32_t i = 0; i < world.rows.jacobians.count; ++i) world.rows.softness.data[i] += 0.001f;
            ASSERT_EQ(world.PrepareToSolve(), 1);
            const Dense dense(world, 0, world.batch.velocityResidual, 1.0f / 60);
            ASSERT_LE(world.rows.rowCount, 12);
            const QfpMatrixCapPass pass = world.VelocityPass();
            QfpMatrixCapSolveIslands(&world.batch, &pass, world.rows.softness.data, 60.0f, 100000, 1e-6f, form.solve);
            std::vector<double> lambda(dense.n);
            for (std::int32_t i = 0; i < dense.n; ++i) lambda[i] = world.rows.velocityMultiplier.data[i];
            const std::vector<double> reference = dense.Reference();
            for (std::int32_t i = 0; i < dense.n; ++i) {
                const double w = dense.W(lambda, i);
                const double scale = 1e-4 * (1.0 + std::fabs(dense.b[i]));
                ASSERT_GE(lambda[i], dense.lower[i]) << form.name << " seed " << seed << " row " << i;
                ASSERT_LE(lambda[i], dense.upper[i]) << form.name << " seed " << seed << " row " << i;
                if (lambda[i] > dense.lower[i] && lambda[i] < dense.upper[i]) {
                    ++inside;
                    EXPECT_NEAR(w, 0.0, scale) << form.name << " seed " << seed << " row " << i;
                } else if (lambda[i] == dense.lower[i] && dense.lower[i] != dense.upper[i]) {
                    ++atBound;
                    EXPECT_GE(w, -scale) << form.name << " seed " << seed << " row " << i;
                } else if (lambda[i] == dense.upper[i] && dense.lower[i] != dense.upper[i]) {
                    ++atBound;
                    EXPECT_LE(w, scale) << form.name << " seed " << seed << " row " << i;
                }
                EXPECT_NEAR(lambda[i], reference[i], 1e-3 * (1.0 + std::fabs(reference[i])))
                    << form.name << " seed " << seed << " row " << i;
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 120);
    // The problems exercise both kinds of rows.
    EXPECT_GT(atBound, 50);
    EXPECT_GT(inside, 50);
}

} // namespace matrix_cap_test
