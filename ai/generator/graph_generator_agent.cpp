/*
 * Runs generation as an agent that many entities can carry, all sharing the generator state. The
 * constructor counts the agent and makes the shared tables. Init reads the configuration and the
 * entity's attributes and actions, and Prepare derives test distances from the entity's size.
 * Think advances the current step. Steps run in order (dense graph, edge simplification, arc
 * creation, additional data), and finishing one moves the shared step on, most also compacting the
 * graph. Update restarts the run from the lead slot on a new graph, which the other agents detect
 * by its generation.
 */
#include "ai/generator/graph_generator_agent.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "ai/core/brains/action.h"
#include "ai/core/config/ascii.h"
#include "ai/core/brains/brain.h"
#include "ai/core/brains/brain_component.h"
#include "ai/core/config/config_number.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "ai/generator/generator_state.h"
#include "ai/generator/graph_gen_data.h"
#include "ai/generator/seed_path_object.h"
#include "ai/graph/block_io.h"
#include "ai/graph/graph_data.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/path_objects/path_object_manager.h"

namespace Tavo {
namespace {

// Creator registered with the descriptor under the class name.
CAgent* CreateGraphGeneratorAgent(CBrain* brain) { return new CGraphGeneratorAgent(brain); }

const CAgentDescriptor gDescriptor("CGraphGeneratorAgent", CreateGraphGeneratorAgent);

// Stored in m_previousPosition by every ResetWalk.
const CVec3 kNoPosition(-10000.0f, -10000.0f, -10000.0f);

// A real given as "nan" or "inf" is refused (false, the value kept): a NaN
// ratio or distance compares false everywhere and can keep a step from
// ever ending.
bool ReadReal(const CXmlNode* node, const char* name, float& value, float scale = 1.0f) {
    // An absent attribute is a success and keeps the value.
    const char* text = node->GetAttribute(name);
    if (text == nullptr) return true;
    // The scale is applied before the finiteness check, so a value that overflows to infinity once
    // scaled is refused too.
    const float read = ParseConfigReal(text) * scale;
    if (!std::isfinite(read)) return false;
    value = read;
    return true;
}

// Absent keeps the value. Any bounds are applied by the caller.
void ReadInteger(const CXmlNode* node, const char* name, std::int32_t& value) {
    if (const char* text = node->GetAttribute(name)) value = static_cast<std::int32_t>(ParseConfigInteger(text));
}

// An element with "x", "y" and "z": absent keeps the value; present, all
// three are required.
bool ReadPoint(const CXmlNode* node, const char* name, CVec3& value) {
    // Coordinates are not scaled by the meter. A non-finite one refuses the whole point and leaves
    // value unchanged.
    const CXmlNode* element = node->FindChild(name);
    if (element == nullptr) return true;
    const char* x = element->GetAttribute("x");
    const char* y = element->GetAttribute("y");
    const char* z = element->GetAttribute("z");
    if (x == nullptr || y == nullptr || z == nullptr) return false;
    const CVec3 read(ParseConfigReal(x), ParseConfigReal(y), ParseConfigReal(z));
    if (!std::isfinite(read.x) || !std::isfinite(read.y) || !std::isfinite(read.z)) return false;
    value = read;
    return true;
}

// A block sink in memory: the graph file is written in one piece once the
// whole block is made.
class CMemoryBlock final : public IBlockOutput {
public:
    // Every byte is appended, so all count items are reported written. The block stays in memory
    // until WriteGraphFile puts it in a file.
    std::size_t Write(const void* data, std::size_t size, std::size_t count) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), bytes, bytes + size * count);
        return count;
    }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Creates the "SeedGraph" entity that offers the named graph as seeds.
