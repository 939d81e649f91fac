// A close-combat agent steered by a trained net. Each think it tells the
// net how far it stands from its target (far, close, in contact) and on
// which side (front, either flank, behind), with hysteresis between the
// bands; the net answers the side to move to and the distance to take. The
// agent turns that into a goal beside the target (pulled in before a wall),
// walks there directly while it sees the target or through the brain's
// path finder when it does not, may walk backwards to keep facing the
// target, and fires in contact. The net ("StrategyUsed") must have 7 inputs
// and 7 outputs.
#pragma once

#include <cstdint>

#include "ai/agents/agent_support.h"
#include "ai/core/brains/agent.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CActionHeadRotate;
class CActionShoot;
class CEntityMaxSpeed;
class CEntityWidth;
class CNeuralNet;
class CNeuralNetManager;

class CAttackNNAgent : public CAgent {
public:
    static constexpr int kInputs = 7;
    static constexpr int kOutputs = 7;

    explicit CAttackNNAgent(CBrain* brain) : CAgent(brain) {}

    bool Init(CXmlNode* node) override;
    // "DistanceContact", "DistanceClose", "DistanceFar", "ImprecisionDist",
    // "SlowDist", "CanWalkBackwards", "StrategyUsed".
    bool ReadParam(CXmlNode* node) override;
    const CAgentDescriptor* GetClass() const override;
    bool Prepare() override;
    void Think() override;
    virtual bool HasPathFinder() const;
    virtual bool HasEntityManager() const;
    virtual bool HasNetManager() const;
    virtual bool HasActions() const;
    virtual bool HasAttributes() const;
    // The net of that name; false (keeping the net in use) without the net
    // manager, for an unknown name, or for a net whose input or output
    // layer is not 7 wide.
    virtual bool SetStrategy(const char* name);

    // The think's answer: false when the path finder found no move.
    bool ThinkStep();
    // The goal beside the target for the current choices.
    void ComputeGoal();

    void SetTarget(CEntity* target);
    CEntity* GetTarget() const { return m_target.Get(0); }
    CNeuralNet* GetNet() const { return m_net; }
    const CVec3& GetGoal() const { return m_goal; }
    std::int32_t GetSideChoice() const { return m_sideChoice; }
    std::int32_t GetBandChoice() const { return m_bandChoice; }
    void SetChoices(std::int32_t side, std::int32_t band) {
        m_sideChoice = side;
        m_bandChoice = band;
    }
    std::int32_t GetSide() const { return m_side; }
    std::int32_t GetBand() const { return m_band; }
    bool IsInContact() const { return m_inContact; }
    bool IsAtGoal() const { return m_atGoal; }
    bool IsWalkingBackwards() const { return m_backwards; }
    bool CanWalkBackwards() const { return m_canWalkBackwards; }
    float GetDistanceContact() const { return m_distanceContact; }
    float GetDistanceClose() const { return m_distanceClose; }
    float GetDistanceFar() const { return m_distanceFar; }
    float GetImprecision() const { return m_imprecision; }
    float GetSlowDist() const { return m_slowDist; }
    static const CAgentDescriptor& Descriptor();

private:
    CEntity* OwnEntity() const;
    void DescribeSituation(const CEntity& own, const CEntity& target);
    void MoveTo(const CEntity& own, bool shooting);
    void TurnHead(const CEntity& own, float towardsTarget);

    CWatchedEntities m_target;
    float m_distanceContact = 1.0f;
    float m_distanceClose = 5.0f;
    float m_distanceFar = 10.0f;
    float m_imprecision = 0.5f;
    bool m_canWalkBackwards = true;
    float m_slowDist = 1.0f;
    CNeuralNet* m_net = nullptr;
    float* m_inputs = nullptr;
    const float* m_outputs = nullptr;
    CVec3 m_goal;
    std::int32_t m_sideChoice = -1;
    std::int32_t m_bandChoice = -1;
    CEntityManager* m_entityManager = nullptr;
    IPathFinder* m_pathFinder = nullptr;
    CNeuralNetManager* m_netManager = nullptr;
    CActionShoot* m_shoot = nullptr;
    CActionHeadRotate* m_headRotate = nullptr;
    CActionRotate* m_rotate = nullptr;
    CActionSteering* m_steering = nullptr;
    CActionSpeed* m_speed = nullptr;
    CEntityMaxSpeed* m_maxSpeed = nullptr;
    CEntityWidth* m_width = nullptr;
    bool m_inContact = false;
    std::int32_t m_band = 0;
    std::int32_t m_side = 0;
    bool m_atGoal = false;
    CVec3 m_lastGoal{-10000.0f, -10000.0f, -10000.0f};
    bool m_backwards = false;
    CVec3 m_targetToSelf;
};

}  // namespace Tavo
