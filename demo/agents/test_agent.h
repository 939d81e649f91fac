// demo/agents/ holds the game's behaviour agents: the enemy soldier's
// fighting agent and the test mode's agent.
//
// The test mode's agent: it turns a command record shared by every test
// agent (turn, forward, head offset, crouch, jump, shoot, face 0 or 90
// degrees, teleport) into the standard actions. The record starts zeroed
// and nothing in the game writes it, so a test soldier stands at its
// starting point, keeps its heading and never fires; a test writes it to
// drive the soldiers.
#pragma once

#include <cstdint>

#include "ai/core/brains/agent.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {
class CActionCrouch;
class CActionHeadRotate;
class CActionJump;
class CActionRotate;
class CActionShoot;
class CActionSpeed;
}  // namespace Tavo

struct CTestCommands {
    float turn = 0.0f;
    float forward = 0.0f;
    float headOffset = 0.0f;  // degrees, on both head angles
    std::uint8_t crouch = 0;
    std::uint8_t jump = 0;
    std::uint8_t shoot = 0;
    std::uint8_t faceZero = 0;
    std::uint8_t faceNinety = 0;
    std::uint8_t teleport = 0;
    // The last initialised agent's DeltaAngle and Speed.
    float deltaAngle = 0.0f;
    float speed = 0.0f;
};
// The one record all test agents read.
CTestCommands& TestCommands();

class CTestAgent : public Tavo::CAgent {
public:
    static constexpr float kDefaultDeltaAngle = 45.0f;

    explicit CTestAgent(Tavo::CBrain* brain) : Tavo::CAgent(brain) {}

    // Defaults, the parameters, the shared DeltaAngle and Speed, then the
    // six actions of its set (null when the set lacks one).
    bool Init(Tavo::CXmlNode* node) override;
    // "DeltaAngle" (degrees), "Speed" (times OneMeter), "StartingPoint"
    // (attributes x, y and z, all required); false otherwise.
    bool ReadParam(Tavo::CXmlNode* node) override;
    const Tavo::CAgentDescriptor* GetClass() const override;
    // Copies the shared commands; true.
    bool Prepare() override;
    void Think() override { ThinkStep(); }
    // The commands as actions, then the face and teleport commands; true.
    bool ThinkStep();

    float GetDeltaAngle() const { return m_deltaAngle; }
    float GetSpeed() const { return m_speed; }
    const Tavo::CVec3& GetStartingPoint() const { return m_startingPoint; }
    const CTestCommands& GetCommands() const { return m_commands; }

    static Tavo::CAgent* Create(Tavo::CBrain* brain);

private:
    Tavo::CActionRotate* m_rotate = nullptr;
    Tavo::CActionSpeed* m_speedAction = nullptr;
    Tavo::CActionCrouch* m_crouch = nullptr;
    Tavo::CActionHeadRotate* m_head = nullptr;
    Tavo::CActionJump* m_jump = nullptr;
    Tavo::CActionShoot* m_shoot = nullptr;
    CTestCommands m_commands;
    float m_deltaAngle = kDefaultDeltaAngle;
    float m_speed = 1.0f;
    Tavo::CVec3 m_startingPoint;
};
