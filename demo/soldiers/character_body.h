// demo/soldiers/ holds what binds the framework's characters to the AI
// engine: a character seen as a soldier body, and the entity made for it.
//
// The soldier body over a framework character: the AI's entity and action
// classes read and drive the character through it. Requests go straight to
// the character's fields (its next update turns them into motion), sizes
// come from its profile, the head from bone 17 of its skeleton.
#pragma once

#include "demo/ai_classes/soldier_body.h"

class CCharacter;

class CCharacterBody : public ISoldierBody {
public:
    // The bone whose up axis is where the soldier looks.
    static constexpr int kHeadBone = 17;

    // The character stays its owner's and must outlive the body.
    explicit CCharacterBody(CCharacter* character) : m_Character(character) {}

    CCharacter* GetCharacter() const { return m_Character; }

    void SetGait(int gait) override;
    int GetGait() const override;
    void SetForwardRequest(float forward) override;
    void SetSideRequest(float side) override;
    void SetTurnRequest(float turn) override;
    float GetForwardRequest() const override;
    float GetSideRequest() const override;
    float GetTurnRequest() const override;
    float GetForwardSpeed() const override;
    // The frame's position and axes; the origin and the world axes for a
    // character without a frame.
    Tavo::CVec3 GetPosition() const override;
    Tavo::CVec3 GetForwardAxis() const override;
    Tavo::CVec3 GetRightAxis() const override;
    // 0 without a profile.
    float GetHeight() const override;
    float GetWidth() const override;
    float GetHealth() const override;
    // The weapon's muzzle; the body's position without a weapon.
    Tavo::CVec3 GetGunPosition() const override;
    // Bone 17's up axis; the world's up without a skeleton.
    Tavo::CVec3 GetHeadUp() const override;
    void SetAimTarget(const Tavo::CVec3& point) override;
    void Shoot() override;

private:
    CCharacter* m_Character;
};
