// ai/core/entities/ holds entities, their attributes and callbacks, and teams.
//
// Entity attributes: how an entity's body and senses look to the agents
// (eye and gun positions, head direction, size, speed, health, team side,
// vision, hearing). One slot per registered attribute class.
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"
#include "ai/core/classes/descriptors.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CEntity;

class CEntityAttribute : public CBaseObject {
public:
    virtual void CopyFrom(const CEntityAttribute& other) = 0;
    virtual const CAttributeDescriptor* GetClass() const = 0;
};

class CVectorAttribute : public CEntityAttribute {
public:
    CVec3 GetValue() const { return m_value; }
    void SetValue(const CVec3& value) { m_value = value; }
    void CopyFrom(const CEntityAttribute& other) override;

private:
    CVec3 m_value;
};

class CScalarAttribute : public CEntityAttribute {
public:
    explicit CScalarAttribute(float value) : value(value) {}
    void CopyFrom(const CEntityAttribute& other) override;
    float value;
};

#define TAVO_DECLARE_ATTRIBUTE(Name, Base, ...)                          \
    class Name : public Base {                                           \
    public:                                                              \
        __VA_ARGS__                                                      \
        const CAttributeDescriptor* GetClass() const override;           \
        static const CAttributeDescriptor& Descriptor();                 \
    }

TAVO_DECLARE_ATTRIBUTE(CEntityEyePosition, CVectorAttribute);
TAVO_DECLARE_ATTRIBUTE(CEntityGunPosition, CVectorAttribute);
TAVO_DECLARE_ATTRIBUTE(CEntityKneePosition, CVectorAttribute);
TAVO_DECLARE_ATTRIBUTE(CEntityHeadDirection, CVectorAttribute);
// Defaults scale with the current world's OneMeter (0 without a world).
TAVO_DECLARE_ATTRIBUTE(CEntityMaxSpeed, CScalarAttribute, CEntityMaxSpeed(););
TAVO_DECLARE_ATTRIBUTE(CEntityHeight, CScalarAttribute, CEntityHeight(););
TAVO_DECLARE_ATTRIBUTE(CEntityWidth, CScalarAttribute, CEntityWidth(););
TAVO_DECLARE_ATTRIBUTE(CEntityTeamSide, CEntityAttribute,
                       std::int32_t value = -1;
                       void CopyFrom(const CEntityAttribute& other) override;);
TAVO_DECLARE_ATTRIBUTE(CEntityHealth, CEntityAttribute,
                       std::int32_t current = 0; std::int32_t initial = 0;
                       void CopyFrom(const CEntityAttribute& other) override;);
TAVO_DECLARE_ATTRIBUTE(CEntityHearingAcuteness, CEntityAttribute,
                       float value = 0.0f;
                       void CopyFrom(const CEntityAttribute& other) override;);
TAVO_DECLARE_ATTRIBUTE(CEntityVisualAcuteness, CEntityAttribute,
                       CEntityVisualAcuteness();
                       // Negative or NaN becomes 0, above 360 becomes 360.
                       void SetAngle(float degrees);
                       float GetAngle() const { return m_angle; }
                       void CopyFrom(const CEntityAttribute& other) override;
                       float range;
                   private:
                       float m_angle = 60.0f;
                   public:);

#undef TAVO_DECLARE_ATTRIBUTE

// The entity's attribute of that class, or null.
template <class Attribute>
Attribute* AttributeOf(const CEntity* entity);

// Where the entity looks from: its CEntityEyePosition, else its position.
CVec3 EyePositionOf(const CEntity* entity);

// Whether the entity sees the point: apex at its eye (else its position),
// axis along its head direction (else its direction), half-angle of its
// vision (180 without one), no range limit.
bool IsPointInVisionCone(const CVec3& point, const CEntity* entity);

}  // namespace Tavo

#include "ai/core/entities/entity.h"

template <class Attribute>
Attribute* Tavo::AttributeOf(const CEntity* entity) {
    return entity != nullptr ? static_cast<Attribute*>(entity->GetAttribute(&Attribute::Descriptor())) : nullptr;
}
