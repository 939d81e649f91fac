#include "physics/context/dyn.h"

#include <cmath>

#include "graphics/core/maths/vector_ops.h"

namespace {

QfpDynArrays& Arrays(const QfpDyn* dyn) { return dyn->manager->dynArrays; }

void SetScalar(QfpMassBlock& mass, QfpMassBlock& invSqrt, int row, float value) {
    mass.m[row][qfpMASSBLOCKSCALARCOLUMN] = value;
    invSqrt.m[row][qfpMASSBLOCKSCALARCOLUMN] = 1.0f / std::sqrt(value);
}

// Positive, finite and not (almost) 0: the solver squares 1/sqrt(value),
// which for a value below the smallest normal float is infinite as for 0.
bool Usable(float value) { return value > qfpMATHTINY && std::isfinite(value); }

// Moments the solver can invert, turned by axes that are numbers.
bool UsableTensor(const QfpMassProps& principal) {
    const QfVector3& m = principal.moments;
    const QfQuat& q = principal.axes;
    return Usable(m.x) && Usable(m.y) && Usable(m.z) && std::isfinite(q.x) && std::isfinite(q.y) &&
           std::isfinite(q.z) && std::isfinite(q.w);
}

bool SimulableMass(const QfpPartDef& def) {
    if (!Usable(def.mass)) return false;
    if (def.flags & qfpDYNFULLTENSOR) return UsableTensor({def.moments, def.axes});
    return Usable(def.scalarInertia);
}

} // namespace

QfpDyn* QfpDynCreate(QfpMgr* manager, const QfpPartDef* partDef, const QfMatrix* frame) {
    QfpDyn* dyn = QfpMgrPopDyn(manager);
    if (dyn == nullptr) {
        return nullptr;
    }
    if (QfpDynInit(dyn, manager, partDef, frame) == nullptr) {
        QfpMgrPushDyn(manager, dyn);
        return nullptr;
    }
    return dyn;
}

QfpDyn* QfpDynInit(QfpDyn* dyn, QfpMgr* manager, const QfpPartDef* partDef, const QfMatrix* frame) {
    // Mass and inertia enter the solver as 1/sqrt: zero gives infinities,
    // a negative value NaNs. Such a part cannot be simulated, so it gets no
    // rigid body (its object stays inactive, as with an empty pool).
    if (partDef != nullptr && !SimulableMass(*partDef)) {
        return nullptr;
    }
    dyn->manager = manager;
    QfpDynArrays& arrays = Arrays(dyn);
    const std::int32_t i = dyn->index;
    QfpMassBlock& mass = arrays.mass.data[i];
    QfpMassBlock& invSqrt = arrays.invSqrtMass.data[i];
    float bodyMass = 1.0f;
    if (partDef != nullptr) {
        arrays.flags.data[i] = partDef->flags;
        bodyMass = partDef->mass;
        SetScalar(mass, invSqrt, qfpMASSBLOCKMASSROW, bodyMass);
        if (partDef->flags & qfpDYNFULLTENSOR) {
            const QfpMassProps principal{partDef->moments, partDef->axes};
            QfpDynSetPrincipalInertia(dyn, &principal);
        } else {
            SetScalar(mass, invSqrt, qfpMASSBLOCKSCALARROW, partDef->scalarInertia);
        }
        dyn->linearDamping = partDef->linearDamping;
        dyn->angularDamping = partDef->angularDamping;
        dyn->comOffset = partDef->centreOfMass;
    } else {
        arrays.flags.data[i] = 0;
        SetScalar(mass, invSqrt, qfpMASSBLOCKMASSROW, 1.0f);
        SetScalar(mass, invSqrt, qfpMASSBLOCKSCALARROW, 1.0f);
        dyn->linearDamping = 0.01f;
        dyn->angularDamping = 0.01f;
        dyn->comOffset = {0.0f, 0.0f, 0.0f};
    }

    QfMatrix& bodyFrame = arrays.frame.data[i];
    if (frame != nullptr) {
        bodyFrame = *frame;
        QfQuatFromMatrix(&arrays.orientation.data[i], frame);
    } else {
        QfMatrixSetIdentity(&bodyFrame);
        arrays.orientation.data[i] = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    QfMatrixTranslate(&bodyFrame, &dyn->comOffset, qfCOMBINEPRECONCAT);
    dyn->handMove = {0.0f, 0.0f, 0.0f};
    dyn->staticDepth = 0.0f;
    dyn->speedTolerance = 0.001f / bodyMass;
    arrays.forceTorque.data[i] = {};
    arrays.velocity.data[i] = {};
    arrays.rotationAxis.data[i] = {};
    return dyn;
}

std::int32_t QfpDynRelease(QfpDyn* dyn) {
    QfpMgrPushDyn(dyn->manager, dyn);
    return 1;
}

QfpDyn* QfpDynSetFrame(QfpDyn* dyn, const QfMatrix* frame) {
    QfpDynArrays& arrays = Arrays(dyn);
    QfMatrix& bodyFrame = arrays.frame.data[dyn->index];
    const QfVector3 was = bodyFrame.pos;
    bodyFrame = *frame;
    QfMatrixTranslate(&bodyFrame, &dyn->comOffset, qfCOMBINEPRECONCAT);
    dyn->handMove = {dyn->handMove.x + bodyFrame.pos.x - was.x, dyn->handMove.y + bodyFrame.pos.y - was.y,
                     dyn->handMove.z + bodyFrame.pos.z - was.z};
    QfQuatFromMatrix(&arrays.orientation.data[dyn->index], &bodyFrame);
    return dyn;
}

QfpDyn* QfpDynSetPrincipalInertia(QfpDyn* dyn, const QfpMassProps* principal) {
    const QfVector3& m = principal->moments;
    // Only positive finite moments have an inverse square root; a negative
    // one would put NaNs into the solver as surely as 0 puts infinities.
    if (!UsableTensor(*principal)) {
        return nullptr;
    }
    const QfpMassProps invSqrt{{1.0f / std::sqrt(m.x), 1.0f / std::sqrt(m.y), 1.0f / std::sqrt(m.z)},
                               principal->axes};
    float tensor[9];
    float invTensor[9];
    QfpMathInertiaFromPrincipal(tensor, principal);
    QfpMathInertiaFromPrincipal(invTensor, &invSqrt);
    QfpDynArrays& arrays = Arrays(dyn);
    QfpMassBlock& mass = arrays.mass.data[dyn->index];
    QfpMassBlock& inv = arrays.invSqrtMass.data[dyn->index];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            mass.m[r][c] = tensor[3 * r + c];
            inv.m[r][c] = invTensor[3 * r + c];
        }
    }
    return dyn;
}

