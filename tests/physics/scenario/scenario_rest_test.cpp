// Scenarios of bodies at rest, run at the game's three step lengths: a
// dropped crate settles at its resting height and stays there, stacks
// stand, a heavy box on a light one does not sink into it.
//
// Tolerances: the position pass removes 0.8 of a contact's depth per step
// and the rows aim at zero approach speed, so a resting box keeps a depth of
// a few millimetres (gravity's h^2 g per step, divided by 0.2): 0.02 covers
// it at the longest step. Sleep is the rest test's (0.1 m/s, 2 m/s^2).
#include <algorithm>
#include <vector>

#include "physics/contact/contact.h"
#include "physics/context/dyn.h"
#include "physics/partition/partition.h"
#include "physics/pipeline/pipeline.h"
#include "physics/solverutils/processor_probe.h"
#include "physics/warmstart/normal_load_cache.h"
#include "tests/physics/scene/physics_scene.h"

namespace scenario_rest_test {

using physics_scene::Length;
using physics_scene::Placed;

class RestScenario : public physics_scene::Scene, public ::testing::WithParamInterface<float> {
protected:
    // A test that forces a kind of solver kernels leaves detection behind.
    void TearDown() override {
        QfpCpuForceProcessorKind(qfpPROCESSORDETECT);
        physics_scene::Scene::TearDown();
    }
    float Dt() const { return GetParam(); }
    std::int32_t Steps(float seconds) const { return static_cast<std::int32_t>(std::lround(seconds / Dt())); }
    // Without the may-rest flag a body is solved every step: a stack of
    // them tests the solver, not the rest test.
    static QfpBodyObj* KeptAwake(QfpBodyObj* b) {
        b->object.flags &= ~qfpOBJMAYREST;
        return b;
    }
};

TEST_P(RestScenario, DroppedCrateSettlesAtItsRestingHeightAndSleeps) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    QfpBodyObj* box = Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 1.5f}), 2.0f);
    Step(Dt(), Steps(2.0f));
    EXPECT_LT(Length(Velocity(box)), 0.1f);
    EXPECT_NEAR(Position(box).z, 0.5f, 0.02f);
    EXPECT_FALSE(Awake(box));
    const QfVector3 at = Position(box);
    for (std::int32_t i = 0; i < Steps(10.0f); ++i) {
        Step(Dt());
        ASSERT_EQ(Pipeline()->solvedBodyCount, 0) << "rows built for a sleeping crate, step " << i;
    }
    EXPECT_EQ(Position(box).z, at.z);
}

// The solve leaves in each contact point the normal force its row carried;
// at rest on the floor the crate's four points carry its weight.
TEST_P(RestScenario, TheRestingCratesPointsCarryItsWeight) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    ASSERT_NE(KeptAwake(Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.5f}), 2.0f)), nullptr);
    Step(Dt(), Steps(1.0f));
    ASSERT_EQ(Pipeline()->islands.islandCount, 1);
    const QfpContact* contact = Pipeline()->islands.islands[0].firstContact;
    ASSERT_NE(contact, nullptr);
    float sum = 0.0f;
    for (int k = 0; k < contact->pointCount; ++k) {
        EXPECT_GT(contact->points[k].load, 0.0f) << k;
        sum += contact->points[k].load;
    }
    EXPECT_NEAR(sum, 20.0f, 0.2f);
    EXPECT_NEAR(sum, contact->normalLoad, 0.2f);
}

// The same crate kept awake (no may-rest flag): solved every step, it must
// still not creep or sink.
TEST_P(RestScenario, CrateKeptAwakeDoesNotCreep) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    QfpBodyObj* box = Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 1.5f}), 2.0f);
    box->object.flags &= ~qfpOBJMAYREST;
    Step(Dt(), Steps(2.0f));
    const QfVector3 at = Position(box);
    EXPECT_NEAR(at.z, 0.5f, 0.02f);
    Step(Dt(), Steps(10.0f));
    const QfVector3 now = Position(box);
    EXPECT_LT(Length({now.x - at.x, now.y - at.y, now.z - at.z}), 0.001f);
    EXPECT_LT(Length(Velocity(box)), 0.01f);
}