void CreateSeedEntity(const char* graphName) {
    // If any part of the node cannot be made, no entity is created.
    CXmlNode node;
    if (!node.SetTag("SeedPathObject") || AddConfigChild(&node, nullptr, "Class", "CSeedPathObject") == nullptr ||
        AddConfigChild(&node, nullptr, "SEED_GRAPH", graphName) == nullptr) {
        return;
    }
    CEntity* seed = CreateEntity("SeedGraph", &node, GetDefaultClassFlags(), nullptr);
    // An entity with no world, or one the world refuses, is destroyed at once.
    if (seed != nullptr && (Tavo::GetWorld() == nullptr || !Tavo::GetWorld()->AddEntity(seed))) DestroyEntity(seed);
}

}  // namespace

const CAgentDescriptor& CGraphGeneratorAgent::Descriptor() { return gDescriptor; }
const CAgentDescriptor* CGraphGeneratorAgent::GetClass() const { return &gDescriptor; }

CGraphGeneratorAgent::CGraphGeneratorAgent(CBrain* brain) : CAgent(brain) {
    // Counted before anything can fail, so the destructor's decrement always pairs with it.
    ++GeneratorState().liveAgents;
    CWorld* world = Tavo::GetWorld();
    // Sized to the world's entity limit, or to the engine's when no world exists. Only the first
    // successful call allocates, and later ones find the tables present.
    MakeGeneratorTables(world != nullptr ? world->GetMaxEntity() : GetEngineParams().maxEntities);
}

// Gives back what this agent claimed in the current step so another agent can take it up: the
// vertex it owns during the dense step, or the edge it took during the arc step.
CGraphGeneratorAgent::~CGraphGeneratorAgent() {
    CGeneratorState& state = GeneratorState();
    // On a mismatch these pointers must not be used to look up records in the current data.
    if (m_graphGeneration != state.graphGeneration) {
        // Both belong to a graph the lead has replaced.
        m_currentVertex = nullptr;
        m_currentEdge = nullptr;
    }
    if (state.step == kStepDenseGraph && m_currentVertex != nullptr && state.data != nullptr) {
        if (CGenVertexInfo* record = state.data->GetVertexInfo(m_currentVertex->GetIndex())) record->owner = -1;
    }
    if (state.step == kStepCreateArcs && m_currentEdge != nullptr && state.data != nullptr) {
        if (CGenEdgeInfo* record = state.data->GetEdgeInfo(m_currentEdge->GetIndex())) record->taken = 0;
    }
    // An agent destroyed while its entity is still in the table leaves it.
    if (m_slot >= 0 && m_slot < state.tableSize && state.agents[m_slot] == Entity()) {
        state.agents[m_slot] = nullptr;
        --state.agentCount;
    }
    // The agent that brings the count to zero frees everything, callbacks included.
    if (--state.liveAgents <= 0) TearDownGeneratorState();
}

CEntity* CGraphGeneratorAgent::Entity() const { return GetBrain() != nullptr ? GetBrain()->GetEntity() : nullptr; }
double CGraphGeneratorAgent::Now() const { return AiGetTime(); }
// Height and Width read 0 when the attribute was not found, a case in which Init fails.
float CGraphGeneratorAgent::Height() const { return m_heightAttribute != nullptr ? m_heightAttribute->value : 0.0f; }
float CGraphGeneratorAgent::Width() const { return m_widthAttribute != nullptr ? m_widthAttribute->value : 0.0f; }

void CGraphGeneratorAgent::ClearMyActions() {
    if (GetActionClass() != nullptr) GetActionClass()->ClearActions();
}

