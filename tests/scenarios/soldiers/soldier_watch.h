// What the AI scenarios read of the enemy soldiers each frame: where each
// one stands, its state brain's state and role, its route agent's waypoint,
// its fighting agent's state and attack edge, and whether its rifle fired.
// Read through the game's own objects, never changing them.
#pragma once

#include <cstdint>
#include <vector>

#include "ai/core/engine/vec3.h"
#include "demo/agents/skirmhold_agent.h"
#include "demo/brains/state_brain.h"
#include "graphics/core/maths/vector.h"

class CAttackTeam;
class CSkirmholdApplication;
namespace Tavo {
class CEntity;
}  // namespace Tavo

namespace scenario {

struct SoldierLook {
    bool inAi = false;  // its entity is in the AI world with a state brain
    QfVector3 feet{};   // the character's position
    Tavo::CVec3 eye;    // the entity's position (half the body above the feet)
    int role = -1;
    CStateBrain::EState state = CStateBrain::EState::kWaitForAlert;
    // The route agent.
    int waypoint = -1;
    bool atWaypoint = false;
    int givenUp = 0;
    // The fighting agent and its team.
    CSkirmholdAgent::EState fight = CSkirmholdAgent::EState::kIdle;
    int slot = -1;  // in the attack team, -1 for none
    int edge = -1;  // the attack team's edge for the slot, -1 for none
    bool teamed = false;  // the fighting agent has a team
    bool shot = false;    // the rifle fired in this frame
    float health = 0.0f;  // the character's
};

struct AiLook {
    float aiTime = 0.0f;  // the AI's frame start
    std::vector<SoldierLook> soldiers;  // by character; 0 (the player) left empty
};

// The state brain of the entity, null for none or another brain.
CStateBrain* StateBrainOf(const Tavo::CEntity* entity);
// The game's attack team when it is of the game's attack-team class.
CAttackTeam* AttackTeamOf(CSkirmholdApplication& game);
AiLook LookAtSoldiers(CSkirmholdApplication& game);

// Horizontal distance.
float FlatDistance(const QfVector3& a, const Tavo::CVec3& b);
float FlatDistance(const QfVector3& a, const QfVector3& b);

}  // namespace scenario
