// Model dynamics: the sphere a model rides on and its update each frame.
#include "framework/dynamics/model_dynamics.h"

#include <cmath>

#include "framework/application/frame_section.h"
#include "framework/application/framework_globals.h"
#include "framework/dynamics/lift_platform.h"
#include "framework/dynamics/sphere_followers.h"
#include "framework/models/model.h"
#include "framework/physics/body_model.h"
#include "framework/physics/physics_bridge.h"
#include "framework/world/game_world.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/vector_ops.h"
#include "physics/body/body_def.h"
#include "physics/body/body_obj.h"
#include "physics/context/dyn.h"
#include "physics/context/mgr.h"
#include "physics/context/part_def.h"
#include "physics/volume/volume.h"
#include "physics/volume/volume_sphere.h"

namespace {

// Lengths marked x scale are multiplied by m_Scale. With scale 2, for example, the sphere radius
// is 0.8 and the ground probe sphere has radius 0.7 and sits 0.5 below the owner's origin.
constexpr float kSphereRadius = 0.4f;      // x scale
constexpr float kProbeDrop = 0.25f;        // x scale, below the model's origin
constexpr float kProbeRadius = 0.35f;      // x scale
// A ground contact normal whose y is below this counts as a steep slope, which means more than 60
// degrees from level.
constexpr float kSteepNormalY = 0.5f;
constexpr float kMovingSpeed = 0.01f;      // x scale
constexpr float kLiftProbeLength = 1.0f;   // x scale
// The jump: absolute speeds, not scaled.
constexpr float kJumpUpSpeed = 6.0f;
constexpr float kJumpAlongFactor = 1.5f;
// Jump times in seconds, counted from the start of the jump. Upward velocity is written until the
// timer passes kRiseTime, and landing is accepted only once it passes kLandTime.
constexpr float kRiseTime = 0.1f;
constexpr float kLandTime = 0.2f;
constexpr QfVector3 kUp{0.0f, 1.0f, 0.0f};

// A zero vector comes back unchanged instead of being divided by zero, so a degenerate frame axis
// adds no motion.
QfVector3 Unit(const QfVector3& v) {
    const float length = std::sqrt(QfV3Dot(v, v));
    return length > 0.0f ? QfV3Scale(v, 1.0f / length) : v;
}

// The model's stored physics body pointer is reinterpreted as a body object; a null model gives
// null.
QfpBodyObj* BodyOf(const CModel* model) {
    return model != nullptr ? reinterpret_cast<QfpBodyObj*>(model->m_PhysicsBody) : nullptr;
}

// The dyn of the body's first part. It is null for a body without parts or without a dyn, and
// Update activates the object in that case.
QfpDyn* DynOf(QfpBodyObj* body) {
    return body != nullptr && body->object.partCount > 0 ? body->object.parts[0].dyn : nullptr;
}

}  // namespace

QfpBodyDef* CreateDynamicsSphereDef(float radius) {
    QfpBodyDef* def = QfpBodyDefCreate();
    if (def == nullptr) return nullptr;
    QfpVolume* volume = def->partDef.volume;
    QfpSphereInit(volume, radius);
    QfpPartDefSetMass(&def->partDef, 1.0f, 0);
    // Without a game world, friction and restitution are left as the definition was created.
    if (gWorld != nullptr) {
        QfpVolumeSetFriction(volume, gWorld->GetPhysicsSettings().m_MobileSlide);
        QfpVolumeSetRestitution(volume, gWorld->GetPhysicsSettings().m_MobileBounce);
    }
    return def;
}

CModelDynamics::~CModelDynamics() { UnregisterSphereFollower(this); }

int CModelDynamics::Attach(CModel* owner, const QfVector3* position) {
    m_Owner = owner;
    // Attach answers 1 even when no sphere could be made; Update then neither moves nor places the
    // owner, because it needs a body.
    CreateSphere(position);
    return 1;
}

int CModelDynamics::CreateSphere(const QfVector3* position) {
    if (gWorld == nullptr || gWorld->GetPhysicsContext() == nullptr) return 0;
    m_Scale = gWorld->GetWorldScale();
    QfpBodyDef* def = CreateDynamicsSphereDef(kSphereRadius * m_Scale);
    if (def == nullptr) return 0;
    // The owner's origin is kept this far below the sphere's centre, which puts it at the sphere's
    // bottom.
    m_RadiusOffset = kSphereRadius * m_Scale;
    QfpBodyObj* body = QfpBodyObjCreate(def);
    if (body != nullptr) m_SphereModel = CreateBodyModel("Noname", kCarrierFile, body, false);
    // Only a sphere that got its carrier model is placed and registered as a follower.
    if (m_SphereModel != nullptr) {
        SetBodyPosition(body, position->x, position->y, position->z);
        RegisterSphereFollower(this);
    }
    // The definition is released on every path after the body is created from it.
    QfpBodyDefRelease(def);
    return m_SphereModel != nullptr ? 1 : 0;
}

