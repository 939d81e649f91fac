// The agent of an entity that builds a spatial graph of the level by walking
// it: dense exploration, edge simplification, arc verification and the
// per-graph data files, frame by frame, in a step machine shared by every
// generator agent of the process (generator_state.h). The entity must carry
// the maximum-speed, width and height attributes and its action set the
// rotate and speed actions: the host moves it like any character.
#pragma once

#include <cstdint>

#include "ai/core/brains/agent.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CAction;
class CActionRotate;
class CActionSpeed;
class CGraphEdge;
class CGraphVertex;
class CPathObjectManager;
class CScalarAttribute;
class CXmlNode;

// The configuration of a generator agent, distances already in world units.
struct CGraphGeneratorConfig {
    static constexpr std::int32_t kMaxHoleCheckpoints = 1000;

    float radiusAverage = 5.0f;
    float radiusMax = 10.0f;
    float fullSpeedDist = 2.0f;
    float halfSpeedDist = 1.0f;
    float ratioBodyWidth = 0.25f;
    float ratioBodyToKnees = 0.0f;
    float ratioHeightDestination = 0.75f;
    float ratioDepthTestEmpty = 1.5f;
    float ratioDecalHoriTestEmpty = 0.125f;
    float ratioDepthTestHole = 1.0f;
    float ratioStepTestHole = 0.35f;
    float maxLengthValidEdge = 100.0f;
    bool semiTransparentObjectsTest = true;
    std::int32_t raysPerCylinder = 10;
    std::int32_t holeCheckpoints = 10;
    float distStop = 0.5f;
    float ratioTimerDenseGraph = 3.0f;
    float ratioTimerCreateArcs = 3.0f;
    CVec3 startingPoint;
    CVec3 boxMin;
    CVec3 boxMax;
};

class CGraphGeneratorAgent : public CAgent {
public:
    explicit CGraphGeneratorAgent(CBrain* brain);
    // Gives back what the agent claimed; the last agent tears the shared
    // state down.
    ~CGraphGeneratorAgent() override;

    bool Init(CXmlNode* node) override;
    bool ReadParam(CXmlNode* node) override { return node != nullptr; }
    // Restart: the agent starts its step afresh; the lead agent also
    // replaces the graph, its working data and the data objects and starts
    // the run again at its first step.
    bool Update() override;
    const CAgentDescriptor* GetClass() const override;
    bool Prepare() override;
    void Think() override;
    // One frame of the step machine; the answer decides whether the box is
    // drawn.
    bool ThinkStep();

    // Dense exploration.
    bool RunDenseGraphStep();
    bool ChooseNextVertex();
    bool SampleSectors(CGraphVertex* vertex);
    std::int32_t ChooseSector();
    float EvaluateSector(const CVec3& point, const CVec3& origin, float reach);
    void Steer(const CVec3& target, float speed);
    void PlaceEntityAtVertex(const CGraphVertex* vertex);
    void PlaceEntityAt(const CVec3& point);
    bool AddGraphVertex(const CVec3& point, bool seed);
    bool LinkVertices(CGraphVertex* a, CGraphVertex* b, bool both, bool seed);
    void LinkNeighbours();

    // Geometric tests, also used by the later steps.
    void ClampToBox(CVec3& point) const;
    bool IsOverEmptiness(const CVec3& point);
    bool HasHole(const CVec3& a, const CVec3& b);
    bool IsSegmentClear(const CVec3& a, const CVec3& b, bool thin);
    bool IsBodyClear(const CVec3& a, const CVec3& b);
    float DistanceToNearestReachableVertex(const CVec3& point);

    // Simplification, arc verification and the data files.
    bool RunSimplifyStep();
    bool CollapseOneEdge();
    bool IsCollapsible(CGraphEdge* edge, CVec3& mergePosition);
    bool RunArcStep();
    bool ChooseNextEdge();
    bool RunAdditionalDataStep();
    void MarkSeeds();

