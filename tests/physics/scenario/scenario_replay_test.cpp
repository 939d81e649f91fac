// Replays: the same world stepped twice gives the same states bit for bit,
// whatever else the process draws from the C runtime's rand before or
// between the steps (the game's sparks and AI draw from it); the placement
// flags (which areas share the first scratch block) change
// nothing; the SSE and scalar kernels agree within float tolerance.
#include <cstring>

#include "physics/farfield/farfield.h"
#include "physics/solverutils/processor_probe.h"
#include "platform/crt/rand.h"
#include "tests/physics/scene/physics_scene.h"

namespace scenario_replay_test {

using physics_scene::Placed;

struct State {
    std::vector<QfVector3> positions, velocities;
    // Where each body's box sits in the far field's tree: node and slot, as
    // the octant draws for boxes that fit either half placed it.
    std::vector<std::uint16_t> locations;
};

class ReplayScenario : public physics_scene::Scene {
protected:
    // A pile: crates and balls dropped onto a floor and onto each other,
    // stepped for two seconds at the given kind, with the given placement.
    // Every step is followed by `draws` values of the process's rand.
    State Run(std::uint32_t placement, std::int32_t kind, bool pile = true, int draws = 0) {
        Release();
        QfpContextSettingsInit(&settings_);
        EXPECT_NE(QfpBodyObjReserve(&settings_, 64, 64), nullptr);
        settings_.words[qfpSETTINGSSTATICS] = 10;
        settings_.words[qfpSETTINGSCONTACTS] = 400;
        settings_.words[qfpSETTINGSPAIRS] = 400;
        settings_.words[qfpSETTINGSPLACEMENT] = static_cast<std::int32_t>(placement);
        State state;
        if (Make() == nullptr) return state;
        QfpPipelineSetProcessorKind(Pipeline(), kind);
        Floor(0.0f, {0.8f, 0.2f});
        if (!pile) {
            // Apart, so that nothing chaotic amplifies rounding: a crate
            // dropped flat, a ball bouncing, a crate landing on an edge.
            Box({0.5f, 0.4f, 0.3f}, Placed({0, 0, 1.5f}), 2.0f, {0.5f, 0.1f});
            Sphere(0.4f, {5, 0, 2}, 3.0f, {0.6f, 0.4f});
            Box({0.5f, 0.5f, 0.5f}, physics_scene::TurnedAboutY({-5, 0, 1.5f}, 0.3f), 2.0f, {0.5f, 0.1f});
        }
        for (int i = 0; i < (pile ? 12 : 0); ++i) {
            const float x = 0.3f * (i % 3) - 0.3f, y = 0.25f * (i % 2), z = 0.6f + 1.1f * i;
            if (i % 3 == 2) {
                Sphere(0.4f, {x, y, z}, 3.0f, {0.6f, 0.4f});
            } else {
                Box({0.5f, 0.4f, 0.3f}, Placed({x, y, z}), 2.0f + i, {0.5f, 0.1f});
            }
        }
        for (int i = 0; i < 120; ++i) {
            Step(1.0f / 60);
            for (int k = 0; k < draws; ++k) qfcrt::rand();
        }
        for (QfpBodyObj* b : bodies_) {
            state.positions.push_back(Position(b));
            state.velocities.push_back(Velocity(b));
            state.locations.push_back(Manager()->farfield->locations[b->object.slot]);
        }
        return state;
    }
    static bool Same(const State& a, const State& b) {
        return a.positions.size() == b.positions.size() && !a.positions.empty() &&
               std::memcmp(a.positions.data(), b.positions.data(), sizeof(QfVector3) * a.positions.size()) == 0 &&
               std::memcmp(a.velocities.data(), b.velocities.data(), sizeof(QfVector3) * a.velocities.size()) == 0 &&
               a.locations == b.locations;
    }
};

TEST_F(ReplayScenario, TheSameRunGivesTheSameStatesBitForBit) {
    const State first = Run(0, qfpPROCESSORSSE);
    const State second = Run(0, qfpPROCESSORSSE);
    EXPECT_TRUE(Same(first, second));
    // Something happened: the pile moved.
    EXPECT_LT(first.positions.back().z, 0.6f + 1.1f * 11 - 1.0f);
}

// Two worlds built alike in one process end alike, their far fields too:
// the octant draws come from each world's own generator, so draws of the
// process's rand before a world is made or between its steps change
// nothing. (With the octants drawn from the process's rand, this pile's
// bodies ended where they did; their boxes sat elsewhere in the tree: so
// both are compared.)
TEST_F(ReplayScenario, WorldsBuiltAlikeEndAlikeWhateverElseDrawsRandomNumbers) {
    const State first = Run(0, qfpPROCESSORSSE);
    for (int k = 0; k < 5; ++k) qfcrt::rand();
    EXPECT_TRUE(Same(first, Run(0, qfpPROCESSORSSE)));
    qfcrt::srand(12345);
    EXPECT_TRUE(Same(first, Run(0, qfpPROCESSORSSE, true, 3)));
    EXPECT_TRUE(Same(first, Run(0, qfpPROCESSORSSE, true, 1)));
}

TEST_F(ReplayScenario, PlacementFlagsChangeNothing) {
    EXPECT_TRUE(Same(Run(0, qfpPROCESSORX87), Run(0xFFFFFFFFu, qfpPROCESSORX87)));
}

// The kernels round differently (the SSE scaling uses a reciprocal square
// root estimate and a Newton step), so a pile, which amplifies any
// difference, ends elsewhere; bodies that land apart agree within 1 mm and
// 1 cm/s after two seconds.
TEST_F(ReplayScenario, ScalarAndSseKernelsAgree) {
    const State a = Run(0, qfpPROCESSORX87, false);
    const State b = Run(0, qfpPROCESSORSSE, false);
    ASSERT_EQ(a.positions.size(), 3u);
    ASSERT_EQ(b.positions.size(), 3u);
    for (std::size_t i = 0; i < a.positions.size(); ++i) {
        EXPECT_NEAR(a.positions[i].x, b.positions[i].x, 1e-3f) << "body " << i;
        EXPECT_NEAR(a.positions[i].z, b.positions[i].z, 1e-3f) << "body " << i;
        EXPECT_NEAR(a.velocities[i].z, b.velocities[i].z, 1e-2f) << "body " << i;
    }
}

}  // namespace scenario_replay_test
