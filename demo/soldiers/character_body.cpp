/*
 * Implements the soldier body as a thin view over a character pointer. The request setters and
 * getters read and write the character's own fields directly, so a value set here is what its next
 * update sees. Position, axes, gun and head are read at call time from the character's frame
 * matrix, weapon frame and bone matrix. Each reader falls back to a fixed default (the origin,
 * world axes, the body position or zero size) when the frame, profile, weapon or bone is missing.
 */
#include "demo/soldiers/character_body.h"

#include "framework/characters/character.h"
#include "framework/characters/character_profile.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"

namespace {

Tavo::CVec3 ToAi(const QfVector3& v) { return Tavo::CVec3(v.x, v.y, v.z); }

// Null when the character has no frame; every frame-based getter branches on this to pick its
// default.
const QfMatrix* FrameMatrix(const CCharacter& character) {
    QfFrame* frame = character.GetFrame();
    return frame != nullptr ? QfFrameGetMatrix(frame) : nullptr;
}

}  // namespace

void CCharacterBody::SetGait(int gait) { m_Character->m_Gait = gait; }
int CCharacterBody::GetGait() const { return m_Character->m_Gait; }
void CCharacterBody::SetForwardRequest(float forward) { m_Character->m_Forward = forward; }
void CCharacterBody::SetSideRequest(float side) { m_Character->m_Side = side; }
void CCharacterBody::SetTurnRequest(float turn) { m_Character->m_Turn = turn; }
float CCharacterBody::GetForwardRequest() const { return m_Character->m_Forward; }
float CCharacterBody::GetSideRequest() const { return m_Character->m_Side; }
float CCharacterBody::GetTurnRequest() const { return m_Character->m_Turn; }
float CCharacterBody::GetForwardSpeed() const { return m_Character->GetForwardSpeed(); }

Tavo::CVec3 CCharacterBody::GetPosition() const {
    const QfMatrix* m = FrameMatrix(*m_Character);
    return m != nullptr ? ToAi(m->pos) : Tavo::CVec3();
}

Tavo::CVec3 CCharacterBody::GetForwardAxis() const {
    const QfMatrix* m = FrameMatrix(*m_Character);
    return m != nullptr ? ToAi(m->at) : Tavo::CVec3(0.0f, 0.0f, 1.0f);
}

Tavo::CVec3 CCharacterBody::GetRightAxis() const {
    const QfMatrix* m = FrameMatrix(*m_Character);
    return m != nullptr ? ToAi(m->right) : Tavo::CVec3(1.0f, 0.0f, 0.0f);
}

float CCharacterBody::GetHeight() const {
    return m_Character->m_Profile != nullptr ? m_Character->m_Profile->m_Height : 0.0f;
}

float CCharacterBody::GetWidth() const {
    return m_Character->m_Profile != nullptr ? m_Character->m_Profile->m_Width : 0.0f;
}

float CCharacterBody::GetHealth() const { return m_Character->m_Health; }

Tavo::CVec3 CCharacterBody::GetGunPosition() const {
    // Without a weapon GetWeaponFrame is not called, and the body position is answered instead.
    if (m_Character->m_Weapon == nullptr) return GetPosition();
    QfVector3 position{};
    // Only the position output is asked for; the other three outputs are passed as null.
    m_Character->GetWeaponFrame(&position, nullptr, nullptr, nullptr);
    return ToAi(position);
}

Tavo::CVec3 CCharacterBody::GetHeadUp() const {
    const QfMatrix* bone = m_Character->GetBoneMatrix(kHeadBone);
    return bone != nullptr ? ToAi(bone->up) : Tavo::CVec3(0.0f, 1.0f, 0.0f);
}

void CCharacterBody::SetAimTarget(const Tavo::CVec3& point) {
    const QfVector3 target{point.x, point.y, point.z};
    m_Character->SetAimTarget(&target);
}

void CCharacterBody::Shoot() { m_Character->Shoot(); }
