// demo/teams/ holds the game's AI teams: the attack team, the
// communication team and the communication team's per-graph data.
//
// The team of the soldiers that attack one target. Around the target it
// looks for attack edges of its graph: access ways of the target's vertex
// (edges A->B) whose first vertex A is hidden from the target and whose
// second vertex B sees it, so that a soldier fires from B and steps back
// into cover at A. Each member gets its own edge, never two members on edges
// sharing a vertex, the cheapest for it first, and when the target stands
// still for a while a random share of the members is reassigned. The work is
// spread over frames by the periodic tasks "CAttackTeam::GetPosition" and
// "CAttackTeam::GetPositionReInit"; without the first no edge is ever
// handed out.
//
// Edges and vertex marks are kept in 16 bits: a graph with more than
// kMaxGraphIndex vertices or edges is refused by SetGraph. A team without a
// graph, its find-nearest data or its access-ways data answers no edge;
// access ways given to its graph later (a state brain computes them when
// the graph came without) are taken as soon as they are there.
#pragma once

#include <cstdint>

#include "demo/teams/displacement_team.h"

namespace Tavo {
class CAccessWaysData;
class CFindNearestData;
class CGraphEdge;
class CGraphVertex;
class CSpatialGraph;
}  // namespace Tavo

class CAttackTeam : public IDisplacementTeam {
public:
    static constexpr const char* kGetPositionTask = "CAttackTeam::GetPosition";
    static constexpr const char* kReInitTask = "CAttackTeam::GetPositionReInit";
    // The largest vertex or edge index a 16-bit member edge or vertex mark
    // can hold beside its -1.
    static constexpr std::int32_t kMaxGraphIndex = 32767;
    // Added to the cost of an edge whose attack position lies on the far
    // side of the target from the member.
    static constexpr float kBackSidePenalty = 10000.0f;
    static constexpr float kDefaultRandomShare = 0.4f;
    static constexpr float kDefaultNotMovingDelay = 5.0f;
    // The target's eye above its position, in metres.
    static constexpr float kEyeHeight = 0.9f;

    // Why the last GetPosition answered no edge (or kNone when it answered
    // one), for tests and debug output.
    enum class ENoEdge : std::uint8_t {
        kNone,
        kBadSlot,        // the slot holds no member
        kNoTarget,       // no target was given
        kNoGraphData,    // no graph, find-nearest or access-ways data
        kTargetOffGraph, // no vertex near the target
        kNoAccessWays,   // the target's vertex has no access way
        kNotAssigned,    // the member has no edge (none was free, or none is due yet)
    };

    CAttackTeam(int memberCapacity, const char* name);
    ~CAttackTeam() override;

    const Tavo::CTeamDescriptor* GetClass() const override;
    // CTeam::AddMember, then the first free member slot; false when there
    // is none (the membership is undone).
    bool AddMember(Tavo::CEntity* entity) override;
    // The member's edge is released and its slot freed.
    void RemoveMember(Tavo::CEntity* entity) override;
    // Defaults, the parameters, the member arrays and the two tasks; false
    // when a parameter is refused or memory runs out.
    bool Init(Tavo::CXmlNode* node) override;
    // "Graph" (a graph of the world's graph manager), "MaxHeight",
    // "CoefDeltaHeight", "TargetNotMovingDeltaTimer" (each times OneMeter);
    // false for another tag, a missing or non-finite value, an unknown graph.
    bool ReadParam(Tavo::CXmlNode* node) override;
    bool GetMemberPosition(int slot, Tavo::CVec3& position) override;
    float GetMemberFacingY(int slot) const override;
    int FindMember(const Tavo::CEntity* entity) const override;
    // The attack team keeps no displacement flag.
    void ClearDisplacementFlag() override {}

