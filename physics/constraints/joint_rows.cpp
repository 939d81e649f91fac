#include <cmath>

#include "graphics/core/maths/vector_ops.h"
#include "physics/constraints/constraint_rows.h"
#include "physics/constraints/joint_pose.h"
#include "physics/context/dyn.h"
#include "physics/context/joint.h"
#include "physics/context/mgr.h"
#include "physics/utils/physics_math.h"

namespace {

constexpr float kHuge = qfpMATHHUGE;
constexpr std::uint32_t kTranslations = qfpJOINTBALL;
constexpr std::uint32_t kSwings = qfpJOINTSWINGY | qfpJOINTSWINGZ;

struct Builder {
    QfpRowBlock* block;
    const QfpJointPose* pose;
    float h;
    std::int32_t added;
    QfVector3 anchorVelocity[2];  // of the attachment points of ends A and B without a body
};

void Add(Builder* b, const QfpConstraintRow* row) {
    QfpConstraintsAddRow(b->block, row);
    b->added += 1;
}

QfpConstraintRow Template() {
    QfpConstraintRow row;
    QfpConstraintRowInit(&row);
    return row;
}

void Unbounded(QfpConstraintRow* row) {
    row->positionLower = row->velocityLower = -kHuge;
    row->positionUpper = row->velocityUpper = kHuge;
}

void VelocityLimit(QfpConstraintRow* row, bool limited, float force) {
    row->velocityLower = limited ? -force : -kHuge;
    row->velocityUpper = limited ? force : kHuge;
}

// The linear Jacobian along a, both at attachment point A.
void Linear(QfpConstraintRow* row, const QfpJointPose& p, const QfVector3& a) {
    if (p.dynA != nullptr) {
        row->linearA = QfV3Negate(a);
        row->angularA = QfV3Cross(a, p.leverA);
    }
    if (p.dynB != nullptr) {
        row->linearB = a;
        row->angularB = QfV3Cross(p.leverB, a);
    }
}

void Angular(QfpConstraintRow* row, const QfpJointPose& p, const QfVector3& g) {
    if (p.dynA != nullptr) row->angularA = g;
    if (p.dynB != nullptr) row->angularB = QfV3Negate(g);
}

// The angular Jacobian of a value of r with gradient grad (by w, x, y, z):
// J v = dC/dt with dC/dt = grad . (rate (wB - wA)).
QfVector3 AngularOfValue(const float grad[4], const float rate[4][3]) {
    QfVector3 g{0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 4; ++k) {
        g.x -= grad[k] * rate[k][0];
        g.y -= grad[k] * rate[k][1];
        g.z -= grad[k] * rate[k][2];
    }
    return g;
}

QfVector3 RateRow(const float rate[4][3], int k) { return {rate[k][0], rate[k][1], rate[k][2]}; }

// A spring {k, c}: softness 1 / (h k + c), stiffness fraction h k / (h k + c).
// False when h k + c is not positive: the row is then not added.
bool Spring(QfpConstraintRow* row, const QfpJointTriplet& spring, float h) {
    const float denominator = h * spring.stiffness + spring.damping;
    if (!(denominator > 0.0f)) return false;
    row->softness = 1.0f / denominator;
    row->stiffnessFraction = h * spring.stiffness / denominator;
    return true;
}

// g . I^-1 g for a body turned along g in the world: how fast a unit torque
// along g turns it (0 without a body). The inverse square root is kept in
// the body's frame.
float AngularMobility(const QfpDyn* dyn, const QfVector3& g) {
    if (dyn == nullptr) return 0.0f;
    const QfpDynArrays& arrays = dyn->manager->dynArrays;
    const std::int32_t i = dyn->index;
    const QfpMassBlock& inv = arrays.invSqrtMass.data[i];
    const QfMatrix& frame = arrays.frame.data[i];
    const QfVector3 local{QfV3Dot(frame.right, g), QfV3Dot(frame.up, g), QfV3Dot(frame.at, g)};
    if (!(arrays.flags.data[i] & qfpDYNFULLTENSOR)) {
        const float s = inv.m[qfpMASSBLOCKSCALARROW][qfpMASSBLOCKSCALARCOLUMN];
        return s * s * QfV3Dot(local, local);
    }
    const float* l = &local.x;
    float sum = 0.0f;
    for (int r = 0; r < 3; ++r) {
        const float a = inv.m[r][0] * l[0] + inv.m[r][1] * l[1] + inv.m[r][2] * l[2];
        sum += a * a;
    }
    return sum;
}

// How fast each end without a body moved its attachment point since the
// rows were last built (0 the first time, or when it is not finite); the
// points are remembered for the next build. A world anchor that the game
// moves (the lift's) thus carries its body at its own speed: without it the
// position pass alone would drag the body along, at zero velocity, and
// whatever stands on it would meet a support standing still.
void AnchorVelocities(Builder* b, QfpJoint* joint) {
    const QfpJointPose& p = *b->pose;
    const QfVector3 points[2] = {p.frameA.pos, p.frameB.pos};
    const bool anchored[2] = {p.dynA == nullptr, p.dynB == nullptr};
    for (int e = 0; e < 2; ++e) {
        b->anchorVelocity[e] = {0.0f, 0.0f, 0.0f};
        const std::uint32_t bit = 1u << e;
        if (!anchored[e]) {
            // A part whose body comes and goes moves while it has one: its
            // point is remembered afresh once it has none again.
            joint->anchorsSeen &= ~bit;
            continue;
        }
        if ((joint->anchorsSeen & bit) && b->h > 0.0f) {
            const QfVector3 v = QfV3Scale(QfV3Sub(points[e], joint->anchorPoints[e]), 1.0f / b->h);
            if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) b->anchorVelocity[e] = v;
        }
        joint->anchorPoints[e] = points[e];
        joint->anchorsSeen |= bit;
    }
}