bool CGraphGeneratorAgent::Init(CXmlNode* node) {
    if (!ConfigureFromChildren(*this, node)) return false;
    // Run flags, sector count and configuration return to defaults before reading, so a repeated
    // Init keeps nothing from an earlier one. ReadConfiguration may then clear run flags.
    m_runDense = m_runCreateArcs = m_runSimplify = m_graphInMemory = 1;
    m_sectorCount = kMaxGeneratorSectors;
    m_config = CGraphGeneratorConfig();
    if (node == nullptr || !ReadConfiguration(node)) return false;
    // Copied after ReadConfiguration, so these are already in world units.
    m_averageRadius = m_config.radiusAverage;
    m_maxRadius = m_config.radiusMax;
    ResetWalk();
    // A missing entity, attribute or action fails Init. A missing path object manager does not.
    CEntity* entity = Entity();
    if (entity == nullptr) return false;
    m_maxSpeedAttribute = static_cast<CScalarAttribute*>(entity->GetAttribute(&CEntityMaxSpeed::Descriptor()));
    m_widthAttribute = static_cast<CScalarAttribute*>(entity->GetAttribute(&CEntityWidth::Descriptor()));
    m_heightAttribute = static_cast<CScalarAttribute*>(entity->GetAttribute(&CEntityHeight::Descriptor()));
    CActionClass* actions = GetActionClass();
    m_rotate = actions != nullptr ? static_cast<CActionRotate*>(actions->GetAction(&CActionRotate::Descriptor())) : nullptr;
    m_speed = actions != nullptr ? static_cast<CActionSpeed*>(actions->GetAction(&CActionSpeed::Descriptor())) : nullptr;
    if (m_maxSpeedAttribute == nullptr || m_widthAttribute == nullptr || m_heightAttribute == nullptr ||
        m_rotate == nullptr || m_speed == nullptr) {
        return false;
    }
    CWorld* world = Tavo::GetWorld();
    m_pathObjects = world != nullptr
                        ? static_cast<CPathObjectManager*>(world->FindGlobalService(&CPathObjectManager::Descriptor()))
                        : nullptr;
    CGeneratorState& state = GeneratorState();
    // Only the first agent to get here picks the step. Later ones follow the shared one.
    if (state.step == kStepNotStarted) state.step = InitialStep();
    return true;
}

// FIRST_STEP SIMPLIFY_EDGES clears only the dense flag, which gives kStepSimplifyEdges.
// ADDITIONAL_DATA clears all flags, which gives kStepAdditionalData.
std::uint8_t CGraphGeneratorAgent::InitialStep() const {
    if (m_runDense) return kStepDenseGraph;
    if (m_runSimplify) return kStepSimplifyEdges;
    if (m_runCreateArcs) return kStepCreateArcs;
    return kStepAdditionalData;
}

