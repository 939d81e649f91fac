/*
 * Builds a lift from its XML attributes, can bind it to a switch, and makes its physics platform
 * with a fixed joint to a static null anchor. Each update drives a four-state machine. While
 * moving, Update shifts the joint's attachment point m_Position along m_Direction and wakes the
 * body, so the solver pulls the platform along. m_Travelled measures the distance from p1 and
 * makes the lift turn at 0 and at m_Height. GetCurrentVelocity gives riders the platform's speed
 * through the lift seam, and Release undoes what CreatePlatform made.
 */
#include "framework/lifts/lift.h"

#include <cmath>
#include <cstdio>

#include "framework/application/framework_globals.h"
#include "framework/models/model.h"
#include "framework/physics/body_model.h"
#include "framework/physics/physics_bridge.h"
#include "framework/physics/physics_manager.h"
#include "framework/switches/switch.h"
#include "framework/world/game_world.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "physics/body/body_def.h"
#include "physics/body/body_obj.h"
#include "physics/body/body_std.h"
#include "physics/context/context.h"
#include "physics/context/joint.h"
#include "physics/context/mgr.h"
#include "physics/volume/volume.h"
#include "physics/volume/volume_null.h"

namespace {

constexpr char kLiftModel[] = "models/lift.qfm";
constexpr float kLiftFriction = 1.0f;
constexpr float kLiftRestitution = 0.5f;

QfVector3 Sub(const QfVector3& a, const QfVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

// Only leaves the lift seam; the joint, body, anchor and model are freed by Release, not here.
CLift::~CLift() {
    if (m_Registered) UnregisterLiftPlatform(this);
}

bool CLift::StartElement(const char*, const char** attributes) {
    static const char* const kPrefixes[4] = {"p1", "p2", "pw1", "pw2"};
    QfVector3* points[4] = {&m_P1, &m_P2, &m_Pw1, &m_Pw2};
    for (int i = 0; i < 4; ++i) {
        if (!ReadPointAttributes("Lift", attributes, 3 * i, kPrefixes[i], points[i])) return false;
    }
    // The pair at index 12 comes after the twelve coordinates.
    const char** bound = AttributePair(attributes, 12);
    if (bound != nullptr && NameEquals(bound[0], "switch") && bound[1] != nullptr && gWorld != nullptr) {
        // The last registered switch of that name wins; none leaves the
        // lift free-running, which is a warning: the game plays on.
        for (int i = 0; i < gWorld->GetSwitchCount(); ++i) {
            CSwitch* candidate = gWorld->GetSwitch(i);
            // The loop keeps going after a match, so a later switch with the same name replaces an
            // earlier one.
            if (NameEquals(candidate->GetName(), bound[1])) m_Switch = candidate;
        }
        if (m_Switch == nullptr) {
            char text[200];
            // The name is cut at 64 characters so the message fits in the 200-byte buffer.
            std::snprintf(text, sizeof text,
                          "'%.64s' is no switch named before this lift.\nPlease update your XML file", bound[1]);
            SkelWarning(text);
        }
    }
    // The lift starts at p1 with m_Travelled 0 in state kMovingUp, so it first heads for p2
    // without waiting.
    m_Position = m_P1;
    const QfVector3 d = Sub(m_P2, m_P1);
    // For example, p1 (0,0,0) and p2 (0,6,0) give a height of 6 and a direction of (0,1,0); at
    // kLiftSpeed 2 the trip takes 3 seconds.
    m_Height = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Equal ends: a lift that never moves anywhere (its direction zero).
    m_Direction = m_Height > 0.0f ? QfVector3{d.x / m_Height, d.y / m_Height, d.z / m_Height} : QfVector3{0, 0, 0};
    CreatePlatform();
    return true;
}

bool CLift::CreatePlatform() {
    QfpContext* context = gWorld != nullptr ? gWorld->GetPhysicsContext() : nullptr;
    // A lift that already has a platform answers false without making a second one.
    if (context == nullptr || m_Platform != nullptr) return false;
    QfpBodyDef* bodyDef = CreateBoxBodyDef(kLiftHalfSize.x, kLiftHalfSize.y, kLiftHalfSize.z, kLiftMass,
                                           kLiftFriction, kLiftRestitution);
    QfpBodyObj* body = bodyDef != nullptr ? QfpBodyObjCreate(bodyDef) : nullptr;
    // The definition is released once the body is made from it, and also when making the body
    // fails.
    if (bodyDef != nullptr) QfpBodyDefRelease(bodyDef);
    if (body == nullptr) return false;
    // The model joins the game world, the body the physics world.
    m_Platform = CreateBodyModel(nullptr, kLiftModel, body, true);
    if (m_Platform == nullptr) return false;
    // m_Body is the object embedded in the body, which is the form the manager calls take.
    m_Body = &body->object;
    SetBodyPosition(body, m_P1.x, m_P1.y, m_P1.z);

    QfpMgr* manager = QfpContextGetMgr(context);
    m_Anchor = QfpNullCreate();
    QfpJointDef* jointDef = m_Anchor != nullptr ? QfpJointDefCreate() : nullptr;
    if (jointDef != nullptr) {
        QfpJointDefSetAxisMask(jointDef, qfpJOINTFIXED);
        const QfVector3 origin{0.0f, 0.0f, 0.0f};
        // Attachment 1, the point Update moves, starts at p1 in the world; attachment 0 sits at
        // the platform body's origin.
        QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(jointDef, 1), &m_P1);
        QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(jointDef, 0), &origin);
        const QfpRef platformEnd{m_Body, 0};
        const QfpRef anchorEnd{m_Anchor, qfpREFSTATIC};
        m_Joint = QfpJointCreate(manager, jointDef, &anchorEnd, &platformEnd);
        QfpJointDefRelease(jointDef);
        // A joint the manager cannot take is destroyed, and the message about no joint room
        // follows.
        if (m_Joint != nullptr && QfpMgrAddJoint(manager, m_Joint, -1) == nullptr) {
            QfpJointDestroy(m_Joint);
            m_Joint = nullptr;
        }
        if (m_Joint == nullptr) ShowNoJointRoom();
    }
    // The lift joins the seam even when the joint failed, and then answers false.
    m_Registered = RegisterLiftPlatform(this);
    return m_Joint != nullptr;
}