// The inertia the joint's load of last step adds to each end this step
// (QfpJoint::turnInertia): h^2 (F . l) for the force F it put on the end
// and the lever l from the end's centre of mass to the end's own
// attachment point, when F pulls that point outwards (F . l > 0).
void TurnInertia(Builder* b, QfpJoint* joint) {
    const QfpJointPose& p = *b->pose;
    const QfpDyn* dyns[2] = {p.dynA, p.dynB};
    const QfpVector4* forces[2] = {&joint->force.forceA, &joint->force.forceB};
    // Body B's own point is attachment point B (leverB runs to point A).
    const QfVector3 levers[2] = {p.leverA, QfV3Sub(p.leverB, p.d)};
    for (int e = 0; e < 2; ++e) {
        const float pull = QfV3Dot(forces[e]->v, levers[e]);
        const float added = b->h * b->h * pull;
        joint->turnInertia[e] = dyns[e] != nullptr && added > 0.0f && std::isfinite(added) ? added : 0.0f;
    }
}

void LockedRows(Builder* b, const QfpJointDef* def) {
    const QfpJointPose& p = *b->pose;
    const QfQuat& r = p.r;
    const std::uint32_t mask = def->lockedAxes;
    for (int i = 0; i < 3; ++i) {
        if (!(mask & (qfpJOINTMOVEX << i))) continue;
        QfpConstraintRow row = Template();
        // J v = a . (v_B - v_A) over the ends with bodies; a moving anchor
        // asks for its own speed, and the value is measured from where it
        // was, since that speed carries the body the rest of the way.
        row.targetVelocity = QfV3Dot(p.axes[i], QfV3Sub(b->anchorVelocity[0], b->anchorVelocity[1]));
        row.value = -p.e[i] + row.targetVelocity * b->h;
        Linear(&row, p, p.axes[i]);
        Unbounded(&row);
        Add(b, &row);
    }
    if (mask & qfpJOINTTWIST) {
        QfpConstraintRow row = Template();
        row.value = -r.x;
        Angular(&row, p, RateRow(p.rate, 1));
        Unbounded(&row);
        Add(b, &row);
    }
    const std::uint32_t swings = mask & kSwings;
    if (swings == kSwings) {
        for (int k = 2; k <= 3; ++k) {
            QfpConstraintRow row = Template();
            row.value = k == 2 ? -r.y : -r.z;
            Angular(&row, p, RateRow(p.rate, k));
            Unbounded(&row);
            Add(b, &row);
        }
    } else if (swings != 0) {
        // Frame A's x axis kept perpendicular to frame B's y (or z) axis.
        const bool y = swings == qfpJOINTSWINGY;
        QfpConstraintRow row = Template();
        row.value = y ? 2.0f * (r.x * r.y - r.z * r.w) : 2.0f * (r.x * r.z + r.y * r.w);
        Angular(&row, p, QfV3Cross(p.frameA.right, y ? p.frameB.up : p.frameB.at));
        Unbounded(&row);
        Add(b, &row);
    }
}

