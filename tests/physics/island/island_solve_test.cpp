// The island solve: batching, external forces, the energy correction of
// the position pass, accumulators, and bodies arriving with a non-finite
// state.
#include <cmath>
#include <limits>

#include "physics/context/dyn.h"
#include "physics/island/island_solve.h"
#include "physics/partition/partition.h"
#include "tests/physics/scene/physics_scene.h"

namespace island_solve_test {

using physics_scene::Placed;

class IslandSolve : public physics_scene::Scene {
protected:
    // Gravity, damping off for exact answers.
    static void Undamped(QfpBodyObj* b) {
        Dyn(b)->linearDamping = 0.0f;
        Dyn(b)->angularDamping = 0.0f;
    }
    void Stages() {
        QfpPipeline* p = Pipeline();
        QfpPipelineSetTimeStep(p, kStep);
        QfpPipelineGatherActive(p);
        QfpPipelineCollide(p);
        QfpPipelinePartition(p);
        QfpPipelineCollideStatic(p);
    }
    bool AccumulatorsZero() {
        for (QfpBodyObj* b : bodies_) {
            if (Dyn(b) == nullptr) continue;
            const QfpDynVectorPair& f = Arrays().forceTorque.data[Dyn(b)->index];
            const QfVector3 l = f.linear.v, a = f.angular.v;
            if (l.x != 0 || l.y != 0 || l.z != 0 || a.x != 0 || a.y != 0 || a.z != 0) return false;
        }
        return true;
    }
    static constexpr float kStep = 1.0f / 60;
};

TEST_F(IslandSolve, RestingIslandsBuildNoRowsAndMoveNothing) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    QfpBodyObj* a = Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.49f}), 2.0f);
    QfpBodyObj* b = Box({0.5f, 0.5f, 0.5f}, Placed({5, 0, 0.49f}), 2.0f);
    Stages();
    QfpPipeline* p = Pipeline();
    ASSERT_EQ(p->islands.islandCount, 2);
    QfpPipelineBudgetRows(p);
    ASSERT_GT(p->islands.islands[0].rowCount, 0);  // a count a resting island may keep
    for (std::int32_t i = 0; i < p->islands.islandCount; ++i) p->islands.islands[i].flags |= qfpISLANDRESTING;
    const QfVector3 pa = Position(a), pb = Position(b);
    QfpPipelineSolveIslands(p);
    EXPECT_EQ(p->solver.rows.paddedRowCount, 0);
    EXPECT_EQ(p->solver.rows.constraintCount, 0);
    EXPECT_EQ(p->solvedBodyCount, 0);
    EXPECT_EQ(Position(a).z, pa.z);
    EXPECT_EQ(Position(b).z, pb.z);
    EXPECT_EQ(Velocity(a).z, 0.0f);
}

TEST_F(IslandSolve, RowCountsAreResetEveryStep) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.49f}), 2.0f);
    Box({0.5f, 0.5f, 0.5f}, Placed({5, 0, 3.0f}), 2.0f);
    Stages();
    QfpPipeline* p = Pipeline();
    ASSERT_EQ(p->islands.islandCount, 2);
    // A resting island keeps whatever count its record held: a stale one
    // from another island of an earlier step must not reach the batching.
    for (std::int32_t i = 0; i < 2; ++i) {
        p->islands.islands[i].flags |= qfpISLANDRESTING;
        p->islands.islands[i].rowCount = 100000;
    }
    QfpPipelineBudgetRows(p);
    EXPECT_EQ(p->islands.islands[0].rowCount, 0);
    EXPECT_EQ(p->islands.islands[1].rowCount, 0);
    QfpPipelineSolveIslands(p);
    EXPECT_EQ(p->stats.unsolvedIslands, 0u);
}

// A sphere sunk 0.1 into the floor, leaving upwards at 3 m/s: the position
// pass lifts it against gravity, and the work of that lift comes out of its
// upward speed: v'^2 = v^2 - 2 g dz, dz the lift.
TEST_F(IslandSolve, LiftAgainstGravityCostsItsSpeed) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    QfpBodyObj* s = Sphere(0.5f, {0, 0, 0.4f}, 1.0f);
    Undamped(s);
    SetVelocity(s, {0, 0, 3.0f});
    Step(kStep);
    const float v = Velocity(s).z;
    const float lift = Position(s).z - 0.4f - v * kStep;
    ASSERT_GT(lift, 0.05f);
    const float free = 3.0f - 10.0f * kStep;
    EXPECT_LT(v, free - 0.1f);
    EXPECT_NEAR(v * v, free * free - 2.0f * 10.0f * lift, 1e-3f);
}