void CLift::Update(float dt) {
    // An off switch freezes every state, including the wait timers.
    if (m_Switch != nullptr && !m_Switch->IsOn()) return;
    const float step = kLiftSpeed * dt;
    switch (m_State) {
    case kWaitBottom:
        m_Timer += dt;
        // When the lift arrives at an end the timer is reset, so each wait counts from that
        // moment.
        if (m_Timer > m_BottomWait) m_State = kMovingUp;
        return;
    case kWaitTop:
        m_Timer += dt;
        if (m_Timer > m_TopWait) m_State = kMovingDown;
        return;
    case kMovingUp:
        if (m_Joint == nullptr) return;
        m_Position = QfVector3{m_Position.x + m_Direction.x * step, m_Position.y + m_Direction.y * step,
                               m_Position.z + m_Direction.z * step};
        m_Travelled += step;
        // m_Travelled is clamped but m_Position is not. With a height of 5.5 and a step of 1, the
        // point ends 0.5 past p2, and the six steps down bring it back to p1.
        if (m_Travelled >= m_Height) {
            m_Travelled = m_Height;
            m_State = kWaitTop;
            m_Timer = 0.0f;
        }
        break;
    case kMovingDown:
        if (m_Joint == nullptr) return;
        m_Position = QfVector3{m_Position.x - m_Direction.x * step, m_Position.y - m_Direction.y * step,
                               m_Position.z - m_Direction.z * step};
        m_Travelled -= step;
        if (m_Travelled <= 0.0f) {
            m_Travelled = 0.0f;
            m_State = kWaitBottom;
            m_Timer = 0.0f;
        }
        break;
    // An unknown state does nothing.
    default: return;
    }
    // The anchor's point moves; the joint pulls the platform after it.
    QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(QfpJointGetDef(m_Joint), 1), &m_Position);
    if (m_Body != nullptr && m_Body->manager != nullptr && !QfpMgrIsObjectActive(m_Body->manager, m_Body)) {
        QfpMgrActivateObject(m_Body->manager, m_Body);
        QfpMgrSetObjectAwake(m_Body->manager, m_Body, 1);
    }
}

void CLift::GetVelocity(QfVector3* velocity) const {
    if (velocity == nullptr) return;
    // The sign depends only on the state; the switch is checked by GetCurrentVelocity.
    const float sign = m_State == kMovingUp ? 1.0f : m_State == kMovingDown ? -1.0f : 0.0f;
    *velocity = QfVector3{sign * m_Direction.x, sign * m_Direction.y, sign * m_Direction.z};
}

QfVector3 CLift::GetCurrentVelocity() const {
    QfVector3 v{};
    // A lift held by its switch stands still, whatever its state says.
    if (m_Switch == nullptr || m_Switch->IsOn()) GetVelocity(&v);
    // Riders move with the platform, at its speed: at the unit direction's
    // 1 m/s a rider going down falls behind the platform until his ground
    // probe loses it and he drops after it in hops.
    return QfVector3{v.x * kLiftSpeed, v.y * kLiftSpeed, v.z * kLiftSpeed};
}

int CLift::Release() {
    // Leaving the seam comes first, so riders stop asking this lift for its platform while it is
    // torn down.
    if (m_Registered) UnregisterLiftPlatform(this);
    m_Registered = false;
    // The manager is read before the body is destroyed.
    QfpMgr* manager = m_Body != nullptr ? m_Body->manager : nullptr;
    if (m_Joint != nullptr) {
        // The joint is destroyed if it was never in a manager, or if the manager let it be
        // removed.
        if (m_Joint->manager == nullptr || QfpMgrRemoveJoint(m_Joint->manager, m_Joint) != nullptr) {
            QfpJointDestroy(m_Joint);
        }
        m_Joint = nullptr;
    }
    if (m_Platform != nullptr) {
        // The model's atomic is unlinked from the body before the body is destroyed.
        if (QfAtomic* atomic = m_Platform->GetFirstAtomic()) QfpBodyStdAtomicSetBody(atomic, nullptr);
    }
    if (m_Body != nullptr) {
        if (manager != nullptr) QfpMgrRemoveObject(manager, m_Body);
        QfpBodyObjDestroy(reinterpret_cast<QfpBodyObj*>(m_Body));
        m_Body = nullptr;
    }
    if (m_Anchor != nullptr) QfpVolumeDestroy(m_Anchor);
    m_Anchor = nullptr;
    if (m_Platform != nullptr) {
        if (gWorld != nullptr) gWorld->RemoveModel(m_Platform);
        m_Platform->m_PhysicsBody = nullptr;
        m_Platform->Unload();
        delete m_Platform;
        m_Platform = nullptr;
    }
    // Always answers 1.
    return 1;
}
