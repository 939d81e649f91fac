/*
 * Counts the drive and limit rows a joint asks for, reading the definition's lock, drive and limit
 * flags with the same branch conditions as the builders in joint_rows.cpp. Drive counting computes
 * the pose only when swing drives are requested. Limit counting computes it unless countOnly is
 * set; in that case each limited group counts one row whether it is violated or not.
 */
#include <cmath>

#include "graphics/core/maths/vector_ops.h"
#include "physics/constraints/constraint_rows.h"
#include "physics/constraints/joint_pose.h"
#include "physics/context/joint.h"

namespace {

constexpr std::uint32_t kTranslations = qfpJOINTBALL;
constexpr std::uint32_t kSwings = qfpJOINTSWINGY | qfpJOINTSWINGZ;

// A drive counts only when its stiffness plus damping is positive.
bool Active(const QfpJointTriplet& t) { return t.stiffness + t.damping > 0.0f; }

} // namespace

std::int32_t QfpConstraintsCountJointDriveRows(const QfpJoint* joint) {
    const QfpJointDef* def = joint->definition;
    const std::uint32_t locked = def->lockedAxes;
    const std::uint32_t drives = def->driveFlags;
    std::int32_t rows = 0;
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t bit = qfpJOINTMOVEX << i;
        if (!(locked & bit) && (drives & (bit | bit << qfpJOINTDRIVEVELOCITYSHIFT)) && Active(def->linearDrive)) {
            rows += 1;
        }
    }
    // With no rotational drive bits, only the translational rows counted above remain.
    if (!(drives & 0x707)) return rows;
    // Any locked rotation axis, or no ball drive bit, selects separate twist and swing rows;
    // otherwise one ball drive of three rows is counted.
    if ((locked & (qfpJOINTTWIST | kSwings)) || !(drives & (0x7u << qfpJOINTDRIVEBALLSHIFT))) {
        if (!(locked & qfpJOINTTWIST) && (drives & 0x101) && Active(def->twistDrive)) rows += 1;
        if (drives & 0x606) {
            QfpJointPose pose;
            QfpJointPoseCompute(&pose, joint);
            // Drops swing rows near a half-turn swing, since swingCosine must exceed −0.995;
            // −0.996 gives 0.008 and no rows.
            if ((pose.swingCosine + 1.0f) * 2.0f > 0.01f && Active(def->swingDrive)) {
                rows += !(locked & qfpJOINTSWINGY) + !(locked & qfpJOINTSWINGZ);
            }
        }
    } else if (Active(def->swingDrive)) {
        rows += 3;
    }
    return rows;
}

std::int32_t QfpConstraintsCountJointLimitRows(const QfpJoint* joint, std::int32_t countOnly) {
    const QfpJointDef* def = joint->definition;
    const QfpJointLimit& a = def->limitA;
    const QfpJointLimit& b = def->limitB;
    const std::uint32_t axes = a.axes | b.axes;
    if (axes == 0) return 0;
    // One row at most per group (translation, twist, swing), so never more than 3.
    if (countOnly) return ((axes & kTranslations) != 0) + ((axes & qfpJOINTTWIST) != 0) + ((axes & kSwings) != 0);
    QfpJointPose pose;
    QfpJointPoseCompute(&pose, joint);
    const float length = std::sqrt(QfV3Dot(pose.d, pose.d));
    const bool linear = ((a.axes & kTranslations) && length > a.distance) ||
                        ((b.axes & kTranslations) && length > b.distance);
    const bool twist = ((a.axes & qfpJOINTTWIST) && QfpJointTwistTest(pose.r, a.twistCosine) > 0.0f) ||
                       ((b.axes & qfpJOINTTWIST) && QfpJointTwistTest(pose.r, b.twistCosine) > 0.0f);
    const bool swing = ((a.axes & kSwings) && QfpJointSwingOutside(pose.r, &a)) ||
                       ((b.axes & kSwings) && QfpJointSwingOutside(pose.r, &b));
    // A group counts once even when both limits are violated, as a single row per group is built.
    return linear + twist + swing;
}
