/*
 * Builds one step's geometry of a joint from its two ends. QfpConstraintsJointFrame turns one end
 * and its attachment into a world attachment frame. The end can be a static volume, a part with a
 * body, or a part without one. QfpJointPoseCompute calls it for ends A and B and derives the
 * levers, separation, relative rotation and rate matrix from the two frames. The twist and swing
 * tests read the relative rotation r held by the pose.
 */
#include <cmath>

#include "graphics/core/maths/vector_ops.h"
#include "physics/constraints/constraint_rows.h"
#include "physics/constraints/joint_pose.h"
#include "physics/context/dyn.h"
#include "physics/context/joint.h"
#include "physics/context/obj.h"
#include "physics/volume/volume.h"

namespace {

// Applies only the rotation of frame, its three axes weighted by v's components, with no
// translation.
QfVector3 Rotate(const QfMatrix& frame, const QfVector3& v) {
    return QfV3Add(QfV3Add(QfV3Scale(frame.right, v.x), QfV3Scale(frame.up, v.y)), QfV3Scale(frame.at, v.z));
}

// -1 marks an end without a body, matching a null dynA or dynB in the pose.
std::int32_t BodyIndex(const QfpDyn* dyn) {
    return dyn != nullptr ? static_cast<std::int32_t>(dyn->pipelineWords[0]) : -1;
}

} // namespace

QfpDyn* QfpConstraintsJointFrame(const QfpRef* end, const QfpJointAttachment* attachment, QfQuat* outOrientation,
                                 const QfVector3** outOrigin, QfMatrix* outFrame) {
    QfpDyn* dyn = nullptr;
    const QfMatrix* frame = nullptr;
    QfQuat q{0.0f, 0.0f, 0.0f, 1.0f};
    QfVector3 offset{0.0f, 0.0f, 0.0f};
    if (end->part == qfpREFSTATIC) {
        frame = &static_cast<const QfpVolume*>(end->pointer)->frame;
        QfQuatFromMatrix(&q, frame);
    } else {
        const QfpObjPart& part = static_cast<const QfpObj*>(end->pointer)->parts[end->part];
        dyn = part.dyn;
        if (dyn != nullptr) {
            const QfpDynArrays& arrays = dyn->manager->dynArrays;
            frame = &arrays.frame.data[dyn->index];
            q = arrays.orientation.data[dyn->index];
            offset = dyn->comOffset;
        } else {
            frame = part.frame;
            QfQuatFromMatrix(&q, frame);
        }
    }
    *outOrientation = QfpQuatMul(q, attachment->orientation);
    const QfVector3 axes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    QfVector3 rows[3];
    QfQuatRotateVectors(rows, axes, 3, outOrientation);
    outFrame->right = rows[0];
    outFrame->up = rows[1];
    outFrame->at = rows[2];
    outFrame->flags = qfMATRIXORTHONORMAL;
    outFrame->pad1 = outFrame->pad2 = outFrame->pad3 = 0;
    // The attachment position is measured from comOffset, which stays zero for static ends and
    // bodiless parts, and is turned by the source frame rather than the attachment orientation.
    outFrame->pos = QfV3Add(frame->pos, Rotate(*frame, QfV3Sub(attachment->position, offset)));
    *outOrigin = &frame->pos;
    return dyn;
}

void QfpConstraintsRelativeRotation(const QfQuat* a, const QfQuat* b, QfQuat* out, float rate[4][3]) {
    const QfQuat conjA = QfpQuatConj(*a);
    *out = QfpQuatMul(conjA, *b);
    // dr/dt = 1/2 conj(a) (w, 0) b for the angular velocity w of B relative
    // to A, one world axis at a time.
    for (int j = 0; j < 3; ++j) {
        QfQuat w{0.0f, 0.0f, 0.0f, 0.0f};
        (&w.x)[j] = 0.5f;
        // Column j is the rate of r per unit spin of B about world axis j, stored by component w,
        // x, y, z.
        const QfQuat column = QfpQuatMul(QfpQuatMul(conjA, w), *b);
        rate[0][j] = column.w;
        rate[1][j] = column.x;
        rate[2][j] = column.y;
        rate[3][j] = column.z;
    }
}

void QfpJointPoseCompute(QfpJointPose* pose, const QfpJoint* joint) {
    const QfpJointDef* def = joint->definition;
    const QfVector3* originA = nullptr;
    const QfVector3* originB = nullptr;
    pose->dynA = QfpConstraintsJointFrame(&joint->endA, &def->attachments[0], &pose->orientationA, &originA,
                                          &pose->frameA);
    pose->dynB = QfpConstraintsJointFrame(&joint->endB, &def->attachments[1], &pose->orientationB, &originB,
                                          &pose->frameB);
    pose->bodyA = BodyIndex(pose->dynA);
    pose->bodyB = BodyIndex(pose->dynB);
    const QfVector3& pointA = pose->frameA.pos;
    pose->leverA = QfV3Sub(pointA, *originA);
    // Both levers run to attachment point A, so body B's lever reaches A rather than its own point
    // B.
    pose->leverB = QfV3Sub(pointA, *originB);
    pose->d = QfV3Sub(pointA, pose->frameB.pos);
    QfpConstraintsRelativeRotation(&pose->orientationA, &pose->orientationB, &pose->r, pose->rate);
    pose->axes[0] = pose->frameB.right;
    pose->axes[1] = pose->frameB.up;
    pose->axes[2] = pose->frameB.at;
    for (int i = 0; i < 3; ++i) pose->e[i] = QfV3Dot(pose->axes[i], pose->d);
    // For a unit r this is the cosine of the angle between the two frames' x axes; a 90° swing
    // about y gives r.y² = 0.5 and so 0.
    pose->swingCosine = 1.0f - 2.0f * (pose->r.y * pose->r.y + pose->r.z * pose->r.z);
}

float QfpJointTwistTest(const QfQuat& r, float cosine) {
    const float c2 = cosine * cosine;
    // Zero where the twist is twice the angle of cosine. With c² = 0.5, a 90° twist gives 0.5·0.5
    // − 0.5·0.5 = 0, and a 120° twist gives 0.75·0.5 − 0.25·0.5 = 0.25 > 0.
    return r.x * r.x * c2 - r.w * r.w * (1.0f - c2);
}

bool QfpJointSwingOutside(const QfQuat& r, const QfpJointLimit* limit) {
    // The cap keeps 1 − c above zero so the ellipse weights below stay finite.
    const float c2 = std::fmin(limit->swingZCosine, qfpJOINTSWINGCOSINECAP);
    const float c3 = std::fmin(limit->swingYCosine, qfpJOINTSWINGCOSINECAP);
    const float u = 2.0f * (r.x * r.z + r.w * r.y);
    const float v = 2.0f * (r.x * r.y - r.w * r.z);
    const float big = std::sqrt(r.w * r.w + r.x * r.x);
    // For a pure swing θ, u / s is tan(θ/4), so the test compares quarter-angle tangents. With
    // both cosines 0 and a 90° swing about y, u = 1 and s² ≈ 5.83, which is inside.
    const float s = 2.0f * big * (big + 1.0f);
    return u * u * (1.0f + c3) / (1.0f - c3) + v * v * (1.0f + c2) / (1.0f - c2) > s * s;
}
