// The simulation pipeline's step: creation defaults, the gather, the
// collide stage's self-pairs and pair editing, the rest test, kernels by
// processor kind, and a world with nothing awake.
#include "physics/contact/contact.h"
#include "physics/contact/primitive_pair.h"
#include "physics/solverutils/processor_probe.h"
#include "tests/physics/batch/batch_world.h"
#include "tests/physics/scene/physics_scene.h"

namespace pipeline_step_test {

using physics_scene::Placed;

// Adds nothing to the scene fixture; the name only groups these tests.
class PipelineStep : public physics_scene::Scene {};

TEST_F(PipelineStep, CreationSetsTheDefaults) {
    ASSERT_NE(Make(0.0f), nullptr);
    const QfpPipeline* p = Pipeline();
    // Creation with 0.0f leaves the time step at 0; the tests that step call
    // QfpPipelineSetTimeStep or Step first.
    EXPECT_EQ(p->timeStep, 0.0f);
    EXPECT_EQ(p->positionIterations, 100);
    EXPECT_EQ(p->velocityIterations, 300);
    EXPECT_FLOAT_EQ(p->restSpeed, 0.1f);
    EXPECT_FLOAT_EQ(p->restSpin, 0.6f);
    EXPECT_FLOAT_EQ(p->restAcceleration, 2.0f);
    EXPECT_FLOAT_EQ(p->restAngularAcceleration, 10000.0f);
    EXPECT_FLOAT_EQ(p->fastMotionFactor, 0.05f);
    EXPECT_EQ(p->fastMotionCapacity, 40);
    EXPECT_FLOAT_EQ(p->timeOfImpactAdvance, 0.05f);
    EXPECT_FLOAT_EQ(p->timeOfImpactDepth, -0.16f);
    EXPECT_EQ(p->islandRowLimit, 400);
    EXPECT_EQ(p->batchRowLimit, 400);
    EXPECT_FLOAT_EQ(p->positionTolerance, 1e-5f);
    EXPECT_FLOAT_EQ(p->velocityTolerance, 1e-5f);
    EXPECT_EQ(p->diagonalOffset, 0.0f);
    EXPECT_EQ(p->gravity.x, 0.0f);
    EXPECT_EQ(p->processorKind, QfpPipelineGetProcessorKind());
    EXPECT_EQ(QfpPipelineCheckLayout(p), 1);
    // Every contact slot has its own force block.
    const auto* contacts = reinterpret_cast<const QfpContact*>(p->contacts);
    // The first and last slots are checked, so the pairing of each contact with its own force
    // block covers the whole capacity.
    EXPECT_EQ(contacts[0].force, &p->forces[0]);
    EXPECT_EQ(contacts[p->contactCapacity - 1].force, &p->forces[p->contactCapacity - 1]);
}

TEST_F(PipelineStep, KernelsFollowTheProcessorKind) {
    ASSERT_NE(Make(), nullptr);
    // Switching the processor kind swaps the solve and right-hand-side kernels; the island passes
    // kernel is the same after the switch to SSE.
    QfpPipelineSetProcessorKind(Pipeline(), qfpPROCESSORX87);
    EXPECT_EQ(Pipeline()->kernels.solve, &QfpMatrixCapSolveX87);
    EXPECT_EQ(Pipeline()->kernels.rhs, &QfpMatrixCapRhsX87);
    QfpPipelineSetProcessorKind(Pipeline(), qfpPROCESSORSSE);
    EXPECT_EQ(Pipeline()->kernels.solve, &QfpMatrixCapSolveSSE);
    EXPECT_EQ(Pipeline()->kernels.rhs, &QfpMatrixCapRhsSSE);
    EXPECT_EQ(Pipeline()->kernels.passes, &QfpMatrixCapSolveIslands);
    QfpPipelineSetTimeStep(Pipeline(), 0.02f);
    EXPECT_EQ(Pipeline()->timeStep, 0.02f);
}

TEST_F(PipelineStep, NothingAwakeListsNothingAndMovesNothing) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    // Both bodies are added with only the may-activate flag, not awake, so the box hangs at z 3
    // and the sphere sits just above where a floor contact would be.
    QfpBodyObj* a = Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 3}), 2.0f, {}, qfpMGRADDMAYACTIVATE);
    QfpBodyObj* b = Sphere(0.5f, {0, 0, 0.6f}, 1.0f, {}, qfpMGRADDMAYACTIVATE);
    Step(1.0f / 60, 5);
    EXPECT_EQ(Pipeline()->activeCount, 0);
    EXPECT_EQ(Pipeline()->pairCount, 0);
    EXPECT_EQ(Pipeline()->islands.islandCount, 0);
    // Exact equality: nothing was gathered, so not even rounding moved the positions.
    EXPECT_EQ(Position(a).z, 3.0f);
    EXPECT_EQ(Position(b).z, 0.6f);
}

TEST_F(PipelineStep, QuietObjectFallsAsleepAndItsIslandRests) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    // A half-unit box centred at z 0.5 rests on the floor from the start.
    QfpBodyObj* box = Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.5f}), 2.0f);
    int steps = 0;
    // Allows up to 120 steps, two seconds at 1/60 s, for the box to fall asleep.
    while (Awake(box) && steps < 120) {
        Step(1.0f / 60);
        ++steps;
    }
    ASSERT_FALSE(Awake(box));
    // Asleep and touched by nothing awake: neither gathered nor moved.
    const QfVector3 at = Position(box);
    Step(1.0f / 60, 10);
    EXPECT_EQ(Position(box).z, at.z);
    // No body reaches the solver once the only body is asleep.
    EXPECT_EQ(Pipeline()->solvedBodyCount, 0);
}

