/*
 * Implements the path-finder service for one entity. It keeps the entity's search and steering
 * state, a cache of heuristic objects and per-constraint search statistics, and drives the
 * entity's heading and speed actions. Init applies defaults, reads the XML parameters, binds
 * attributes, actions and time-manager tasks, then resets through Update. Each FindNextMove call
 * runs Step, which tests the stop condition and decides whether a new path is needed. ComputePath
 * then reads precomputed A* data or searches, whole or in time slices that may suspend across
 * calls. Step then advances the sub-goal through the configured strategies, and ApplyMove turns
 * the chosen move into action values.
 */
#include "ai/pathfinding/path_finder/path_finder.h"

#include <cmath>

#include "ai/core/brains/action.h"
#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/ascii.h"
#include "ai/core/brains/brain.h"
#include "ai/core/brains/brain_component.h"
#include "ai/core/config/config_number.h"
#include "ai/core/brains/constraint.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/engine/world.h"
#include "ai/graph/find_nearest_data.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/graph_vertex.h"
#include "ai/graph/point_mapper.h"
#include "ai/graph/spatial_graph.h"
#include "ai/graph/vertex_target.h"
#include "ai/pathfinding/search/astar_data.h"
#include "ai/pathfinding/constraints/constraint_shortest_path.h"
#include "ai/pathfinding/constraints/heuristic.h"
#include "ai/pathfinding/constraints/heuristic_euclidian_distance.h"
#include "ai/pathfinding/path_finder/path_finder_strategy.h"
#include "ai/pathfinding/path_objects/path_object.h"
#include "ai/pathfinding/path_objects/path_object_listeners.h"
#include "ai/pathfinding/path_objects/path_object_manager.h"
#include "ai/pathfinding/search/path_search.h"
#include "ai/services/named_object_list.h"

