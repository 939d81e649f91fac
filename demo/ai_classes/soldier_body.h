// What the game's AI classes read of a soldier and ask of it: the
// character's gait, its movement and turn requests (which the character
// turns into motion at its next update), its aim and shots, and what the
// AI mirrors of it each update. The entity class reaches its character
// through this view, so the action and entity logic is the same over the
// game's characters and over a test's recording soldier.
#pragma once

#include "ai/core/engine/vec3.h"

class ISoldierBody {
public:
    virtual ~ISoldierBody() = default;

    // Gaits: 0 walk, 1 run, 2 alert walk, 3 crouched aiming, 4 standing
    // aiming (only 2 to 4 fire).
    virtual void SetGait(int gait) = 0;
    virtual int GetGait() const = 0;
    // Forward and side requests, and the turn request (the character turns
    // at this value x 200 degrees per second).
    virtual void SetForwardRequest(float forward) = 0;
    virtual void SetSideRequest(float side) = 0;
    virtual void SetTurnRequest(float turn) = 0;
    virtual float GetForwardRequest() const = 0;
    virtual float GetSideRequest() const = 0;
    virtual float GetTurnRequest() const = 0;
    // The profile's speed of the current gait (run speed in gait 1).
    virtual float GetForwardSpeed() const = 0;
    // The character's frame: its position, forward (at) and right axes.
    virtual Tavo::CVec3 GetPosition() const = 0;
    virtual Tavo::CVec3 GetForwardAxis() const = 0;
    virtual Tavo::CVec3 GetRightAxis() const = 0;
    // The profile's sizes.
    virtual float GetHeight() const = 0;
    virtual float GetWidth() const = 0;
    virtual float GetHealth() const = 0;
    // The weapon frame's position, and the head bone's up axis (where the
    // soldier looks).
    virtual Tavo::CVec3 GetGunPosition() const = 0;
    virtual Tavo::CVec3 GetHeadUp() const = 0;
    // Aim at the point and fire, for the next update only.
    virtual void SetAimTarget(const Tavo::CVec3& point) = 0;
    virtual void Shoot() = 0;
};
