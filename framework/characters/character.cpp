/*
 * Drives each soldier character. Construction lists it in gCharacters, Setup loads its profile,
 * model, dynamics and weapon, and Update runs once per frame. Update advances the death shrink and
 * reads the player's input. It then chooses an animation from the gait: a direction sector when
 * walking, or a four-pose aiming blend. A new animation starts no more often than every 0.1 s.
 * Finally it hands speeds to the dynamics, updates the model and weapon, and clears the one-frame
 * shoot and jump requests. The character owns its weapon and m_CurrentCommand, which begins as an
 * empty placeholder.
 */
#include "framework/characters/character.h"

#include <cmath>
#include <cstdio>

#include "framework/animation/animation_command.h"
#include "framework/camera/camera.h"
#include "framework/characters/character_profile.h"
#include "framework/application/framework_globals.h"
#include "framework/input/input.h"
#include "framework/weapon/character_weapon.h"
#include "graphics/core/frames/frame.h"

// Holds every listed character in construction order with no gaps; the destructor closes the hole
// it leaves.
CCharacter* gCharacters[kMaxCharacters] = {};
int gCharacterCount = 0;

namespace {

constexpr char kProfileMissing[] =
    "Can not find character profile definition '%s'\nplease check the 'Characters' section in your XML file";
constexpr char kTooManyCharacters[] = "Too much characters ; please increase MAX_CHARACTERS value";
constexpr char kPoolExhausted[] =
    "No more animation command in animation command pool\n increase MAX_ANIMATION_COMMANDS to \n(max characters in "
    "game) * 3";
constexpr char kAnimationMissing[] = "Animation is missing in character profile\n please check your .QFA data";

// Seconds between two started animation changes.
constexpr float kChangeInterval = 0.1f;
// Seconds between two aiming blends of an AI soldier.
constexpr float kAimRefreshInterval = 0.25f;
// Degrees per second of a full turn request.
constexpr float kTurnRate = 200.0f;
// The soldier shrinks 0.98 per step (490 x the 0.002 of the frame scale),
// 200 steps a second of being dead, until the timer passes 100. The shrink
// stays out of the stored scale: turning him rebuilds his frame from it.
constexpr float kShrinkFactor = 490.0f * kModelFrameScale;
constexpr float kDeathStepsPerSecond = 200.0f;
constexpr float kDeathEnd = 100.0f;
// The death timer goes no further: no step the frame loop hands over gets
// near it, and a step that is not a number, negative or huge must not reach
// the conversion to a step count.
constexpr float kDeathTimerLimit = 2.0f * kDeathEnd;

// Sector bounds of the walking direction (radians, stored as these floats).
constexpr float kSector1 = 0.392699f;
constexpr float kSector2 = 1.178097f;
constexpr float kSector3 = 1.963495f;
constexpr float kSector4 = 2.748893f;

// Offsets of the nine aiming poses from the set's first role.
enum EAimPose { kUpLeft, kUpFront, kUpRight, kMiddleLeft, kMiddleFront, kMiddleRight, kDownLeft, kDownFront, kDownRight };

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

float Dot(const QfVector3& a, const QfVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

QfVector3 Normalised(const QfVector3& v) {
    const float length = std::sqrt(Dot(v, v));
    return length > 0.0f ? QfVector3{v.x / length, v.y / length, v.z / length} : v;
}

constexpr float kDegrees = 57.29578f;

bool CarriesAnimation(const CAnimationCommand* command) {
    // Looks at no more than kAnimationCommandEntries entries, whatever m_EntryCount says. Only a
    // command with no animation at all counts as the placeholder that MakeCurrent and Release
    // free.
    for (int i = 0; i < command->m_EntryCount && i < kAnimationCommandEntries; ++i) {
        if (command->m_Entries[i].m_Animation != nullptr) return true;
    }
    return false;
}

}  // namespace

CCharacter::CCharacter() {
    // When the list is full the character stays unlisted, and Setup then reports too many
    // characters.
    if (gCharacterCount < kMaxCharacters) gCharacters[gCharacterCount++] = this;
}

CCharacter::~CCharacter() {
    // A deleted character must not stay a weapon's target.
    for (int i = 0; i < gCharacterCount; ++i) {
        if (gCharacters[i] != this) continue;
        // Later entries move down one place, keeping their order: removing B from A, B, C leaves
        // A, C with a count of 2.
        for (int j = i + 1; j < gCharacterCount; ++j) gCharacters[j - 1] = gCharacters[j];
        gCharacters[--gCharacterCount] = nullptr;
        break;
    }
}

bool CCharacter::IsListed() const {
    for (int i = 0; i < gCharacterCount; ++i) {
        if (gCharacters[i] == this) return true;
    }
    return false;
}

int CCharacter::Setup(const char* profileName, const QfVector3* position) {
    if (!IsListed()) {
        ShowErrorMessage(kTooManyCharacters);
        return 0;
    }
    m_Profile = FindCharacterProfile(profileName);
    if (m_Profile == nullptr) {
        char text[512];
        // A null profile name prints as empty.
        std::snprintf(text, sizeof(text), kProfileMissing, profileName != nullptr ? profileName : "");
        ShowErrorMessage(text);
        return 0;
    }
    CAnimatedModel::Load(m_Profile->m_ClumpFile);
    CModel::SetScale(m_Profile->m_Scale);
    CAnimatedModel::AttachDynamics(position);
    CModelDynamics::m_Scale = m_Profile->m_Scale;
    m_SlideIntensity = m_Profile->m_SlideIntensity;
    m_SlideCreaseY = m_Profile->m_SlideCreaseY;
    m_Accuracy = static_cast<float>(m_Profile->m_Accuracy);
    m_Gravity = m_Profile->m_Gravity;
    m_SphereRadius = m_Profile->m_SphereRadius;
    m_SphereRadius2 = m_Profile->m_SphereRadius;
    m_Weapon = new CCharacterWeapon;
    m_Weapon->Init(this);
    return 1;
}

void CCharacter::SetPosition(const QfVector3* position) {
    // The dynamics and the model each hold a position, and both are set so they stay in step.
    CModelDynamics::SetPosition(position);
    CModel::SetPosition(position);
}

int CCharacter::Release() {
    if (m_Weapon != nullptr) {
        m_Weapon->Release();
        delete m_Weapon;
        m_Weapon = nullptr;
    }
    if (m_CurrentCommand != nullptr && !CarriesAnimation(m_CurrentCommand)) FreeAnimationCommand(m_CurrentCommand);
    m_CurrentCommand = nullptr;
    return CAnimatedModel::Release();
}

void CCharacter::TakeHit() {
    m_Health -= m_PlayerControlled ? kPlayerHitDamage : kCharacterHitDamage;
    // Health stops at 0, which UpdateDeath reads as dying.
    if (m_Health < 0.0f) m_Health = 0.0f;
}

float CCharacter::GetForwardSpeed() const {
    if (m_Profile == nullptr) return 0.0f;
    if (m_Gait == kGaitRun) return m_Profile->m_ForwardRun;
    if (m_Gait == kGaitWalk) return m_Profile->m_ForwardWalk;
    return 0.0f;
}

void CCharacter::GetWeaponFrame(QfVector3* position, QfVector3* up, QfVector3* at, QfVector3* right) {
    if (m_Weapon != nullptr) m_Weapon->GetMuzzleFrame(position, up, at, right);
}

void CCharacter::SetAimTarget(const QfVector3* point) {
    if (point == nullptr) return;
    if (m_Weapon != nullptr) m_Weapon->SetAim(1, point);
    m_AimTarget = *point;
}

void CCharacter::RenderBullets() {
    if (m_Weapon != nullptr) m_Weapon->RenderBullets();
}

CSharedAnimation* CCharacter::RoleAnimation(int role) const {
    // A role outside 0 to kAnimationRoleCount - 1, or a missing profile, gives null, which
    // StartChange reports.
    return m_Profile != nullptr && role >= 0 && role < kAnimationRoleCount ? m_Profile->m_Animations[role] : nullptr;
}

bool CCharacter::PickAimPoint(QfVector3* point) const {
    return gCamera != nullptr && gCamera->PickUnderPointer(point, nullptr, nullptr);
}

void CCharacter::UpdateDeath(float dt) {
    if (m_Health <= 0.0f && !m_Dead) {
        // The timer grows 200 per second, so dying takes just over half a second; at dt 0.016 it
        // grows 3.2 a frame.
        const float timer = m_DeathTimer + dt * kDeathStepsPerSecond;
        // A negative or NaN result fails this test and leaves the timer unchanged.
        if (timer >= 0.0f) m_DeathTimer = timer < kDeathTimerLimit ? timer : kDeathTimerLimit;
        const int steps = static_cast<int>(m_DeathTimer);
        // Shrinks once for each whole timer unit not yet applied, so a long frame catches up:
        // timer 7.4 after 4 steps gives 3 more shrinks.
        while (m_DeathSteps < steps) {
            CModel::Shrink(kShrinkFactor);
            ++m_DeathSteps;
        }
        if (m_DeathTimer > kDeathEnd) m_Dead = true;
    }
    if (m_Dead) {
        // Movement and fire requests are cleared every frame once dead, while Update no longer
        // calls ReadInput.
        m_Forward = 0.0f;
        m_Side = 0.0f;
        m_Turn = 0.0f;
        m_ShootRequest = false;
    }
}

float CCharacter::ReadInput() {
    CInput* input = CInput::GetInstance();
    m_Side = input->m_Side;
    m_Forward = input->m_Forward;
    m_Gait = input->m_Run ? kGaitRun : kGaitWalk;
    m_Turn = input->m_Turn;
    // Aiming overrides the run or walk gait chosen just above.
    if (input->m_Aim) m_Gait = kGaitStandAim;
    m_ShootRequest = input->m_Fire != 0;
    float speedFactor = 1.0f;
    // In FPS mode movement is three times faster, the left button fires, and the gait is forced to
    // walk, so aiming gaits never come from input there.
    if (gCamera != nullptr && gCamera->GetMode() == CCamera::kFps) {
        speedFactor = 3.0f;
        m_ShootRequest = input->m_LeftButton != 0;
        m_Gait = kGaitWalk;
    }
    if (input->m_Jump) {
        // The input's jump flag is consumed, so one press gives one jump.
        input->m_Jump = 0;
        m_JumpRequest = true;
    }
    return speedFactor;
}

void CCharacter::ChooseGaitAnimation(float f, SChoice* choice) const {
    const float s = m_Profile->m_Scale;
    const CSharedAnimation* current =
        m_CurrentCommand != nullptr ? m_CurrentCommand->m_Entries[0].m_Animation : nullptr;
    if (m_Gait == kGaitRun) {
        // Below 0.33 forward, a running request shows idle and leaves the speeds in choice
        // untouched.
        if (m_Forward > 0.33f) {
            choice->animation = RoleAnimation(kRoleRun);
            choice->animationSpeed = 2.0f * std::fabs(m_Forward);
            choice->forwardSpeed = m_Forward * s * 9.0f;
        } else {
            choice->animation = RoleAnimation(kRoleIdle);
        }
        choice->changed = choice->animation != current;
        return;
    }
    const bool alert = m_Gait == kGaitAlertWalk;
    // When both requests are under 0.05, the character counts as standing still.
    if (std::fabs(m_Forward) < 0.05f && std::fabs(m_Side) < 0.05f) {
        choice->animation = RoleAnimation(alert ? kRoleAlertIdle : kRoleIdle);
        choice->changed = choice->animation != current;
        return;
    }
    const QfVector3 direction = Normalised(QfVector3{m_Side, 0.0f, m_Forward});
    // t is the angle of (side, forward) from the side axis, made negative when moving backward.
    // Forward only gives 1.571, between kSector2 and kSector3, so walk. Side 1 alone gives 0 and
    // falls through to strafe right. Side -1 gives 3.142 and strafe left.
    float t = std::acos(Clamp(direction.x, -1.0f, 1.0f));
    if (direction.z < 0.0f) t = -t;
    struct Sector {
        int walk;
        int alert;
        bool strafe;   // animation speed from the side request, no forward speed
        bool lateral;  // moves sideways
    };
    Sector sector;
    if (t >= kSector1 && t < kSector2) {
        sector = {kRoleForwardLeft, kRoleAlertForwardLeft, false, true};
    } else if (t >= kSector2 && t < kSector3) {
        sector = {kRoleWalk, kRoleAlertWalk, false, false};
    } else if (t >= kSector3 && t < kSector4) {
        sector = {kRoleForwardRight, kRoleAlertForwardRight, false, true};
    } else if (t >= kSector4 || t < -kSector4) {
        sector = {kRoleStrafeLeft, kRoleAlertStrafeLeft, true, true};
    } else if (t < -kSector3) {
        sector = {kRoleBackwardRight, kRoleAlertBackwardRight, false, true};
    } else if (t < -kSector2) {
        sector = {kRoleBackward, kRoleAlertBackward, false, false};
    } else if (t < -kSector1) {
        sector = {kRoleBackwardLeft, kRoleAlertBackwardLeft, false, true};
    } else {
        sector = {kRoleStrafeRight, kRoleAlertStrafeRight, true, true};
    }
    choice->animation = RoleAnimation(alert ? sector.alert : sector.walk);
    choice->changed = choice->animation != current;
    // Strafing sectors scale the animation by 2.5 times the side request and add no forward speed.
    // Forward 0.5 with f 1 and profile scale 1 in the walk sector gives animation speed 1 and
    // forward speed 1.
    choice->animationSpeed = sector.strafe ? 2.5f * f * std::fabs(m_Side) : 2.0f * f * std::fabs(m_Forward);
    choice->forwardSpeed = sector.strafe ? 0.0f : 2.0f * f * m_Forward * s;
    choice->lateralSpeed = sector.lateral ? 2.0f * f * m_Side * s : 0.0f;
}

void CCharacter::UpdateAim(float dt, SChoice* choice) {
    // The nine poses of the standing or crouching set follow its first role, at the offsets given
    // by EAimPose.
    const int set = m_Gait == kGaitStandAim ? kRoleIdleAimUpLeft : kRoleCrouchAimUpLeft;
    if (m_PlayerControlled) {
        // Without a point under the pointer the last target stays aimed at.
        QfVector3 point;
        if (PickAimPoint(&point)) m_AimTarget = point;
        if (m_Weapon != nullptr) m_Weapon->SetAim(1, &m_AimTarget);
    }
    QfFrame* frame = GetFrame();
    if (m_Weapon != nullptr && frame != nullptr) {
        const QfMatrix& m = frame->modelling;
        const QfVector3 eye{m.pos.x, m.pos.y + m_Profile->m_Scale, m.pos.z};
        const QfVector3 at = Normalised(m.at);
        const QfVector3 right = Normalised(m.right);
        const QfVector3 up = m.up;
        const QfVector3 d = Normalised(QfVector3{m_AimTarget.x - eye.x, m_AimTarget.y - eye.y, m_AimTarget.z - eye.z});
        // The pose blend runs only while the target direction's dot product with the facing
        // exceeds 0.72; otherwise the single front pose below is chosen.
        if (Dot(d, at) > 0.72f) {
            const QfVector3 h = Normalised(QfVector3{d.x, 0.0f, d.z});
            float horizontal = std::acos(Clamp(Dot(h, at), -1.0f, 1.0f)) * kDegrees;
            if (Dot(right, h) < 0.0f) horizontal = -horizontal;
            const float H = -Clamp(horizontal, -45.0f, 45.0f);
            const float along = Dot(d, right);
            // The vertical angle is measured after removing the part of d along right, so a
            // sideways offset does not count as elevation.
            const QfVector3 v = Normalised(QfVector3{d.x - right.x * along, d.y - right.y * along, d.z - right.z * along});
            float vertical = std::acos(Clamp(Dot(v, at), -1.0f, 1.0f)) * kDegrees;
            if (Dot(up, v) < 0.0f) vertical = -vertical;
            const float V = Clamp(vertical, -45.0f, 45.0f);
            const bool rightSide = H >= 0.0f;
            const bool upLevel = V >= 0.0f;
            // x and y stay within 0.01 to 0.99, so no blend weight is ever exactly zero.
            const float x = Clamp(std::fabs(H) / 45.0f, 0.01f, 0.99f);
            const float y = Clamp(std::fabs(V) / 45.0f, 0.01f, 0.99f);
            const int middleSide = rightSide ? kMiddleRight : kMiddleLeft;
            int poses[4];
            // In every branch the four weights add up to 1, since (1-x)y + xy + x(1-y) +
            // (1-x)(1-y) = 1. With x 0.5 and y 0.2 they are 0.1, 0.1, 0.4 and 0.4.
            float weights[4] = {(1 - x) * y, x * y, 0.0f, 0.0f};
            poses[0] = middleSide;
            poses[1] = kMiddleFront;
            if (upLevel && rightSide) {
                poses[2] = kUpFront;
                weights[2] = x * (1 - y);
                poses[3] = kUpRight;
                weights[3] = (1 - x) * (1 - y);
            } else if (rightSide) {
                poses[2] = kDownRight;
                weights[2] = (1 - x) * (1 - y);
                poses[3] = kDownFront;
                weights[3] = x * (1 - y);
            } else if (upLevel) {
                poses[2] = kUpLeft;
                weights[2] = (1 - x) * (1 - y);
                poses[3] = kUpFront;
                weights[3] = x * (1 - y);
            } else {
                poses[2] = kDownLeft;
                weights[2] = (1 - x) * (1 - y);
                poses[3] = kDownFront;
                weights[3] = x * (1 - y);
            }
            CSharedAnimation* animations[4];
            for (int i = 0; i < 4; ++i) animations[i] = RoleAnimation(set + poses[i]);
            bool same = m_CurrentCommand != nullptr && m_CurrentCommand->m_EntryCount == 4;
            for (int i = 0; same && i < 4; ++i) same = m_CurrentCommand->m_Entries[i].m_Animation == animations[i];
            // When the player already blends the same four poses, only the weights are updated in
            // place, with no new command.
            if (m_PlayerControlled && same) {
                for (int i = 0; i < 4; ++i) m_CurrentCommand->m_Entries[i].m_Weight = weights[i];
                return;
            }
            if (!m_PlayerControlled) {
                // AI soldiers rebuild their blend at most once per 0.25 s of accumulated frame
                // time.
                m_AimRefreshTimer += dt;
                if (m_AimRefreshTimer <= kAimRefreshInterval) return;
                m_AimRefreshTimer = 0.0f;
            }
            CAnimationCommand* command = AllocAnimationCommand(kAnimationCommandKind);
            if (command == nullptr) {
                ShowErrorMessage(kPoolExhausted);
                return;
            }
            for (int i = 0; i < 4; ++i) {
                command->m_Entries[i].m_Animation = animations[i];
                command->m_Entries[i].m_Weight = weights[i];
            }
            command->m_EntryCount = 4;
            command->m_Looping = true;
            // MakeCurrent frees the previous command only if it was the empty placeholder.
            MakeCurrent(command);
            CAnimator::Play(command);
            return;
        }
    }
    CSharedAnimation* front = RoleAnimation(set + kMiddleFront);
    choice->animation = front;
    // Outside the cone the single front pose is requested. It counts as a change unless it is
    // already playing alone.
    choice->changed = m_CurrentCommand == nullptr || m_CurrentCommand->m_Entries[0].m_Animation != front ||
                      m_CurrentCommand->m_EntryCount != 1;
}

CCharacter::SChoice CCharacter::ChooseAnimation(float dt, float speedFactor) {
    SChoice choice;
    switch (m_Gait) {
    case kGaitCrouchAim:
    case kGaitStandAim: UpdateAim(dt, &choice); break;
    case kGaitRun:
    case kGaitWalk:
    case kGaitAlertWalk: ChooseGaitAnimation(speedFactor, &choice); break;
    default: break;
    }
    return choice;
}

void CCharacter::MakeCurrent(CAnimationCommand* command) {
    if (m_CurrentCommand != nullptr && !CarriesAnimation(m_CurrentCommand)) FreeAnimationCommand(m_CurrentCommand);
    m_CurrentCommand = command;
}

void CCharacter::StartChange(const SChoice& choice) {
    CAnimationCommand* command = AllocAnimationCommand(kAnimationCommandKind);
    if (command == nullptr) {
        ShowErrorMessage(kPoolExhausted);
        return;
    }
    // A missing animation is reported, but the command still becomes current without being played.
    // The next choice then matches it, so the message is not repeated while that choice stands.
    if (choice.animation == nullptr) ShowErrorMessage(kAnimationMissing);
    command->m_Entries[0].m_Animation = choice.animation;
    command->m_Entries[0].m_Weight = 1.0f;
    command->m_EntryCount = 1;
    command->m_Looping = true;
    command->m_Speed = choice.animationSpeed;
    if (choice.animation != nullptr) CAnimator::Play(command);
    MakeCurrent(command);
}

void CCharacter::UpdateWeapon(float dt) {
    if (m_Weapon == nullptr) return;
    const bool fps = m_PlayerControlled && gCamera != nullptr && gCamera->GetMode() == CCamera::kFps;
    if (fps) {
        QfVector3 point;
        if (PickAimPoint(&point)) m_AimTarget = point;
        m_Weapon->SetAim(1, &m_AimTarget);
        // In FPS the weapon aims at the pointer pick and is detached for its update. Afterwards it
        // is attached again and its aim mode reset, so each frame starts from those defaults.
        m_Weapon->m_Attached = false;
        m_Weapon->m_Trigger = m_ShootRequest;
    } else {
        // Outside FPS, the trigger works only for gaits from kGaitAlertWalk through kGaitStandAim
        // in their declared order.
        m_Weapon->m_Trigger = m_ShootRequest && m_Gait >= kGaitAlertWalk && m_Gait <= kGaitStandAim;
    }
    m_Weapon->Update(dt);
    m_Weapon->m_Attached = true;
    m_Weapon->m_AimMode = 0;
}

void CCharacter::Update(float dt) {
    // A character whose set-up failed has nothing to drive.
    if (m_Profile == nullptr) return;
    UpdateDeath(dt);
    float speedFactor = 1.0f;
    if (m_PlayerControlled && !m_Dead) speedFactor = ReadInput();
    if (m_CurrentCommand == nullptr) {
        // Marks that nothing plays yet; freed when the first animation
        // replaces it.
        m_CurrentCommand = AllocAnimationCommand(kAnimationCommandKind);
    }
    const SChoice choice = ChooseAnimation(dt, speedFactor);
    m_AnimationChangeTimer += dt;
    // The timer resets only when a change starts, so a pending change is retried every frame until
    // more than 0.1 s has built up.
    if (choice.changed && m_AnimationChangeTimer > kChangeInterval) {
        m_AnimationChangeTimer = 0.0f;
        StartChange(choice);
    }
    if (m_JumpRequest) CModelDynamics::m_JumpRequest = 1;
    // Aiming gaits hold the character still, turning included; other gaits turn at m_Turn times
    // 200 degrees per second.
    if (m_Gait == kGaitCrouchAim || m_Gait == kGaitStandAim) {
        m_ForwardSpeed = 0.0f;
        m_LateralSpeed = 0.0f;
        m_TurnSpeed = 0.0f;
    } else {
        m_TurnSpeed = m_Turn * kTurnRate;
        m_ForwardSpeed = choice.forwardSpeed;
        m_LateralSpeed = choice.lateralSpeed;
    }
    CAnimatedModel::Update(dt);
    UpdateWeapon(dt);
    // The shoot and jump requests last a single frame and are cleared after the model and weapon
    // updates have used them.
    m_ShootRequest = false;
    m_JumpRequest = false;
}
