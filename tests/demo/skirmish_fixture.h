// A small hand-made battlefield for the game's teams, agents and brains:
// the target's vertex 0 at the origin among four walls, attack edges behind
// each wall (their first vertex hidden from the target, their second one in
// sight), vertices where members stand, and a configuration with every
// service, task, team and entity the game's classes need. Visibility is
// scripted: a segment is blocked exactly when it crosses a wall box (or
// when a test blocks every segment); bodies always pass.
//
// The soldiers are entities of a test class made over a puppet body
// (ISoldierBody) that stands where the test puts it; "Prober" entities
// carry only a path finder, "StateSoldier" entities the game's state brain,
// "Fighter" entities the fighting agent over a path finder of class
// "CDemoScriptedPathFinder" (which a test registers), "TestSoldier"
// entities the test mode's brain and agent (starting at (-7, 0.9, 11)).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <memory>
#include <vector>

#include "ai/core/brains/brain.h"
#include "ai/core/engine/engine.h"
#include "ai/core/engine/time_manager.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/team.h"
#include "ai/graph/find_nearest_data.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/spatial_graph.h"
#include "demo/ai_classes/default_entity_class.h"
#include "demo/ai_classes/soldier_body.h"
#include "demo/brains/state_brain.h"
#include "demo/host/world_rays.h"
#include "tests/demo/demo_ai_fixture.h"
#include "tools/ais_writer/path_way_writer.h"
#include "platform/crt/rand.h"
#include "platform/win32/clock.h"
#include <algorithm>
#include <string>

