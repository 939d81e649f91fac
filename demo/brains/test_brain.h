// demo/brains/ holds the game's brains: the enemy soldier's state brain and
// the test mode's brain.
//
// The test mode's brain: it places its soldier at its test agent's
// starting point on its first think, then every think draws what the host's
// visibility and ray services answer around the soldier (a forward
// segment test, a forward ray, a ground ray, two fixed crosses) and lets the
// test agent act. A brain without a test agent answers false on every
// think.
#pragma once

#include <cstdint>

#include "ai/core/brains/brain.h"

class CTestAgent;

class CTestBrain : public Tavo::CBrain {
public:
    static constexpr float kDefaultVisibilityDistance = 10.0f;

    CTestBrain(Tavo::CEntity* entity, const Tavo::CActionClassDescriptor* actionClass)
        : Tavo::CBrain(entity, actionClass) {}

    const Tavo::CBrainDescriptor* GetClass() const override;
    // VisibilityDistance 10, then the brain's components and parameters.
    bool Init(Tavo::CXmlNode* node) override;
    // "VisibilityDistance" (times OneMeter where it is used).
    bool ReadParam(Tavo::CXmlNode* node) override;
    int Think() override;

    float GetVisibilityDistance() const { return m_visibilityDistance; }
    CTestAgent* GetTestAgent() const { return m_agent; }

    static Tavo::CBrain* Create(Tavo::CEntity* entity, const Tavo::CActionClassDescriptor* actionClass);

private:
    void DrawProbes();

    std::uint8_t m_firstCall = 0;
    CTestAgent* m_agent = nullptr;
    float m_visibilityDistance = kDefaultVisibilityDistance;
};
