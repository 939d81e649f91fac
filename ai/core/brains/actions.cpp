/*
 * Defines the ten engine actions through one macro. Each gets a file-local creator and a
 * descriptor registered under the class name, and GetClass and Descriptor return that descriptor.
 * Its CopyFrom takes fields only from an action of the same class and then marks itself set. The
 * creator ignores the set it is given.
 */
#include "ai/core/brains/action.h"

namespace Tavo {

// Each action registers itself and copies its values from another action of
// its own class, marking itself set.
#define TAVO_DEFINE_ACTION(Name, CopyValues)                                            \
    namespace {                                                                         \
    CAction* Create##Name(CActionClass*) { return new Name(); }                         \
    const CActionDescriptor g##Name##Descriptor(#Name, Create##Name);                  \
    }                                                                                   \
    const CActionDescriptor& Name::Descriptor() { return g##Name##Descriptor; }         \
    const CActionDescriptor* Name::GetClass() const { return &g##Name##Descriptor; }    \
    void Name::CopyFrom(const CAction& other) {                                         \
        if (!SameClass(other)) return;                                                  \
        const Name& source = static_cast<const Name&>(other);                           \
        CopyValues;                                                                     \
        SetFlag(true);                                                                  \
    }

// CopyFrom from another class returns before any field is touched, so the values and the set flag
// stay unchanged. Paired fields such as pitch and heading are always copied together.
TAVO_DEFINE_ACTION(CActionShoot, direction = source.direction; fire = source.fire)
TAVO_DEFINE_ACTION(CActionJump, jump = source.jump)
TAVO_DEFINE_ACTION(CActionCrouch, crouch = source.crouch)
TAVO_DEFINE_ACTION(CActionActivate, activate = source.activate)
TAVO_DEFINE_ACTION(CActionRotate, heading = source.heading)
TAVO_DEFINE_ACTION(CActionSpeed, speed = source.speed)
TAVO_DEFINE_ACTION(CActionAcceleration, acceleration = source.acceleration)
TAVO_DEFINE_ACTION(CActionSteering, steering = source.steering)
TAVO_DEFINE_ACTION(CActionHeadRotate, pitch = source.pitch; heading = source.heading)
TAVO_DEFINE_ACTION(CActionTorsoRotate, pitch = source.pitch; heading = source.heading)

#undef TAVO_DEFINE_ACTION

}  // namespace Tavo