void LinearLimitRow(Builder* b, const QfpJointDef* def) {
    const QfpJointPose& p = *b->pose;
    QfVector3 n;
    const float length = std::sqrt(QfV3Dot(p.d, p.d));
    QfpMathNormalize(&n, &p.d);
    const bool hard = (def->limitA.axes & kTranslations) && length > def->limitA.distance;
    const bool soft = (def->limitB.axes & kTranslations) && length > def->limitB.distance;
    if (!hard && !soft) return;
    QfpConstraintRow row = Template();
    row.value = -(length - (hard ? def->limitA.distance : def->limitB.distance));
    Linear(&row, p, n);
    row.positionLower = 0.0f;
    row.positionUpper = kHuge;
    row.velocityUpper = kHuge;
    const float k = def->linearLimitSpring.stiffness;
    row.velocityLower = hard && soft && k != kHuge ? (def->limitA.distance - def->limitB.distance) * k : 0.0f;
    if (!hard && !Spring(&row, def->linearLimitSpring, b->h)) return;
    Add(b, &row);
}

void TranslationalDrives(Builder* b, const QfpJoint* joint) {
    const QfpJointDef* def = joint->definition;
    const QfpJointPose& p = *b->pose;
    const std::uint32_t drives = def->driveFlags;
    const float targetPosition[3] = {joint->targetPosition.x, joint->targetPosition.y, joint->targetPosition.z};
    const float targetVelocity[3] = {joint->targetLinearVelocity.x, joint->targetLinearVelocity.y,
                                     joint->targetLinearVelocity.z};
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t bit = qfpJOINTMOVEX << i;
        if ((def->lockedAxes & bit) || !(drives & (bit | bit << qfpJOINTDRIVEVELOCITYSHIFT))) continue;
        QfpConstraintRow row = Template();
        Linear(&row, p, p.axes[i]);
        if (drives & bit) row.value = targetPosition[i] - p.e[i];
        if (drives & (bit << qfpJOINTDRIVEVELOCITYSHIFT)) row.targetVelocity = -targetVelocity[i];
        VelocityLimit(&row, drives & (bit << qfpJOINTDRIVEFORCELIMITSHIFT), def->linearDrive.third);
        row.positionLower = row.positionUpper = 0.0f;
        if (Spring(&row, def->linearDrive, b->h)) Add(b, &row);
    }
}

// The quarter-angle vector of a rotation from the image X of the x axis:
// (X.y, X.z) / (2 hc (1 + hc)), hc the cosine of half the swing; its length
// is tan(swing / 4).
void QuarterAngle(const QfpRowDual& xy, const QfpRowDual& xz, const QfpRowDual& hc, QfpRowDual out[2]) {
    const QfpRowDual denominator = 2.0f * hc * (QfpRowDualConst(1.0f) + hc);
    out[0] = xy / denominator;
    out[1] = xz / denominator;
}

