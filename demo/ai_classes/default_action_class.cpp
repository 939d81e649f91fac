/*
 * Turns the five actions of a soldier's brain into requests on its ISoldierBody. Apply chooses a
 * case by r, the asked speed over twice the run speed. At r = 0 the soldier stands: it turns
 * towards the rotate heading, or, with a shot, turns in place or aims and fires. At r of 0.5 or
 * more without a torso action it runs. Otherwise it walks, and a set torso action turns the body
 * towards it and steers the legs relative to it. m_turning carries a turn in place from one call
 * to the next.
 */
#include "demo/ai_classes/default_action_class.h"

#include <algorithm>
#include <cmath>

#include "ai/core/engine/engine.h"
#include "ai/core/engine/vec3.h"
#include "demo/ai_classes/default_entity_class.h"
#include "demo/ai_classes/demo_class_registrations.h"
#include "demo/ai_classes/soldier_body.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// Facing a shot within this many degrees, a standing soldier fires; beyond
// it turns in place, and once turning goes on until within kAimedDegrees.
constexpr float kTurnInPlaceDegrees = 45.0f;
// The narrower bound ends a turn in place, and the gap up to 45 degrees keeps a soldier near the
// limit from switching between turning and firing.
constexpr float kAimedDegrees = 5.0f;
constexpr float kAimMetres = 100.0f;

// Creates the action through its descriptor and marks it set; a failed creation gives null, and
// Apply then does nothing.
template <class Action>
Action* MakeAction(Tavo::CActionClass& set) {
    auto* action = static_cast<Action*>(set.CreateAction(&Action::Descriptor()));
    if (action != nullptr) action->SetFlag(true);
    return action;
}

float YawOf(const Tavo::CVec3& direction) { return Tavo::DirectionToAngles(direction).y; }

}  // namespace

// With the gains 0.1, 0.05 and 1/30 used below, the request saturates at errors of 40, 80 and 120
// degrees: an error of 90 x 0.1 gives 9, clamped to 4.
float ClampTurn(float x) { return std::clamp(x, -4.0f, 4.0f); }

CDefaultActionClass::CDefaultActionClass()
    : m_speed(MakeAction<Tavo::CActionSpeed>(*this)),
      m_rotate(MakeAction<Tavo::CActionRotate>(*this)),
      m_torso(MakeAction<Tavo::CActionTorsoRotate>(*this)),
      m_shoot(MakeAction<Tavo::CActionShoot>(*this)),
      m_crouch(MakeAction<Tavo::CActionCrouch>(*this)) {}

const Tavo::CActionClassDescriptor* CDefaultActionClass::GetClass() const { return &DefaultActionClassDescriptor(); }

Tavo::CActionClass* CDefaultActionClass::Create() { return new CDefaultActionClass(); }

void CDefaultActionClass::Aim(const Tavo::CEntity& entity, ISoldierBody& body, const Tavo::CActionShoot& shoot) const {
    const Tavo::CVec3 target =
        Tavo::Vec3Add(entity.GetPosition(), Tavo::Vec3Scale(shoot.direction, kAimMetres * Tavo::GetOneMeter()));
    body.SetAimTarget(target);
    if (shoot.fire != 0) body.Shoot();
}

void CDefaultActionClass::Apply(Tavo::CEntity* entity) {
    // The class is checked by descriptor address before the static cast below.
    if (entity == nullptr || entity->GetClass() != &DefaultEntityClassDescriptor()) return;
    ISoldierBody* body = static_cast<CDefaultEntityClass*>(entity)->GetBody();
    if (body == nullptr || m_speed == nullptr || m_rotate == nullptr || m_torso == nullptr || m_shoot == nullptr ||
        m_crouch == nullptr) {
        return;
    }
    // An unset speed counts as 0 and an unset rotate as the current heading, so neither asks for
    // movement or turning.
    const float s = m_speed->IsSet() ? m_speed->speed : 0.0f;
    const float heading = entity->GetAngles().y;
    const float h = m_rotate->IsSet() ? m_rotate->heading : heading;
    const bool torso = m_torso->IsSet();
    const bool shoot = m_shoot->IsSet();
    // Run gait first, so that GetForwardSpeed answers the run speed that scales r.
    body->SetGait(1);
    // A profile without a run speed cannot move: its soldier stands.
    const float run = body->GetForwardSpeed();
    // For example, a run speed of 3 with s = 3 gives r = 0.5, the run case, and s = 1.5 gives
    // 0.25, a walk.
    const float r = run > 0.0f ? s / (2.0f * run) : 0.0f;

    if (r == 0.0f) {
        if (!shoot) {
            body->SetGait(0);
            body->SetForwardRequest(0.0f);
            body->SetSideRequest(0.0f);
            body->SetTurnRequest(ClampTurn(Tavo::WrapAngle180(h - heading) * 0.1f));
            return;
        }
        const float y = YawOf(m_shoot->direction);
        const float d = std::fabs(Tavo::WrapAngle180(y - heading));
        bool turnInPlace;
        // A turn starts only beyond 45 degrees and, once started, lasts until the error drops
        // below 5. An error of 20 degrees fires from rest but keeps a turn going.
        if (m_turning) {
            if (d < kAimedDegrees) m_turning = false;
            turnInPlace = m_turning && d > kAimedDegrees;
        } else {
            turnInPlace = d > kTurnInPlaceDegrees;
        }
        if (turnInPlace) {
            body->SetGait(2);
            // The gain is about 1/30: a 30 degree error asks for turn 1, which is 200 degrees per
            // second.
            body->SetTurnRequest(ClampTurn(Tavo::WrapAngle180(y - heading) * 0.0333333f));
            body->SetForwardRequest(0.0f);
            body->SetSideRequest(0.0f);
            m_turning = true;
            return;
        }
        body->SetGait(m_crouch->IsSet() && m_crouch->crouch != 0 ? 3 : 4);
        Aim(*entity, *body, *m_shoot);
        return;
    }
    // Running passes on no aim and no fire.
    if (r >= 0.5f && !torso) {
        body->SetGait(1);
        body->SetForwardRequest(0.5f);
        body->SetSideRequest(0.0f);
        body->SetTurnRequest(ClampTurn(Tavo::WrapAngle180(h - heading) * 0.1f));
        return;
    }
    body->SetGait(0);
    if (!torso) {
        body->SetForwardRequest(0.75f);
        body->SetSideRequest(0.0f);
        body->SetTurnRequest(ClampTurn(Tavo::WrapAngle180(h - heading) * 0.05f));
        return;
    }
    // The body follows the torso; the legs move towards the heading
    // relative to the torso.
    const float t = m_torso->heading;
    body->SetTurnRequest(ClampTurn(Tavo::WrapAngle180(t - YawOf(body->GetForwardAxis())) * 0.1f));
    // a is the heading relative to the torso, in radians. h equal to t gives forward 2 and side 0;
    // h at 90 degrees from t gives forward 0 and side 2.
    const float a = Tavo::WrapAngle180(h - t) * kPi / 180.0f;
    body->SetForwardRequest(2.0f * std::cos(a));
    body->SetSideRequest(2.0f * std::sin(a));
    // A shoot action without fire leaves the plain walk unchanged.
    if (shoot && m_shoot->fire != 0) {
        body->SetGait(2);
        Aim(*entity, *body, *m_shoot);
    }
}
