// ai/core/brains/ holds brains, agents, actions, services, constraints and the
// path-finder interface.
//
// Actions and action sets: agents express their decisions as actions, the
// brain copies the chosen agent's set, and the world hands the brain's set to
// the host through CActionClass::Apply. One slot per registered action class.
#pragma once

#include <cstdint>

#include "ai/core/classes/base_object.h"
#include "ai/core/classes/descriptors.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CEntity;

class CAction : public CBaseObject {
public:
    virtual void CopyFrom(const CAction& other) = 0;
    virtual const CActionDescriptor* GetClass() const = 0;

    bool IsSet() const { return m_set != 0; }
    void SetFlag(bool set) { m_set = set ? 1 : 0; }

protected:
    // Copies happen only between actions of the same class.
    bool SameClass(const CAction& other) const { return other.GetClass() == GetClass(); }

private:
    std::int32_t m_set = 0;
};

class CActionClass : public CBaseObject {
public:
    // Sizes the slot array by the action family's count at this moment.
    CActionClass();
    ~CActionClass() override;
    CActionClass(const CActionClass&) = delete;
    CActionClass& operator=(const CActionClass&) = delete;

    // For every action set in the other set, this set's action of that slot
    // copies it and is marked set; the others keep their state.
    virtual void CopyFrom(const CActionClass& other);
    virtual const CActionClassDescriptor* GetClass() const = 0;
    virtual void Apply(CEntity* entity) = 0;

    CAction* GetAction(const CActionDescriptor* descriptor) const;
    // Null when the slot is out of range or there is no creator.
    CAction* CreateAction(const CActionDescriptor* descriptor);
    void ClearActions();
    int GetActionCount() const { return m_count; }

private:
    int m_count = 0;
    CAction** m_actions = nullptr;
};

// The ten actions of the engine.
#define TAVO_DECLARE_ACTION(Name, Fields)                                  \
    class Name : public CAction {                                          \
    public:                                                                \
        Fields                                                             \
        void CopyFrom(const CAction& other) override;                      \
        const CActionDescriptor* GetClass() const override;                \
        static const CActionDescriptor& Descriptor();                      \
    }

TAVO_DECLARE_ACTION(CActionShoot, CVec3 direction; std::int32_t fire = 0;);
TAVO_DECLARE_ACTION(CActionJump, std::int32_t jump = 0;);
TAVO_DECLARE_ACTION(CActionCrouch, std::int32_t crouch = 0;);
TAVO_DECLARE_ACTION(CActionActivate, std::int32_t activate = 0;);
TAVO_DECLARE_ACTION(CActionRotate, float heading = 0.0f;);
TAVO_DECLARE_ACTION(CActionSpeed, float speed = 0.0f;);
TAVO_DECLARE_ACTION(CActionAcceleration, float acceleration = 0.0f;);
TAVO_DECLARE_ACTION(CActionSteering, float steering = 0.0f;);
TAVO_DECLARE_ACTION(CActionHeadRotate, float pitch = 0.0f; float heading = 0.0f;);
TAVO_DECLARE_ACTION(CActionTorsoRotate, float pitch = 0.0f; float heading = 0.0f;);

#undef TAVO_DECLARE_ACTION

// True when the ten actions and ten of the attributes got registry slots.
bool CheckActionsRegistered();

}  // namespace Tavo