namespace Tavo {
namespace {

// Creation function registered with the service descriptor; the brain is passed on to the finder.
CService* CreatePathFinder(CBrain* brain) { return new CPathFinder(brain); }

// Entities with a path finder carry its flag bit (the dynamic avoidance
// looks for it).
const CServiceDescriptor gDescriptor("CPathFinder", CreatePathFinder, &IPathFinder::Descriptor(), true, true);

// Smallest budget given to a sliced search, so the search always gets some time even when its task
// has none left or there is no time manager.
constexpr float kMinSlice = 0.0005f;

// Exact comparison: it is used to tell whether a point is the goal itself.
bool SameVec(const CVec3& a, const CVec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

float Distance(const CVec3& a, const CVec3& b) { return std::sqrt(Vec3LengthSquared(Vec3Subtract(a, b))); }

// Adapter registered as the path-object listener; the finder pointer travels as the user data.
void Listener(CPathObject* object, void* finder) { static_cast<CPathFinder*>(finder)->OnPathObjectChanged(object); }

// One wrap of 360 towards [-180, 180].
float Wrap(float angle) {
    // Only one correction: 200 becomes -160, but 600 becomes 240, still out of range.
    if (angle > 180.0f) return angle - 360.0f;
    if (angle < -180.0f) return angle + 360.0f;
    return angle;
}

}  // namespace

const CServiceDescriptor& CPathFinder::Descriptor() { return gDescriptor; }

const CServiceDescriptor* CPathFinder::GetClass() const { return &gDescriptor; }

bool CheckPathFinderRegistered() { return IsRegistered(&gDescriptor); }

// The heuristic cache and the stats array are sized by the number of descriptors registered at
// construction; each count is set only when its allocation succeeds.
CPathFinder::CPathFinder(CBrain* brain) : IPathFinder(brain) {
    m_state.entity = brain != nullptr ? brain->GetEntity() : nullptr;
    // DetectDynamicCollisions matches other entities' flags against this bit.
    m_state.pathFinderFlag = gDescriptor.GetFlagBit();
    const int heuristics = CHeuristicDescriptor::GetCount();
    if (heuristics > 0 && (m_heuristics = AiAllocArray<CHeuristic*>(static_cast<std::size_t>(heuristics))) != nullptr) {
        for (int i = 0; i < heuristics; ++i) m_heuristics[i] = nullptr;
        m_heuristicCount = heuristics;
    }
    const int constraints = CConstraintDescriptor::GetCount();
    if (constraints > 0 && (m_stats = AiAllocArray<CSearchStats>(static_cast<std::size_t>(constraints))) != nullptr) {
        for (int i = 0; i < constraints; ++i) m_stats[i] = CSearchStats();
        m_statsCount = constraints;
    }
}

// Unregisters the listener first, so no change notice reaches the finder while it is being torn
// down. It then frees the stats and deletes every heuristic the cache created.
CPathFinder::~CPathFinder() {
    if (m_listening) UnregisterPathObjectListener(Listener, this, m_state.entity);
    AiFree(m_stats);
    for (int i = 0; i < m_heuristicCount; ++i) delete m_heuristics[i];
    AiFree(m_heuristics);
}

// Distances are multiples of the world's meter, maxDeltaAngle is in degrees, and the rest are
// ratios, counts or times taken as given. ReadParam may later override any of them.
void CPathFinder::SetDefaults() {
    const float m = GetOneMeter();
    CPathFinderState& s = m_state;
    s.distMinNewGoal = 0.5f * m;
    s.distGoal = 0.75f * m;
    s.distStop = 0.75f * m;
    s.distSlowDown = 1.0f * m;
    s.distGoalSlowDown = 3.0f * m;
    s.maxDeltaHeight = 1.0f * m;
    s.distSubgoalMax = 100.0f * m;
    s.maxDeltaAngle = 45.0f;
    s.nbMaxSubgoal = 1;
    s.holeHeight = 0.5f * m;
    s.widthRatioForHoleDetection = 1.0f;
    s.holeDistToEdge = 1.0f * m;
    s.cpuPrudence = 0.2f;
    s.avoidCpuPeaks = 0;
    s.dynDelayTime = 0.4f;
    s.dynRatioAttrRep = 0.5f;
    s.timeMinTrigger = -1.0f;
    s.timeMaxTrigger = 10.0f;
    s.stopCondition = SimpleStopCondition;
    s.findVertex = LocallyVisibleVertex;
    s.canGo = AlwaysGo;
    s.nextSubgoal = SimpleCheck;
    s.moveModeCheck = AlwaysGo;
    s.simpleMove = VisibleMove;
    s.complexMove = InvisibleMove;
}

// Order matters here. Defaults come first so that XML children override them. The constraint and
// heuristic are set before the children, so a Graph parameter reaches the already-created
// heuristic through SetGraph. Attributes and actions are bound only after the children have been
// read.
bool CPathFinder::Init(CXmlNode* node) {
    if (node == nullptr) return false;
    SetDefaults();
    // Without its constraint or heuristic the finder could never search.
    if (!SetConstraint(&CConstraintShortestPath::Descriptor()) ||
        !SetHeuristic(&CHeuristicEuclidianDistance::Descriptor())) {
        return false;
    }
    m_state.avoiding = false;
    m_state.avoidActive = false;
    m_state.colliderCount = 0;
    CWorld* world = GetWorld();
    // Looked up before the children are read, because a Graph parameter calls SetGraph, which
    // needs the mapper to find the graph's container.
    m_pointMapper = world != nullptr ? static_cast<CPointMapper*>(world->FindGlobalService(&CPointMapper::Descriptor()))
                                     : nullptr;
    if (!ConfigureFromChildren(*this, node)) return false;
    CEntity* entity = m_state.entity;
    if (entity != nullptr) {
        m_state.maxSpeed = static_cast<CEntityMaxSpeed*>(entity->GetAttribute(&CEntityMaxSpeed::Descriptor()));
        m_state.width = static_cast<CEntityWidth*>(entity->GetAttribute(&CEntityWidth::Descriptor()));
    }
    if (CActionClass* actions = GetActionClass()) {
        m_rotate = static_cast<CActionRotate*>(actions->GetAction(&CActionRotate::Descriptor()));
        m_steering = static_cast<CActionSteering*>(actions->GetAction(&CActionSteering::Descriptor()));
        m_acceleration = static_cast<CActionAcceleration*>(actions->GetAction(&CActionAcceleration::Descriptor()));
        m_speed = static_cast<CActionSpeed*>(actions->GetAction(&CActionSpeed::Descriptor()));
    }
    // Every bound action starts at zero with its flag set.
    if (m_rotate != nullptr) m_rotate->heading = 0.0f, m_rotate->SetFlag(true);
    if (m_steering != nullptr) m_steering->steering = 0.0f, m_steering->SetFlag(true);
    if (m_acceleration != nullptr) m_acceleration->acceleration = 0.0f, m_acceleration->SetFlag(true);
    if (m_speed != nullptr) m_speed->speed = 0.0f, m_speed->SetFlag(true);
    CTimeManager* time = world != nullptr ? world->GetTimeManager() : nullptr;
    if (time != nullptr) {
        m_astarTask = time->FindAperiodicTask("CPathFinder::FindNextMove::ASTAR");
        m_checkAccidentTask = time->FindPeriodicTask("CPathFinder::FindNextMove::CheckAccident");
        m_state.newSubGoalTask = time->FindPeriodicTask("CPathFinder::FindNextMove::NewSubGoal");
        m_gotoTask = time->FindPeriodicTask("CPathFinder::FindNextMove::Goto");
    }
    // Refused when the entity cannot both turn and change speed, when it lacks a max-speed or
    // width attribute, or when NearestVertexOpt was chosen on a graph without find-nearest data.
    if (!HasHeadingAction() || !HasSpeedAction() || !HasMaxSpeed() || !HasWidth() || !CheckFindVertexData()) {
        return false;
    }
    // A MaxPathSize child has already sized the buffer; otherwise the default capacity is used.
    if (!m_pathSizeGiven && !m_state.path.Resize(kDefaultPathSize)) return false;
    m_state.path.graph = m_state.graph;
    if (world != nullptr && world->FindGlobalService(&CPathObjectManager::Descriptor()) != nullptr) {
        // m_listening records whether registration succeeded, so the destructor unregisters only
        // what was registered.
        m_listening = RegisterPathObjectListener(Listener, this, m_state.entity) >= 0;
    }
    Update();
    return true;
}

// Tags match case-insensitively. Entries scaled by the meter are read in meters and stored in
// world units; example: DistGoal "2" becomes 2 × GetOneMeter(). It returns false on an unknown tag
// or an unknown strategy name.
bool CPathFinder::ReadParam(CXmlNode* node) {
    if (node == nullptr) return false;
    const char* tag = node->GetTag();
    const char* value = node->GetValue() != nullptr ? node->GetValue() : "";
    const float m = GetOneMeter();
    CPathFinderState& s = m_state;
    struct Distance {
        const char* key;
        float* field;
        float scale;
    };
    const Distance reals[] = {{"DistMinNewGoal", &s.distMinNewGoal, m},
                              {"DistGoal", &s.distGoal, m},
                              {"DistStop", &s.distStop, m},
                              {"DistSlowDown", &s.distSlowDown, m},
                              {"DistGoalSlowDown", &s.distGoalSlowDown, m},
                              {"MaxDeltaHeight", &s.maxDeltaHeight, m},
                              {"DistSubgoalMax", &s.distSubgoalMax, m},
                              {"HoleHeight", &s.holeHeight, m},
                              {"WidthRatioForHoleDetection", &s.widthRatioForHoleDetection, 1.0f},
                              {"HoleDistToEdge", &s.holeDistToEdge, m},
                              {"CpuPrudence", &s.cpuPrudence, 1.0f},
                              {"DynDelayTime", &s.dynDelayTime, 1.0f},
                              {"DynRatioAttrRep", &s.dynRatioAttrRep, 1.0f},
                              {"TimeMinTrigger", &s.timeMinTrigger, 1.0f},
                              {"TimeMaxTrigger", &s.timeMaxTrigger, 1.0f}};
    for (const Distance& d : reals) {
        if (!AsciiEqualNoCase(tag, d.key)) continue;
        *d.field = ParseConfigReal(value) * d.scale;
        // A new prudence also reaches the stats of every constraint, not only later searches.
        if (d.field == &s.cpuPrudence) {
            for (int i = 0; i < m_statsCount; ++i) m_stats[i].prudence = s.cpuPrudence;
        }
        return true;
    }
    if (AsciiEqualNoCase(tag, "Graph")) return SetGraph(value);
    // One wrap into range: 400 becomes 40 and -30 becomes 330.
    if (AsciiEqualNoCase(tag, "MaxDeltaAngle")) {
        float angle = ParseConfigReal(value);
        if (angle > 360.0f) {
            angle -= 360.0f;
        } else if (angle < 0.0f) {
            angle += 360.0f;
        }
        s.maxDeltaAngle = angle;
        return true;
    }
    if (AsciiEqualNoCase(tag, "NbMaxSubgoal")) {
        s.nbMaxSubgoal = static_cast<std::int32_t>(ParseConfigInteger(value));
        return true;
    }
    if (AsciiEqualNoCase(tag, "AvoidCpuPeaks")) {
        s.avoidCpuPeaks = static_cast<std::int32_t>(ParseConfigInteger(value));
        return true;
    }
    if (AsciiEqualNoCase(tag, "MaxPathSize")) {
        // A negative capacity is refused rather than handed to the buffer.
        const long size = ParseConfigInteger(value);
        if (size < 0 || !s.path.Resize(static_cast<std::int32_t>(size))) return false;
        m_pathSizeGiven = true;
        return true;
    }
    // NextSubgoal draws from the stop-strategy list, because a sub-goal advance has the same
    // signature as a stop test.
    if (AsciiEqualNoCase(tag, "StopCondition")) return (s.stopCondition = StopStrategies().Find(value)) != nullptr;
    if (AsciiEqualNoCase(tag, "NextSubgoal")) return (s.nextSubgoal = StopStrategies().Find(value)) != nullptr;
    if (AsciiEqualNoCase(tag, "FindVertex")) return (s.findVertex = FindVertexStrategies().Find(value)) != nullptr;
    if (AsciiEqualNoCase(tag, "CanGo")) return (s.canGo = GoCheckStrategies().Find(value)) != nullptr;
    if (AsciiEqualNoCase(tag, "MoveModeCheck")) return (s.moveModeCheck = GoCheckStrategies().Find(value)) != nullptr;
    if (AsciiEqualNoCase(tag, "SimpleMove")) return (s.simpleMove = MoveStrategies().Find(value)) != nullptr;
    if (AsciiEqualNoCase(tag, "ComplexMove")) return (s.complexMove = MoveStrategies().Find(value)) != nullptr;
    return false;
}

// Drops the path and any goal: goal and sub-goal collapse onto the entity's position, and the
// remembered vertices are cleared, so the next Step searches afresh. Zero speed and turn go
// through one action of each pair: acceleration before speed, rotate before steering.
void CPathFinder::Update() {
    m_state.path.count = 0;
    m_state.path.tailLength = 0.0f;
    m_state.path.truncated = 0;
    m_arrived = false;
    m_pathValid = false;
    m_state.forceReplan = false;
    m_state.holeCounter = 0;
    m_state.startVertex = m_state.goalVertex = m_lastStartVertex = m_lastGoalVertex = nullptr;
    m_state.subGoalIndex = -1;
    m_goalRequested = false;
    const CVec3 here = m_state.entity != nullptr ? m_state.entity->GetPosition() : CVec3();
    m_state.goal = m_state.subGoal = here;
    if (m_acceleration != nullptr) {
        m_acceleration->acceleration = 0.0f;
        m_acceleration->SetFlag(true);
    } else if (m_speed != nullptr) {
        m_speed->speed = 0.0f;
        m_speed->SetFlag(true);
    }
    if (m_rotate != nullptr) {
        m_rotate->heading = 0.0f;
        m_rotate->SetFlag(true);
    } else if (m_steering != nullptr) {
        m_steering->steering = 0.0f;
        m_steering->SetFlag(true);
    }
}

// Only descendants of CConstraint are accepted. The result is mirrored into the state so the
// strategies see the active constraint.
bool CPathFinder::SetConstraint(const CConstraintDescriptor* descriptor) {
    if (!IsKindOf(descriptor, &CConstraint::Descriptor()) || !IPathFinder::SetConstraint(descriptor)) return false;
    m_state.constraint = GetConstraint();
    return true;
}

// Heuristics are created lazily, one per descriptor index, and get the current graph when created.
// Switching away keeps the old object cached, and SetGraph keeps updating it.
bool CPathFinder::SetHeuristic(const CHeuristicDescriptor* descriptor) {
    if (descriptor == nullptr) return false;
    const int index = descriptor->GetIndex();
    if (index < 0 || index >= m_heuristicCount) return false;
    if (m_heuristics[index] == nullptr) {
        if (descriptor->GetCreator() == nullptr || (m_heuristics[index] = descriptor->GetCreator()()) == nullptr) {
            return false;
        }
        m_heuristics[index]->SetGraph(m_state.graph);
    }
    m_heuristic = m_heuristics[index];
    return true;
}

// Resets the container to the 0xFFFF "none" marker, then asks the point mapper for the container
// of the graph's named entry; a failure resets the marker. The graph's A* and find-nearest data
// may each be null. Returns false only without a graph manager; a null graph is accepted and
// clears both.
bool CPathFinder::SetGraph(CSpatialGraph* graph) {
    CGraphManager* manager = GetWorldGraphManager();
    if (manager == nullptr) return false;
    m_state.graph = graph;
    m_state.path.graph = graph;
    m_container = 0xFFFF;
    m_astar = nullptr;
    m_state.findNearest = nullptr;
    if (graph != nullptr) {
        const CNamedObjectList& list = manager->GetList();
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            const CNamedEntry* entry = list.GetEntry(i);
            if (entry != nullptr && entry->GetObject() == graph && m_pointMapper != nullptr &&
                !m_pointMapper->FindContainer(entry->GetName(), m_container)) {
                m_container = 0xFFFF;
            }
        }
        m_astar = static_cast<CAstarData*>(manager->FindGraphData(graph, &CAstarData::Descriptor()));
        m_state.findNearest =
            static_cast<CFindNearestData*>(manager->FindGraphData(graph, &CFindNearestData::Descriptor()));
    }
    for (int i = 0; i < m_heuristicCount; ++i) {
        if (m_heuristics[i] != nullptr) m_heuristics[i]->SetGraph(graph);
    }
    return true;
}

// False when the name is not a graph known to the manager.
bool CPathFinder::SetGraph(const char* name) {
    CGraphManager* manager = GetWorldGraphManager();
    CSpatialGraph* graph = manager != nullptr && name != nullptr ? manager->FindGraph(name) : nullptr;
    return graph != nullptr && SetGraph(graph);
}

bool CPathFinder::HasHeadingAction() const { return m_rotate != nullptr || m_steering != nullptr; }
bool CPathFinder::HasSpeedAction() const { return m_acceleration != nullptr || m_speed != nullptr; }
bool CPathFinder::HasMaxSpeed() const { return m_state.maxSpeed != nullptr; }
bool CPathFinder::HasWidth() const { return m_state.width != nullptr; }
// Only NearestVertexOpt needs the find-nearest data.
bool CPathFinder::CheckFindVertexData() const {
    return m_state.findVertex != NearestVertexOpt || m_state.findNearest != nullptr;
}

// The next Step replans, subject to the current path object allowing it.
void CPathFinder::OnPathObjectChanged(CPathObject*) { m_state.forceReplan = true; }

// Arrival needs the stop condition to have fired in the last Step, with a goal vector computed
// from the live goal rather than while waiting for search time.
bool CPathFinder::IsArrived() { return !m_state.waiting && m_goalVectorCurrent && m_arrived; }

// Before arrival, the distance runs to the sub-goal, then along the remaining path points, then
// from the last point to the goal. Example: with points A, B, C and sub-goal index 1 (B), it is
// |here−B| + |B−C| + |C−goal|.
float CPathFinder::GetDistanceToGoal() {
    const CVec3 here = m_state.entity != nullptr ? m_state.entity->GetPosition() : m_state.position;
    if (IsArrived()) return Distance(here, m_state.goal);
    float d = Distance(here, m_state.subGoal);
    if (SameVec(m_state.subGoal, m_state.goal) || m_state.path.count <= 0) return d;
    const CPathBuffer& path = m_state.path;
    for (std::int32_t i = m_state.subGoalIndex < 0 ? 0 : m_state.subGoalIndex; i + 1 < path.count; ++i) {
        d += Distance(path.positions[i], path.positions[i + 1]);
    }
    return d + Distance(path.positions[path.count - 1], m_state.goal);
}

// Needs both targets to resolve to vertices and a selected heuristic; the estimate may still
// refuse.
bool CPathFinder::EstimateCost(float& cost, const CVertexTarget& from, const CVertexTarget& to) {
    CGraphVertex* a = GetTargetVertex(from);
    CGraphVertex* b = GetTargetVertex(to);
    return a != nullptr && b != nullptr && m_heuristic != nullptr && m_heuristic->Estimate(m_state.entity, *a, *b, cost);
}

// Prefers the target's own vertex reference, used directly when it is in this graph's container
// and mapped into it otherwise. It falls back to the find-vertex strategy on the target's
// position, asking for neither a start nor a goal vertex.
CGraphVertex* CPathFinder::GetTargetVertex(const CVertexTarget& target) {
    std::uint16_t vertex = 0;
    std::uint16_t container = 0;
    if (m_state.graph != nullptr && m_pointMapper != nullptr && m_container != 0xFFFF &&
        target.GetVertexRef(vertex, container)) {
        std::uint16_t mapped = vertex;
        if (container == m_container || m_pointMapper->MapPoint(target, m_container, mapped)) {
            if (CGraphVertex* found = m_state.graph->GetVertex(mapped)) return found;
        }
    }
    const CVec3* position = target.GetPosition();
    if (position == nullptr || m_state.findVertex == nullptr) return nullptr;
    return m_state.findVertex(m_state, *position, false, false);
}

// A negative task id means the task was not found, which never counts as due.
bool CPathFinder::IsTaskDue(std::int32_t task) {
    CWorld* world = m_state.entity != nullptr ? m_state.entity->GetWorld() : nullptr;
    CTimeManager* time = world != nullptr ? world->GetTimeManager() : nullptr;
    return time != nullptr && task >= 0 && time->IsEntityTaskDue(task, m_state.entity);
}

void CPathFinder::MarkTaskDone(std::int32_t task) {
    CWorld* world = m_state.entity != nullptr ? m_state.entity->GetWorld() : nullptr;
    CTimeManager* time = world != nullptr ? world->GetTimeManager() : nullptr;
    if (time != nullptr && task >= 0) time->MarkEntityTaskDone(task, m_state.entity);
}

void CPathFinder::ClearActionFlags() {
    if (CActionClass* actions = GetActionClass()) actions->ClearActions();
}

// On each due check, an accident is declared when the distance to the sub-goal has not shrunk by
// at least 5% since the previous check, or when there is no baseline yet. Example: 10 last time
// and 9.6 now gives 9.5 < 9.6, an accident. The flag stays set until OnSubGoalChanged clears it.
void CPathFinder::CheckAccident() {
    if (m_accident || !IsTaskDue(m_checkAccidentTask)) return;
    const float d = Distance(m_state.position, m_state.subGoal);
    if (m_progressDistance < 0.0f || 0.95f * m_progressDistance < d) {
        m_accident = true;
        ++m_accidentCount;
        MarkTaskDone(m_checkAccidentTask);
    }
    m_progressDistance = d;
}

// A new sub-goal gives a new progress baseline and clears the accident.
void CPathFinder::OnSubGoalChanged() {
    m_progressDistance = Distance(m_state.position, m_state.subGoal);
    MarkTaskDone(m_checkAccidentTask);
    m_accident = false;
}

// The start vertex comes from the entity's position. The goal vertex comes from the target when
// given, otherwise from the goal point. Without a reason to search again, the last result is
// returned unchanged.
bool CPathFinder::ComputePath(const CVertexTarget* target) {
    CPathFinderState& s = m_state;
    if (s.findVertex == nullptr) return false;
    CGraphVertex* start = s.findVertex(s, s.position, true, false);
    CGraphVertex* goal = target != nullptr ? GetTargetVertex(*target) : nullptr;
    if (goal == nullptr) goal = s.findVertex(s, s.goal, false, true);
    if (!m_suspended && goal == m_lastGoalVertex && !s.forceReplan && (!m_accident || start == m_lastStartVertex) &&
        m_lastGoalVertex != nullptr) {
        // The vertices stay those of the last computation: a start vertex
        // that moved on along the path is no new path, and must not send the
        // sub-goal back to the path's first point.
        return m_pathValid;
    }
    s.startVertex = start;
    s.goalVertex = goal;
    if (start == nullptr || goal == nullptr || s.graph == nullptr) return false;
    s.path.graph = s.graph;
    s.path.Clear();
    CConstraint* constraint = GetConstraint();
    // An exact class match by descriptor address: only then is the stored A* path read instead of
    // searching.
    if (m_astar != nullptr && constraint != nullptr && constraint->GetClass() == &CConstraintShortestPath::Descriptor()) {
        return m_astar->GetPath(start->GetIndex(), goal->GetIndex(), s.path);
    }
    s.graph->SetConstraint(constraint);
    s.graph->SetHeuristic(m_heuristic);
    if (s.avoidCpuPeaks == 0) return s.graph->FindPath(s.path, start, goal, s.entity);
    // The per-constraint stats carry sliced-search bookkeeping from call to call.
    const int index = constraint != nullptr ? constraint->GetClass()->GetIndex() : -1;
    CSearchStats fallback;
    // A constraint with no stats slot uses a local record that lasts this call only.
    CSearchStats& stats = index >= 0 && index < m_statsCount ? m_stats[index] : fallback;
    stats.prudence = s.cpuPrudence;
    CWorld* world = s.entity != nullptr ? s.entity->GetWorld() : nullptr;
    CTimeManager* time = world != nullptr ? world->GetTimeManager() : nullptr;
    float budget = time != nullptr && m_astarTask >= 0 ? time->GetRemainingTime(m_astarTask) : kMinSlice;
    // Also replaces a negative or NaN remaining time.
    if (!(budget >= kMinSlice)) budget = kMinSlice;
    m_suspended = false;
    const int answer = s.graph->FindPathSliced(s.path, start, goal, s.entity, stats, budget, s.forceReplan);
    // While suspended, m_suspended makes the next Step continue the search and skip the
    // unchanged-vertices shortcut above.
    if (answer == kPathSuspended) {
        m_suspended = true;
        if (time != nullptr) time->SetCurrentEntity(s.entity);
        return true;
    }
    return answer == kPathFound;
}

// A target without a position cannot be followed.
bool CPathFinder::FindNextMove(const CVertexTarget& target) {
    const CVec3* position = target.GetPosition();
    return position != nullptr && Step(*position, &target);
}

bool CPathFinder::FindNextMove(const CVec3& goal) { return Step(goal, nullptr); }

bool CPathFinder::Step(const CVec3& goal, const CVertexTarget* target) {
    CPathFinderState& s = m_state;
    CEntity* entity = s.entity;
    if (entity == nullptr) return false;
    m_arrived = false;
    // Action flags are cleared at the start of every step, so only actions set during this step
    // carry a flag.
    ClearActionFlags();
    s.position = entity->GetPosition();
    s.goal = goal;
    m_applyMove = true;
    CPathFinderMove move;
    move.direction = entity->GetDirection();
    // Kept so that step 10 can tell whether the sub-goal moved during this call.
    const CVec3 startSubGoal = s.subGoal;
    // 2. The goal vector.
    m_goalVectorCurrent = !s.waiting;
    // While waiting for search time, the goal vector refers to the last goal actually searched
    // for.
    s.goalVector = Vec3Subtract(s.position, s.waiting ? m_computedGoal : s.goal);
    // 3. Stop test.
    if (s.stopCondition != nullptr && s.stopCondition(s)) {
        m_cachedMove.speed = 0.0f;
        m_arrived = true;
        s.waiting = false;
        return true;
    }
    // 4. The path object of the current edge.
    CPathObject* object = s.subGoalIndex > 0 && s.subGoalIndex <= s.path.count ? s.path.pathObjects[s.subGoalIndex - 1]
                                                                                : nullptr;
    // 5. Is a path needed?
    bool needed = false;
    // A forced replan stops the entity for now; a path object on the current edge may still veto
    // the replan.
    if (s.forceReplan) {
        needed = object == nullptr || object->AllowReplan(entity) == 1;
        m_cachedMove.speed = 0.0f;
    } else if (m_suspended) {
        needed = true;
    } else if (!m_goalRequested ||
               Vec3LengthSquared(Vec3Subtract(s.goal, m_lastRequestGoal)) > s.distMinNewGoal * s.distMinNewGoal) {
        needed = object == nullptr || object->AllowReplan(entity) == 1;
    } else if (s.path.truncated != 0 && s.subGoalIndex + 2 >= s.path.count) {
        needed = true;
        s.forceReplan = true;
    } else {
        // On a path object, its own accident test replaces the progress check.
        if (object != nullptr) {
            const bool before = m_accident;
            m_accident = object->CheckAccident(entity);
            if (m_accident && !before) ++m_accidentCount;
        } else {
            CheckAccident();
        }
        needed = m_accident;
    }
    // 6. Search time.
    bool computed = false;
    CWorld* world = entity->GetWorld();
    CTimeManager* time = world != nullptr ? world->GetTimeManager() : nullptr;
    if (needed) {
        // Without a time manager, search time is always granted.
        const bool granted = time == nullptr || time->BeginAperiodicTask(m_astarTask, entity);
        s.waiting = !granted;
        // Without search time, the last searched goal and vertices are restored, so the strategies
        // keep following the old path.
        if (!granted) {
            s.goal = m_computedGoal;
            s.startVertex = m_lastStartVertex;
            s.goalVertex = m_lastGoalVertex;
            if (m_suspended && time != nullptr) time->SetCurrentEntity(entity);
        } else {
            // 7. Compute.
            m_arrived = false;
            m_lastRequestGoal = s.goal;
            m_goalRequested = true;
            // Captured before the search, because an accident decides below where the new path is
            // entered.
            const bool accident = m_accident;
            m_pathValid = ComputePath(target);
            s.goalShortcut = false;
            s.forceReplan = false;
            if (time != nullptr) time->EndAperiodicTask(m_astarTask, entity);
            computed = true;
            m_computedGoal = s.goal;
            // Only a change of start or goal vertex, or an accident, re-places the sub-goal on the
            // new path.
            const bool changed = s.startVertex != m_lastStartVertex || s.goalVertex != m_lastGoalVertex;
            m_lastStartVertex = s.startVertex;
            m_lastGoalVertex = s.goalVertex;
            if (m_suspended) {
                m_pathValid = false;
                return ApplyMove(move);
            }
            // The current sub-goal is kept when it lies on the new path. After an accident the
            // path restarts at its first point, and an empty path heads straight for the goal.
            if (m_pathValid && (changed || accident)) {
                const std::int32_t found = accident ? -1 : s.path.FindPoint(s.subGoal);
                if (found >= 0) {
                    s.subGoalIndex = found;
                } else if (s.path.count > 0) {
                    s.subGoalIndex = 0;
                    s.subGoal = s.path.positions[0];
                } else {
                    s.subGoalIndex = -1;
                    s.subGoal = s.goal;
                }
            }
        }
    }
    // 8.
    if (m_suspended) {
        m_pathValid = false;
        return ApplyMove(move);
    }
    if (!m_pathValid) return false;
    // 9. Sub-goal and move.
    bool inner = true;
    object = s.subGoalIndex > 0 && s.subGoalIndex <= s.path.count ? s.path.pathObjects[s.subGoalIndex - 1] : nullptr;
    bool moveComputed = false;
    // Without a fresh path and with the new-sub-goal task not due, the sub-goal stays put. A move
    // is computed only when the goto task is due; otherwise the cached move is reused.
    if (!computed && !IsTaskDue(s.newSubGoalTask)) {
        if (object == nullptr) {
            if (IsTaskDue(m_gotoTask)) {
                moveComputed = true;
            } else {
                move = m_cachedMove;
            }
        }
    } else if (object == nullptr) {
        const std::int32_t before = s.subGoalIndex;
        // After a hole, holeCounter 2 still uses the configured strategy; the next advance drops
        // it to 1, which uses SimpleCheck until one more advance brings it to 0.
        StopStrategy advance = s.holeCounter == 0 || s.holeCounter == 2 ? s.nextSubgoal : SimpleCheck;
        if (advance != nullptr) advance(s);
        if (s.holeCounter != 0 && s.subGoalIndex != before) --s.holeCounter;
        s.MarkNewSubGoalDone();
        moveComputed = true;
    }
    if (object != nullptr) {
        bool advance = false;
        const CVec3 point = s.subGoalIndex >= 0 && s.subGoalIndex < s.path.count ? s.path.positions[s.subGoalIndex] : s.goal;
        CVec3 towards = point;
        // A nonzero result means the path object drove the actions itself, so ApplyMove is
        // skipped; advance asks to move on to the next point.
        const int driven = object->Follow(entity, point, GetActionClass(), advance, towards);
        if (driven != 0) {
            m_applyMove = false;
        } else if (s.simpleMove != nullptr) {
            inner = s.simpleMove(s, move, towards);
        }
        if (advance) {
            if (s.subGoalIndex + 1 < s.path.count) {
                ++s.subGoalIndex;
                s.subGoal = s.path.positions[s.subGoalIndex];
            } else {
                s.subGoal = s.goal;
            }
        }
        MarkTaskDone(m_gotoTask);
    } else if (moveComputed) {
        MarkTaskDone(m_gotoTask);
        // moveModeCheck chooses between the simple and the complex move, and the result is cached
        // for steps that do not recompute it.
        const MoveStrategy strategy =
            s.moveModeCheck != nullptr && s.moveModeCheck(s, s.subGoal) ? s.simpleMove : s.complexMove;
        if (strategy != nullptr) inner = strategy(s, move, s.subGoal);
        m_cachedMove = move;
    }
    // 10.
    if (!SameVec(s.subGoal, startSubGoal)) OnSubGoalChanged();
    // 11.
    bool applied = true;
    // Nothing is applied after arrival or when a path object has already driven the entity.
    if (!m_arrived && m_applyMove) applied = ApplyMove(move);
    return inner && applied;
}

// Steering, when present, is preferred for the heading. It is proportional: a/maxDeltaAngle inside
// the limit and ±1 beyond it; example: a 45° limit turns 30° into 0.667. With an acceleration
// action, the speed becomes the sign of (wanted − current); otherwise it is set directly. Returns
// false when there is no heading action or no speed action.
bool CPathFinder::ApplyMove(CPathFinderMove& move) {
    CEntity* entity = m_state.entity;
    if (entity == nullptr) return false;
    // While waiting for search time, the flags on the bound actions are raised again before the
    // values below are set.
    if (m_state.waiting) {
        if (m_acceleration != nullptr) {
            m_acceleration->SetFlag(true);
        } else if (m_speed != nullptr) {
            m_speed->SetFlag(true);
        }
        if (m_rotate != nullptr) {
            m_rotate->SetFlag(true);
        } else if (m_steering != nullptr) {
            m_steering->SetFlag(true);
        }
    }
    const float maxAngle = m_state.maxDeltaAngle;
    const float heading = entity->GetAngles().y;
    if (m_steering != nullptr) {
        const float a = Wrap(DirectionToAngles(move.direction).y - heading);
        float value = a > 0.0f ? 1.0f : -1.0f;
        // A limit of 0 turns at full rate (no division by zero).
        if (std::fabs(a) < maxAngle) value = a / maxAngle;
        m_steering->steering = std::isfinite(value) ? value : 0.0f;
        m_steering->SetFlag(true);
    } else if (m_rotate != nullptr) {
        CVec3 dir(move.direction.x, 0.0f, move.direction.z);
        const CVec3 facing = entity->GetDirection();
        float angle = 0.0f;
        if (NormalizeInto(dir, dir)) {
            const float dot = Vec3Dot(dir, facing);
            // The dot product is clamped before acos, which would give NaN just outside [-1, 1].
            angle = dot >= 1.0f ? 0.0f : (dot <= -1.0f ? kPi : std::acos(dot));
            angle /= kDegToRad;
            // The sign follows the horizontal cross product of the wanted direction and the
            // facing.
            if (!(dir.x * facing.z - dir.z * facing.x > 0.0f)) angle = -angle;
        }
        // Beyond the limit the heading moves by exactly maxDeltaAngle and the speed shrinks in
        // proportion; example: a 90° turn with a 45° limit halves the speed.
        if (std::fabs(angle) < maxAngle) {
            m_rotate->heading = Wrap(heading + angle);
        } else {
            // Turning farther than the limit slows down in proportion; with
            // no turn at all there is nothing to scale.
            if (angle != 0.0f) move.speed *= maxAngle / std::fabs(angle);
            m_rotate->heading = angle > 0.0f ? heading + maxAngle : heading - maxAngle;
        }
        m_rotate->SetFlag(true);
    } else {
        return false;
    }
    if (m_acceleration != nullptr) {
        const float current = entity->GetSpeed();
        m_acceleration->acceleration = move.speed > current ? 1.0f : (move.speed < current ? -1.0f : 0.0f);
        m_acceleration->SetFlag(true);
        return true;
    }
    if (m_speed != nullptr) {
        m_speed->speed = move.speed;
        m_speed->SetFlag(true);
        return true;
    }
    return false;
}

}  // namespace Tavo