    const CGraphGeneratorConfig& GetConfig() const { return m_config; }
    std::int32_t GetSlot() const { return m_slot; }
    void SetSlot(std::int32_t slot) { m_slot = slot; }
    std::int32_t GetSectorCount() const { return m_sectorCount; }
    float GetMaxRadius() const { return m_maxRadius; }
    float GetAverageRadius() const { return m_averageRadius; }
    bool IsStepDone() const { return m_stepDone != 0; }
    bool IsMoving() const { return m_moving != 0; }
    CGraphVertex* GetCurrentVertex() const { return m_currentVertex; }
    CGraphEdge* GetCurrentEdge() const { return m_currentEdge; }
    const CVec3& GetTarget() const { return m_target; }
    bool RunsDense() const { return m_runDense != 0; }
    bool RunsSimplify() const { return m_runSimplify != 0; }
    bool RunsCreateArcs() const { return m_runCreateArcs != 0; }
    bool GraphInMemory() const { return m_graphInMemory != 0; }
    float GetKneeHeight() const { return m_kneeHeight; }
    float GetDestinationHeight() const { return m_destinationHeight; }
    float GetMaxSpeed() const { return m_maxSpeed; }

    static const CAgentDescriptor& Descriptor();

private:
    bool ReadConfiguration(CXmlNode* node);
    // 1, 2, 3 or 5 by the run flags.
    std::uint8_t InitialStep() const;
    // The state of a fresh start of the current step.
    void ResetWalk();
    void ClearMyActions();
    double Now() const;
    float Height() const;
    float Width() const;
    CEntity* Entity() const;
    // Writes the graph to the file through a staged block; false (and no
    // file left with a partial block) when it cannot.
    bool WriteGraphFile(const char* path) const;

    std::int32_t m_slot = -1;
    CVec3 m_startPoint;
    // Clock values stay in double: a float clock loses whole frames after a
    // day of running.
    double m_moveStartTime = 0.0;
    std::uint8_t m_placementPending = 1;
    std::uint8_t m_arcStepPending = 1;
    std::uint8_t m_stepDone = 0;
    float m_maxRadius = 10.0f;
    float m_averageRadius = 5.0f;
    std::int32_t m_sectorCount = 36;
    std::int32_t m_currentSector = -1;
    CGraphVertex* m_currentVertex = nullptr;
    CGraphEdge* m_currentEdge = nullptr;
    CVec3 m_target;
    CVec3 m_previousPosition;
    float m_smoothedSpeed = 0.0f;
    double m_lastTime = 0.0;
    std::uint8_t m_moving = 0;
    float m_moveLength = 0.0f;
    CPathObjectManager* m_pathObjects = nullptr;
    std::uint8_t m_runDense = 1;
    std::uint8_t m_runCreateArcs = 1;
    std::uint8_t m_runSimplify = 1;
    std::uint8_t m_graphInMemory = 1;
    CGraphGeneratorConfig m_config;
    float m_bodyWidthDistance = 0.0f;
    float m_kneeHeight = 0.0f;
    float m_destinationHeight = 0.0f;
    float m_emptinessDepth = 0.0f;
    float m_emptinessOffset = 0.0f;
    float m_holeDepth = 0.0f;
    float m_stepHeight = 0.0f;
    CScalarAttribute* m_maxSpeedAttribute = nullptr;
    CScalarAttribute* m_widthAttribute = nullptr;
    CScalarAttribute* m_heightAttribute = nullptr;
    CActionRotate* m_rotate = nullptr;
    CActionSpeed* m_speed = nullptr;
    float m_maxSpeed = 0.0f;
    // The graph generation the current vertex and edge belong to.
    std::uint32_t m_graphGeneration = 0;
};

// True when the generator's brain, agent and working-data classes got a
// registry slot.
bool CheckGraphGeneratorRegistered();

}  // namespace Tavo