void TwistDrive(Builder* b, const QfpJoint* joint, const QfQuat& dt) {
    const QfpJointDef* def = joint->definition;
    const QfpJointPose& p = *b->pose;
    const std::uint32_t drives = def->driveFlags;
    const QfQuat& r = p.r;
    const QfQuat& t = joint->targetOrientation;
    const float hc2 = (1.0f + p.swingCosine) * 0.5f;
    const float tn2 = t.w * t.w + t.x * t.x;
    // At a half-turn swing (or a target with one) the twist has no direction.
    if (!(hc2 * tn2 > qfpMATHTINY)) return;
    const float hc = std::sqrt(hc2);
    const float nt = 1.0f / (hc * std::sqrt(tn2));
    const float qd = nt * (r.w * t.w - r.x * t.x);
    QfpConstraintRow row = Template();
    if (drives & qfpJOINTTWIST) row.value = nt * (r.w * t.x + t.w * r.x);
    if (drives & (qfpJOINTTWIST << qfpJOINTDRIVEVELOCITYSHIFT)) {
        row.targetVelocity = -qd * (dt.x * t.w - dt.w * t.x) / tn2;
    }
    // The value is sin((tau + tau_t) / 2) with tau = 2 atan2(r.x, r.w); its
    // rate is qd (r.w r.x' - r.x r.w') / hc^2.
    const float k = qd / hc2;
    const QfVector3 ew = RateRow(p.rate, 0), ex = RateRow(p.rate, 1);
    Angular(&row, p, QfV3Sub(QfV3Scale(ew, k * r.x), QfV3Scale(ex, k * r.w)));
    VelocityLimit(&row, drives & (qfpJOINTTWIST << qfpJOINTDRIVEFORCELIMITSHIFT), def->twistDrive.third);
    row.positionLower = row.positionUpper = 0.0f;
    if (Spring(&row, def->twistDrive, b->h)) Add(b, &row);
}

void SwingDrives(Builder* b, const QfpJoint* joint) {
    const QfpJointDef* def = joint->definition;
    const QfpJointPose& p = *b->pose;
    const std::uint32_t drives = def->driveFlags;
    const QfQuat& t = joint->targetOrientation;
    // Frame A relative to frame B: the x axis's image is (cs, V, U).
    QfpRowDual q[4];
    QfpRowDualVariables(p.r, q);
    const QfpRowDual &w = q[0], &x = q[1], &y = q[2], &z = q[3];
    const QfpRowDual two = QfpRowDualConst(2.0f), one = QfpRowDualConst(1.0f);
    const QfpRowDual v = two * (x * y - w * z);
    const QfpRowDual u = two * (x * z + w * y);
    const QfpRowDual hc = QfpRowDualSqrt(one - (y * y + z * z));
    QfpRowDual own[2];
    QuarterAngle(v, u, hc, own);
    // The target's image of the x axis, its motion w_t x X, and its
    // quarter-angle vector with its rate (derivative slot 0 is time).
    const QfVector3 xt{1.0f - 2.0f * (t.y * t.y + t.z * t.z), 2.0f * (t.x * t.y + t.w * t.z),
                       2.0f * (t.x * t.z - t.w * t.y)};
    const QfVector3 dxt = QfV3Cross(joint->targetAngularVelocity, xt);
    const float hct = std::sqrt(t.w * t.w + t.x * t.x);
    QfpRowDual target[2] = {QfpRowDualConst(0.0f), QfpRowDualConst(0.0f)};
    if (hct > qfpMATHTINY) {
        QfpRowDual ty = QfpRowDualConst(xt.y), tz = QfpRowDualConst(xt.z), tx = QfpRowDualConst(xt.x);
        ty.d[0] = dxt.y;
        tz.d[0] = dxt.z;
        tx.d[0] = dxt.x;
        QfpRowDual thc = QfpRowDualSqrt(0.5f * (one + tx));
        thc.v = hct;
        QuarterAngle(ty, tz, thc, target);
    }
    const std::uint32_t bits[2] = {qfpJOINTSWINGY, qfpJOINTSWINGZ};
    for (int i = 0; i < 2; ++i) {
        if (def->lockedAxes & bits[i]) continue;
        QfpConstraintRow row = Template();
        if (drives & bits[i]) row.value = own[i].v - target[i].v;
        if (drives & (bits[i] << qfpJOINTDRIVEVELOCITYSHIFT)) row.targetVelocity = target[i].d[0];
        Angular(&row, p, AngularOfValue(own[i].d, p.rate));
        VelocityLimit(&row, drives & (bits[i] << qfpJOINTDRIVEFORCELIMITSHIFT), def->swingDrive.third);
        row.positionLower = row.positionUpper = 0.0f;
        if (Spring(&row, def->swingDrive, b->h)) Add(b, &row);
    }
}

