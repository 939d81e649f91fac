// demo/teams/ holds the game's AI teams: the attack team, the
// communication team and the communication team's per-graph data.
//
// The kind of team that moves its members to places it chooses for them:
// a team asks it where a member should stand and which way it faces, and
// finds a member's slot. The attack team is the game's one such team.
#pragma once

#include <cstdint>

#include "ai/core/engine/vec3.h"
#include "ai/core/entities/team.h"

namespace Tavo {
class CEntity;
}

class IDisplacementTeam : public Tavo::CTeam {
public:
    IDisplacementTeam(int memberCapacity, const char* name) : Tavo::CTeam(memberCapacity, name) {}

    // The place the member of the slot should take: true with the team's
    // place, false (and the member's own position) when it has none.
    virtual bool GetMemberPosition(int slot, Tavo::CVec3& position) = 0;
    // The height component of the member's facing direction.
    virtual float GetMemberFacingY(int slot) const = 0;
    // The member's slot, -1 for an entity that is not a member.
    virtual int FindMember(const Tavo::CEntity* entity) const = 0;
    virtual void ClearDisplacementFlag() { m_displaced = 0; }

protected:
    // The displacement state a team of this kind may keep: a flag, a point,
    // a pointer of its own, and the flag ClearDisplacementFlag clears.
    std::uint8_t m_displacementFlag = 0;
    Tavo::CVec3 m_displacementPoint;
    void* m_displacementData = nullptr;
    std::uint8_t m_displaced = 0;
};