// Five crates in a column, dropped from 1 cm gaps: the top one drifts less
// than 2 cm in ten seconds and all of them fall asleep.
TEST_P(RestScenario, ColumnOfFiveStandsAndSleeps) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    std::vector<QfpBodyObj*> column;
    for (int i = 0; i < 5; ++i) column.push_back(Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.51f + 1.01f * i}), 2.0f));
    Step(Dt(), Steps(10.0f));
    const QfVector3 top = Position(column.back());
    EXPECT_LT(Length({top.x, top.y, top.z - 4.5f}), 0.02f);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(Position(column[i]).z, 0.5f + 1.0f * i, 0.02f) << "crate " << i;
        EXPECT_FALSE(Awake(column[i])) << "crate " << i;
    }
}

// Kept awake, the column is solved every step for ten seconds at the
// default budgets (100 and 300 iterations). Its 60 rows need about 2,300
// iterations from zero multipliers; started from the loads the contacts
// carried the step before, 300 keep it within 2 cm (started from zero it
// walks 4-7 cm at 1/30 s).
TEST_P(RestScenario, ColumnOfFiveKeptAwakeStandsAtTheDefaultBudgets) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    std::vector<QfpBodyObj*> column;
    for (int i = 0; i < 5; ++i) column.push_back(KeptAwake(Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.5f + 1.0f * i}), 2.0f)));
    Step(Dt(), Steps(10.0f));
    const QfVector3 top = Position(column.back());
    EXPECT_LT(Length({top.x, top.y, top.z - 4.5f}), 0.02f);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(Position(column[i]).z, 0.5f + 1.0f * i, 0.02f) << "crate " << i;
}

// The same column in a world whose islands may carry only 6 row blocks (24
// rows): the row budget cuts it into pieces, each contact between two
// pieces into two one-sided halves. Each half starts from the whole
// contact's load of the step before, and the column still stands.
TEST_P(RestScenario, ColumnCutByTheRowBudgetStandsAtTheDefaultBudgets) {
    settings_.words[qfpSETTINGSISLANDROWS] = 6;
    ASSERT_NE(Make(), nullptr);
    Floor();
    std::vector<QfpBodyObj*> column;
    for (int i = 0; i < 5; ++i) column.push_back(KeptAwake(Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.5f + 1.0f * i}), 2.0f)));
    Step(Dt(), Steps(10.0f));
    EXPECT_GT(Pipeline()->islands.islandCount, 1) << "the column was not cut";
    // The halves were stored under the whole pairs they came from (the load
    // lookup ran before the cut, so it did not lose what the cut recorded):
    // no stored load names the cut's empty end.
    std::int32_t halves = 0;
    for (std::int32_t i = 0; i < Pipeline()->islands.islandCount; ++i) {
        for (const QfpContact* c = Pipeline()->islands.islands[i].firstContact; c != nullptr; c = c->next) {
            halves += c->endA.pointer == nullptr || c->endB.pointer == nullptr;
        }
    }
    EXPECT_GT(halves, 0) << "no contact was cut";
    const QfpNormalLoadCache* cache = Pipeline()->normalLoads;
    std::int32_t stored = 0;
    for (std::int32_t b = 0; b < cache->bucketCount; ++b) {
        for (const QfpNormalLoadEntry* e = cache->buckets[b]; e != nullptr; e = e->next, ++stored) {
            EXPECT_TRUE(e->objectA != nullptr && e->objectB != nullptr) << "a half stored by itself";
        }
    }
    EXPECT_GT(stored, 0);
    const QfVector3 top = Position(column.back());
    EXPECT_LT(Length({top.x, top.y, top.z - 4.5f}), 0.02f);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(Position(column[i]).z, 0.5f + 1.0f * i, 0.02f) << "crate " << i;
}

// A pyramid of ten crates (4, 3, 2, 1), each row offset by half a crate,
// solved every step for ten seconds at the default budgets; every crate
// stays within 2 cm of where it was built.
TEST_P(RestScenario, PyramidOfTenStands) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    std::vector<QfpBodyObj*> crates;
    std::vector<QfVector3> start;
    for (int row = 0; row < 4; ++row) {
        for (int k = 0; k < 4 - row; ++k) {
            const QfVector3 at{-1.5f + 0.5f * row + 1.0f * k, 0, 0.49f + 0.98f * row};
            crates.push_back(KeptAwake(Box({0.49f, 0.49f, 0.49f}, Placed(at), 2.0f)));
            start.push_back(at);
        }
    }
    Step(Dt(), Steps(10.0f));
    for (std::size_t i = 0; i < crates.size(); ++i) {
        const QfVector3 p = Position(crates[i]);
        EXPECT_LT(Length({p.x - start[i].x, p.y - start[i].y, p.z - start[i].z}), 0.02f) << "crate " << i;
    }
}

