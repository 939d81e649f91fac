// The rifle every character carries: one shot every 0.15 s while the
// trigger is on, decided at once (the nearest character within 0.85 of the
// line, else the level, within 30 units), shown by a tracer, a flickering
// muzzle flash in the soldier's hand and sparks where it landed; a physics
// object hit gets a small push.
#pragma once

#include <cstdint>

#include "framework/weapon/bullet.h"
#include "graphics/core/maths/vector.h"

class CCharacter;
class CModel;

constexpr int kWeaponBullets = 32;

class CCharacterWeapon {
public:
    static constexpr float kFireInterval = 0.15f;  // seconds between shots
    static constexpr float kRange = 30.0f;
    static constexpr float kHitRadius = 0.85f;     // around position + (0, 1, 0)
    static constexpr float kAimCosine = 0.9f;      // about 25.8 degrees off the barrel
    static constexpr int kHandNode = 35;

    CCharacterWeapon() = default;
    virtual ~CCharacterWeapon() = default;
    CCharacterWeapon(const CCharacterWeapon&) = delete;
    CCharacterWeapon& operator=(const CCharacterWeapon&) = delete;

    // The flash model "MODELS/FIRE.QFM" joins the game world; the spark
    // rings are filled when empty. 1.
    int Init(CCharacter* owner);
    // Mode 1 aims at the target, 0 fires along the barrel; a null target
    // keeps the stored one.
    void SetAim(int mode, const QfVector3* target);
    // From the owner's node 35: right, up and at normalised, position 0.05
    // up, 0.11 along at and 0.6 along right from the node. False, nothing
    // written, when the owner has no such node.
    bool GetMuzzleFrame(QfVector3* position, QfVector3* up, QfVector3* at, QfVector3* right);
    void Update(float dt);
    void RenderBullets();
    // The flash model leaves the world and is unloaded. The shared spark
    // rings stay (ReleaseSparks at shut-down).
    void Release();

    // Fields in order.
    CCharacter* m_Owner = nullptr;
    bool m_Attached = true;  // false: shots start 1.4 above the feet (first-person camera)
    bool m_Trigger = false;
    float m_FlashTimer = 0.0f;
    float m_FireTimer = 0.0f;
    CModel* m_FlashModel = nullptr;
    bool m_CanFire = false;
    CBullet m_Bullets[kWeaponBullets];
    std::int32_t m_AimMode = 0;
    QfVector3 m_AimTarget = {0, 0, 0};

private:
    void Fire();
    void UpdateFlash(float dt);
};
