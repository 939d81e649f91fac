#include "tools/framework_view/scripted_soldiers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "framework/camera/camera.h"
#include "framework/characters/character.h"
#include "framework/characters/character_profile.h"
#include "framework/application/framework_globals.h"
#include "framework/doors/door.h"
#include "framework/input/input.h"
#include "framework/switches/switch.h"
#include "framework/weapon/spark_emitter.h"
#include "framework/world/game_world.h"
#include "graphics/core/frames/frame.h"
#include "graphics/shared/skel/win/skeleton_state.h"
#include "physics/body/body_obj.h"

namespace qfframeworkview {

namespace {

// The level's player start, a little above the floor (the sphere settles).
constexpr QfVector3 kPlayerStart{0.0f, 0.5f, -26.0f};
constexpr QfVector3 kTargetStart{0.0f, 0.5f, -8.0f};
// Frames of each phase of the script (33 ms each).
constexpr int kPhase = 30;

// The furniture walk: on the lift at its bottom point, the switch seen
// from 1.5 m in front of it, the yard 3.3 m south of the door and 0.6 m
// east of its middle.
constexpr QfVector3 kOnLift{15.2f, 0.7f, 21.2f};
constexpr QfVector3 kSwitchEye{12.45f, 1.5f, 19.0f};
constexpr QfVector3 kSwitchAt{13.95f, 1.5f, 19.0f};
constexpr QfVector3 kBeforeDoor{-13.4f, 0.5f, 7.0f};
constexpr int kPressOff = 10;
constexpr int kPressOn = 30;
constexpr int kStepOff = 70;
constexpr int kStepOffFrames = 40;
constexpr int kToDoor = 111;

CCharacter* MakeSoldier(const char* profile, const QfVector3& position, bool player) {
    auto* soldier = new CCharacter;
    soldier->m_PlayerControlled = player;
    if (!soldier->Setup(profile, &position)) {
        soldier->Release();
        delete soldier;
        return nullptr;
    }
    if (gWorld != nullptr) gWorld->AddModel(soldier);
    return soldier;
}

// Emitters of the hit ring drawing sparks now.
int LiveHitSparks() {
    int live = 0;
    for (const CSparkEmitter* e : gHitSparks) live += e != nullptr && e->m_Container != nullptr && e->IsLive() ? 1 : 0;
    return live;
}

void ReleaseSoldier(CCharacter*& soldier) {
    if (soldier == nullptr) return;
    if (gWorld != nullptr) gWorld->RemoveModel(soldier);
    soldier->Release();
    delete soldier;
    soldier = nullptr;
}

}  // namespace

bool CScriptedSoldiers::Create(bool furnitureWalk) {
    m_FurnitureWalk = furnitureWalk;
    if (furnitureWalk) {
        if (FindCharacterProfile("BlueSoldier") == nullptr) return false;
        m_Player = MakeSoldier("BlueSoldier", kOnLift, true);
        return m_Player != nullptr;
    }
    if (FindCharacterProfile("BlueSoldier") == nullptr || FindCharacterProfile("RedSoldier") == nullptr) return false;
    m_Player = MakeSoldier("BlueSoldier", kPlayerStart, true);
    m_Target = MakeSoldier("RedSoldier", kTargetStart, false);
    if (m_Player == nullptr || m_Target == nullptr) {
        Release();
        return false;
    }
    // The camera follows the user's soldier in its Follow and FPS modes.
    if (gCamera != nullptr) gCamera->SetTarget(m_Player);
    return true;
}

void CScriptedSoldiers::Update(int frame, float step) {
    if (m_Player == nullptr) return;
    CInput* input = CInput::GetInstance();
    input->m_Forward = 0.0f;
    input->m_Side = 0.0f;
    input->m_Turn = 0.0f;
    input->m_Run = 0;
    input->m_Aim = 0;
    input->m_Fire = 0;
    m_Player->m_PlayerControlled = true;
    if (m_FurnitureWalk) {
        UpdateFurnitureWalk(frame, step);
    } else {
        UpdateShooting(frame, step);
    }
    UpdateSparks(step);
}

void CScriptedSoldiers::UpdateShooting(int frame, float step) {
    CInput* input = CInput::GetInstance();
    const int phase = frame / kPhase;
    switch (phase) {
    case 0: input->m_Forward = 1.0f; break;  // walk
    case 1:                                   // run
        input->m_Forward = 1.0f;
        input->m_Run = 1;
        break;
    case 2: input->m_Side = 1.0f; break;  // strafe
    case 3:                                // crouch and aim (no key crouches: the script sets the gait)
        m_Player->m_PlayerControlled = false;
        m_Player->m_Gait = kGaitCrouchAim;
        m_Player->m_Forward = 0.0f;
        m_Player->m_Side = 0.0f;
        m_Player->m_Turn = 0.0f;
        break;
    default:  // stand, aim at the target's chest and fire
        input->m_Aim = 1;
        input->m_Fire = 1;
        break;
    }
    if (m_Target != nullptr && m_Target->GetFrame() != nullptr) {
        QfVector3 chest = m_Target->GetFrame()->modelling.pos;
        chest.y += 1.0f;
        m_Player->m_AimTarget = chest;
        if (!m_Player->m_PlayerControlled) m_Player->SetAimTarget(&chest);
    }
    m_Player->Update(step);
    if (m_Target != nullptr) {
        m_Target->m_Gait = kGaitWalk;
        m_Target->Update(step);
    }
    if (std::getenv("QF_SOLDIER_TRACE") != nullptr && m_Player->GetFrame() != nullptr) {
        const QfVector3& p = m_Player->GetFrame()->modelling.pos;
        std::printf("frame %d gait %d pos %.2f %.2f %.2f speed %.2f target health %.1f hit sparks %d\n", frame,
                    m_Player->m_Gait, p.x, p.y, p.z, m_Player->m_ForwardSpeed,
                    m_Target != nullptr ? m_Target->m_Health : -1.0f, LiveHitSparks());
    }
}

// The furniture walk, frame by frame (33 ms each).
void CScriptedSoldiers::UpdateFurnitureWalk(int frame, float step) {
    CInput* input = CInput::GetInstance();
    // The switch is pressed through the world's own path: the camera looks
    // at it from in front, the pointer in the middle of the picture, the
    // left button held for three frames (one toggle).
    const bool pressing = (frame >= kPressOff && frame < kPressOff + 3) || (frame >= kPressOn && frame < kPressOn + 3);
    if (pressing && gCamera != nullptr) {
        gCamera->LookAt(&kSwitchEye, &kSwitchAt);
        QfFrameSyncDirty();
        input->m_PointerX = static_cast<float>(gSkel.clientWidth) * 0.5f;
        input->m_PointerY = static_cast<float>(gSkel.clientHeight) * 0.5f;
    }
    input->m_LeftButton = pressing ? 1 : 0;
    if (frame >= kStepOff && frame < kStepOff + kStepOffFrames) input->m_Side = 1.0f;  // off the lift, east
    if (frame == kToDoor) m_Player->SetPosition(&kBeforeDoor);
    if (frame > kToDoor) input->m_Forward = 1.0f;  // north through the doorway
    m_Player->Update(step);
    if (std::getenv("QF_SOLDIER_TRACE") != nullptr && m_Player->GetFrame() != nullptr) {
        const QfVector3& p = m_Player->GetFrame()->modelling.pos;
        const bool on = gWorld != nullptr && gWorld->GetSwitchCount() > 0 && gWorld->GetSwitch(0)->IsOn();
        // How far the door's wider-open leaf stands from closed, in degrees.
        float open = 0.0f;
        for (int leaf = 0; gWorld != nullptr && gWorld->GetDoorCount() > 0 && leaf < 2; ++leaf) {
            const QfpBodyObj* body = gWorld->GetDoor(0)->GetLeaf(leaf);
            if (body == nullptr) continue;
            const QfMatrix* m = body->object.parts[0].frame;
            open = std::fmax(open, std::atan2(std::fabs(m->right.z), std::fabs(m->right.x)) * 57.29578f);
        }
        std::printf("frame %d pos %.2f %.2f %.2f switch %d door %.0f\n", frame, p.x, p.y, p.z, on ? 1 : 0, open);
    }
}

void CScriptedSoldiers::RenderBullets() {
    if (m_Player != nullptr) m_Player->RenderBullets();
    if (m_Target != nullptr) m_Target->RenderBullets();
    RenderSparks();
}

void CScriptedSoldiers::Release() {
    ReleaseSoldier(m_Player);
    ReleaseSoldier(m_Target);
    ReleaseSparks();
}

}  // namespace qfframeworkview