// The same sphere pushed down out of a ceiling, falling away from it: the
// push goes along gravity, so its speed is only gravity's.
TEST_F(IslandSolve, PushAlongGravityKeepsTheSpeed) {
    ASSERT_NE(Make(), nullptr);
    StaticBox({5, 5, 0.5f}, {0, 0, 0.9f});
    QfpBodyObj* s = Sphere(0.5f, {0, 0, 0.0f}, 1.0f);
    Undamped(s);
    SetVelocity(s, {0, 0, -3.0f});
    Step(kStep);
    const float lift = Position(s).z - 0.0f - Velocity(s).z * kStep;
    ASSERT_LT(lift, -0.05f);
    EXPECT_NEAR(Velocity(s).z, -3.0f - 10.0f * kStep, 1e-5f);
}

TEST_F(IslandSolve, WithoutGravityOrDampingBodiesKeepTheirVelocities) {
    ASSERT_NE(Make(0.0f), nullptr);
    QfpBodyObj* s = Sphere(0.5f, {0, 0, 0}, 1.0f);
    Undamped(s);
    const QfVector3 v{1.0f, -2.0f, 0.5f}, w{0.1f, 0.2f, -0.3f};
    SetVelocity(s, v);
    Arrays().velocity.data[Dyn(s)->index].angular.v = w;
    for (int i = 0; i < 30; ++i) {
        Step(kStep);
        ASSERT_TRUE(AccumulatorsZero());
        const QfVector3 a = Arrays().acceleration.data[Dyn(s)->index].linear.v;
        EXPECT_EQ(a.x, 0.0f);
        EXPECT_EQ(a.z, 0.0f);
    }
    EXPECT_EQ(Velocity(s).x, v.x);
    EXPECT_EQ(Velocity(s).y, v.y);
    EXPECT_EQ(Velocity(s).z, v.z);
    EXPECT_EQ(Spin(s).y, w.y);
    EXPECT_NEAR(Position(s).x, 30 * kStep * v.x, 1e-4f);
}

TEST_F(IslandSolve, AccumulatorsAreZeroAfterEveryStep) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    std::vector<QfpBodyObj*> column;
    for (int i = 0; i < 3; ++i) column.push_back(Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.5f + 1.0f * i}), 2.0f));
    QfpBodyObj* ball = Sphere(0.3f, {3, 0, 2}, 1.0f);
    for (int i = 0; i < 60; ++i) {
        // A push applied by the game each frame, off centre.
        const QfVector3 force{3.0f, 0.0f, 1.0f}, at{3.1f, 0.0f, 2.0f};
        QfpDynAddForceAtPoint(Dyn(ball), &force, &at);
        Step(kStep);
        ASSERT_TRUE(AccumulatorsZero()) << "step " << i;
    }
    EXPECT_GT(Position(ball).x, 3.0f);
    EXPECT_NEAR(Position(column[2]).z, 2.5f, 0.05f);
}

