/*
 * Builds a two-leaf swinging door in the physics world. The element gives position, sizes, axis
 * and two points; the first Update once the world has a physics context makes a static anchor and,
 * for each leaf, a box body with a coloured atomic and a hinge joint to the anchor. The hinge's
 * first limit allows a quarter turn and its second, at zero angle, carries a damped spring. A leaf
 * that fails part way is left partly built, so Release takes apart whatever each leaf holds and
 * then destroys the anchor.
 */
#include "framework/doors/door.h"

#include <cmath>

#include "framework/application/framework_globals.h"
#include "framework/physics/body_model.h"
#include "framework/physics/physics_bridge.h"
#include "framework/world/game_world.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/plugins/anim/quaternion.h"
#include "graphics/plugins/scene/atomic.h"
#include "physics/body/body_def.h"
#include "physics/body/body_obj.h"
#include "physics/body/body_std.h"
#include "physics/context/context.h"
#include "physics/context/joint.h"
#include "physics/context/mgr.h"
#include "physics/volume/volume.h"
#include "physics/volume/volume_null.h"

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kSpringStiffness = 200.0f;
constexpr float kSpringDamping = 0.1f;
// Awake, may be activated, activated now; any free slot.
constexpr std::uint32_t kAddFlags = 7;
constexpr std::int32_t kAnySlot = -1;

}  // namespace

bool CDoor::StartElement(const char*, const char** attributes) {
    // The message for a missing height spells it as the game always has.
    const SFloatAttribute sizes[] = {{"px", &m_Position.x}, {"py", &m_Position.y},
                                     {"pz", &m_Position.z}, {"width", &m_Width},
                                     {"height", &m_Height, nullptr, "heigth"}, {"depth", &m_Depth}};
    // Attributes are read by position: pairs 0 to 5 are the floats, pair 6 the axis, then pw1 from
    // pair 7 and pw2 from pair 10.
    if (!ReadFloatAttributes("Door", attributes, 0, sizes, 6)) return false;
    // A missing or misnamed axis stops the element; an axis whose value does not convert keeps
    // m_Axis unchanged.
    if (!ReadIntAttribute(AttributePair(attributes, 6), "axis", &m_Axis)) {
        ShowMissingAttribute("axis", "Door");
        return false;
    }
    return ReadPointAttributes("Door", attributes, 7, "pw1", &m_Pw1) &&
           ReadPointAttributes("Door", attributes, 10, "pw2", &m_Pw2);
}

void CDoor::LeafPlacement(int leaf, QfVector3* centre, QfVector3* hingeOffset) const {
    // Leaf 0 sits on the positive side and leaf 1 mirrors it; e.g. along z with m_Width 2, leaf
    // 0's centre is h/2 up and 2 + kDoorLeafGap along z from m_Position, with hinge offset (0, 0,
    // 2).
    const float side = leaf == 0 ? 1.0f : -1.0f;
    const float w = m_Width, h = m_Height;
    // Axis 0: the leaves line up along z; axis 1: along x.
    QfVector3 c{0.0f, h / 2, side * (w + kDoorLeafGap)}, o{0.0f, 0.0f, side * w};
    if (m_Axis == kAlongX) {
        c = QfVector3{side * (w + kDoorLeafGap), h / 2, 0.0f};
        o = QfVector3{side * w, 0.0f, 0.0f};
    }
    // A pure translation, so the transform just adds m_Position to c.
    QfMatrix place;
    QfMatrixSetIdentity(&place);
    QfMatrixTranslate(&place, &m_Position, qfCOMBINEREPLACE);
    QfVector3TransformPoint(centre, &c, &place);
    *hingeOffset = o;
}

void CDoor::Update(float) {
    if (!m_BuildPending) return;
    if (gWorld == nullptr || gWorld->GetPhysicsContext() == nullptr) return;
    // The flag clears before anything is made, so a failed anchor or leaf is never retried; until
    // a physics context exists each call returns and tries again.
    m_BuildPending = false;
    m_Anchor = QfpNullCreate();
    if (m_Anchor == nullptr) return;
    for (int i = 0; i < 2; ++i) {
        LeafPlacement(i, &m_Leaves[i].centre, &m_Leaves[i].hingeOffset);
        BuildLeaf(&m_Leaves[i]);
    }
}

