/*
 * Defines the built-in entity attribute classes and the queries that read them. A macro gives each
 * class a creator and one static descriptor. Descriptor and GetClass return that same object, so
 * every CopyFrom compares descriptors by identity and does nothing across classes, even between
 * two vector attributes such as the eye and gun positions. Size and vision defaults are multiples
 * of OneMeter, read when the attribute is constructed. CheckActionsRegistered reports whether the
 * listed action and attribute classes are all registered.
 */
#include "ai/core/brains/action.h"
#include "ai/core/engine/engine.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"

namespace Tavo {

// Each use adds a creator, which ignores the entity passed to it, and a descriptor built from the
// class name as a string, e.g. "CEntityHeight".
#define TAVO_DEFINE_ATTRIBUTE(Name)                                                          \
    namespace {                                                                              \
    CEntityAttribute* Create##Name(CEntity*) { return new Name(); }                          \
    const CAttributeDescriptor g##Name##Descriptor(#Name, Create##Name);                    \
    }                                                                                        \
    const CAttributeDescriptor& Name::Descriptor() { return g##Name##Descriptor; }           \
    const CAttributeDescriptor* Name::GetClass() const { return &g##Name##Descriptor; }

TAVO_DEFINE_ATTRIBUTE(CEntityEyePosition)
TAVO_DEFINE_ATTRIBUTE(CEntityGunPosition)
TAVO_DEFINE_ATTRIBUTE(CEntityKneePosition)
TAVO_DEFINE_ATTRIBUTE(CEntityHeadDirection)
TAVO_DEFINE_ATTRIBUTE(CEntityMaxSpeed)
TAVO_DEFINE_ATTRIBUTE(CEntityHeight)
TAVO_DEFINE_ATTRIBUTE(CEntityWidth)
TAVO_DEFINE_ATTRIBUTE(CEntityTeamSide)
TAVO_DEFINE_ATTRIBUTE(CEntityHealth)
TAVO_DEFINE_ATTRIBUTE(CEntityHearingAcuteness)
TAVO_DEFINE_ATTRIBUTE(CEntityVisualAcuteness)

#undef TAVO_DEFINE_ATTRIBUTE

void CVectorAttribute::CopyFrom(const CEntityAttribute& other) {
    if (other.GetClass() == GetClass()) m_value = static_cast<const CVectorAttribute&>(other).m_value;
}

void CScalarAttribute::CopyFrom(const CEntityAttribute& other) {
    if (other.GetClass() == GetClass()) value = static_cast<const CScalarAttribute&>(other).value;
}

// With OneMeter 100, these give a max speed of 50, a height of 180 and a width of 70.
CEntityMaxSpeed::CEntityMaxSpeed() : CScalarAttribute(0.5f * GetOneMeter()) {}
CEntityHeight::CEntityHeight() : CScalarAttribute(1.8f * GetOneMeter()) {}
CEntityWidth::CEntityWidth() : CScalarAttribute(0.7f * GetOneMeter()) {}

void CEntityTeamSide::CopyFrom(const CEntityAttribute& other) {
    if (other.GetClass() == GetClass()) value = static_cast<const CEntityTeamSide&>(other).value;
}

void CEntityHealth::CopyFrom(const CEntityAttribute& other) {
    if (other.GetClass() != GetClass()) return;
    const auto& source = static_cast<const CEntityHealth&>(other);
    current = source.current;
    initial = source.initial;
}

void CEntityHearingAcuteness::CopyFrom(const CEntityAttribute& other) {
    if (other.GetClass() != GetClass()) return;
    const float v = static_cast<const CEntityHearingAcuteness&>(other).value;
    // A negative source value becomes 0; other values, NaN included, copy through unchanged.
    value = v < 0.0f ? 0.0f : v;
}

// The default range is 100 OneMeters, e.g. 10000 with OneMeter 100; the angle keeps its 60-degree
// initialiser.
CEntityVisualAcuteness::CEntityVisualAcuteness() : range(100.0f * GetOneMeter()) {}

void CEntityVisualAcuteness::SetAngle(float degrees) {
    // Written as a negated >= so that NaN, for which every comparison is false, is caught as well.
    if (!(degrees >= 0.0f)) degrees = 0.0f;  // negative or NaN
    if (degrees > 360.0f) degrees = 360.0f;
    m_angle = degrees;
}

void CEntityVisualAcuteness::CopyFrom(const CEntityAttribute& other) {
    if (other.GetClass() != GetClass()) return;
    const auto& source = static_cast<const CEntityVisualAcuteness&>(other);
    // The range is clamped at 0 and the angle goes through SetAngle, so copied values obey the
    // same limits as set ones.
    range = source.range < 0.0f ? 0.0f : source.range;
    SetAngle(source.m_angle);
}

CVec3 EyePositionOf(const CEntity* entity) {
    const auto* eye = AttributeOf<CEntityEyePosition>(entity);
    return eye != nullptr ? eye->GetValue() : entity->GetPosition();
}

bool IsPointInVisionCone(const CVec3& point, const CEntity* entity) {
    if (entity == nullptr) return false;
    // Starts from the entity's position, its direction and a 180-degree half-angle; each attribute
    // present overrides one of them.
    CVec3 apex = entity->GetPosition();
    CVec3 axis = entity->GetDirection();
    float halfAngle = 180.0f;
    if (auto* eye = static_cast<const CEntityEyePosition*>(
            entity->GetAttribute(&CEntityEyePosition::Descriptor()))) {
        apex = eye->GetValue();
    }
    if (auto* head = static_cast<const CEntityHeadDirection*>(
            entity->GetAttribute(&CEntityHeadDirection::Descriptor()))) {
        axis = head->GetValue();
    }
    if (auto* vision = static_cast<const CEntityVisualAcuteness*>(
            entity->GetAttribute(&CEntityVisualAcuteness::Descriptor()))) {
        // The vision angle is used directly as the half-angle, so the default of 60 gives a cone
        // 120 degrees across.
        halfAngle = vision->GetAngle();
    }
    return IsInRangeAndCone(point, apex, axis, halfAngle, -1.0f);
}

bool CheckActionsRegistered() {
    // Ten action classes and ten attribute classes; CEntityHealth is not among them.
    const CClassDescriptor* const required[] = {
        &CActionAcceleration::Descriptor(), &CActionActivate::Descriptor(),
        &CActionCrouch::Descriptor(),       &CActionHeadRotate::Descriptor(),
        &CActionTorsoRotate::Descriptor(),  &CActionJump::Descriptor(),
        &CActionRotate::Descriptor(),       &CActionShoot::Descriptor(),
        &CActionSpeed::Descriptor(),        &CActionSteering::Descriptor(),
        &CEntityEyePosition::Descriptor(),  &CEntityHeadDirection::Descriptor(),
        &CEntityGunPosition::Descriptor(),  &CEntityHearingAcuteness::Descriptor(),
        &CEntityHeight::Descriptor(),       &CEntityKneePosition::Descriptor(),
        &CEntityMaxSpeed::Descriptor(),     &CEntityTeamSide::Descriptor(),
        &CEntityVisualAcuteness::Descriptor(), &CEntityWidth::Descriptor()};
    for (const CClassDescriptor* d : required) {
        // Stops at the first class that is not registered.
        if (!IsRegistered(d)) return false;
    }
    return true;
}

}  // namespace Tavo
