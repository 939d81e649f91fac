// A lift: a physics box platform with the model "models/lift.qfm" that
// travels between its first point p1 and its second point p2 at
// kLiftSpeed, waiting kLiftWait seconds at each end. A fixed joint holds
// the platform to a null anchor whose attachment point the lift moves
// every frame, so the platform follows it and carries what stands on it.
// A lift bound to a switch (by name, the switch configured before the
// lift) runs only while that switch is on; a name no switch has leaves the
// lift free-running, with a warning on the debugger output.
//
// Characters standing on the platform move with it through the model
// dynamics' lift seam (ILiftPlatform), which the lift joins when its
// platform is made and leaves when it is released.
#pragma once

#include <cstdint>

#include "framework/dynamics/lift_platform.h"
#include "framework/world/gameplay_object.h"
#include "graphics/core/maths/vector.h"

class CModel;
class CSwitch;
struct QfpJoint;
struct QfpObj;
struct QfpVolume;

constexpr float kLiftSpeed = 2.0f;  // units per second
constexpr float kLiftWait = 3.0f;   // seconds at each end
// The platform box's half sizes, mass, friction and restitution.
constexpr QfVector3 kLiftHalfSize = {1.0f, 0.1f, 1.0f};
constexpr float kLiftMass = 20.0f;

class CLift : public CGameplayObject, public ILiftPlatform {
public:
    enum EState : std::int32_t { kWaitBottom = 0, kWaitTop = 1, kMovingDown = 2, kMovingUp = 3 };

    CLift() = default;
    CLift(const CLift&) = delete;
    CLift& operator=(const CLift&) = delete;
    ~CLift() override;

    // "Lift": p1x..p1z, p2x..p2z, pw1x..pw1z, pw2x..pw2z by position, then
    // an optional "switch" naming a registered switch (ignoring case; the
    // last registered of that name). On success the platform is made
    // (CreatePlatform).
    bool StartElement(const char* name, const char** attributes) override;
    // The body, its model (a ray-test target, in the game world), the
    // anchor and the joint, the platform at p1. False, with nothing made,
    // when there is no physics world or the model does not load.
    bool CreatePlatform();
    // The state machine: waits, then moves the anchor's point 2 units per
    // second towards the other end (it may pass the end by one step before
    // turning). Frozen while the switch is off. Moving needs the joint.
    void Update(float timeStep) override;
    // The unit direction while moving up, its negative while moving down,
    // else zero (the direction, not the platform's speed).
    void GetVelocity(QfVector3* velocity) const;
    // Leaves the lift seam; takes the joint, the body and the anchor out of
    // the physics world and the model out of the game world, and frees
    // them.
    int Release() override;

    // ILiftPlatform.
    const CModel* GetPlatformModel() const override { return m_Platform; }
    QfVector3 GetCurrentVelocity() const override;

    // Fields, in order.
    QfVector3 m_Pw1 = {0.0f, 0.0f, 0.0f};  // read, not used
    QfVector3 m_Pw2 = {0.0f, 0.0f, 0.0f};
    QfVector3 m_P1 = {0.0f, 0.0f, 0.0f};
    QfVector3 m_P2 = {0.0f, 0.0f, 0.0f};
    QfVector3 m_Position = {0.0f, 0.0f, 0.0f};
    QfVector3 m_Direction = {0.0f, 0.0f, 0.0f};
    float m_Timer = 0.0f;
    float m_BottomWait = kLiftWait;
    float m_TopWait = kLiftWait;
    float m_Height = 0.0f;
    float m_Travelled = 0.0f;
    std::int32_t m_State = kMovingUp;
    QfpJoint* m_Joint = nullptr;
    QfpObj* m_Body = nullptr;
    CModel* m_Platform = nullptr;
    CSwitch* m_Switch = nullptr;  // not owned

    // Bookkeeping past the fields above.
    QfpVolume* m_Anchor = nullptr;
    bool m_Registered = false;  // in the lift seam
};