// Fails when the shared tables could not be made.
bool CGraphGeneratorAgent::ReadConfiguration(CXmlNode* node) {
    CGeneratorState& state = GeneratorState();
    if (state.agents == nullptr || state.dataObjects == nullptr) return false;
    const float m = GetOneMeter();
    CGraphGeneratorConfig& c = m_config;
    // Defaults are converted to world units first, and any attribute read below with the same
    // scale replaces them.
    c.radiusAverage *= m;
    c.radiusMax *= m;
    c.fullSpeedDist *= m;
    c.halfSpeedDist *= m;
    c.maxLengthValidEdge *= m;
    c.distStop *= m;
    if (const char* first = node->GetAttribute("FIRST_STEP")) {
        if (AsciiEqualNoCase(first, "SIMPLIFY_EDGES")) {
            m_runDense = 0;
        } else if (AsciiEqualNoCase(first, "ADDITIONAL_DATA")) {
            m_runDense = m_runCreateArcs = m_runSimplify = m_graphInMemory = 0;
        }
    }
    std::int32_t sectors = kMaxGeneratorSectors;
    ReadInteger(node, "NB_SECTORS", sectors);
    // Only 3 to 35 are kept. Any other value, such as 40 or 0, falls back to kMaxGeneratorSectors,
    // 36.
    m_sectorCount = (sectors >= 3 && sectors <= 35) ? sectors : kMaxGeneratorSectors;
    // RADIUS_AVERAGE also sets the other two distances. With a meter of 1 and RADIUS_AVERAGE 2,
    // radiusMax becomes 4 and maxLengthValidEdge 6, unless RADIUS_MAX or MAX_LENGTH_VALID_EDGE,
    // read afterwards, replace them.
    if (node->GetAttribute("RADIUS_AVERAGE") != nullptr) {
        if (!ReadReal(node, "RADIUS_AVERAGE", c.radiusAverage, m)) return false;
        c.radiusMax = 2.0f * c.radiusAverage;
        c.maxLengthValidEdge = 3.0f * c.radiusAverage;
    }
    // Failures accumulate, so every attribute is still read before a non-finite one fails the
    // configuration.
    bool finite = true;
    finite = ReadReal(node, "RADIUS_MAX", c.radiusMax, m) && finite;
    finite = ReadReal(node, "FULL_SPEED_DIST", c.fullSpeedDist, m) && finite;
    finite = ReadReal(node, "HALF_SPEED_DIST", c.halfSpeedDist, m) && finite;
    finite = ReadReal(node, "RATIO_BODY_WIDTH", c.ratioBodyWidth) && finite;
    finite = ReadReal(node, "RATIO_BODY_TO_KNEES", c.ratioBodyToKnees) && finite;
    finite = ReadReal(node, "RATIO_HEIGHT_DESTINATION", c.ratioHeightDestination) && finite;
    finite = ReadReal(node, "RATIO_DEPTH_TEST_EMPTY", c.ratioDepthTestEmpty) && finite;
    finite = ReadReal(node, "RATIO_DECAL_HORI_TEST_EMPTY", c.ratioDecalHoriTestEmpty) && finite;
    finite = ReadReal(node, "RATIO_DEPTH_TEST_HOLE", c.ratioDepthTestHole) && finite;
    finite = ReadReal(node, "RATIO_STEP_TEST_HOLE", c.ratioStepTestHole) && finite;
    finite = ReadReal(node, "MAX_LENGTH_VALID_EDGE", c.maxLengthValidEdge, m) && finite;
    // Any text other than NO, in any letter case, turns the test on.
    if (const char* text = node->GetAttribute("SEMI_TRANSPARENT_OBJECTS_TEST")) {
        c.semiTransparentObjectsTest = !AsciiEqualNoCase(text, "NO");
    }
    ReadInteger(node, "NB_RAYS_PER_CYLINDER", c.raysPerCylinder);
    ReadInteger(node, "HOLE_NB_CHECKPOINTS", c.holeCheckpoints);
    // Each checkpoint costs a ray per test: a huge count would stall the run.
    if (c.holeCheckpoints > CGraphGeneratorConfig::kMaxHoleCheckpoints) {
        c.holeCheckpoints = CGraphGeneratorConfig::kMaxHoleCheckpoints;
    }
    finite = ReadReal(node, "DistStop", c.distStop, m) && finite;
    finite = ReadReal(node, "RATIO_TIMER_DENSE_GRAPH", c.ratioTimerDenseGraph) && finite;
    finite = ReadReal(node, "RATIO_TIMER_CREATE_ARCS", c.ratioTimerCreateArcs) && finite;
    if (!finite) return false;
    if (!ReadPoint(node, "STARTING_POINT", c.startingPoint) || !ReadPoint(node, "BB_MIN", c.boxMin) ||
        !ReadPoint(node, "BB_MAX", c.boxMax)) {
        return false;
    }
    // DenseGraph and FinalGraph are required, since a missing one fails on the null check in
    // CopyGeneratorPath. DenseGraphWithEdges is optional and is left as it was when absent. If it
    // is empty, WriteGraphFile later refuses it and ThinkStep counts that in writeFailures.
    if (!CopyGeneratorPath(node->GetAttribute("DenseGraph"), state.denseGraphFile)) return false;
    if (const char* withEdges = node->GetAttribute("DenseGraphWithEdges")) {
        if (!CopyGeneratorPath(withEdges, state.denseGraphWithEdgesFile)) return false;
    }
    if (!CopyGeneratorPath(node->GetAttribute("FinalGraph"), state.finalGraphFile)) return false;
    // The shared graph is made by the first agent to read a configuration.
    if (state.graph == nullptr && !ReplaceGeneratorGraph()) return false;
    // Each AdditionalData child with an output file and a known class that has a creator fills its
    // slot. Children with a bad class, slot or path are skipped without failing the configuration.
    for (std::uint32_t i = 0; i < node->GetChildCount(); ++i) {
        const CXmlNode* child = node->GetChild(i);
        if (!AsciiEqualNoCase(child->GetTag(), "AdditionalData")) continue;
        const char* output = child->GetAttribute("OutputFile");
        const CGraphDataDescriptor* cls = CGraphDataDescriptor::Find(child->GetAttribute("Class"));
        if (output == nullptr || cls == nullptr || cls->GetCreator() == nullptr) continue;
        const int slot = cls->GetIndex();
        // A slot already filled keeps its first object and path.
        if (slot < 0 || slot >= state.dataSlotCount || state.dataObjects[slot] != nullptr) continue;
        if (!CopyGeneratorPath(output, state.outputPaths[slot])) continue;
        state.dataObjects[slot] = cls->GetCreator()(state.graph);
        // A creator returning null empties the path, so the slot is neither recreated nor written.
        if (state.dataObjects[slot] == nullptr) state.outputPaths[slot][0] = '\0';
    }
    const char* seedGraph = node->GetAttribute("SEED_GRAPH");
    // A seed entity is requested only while no seed exists.
    if (seedGraph != nullptr && state.seed == nullptr) CreateSeedEntity(seedGraph);
    return true;
}

