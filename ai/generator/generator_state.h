// The state every graph generator agent of the process shares (internal to
// ai/generator/): the graph being built and its working data, the per-graph
// data objects to compute at the end with their output paths, the table of
// generator entities with their done flags, the step, the first-call flag,
// the seed object and the three graph file names. Made when the first agent
// is constructed, torn down when the last one is destroyed.
#pragma once

#include <cstdint>

#include "ai/graph/spatial_graph.h"

namespace Tavo {

class CEntity;
class CGraphData;
class CGraphGenData;
class CSeedPathObject;

// Paths of the configuration are kept in texts of this many characters.
constexpr std::size_t kGeneratorPathLength = 1023;
using GeneratorPath = char[kGeneratorPathLength + 1];

// Steps of the generator; 4 is never used.
enum GeneratorStep : std::uint8_t {
    kStepNotStarted = 0,
    kStepDenseGraph = 1,
    kStepSimplifyEdges = 2,
    kStepCreateArcs = 3,
    kStepAdditionalData = 5,
    kStepFinished = 6,
};

// The graph of the generator: its working records follow vertices and edges
// when the graph compacts.
class CGeneratorGraph : public CSpatialGraph {
public:
    void OnVertexMoved(std::int32_t oldIndex, std::int32_t newIndex) override;
    void OnEdgeMoved(std::int32_t oldIndex, std::int32_t newIndex) override;
};

struct CGeneratorState {
    CSpatialGraph* graph = nullptr;
    CGraphGenData* data = nullptr;
    // One per per-graph data class slot.
    CGraphData** dataObjects = nullptr;
    GeneratorPath* outputPaths = nullptr;
    std::int32_t dataSlotCount = 0;
    // One per possible world entity.
    CEntity** agents = nullptr;
    std::uint8_t* done = nullptr;
    std::int32_t tableSize = 0;
    std::int32_t agentCount = 0;
    std::uint8_t step = kStepNotStarted;
    std::uint8_t firstCall = 1;
    CSeedPathObject* seed = nullptr;
    GeneratorPath denseGraphFile = {};
    GeneratorPath denseGraphWithEdgesFile = {};
    GeneratorPath finalGraphFile = {};
    // Graph and data files that could not be written, for the caller of
    // the run to report.
    std::int32_t writeFailures = 0;
    // Graph files a step could not read back whole: the step went on with
    // an empty graph rather than with what the file held up to its fault.
    std::int32_t readFailures = 0;
    // Agent objects alive; the state goes with the last one.
    std::int32_t liveAgents = 0;
    // Counts graph replacements: an agent that walked an older graph holds
    // vertices and edges that no longer exist.
    std::uint32_t graphGeneration = 0;
};

CGeneratorState& GeneratorState();

// The data-object slots and the agent table with its world callbacks, when
// they do not exist yet; false when memory ran out.
bool MakeGeneratorTables(std::int32_t maxEntities);
// A new empty graph and working data (a previous pair is destroyed); false
// when either cannot be made or the data cannot allocate its records.
bool ReplaceGeneratorGraph();
// Everything released, the callbacks removed, the seed entity destroyed,
// step 0, first-call flag 1, the file names emptied.
void TearDownGeneratorState();
// The graph read from a file; a file that cannot be read whole leaves the
// graph empty and is counted.
void ReadGeneratorGraph(const char* path);
// Every edge record's taken flag cleared.
void ClearTakenEdges();
// Every vertex's explored flag cleared, and every vertex without out edges
// or without in edges removed.
void RemoveGeneratorDeadEnds();
// The lowest occupied slot of the agent table; -1 when none.
std::int32_t LowestGeneratorSlot();
// True for the agent whose slot leads the group (the lowest occupied one),
// or for any agent when none is registered: the work done by one agent for
// all goes on when the first one leaves.
bool IsLeadGeneratorSlot(std::int32_t slot);
// True when some other table slot holds an entity still in a world whose
// done flag is 0.
bool OtherAgentBusy(std::int32_t slot);
// A bounded copy of a configuration path with '/' turned into '\'; false
// (the destination emptied) for a null or overlong text.
bool CopyGeneratorPath(const char* text, GeneratorPath& destination);

}  // namespace Tavo
