// ai/core/entities/ holds entities, their attributes and callbacks, and teams.
//
// The AI engine's view of one actor of the game: its name, kinematic state
// copied from the host object, the host object itself, its brain, its teams
// and one slot per registered attribute class. Entities live in the engine's
// global pool from creation to destruction and enter and leave the world
// independently of that.
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"
#include "ai/core/classes/descriptors.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CBrain;
class CPooledList;
class CTeam;
class CWorld;
class CXmlNode;
struct CPooledListNode;

class CEntity : public CBaseObject {
public:
    static constexpr int kMaxNameLength = 1023;
    static constexpr std::uint32_t kInitialTeamCapacity = 4;

    // Null name: "none". Longer names than kMaxNameLength are cut.
    CEntity(const char* name, void* hostData);
    ~CEntity() override;
    CEntity(const CEntity&) = delete;
    CEntity& operator=(const CEntity&) = delete;

    virtual bool Init(CXmlNode* node);
    virtual void UpdateBrain();
    virtual const CEntityDescriptor* GetClass() const = 0;
    // Refreshes the kinematic fields from the host object; every frame.
    virtual bool Update() = 0;

    CEntityAttribute* GetAttribute(const CAttributeDescriptor* descriptor) const;
    CEntityAttribute* CreateAttribute(const CAttributeDescriptor* descriptor);

    // Kept by CTeam on both sides of a membership.
    bool AddTeam(CTeam* team);
    void RemoveTeam(CTeam* team);
    // Leaves every team through the team's RemoveMember; a team whose
    // RemoveMember left the membership in place loses it through the base
    // removal, so the walk always ends with no team on either side.
    void LeaveAllTeams();
    const CPooledList* GetTeams() const { return m_teams; }

    const char* GetName() const { return m_name; }
    CBrain* GetBrain() const { return m_brain; }
    std::uint32_t GetFlags() const { return m_flags; }
    void* GetHostData() const { return m_hostData; }
    CWorld* GetWorld() const { return m_world; }
    CPooledListNode* GetWorldNode() const { return m_worldNode; }
    CPooledListNode* GetPoolNode() const { return m_poolNode; }
    const CXmlNode* GetConfigNode() const { return m_configNode; }
    const CVec3& GetPosition() const { return position; }
    const CVec3& GetAngles() const { return angles; }
    const CVec3& GetDirection() const { return direction; }
    float GetSpeed() const { return speed; }
    int GetAttributeCount() const { return m_attributeCount; }

    // Engine bookkeeping (creation, world membership).
    void SetBrain(CBrain* brain) { m_brain = brain; }
    void SetFlags(std::uint32_t flags) { m_flags = flags; }
    void SetPoolNode(CPooledListNode* node) { m_poolNode = node; }
    void SetWorldNode(CWorld* world, CPooledListNode* node) {
        m_world = world;
        m_worldNode = node;
    }
    void SetConfigNode(const CXmlNode* node) { m_configNode = node; }

    // Written by the concrete class's Update from the host object.
    CVec3 position;
    CVec3 angles;  // pitch, heading, 0 in degrees
    CVec3 direction;
    float speed = 0.0f;

private:
    char* m_name = nullptr;
    CPooledListNode* m_poolNode = nullptr;
    CPooledListNode* m_worldNode = nullptr;
    CBrain* m_brain = nullptr;
    std::uint32_t m_flags = 0;
    void* m_hostData = nullptr;
    const CXmlNode* m_configNode = nullptr;
    CWorld* m_world = nullptr;
    CPooledList* m_teams = nullptr;
    int m_attributeCount = 0;
    CEntityAttribute** m_attributes = nullptr;
};

// Null when the engine is not initialised, there is no world, the tree is
// null, the pool is full, the name is longer than 1023 characters, the class
// is unknown, or the entity, its action class or its brain fail.
CEntity* CreateEntity(const char* name, CXmlNode* tree, std::uint32_t flags, void* hostData);
bool DestroyEntity(CEntity* entity);
// The next generated name is "_0" again.
void ResetGeneratedEntityNames();
// The entity's slot in its world's entity list (the key of its time-manager
// records); -1 outside a world.
int GetEntitySlot(const CEntity* entity);

}  // namespace Tavo