void CModelDynamics::SetPosition(const QfVector3* position) {
    if (QfpBodyObj* body = BodyOf(m_SphereModel)) SetBodyPosition(body, position->x, position->y, position->z);
}

void CModelDynamics::Push(const QfVector3* velocity) {
    m_PushVelocity = *velocity;
    m_PushPending = 1;
}

void CModelDynamics::Update(float timeStep) {
    CFrameSection physics(EFrameSection::Physics);
    // A jump starts only on the ground. The request flag is cleared every frame, so a request made
    // in the air is dropped rather than kept for landing.
    if (m_JumpRequest != 0 && m_JumpState == kOnGround) {
        m_JumpState = kRising;
        m_JumpTimer = 0.0f;
    }
    m_JumpRequest = 0;

    QfFrame* ownerFrame = m_Owner != nullptr ? m_Owner->GetFrame() : nullptr;
    QfVector3 v{0.0f, 0.0f, 0.0f};
    if (ownerFrame != nullptr) {
        const QfMatrix& m = *QfFrameGetMatrix(ownerFrame);
        // Wanted horizontal velocity: forward speed along the unit at axis plus lateral speed
        // along the unit right axis. For example, forward 3 and lateral 0 with at (0,0,2) gives
        // (0,0,3).
        v = QfV3Add(QfV3Scale(Unit(m.at), m_ForwardSpeed), QfV3Scale(Unit(m.right), m_LateralSpeed));
    }
    QfpBodyObj* body = BodyOf(m_SphereModel);
    if (ownerFrame != nullptr && body != nullptr && gWorld != nullptr) {
        const float s = m_Scale;
        // A body with no dyn is activated and woken so that UpdateVelocity runs and its write
        // reaches the simulation.
        if (DynOf(body) == nullptr && body->object.manager != nullptr) {
            QfpMgrActivateObject(body->object.manager, &body->object);
            QfpMgrSetObjectAwake(body->object.manager, &body->object, 1);
        }
        const QfVector3 position = QfFrameGetMatrix(ownerFrame)->pos;
        CSphereContact contact;
        // Ground test: a sphere of radius 0.35 x scale, centred 0.25 x scale below the owner's
        // origin.
        const bool onGround =
            gWorld->IntersectSphere(position.x, position.y - kProbeDrop * s, position.z, kProbeRadius * s, &contact);
        const CPhysicsSettings& settings = gWorld->GetPhysicsSettings();
        // In the air, StickInAir pulls down every frame. On the ground the pull applies only while
        // moving faster than 0.01 x scale horizontally on a steep slope, so standing still on a
        // slope adds nothing.
        if (!onGround) {
            v.y -= settings.m_StickInAir * s;
        } else if ((std::fabs(v.x) > kMovingSpeed * s || std::fabs(v.z) > kMovingSpeed * s) &&
                   contact.m_Normal.y < kSteepNormalY) {
            v.y -= settings.m_StickOnGround * s;
        }
        m_OnLift = false;
        if (onGround && LiftPlatformCount() > 0) {
            // Down from where the owner is put this frame (on the sphere as
            // the last step left it): from his last place a platform moving
            // up would already hold his feet inside it, out of the probe's
            // sight.
            const QfVector3 sphere = QfFrameGetMatrix(m_SphereModel->GetFrame())->pos;
            const QfVector3 feet{sphere.x, sphere.y - m_RadiusOffset, sphere.z};
            const QfVector3 below{feet.x, feet.y - kLiftProbeLength * s, feet.z};
            float fraction = 0.0f;
            QfVector3 normal;
            CModel* hit = nullptr;
            QfVector3 lift;
            if (gWorld->IntersectSegment(feet, below, true, &fraction, &normal, &hit) &&
                LiftVelocityOf(hit, &lift)) {
                // The lift's velocity is added to the wanted one. A rider standing still therefore
                // has a nonzero speed and gets the lift's velocity written each frame.
                v = QfV3Add(v, lift);
                m_OnLift = true;
            }
        }
        // Without a dyn no velocity is written, but the owner is still placed and turned.
        if (QfpDyn* dyn = DynOf(body)) UpdateVelocity(dyn, v, onGround, timeStep);

        const QfVector3 sphere = QfFrameGetMatrix(m_SphereModel->GetFrame())->pos;
        QfFrameGetMatrix(ownerFrame)->pos = QfVector3{sphere.x, sphere.y - m_RadiusOffset, sphere.z};
        // The turn is the turn speed times the step, about world up; for example, 2 rad/s over
        // 0.05 s turns 0.1 rad.
        QfFrameRotate(ownerFrame, &kUp, timeStep * m_TurnSpeed, qfCOMBINEPRECONCAT);
    }
    // Stored even when nothing moved. On the ground, the first still frame after moving zeroes the
    // linear velocity, and later still frames leave it to the physics.
    m_PreviousSpeed = std::sqrt(QfV3Dot(v, v));
}