// A heavy crate on a light one (mass ratios 10 and 100), both solved every
// step at the default budgets: the light crate is not pressed into the
// floor, nor the heavy one into it, and neither jitters: over the last
// second neither moves faster than 0.02 m/s nor more than 2 mm. (Started
// from zero multipliers, at a ratio of 100 the heavy crate jitters by about
// 7 mm at 0.1-0.19 m/s and, at 1/30 s, sinks through the light one.)
TEST_P(RestScenario, HeavyCrateOnALightOneDoesNotSink) {
    for (const float heavyMass : {100.0f, 1000.0f}) {
        SCOPED_TRACE(heavyMass);
        Release();
        ASSERT_NE(Make(), nullptr);
        Floor();
        QfpBodyObj* light = KeptAwake(Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.5f}), 10.0f));
        QfpBodyObj* heavy = KeptAwake(Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 1.5f}), heavyMass));
        Step(Dt(), Steps(4.0f));
        const QfVector3 light0 = Position(light), heavy0 = Position(heavy);
        float fastest = 0.0f, farthest = 0.0f;
        for (std::int32_t i = 0; i < Steps(1.0f); ++i) {
            Step(Dt());
            fastest = std::max({fastest, Length(Velocity(light)), Length(Velocity(heavy))});
            const QfVector3 l = Position(light), h = Position(heavy);
            farthest = std::max({farthest, Length({l.x - light0.x, l.y - light0.y, l.z - light0.z}),
                                 Length({h.x - heavy0.x, h.y - heavy0.y, h.z - heavy0.z})});
        }
        EXPECT_NEAR(Position(light).z, 0.5f, 0.02f);
        EXPECT_GT(Position(heavy).z - Position(light).z, 1.0f - 0.02f);
        EXPECT_LT(fastest, 0.02f);
        // At a ratio of 100 and 1/30 s the heavy crate still creeps
        // sideways, about 4 mm a second (under 2 mm at the shorter steps).
        const float creep = heavyMass > 100.0f && Dt() > 0.02f ? 0.005f : 0.002f;
        EXPECT_LT(farthest, creep);
    }
}

// A crate let go 2 cm above another lands on it: a contact found while a
// gap remains must let the gap close, not hold the crate above it.
TEST_P(RestScenario, CrateLetGoJustAboveAnotherLandsOnIt) {
    ASSERT_NE(Make(), nullptr);
    Floor();
    QfpBodyObj* a = KeptAwake(Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 0.5f}), 2.0f));
    QfpBodyObj* b = KeptAwake(Box({0.5f, 0.5f, 0.5f}, Placed({0, 0, 1.52f}), 2.0f));
    Step(Dt(), Steps(1.0f));
    EXPECT_NEAR(Position(b).z - Position(a).z, 1.0f, 0.002f);
}
// A ball placed overlapping static geometry (the floor, a wall of a static
// box) by 0.65 to 0.95 of its radius, still, is pushed out by the position
// pass while its velocity stays still; it does not fall asleep until it is
// out (to the resting depth), and ends out and asleep. Asleep inside, it
// stayed there: the rest test saw still velocities and slept it after the
// first push (0.07 to 0.14 m in).
TEST_P(RestScenario, ABallPlacedOverlappingStaticGeometrySleepsOnlyOnceOut) {
    const float r = 0.5f;
    for (const bool wall : {false, true}) {
        for (const float overlap : {0.65f, 0.8f, 0.95f}) {
            SCOPED_TRACE(::testing::Message() << (wall ? "wall" : "floor") << " overlap " << overlap);
            Release();
            ASSERT_NE(Make(wall ? 0.0f : 10.0f), nullptr);
            // The wall's face at x = 0, facing -x.
            if (wall) {
                StaticBox({0.5f, 2.0f, 2.0f}, {0.5f, 0, 0});
            } else {
                Floor();
            }
            const QfVector3 at = wall ? QfVector3{r - overlap * r, 0, 0} : QfVector3{0, 0, r - overlap * r};
            QfpBodyObj* ball = Sphere(r, at, 1.0f);
            ASSERT_NE(ball, nullptr);
            // How far in it is: its surface past the face.
            const auto depth = [&]() { return wall ? Position(ball).x + r : r - Position(ball).z; };
            float deepestAsleep = 0.0f;
            for (std::int32_t i = 0; i < Steps(2.0f); ++i) {
                Step(Dt());
                if (!Awake(ball)) deepestAsleep = std::max(deepestAsleep, depth());
            }
            EXPECT_LT(deepestAsleep, 0.02f);
            EXPECT_LT(depth(), 0.02f);
            EXPECT_FALSE(Awake(ball));
        }
    }
}