void CGraphGeneratorAgent::ResetWalk() {
    m_placementPending = 1;
    m_arcStepPending = 1;
    m_stepDone = 0;
    m_moving = 0;
    m_currentVertex = nullptr;
    m_currentEdge = nullptr;
    m_currentSector = -1;
    m_previousPosition = kNoPosition;
    m_startPoint = m_config.startingPoint;
    // ThinkStep and the destructor compare this with the shared counter to detect a replaced
    // graph.
    m_graphGeneration = GeneratorState().graphGeneration;
}

bool CGraphGeneratorAgent::Update() {
    CGeneratorState& state = GeneratorState();
    ResetWalk();
    // Every agent marks itself not done on update.
    if (m_slot >= 0 && m_slot < state.tableSize) state.done[m_slot] = 0;
    // Agents other than the lead only make sure a step is set. The lead restarts the whole run.
    if (!IsLeadGeneratorSlot(m_slot)) {
        if (state.step == kStepNotStarted) state.step = InitialStep();
        return true;
    }
    // A restart runs the whole generation again on a new graph: a step
    // resumed on an emptied graph would write an empty result.
    state.step = InitialStep();
    state.firstCall = 1;
    if (!ReplaceGeneratorGraph()) return false;
    m_graphGeneration = state.graphGeneration;
    // Each data object that has an output path is replaced by a new one of the same class, built
    // on the new graph.
    for (std::int32_t i = 0; i < state.dataSlotCount; ++i) {
        CGraphData* old = state.dataObjects[i];
        if (old == nullptr || state.outputPaths[i][0] == '\0') continue;
        const CGraphDataDescriptor* cls = old->GetClass();
        delete old;
        state.dataObjects[i] = cls->GetCreator()(state.graph);
    }
    return true;
}

bool CGraphGeneratorAgent::Prepare() {
    // All test distances scale with the entity's size. For example, width 0.6 with
    // RATIO_BODY_WIDTH 0.5 gives a body width distance of 0.3.
    m_maxSpeed = m_maxSpeedAttribute != nullptr ? m_maxSpeedAttribute->value : 0.0f;
    const float width = Width(), height = Height();
    m_bodyWidthDistance = width * m_config.ratioBodyWidth;
    m_kneeHeight = height * m_config.ratioBodyToKnees;
    m_destinationHeight = height * m_config.ratioHeightDestination;
    m_emptinessDepth = height * m_config.ratioDepthTestEmpty;
    m_emptinessOffset = width * m_config.ratioDecalHoriTestEmpty;
    m_holeDepth = height * m_config.ratioDepthTestHole;
    m_stepHeight = height * m_config.ratioStepTestHole;
    return true;
}

