// ai/core/brains/ holds brains, agents, actions, services, constraints and the
// path-finder interface.
//
// Brain services answer questions for the agents of one brain; world
// services are shared by the whole world and owned by it.
#pragma once

#include "ai/core/classes/base_object.h"
#include "ai/core/classes/descriptors.h"

namespace Tavo {

class CBrain;
class CXmlNode;

class CService : public CBaseObject {
public:
    explicit CService(CBrain* brain) : m_brain(brain) {}

    virtual bool Init(CXmlNode* node);
    virtual bool ReadParam(CXmlNode* node);
    virtual void Update();
    virtual const CServiceDescriptor* GetClass() const = 0;

    CBrain* GetBrain() const { return m_brain; }

private:
    CBrain* m_brain;
};

// The shape of world services: created without arguments from the world's
// "GlobalServices" list; every operation but the last is the service's own.
class CGlobalService : public CBaseObject {
public:
    virtual bool Init(CXmlNode* definition) = 0;
    virtual bool ReadParam(CXmlNode* node) = 0;
    virtual void UpdateComponent() = 0;
    virtual void Update() = 0;
    virtual const CGlobalServiceDescriptor* GetClass() const = 0;
    // Called by the world once every service of its list is made, in their
    // order, for checks against other services whatever order the list
    // gives; false leaves the service out as a failing Init does. Most
    // services have nothing to check.
    virtual bool OnServicesMade() { return true; }
};

}  // namespace Tavo
