/*
 * Gives the soldier scenarios their start edits and their reading of the game each frame.
 * LookAtSoldiers reads every enemy's character first (feet, rifle, health, gait, arms). Only when
 * its entity carries the state brain does it go on to the route agent, the fighting agent and the
 * attack team's edge for its slot. Sight is the level's segment test between points raised by
 * kEyeAbove. Nothing of the game is changed, so a scenario may call it in any frame's callback.
 */
#include "tests/scenarios/soldiers/soldier_watch.h"

#include <cmath>

#include "ai/agents/agent_support.h"
#include "ai/agents/path_way_agent.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/graph/graph_edge.h"
#include "ai/graph/graph_vertex.h"
#include "ai/graph/spatial_graph.h"
#include "demo/ai_classes/demo_class_registrations.h"
#include "demo/application/skirmhold_application.h"
#include "demo/teams/attack_team.h"
#include "framework/characters/character.h"
#include "framework/weapon/character_weapon.h"
#include "graphics/core/frames/frame.h"

namespace scenario {

std::string WrittenStart(const char* x, const char* z) {
    return std::string("<InitialPosition x=\"") + x + "\" y=\"0\" z=\"" + z + "\"/>";
}

// std::to_string writes six decimals (-5.0f gives "-5.000000"), so this text never matches a
// WrittenStart one; it serves only as a replacement.
std::string Start(float x, float z) {
    return "<InitialPosition x=\"" + std::to_string(x) + "\" y=\"0\" z=\"" + std::to_string(z) + "\"/>";
}

// Each pair replaces the first occurrence of the written start, so these four texts must stay as
// config.xml writes them or the scenario fails.
void WalkIntoThePatrolsSight(RunOptions& options) {
    options.configEdits = {{WrittenStart("0", "-26"), Start(-5.0f, -23.0f)},
                           {WrittenStart("10", "14"), Start(-8.0f, 14.0f)},
                           {WrittenStart("-20", "16"), Start(-24.0f, 14.0f)},
                           {WrittenStart("24", "8"), Start(-4.0f, 14.0f)},
                           {"<Hud/>", ""},
                           {"farClip=\"3000\"", "farClip=\"0.2\""}};
    // A fresh script drops any events given before, so the walk is the run's only input: Up is
    // down from frame 35 and up at 85.
    options.script = Script();
    options.script.Hold(35, 50, scan::kUp);
}

// On a null player the ASSERT returns from this function before SetPosition, and the failure
// stands in the test.
void HideThePlayerUnderThePlatform(CSkirmholdApplication& game) {
    CCharacter* player = game.GetCharacter(0);
    ASSERT_NE(player, nullptr);
    const QfVector3 below{26.0f, -5.0f, 26.0f};
    player->SetPosition(&below);
}

// The brain's class descriptor is compared by address, and the cast is made only after it matches,
// so another brain class yields null rather than a wrong cast.
CStateBrain* StateBrainOf(const Tavo::CEntity* entity) {
    Tavo::CBrain* brain = entity != nullptr ? entity->GetBrain() : nullptr;
    return brain != nullptr && brain->GetClass() == &StateBrainDescriptor() ? static_cast<CStateBrain*>(brain)
                                                                             : nullptr;
}

CAttackTeam* AttackTeamOf(CSkirmholdApplication& game) {
    Tavo::CTeam* team = game.GetAttackTeam();
    return team != nullptr && team->GetClass() == &AttackTeamDescriptor() ? static_cast<CAttackTeam*>(team) : nullptr;
}

namespace {

// The level's sight test, as the AI asks it.
bool Clear(const Tavo::CVec3& from, const Tavo::CVec3& to, Tavo::CEntity* player) {
    return Tavo::IsSegmentClear(from, to, player, 1);
}

Tavo::CVec3 Above(const Tavo::CVec3& p) { return Tavo::Vec3Add(p, Tavo::CVec3(0.0f, kEyeAbove, 0.0f)); }

}  // namespace

AiLook LookAtSoldiers(CSkirmholdApplication& game) {
    AiLook look;
    look.aiTime = Tavo::AgentFrameStart();
    // Sized by character count with slot 0 left at its defaults; the loop starts at 1, the user's
    // soldier.
    look.soldiers.resize(static_cast<std::size_t>(game.GetCharacterCount()));
    const CAttackTeam* team = AttackTeamOf(game);
    Tavo::CEntity* player = game.GetEntity(0);
    // Without the player's entity, look.player keeps its default and the sight tests below are
    // skipped.
    if (player != nullptr) look.player = player->GetPosition();
    if (team != nullptr) {
        look.targetStill = team->IsTargetStill();
        look.stillDeadline = team->GetStillDeadline();
    }
    const Tavo::CVec3 playerEye = Above(look.player);
    for (int i = 1; i < game.GetCharacterCount(); ++i) {
        SoldierLook& s = look.soldiers[static_cast<std::size_t>(i)];
        if (CCharacter* c = game.GetCharacter(i)) {
            s.feet = c->GetFrame()->modelling.pos;
            const CCharacterWeapon* rifle = c->m_Weapon;
            // Counts as a shot only while the trigger is held and the fire timer is exactly 0.
            s.shot = rifle != nullptr && rifle->m_Trigger && rifle->m_FireTimer == 0.0f;
            s.health = c->m_Health;
            s.gait = c->m_Gait;
            if (const QfMatrix* bones = c->GetBoneMatrix(0)) {
                s.armsSeen = true;
                s.arms = qftest::ArmPoseOf(bones, 1.0f);
            }
        }
        const Tavo::CEntity* entity = game.GetEntity(i);
        const CStateBrain* brain = StateBrainOf(entity);
        if (brain == nullptr) continue;
        s.inAi = true;
        s.position = entity->GetPosition();
        s.seesPlayer = player != nullptr && Clear(Above(s.position), playerEye, player);
        s.role = brain->GetRole();
        s.state = brain->GetState();
        if (const Tavo::CPathWayAgent* route = brain->GetPathWayAgent()) {
            s.waypoint = route->GetCurrentWaypoint();
            s.atWaypoint = route->IsAtWaypoint();
            s.givenUp = route->GetGivenUpCount();
        }
        if (const CSkirmholdAgent* fighter = brain->GetSkirmholdAgent()) {
            s.fight = fighter->GetState();
            s.teamed = fighter->GetTeam() != nullptr;
            // slot is -1 without an attack team, and edge stays -1 for a slot of -1, so team is
            // never read through null.
            s.slot = team != nullptr ? team->FindMember(entity) : -1;
            s.edge = s.slot >= 0 ? team->GetMemberEdge(s.slot) : -1;
            s.endTime = fighter->GetEndTime();
            const Tavo::CGraphEdge* edge =
                s.edge >= 0 && team->GetGraph() != nullptr ? team->GetGraph()->GetEdge(s.edge) : nullptr;
            if (edge != nullptr && player != nullptr) {
                s.vertexA = edge->GetFrom()->GetIndex();
                s.vertexB = edge->GetTo()->GetIndex();
                s.a = edge->GetFrom()->GetPosition();
                s.b = edge->GetTo()->GetPosition();
                // A is hidden only when both the line from A and the one from an eye's height
                // above A are blocked; B sees him when either his eye or his centre is clear.
                s.aHidden = !Clear(s.a, playerEye, player) && !Clear(Above(s.a), playerEye, player);
                s.bSees = Clear(s.b, playerEye, player) || Clear(s.b, look.player, player);
            }
        }
    }
    return look;
}

// Only x and z count: (0, 9, 0) to (3, 0, 4) gives 5.
float FlatDistance(const QfVector3& a, const Tavo::CVec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }
float FlatDistance(const QfVector3& a, const QfVector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace scenario