    // Takes the graph with its find-nearest and access-ways data and its
    // point-mapper container, and sizes the vertex marks (one per vertex)
    // and the candidate flags (the largest access-way count of a vertex).
    // False for null, a graph beyond the 16-bit limits (the team is then
    // left without graph) or no memory; every member's edge is dropped.
    bool SetGraph(Tavo::CSpatialGraph* graph);
    // The member's attack edge, re-evaluated when due (see the header
    // comment); null when it has none.
    Tavo::CGraphEdge* GetPosition(int slot);
    // A attack edge: A does not see the target and B does.
    bool IsAttackEdge(const Tavo::CGraphEdge& edge) const;

    void SetTarget(Tavo::CEntity* target) { m_target = target; }
    Tavo::CEntity* GetTarget() const { return m_target; }
    Tavo::CEntity* GetMember(int slot) const;
    // The member's edge index, -1 for none.
    std::int16_t GetMemberEdge(int slot) const;
    // The member slot whose edge touches the vertex, -1 for none.
    std::int16_t GetVertexMark(std::int32_t vertex) const;
    int GetCapacity() const { return m_capacity; }
    Tavo::CSpatialGraph* GetGraph() const { return m_graph; }
    std::int32_t GetCandidateCapacity() const { return m_candidateCapacity; }
    float GetMaxHeight() const { return m_maxHeight; }
    float GetCoefDeltaHeight() const { return m_coefDeltaHeight; }
    float GetNotMovingDelay() const { return m_notMovingDelay; }
    float GetRandomShare() const { return m_randomShare; }
    bool IsTargetStill() const { return m_targetStill != 0; }
    // When the target standing still makes the team reassign a share of
    // its members (meaningful while IsTargetStill).
    float GetStillDeadline() const { return m_stillDeadline; }
    ENoEdge GetNoEdgeReason() const { return m_noEdge; }
    const Tavo::CGraphVertex* GetLastTargetVertex() const { return m_lastTargetVertex; }

    // Edge bookkeeping.
    void AssignMemberEdge(std::int32_t edge, int slot);
    void ReleaseMemberEdge(int slot);
    bool IsEdgeTaken(const Tavo::CGraphEdge& edge) const;
    bool IsMemberEdgeValid(int slot) const;
    void ClearAssignments();

    // The registered creator: null when memory runs out.
    static Tavo::CTeam* Create(int memberCapacity, const char* name);

private:
    Tavo::CGraphEdge* MemberEdge(int slot) const;
    Tavo::CGraphVertex* NearestVertex(Tavo::CEntity* entity) const;
    void EvaluateCandidateEdges(const std::uint16_t* ways, std::uint16_t count);
    // The access way of the target vertex the member should take, -1 when
    // none is free and reachable.
    std::int32_t ChooseEdge(Tavo::CEntity& member, Tavo::CGraphVertex& memberVertex, const std::uint16_t* ways,
                            std::uint16_t count) const;
    bool IsTaskDue(std::int32_t task);
    void MarkTaskDone(std::int32_t task);
    void ReleaseGraphArrays();

    int m_capacity;
    Tavo::CEntity** m_members = nullptr;
    std::int16_t* m_memberEdges = nullptr;
    Tavo::CSpatialGraph* m_graph = nullptr;
    Tavo::CFindNearestData* m_nearest = nullptr;
    Tavo::CAccessWaysData* m_accessWays = nullptr;
    std::int16_t m_container = -1;
    Tavo::CEntity* m_target = nullptr;
    float m_maxHeight = 1.0f;
    std::int16_t* m_vertexMarks = nullptr;
    std::int32_t m_markCount = 0;
    Tavo::CGraphVertex* m_lastTargetVertex = nullptr;
    std::int32_t m_getPositionTask = -1;
    std::int32_t m_reInitTask = -1;
    float m_coefDeltaHeight = 5.0f;
    std::uint8_t m_targetStill = 0;
    float m_stillDeadline = 0.0f;
    float m_notMovingDelay = kDefaultNotMovingDelay;
    std::uint8_t* m_candidates = nullptr;
    std::int32_t m_candidateCapacity = 0;
    float m_randomShare = kDefaultRandomShare;
    ENoEdge m_noEdge = ENoEdge::kNone;
};
