// A fixture for the graph generator on the AI host stub: a walled room of
// boxes (floor top at y = 0), one or more generator entities of the test
// entity class driven by the test kinematics (the host applies the rotate
// and speed actions each frame), and helpers that run frames until a step.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ai/generator/generator_state.h"
#include "ai/generator/graph_generator_agent.h"
#include "ai/generator/graph_generator_brain.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_world.h"
#include "tests/support/aihost/test_classes.h"

namespace gentest {

constexpr float kFrame = 1.0f / 30.0f;
constexpr float kRoomSize = 20.0f;

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The configuration of a run: the agent's attributes, its "AdditionalData"
// children (class, output file), and the world services to add.
struct RunConfig {
    Attributes agent;
    std::vector<std::pair<std::string, std::string>> data;
    bool pathObjects = false;
    // A graph "Seeds" for the graph manager, as a block.
    std::vector<std::uint8_t> seedGraph;
};

// Attributes of a small, quick generation of the 20 m room.
Attributes RoomAttributes();

class GeneratorTest : public aihost::AiHostTest {
protected:
    void TearDown() override { generators.clear(); }

    // The floor (x and z from -1 to 21, top at y = 0), four walls 3 m high
    // around 0..20 and a 4 m pillar in the middle (8..12).
    static void AddRoom();
    // The world, then `count` generator entities standing at the given
    // points (y 0.9 when absent); false when any is not made.
    bool Begin(const RunConfig& config, std::vector<Tavo::CVec3> starts = {{4.0f, 0.9f, 4.0f}});
    // One frame: the clock moves on, each generator entity refreshes from
    // its body, thinks, and the host applies its actions.
    void Frame();
    // The room's attributes and the extra ones; with `seeds` (a graph
    // block) a seed graph through the path-object manager; then Begin and
    // the agent's Prepare.
    bool BeginPrepared(const Attributes& extra, std::vector<std::uint8_t> seeds, std::vector<Tavo::CVec3> starts);
    // Frames until the shared step reaches `step` (or passes it); false
    // when `maxFrames` ran out first.
    bool RunUntilStep(std::uint8_t step, int maxFrames = 200000);
    // The restart a host makes when it reloads the level: every body back
    // at its start, then every entity's brain components updated.
    void Restart();

    Tavo::CGraphGeneratorAgent* Agent(std::size_t i = 0) const;
    Tavo::CGraphGeneratorBrain* Brain(std::size_t i = 0) const;
    static Tavo::CGeneratorState& State() { return Tavo::GeneratorState(); }
    static Tavo::CSpatialGraph& Graph() { return *Tavo::GeneratorState().graph; }

    struct Generator {
        aihost::HostBody body;
        Tavo::CVec3 start;
        Tavo::CEntity* entity = nullptr;
    };
    std::vector<std::unique_ptr<Generator>> generators;
};

// The bytes of a host file; empty when it does not exist.
std::vector<std::uint8_t> HostFile(const std::string& name);
bool HostFileExists(const std::string& name);

// True when every vertex reaches every other along the edges' directions
// (the graph has dense indices).
bool IsConnected(const Tavo::CSpatialGraph& graph);

}  // namespace gentest