void CGraphGeneratorAgent::Think() { ThinkStep(); }

bool CGraphGeneratorAgent::WriteGraphFile(const char* path) const {
    CSpatialGraph* graph = GeneratorState().graph;
    // Refuses a missing graph, an empty path, or a graph that does not fit a block.
    if (graph == nullptr || path == nullptr || path[0] == '\0' || !graph->FitsBlock()) return false;
    CMemoryBlock block;
    // The block is built in memory first, so a failing WriteBlock leaves any existing file
    // untouched.
    if (!graph->WriteBlock(block)) return false;
    CHostFile file(path, "wb");
    if (!file.IsOpen()) return false;
    const std::size_t size = block.Bytes().size();
    if (file.Write(block.Bytes().data(), 1, size) == size) return true;
    // A short write (a full disk) must not leave a block that looks whole
    // up to its cut: the file is emptied, which every reader refuses.
    CHostFile truncate(path, "wb");
    return false;
}

// Steps are tested one after another rather than as alternatives, so finishing one lets the next
// start in the same call. For the dense, simplify and arc steps, an agent whose run flag is 0 does
// nothing. The result is that of the last step run, or true once finished.
bool CGraphGeneratorAgent::ThinkStep() {
    CGeneratorState& state = GeneratorState();
    if (state.graph == nullptr || state.data == nullptr) return false;
    // The lead restarted alone: this agent restarts too, on the new graph.
    if (m_graphGeneration != state.graphGeneration) {
        // The agent takes up the new graph and marks itself not done again.
        ResetWalk();
        if (m_slot >= 0 && m_slot < state.tableSize) state.done[m_slot] = 0;
    }
    bool result = false;
    if (state.step == kStepDenseGraph && m_runDense) {
        result = RunDenseGraphStep();
        if (m_stepDone) {
            state.graph->Compact();
            state.graph->SetRadius(m_config.radiusAverage);
            // The compacted graph is written both before and after LinkNeighbours, giving one file
            // without edges and one with them. Write failures are only counted, and the run goes
            // on.
            if (!WriteGraphFile(state.denseGraphFile)) ++state.writeFailures;
            LinkNeighbours();
            if (!WriteGraphFile(state.denseGraphWithEdgesFile)) ++state.writeFailures;
            // firstCall is set back to 1 whenever a step hands over to the next.
            state.step = kStepSimplifyEdges;
            m_stepDone = 0;
            state.firstCall = 1;
        }
    }
    if (state.step == kStepSimplifyEdges && m_runSimplify) {
        result = RunSimplifyStep();
        if (m_stepDone) {
            state.graph->Compact();
            state.step = kStepCreateArcs;
            m_stepDone = 0;
            state.firstCall = 1;
        }
    }
    if (state.step == kStepCreateArcs && m_runCreateArcs) {
        result = RunArcStep();
        if (m_stepDone) {
            state.graph->Compact();
            state.graph->SetRadius(m_config.maxLengthValidEdge);
            // The final graph is read back from its file, so the next step works on exactly what
            // was written. If writing or reading fails, the graph is cleared, the step stays at
            // arc creation and false is returned.
            if (!WriteGraphFile(state.finalGraphFile) || !state.graph->ReadFile(state.finalGraphFile)) {
                ++state.writeFailures;
                state.graph->Clear();
                return false;
            }
            state.step = kStepAdditionalData;
            m_stepDone = 0;
            state.firstCall = 1;
        }
    }
    // Additional data has no run flag and runs for every agent.
    if (state.step == kStepAdditionalData) {
        result = RunAdditionalDataStep();
        if (m_stepDone) {
            state.step = kStepFinished;
            return true;
        }
    }
    if (state.step == kStepFinished) return true;
    return result;
}

}  // namespace Tavo
