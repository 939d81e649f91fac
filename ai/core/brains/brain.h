// ai/core/brains/ holds brains, agents, actions, services, constraints and the
// path-finder interface.
//
// A brain holds an entity's behaviour agents and brain services and owns the
// action set the world applies after the brain has thought.
#pragma once

#include "ai/core/classes/base_object.h"
#include "ai/core/classes/descriptors.h"

namespace Tavo {

class CActionClass;
class CAgent;
class CEntity;
class CService;
class CXmlNode;

class CBrain : public CBaseObject {
public:
    // The arrays hold one component per class registered at this moment.
    CBrain(CEntity* entity, const CActionClassDescriptor* actionClass);
    ~CBrain() override;
    CBrain(const CBrain&) = delete;
    CBrain& operator=(const CBrain&) = delete;

    virtual const CBrainDescriptor* GetClass() const = 0;
    // Creates the "Service" and "Agent" children by class, then hands the
    // other children to ReadParam. A brain listing more components than
    // there are registered classes is refused.
    virtual bool Init(CXmlNode* node);
    virtual bool ReadParam(CXmlNode* node);
    virtual void UpdateComponents();
    // 1 asks the world to apply the brain's action set.
    virtual int Think() = 0;

    CAgent* FindAgent(const CAgentDescriptor* descriptor) const;
    CService* FindService(const CServiceDescriptor* descriptor) const;

    CEntity* GetEntity() const { return m_entity; }
    CActionClass* GetActionClass() const { return m_actions; }
    int GetAgentCount() const { return m_agentCount; }
    CAgent* GetAgent(int index) const;
    int GetServiceCount() const { return m_serviceCount; }
    CService* GetService(int index) const;

protected:
    // The thinking protocol for one agent: clear the set, Prepare (anything
    // but true answers 0), Think, copy the agent's set actions, answer 1.
    int ThinkWith(CAgent* agent);

private:
    CAgent** m_agents = nullptr;
    int m_agentCount = 0;
    int m_agentCapacity = 0;
    CService** m_services = nullptr;
    int m_serviceCount = 0;
    int m_serviceCapacity = 0;
    CEntity* m_entity;
    CActionClass* m_actions = nullptr;
};

// A new action set of the same class as the brain's, or null: agents and
// path finders fill one each.
CActionClass* CreateActionSetLike(const CBrain* brain);

}  // namespace Tavo