void BallDrive(Builder* b, const QfpJoint* joint, const QfQuat& dt) {
    const QfpJointDef* def = joint->definition;
    const QfpJointPose& p = *b->pose;
    const std::uint32_t drives = def->driveFlags;
    const QfQuat& t = joint->targetOrientation;
    const QfQuat e = QfpQuatMul(p.r, t);
    const QfQuat rate = QfpQuatMul(p.r, dt);
    const float values[3] = {e.x, e.y, e.z};
    const float rates[3] = {rate.x, rate.y, rate.z};
    // Gradients of e's x, y, z by r's w, x, y, z.
    const float grad[3][4] = {{t.x, t.w, t.z, -t.y}, {t.y, -t.z, t.w, t.x}, {t.z, t.y, -t.x, t.w}};
    QfpConstraintRow rows[3];
    for (int i = 0; i < 3; ++i) {
        QfpConstraintRow& row = rows[i] = Template();
        if (drives & 0x7) row.value = -values[i];
        if (drives & (0x7 << qfpJOINTDRIVEVELOCITYSHIFT)) row.targetVelocity = rates[i];
        const float negated[4] = {-grad[i][0], -grad[i][1], -grad[i][2], -grad[i][3]};
        Angular(&row, p, AngularOfValue(negated, p.rate));
        VelocityLimit(&row, drives & (0x7 << qfpJOINTDRIVEFORCELIMITSHIFT), def->swingDrive.third);
        row.positionLower = row.positionUpper = 0.0f;
        if (!Spring(&row, def->swingDrive, b->h)) return;
    }
    for (const QfpConstraintRow& row : rows) Add(b, &row);
}

void RotationalDrives(Builder* b, const QfpJoint* joint) {
    const QfpJointDef* def = joint->definition;
    const std::uint32_t drives = def->driveFlags;
    if (!(drives & 0x707)) return;
    // The target's rate: 1/2 (w_t, 0) t.
    const QfVector3& wt = joint->targetAngularVelocity;
    const QfQuat half{0.5f * wt.x, 0.5f * wt.y, 0.5f * wt.z, 0.0f};
    const QfQuat dt = QfpQuatMul(half, joint->targetOrientation);
    const bool rotationLocked = def->lockedAxes & (qfpJOINTTWIST | kSwings);
    if (rotationLocked || !(drives & (0x7u << qfpJOINTDRIVEBALLSHIFT))) {
        if (!(def->lockedAxes & qfpJOINTTWIST) && (drives & 0x101)) TwistDrive(b, joint, dt);
        if ((drives & 0x606) && (b->pose->swingCosine + 1.0f) * 2.0f > 0.01f) SwingDrives(b, joint);
    } else {
        BallDrive(b, joint, dt);
    }
}

void TwistLimitRow(Builder* b, const QfpJointDef* def) {
    const QfpJointPose& p = *b->pose;
    const bool hard = (def->limitA.axes & qfpJOINTTWIST) && QfpJointTwistTest(p.r, def->limitA.twistCosine) > 0.0f;
    const bool softViolated = (def->limitB.axes & qfpJOINTTWIST) && QfpJointTwistTest(p.r, def->limitB.twistCosine) > 0.0f;
    const bool soft = !hard && softViolated;
    if (!hard && !soft) return;
    const float c = hard ? def->limitA.twistCosine : def->limitB.twistCosine;
    const float c2 = c * c;
    QfpConstraintRow row = Template();
    row.value = QfpJointTwistTest(p.r, c);
    const float grad[4] = {-2.0f * p.r.w * (1.0f - c2), 2.0f * p.r.x * c2, 0.0f, 0.0f};
    Angular(&row, p, AngularOfValue(grad, p.rate));
    row.velocityLower = -kHuge;
    row.velocityUpper = 0.0f;
    // Only one twist row exists, so at the hard stop the soft limit's
    // spring would vanish and a door pushed into its stop would stay there:
    // the hard row then pushes back at least with the spring's force at the
    // stop, as the distance limit does. The test value of the soft limit at
    // the hard one is cB^2 - cA^2 for a pure twist, and both rows share
    // their gradient along the twist.
    // A stiff spring's force, held for a whole step, would throw the body
    // far past the soft limit's rest (the soft row itself is implicit and
    // cannot): the push is never more than what takes the soft limit's
    // violation away within one step, T / (h^2 J M^-1 J^T).
    const float k = def->twistLimitSpring.stiffness;
    if (hard && softViolated && k > 0.0f && k != kHuge) {
        const float cB = def->limitB.twistCosine;
        const float violation = cB * cB - c2;
        const float mobility = AngularMobility(p.dynA, row.angularA) + AngularMobility(p.dynB, row.angularB);
        const float most = violation / (b->h * b->h * mobility);
        row.velocityUpper = std::fmin(0.0f, -std::fmin(violation * k, most));
    }
    row.positionLower = hard ? -kHuge : 0.0f;
    row.positionUpper = 0.0f;
    if (!hard && !Spring(&row, def->twistLimitSpring, b->h)) return;
    Add(b, &row);
}

