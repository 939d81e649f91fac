/*
 * Keeps the single generator state, created on first use by GeneratorState, together with the
 * functions that build, replace and release its parts. MakeGeneratorTables allocates the
 * data-object slots and the entity table and hooks world callbacks. From then on, each entity that
 * joins with a generator agent gets the first free slot, and the slot is freed when the entity is
 * removed. ReplaceGeneratorGraph swaps in a fresh graph with its working data and bumps a
 * generation counter that agents compare to notice the swap. The graph's move hooks keep the
 * working records aligned when it compacts.
 */
#include "ai/generator/generator_state.h"

#include <algorithm>
#include <cstring>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/brains/brain.h"
#include "ai/core/entities/entity.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "ai/generator/graph_gen_data.h"
#include "ai/generator/graph_generator_agent.h"
#include "ai/generator/seed_path_object.h"
#include "ai/graph/graph_data.h"

namespace Tavo {
namespace {

// Entities searched for a free slot when one joins.
constexpr std::int32_t kSlotSearchLimit = 500;

// Null when the entity, its brain, or a generator agent on that brain is missing. Both callbacks
// ignore such entities.
CGraphGeneratorAgent* GeneratorAgentOf(const CEntity* entity) {
    CBrain* brain = entity != nullptr ? entity->GetBrain() : nullptr;
    return brain != nullptr ? static_cast<CGraphGeneratorAgent*>(brain->FindAgent(&CGraphGeneratorAgent::Descriptor()))
                            : nullptr;
}

void OnEntityAdded(CEntity* entity, void*) {
    CGraphGeneratorAgent* agent = GeneratorAgentOf(entity);
    CGeneratorState& state = GeneratorState();
    if (agent == nullptr || state.agents == nullptr) return;
    // Only the first min(500, tableSize) entries are searched. When none is free, SetSlot is not
    // called and the entity has no table entry.
    const std::int32_t limit = std::min(kSlotSearchLimit, state.tableSize);
    for (std::int32_t slot = 0; slot < limit; ++slot) {
        if (state.agents[slot] != nullptr) continue;
        state.agents[slot] = entity;
        agent->SetSlot(slot);
        ++state.agentCount;
        // A new occupant starts as not done.
        state.done[slot] = 0;
        return;
    }
}

void OnEntityRemoved(CEntity* entity, void*) {
    CGraphGeneratorAgent* agent = GeneratorAgentOf(entity);
    CGeneratorState& state = GeneratorState();
    if (agent == nullptr || state.agents == nullptr) return;
    const std::int32_t slot = agent->GetSlot();
    // The slot is freed only while it still holds this entity, so a stale or out-of-range slot
    // number never clears another entity's entry. The done flag is left as it was.
    if (slot < 0 || slot >= state.tableSize || state.agents[slot] != entity) return;
    state.agents[slot] = nullptr;
    --state.agentCount;
}

}  // namespace

// Forwarded only for the graph that is the shared one and only while working data exists, so the
// record at oldIndex moves to newIndex along with its vertex.
void CGeneratorGraph::OnVertexMoved(std::int32_t oldIndex, std::int32_t newIndex) {
    if (GeneratorState().graph == this && GeneratorState().data != nullptr) {
        GeneratorState().data->MoveVertexRecord(oldIndex, newIndex);
    }
}

// Same rule for edges: the edge record follows its edge when the shared graph compacts.
void CGeneratorGraph::OnEdgeMoved(std::int32_t oldIndex, std::int32_t newIndex) {
    if (GeneratorState().graph == this && GeneratorState().data != nullptr) {
        GeneratorState().data->MoveEdgeRecord(oldIndex, newIndex);
    }
}

// Function-local static, built on the first call and shared by every caller.
CGeneratorState& GeneratorState() {
    static CGeneratorState state;
    return state;
}

bool MakeGeneratorTables(std::int32_t maxEntities) {
    CGeneratorState& state = GeneratorState();
    // Made once, since the pointer is only non-null after a successful call. The arrays get at
    // least one element even when no data class exists, while dataSlotCount keeps the true count,
    // so loops bounded by it touch nothing then.
    if (state.dataObjects == nullptr) {
        const int count = CGraphDataDescriptor::GetCount();
        state.dataObjects = AiAllocArray<CGraphData*>(static_cast<std::size_t>(std::max(count, 1)));
        state.outputPaths = static_cast<GeneratorPath*>(AiAlloc(sizeof(GeneratorPath) * std::max(count, 1)));
        // On failure both arrays are freed and nulled, so a later call tries again from scratch.
        if (state.dataObjects == nullptr || state.outputPaths == nullptr) {
            AiFree(state.dataObjects);
            AiFree(state.outputPaths);
            state.dataObjects = nullptr;
            state.outputPaths = nullptr;
            return false;
        }
        for (int i = 0; i < std::max(count, 1); ++i) state.outputPaths[i][0] = '\0';
        state.dataSlotCount = count;
    }
    // The table has at least one entry even for a zero entity limit.
    if (state.agents == nullptr) {
        const std::int32_t size = std::max(maxEntities, 1);
        state.agents = AiAllocArray<CEntity*>(static_cast<std::size_t>(size));
        state.done = AiAllocArray<std::uint8_t>(static_cast<std::size_t>(size));
        if (state.agents == nullptr || state.done == nullptr) {
            AiFree(state.agents);
            AiFree(state.done);
            state.agents = nullptr;
            state.done = nullptr;
            return false;
        }
        state.tableSize = size;
        state.agentCount = 0;
        // Callbacks are registered only together with the table. TearDownGeneratorState removes
        // them under the matching test on tableSize.
        AddEntityAddedCallback(OnEntityAdded, nullptr);
        AddEntityRemovedCallback(OnEntityRemoved, nullptr);
    }
    return true;
}

bool ReplaceGeneratorGraph() {
    CGeneratorState& state = GeneratorState();
    // The data goes first because it was built on the graph. The generation is bumped so any agent
    // still holding vertices or edges of the old graph sees a mismatch.
    delete state.data;
    state.data = nullptr;
    delete state.graph;
    ++state.graphGeneration;
    state.graph = new CGeneratorGraph();
    if (state.graph == nullptr) return false;
    state.data = new CGraphGenData(state.graph);
    if (state.data == nullptr) return false;
    // Reading an empty node sizes both record arrays for the new, empty graph, which gives
    // kInitialCapacity each.
    CXmlNode empty;
    return state.data->Read(&empty);
}

// Needs an existing graph. A failed read leaves no partial content: the graph is cleared and the
// failure added to readFailures.
void ReadGeneratorGraph(const char* path) {
    CGeneratorState& state = GeneratorState();
    if (state.graph->ReadFile(path)) return;
    state.graph->Clear();
    ++state.readFailures;
}

void TearDownGeneratorState() {
    CGeneratorState& state = GeneratorState();
    // The loop stops at once when the slot array was never made.
    for (std::int32_t i = 0; i < state.dataSlotCount && state.dataObjects != nullptr; ++i) delete state.dataObjects[i];
    AiFree(state.dataObjects);
    AiFree(state.outputPaths);
    delete state.data;
    delete state.graph;
    if (state.seed != nullptr) DestroyEntity(state.seed);  // its destructor clears the record
    AiFree(state.agents);
    AiFree(state.done);
    // A non-zero tableSize shows the callbacks were registered, so they are removed only in that
    // case.
    if (state.tableSize > 0) {
        RemoveEntityAddedCallback(OnEntityAdded, nullptr);
        RemoveEntityRemovedCallback(OnEntityRemoved, nullptr);
    }
    // Assigning a default state resets every field at once, including the step, firstCall, the
    // counters and the file names. A later agent therefore starts from scratch.
    state = CGeneratorState();
}

// Linear scan, giving -1 for an empty or unmade table.
std::int32_t LowestGeneratorSlot() {
    const CGeneratorState& state = GeneratorState();
    for (std::int32_t i = 0; i < state.tableSize; ++i) {
        if (state.agents[i] != nullptr) return i;
    }
    return -1;
}

// With no registered agent every slot leads, so work done on behalf of all is still done by
// whoever remains.
bool IsLeadGeneratorSlot(std::int32_t slot) {
    const std::int32_t lowest = LowestGeneratorSlot();
    return lowest < 0 || slot == lowest;
}

bool OtherAgentBusy(std::int32_t slot) {
    const CGeneratorState& state = GeneratorState();
    for (std::int32_t i = 0; i < state.tableSize; ++i) {
        // Skips its own slot, empty slots and entities no longer in a world, so a departed
        // entity's done flag cannot hold up the others.
        if (i == slot || state.agents[i] == nullptr || state.agents[i]->GetWorld() == nullptr) continue;
        if (state.done[i] == 0) return true;
    }
    return false;
}

bool CopyGeneratorPath(const char* text, GeneratorPath& destination) {
    // Emptied first so the destination is empty on every failure.
    destination[0] = '\0';
    // Up to kGeneratorPathLength characters fit, leaving room for the terminator.
    // ToBackslashPath's result decides the rest.
    if (text == nullptr || std::strlen(text) > kGeneratorPathLength) return false;
    return ToBackslashPath(text, destination);
}

}  // namespace Tavo
