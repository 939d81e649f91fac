// The action set of the soldiers' brains: when a brain succeeds the AI
// world applies it to the brain's entity, and the speed, rotate,
// torso-rotate, shoot and crouch actions become the soldier's gait,
// movement and turn requests, aim point and shots.
#pragma once

#include "ai/core/brains/action.h"

class ISoldierBody;

class CDefaultActionClass : public Tavo::CActionClass {
public:
    // Creates the five actions, zero and marked set.
    CDefaultActionClass();

    const Tavo::CActionClassDescriptor* GetClass() const override;
    // Acts only on entities of the game's entity class with a soldier.
    void Apply(Tavo::CEntity* entity) override;

    bool IsTurning() const { return m_turning; }

    // The registered creator: null when memory runs out.
    static Tavo::CActionClass* Create();

private:
    void Aim(const Tavo::CEntity& entity, ISoldierBody& body, const Tavo::CActionShoot& shoot) const;

    Tavo::CActionSpeed* m_speed = nullptr;
    Tavo::CActionRotate* m_rotate = nullptr;
    Tavo::CActionTorsoRotate* m_torso = nullptr;
    Tavo::CActionShoot* m_shoot = nullptr;
    Tavo::CActionCrouch* m_crouch = nullptr;
    // Set while a standing soldier turns in place towards a shot.
    bool m_turning = false;
};

// x kept within [-4, 4], the character's range of turn requests.
float ClampTurn(float x);
