// ai/core/brains/ holds brains, agents, actions, services, constraints and the
// path-finder interface.
//
// Behaviour agents decide what an entity does; each fills its own action set,
// of the same class as its brain's.
#pragma once

#include "ai/core/classes/base_object.h"
#include "ai/core/classes/descriptors.h"

namespace Tavo {

class CActionClass;
class CBrain;
class CXmlNode;

class CAgent : public CBaseObject {
public:
    explicit CAgent(CBrain* brain);
    ~CAgent() override;
    CAgent(const CAgent&) = delete;
    CAgent& operator=(const CAgent&) = delete;

    virtual bool Init(CXmlNode* node);
    virtual bool ReadParam(CXmlNode* node);
    virtual bool Update();
    virtual const CAgentDescriptor* GetClass() const = 0;
    virtual bool Prepare() = 0;
    virtual void Think() = 0;

    CActionClass* GetActionClass() const { return m_actions; }
    CBrain* GetBrain() const { return m_brain; }

private:
    CActionClass* m_actions = nullptr;
    CBrain* m_brain;
};

}  // namespace Tavo
