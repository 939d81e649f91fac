// The brain of a graph generator entity: it runs its generator agent every
// frame and, in the agent of the lowest table slot, draws the graph and the
// exploration box for debugging. It always asks the world to apply its
// action set, so that the host moves the entity.
#pragma once

#include "ai/core/brains/brain.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CGraphGeneratorAgent;

class CGraphGeneratorBrain : public CBrain {
public:
    using CBrain::CBrain;

    const CBrainDescriptor* GetClass() const override;
    // The common brain configuration, then it finds its generator agent.
    bool Init(CXmlNode* node) override;
    bool ReadParam(CXmlNode*) override { return false; }
    int Think() override;

    CGraphGeneratorAgent* GetGeneratorAgent() const { return m_agent; }
    static const CBrainDescriptor& Descriptor();

private:
    CGraphGeneratorAgent* m_agent = nullptr;
};

// The debug drawing of the generator's graph (the colours say the step's
// state of each vertex and edge) and of the box's twelve edges.
void DrawGeneratorGraph();
void DrawGeneratorBox(const CVec3& boxMin, const CVec3& boxMax);

}  // namespace Tavo