bool CDoor::BuildLeaf(SLeaf* leaf) {
    QfpMgr* manager = QfpContextGetMgr(gWorld->GetPhysicsContext());
    // The x and z sizes swap with the axis so the width always runs along the line the leaves
    // stand on.
    QfpBodyDef* bodyDef = m_Axis == kAlongX ? CreateBoxBodyDefSimple(m_Width, m_Height, m_Depth, 0.0f)
                                            : CreateBoxBodyDefSimple(m_Depth, m_Height, m_Width, 0.0f);
    QfpBodyObj* body = bodyDef != nullptr ? QfpBodyObjCreate(bodyDef) : nullptr;
    if (bodyDef != nullptr) QfpBodyDefRelease(bodyDef);
    if (body == nullptr) return false;
    leaf->body = body;
    // The visible leaf: the box's hull, on a frame of its own at the
    // centre, moved by the body from now on.
    leaf->atomic = CreateBodyAtomic(body, gWorld->GetWorld(0));
    if (leaf->atomic != nullptr) {
        const QfRGBA orange{kDoorColour[0], kDoorColour[1], kDoorColour[2], kDoorColour[3]};
        SetAtomicColour(leaf->atomic, &orange);
        if (QfFrame* frame = QfAtomicGetFrame(leaf->atomic)) QfFrameTranslate(frame, &leaf->centre, qfCOMBINEREPLACE);
    }
    if (QfpMgrAddObject(manager, &body->object, kAnySlot, kAddFlags) == nullptr) {
        // No free slot: a leaf outside the physics world would neither swing
        // nor hold a hinge. It is given back whole; the door stands without it.
        ShowNoBodyRoom();
        ReleaseLeaf(leaf);
        return false;
    }
    SetBodyPosition(body, leaf->centre.x, leaf->centre.y, leaf->centre.z);
    // A leaf never falls asleep, so that a touch always moves it.
    body->object.flags &= ~qfpOBJMAYREST;

    QfpJointDef* def = QfpJointDefCreate();
    if (def == nullptr) return false;
    QfpJointDefSetAxisMask(def, qfpJOINTHINGE);
    // Limit A lets the twist reach kHalfPi; limit B at zero carries the spring with stiffness 200
    // and damping 0.1.
    QfpJointLimitSetAngle(QfpJointLimitSetAxes(QfpJointDefGetLimitA(def), qfpJOINTTWIST), kHalfPi);
    QfpJointLimit* soft = QfpJointLimitSetAngle(QfpJointLimitSetAxes(QfpJointDefGetLimitB(def), qfpJOINTTWIST), 0.0f);
    QfpJointSpringSetDamping(QfpJointSpringSetStiffness(QfpJointLimitGetSpring(soft), kSpringStiffness),
                             kSpringDamping);
    // A quarter turn about z stands the hinge's x axis upright.
    const float half = std::sqrt(0.5f);
    const QfQuat upright{0.0f, 0.0f, half, half};
    QfpJointAttachmentSetOrientation(QfpJointDefGetAttachment(def, 0), &upright);
    QfpJointAttachmentSetOrientation(QfpJointDefGetAttachment(def, 1), &upright);
    // One attachment takes the hinge in world coordinates, the other its offset from the leaf's
    // centre; e.g. centre (5, 1, 3) and offset (0, 0, 2) put the hinge at (5, 1, 5).
    const QfVector3 hinge{leaf->centre.x + leaf->hingeOffset.x, leaf->centre.y + leaf->hingeOffset.y,
                          leaf->centre.z + leaf->hingeOffset.z};
    QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(def, 1), &hinge);
    QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(def, 0), &leaf->hingeOffset);
    const QfpRef leafEnd{&body->object, 0};
    const QfpRef anchorEnd{m_Anchor, qfpREFSTATIC};
    leaf->joint = QfpJointCreate(manager, def, &anchorEnd, &leafEnd);
    QfpJointDefRelease(def);
    // A joint with no free slot is destroyed here; a failed joint leaves the leaf's body in the
    // world without a hinge.
    if (leaf->joint != nullptr && QfpMgrAddJoint(manager, leaf->joint, kAnySlot) == nullptr) {
        QfpJointDestroy(leaf->joint);
        leaf->joint = nullptr;
    }
    if (leaf->joint == nullptr) ShowNoJointRoom();
    return leaf->joint != nullptr;
}

void CDoor::ReleaseLeaf(SLeaf* leaf) {
    if (leaf->joint != nullptr) {
        // A joint in a manager is destroyed only when removal succeeds; one never added has no
        // manager and is destroyed directly.
        if (leaf->joint->manager == nullptr || QfpMgrRemoveJoint(leaf->joint->manager, leaf->joint) != nullptr) {
            QfpJointDestroy(leaf->joint);
        }
        leaf->joint = nullptr;
    }
    // The frame is taken before the atomic is destroyed, and the atomic is unhooked from the body
    // before the body goes.
    QfFrame* frame = leaf->atomic != nullptr ? QfAtomicGetFrame(leaf->atomic) : nullptr;
    if (leaf->atomic != nullptr) QfpBodyStdAtomicSetBody(leaf->atomic, nullptr);
    if (leaf->body != nullptr) {
        // A body never added to a manager is only destroyed.
        if (leaf->body->object.manager != nullptr) QfpMgrRemoveObject(leaf->body->object.manager, &leaf->body->object);
        QfpBodyObjDestroy(leaf->body);
        leaf->body = nullptr;
    }
    if (leaf->atomic != nullptr) {
        QfAtomicDestroy(leaf->atomic);
        if (frame != nullptr) QfFrameDestroy(frame);
        leaf->atomic = nullptr;
    }
}

int CDoor::Release() {
    for (SLeaf& leaf : m_Leaves) ReleaseLeaf(&leaf);
    // The anchor goes after every leaf's joint that used it as its static end.
    if (m_Anchor != nullptr) QfpVolumeDestroy(m_Anchor);
    m_Anchor = nullptr;
    return 1;
}
