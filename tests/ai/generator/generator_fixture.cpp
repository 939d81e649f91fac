/*
 * Builds and drives graph-generator runs on the AI host stub. AddRoom fills the host world's
 * boxes, and Begin assembles a configuration tree of services, entity, brain and agent, makes the
 * world and creates one entity per start point. Frame advances the host clock and lets each entity
 * think and apply its actions. BeginPrepared adds the room attributes and an optional seed graph
 * before calling Begin, then calls the agent's Prepare, and RunUntilStep repeats Frame until the
 * shared generator state reaches a step. Restart puts the bodies back, while HostFile and
 * IsConnected inspect results through the host's file map and a breadth-first search in both edge
 * directions.
 */
#include "tests/ai/generator/generator_fixture.h"

#include <cstdio>
#include <queue>

#include "ai/core/brains/action.h"
#include "ai/core/brains/brain.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/flat_api.h"
#include "ai/graph/spatial_graph.h"
#include "tests/support/aihost/host_clock.h"

namespace gentest {

using namespace Tavo;

// Every value is a string, as each attribute is written into the tree; the three graph names are
// host file paths that the run tests reload afterwards.
Attributes RoomAttributes() {
    return {{"NB_SECTORS", "8"},
            {"RADIUS_AVERAGE", "4"},
            {"MAX_LENGTH_VALID_EDGE", "7"},
            {"DenseGraph", "gen/dense.gph"},
            {"DenseGraphWithEdges", "gen/dense_edges.gph"},
            {"FinalGraph", "gen/final.gph"}};
}

void GeneratorTest::AddRoom() {
    auto& boxes = aihost::World().boxes;
    // The floor slab's top face is at y = 0 and it reaches one metre past the room on each side:
    // with kRoomSize 20, x and z run from -1 to 21, so every wall stands on it.
    boxes.push_back({{-1.0f, -1.0f, -1.0f}, {kRoomSize + 1.0f, 0.0f, kRoomSize + 1.0f}});
    // Each of the four walls is 0.5 m thick just outside the 0..kRoomSize square and runs 0.5 m
    // past it at both ends, so the corners overlap and leave no gap.
    boxes.push_back({{-0.5f, 0.0f, -0.5f}, {0.0f, 3.0f, kRoomSize + 0.5f}});
    boxes.push_back({{kRoomSize, 0.0f, -0.5f}, {kRoomSize + 0.5f, 3.0f, kRoomSize + 0.5f}});
    boxes.push_back({{-0.5f, 0.0f, -0.5f}, {kRoomSize + 0.5f, 3.0f, 0.0f}});
    boxes.push_back({{-0.5f, 0.0f, kRoomSize}, {kRoomSize + 0.5f, 3.0f, kRoomSize + 0.5f}});
    // A pillar in the middle, so that some straight lines cross a wall.
    boxes.push_back({{8.0f, 0.0f, 8.0f}, {12.0f, 3.0f, 12.0f}});
}

bool GeneratorTest::Begin(const RunConfig& config, std::vector<CVec3> starts) {
    // Start runs once per fixture; a failed start stops the run before any tree is built.
    if (!started && !Start()) return false;
    qfais::AisNode root = BasicConfig();
    std::string services;
    qfais::AisNode& global = root.Element("GlobalServices");
    // The graph manager is listed only when a seed block is given, and the path-object manager
    // only on request; each gets its class entry in the Services list below.
    if (!config.seedGraph.empty()) global.Attribute("Service", "Graphs");
    if (config.pathObjects) global.Attribute("Service", "PathObjects");
    qfais::AisNode& serviceList = root.Element("Services");
    if (!config.seedGraph.empty()) {
        // The seed block is stored raw under a graph named "Seeds", the name BeginPrepared passes
        // to the agent as SEED_GRAPH.
        serviceList.Element("Service", "Graphs").Attribute("Class", "CGraphManager")
            .Element("Graph", "Seeds").RawData(config.seedGraph);
    }
    if (config.pathObjects) serviceList.Element("Service", "PathObjects").Attribute("Class", "CPathObjectManager");
    root.Element("Entities").Element("Entity", "Gen").Attribute("Class", "CTestEntity")
        .Attribute("Brain", "GenBrain").Attribute("ActionClass", "CTestActionClass");
    root.Element("Brains").Element("Brain", "GenBrain").Attribute("Class", "CGraphGeneratorBrain")
        .Attribute("Agent", "Gen");
    qfais::AisNode& agent = root.Element("Agents").Element("Agent", "Gen");
    agent.Attribute("Class", "CGraphGeneratorAgent");
    for (const auto& [key, value] : config.agent) {
        // Points are elements with x, y and z.
        if (key == "STARTING_POINT" || key == "BB_MIN" || key == "BB_MAX") {
            // Only the coordinates given are written: "1 2" leaves z out.
            float xyz[3] = {0, 0, 0};
            // sscanf returns how many numbers it parsed: "20 5 20" gives 3, "1 2" gives 2, and an
            // empty string gives EOF (negative), so the loop below writes nothing and the element
            // stays empty.
            const int given = std::sscanf(value.c_str(), "%f %f %f", &xyz[0], &xyz[1], &xyz[2]);
            qfais::AisNode& point = agent.Element(key);
            // 'x' + i yields the attribute names x, y and z in turn, and std::to_string writes
            // each float with six decimals, e.g. "20.000000".
            for (int i = 0; i < given; ++i) point.Attribute(std::string(1, static_cast<char>('x' + i)), std::to_string(xyz[i]));
        } else {
            agent.Attribute(key, value);
        }
    }
    for (const auto& [cls, output] : config.data) {
        agent.Element("AdditionalData").Attribute("Class", cls).Attribute("OutputFile", output);
    }
    // Without a world no entity can be added, so the run stops here.
    if (MakeWorld(root) == nullptr) return false;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // Each generator is heap-held so the address of its body, handed to CreateFromDefinition,
        // stays fixed when the vector grows.
        auto g = std::make_unique<Generator>();
        g->body.label = "gen" + std::to_string(i);
        g->body.position = starts[i];
        g->body.dt = kFrame;
        g->start = starts[i];
        g->entity = CreateFromDefinition("Gen", g->body.label.c_str(), &g->body);
        if (g->entity == nullptr) return false;
        // These casts assume the test entity's speed, width and height attributes are scalar; they
        // are set before the entity joins the world.
        static_cast<CScalarAttribute*>(g->entity->GetAttribute(&CEntityMaxSpeed::Descriptor()))->value = 8.0f;
        static_cast<CScalarAttribute*>(g->entity->GetAttribute(&CEntityWidth::Descriptor()))->value = 0.5f;
        static_cast<CScalarAttribute*>(g->entity->GetAttribute(&CEntityHeight::Descriptor()))->value = 1.8f;
        // On failure the generator is not pushed and the whole Begin reports false.
        if (!AiAddEntity(world, g->entity)) return false;
        // This first update gives the entity its starting body state before any frame runs.
        g->entity->Update();
        generators.push_back(std::move(g));
    }
    return true;
}

