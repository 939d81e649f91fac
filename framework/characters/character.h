// The animated soldier: an animated model with a character profile, health,
// a gait, movement and turn requests, an aim target, a shoot request and a
// weapon. Its owner writes the requests (the user's soldier takes them from
// the input, AI soldiers from the game's action class) and calls Update
// once per frame; the update turns them into the animation that plays, the
// speeds the dynamics applies, the weapon's trigger and aim, and the shrink
// of a dead soldier. Every character is listed in gCharacters, which the
// weapons search for hits.
#pragma once

#include <cstdint>

#include "framework/animation/animated_model.h"
#include "graphics/core/maths/vector.h"

class CAnimationCommand;
class CCharacterProfile;
class CCharacterWeapon;
struct CSharedAnimation;

enum ECharacterGait : std::int32_t {
    kGaitWalk = 0,
    kGaitRun = 1,
    kGaitAlertWalk = 2,
    kGaitCrouchAim = 3,
    kGaitStandAim = 4,
};

constexpr int kMaxCharacters = 256;
// Health lost per hit.
constexpr float kPlayerHitDamage = 1.5f;
constexpr float kCharacterHitDamage = 5.0f;

class CCharacter : public CAnimatedModel {
public:
    // Defaults (health 100, player-controlled, change timer 1000), listed in
    // gCharacters when there is room.
    CCharacter();
    // Leaves gCharacters; releases nothing else (owners call Release).
    ~CCharacter() override;

    // Moves the dynamics sphere, then places the model.
    void SetPosition(const QfVector3* position) override;
    void Update(float dt) override;
    // Releases and deletes the weapon, then as the animated model. 1.
    int Release() override;
    // The named profile's clump, scale, dynamics sphere at position and
    // weapon. 0 after an error message when the profile is unknown or the
    // character could not be listed.
    virtual int Setup(const char* profileName, const QfVector3* position);

    // A shot of another character's weapon hit this one.
    void TakeHit();
    // The profile's forwardRun in gait 1, forwardWalk in gait 0, else 0.
    float GetForwardSpeed() const;
    // The weapon's muzzle frame (barrel along right); each out may be null;
    // nothing written without a weapon.
    void GetWeaponFrame(QfVector3* position, QfVector3* up, QfVector3* at, QfVector3* right);
    // Aims the weapon at the point for the next update (aim mode falls back
    // to 0 after every update).
    void SetAimTarget(const QfVector3* point);
    // Fires in the next update (only gaits 2-4 fire).
    void Shoot() { m_ShootRequest = true; }
    void RenderBullets();
    // Whether the character is in gCharacters.
    bool IsListed() const;

    // Fields in order.
    float m_AnimationChangeTimer = 1000.0f;
    bool m_PlayerControlled = true;
    CCharacterProfile* m_Profile = nullptr;
    float m_Forward = 0.0f;  // [-1, 1] along the model frame's at axis
    float m_Side = 0.0f;     // [-1, 1] along its right axis (the soldier's left)
    float m_Turn = 0.0f;     // x 200 degrees per second, towards the right axis
    std::int32_t m_Gait = kGaitWalk;
    CAnimationCommand* m_CurrentCommand = nullptr;
    float m_Health = 100.0f;
    bool m_Dead = false;
    std::int32_t m_DeathSteps = 0;
    float m_DeathTimer = 0.0f;
    CCharacterWeapon* m_Weapon = nullptr;
    bool m_ShootRequest = false;
    QfVector3 m_AimTarget = {0, 0, 0};
    float m_AimRefreshTimer = 0.0f;
    bool m_JumpRequest = false;

protected:
    // What step 4 of the update chose.
    struct SChoice {
        CSharedAnimation* animation = nullptr;
        bool changed = false;
        float animationSpeed = 1.0f;
        float forwardSpeed = 0.0f;
        float lateralSpeed = 0.0f;
    };
    void UpdateDeath(float dt);
    // The player's requests from the input; answers the speed factor.
    float ReadInput();
    SChoice ChooseAnimation(float dt, float speedFactor);
    void ChooseGaitAnimation(float speedFactor, SChoice* choice) const;
    // Sets the aiming blend, or answers the set's front pose in choice.
    void UpdateAim(float dt, SChoice* choice);
    void StartChange(const SChoice& choice);
    void UpdateWeapon(float dt);
    // Makes the command current; the one it replaces is freed when it
    // carries no animation (no track holds it).
    void MakeCurrent(CAnimationCommand* command);
    CSharedAnimation* RoleAnimation(int role) const;
    // The world point under the pointer for the user's soldier.
    bool PickAimPoint(QfVector3* point) const;
};

extern CCharacter* gCharacters[kMaxCharacters];
extern int gCharacterCount;