// A body handed a NaN velocity is stopped where it is and reported; the
// rest of the world moves on as if it were not there, even a body touching
// it (their contact's rows would otherwise carry the NaN over).
TEST_F(IslandSolve, NonFiniteBodyIsFrozenAndReported) {
    ASSERT_NE(Make(), nullptr);
    QfpBodyObj* bad = Sphere(0.5f, {0, 0, 10}, 1.0f);
    QfpBodyObj* touching = Sphere(0.5f, {0.95f, 0, 10}, 1.0f);
    QfpBodyObj* good = Sphere(0.5f, {10, 0, 10}, 1.0f);
    Undamped(good);
    SetVelocity(bad, {std::numeric_limits<float>::quiet_NaN(), 0, 0});
    Arrays().forceTorque.data[Dyn(bad)->index].linear.v.z = std::numeric_limits<float>::infinity();
    Step(kStep);
    EXPECT_GE(Pipeline()->stats.frozenBodies, 1u);
    for (QfpBodyObj* b : {bad, touching, good}) {
        const QfVector3 p = Position(b), v = Velocity(b);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
    EXPECT_LT(Velocity(touching).z, 0.0f);
    EXPECT_NEAR(Velocity(good).z, -10.0f * kStep, 1e-6f);
    Step(kStep, 10);
    EXPECT_TRUE(std::isfinite(Position(bad).z));
    EXPECT_TRUE(std::isfinite(Position(touching).x));
    EXPECT_NEAR(Velocity(good).z, -11 * 10.0f * kStep, 1e-4f);
}

// A finite speed, spin or force whose square overflows is as unusable to
// the step as a NaN (stopping it takes a force whose rounding alone would
// launch whatever it presses on): the body is stopped and reported. Just
// below the square's overflow it moves on.
TEST_F(IslandSolve, SpeedsAndForcesWhoseSquaresOverflowAreFrozenAndReported) {
    const struct {
        const char* what;
        int field;  // 0 linear velocity, 1 angular velocity, 2 force
        float value;
        bool frozen;
    } cases[] = {{"speed", 0, 1.8e19f, false}, {"speed", 0, -2e19f, true}, {"spin", 1, 1.8e19f, false},
                 {"spin", 1, 2e19f, true},     {"force", 2, 1.8e19f, false}, {"force", 2, -1e30f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << " " << c.value);
        ASSERT_NE(Make(0.0f), nullptr);
        QfpBodyObj* ball = Sphere(0.5f, {0, 0, 10}, 1.0f);
        Undamped(ball);
        QfpDynVectorPair& v = Arrays().velocity.data[Dyn(ball)->index];
        if (c.field == 0) v.linear.v = {c.value, 0, 0};
        if (c.field == 1) v.angular.v = {0, 0, c.value};
        if (c.field == 2) Arrays().forceTorque.data[Dyn(ball)->index].linear.v = {c.value, 0, 0};
        Step(kStep);
        EXPECT_EQ(Pipeline()->stats.frozenBodies, c.frozen ? 1u : 0u);
        const QfpDynVectorPair& after = Arrays().velocity.data[Dyn(ball)->index];
        const float speed = c.field == 1 ? after.angular.v.z : after.linear.v.x;
        if (c.frozen) {
            EXPECT_EQ(speed, 0.0f);
        } else {
            EXPECT_NE(speed, 0.0f);
        }
        Release();
    }
}

// The batch row limit (set below the island limit by hand, which creation
// refuses) cannot take an island: that island and every later one stay
// where they are this step, and are counted.
TEST_F(IslandSolve, IslandOverTheBatchLimitLeavesItAndLaterIslandsUnsolved) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    QfpBodyObj* a = Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.45f}), 2.0f);
    QfpBodyObj* b = Box({0.5f, 0.5f, 0.5f}, Placed({5, 0, 0.45f}), 2.0f);
    QfpBodyObj* c = Sphere(0.5f, {10, 0, 5}, 1.0f);
    Pipeline()->batchRowLimit = 1;
    Step(kStep);
    EXPECT_EQ(Pipeline()->stats.unsolvedIslands, 3u);
    EXPECT_EQ(Position(a).z, 0.45f);
    EXPECT_EQ(Position(b).z, 0.45f);
    EXPECT_EQ(Position(c).z, 5.0f);
    // Room for one island per batch: everything moves.
    Pipeline()->batchRowLimit = 3;
    Step(kStep);
    EXPECT_EQ(Pipeline()->stats.unsolvedIslands, 3u);
    EXPECT_GT(Position(a).z, 0.45f);
    EXPECT_GT(Position(b).z, 0.45f);
    EXPECT_LT(Position(c).z, 5.0f);
}

TEST_F(IslandSolve, CreationRefusesAnIslandLimitAboveTheBatchLimit) {
    settings_.words[qfpSETTINGSBATCHROWS] = 10;
    settings_.words[qfpSETTINGSISLANDROWS] = 11;
    EXPECT_EQ(Make(), nullptr);
    EXPECT_EQ(QfpContextLastRefusal(), qfpCONTEXTREFUSEDSETTINGS);
    settings_.words[qfpSETTINGSISLANDROWS] = 10;
    EXPECT_NE(Make(), nullptr);
}

}  // namespace island_solve_test
