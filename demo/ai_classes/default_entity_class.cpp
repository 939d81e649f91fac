/*
 * Builds a soldier's AI entity around its ISoldierBody and keeps the entity in step with the
 * soldier. The constructor sets the run gait, creates the attributes and fills the fixed ones from
 * the body's profile. Update copies the body's position, speed, horizontal direction, gun, health,
 * eye position and head direction into the entity. The body is not owned; without one, no
 * attributes are made and Update changes nothing.
 */
#include "demo/ai_classes/default_entity_class.h"

#include <cmath>

#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/vec3.h"
#include "demo/ai_classes/demo_class_registrations.h"
#include "demo/ai_classes/soldier_body.h"

namespace {

constexpr float kVisionDegrees = 90.0f;
constexpr float kVisionMetres = 60.0f;

template <class Attribute>
Attribute* Make(Tavo::CEntity& entity) {
    return static_cast<Attribute*>(entity.CreateAttribute(&Attribute::Descriptor()));
}

// Health is kept in whole points; the soldier's is truncated.
std::int32_t WholeHealth(float health) { return static_cast<std::int32_t>(health); }

}  // namespace

CDefaultEntityClass::CDefaultEntityClass(const char* name, ISoldierBody* body, void* hostData)
    : Tavo::CEntity(name, hostData), m_body(body) {
    // Without a name or body no attributes are made, so the lookups in Update find none.
    if (name == nullptr || body == nullptr) return;
    // Set before GetForwardSpeed is read, so the maximum speed is twice the run speed: a run speed
    // of 3 gives 6.
    body->SetGait(1);
    if (auto* maxSpeed = Make<Tavo::CEntityMaxSpeed>(*this)) maxSpeed->value = 2.0f * body->GetForwardSpeed();
    if (auto* width = Make<Tavo::CEntityWidth>(*this)) width->value = body->GetWidth();
    if (auto* height = Make<Tavo::CEntityHeight>(*this)) height->value = body->GetHeight();
    if (auto* vision = Make<Tavo::CEntityVisualAcuteness>(*this)) {
        vision->SetAngle(kVisionDegrees);
        vision->range = kVisionMetres * Tavo::GetOneMeter();
    }
    if (auto* health = Make<Tavo::CEntityHealth>(*this)) {
        // Health is truncated to whole points, so 99.7 becomes 99 in both values.
        health->current = health->initial = WholeHealth(body->GetHealth());
    }
    // These three attributes get their values in Update.
    Make<Tavo::CEntityGunPosition>(*this);
    Make<Tavo::CEntityEyePosition>(*this);
    Make<Tavo::CEntityHeadDirection>(*this);
}

const Tavo::CEntityDescriptor* CDefaultEntityClass::GetClass() const { return &DefaultEntityClassDescriptor(); }

bool CDefaultEntityClass::Update() {
    if (m_body == nullptr) return true;
    const float halfHeight = 0.5f * m_body->GetHeight();
    // The entity sits half the profile height above the body's position, and the eye position
    // below adds another half.
    position = Tavo::Vec3Add(m_body->GetPosition(), Tavo::CVec3(0.0f, halfHeight, 0.0f));
    float forward = m_body->GetForwardRequest();
    const float side = m_body->GetSideRequest();
    // For example, forward 0.6 and side 0.8 give the full gait speed. The speed is taken before
    // the zero case below, so a soldier with no requests reports 0.
    speed = m_body->GetForwardSpeed() * std::sqrt(forward * forward + side * side);
    // With no requests the direction falls back to the body's forward axis rather than a zero
    // vector.
    if (forward == 0.0f && side == 0.0f) forward = 1.0f;
    Tavo::CVec3 heading = Tavo::Vec3Add(Tavo::Vec3Scale(m_body->GetRightAxis(), side),
                                        Tavo::Vec3Scale(m_body->GetForwardAxis(), forward));
    // The vertical part is dropped so the direction and its angles stay horizontal.
    heading.y = 0.0f;
    direction = Tavo::Vec3Normalized(heading);
    angles = Tavo::DirectionToAngles(direction);
    if (auto* gun = Tavo::AttributeOf<Tavo::CEntityGunPosition>(this)) gun->SetValue(m_body->GetGunPosition());
    if (auto* health = Tavo::AttributeOf<Tavo::CEntityHealth>(this)) health->current = WholeHealth(m_body->GetHealth());
    if (auto* eye = Tavo::AttributeOf<Tavo::CEntityEyePosition>(this)) {
        eye->SetValue(Tavo::Vec3Add(position, Tavo::CVec3(0.0f, halfHeight, 0.0f)));
    }
    if (auto* head = Tavo::AttributeOf<Tavo::CEntityHeadDirection>(this)) {
        head->SetValue(Tavo::Vec3Normalized(m_body->GetHeadUp()));
    }
    return true;
}