namespace skirmish {

using Tavo::CVec3;

// Vertex height above the floor.
constexpr float kY = 0.9f;

// Vertices by name.
enum Vertex : std::int32_t {
    kTarget,           // 0 (0, 0)
    kNorthCover,       // 1 (0, 6)   hidden behind the north wall
    kNorthEast,        // 2 (3, 6)   sees the target
    kNorthWest,        // 3 (-3, 6)
    kSouthCover,       // 4 (0, -6)
    kSouthEast,        // 5 (3, -6)
    kEastCover,        // 6 (6, 0)
    kEastNorth,        // 7 (6, 3)
    kFarNorth,         // 8 (0, 12)
    kFarSouth,         // 9 (0, -12)
    kFarEast,          // 10 (12, 0)
    kNearNorth,        // 11 (0, 1.5)
    kSouthNear,        // 12 (2.5, -3): a back-side attack position close to the target
    kWestCover,        // 13 (-6, 0)
    kWestNorth,        // 14 (-6, 3)
    kWestSouth,        // 15 (-6, -3)
    kWestCover2,       // 16 (-6, -0.5)
    kFarWest,          // 17 (-12, 0)
    kLowCover,         // 18 (-10, -22) behind the low wall: hidden only below its top
    kLowEast,          // 19 (10, -22)
    kWestCover3,       // 20 (-7, -1)  hidden behind the west wall, a second cover for kWestSouth
    kVertexCount
};

inline const float kVertexXZ[kVertexCount][2] = {
    {0, 0},  {0, 6},    {3, 6},  {-3, 6},   {0, -6}, {3, -6},  {6, 0},  {6, 3},  {0, 12},
    {0, -12}, {12, 0},  {0, 1.5f}, {2.5f, -3}, {-6, 0}, {-6, 3}, {-6, -3}, {-6, -0.5f}, {-12, 0},
    {-10, -22}, {10, -22}, {-7, -1},
};

// Edges by index: the access ways of the target's vertex.
enum Edge : std::int32_t {
    kNorthEastEdge,  // e0 1 -> 2
    kNorthWestEdge,  // e1 1 -> 3 (shares the cover vertex with e0)
    kSouthEdge,      // e2 4 -> 5
    kEastEdge,       // e3 6 -> 7
    kSeenEdge,       // e4 2 -> 1 (its start sees the target: never an attack edge)
    kSouthNearEdge,  // e5 4 -> 12 (shares the cover vertex with e2)
    kWestNorthEdge,  // e6 13 -> 14
    kWestSouthEdge,  // e7 16 -> 15
    kLowWallEdge,    // e8 18 -> 19 (a head above the low wall sees the target: no attack edge)
    kWestSouthEdge2, // e9 20 -> 15 (shares only its attack vertex with e7)
    kEdgeCount
};
inline const std::int32_t kEdgeEnds[kEdgeCount][2] = {{1, 2}, {1, 3}, {4, 5}, {6, 7}, {2, 1}, {4, 12}, {13, 14}, {16, 15}, {18, 19}, {20, 15}};

struct Box {
    float minX, minZ, maxX, maxZ, height;
};
inline const Box kWalls[] = {
    {-1.5f, 4.0f, 1.5f, 4.5f, 3.0f},    // north
    {-1.5f, -4.5f, 1.5f, -4.0f, 3.0f},  // south
    {4.0f, -1.5f, 4.5f, 1.5f, 3.0f},    // east
    {-4.5f, -1.5f, -4.0f, 1.5f, 3.0f},  // west
    {-10.5f, -20.5f, -8.0f, -20.0f, 1.5f},  // the low wall, far south-west
};

inline bool gBlockAll = false;
inline int gSegmentTests = 0;

// The scripted visibility: true (and a fraction) when a wall is crossed,
// or always while BlockAllSegments is set.
inline bool SegmentHitsWall(const QfVector3& a, const QfVector3& b, bool, float* fraction, QfVector3* normal) {
    ++gSegmentTests;
    float best = 2.0f;
    if (gBlockAll) best = 0.5f;
    const float d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float o[3] = {a.x, a.y, a.z};
    for (const Box& w : kWalls) {
        const float lo[3] = {w.minX, 0.0f, w.minZ};
        const float hi[3] = {w.maxX, w.height, w.maxZ};
        float t0 = 0.0f, t1 = 1.0f;
        bool miss = false;
        for (int k = 0; k < 3 && !miss; ++k) {
            if (d[k] == 0.0f) {
                miss = o[k] < lo[k] || o[k] > hi[k];
                continue;
            }
            float ta = (lo[k] - o[k]) / d[k], tb = (hi[k] - o[k]) / d[k];
            if (ta > tb) std::swap(ta, tb);
            if (ta > t0) t0 = ta;
            if (tb < t1) t1 = tb;
            miss = t0 > t1;
        }
        if (!miss && t0 < best) best = t0;
    }
    if (best > 1.0f) return false;
    if (fraction != nullptr) *fraction = best;
    if (normal != nullptr) *normal = QfVector3{0.0f, 1.0f, 0.0f};
    return true;
}
inline bool BodyNeverBlocked(const QfVector3&, const QfVector3&, float, bool) { return false; }
inline const CWorldRayQueries kScriptedQueries = {SegmentHitsWall, BodyNeverBlocked};
inline void BlockAllSegments(bool block) { gBlockAll = block; }
inline int SegmentTestCount() { return gSegmentTests; }

// A body that stands where it is put.
class PuppetBody : public ISoldierBody {
public:
    void SetGait(int g) override { gait = g; }
    int GetGait() const override { return gait; }
    void SetForwardRequest(float f) override { forward = f; }
    void SetSideRequest(float s) override { side = s; }
    void SetTurnRequest(float t) override { turn = t; }
    float GetForwardRequest() const override { return forward; }
    float GetSideRequest() const override { return side; }
    float GetTurnRequest() const override { return turn; }
    float GetForwardSpeed() const override { return 3.0f; }
    CVec3 GetPosition() const override { return feet; }
    CVec3 GetForwardAxis() const override { return facing; }
    CVec3 GetRightAxis() const override { return CVec3(facing.z, 0.0f, -facing.x); }
    float GetHeight() const override { return 1.8f; }
    float GetWidth() const override { return 0.6f; }
    float GetHealth() const override { return health; }
    CVec3 GetGunPosition() const override { return CVec3(feet.x, feet.y + 1.4f, feet.z); }
    CVec3 GetHeadUp() const override { return facing; }
    void SetAimTarget(const CVec3&) override {}
    void Shoot() override { ++shots; }