QfpDyn* QfpDynSetFiniteRotationAxis(QfpDyn* dyn, const QfVector3* axis) {
    QfpDynArrays& arrays = Arrays(dyn);
    std::uint32_t& flags = arrays.flags.data[dyn->index];
    QfpVector4& stored = arrays.rotationAxis.data[dyn->index];
    if (axis == nullptr) {
        flags &= ~qfpDYNFINITEAXIS;
        stored = {};
        return dyn;
    }
    // An infinite component normalises to NaN, which would turn the body
    // into NaN at its next step.
    if (!std::isfinite(axis->x) || !std::isfinite(axis->y) || !std::isfinite(axis->z)) {
        return nullptr;
    }
    // The integrator removes (axis . w) axis from w: only a unit axis
    // removes exactly the turn it applied.
    const float length = std::sqrt(QfV3Dot(*axis, *axis));
    stored = {length > 0.0f ? QfV3Scale(*axis, 1.0f / length) : QfVector3{0.0f, 0.0f, 0.0f}, 0.0f};
    flags |= qfpDYNFINITEAXIS;
    return dyn;
}

void QfpDynAddForceAtPoint(QfpDyn* dyn, const QfVector3* force, const QfVector3* point) {
    QfpDynArrays& arrays = Arrays(dyn);
    QfpDynVectorPair& accumulators = arrays.forceTorque.data[dyn->index];
    const QfVector3 arm = QfV3Sub(*point, arrays.frame.data[dyn->index].pos);
    accumulators.linear.v = QfV3Add(accumulators.linear.v, *force);
    accumulators.angular.v = QfV3Add(accumulators.angular.v, QfV3Cross(arm, *force));
}

QfVector3* QfpDynGetPointVelocity(const QfpDyn* dyn, const QfVector3* point, QfVector3* velocity) {
    const QfpDynArrays& arrays = Arrays(dyn);
    const QfpDynVectorPair& v = arrays.velocity.data[dyn->index];
    const QfVector3 arm = QfV3Sub(*point, arrays.frame.data[dyn->index].pos);
    *velocity = QfV3Add(v.linear.v, QfV3Cross(v.angular.v, arm));
    return velocity;
}
