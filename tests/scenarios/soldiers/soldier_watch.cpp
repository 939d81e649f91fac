#include "tests/scenarios/soldiers/soldier_watch.h"

#include <cmath>

#include "ai/agents/agent_support.h"
#include "ai/agents/path_way_agent.h"
#include "ai/core/entities/entity.h"
#include "demo/ai_classes/demo_class_registrations.h"
#include "demo/application/skirmhold_application.h"
#include "demo/teams/attack_team.h"
#include "framework/characters/character.h"
#include "framework/weapon/character_weapon.h"
#include "graphics/core/frames/frame.h"

namespace scenario {

CStateBrain* StateBrainOf(const Tavo::CEntity* entity) {
    Tavo::CBrain* brain = entity != nullptr ? entity->GetBrain() : nullptr;
    return brain != nullptr && brain->GetClass() == &StateBrainDescriptor() ? static_cast<CStateBrain*>(brain)
                                                                             : nullptr;
}

CAttackTeam* AttackTeamOf(CSkirmholdApplication& game) {
    Tavo::CTeam* team = game.GetAttackTeam();
    return team != nullptr && team->GetClass() == &AttackTeamDescriptor() ? static_cast<CAttackTeam*>(team) : nullptr;
}

AiLook LookAtSoldiers(CSkirmholdApplication& game) {
    AiLook look;
    look.aiTime = Tavo::AgentFrameStart();
    look.soldiers.resize(static_cast<std::size_t>(game.GetCharacterCount()));
    const CAttackTeam* team = AttackTeamOf(game);
    for (int i = 1; i < game.GetCharacterCount(); ++i) {
        SoldierLook& s = look.soldiers[static_cast<std::size_t>(i)];
        if (const CCharacter* c = game.GetCharacter(i)) {
            s.feet = c->GetFrame()->modelling.pos;
            const CCharacterWeapon* rifle = c->m_Weapon;
            s.shot = rifle != nullptr && rifle->m_Trigger && rifle->m_FireTimer == 0.0f;
            s.health = c->m_Health;
        }
        const Tavo::CEntity* entity = game.GetEntity(i);
        const CStateBrain* brain = StateBrainOf(entity);
        if (brain == nullptr) continue;
        s.inAi = true;
        s.eye = entity->GetPosition();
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
            s.slot = team != nullptr ? team->FindMember(entity) : -1;
            s.edge = s.slot >= 0 ? team->GetMemberEdge(s.slot) : -1;
        }
    }
    return look;
}

float FlatDistance(const QfVector3& a, const Tavo::CVec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }
float FlatDistance(const QfVector3& a, const QfVector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace scenario
