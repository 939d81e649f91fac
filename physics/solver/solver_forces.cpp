// After the two passes: the constraint forces of the step per constraint and
// per body, then accelerations and displacements through the inverse mass.
#include "graphics/core/maths/vector_ops.h"
#include "physics/constraints/constraint_rows.h"
#include "physics/solver/solver_phases.h"

namespace {

// Multiplies v by columns 0-2 of a mass block; column 3, which holds the 1/sqrt(mass), is never
// read.
QfVector3 Apply(const float (&m)[3][4], const QfVector3& v) {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

void AddPair(QfpVector4& force, QfpVector4& torque, const QfpDynVectorPair& add) {
    force.v = QfV3Add(force.v, add.linear.v);
    torque.v = QfV3Add(torque.v, add.angular.v);
}

} // namespace

// Takes the chosen side's linear and angular halves from each of the four rows and weights them by
// that row's multiplier. Example: lambda {2, 0, 0, 0} with row 0's linearA (1, 0, 0) adds (2, 0,
// 0) to out->linear for side 0.
void QfpIntegrateAccumulateGroupSide(QfpDynVectorPair* out, const QfpJacobianRow* group, const float lambda[4],
                                     std::int32_t side) {
    for (std::int32_t l = 0; l < 4; ++l) {
        const float* lin = side == 0 ? group[l].linearA : group[l].linearB;
        const float* ang = side == 0 ? group[l].angularA : group[l].angularB;
        const float k = lambda[l];
        out->linear.v = QfV3Add(out->linear.v, {lin[0] * k, lin[1] * k, lin[2] * k});
        out->angular.v = QfV3Add(out->angular.v, {ang[0] * k, ang[1] * k, ang[2] * k});
    }
}

void QfpIntegrateGatherForces(QfpDynArrays* arrays, const std::int32_t* bodies, std::int32_t count,
                              QfpDynVectorPair* displacement, QfpForceRecord* const* forceRecords,
                              QfpForceRecord* positionScratch, const QfpRowBlock* rows) {
    // Records and scratch are summed into below, and several groups may name the same constraint,
    // so both are zeroed first.
    for (std::int32_t c = 0; c < rows->constraintCount; ++c) {
        *forceRecords[c] = {};
        positionScratch[c] = {};
    }
    // Rows come in groups of four; the first row of each group supplies the constraint and both
    // body ends for all four.
    const std::int32_t groups = rows->jacobians.count / 4;
    for (std::int32_t g = 0; g < groups; ++g) {
        const QfpJacobianRow* group = rows->jacobians.data + 4 * g;
        const std::int32_t c = group[0].constraintA;
        const std::int32_t ends[2] = {group[0].bodyA, group[0].bodyB};
        QfpForceRecord& record = *forceRecords[c];
        QfpForceRecord& scratch = positionScratch[c];
        for (std::int32_t side = 0; side < 2; ++side) {
            // A negative end has no body, so that side adds nothing.
            if (ends[side] < 0) continue;
            QfpDynVectorPair velocity{}, position{};
            QfpIntegrateAccumulateGroupSide(&velocity, group, rows->velocityMultiplier.data + 4 * g, side);
            // The same rows give two forces: the velocity multipliers' into the record, the
            // position multipliers' into the scratch.
            QfpIntegrateAccumulateGroupSide(&position, group, rows->positionMultiplier.data + 4 * g, side);
            AddPair(side == 0 ? record.forceA : record.forceB, side == 0 ? record.torqueA : record.torqueB, velocity);
            AddPair(side == 0 ? scratch.forceA : scratch.forceB, side == 0 ? scratch.torqueA : scratch.torqueB,
                    position);
        }
    }
    // Each body's total starts from its accumulators, which include any gyroscopic torque added in
    // preparation.
    for (std::int32_t k = 0; k < count; ++k) {
        arrays->totalForce.data[bodies[k]] = arrays->forceTorque.data[bodies[k]];
        displacement[k] = {};
    }
    for (std::int32_t c = 0; c < rows->constraintCount; ++c) {
        const QfpConstraintBodies ends = rows->constraintBodies.data[c];
        const QfpForceRecord& record = *forceRecords[c];
        const QfpForceRecord& scratch = positionScratch[c];
        // Ends are batch positions; only those inside the body list add to a total, mapped through
        // bodies, while displacement stays by batch position.
        if (ends.bodyA >= 0 && ends.bodyA < count) {
            QfpDynVectorPair& total = arrays->totalForce.data[bodies[ends.bodyA]];
            AddPair(total.linear, total.angular, {record.forceA, record.torqueA});
            AddPair(displacement[ends.bodyA].linear, displacement[ends.bodyA].angular, {scratch.forceA, scratch.torqueA});
        }
        if (ends.bodyB >= 0 && ends.bodyB < count) {
            QfpDynVectorPair& total = arrays->totalForce.data[bodies[ends.bodyB]];
            AddPair(total.linear, total.angular, {record.forceB, record.torqueB});
            AddPair(displacement[ends.bodyB].linear, displacement[ends.bodyB].angular, {scratch.forceB, scratch.torqueB});
        }
    }
}

void QfpIntegrateApplyInverseMass(QfpDynArrays* arrays, const std::int32_t* bodies, std::int32_t count,
                                  QfpDynVectorPair* displacement, const QfpMassBlock* worldInvSqrt) {
    for (std::int32_t k = 0; k < count; ++k) {
        const float (&w)[3][4] = worldInvSqrt[k].m;
        const float sm = w[qfpMASSBLOCKMASSROW][qfpMASSBLOCKSCALARCOLUMN];
        // s_m is 1/sqrt(mass), so its square is the inverse mass: a mass of 4 gives s_m 0.5 and
        // invMass 0.25, so a total force of (8, 0, 0) gives an acceleration of (2, 0, 0).
        const float invMass = sm * sm;
        const QfpDynVectorPair& total = arrays->totalForce.data[bodies[k]];
        QfpDynVectorPair& a = arrays->acceleration.data[bodies[k]];
        a = {};
        a.linear.v = QfV3Scale(total.linear.v, invMass);
        // w is the world inverse square root of the inertia, so applying it twice applies the
        // inverse inertia, including any turnInertia growth.
        a.angular.v = Apply(w, Apply(w, total.angular.v));
        QfpDynVectorPair& d = displacement[k];
        // The position pass's generalised force becomes a displacement in place, through the same
        // inverse mass and inertia.
        d.linear.v = QfV3Scale(d.linear.v, invMass);
        d.angular.v = Apply(w, Apply(w, d.angular.v));
    }
}