bool GeneratorTest::BeginPrepared(const Attributes& extra, std::vector<std::uint8_t> seeds, std::vector<CVec3> starts) {
    RunConfig config;
    config.agent = RoomAttributes();
    // The extra attributes follow the room's, in the order given.
    config.agent.insert(config.agent.end(), extra.begin(), extra.end());
    if (!seeds.empty()) {
        // With a seed block the agent is pointed at graph "Seeds", path objects are switched on,
        // and the non-empty seedGraph makes Begin add the Graphs service too.
        config.agent.push_back({"SEED_GRAPH", "Seeds"});
        config.pathObjects = true;
        config.seedGraph = std::move(seeds);
    }
    // Prepare runs only when Begin succeeded, and only on the first generator's agent.
    return Begin(config, std::move(starts)) && Agent()->Prepare();
}

void GeneratorTest::Frame() {
    // The clock moves before any entity updates, so every generator sees the same time in a frame.
    aihost::Clock().now += kFrame;
    for (auto& g : generators) {
        // An entity without a world is skipped instead of updated.
        if (g->entity->GetWorld() == nullptr) continue;
        g->entity->Update();
        CBrain* brain = g->entity->GetBrain();
        // Actions are applied only when Think returns 1; any other result leaves the body as it
        // was this frame.
        if (brain->Think() == 1) brain->GetActionClass()->Apply(g->entity);
    }
}

