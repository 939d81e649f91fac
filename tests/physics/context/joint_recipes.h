// The game's two joint definitions, as fixtures for the joint tests and the
// scenario tests that simulate them: a lift held at a moving anchor and a
// door on a hinge with a hard limit and a soft spring.
#pragma once

#include <cmath>
#include <numbers>

#include "physics/context/joint.h"

namespace qfptest {

// Fixed (mask 63): attachment 1 at the anchor in the world, 0 at the body's origin.
inline QfpJointDef* MakeLiftJointDef(QfVector3 anchor) {
    QfpJointDef* def = QfpJointDefCreate();
    if (def == nullptr) return nullptr;
    QfpJointDefSetAxisMask(def, qfpJOINTFIXED);
    const QfVector3 origin{0, 0, 0};
    QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(def, 0), &origin);
    QfpJointAttachmentSetPosition(QfpJointDefGetAttachment(def, 1), &anchor);
    return def;
}

// A hinge free about x (mask 62), limited to a quarter turn, sprung back
// towards closed; both attachments turned 90 degrees about z.
inline QfpJointDef* MakeDoorJointDef(QfVector3 hingeOffset, QfVector3 doorPosition) {
    QfpJointDef* def = QfpJointDefCreate();
    if (def == nullptr) return nullptr;
    QfpJointDefSetAxisMask(def, qfpJOINTHINGE);
    QfpJointLimitSetAngle(QfpJointLimitSetAxes(QfpJointDefGetLimitA(def), qfpJOINTTWIST),
                          std::numbers::pi_v<float> / 2);
    QfpJointLimit* soft = QfpJointLimitSetAxes(QfpJointDefGetLimitB(def), qfpJOINTTWIST);
    QfpJointLimitSetAngle(soft, 0.0f);
    QfpJointSpringSetDamping(QfpJointSpringSetStiffness(QfpJointLimitGetSpring(soft), 200.0f), 0.1f);
    const float s = std::sqrt(0.5f);
    const QfQuat quarterTurn{0, 0, s, s};
    const QfVector3 world{doorPosition.x + hingeOffset.x, doorPosition.y + hingeOffset.y,
                          doorPosition.z + hingeOffset.z};
    QfpJointAttachmentSetPosition(QfpJointAttachmentSetOrientation(QfpJointDefGetAttachment(def, 0), &quarterTurn),
                                  &hingeOffset);
    QfpJointAttachmentSetPosition(QfpJointAttachmentSetOrientation(QfpJointDefGetAttachment(def, 1), &quarterTurn),
                                  &world);
    return def;
}

}  // namespace qfptest
