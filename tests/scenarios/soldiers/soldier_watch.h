// What the AI scenarios read of the enemy soldiers each frame: where each
// one stands, its state brain's state and role, its route agent's waypoint,
// its fighting agent's state and attack edge, and whether its rifle fired.
// Read through the game's own objects, never changing them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ai/core/engine/vec3.h"
#include "demo/agents/skirmhold_agent.h"
#include "demo/brains/state_brain.h"
#include "graphics/core/maths/vector.h"
#include "tests/graphics/plugins/skin/soldier_arms.h"
#include "tests/scenarios/scenario_harness.h"

class CAttackTeam;
class CSkirmholdApplication;
namespace Tavo {
class CEntity;
}  // namespace Tavo

namespace scenario {

struct SoldierLook {
    bool inAi = false;  // its entity is in the AI world with a state brain
    QfVector3 feet{};   // the character's position
    Tavo::CVec3 position;  // the entity's (half the body above the feet)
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
    float endTime = 0.0f;  // of its attack or of its wait in cover
    // Its edge's vertices A (cover) and B (attack position), -1 for none;
    // whether A is hidden from the user's soldier's eye (from A and from
    // an eye's height above it) and whether B sees him (his eye or his
    // centre), by the level's sight test.
    int vertexA = -1;
    int vertexB = -1;
    Tavo::CVec3 a;
    Tavo::CVec3 b;
    bool aHidden = false;
    bool bSees = false;
    // The sight test from its eye to the user's soldier's eye.
    bool seesPlayer = false;
    bool shot = false;    // the rifle fired in this frame
    float health = 0.0f;  // the character's
    // The character's gait and how his skeleton holds the arms (world;
    // armsSeen when the skeleton was there to read).
    int gait = -1;
    bool armsSeen = false;
    qftest::ArmPose arms{};
};

struct AiLook {
    float aiTime = 0.0f;  // the AI's frame start
    Tavo::CVec3 player;   // the user's soldier's entity position
    // The attack team's target standing still: since when its vertex is
    // the same, and the time a share of the members is reassigned.
    bool targetStill = false;
    float stillDeadline = 0.0f;
    std::vector<SoldierLook> soldiers;  // by character; 0 (the player) left empty
};

// The game's enemies: characters 1 to 13.
constexpr int kEnemies = 13;

// A start as the configuration writes it, and one at any point.
std::string WrittenStart(const char* x, const char* z);
std::string Start(float x, float z);

// The alarm the AI scenarios start from: hidden from the yard's east side
// behind the tall crates at (10, -1)..(12, -5), the user's soldier walks
// east from (-5, -23) into the open yard (from frame 35 to 85, then he
// stands), where the level1 patrol sees him a little after the brains'
// first second. The guards stand behind the yard's north wall, out of his
// sight; nothing of the arena is drawn (the frames cost little).
constexpr int kYardAlarmRaiser = 2;
void WalkIntoThePatrolsSight(RunOptions& options);

// Puts the user's soldier below the floor under the platform, where he
// falls away out of every soldier's sight: at the end of the first frame,
// before any brain's first second is over (a start there is refused).
void HideThePlayerUnderThePlatform(CSkirmholdApplication& game);

// The state brain of the entity, null for none or another brain.
CStateBrain* StateBrainOf(const Tavo::CEntity* entity);
// The game's attack team when it is of the game's attack-team class.
CAttackTeam* AttackTeamOf(CSkirmholdApplication& game);
AiLook LookAtSoldiers(CSkirmholdApplication& game);

// The eye's height above an entity's position (the vertices' height above
// the floor), in metres.
constexpr float kEyeAbove = 0.9f;

// Horizontal distance.
float FlatDistance(const QfVector3& a, const Tavo::CVec3& b);
float FlatDistance(const QfVector3& a, const QfVector3& b);

}  // namespace scenario