void CModelDynamics::FollowSphere() {
    // Only a rider: on still ground the step behind shows against nothing.
    if (!m_OnLift) return;
    QfFrame* ownerFrame = m_Owner != nullptr ? m_Owner->GetFrame() : nullptr;
    QfFrame* sphereFrame = m_SphereModel != nullptr ? m_SphereModel->GetFrame() : nullptr;
    if (ownerFrame == nullptr || sphereFrame == nullptr) return;
    const QfVector3 sphere = QfFrameGetMatrix(sphereFrame)->pos;
    QfVector3& position = QfFrameGetMatrix(ownerFrame)->pos;
    // For example, sphere at (0,1.4,0), radius offset 0.4 and owner at (0,0.9,0) give an offset of
    // (0,0.1,0).
    const QfVector3 offset{sphere.x - position.x, sphere.y - m_RadiusOffset - position.y, sphere.z - position.z};
    // When the owner is already in place, it is neither marked dirty nor are its drawn parts
    // moved.
    if (offset.x == 0.0f && offset.y == 0.0f && offset.z == 0.0f) return;
    position = QfV3Add(position, offset);
    // The matrix was written directly, so the frame has to be marked for its change to be taken
    // up.
    QfFrameMarkDirty(ownerFrame);
    MoveDrawnParts(offset);
}

void CModelDynamics::UpdateVelocity(QfpDyn* dyn, const QfVector3& v, bool onGround, float timeStep) {
    // The velocity is written straight into the manager's dyn arrays at this dyn's index.
    QfpDynVectorPair& velocity = dyn->manager->dynArrays.velocity.data[dyn->index];
    const float speed = std::sqrt(QfV3Dot(v, v));
    switch (m_JumpState) {
        case kOnGround:
            if (speed != 0.0f) {
                velocity.linear.v = v;
            } else {
                // Once, so that a stopped soldier does not slide; then the
                // physics has it.
                if (m_PreviousSpeed != 0.0f) velocity.linear.v = QfVector3{0.0f, 0.0f, 0.0f};
                // Angular velocity is cleared on every still frame on the ground, so the sphere
                // stops rolling.
                velocity.angular.v = QfVector3{0.0f, 0.0f, 0.0f};
            }
            break;
        case kRising:
            // A pending push replaces the jump's own velocity for the whole rise and stays pending
            // until landing.
            if (m_PushPending != 0) {
                if (m_JumpTimer == 0.0f) {
                    velocity.linear.v = QfVector3{0.0f, 0.0f, 0.0f};
                    velocity.angular.v = QfVector3{0.0f, 0.0f, 0.0f};
                }
                velocity.linear.v = m_PushVelocity;
            } else {
                // Jump velocity: 6 up and 1.5 times the wanted horizontal velocity. For example, v
                // (2,-1,0) gives (3,6,0), so any downward stick from Update is dropped.
                velocity.linear.v = QfVector3{kJumpAlongFactor * v.x, kJumpUpSpeed, kJumpAlongFactor * v.z};
            }
            m_JumpTimer += timeStep;
            // With 0.03 s steps the timer reads 0.03, 0.06, 0.09, 0.12, so the rise lasts four
            // frames.
            if (m_JumpTimer > kRiseTime) m_JumpState = kFalling;
            break;
        case kFalling:
            m_JumpTimer += timeStep;
            // Landing needs both the land time since the jump began and ground contact. While
            // falling, no velocity is written and the physics moves the sphere.
            if (m_JumpTimer > kLandTime && onGround) {
                m_JumpState = kOnGround;
                m_PushPending = 0;
            }
            break;
        default: break;
    }
}