bool GeneratorTest::RunUntilStep(std::uint8_t step, int maxFrames) {
    for (int frame = 0; frame < maxFrames; ++frame) {
        // The check comes before each frame, so a step already reached costs no frame.
        if (State().step >= step) return true;
        Frame();
    }
    // One last check covers the state left by the final frame.
    return State().step >= step;
}

void GeneratorTest::Restart() {
    for (auto& g : generators) {
        // Every body is reset before any brain is updated, so no brain sees a mix of moved and
        // reset bodies.
        g->body.position = g->start;
        g->body.speed = 0.0f;
        g->body.heading = 0.0f;
        g->entity->Update();
    }
    for (auto& g : generators) g->entity->UpdateBrain();
}

CGraphGeneratorAgent* GeneratorTest::Agent(std::size_t i) const {
    return Brain(i) != nullptr ? Brain(i)->GetGeneratorAgent() : nullptr;
}

CGraphGeneratorBrain* GeneratorTest::Brain(std::size_t i) const {
    // The cast relies on the brain class that Begin's tree declares; an index past the list gives
    // null.
    return i < generators.size() ? static_cast<CGraphGeneratorBrain*>(generators[i]->entity->GetBrain()) : nullptr;
}

std::vector<std::uint8_t> HostFile(const std::string& name) {
    auto it = aihost::World().files.find(name);
    return it != aihost::World().files.end() ? it->second : std::vector<std::uint8_t>{};
}

bool HostFileExists(const std::string& name) { return aihost::World().files.count(name) != 0; }

namespace {

// Vertices reached from vertex 0 along out edges (or, reversed, along in
// edges).
std::vector<bool> Reached(const CSpatialGraph& graph, bool reversed) {
    // Indices must be dense, 0 to count - 1, since they index this vector directly; the search
    // starts at vertex 0, so the graph must not be empty.
    std::vector<bool> seen(static_cast<std::size_t>(graph.GetVertexCount()), false);
    std::queue<std::int32_t> open;
    open.push(0);
    seen[0] = true;
    while (!open.empty()) {
        const CGraphVertex* v = graph.GetVertex(open.front());
        open.pop();
        const std::int32_t count = reversed ? v->GetInCount() : v->GetOutCount();
        for (std::int32_t k = 0; k < count; ++k) {
            const CGraphEdge* e = reversed ? v->GetInEdge(k) : v->GetOutEdge(k);
            // Reversed, the search follows each in edge back to its source vertex.
            const std::int32_t w = (reversed ? e->GetFrom() : e->GetTo())->GetIndex();
            if (!seen[static_cast<std::size_t>(w)]) {
                seen[static_cast<std::size_t>(w)] = true;
                open.push(w);
            }
        }
    }
    return seen;
}

}  // namespace

bool IsConnected(const CSpatialGraph& graph) {
    // An empty graph counts as connected, which also keeps Reached from marking vertex 0 in an
    // empty vector.
    if (graph.GetVertexCount() == 0) return true;
    // Both directions are needed: with two vertices and one edge 0→1, the forward search reaches
    // both but the reversed one reaches only 0, so the graph is not connected.
    for (bool reversed : {false, true}) {
        for (bool seen : Reached(graph, reversed)) {
            if (!seen) return false;
        }
    }
    return true;
}

}  // namespace gentest