    int gait = 1;
    float forward = 0, side = 0, turn = 0;
    CVec3 feet;
    CVec3 facing{0.0f, 0.0f, 1.0f};
    float health = 50.0f;
    int shots = 0;
};

// What the configuration leaves out, for tests of failing set-ups.
struct Omit {
    bool accessWays = false;
    bool nearest = false;
    bool getPositionTask = false;
    bool comTeam = false;
};

class SkirmishTest : public DemoAiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the engine and makes the world from the battlefield's
    // configuration.
    bool MakeBattlefield(const Omit& omit = {});
    // An entity of configuration `config` ("Player", "Prober",
    // "StateSoldier") standing at the vertex's place (feet on the floor),
    // added to the world; null on failure.
    Tavo::CEntity* Spawn(const char* name, const char* config, float x, float z);
    Tavo::CEntity* SpawnAt(const char* name, const char* config, Vertex v) {
        return Spawn(name, config, kVertexXZ[v][0], kVertexXZ[v][1]);
    }
    PuppetBody& BodyOf(const Tavo::CEntity* entity);
    // Moves the body and refreshes its entity.
    void Place(Tavo::CEntity* entity, float x, float z);
    // Advances the virtual clock and starts an AI frame (the "now" of the
    // game's classes).
    void Advance(double seconds);
    float Now() const;

    Tavo::CTeam* Team(int index) const { return Tavo::GetTeamByIndex(index); }
    Tavo::CSpatialGraph* Graph() const;

    // The soldiers' entity class of the tests.
    class Soldier : public CDefaultEntityClass {
    public:
        Soldier(const char* name, PuppetBody* body) : CDefaultEntityClass(name, body, body) {}
        const Tavo::CEntityDescriptor* GetClass() const override { return &Descriptor(); }
        static const Tavo::CEntityDescriptor& Descriptor() {
            static const Tavo::CEntityDescriptor descriptor("CDemoTestSoldier", Create);
            return descriptor;
        }
        static Tavo::CEntity* Create(const char* name, void* body) {
            return new Soldier(name, static_cast<PuppetBody*>(body));
        }
    };
    // A brain with a path finder only: the attack team asks it for costs.
    class ProbeBrain : public Tavo::CBrain {
    public:
        using Tavo::CBrain::CBrain;
        const Tavo::CBrainDescriptor* GetClass() const override { return &Descriptor(); }
        int Think() override { return 0; }
        static const Tavo::CBrainDescriptor& Descriptor() {
            static const Tavo::CBrainDescriptor descriptor("CDemoProbeBrain", Create);
            return descriptor;
        }
        static Tavo::CBrain* Create(Tavo::CEntity* entity, const Tavo::CActionClassDescriptor* actions) {
            return new ProbeBrain(entity, actions);
        }
    };

private:
    std::vector<std::unique_ptr<PuppetBody>> m_bodies;
};

