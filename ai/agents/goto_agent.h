// An agent that walks its entity to one destination through the brain's
// path finder and reports arrival. Its owner sets the destination; the
// agent never changes it.
#pragma once

#include "ai/agents/agent_support.h"
#include "ai/core/brains/agent.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class IPathFinder;

class CGotoAgent : public CAgent {
public:
    explicit CGotoAgent(CBrain* brain) : CAgent(brain) {}

    // Takes no configuration: any child but "Class" fails it.
    bool Init(CXmlNode* node) override;
    bool ReadParam(CXmlNode* node) override;
    const CAgentDescriptor* GetClass() const override;
    bool Prepare() override;
    void Think() override;
    virtual bool HasPathFinder() const;
    // The last think's answer: false without a path finder or when it
    // found no move.
    bool ThinkStep();

    void SetDestination(const CVec3& destination) { m_destination = destination; }
    const CVec3& GetDestination() const { return m_destination; }
    bool IsReached() const { return m_reached; }
    static const CAgentDescriptor& Descriptor();

private:
    IPathFinder* m_pathFinder = nullptr;
    bool m_reached = false;
    CVec3 m_destination;
};

}  // namespace Tavo