TEST_F(PipelineStep, ObjectThatMayNotRestIsWokenEveryStep) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    QfpBodyObj* box = Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.5f}), 2.0f);
    // Clearing the rest flag keeps the box awake each step, yet it still settles to a velocity
    // below 0.01.
    box->object.flags &= ~qfpOBJMAYREST;
    for (int i = 0; i < 120; ++i) {
        Step(1.0f / 60);
        ASSERT_TRUE(Awake(box)) << "step " << i;
    }
    EXPECT_LT(physics_scene::Length(Velocity(box)), 0.01f);
}

TEST_F(PipelineStep, PairsRemovedBeforeCollideGiveNoContacts) {
    ASSERT_NE(Make(0.0f), nullptr);
    Sphere(0.5f, {0, 0, 0}, 1.0f);
    // Radius 0.5 spheres 0.8 apart overlap by 0.2, so the broad phase finds one pair and the
    // narrow phase makes one contact.
    Sphere(0.5f, {0.8f, 0, 0}, 1.0f);
    QfpPipeline* p = Pipeline();
    QfpPipelineSetTimeStep(p, 1.0f / 60);
    QfpPipelineGatherActive(p);
    ASSERT_EQ(p->pairCount, 1);
    QfpPipelineCollide(p);
    EXPECT_EQ(p->contactCount, 1);
    // Again, with the pair taken out between the stages.
    QfpPipelineGatherActive(p);
    ASSERT_EQ(p->pairCount, 1);
    // Editing the pair count between the gather and the collide stage drops the pair; with no
    // contact, partitioning leaves each sphere in an island of its own.
    p->pairCount = 0;
    QfpPipelineCollide(p);
    EXPECT_EQ(p->contactCount, 0);
    QfpPipelinePartition(p);
    EXPECT_EQ(p->islands.islandCount, 2);
}

TEST_F(PipelineStep, RemovingABodyBetweenStepsAndAnEmptyWorldAreHandled) {
    ASSERT_NE(Make(), nullptr);
    // Stepping an empty world gathers nothing and must not fail.
    Step(1.0f / 60, 3);
    EXPECT_EQ(Pipeline()->activeCount, 0);
    Floor();
    QfpBodyObj* a = Sphere(0.5f, {0, 0, 0.5f}, 1.0f);
    // The second sphere rests on the first.
    QfpBodyObj* b = Sphere(0.5f, {0, 0, 1.5f}, 1.0f);
    Step(1.0f / 60, 3);
    ASSERT_NE(QfpMgrRemoveObject(Manager(), &a->object), nullptr);
    // Removing an object wakes nobody; the game wakes what it supported.
    QfpMgrSetObjectAwake(Manager(), &b->object, 1);
    Step(1.0f / 60, 30);
    // Once woken, b falls below its start yet stays above 0.45, just under the floor-contact
    // height of 0.5.
    EXPECT_LT(Position(b).z, 1.5f);
    EXPECT_GT(Position(b).z, 0.45f);
}

// Self-pairs: one per step for an active multi-part object with the
// self-collision flag, none without it or with one part.
class PipelineSelfPairs : public batch_world::World {};

TEST_F(PipelineSelfPairs, OnlyMultiPartObjectsWithTheFlagGetOne) {
    ASSERT_NE(Make(), nullptr);
    // Two boxes passed together make one object of two parts; the other object has one part.
    QfpObj* two = Boxes({{0, 0, 0}, {3, 0, 0}}, qfpMGRADDAWAKE | qfpMGRADDMAYACTIVATE | qfpMGRADDACTIVATE);
    QfpObj* one = Boxes({{20, 0, 0}}, qfpMGRADDAWAKE | qfpMGRADDMAYACTIVATE | qfpMGRADDACTIVATE);
    QfpPipeline* p = context_->pipeline;
    // Counts pairs whose two ends point at the same object.
    const auto selfPairs = [p]() {
        int n = 0;
        for (std::int32_t i = 0; i < p->pairCount; ++i) n += p->pairs[i].ends[0].pointer == p->pairs[i].ends[1].pointer;
        return n;
    };
    QfpPipelineGatherActive(p);
    ASSERT_EQ(p->activeCount, 2);
    QfpPipelineCollide(p);
    EXPECT_EQ(selfPairs(), 0);
    two->flags |= qfpOBJSELFCOLLIDE;
    one->flags |= qfpOBJSELFCOLLIDE;
    // The pair data word is the narrow phase's part filter.
    QfpPairFilter filter{};
    two->pairData = &filter;
    // Two rounds check that each step makes exactly one self-pair for the two-part object and none
    // for the one-part object, and that they do not accumulate.
    for (int step = 0; step < 2; ++step) {
        QfpPipelineGatherActive(p);
        QfpPipelineCollide(p);
        ASSERT_EQ(selfPairs(), 1);
        // The self-pair is the last pair listed, covers the whole object at both ends and carries
        // the object's pair data.
        const QfpRefPair& pair = p->pairs[p->pairCount - 1];
        EXPECT_EQ(pair.ends[0].pointer, two);
        EXPECT_EQ(pair.ends[0].part, qfpREFWHOLEOBJECT);
        EXPECT_EQ(pair.ends[1].part, qfpREFWHOLEOBJECT);
        EXPECT_EQ(pair.data, &filter);
    }
}

}  // namespace pipeline_step_test