// Two layers of crates and balls (restitution 0.2) dropped into a walled
// pit settle and fall asleep. The contacts of a settling pile carry load
// and are jolted by its neighbours every step; bouncing a jolted contact as
// if it had fallen onto the pit kept some bodies awake seconds longer.
// When the last body sleeps turns on the rounding of the whole settling,
// and the SSE kernels' reciprocal square-root estimate differs between
// processors: the pile runs on the scalar kernels, whose answers are the
// same on every processor.
TEST_P(RestScenario, APileDroppedIntoAPitFallsAsleep) {
    ASSERT_NE(QfpBodyObjReserve(&settings_, 128, 128), nullptr);
    settings_.words[qfpSETTINGSCONTACTS] = 1200;
    settings_.words[qfpSETTINGSPAIRS] = 1200;
    QfpCpuForceProcessorKind(qfpPROCESSORX87);
    ASSERT_NE(Make(), nullptr);
    ASSERT_EQ(Pipeline()->processorKind, qfpPROCESSORX87);
    const float h = 4.0f, t = 6.0f;
    physics_scene::Triangles pit;
    physics_scene::AddRectangle(&pit, {-h, -h, 0}, {2 * h, 0, 0}, {0, 2 * h, 0});
    physics_scene::AddRectangle(&pit, {-h, -h, 0}, {0, 2 * h, 0}, {0, 0, t});
    physics_scene::AddRectangle(&pit, {h, h, 0}, {0, -2 * h, 0}, {0, 0, t});
    physics_scene::AddRectangle(&pit, {h, -h, 0}, {-2 * h, 0, 0}, {0, 0, t});
    physics_scene::AddRectangle(&pit, {-h, h, 0}, {2 * h, 0, 0}, {0, 0, t});
    ASSERT_NE(TriangleList(&pit, {1.0f, 0.2f}), nullptr);
    const physics_scene::Material material{0.6f, 0.2f};
    std::vector<QfpBodyObj*> pile;
    for (int i = 0; i < 72; ++i) {
        const int layer = i / 36, k = i % 36;
        const QfVector3 at{-3.0f + 1.2f * (k % 6) + 0.1f * (layer % 2), -3.0f + 1.2f * (k / 6), 1.0f + 1.0f * layer};
        pile.push_back(i % 2 == 0 ? Box({0.3f, 0.3f, 0.3f}, Placed(at), 10.0f, material)
                                  : Sphere(0.3f, at, 10.0f, material));
        ASSERT_NE(pile.back(), nullptr);
    }
    // The last body sleeps at 2 s (1/60 and 0.01 s) and at 10 s at 1/30 s,
    // where a pile takes longer to come to rest: asleep two seconds later,
    // and none woken a second after that.
    const float asleepBy = Dt() > 0.02f ? 12.0f : 4.0f;
    Step(Dt(), Steps(asleepBy));
    for (int s = 0; s < 2; ++s) {
        const auto awake = std::count_if(pile.begin(), pile.end(), [this](QfpBodyObj* b) { return Awake(b); });
        EXPECT_EQ(awake, 0) << "at " << asleepBy + static_cast<float>(s) << " s";
        Step(Dt(), Steps(1.0f));
    }
}

INSTANTIATE_TEST_SUITE_P(StepLengths, RestScenario, ::testing::Values(1.0f / 60, 0.01f, 1.0f / 30));

}  // namespace scenario_rest_test
