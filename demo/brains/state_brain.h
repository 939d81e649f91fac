// demo/brains/ holds the game's brains: the enemy soldier's state brain and
// the test mode's brain.
//
// The brain of every enemy soldier: a soldier patrols a route, waits for
// the alarm or guards, and once alarmed attacks the entity "Player" with
// its fighting agent, hiding with the engine's hide agent when the fighting
// agent has nothing to do. Alarms travel through the communication team
// (the world's second team): a patrol that is hurt or sees the player
// broadcasts the patrol alarm, to which patrols and sentries answer; a guard
// that is hurt or sees the player broadcasts the guard alarm, to which only
// guards answer, joining the attack team (the world's first team).
//
// Each new brain takes the next role in a fixed sequence shared by all state
// brains (3 patrols on the routes "level0".."level2" in turn, 4 sentries, 4
// guards, then sentries without team); ResetSharedCounters starts the
// sequence again (a new game, or a test). During its first second a brain
// holds its soldier still.
#pragma once

#include <cstdint>

#include "ai/core/brains/brain.h"

namespace Tavo {
class CAccessWaysData;
class CActionSpeed;
class CActionTorsoRotate;
class CEntity;
class CEntityHealth;
class CEntityManager;
class CEntityVisualAcuteness;
class CFindNearestData;
class CHideAgent;
class CPathFinder;
class CPathWayAgent;
class CSpatialGraph;
class CTeam;
}  // namespace Tavo
class CComTeam;
class CSkirmholdAgent;

class CStateBrain : public Tavo::CBrain {
public:
    enum class EState : std::uint8_t { kPatrol, kWaitForAlert, kGuard, kAttack };
    static constexpr const char* kGraphName = "DenseGraph";
    static constexpr const char* kPlayerName = "Player";
    static constexpr const char* kDefaultAccessWaysFile = "dense.awl";
    static constexpr float kStartDelay = 1.0f;
    // The path finder's goal distance while the fighting agent runs, in
    // metres.
    static constexpr float kAttackGoalDistance = 0.1f;

    CStateBrain(Tavo::CEntity* entity, const Tavo::CActionClassDescriptor* actionClass)
        : Tavo::CBrain(entity, actionClass) {}
    ~CStateBrain() override;

    const Tavo::CBrainDescriptor* GetClass() const override;
    // The brain's components, its route, its fighting agent, actions,
    // attributes and teams, the graph (computing and writing its access
    // ways when the graph has none, and giving them to the graph), then its
    // role; false at the first missing piece.
    bool Init(Tavo::CXmlNode* node) override;
    // Clears the brain's actions and runs the state: 1 applies them.
    int Think() override;

    // The alarm test: hurt, or the player in sight.
    bool IsAlarmed();

    EState GetState() const { return m_state; }
    float GetStartTime() const { return m_startTime; }
    int GetRole() const { return m_role; }
    Tavo::CEntity* GetPlayer() const { return m_player; }
    CSkirmholdAgent* GetSkirmholdAgent() const { return m_skirmhold; }
    Tavo::CHideAgent* GetHideAgent() const { return m_hide; }
    Tavo::CPathWayAgent* GetPathWayAgent() const { return m_pathWay; }
    Tavo::CTeam* GetAttackTeam() const { return m_attackTeam; }
    // The world's second team when it is a communication team.
    CComTeam* GetComTeam() const;

    // The next role and the next route; both start at 0 again.
    static void ResetSharedCounters();
    static int GetRoleCounter();
    static int GetPathWayCounter();
    // Where a missing access-ways block is written ("dense.awl" in the
    // game's data folder unless set); null restores the default.
    static void SetAccessWaysFile(const char* path);
    static const char* GetAccessWaysFile();

    static Tavo::CBrain* Create(Tavo::CEntity* entity, const Tavo::CActionClassDescriptor* actionClass);

private:
    bool InitGraph();
    void TakeRole();
    bool Patrol(float now);
    bool WaitForAlert(float now);
    bool Guard(float now);
    bool Attack();

    EState m_state = EState::kWaitForAlert;
    float m_startTime = 0.0f;
    int m_role = -1;
    Tavo::CPathWayAgent* m_pathWay = nullptr;
    CSkirmholdAgent* m_skirmhold = nullptr;
    Tavo::CHideAgent* m_hide = nullptr;
    Tavo::CPathFinder* m_pathFinder = nullptr;
    Tavo::CEntityManager* m_entityManager = nullptr;
    Tavo::CActionTorsoRotate* m_torso = nullptr;
    Tavo::CActionSpeed* m_speed = nullptr;
    Tavo::CEntityVisualAcuteness* m_vision = nullptr;
    Tavo::CEntityHealth* m_health = nullptr;
    Tavo::CEntity* m_player = nullptr;
    Tavo::CTeam* m_attackTeam = nullptr;
    Tavo::CTeam* m_secondTeam = nullptr;
    Tavo::CSpatialGraph* m_graph = nullptr;
    Tavo::CFindNearestData* m_nearest = nullptr;
    Tavo::CAccessWaysData* m_accessWays = nullptr;
    // The access ways this brain computed and could not hand to the graph.
    Tavo::CAccessWaysData* m_ownAccessWays = nullptr;
};