// The blocks of the battlefield.
inline qfais::Bytes Le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}
inline void Append(qfais::Bytes& out, const qfais::Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline void AppendFloat(qfais::Bytes& out, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    Append(out, Le32(v));
}
inline void AppendHalf(qfais::Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void AppendHeader(qfais::Bytes& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
    Append(out, Le32(1));
}

inline qfais::Bytes GraphBlock() {
    qfais::Bytes out;
    AppendHeader(out, "Halvern Spatial graph");
    AppendFloat(out, 8.0f);
    Append(out, Le32(kVertexCount));
    for (std::int32_t v = 0; v < kVertexCount; ++v) {
        std::int32_t in = 0, outCount = 0;
        for (const auto& e : kEdgeEnds) {
            in += e[1] == v;
            outCount += e[0] == v;
        }
        AppendFloat(out, kVertexXZ[v][0]);
        AppendFloat(out, kY);
        AppendFloat(out, kVertexXZ[v][1]);
        Append(out, Le32(static_cast<std::uint32_t>(in)));
        Append(out, Le32(static_cast<std::uint32_t>(outCount)));
    }
    Append(out, Le32(kEdgeCount));
    for (const auto& e : kEdgeEnds) {
        Append(out, Le32(static_cast<std::uint32_t>(e[0])));
        Append(out, Le32(static_cast<std::uint32_t>(e[1])));
    }
    return out;
}

inline qfais::Bytes NearestBlock() {
    qfais::Bytes out;
    AppendHeader(out, "Halvern FindNearest Data");
    std::vector<std::int32_t> sorted[3], ranks[3];
    for (int axis = 0; axis < 3; ++axis) {
        auto coordinate = [axis](std::int32_t v) { return axis == 0 ? kVertexXZ[v][0] : axis == 1 ? kY : kVertexXZ[v][1]; };
        for (std::int32_t v = 0; v < kVertexCount; ++v) sorted[axis].push_back(v);
        std::stable_sort(sorted[axis].begin(), sorted[axis].end(),
                         [&](std::int32_t a, std::int32_t b) { return coordinate(a) < coordinate(b); });
        ranks[axis].resize(kVertexCount);
        for (std::int32_t i = 0; i < kVertexCount; ++i) ranks[axis][static_cast<std::size_t>(sorted[axis][static_cast<std::size_t>(i)])] = i;
    }
    for (const auto& row : sorted)
        for (std::int32_t v : row) Append(out, Le32(static_cast<std::uint32_t>(v)));
    for (const auto& row : ranks)
        for (std::int32_t v : row) Append(out, Le32(static_cast<std::uint32_t>(v)));
    return out;
}

// Every vertex's access ways: every edge (the attack team tells attack
// edges by its segment tests).
inline qfais::Bytes AccessWaysBlock() {
    qfais::Bytes out;
    AppendHeader(out, "Halvern AccessWays Data");
    AppendHalf(out, kVertexCount);
    for (std::int32_t v = 0; v < kVertexCount; ++v) AppendHalf(out, kEdgeCount);
    for (std::int32_t v = 0; v < kVertexCount; ++v) {
        for (std::uint16_t e = 0; e < kEdgeCount; ++e) AppendHalf(out, e);
    }
    return out;
}

inline qfais::Bytes RouteBlock(const char* name, float x) {
    qfais::PathWayWriter writer(name, 1);
    writer.Move(1, x, kY, 10.0f);
    writer.Move(1, x, kY, 14.0f);
    return writer.End();
}

inline qfais::AisNode BattlefieldConfig(const Omit& omit) {
    qfais::AisNode config = qfais::AisNode::MakeElement("AIConfig");
    config.Attribute("MaxEntity", "32").Attribute("MaxTeam", "4").Attribute("OneMeter", "1").Attribute("Tpf", "0");
    qfais::AisNode& time = config.Element("TimeMgt");
    for (const char* name : {"CPathFinder::FindNextMove::ASTAR", "Tavo::CEntityManager::ComputeCommonInfo",
                             "CHideAgent::ComputeDestination", "CHideAgent::CheckPositionVisible"}) {
        time.Element("Aperiodic", name).Attribute("Priority", "1").Attribute("Tpf", "5").Attribute("MaxCall", "100");
    }
    for (const char* name : {"CPathFinder::FindNextMove::CheckAccident", "CPathFinder::FindNextMove::NewSubGoal",
                             "CPathFinder::FindNextMove::Goto"}) {
        time.Element("Periodic", name).Attribute("Period", "0");
    }
    if (!omit.getPositionTask) time.Element("Periodic", "CAttackTeam::GetPosition").Attribute("Period", "0");
    time.Element("Periodic", "CAttackTeam::GetPositionReInit").Attribute("Period", "1000000");
    config.Element("GlobalServices")
        .Attribute("Service", "GraphManager")
        .Attribute("Service", "PointMapper")
        .Attribute("Service", "PathWayManager");
    qfais::AisNode& services = config.Element("Services");
    qfais::AisNode& graphs = services.Element("Service", "GraphManager");
    graphs.Attribute("Class", "CGraphManager");
    qfais::AisNode& dense = graphs.Element("Graph", "DenseGraph");
    dense.RawData(GraphBlock());
    if (!omit.nearest) dense.Element("AdditionalData").Attribute("Class", "CFindNearestData").RawData(NearestBlock());
    if (!omit.accessWays) dense.Element("AdditionalData").Attribute("Class", "CAccessWaysData").RawData(AccessWaysBlock());
    services.Element("Service", "PointMapper")
        .Attribute("Class", "CPointMapper")
        .Element("Container", "DenseGraph")
        .Attribute("Class", "CGraphWrapper");
    qfais::AisNode& routes = services.Element("Service", "PathWayManager");
    routes.Attribute("Class", "CPathWayManager");
    for (int i = 0; i < 3; ++i) {
        const std::string name = "level" + std::to_string(i);
        routes.Element("PathWay", name).RawData(RouteBlock(name.c_str(), static_cast<float>(i)));
    }
    services.Element("Service", "PathFinder").Attribute("Class", "CPathFinder").Attribute("Graph", "DenseGraph");
    services.Element("Service", "EntityManager").Attribute("Class", "CEntityManager");
    services.Element("Service", "ScriptedPathFinder").Attribute("Class", "CDemoScriptedPathFinder");

    qfais::AisNode& entities = config.Element("Entities");
    entities.Element("Entity", "Player").Attribute("Class", "CDemoTestSoldier").Attribute("ActionClass", "CDefaultActionClass");
    entities.Element("Entity", "Prober")
        .Attribute("Class", "CDemoTestSoldier")
        .Attribute("Brain", "ProbeBrain")
        .Attribute("ActionClass", "CDefaultActionClass");
    entities.Element("Entity", "StateSoldier")
        .Attribute("Class", "CDemoTestSoldier")
        .Attribute("Brain", "StateBrain")
        .Attribute("ActionClass", "CDefaultActionClass");
    entities.Element("Entity", "Fighter")
        .Attribute("Class", "CDemoTestSoldier")
        .Attribute("Brain", "FighterBrain")
        .Attribute("ActionClass", "CDefaultActionClass");
    for (const char* name : {"TestSoldier", "AgentlessTestSoldier"}) {
        entities.Element("Entity", name)
            .Attribute("Class", "CDemoTestSoldier")
            .Attribute("Brain", std::string(name).replace(std::string(name).size() - 7, 7, "Brain"))
            .Attribute("ActionClass", "CDefaultActionClass");
    }
    qfais::AisNode& brains = config.Element("Brains");
    brains.Element("Brain", "TestBrain").Attribute("Class", "CTestBrain").Attribute("Agent", "TestAgent");
    brains.Element("Brain", "AgentlessTestBrain").Attribute("Class", "CTestBrain");
    brains.Element("Brain", "FighterBrain")
        .Attribute("Class", "CDemoProbeBrain")
        .Attribute("Service", "ScriptedPathFinder")
        .Attribute("Agent", "SkirmholdAgent");
    brains.Element("Brain", "ProbeBrain").Attribute("Class", "CDemoProbeBrain").Attribute("Service", "PathFinder");
    brains.Element("Brain", "StateBrain")
        .Attribute("Class", "CStateBrain")
        .Attribute("Service", "PathFinder")
        .Attribute("Service", "EntityManager")
        .Attribute("Agent", "PathWayAgent")
        .Attribute("Agent", "SkirmholdAgent")
        .Attribute("Agent", "HideAgent");
    qfais::AisNode& agents = config.Element("Agents");
    agents.Element("Agent", "PathWayAgent").Attribute("Class", "CPathWayAgent");
    agents.Element("Agent", "SkirmholdAgent").Attribute("Class", "CSkirmholdAgent");
    agents.Element("Agent", "HideAgent").Attribute("Class", "CHideAgent").Attribute("Graph", "DenseGraph");
    qfais::AisNode& tester = agents.Element("Agent", "TestAgent");
    tester.Attribute("Class", "CTestAgent");
    tester.Element("StartingPoint").Attribute("x", "-7").Attribute("y", "0.9").Attribute("z", "11");
    qfais::AisNode& teams = config.Element("Teams");
    teams.Element("Team", "AttackTeam").Attribute("Class", "CAttackTeam").Attribute("Graph", "DenseGraph");
    teams.Element("Team", "ComTeam").Attribute("Class", omit.comTeam ? "CTeam" : "CComTeam");
    return config;
}

inline void SkirmishTest::SetUp() {
    DemoAiTest::SetUp();
    gBlockAll = false;
    gSegmentTests = 0;
    SetWorldRayQueries(&kScriptedQueries);
    CStateBrain::ResetSharedCounters();
    qfcrt::srand(1);
}

inline void SkirmishTest::TearDown() {
    ShutDown();
    SetWorldRayQueries(nullptr);
    CStateBrain::ResetSharedCounters();
    gBlockAll = false;
    m_bodies.clear();
    qfcrt::srand(qfcrt::kRandSeed);
    DemoAiTest::TearDown();
}

inline bool SkirmishTest::MakeBattlefield(const Omit& omit) {
    (void)Soldier::Descriptor();
    (void)ProbeBrain::Descriptor();
    if (MakeWorld(BattlefieldConfig(omit)) == nullptr) return false;
    for (const char* name : {"AttackTeam", "ComTeam"}) {
        Tavo::CXmlNode* node = Tavo::AiGetTeamConfig(world, name);
        Tavo::CTeam* team = node != nullptr ? Tavo::AiCreateTeam(node, 16, name) : nullptr;
        Tavo::AiFreeConfig(node);
        if (team == nullptr) return false;
    }
    Advance(0.0);
    return true;
}

inline Tavo::CEntity* SkirmishTest::Spawn(const char* name, const char* config, float x, float z) {
    m_bodies.push_back(std::make_unique<PuppetBody>());
    PuppetBody* body = m_bodies.back().get();
    body->feet = CVec3(x, 0.0f, z);
    Tavo::CXmlNode* node = Tavo::AiGetEntityConfig(world, config);
    Tavo::CEntity* entity = node != nullptr ? Tavo::AiCreateEntity(name, node, Tavo::AiGetDefaultEntityFlags(), body) : nullptr;
    Tavo::AiFreeConfig(node);
    if (entity == nullptr) return nullptr;
    entity->Update();
    if (!Tavo::AiAddEntity(world, entity)) return nullptr;
    return entity;
}

inline PuppetBody& SkirmishTest::BodyOf(const Tavo::CEntity* entity) {
    return *static_cast<PuppetBody*>(entity->GetHostData());
}

inline void SkirmishTest::Place(Tavo::CEntity* entity, float x, float z) {
    BodyOf(entity).feet = CVec3(x, 0.0f, z);
    entity->Update();
}

inline void SkirmishTest::Advance(double seconds) {
    qfwin32::ClockAdvanceNanoseconds(static_cast<std::int64_t>(seconds * 1e9));
    if (Tavo::CTimeManager* time = Tavo::GetTimeManager()) time->StartFrame();
}

inline float SkirmishTest::Now() const {
    const Tavo::CTimeManager* time = Tavo::GetTimeManager();
    return time != nullptr ? time->GetFrameStart() : 0.0f;
}

inline Tavo::CSpatialGraph* SkirmishTest::Graph() const {
    Tavo::CGraphManager* graphs = Tavo::GetWorldGraphManager();
    return graphs != nullptr ? graphs->FindGraph("DenseGraph") : nullptr;
}

}  // namespace skirmish
