// Model dynamics: moves an animated model through the world on a physics
// sphere. Every frame Update sets the sphere's velocity from the speeds the
// owner asked for (forward, lateral, turn), pulls it down while in the air
// or on a steep slope, lets it ride lifts, runs a simple jump (or a push from
// a jump helper or bumper), then puts the owner's frame on the sphere,
// lowered by the radius offset, and turns it. Walls, floors and pushes all
// come from the physics step.
//
// A base part of CAnimatedModel; the owner is held as its CModel part (the
// dynamics reads and writes only its frame). The sphere and its carrier
// model stay with the game world until it releases its models. Lifts carry
// the soldiers standing on them through lift_platform.h.
#pragma once

#include <cstdint>

#include "graphics/core/maths/vector.h"

struct QfpBodyDef;
struct QfpDyn;
class CModel;

// A body definition of one sphere of radius, mass 1 with one scalar
// inertia, friction and restitution the game world's MobileSlide and
// MobileBounce.
QfpBodyDef* CreateDynamicsSphereDef(float radius);

class CModelDynamics {
public:
    enum EJump : std::int32_t { kOnGround = 0, kRising = 1, kFalling = 2 };
    static constexpr const char kCarrierFile[] = "./Models/World.qfm";

    CModelDynamics() = default;
    // Leaves the sphere followers (sphere_followers.h).
    virtual ~CModelDynamics();

    // Remembers the owner and creates the sphere at position; 1.
    int Attach(CModel* owner, const QfVector3* position);
    // The sphere (radius 0.4 x the world scale) and its carrier model, in the
    // game world and its physics world at position. 1, or 0 when the game
    // world has no physics world or the body cannot be made.
    int CreateSphere(const QfVector3* position);
    // Moves the sphere (when there is one with a body).
    void SetPosition(const QfVector3* position);
    // A velocity given to the next jump in place of the jump's own.
    void Push(const QfVector3* velocity);
    // Once per frame, before the animator.
    void Update(float timeStep);
    // After the physics step, for an owner standing on a lift: puts the
    // owner's frame on the sphere where the step left it, lowered by the
    // radius offset, and moves whatever else the owner draws from that
    // frame (MoveDrawnParts) with it. Elsewhere the owner stays where Update
    // put it, a step behind its sphere, which shows against nothing still.
    void FollowSphere();

    // Fields in order; the owner writes the speeds and the jump request.
    float m_PreviousSpeed = 0.0f;
    CModel* m_SphereModel = nullptr;
    float m_RadiusOffset = 0.0f;
    // From the character profile; stored, not read here.
    float m_SlideIntensity = 0.0f;
    float m_SlideCreaseY = 0.0f;
    float m_Accuracy = 0.0f;
    float m_Gravity = 0.0f;
    float m_SphereRadius = 0.0f;
    float m_SphereRadius2 = 0.0f;
    float m_Scale = 0.0f;
    std::uint8_t m_JumpRequest = 0;
    std::int32_t m_JumpState = kOnGround;
    float m_JumpTimer = 0.0f;
    std::uint8_t m_PushPending = 0;
    QfVector3 m_PushVelocity = {};
    float m_ForwardSpeed = 0.0f;
    float m_LateralSpeed = 0.0f;
    float m_TurnSpeed = 0.0f;
    CModel* m_Owner = nullptr;
    // Bookkeeping: the last Update found the owner standing on a lift.
    bool m_OnLift = false;

protected:
    // The owner's frame moved by offset after the step; an owner whose
    // drawing does not hang on its frame alone (a skinned soldier's bones
    // are in world space) moves it too.
    virtual void MoveDrawnParts(const QfVector3& offset) { (void)offset; }

private:
    // The jump state machine and the velocity it writes.
    void UpdateVelocity(QfpDyn* dyn, const QfVector3& v, bool onGround, float timeStep);
};