void SwingLimitRow(Builder* b, const QfpJointDef* def) {
    const QfpJointPose& p = *b->pose;
    const bool hard = (def->limitA.axes & kSwings) && QfpJointSwingOutside(p.r, &def->limitA);
    const bool soft = !hard && (def->limitB.axes & kSwings) && QfpJointSwingOutside(p.r, &def->limitB);
    if (!hard && !soft) return;
    const QfpJointLimit& limit = hard ? def->limitA : def->limitB;
    const float c2 = std::fmin(limit.swingZCosine, qfpJOINTSWINGCOSINECAP);
    const float c3 = std::fmin(limit.swingYCosine, qfpJOINTSWINGCOSINECAP);
    QfpRowDual q[4];
    QfpRowDualVariables(p.r, q);
    const QfpRowDual &w = q[0], &x = q[1], &y = q[2], &z = q[3];
    const QfpRowDual two = QfpRowDualConst(2.0f), one = QfpRowDualConst(1.0f);
    const QfpRowDual u = two * (x * z + w * y);
    const QfpRowDual v = two * (x * y - w * z);
    const QfpRowDual big = QfpRowDualSqrt(w * w + x * x);
    const QfpRowDual swing = QfpRowDualSqrt(y * y + z * z);  // sin of half the swing
    const QfpRowDual ellipse = (1.0f + c3) / (1.0f - c3) * (u * u) + (1.0f + c2) / (1.0f - c2) * (v * v);
    // rho: the ellipse's radius along the swing direction, in tan(s / 4).
    const QfpRowDual rho = two * big * swing / QfpRowDualSqrt(ellipse);
    const QfpRowDual value = rho - swing / (one + big);
    QfpConstraintRow row = Template();
    row.value = value.v;
    Angular(&row, p, AngularOfValue(value.d, p.rate));
    row.velocityLower = 0.0f;
    row.velocityUpper = kHuge;
    row.positionLower = 0.0f;
    row.positionUpper = hard ? kHuge : 0.0f;
    if (!hard && !Spring(&row, def->swingLimitSpring, b->h)) return;
    Add(b, &row);
}

} // namespace

void QfpConstraintsAddJoint(QfpRowBlock* block, QfpJoint* joint, float timeStep) {
    const QfpJointDef* def = joint->definition;
    QfpJointPose pose;
    QfpJointPoseCompute(&pose, joint);
    QfpConstraintsBeginConstraint(block, pose.bodyA, pose.bodyB);
    Builder b{block, &pose, timeStep, 0, {}};
    AnchorVelocities(&b, joint);
    TurnInertia(&b, joint);
    LockedRows(&b, def);
    LinearLimitRow(&b, def);
    TranslationalDrives(&b, joint);
    RotationalDrives(&b, joint);
    TwistLimitRow(&b, def);
    SwingLimitRow(&b, def);
    if (b.added == 0) {
        // Every joint owns at least one row group.
        QfpConstraintRow row = Template();
        row.velocityLower = -kHuge;
        row.velocityUpper = kHuge;
        row.positionFraction = 0.0f;
        Add(&b, &row);
    }
    QfpConstraintsEndConstraint(block);
}
