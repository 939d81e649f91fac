#include "physics/island/island_solve.h"

#include <algorithm>
#include <cmath>

#include "physics/constraints/constraint_rows.h"
#include "physics/contact/contact.h"
#include "physics/context/context.h"
#include "physics/context/dyn.h"
#include "physics/context/joint.h"
#include "physics/context/mgr.h"
#include "physics/context/obj.h"
#include "physics/integrate/integrate.h"
#include "physics/partition/partition.h"
#include "physics/pipeline/pipeline.h"
#include "physics/solver/solver_phases.h"

namespace {

constexpr float kTiny = 1.1754944e-38f;

bool Finite(const QfVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Whether the step can compute with a speed or force: its square (a
// contact's sliding direction, the energy correction, the gyroscopic torque)
// must not overflow. Past that, the force that would stop the body dwarfs
// what it presses on so far that the rounding of the answer to it (a few
// parts in 1e8) alone sends a crate beneath flying.
bool Computable(const QfpVector4& q) {
    const QfVector3& v = q.v;
    return std::isfinite(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A body that arrives with a state the step cannot compute with (bad input:
// an infinite force, a NaN velocity, a speed of 1e30 set by the game) would
// poison every row it shares: it is stopped where it is instead and counted,
// and the rest of the world goes on.
bool FreezeIfNotComputable(QfpPipeline* p, QfpDynArrays* a, std::int32_t i) {
    QfpDynVectorPair& v = a->velocity.data[i];
    QfpDynVectorPair& f = a->forceTorque.data[i];
    const QfMatrix& frame = a->frame.data[i];
    if (Computable(v.linear) && Computable(v.angular) && Computable(f.linear) && Computable(f.angular) &&
        Finite(frame.pos)) {
        return false;
    }
    v = QfpDynVectorPair{};
    f = QfpDynVectorPair{};
    ++p->stats.frozenBodies;
    return true;
}

// Folds gravity and damping into a body's accumulators: F += m g - m d1 v,
// T -= d2 L (L from the world inertia of a full tensor, else the scalar).
void AddExternalForce(QfpPipeline* p, QfpDynArrays* a, const QfpDyn* dyn) {
    const std::int32_t i = dyn->index;
    const QfpMassBlock& mass = a->mass.data[i];
    const float m = mass.m[qfpMASSBLOCKMASSROW][3];
    const QfpDynVectorPair& v = a->velocity.data[i];
    QfpDynVectorPair& f = a->forceTorque.data[i];
    const float d1 = m * dyn->linearDamping;
    f.linear.v.x += m * p->gravity.x - d1 * v.linear.v.x;
    f.linear.v.y += m * p->gravity.y - d1 * v.linear.v.y;
    f.linear.v.z += m * p->gravity.z - d1 * v.linear.v.z;
    const QfVector3 w = {v.angular.v.x, v.angular.v.y, v.angular.v.z};
    QfVector3 L;
    if (a->flags.data[i] & qfpDYNFULLTENSOR) {
        float world[3][4];
        QfpIntegrateWorldInertia(world, mass.m, &a->frame.data[i]);
        L = {world[0][0] * w.x + world[0][1] * w.y + world[0][2] * w.z,
             world[1][0] * w.x + world[1][1] * w.y + world[1][2] * w.z,
             world[2][0] * w.x + world[2][1] * w.y + world[2][2] * w.z};
    } else {
        const float s = mass.m[qfpMASSBLOCKSCALARROW][qfpMASSBLOCKSCALARCOLUMN];
        L = {s * w.x, s * w.y, s * w.z};
    }
    f.angular.v.x -= dyn->angularDamping * L.x;
    f.angular.v.y -= dyn->angularDamping * L.y;
    f.angular.v.z -= dyn->angularDamping * L.z;
}

// Adds a joint's rows, and what its load adds to its ends' inertia. first:
// the batch's first body.
void AddJointRows(QfpPipeline* p, QfpJoint* joint, std::int32_t first, std::int32_t bodyCount) {
    QfpPipelineSolverAreas& s = p->solver;
    if (s.forceCount < s.forceCapacity) s.forceList[s.forceCount++] = &joint->force;
    QfpConstraintsAddJoint(&s.rows, joint, p->timeStep);
    const QfpRef* ends[2] = {&joint->endA, &joint->endB};
    for (int e = 0; e < 2; ++e) {
        if (!(joint->turnInertia[e] > 0.0f) || ends[e]->part == qfpREFSTATIC) continue;
        const QfpObj* object = static_cast<const QfpObj*>(ends[e]->pointer);
        const QfpDyn* dyn = ends[e]->part < object->partCount ? object->parts[ends[e]->part].dyn : nullptr;
        if (dyn == nullptr) continue;
        const std::int32_t k = static_cast<std::int32_t>(dyn->pipelineWords[0]);
        if (k >= 0 && k < bodyCount - first) s.turnInertia[k] += joint->turnInertia[e];
    }
}

// Collects an island's bodies and builds its rows. Answers its body count.
// Positions in the batch count from the batch's first body.
std::int32_t BuildIsland(QfpPipeline* p, QfpIsland* island, std::int32_t first, std::int32_t* bodyCount) {
    QfpDynArrays* a = &p->context->manager->dynArrays;
    QfpPipelineSolverAreas& s = p->solver;
    const std::int32_t before = *bodyCount;
    for (std::int32_t o = 0; o < island->objectCount; ++o) {
        QfpObj* object = island->objects[o];
        for (std::int32_t k = 0; k < object->partCount; ++k) {
            QfpDyn* dyn = object->parts[k].dyn;
            if (dyn == nullptr || *bodyCount >= a->capacity) continue;
            dyn->pipelineWords[0] = static_cast<std::uint32_t>(*bodyCount - first);
            s.turnInertia[*bodyCount - first] = 0.0f;
            dyn->staticDepth = 0.0f;
            a->indexTable[(*bodyCount)++] = dyn->index;
            FreezeIfNotComputable(p, a, dyn->index);
            AddExternalForce(p, a, dyn);
        }
    }
    QfpConstraintsBeginIsland(&s.rows, *bodyCount - before);
    for (std::int32_t j = 0; j < island->jointCount; ++j) AddJointRows(p, island->joints[j], first, *bodyCount);
    for (std::int32_t o = 0; o < island->objectCount; ++o) {
        QfpObj* object = island->objects[o];
        for (std::int32_t j = 0; j < object->jointCount; ++j) {
            if (object->joints[j] != nullptr) AddJointRows(p, object->joints[j], first, *bodyCount);
        }
    }
    for (QfpContact* c = island->firstContact; c != nullptr; c = c->next) {
        if (c->pointCount <= 0) continue;
        if (s.rowListCount < s.rowListCapacity) {
            s.rowContacts[s.rowListCount] = c;
            s.rowFirst[s.rowListCount++] = s.rows.paddedRowCount;
        }
        if (s.forceCount < s.forceCapacity) s.forceList[s.forceCount++] = c->force;
        QfpConstraintsAddContact(&s.rows, c, p->worldScale);
    }
    QfpConstraintsEndIsland(&s.rows);
    return *bodyCount - before;
}

// The fastest approach speed at which a contact that carried no load last
// step (an impact, not a resting contact jolted) bounces this step: a normal
// row aiming at a separating speed e times the approach. 0 for none. The
// rows are scaled: a normal row's linear part is the unit normal times its
// scale, and so is its target velocity.
float ImpactApproach(const QfpRowBlock& rows, const QfpContact* contact, std::int32_t row) {
    const float e = contact->restitution;
    if (!(e > 0.0f) || contact->normalLoad > 0.0f) return 0.0f;
    const std::int32_t perPoint = (contact->flags & qfpCONTACTNOFRICTION) ? 1 : 3;
    const std::int32_t count = contact->pointCount < qfpCONTACTPOINTS ? contact->pointCount : qfpCONTACTPOINTS;
    float fastest = 0.0f;
    for (std::int32_t k = 0; k < count && row < rows.jacobians.count; ++k) {
        const QfpContactProps* props = contact->points[k].props;
        if (props != nullptr && (props->flags & qfpCONTACTPROPSSKIP)) continue;
        const QfpJacobianRow& j = rows.jacobians.data[row];
        const float* linear = j.bodyA >= 0 ? j.linearA : j.linearB;
        const float scale = std::sqrt(linear[0] * linear[0] + linear[1] * linear[1] + linear[2] * linear[2]);
        const float target = rows.targetVelocity.data[row];
        if (target > 0.0f && scale > 0.0f) fastest = std::max(fastest, target / (scale * e));
        row += perPoint;
    }
    return std::isfinite(fastest) ? fastest : 0.0f;
}

// The linear displacement of each body of the batch that its contacts'
// position rows made (by batch position): the position pass's forces of the
// contact constraints through the inverse mass. Joint rows are left out: a
// pendulum pulled back onto its circle partly against gravity has done no
// work that its swing must pay for. Of an impact's lift, the part the body
// can have sunk within the last step at its approach speed counts e^2
// times: that depth was fallen at a speed the bounce has already scaled by
// e, so only e^2 of its energy is still in the rebound (taking it out whole
// left a ball's third bounce at 1/30 s with 0.2 of its speed, not e = 0.5).
void ContactShifts(QfpPipelineSolverAreas& s, std::int32_t count, bool solved, float h) {
    for (std::int32_t k = 0; k < count; ++k) s.contactShift[k] = QfpVector4{};
    if (!solved) return;
    const QfpRowBlock& rows = s.rows;
    const auto add = [&](std::int32_t body, const QfpVector4& force, float e, float fallen) {
        if (body < 0 || body >= count) return;
        const float sm = s.worldInvSqrt[body].m[qfpMASSBLOCKMASSROW][qfpMASSBLOCKSCALARCOLUMN];
        const float invMass = sm * sm;
        const QfVector3 d = {force.v.x * invMass, force.v.y * invMass, force.v.z * invMass};
        float weight = 1.0f;
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (fallen > 0.0f && length > 0.0f) {
            const float share = std::min(1.0f, fallen / length);
            weight = e * e * share + (1.0f - share);
        }
        QfVector3& shift = s.contactShift[body].v;
        shift = {shift.x + weight * d.x, shift.y + weight * d.y, shift.z + weight * d.z};
    };
    for (std::int32_t c = 0; c < s.rowListCount; ++c) {
        const std::int32_t row = s.rowFirst[c];
        if (row >= rows.jacobians.count) continue;
        const std::int32_t constraint = rows.jacobians.data[row].constraintA;
        if (constraint < 0 || constraint >= rows.constraintCount) continue;
        const QfpContact* contact = s.rowContacts[c];
        const float fallen = ImpactApproach(rows, contact, row) * h;
        const QfpConstraintBodies ends = rows.constraintBodies.data[constraint];
        add(ends.bodyA, s.positionScratch[constraint].forceA, contact->restitution, fallen);
        add(ends.bodyB, s.positionScratch[constraint].forceB, contact->restitution, fallen);
    }
}

// Takes out of the kinetic energy along the external force the work the
// contacts' position rows did against it (d, their share of the body's
// displacement): a body pushed up out of the floor must not keep the speed
// it fell with.
void CorrectEnergy(QfpDynArrays* a, std::int32_t i, const QfpVector4& d) {
    const QfpVector4& F = a->forceTorque.data[i].linear;
    const float work = F.v.x * d.v.x + F.v.y * d.v.y + F.v.z * d.v.z;
    if (!(work < -kTiny)) return;
    const float length = std::sqrt(F.v.x * F.v.x + F.v.y * F.v.y + F.v.z * F.v.z);
    const QfVector3 g = {F.v.x / length, F.v.y / length, F.v.z / length};
    QfpVector4& v = a->velocity.data[i].linear;
    const float u = v.v.x * g.x + v.v.y * g.y + v.v.z * g.z;
    const float m = a->mass.data[i].m[qfpMASSBLOCKMASSROW][3];
    const float w = u * u + 2.0f * work / m;
    const float speed = w <= kTiny ? 0.0f : std::copysign(std::sqrt(w), u);
    v.v.x += (speed - u) * g.x;
    v.v.y += (speed - u) * g.y;
    v.v.z += (speed - u) * g.z;
}

// Leaves in every contact point of the batch the normal force its row
// carried in the velocity pass, for the next step's start. The rows are
// scaled: a normal row's linear part is the unit normal times its scale.
void RecordPointLoads(QfpPipelineSolverAreas& s, bool solved) {
    const QfpRowBlock& rows = s.rows;
    for (std::int32_t c = 0; c < s.rowListCount; ++c) {
        QfpContact* contact = s.rowContacts[c];
        std::int32_t row = s.rowFirst[c];
        const std::int32_t perPoint = (contact->flags & qfpCONTACTNOFRICTION) ? 1 : 3;
        const std::int32_t count = contact->pointCount < qfpCONTACTPOINTS ? contact->pointCount : qfpCONTACTPOINTS;
        for (std::int32_t k = 0; k < count; ++k) {
            QfpContactPoint& point = contact->points[k];
            point.load = 0.0f;
            if (point.props != nullptr && (point.props->flags & qfpCONTACTPROPSSKIP)) continue;
            if (solved && row < rows.jacobians.count) {
                const QfpJacobianRow& j = rows.jacobians.data[row];
                const float* linear = j.bodyA >= 0 ? j.linearA : j.linearB;
                const float scale = std::sqrt(linear[0] * linear[0] + linear[1] * linear[1] + linear[2] * linear[2]);
                const float load = rows.velocityMultiplier.data[row] * scale;
                point.load = std::isfinite(load) && load > 0.0f ? load : 0.0f;
            }
            row += perPoint;
        }
    }
}

// Leaves in each body that touches static geometry how deep its deepest
// point there is (QfpDyn::staticDepth), for the rest test. A half of a
// contact the row budget split has no object at its other end but stands
// for a body, not for geometry.
void NoteStaticDepths(QfpPipelineSolverAreas& s) {
    for (std::int32_t c = 0; c < s.rowListCount; ++c) {
        const QfpContact* contact = s.rowContacts[c];
        if (contact->splitOther.pointer != nullptr) continue;
        const QfpRef* ends[2] = {&contact->endA, &contact->endB};
        for (int e = 0; e < 2; ++e) {
            const QfpRef& other = *ends[1 - e];
            if (other.part != qfpREFSTATIC || other.pointer == nullptr || ends[e]->part == qfpREFSTATIC) continue;
            const QfpObj* object = static_cast<const QfpObj*>(ends[e]->pointer);
            if (ends[e]->part >= object->partCount) continue;
            QfpDyn* dyn = object->parts[ends[e]->part].dyn;
            if (dyn == nullptr) continue;
            const std::int32_t count = std::min(contact->pointCount, qfpCONTACTPOINTS);
            for (std::int32_t k = 0; k < count; ++k) dyn->staticDepth = std::max(dyn->staticDepth, -contact->points[k].depth);
        }
    }
}

} // namespace

void QfpIslandSolveReset(QfpRowBlock* rows, std::int32_t* forceCount) {
    QfpConstraintsReset(rows);
    *forceCount = 0;
}

void QfpSolverOutputReset(QfpSolverBatch* batch, const QfpRowBlock* rows) {
    batch->groupCount = rows->paddedRowCount / 4;
    for (std::int32_t i = 0; i < batch->islandCapacity; ++i) {
        batch->positionIterations[i] = 0;
        batch->velocityIterations[i] = 0;
    }
}

std::int32_t QfpIslandSolveBatch(QfpPipeline* p, const QfpIslandBatch* batch) {
    QfpDynArrays* a = &p->context->manager->dynArrays;
    QfpPipelineSolverAreas& s = p->solver;
    std::int32_t parts = 0;
    for (std::int32_t k = 0; k < batch->islandCount; ++k) {
        const QfpIsland& island = p->islands.islands[batch->firstIsland + k];
        if (!(island.flags & qfpISLANDRESTING)) parts += island.partCount;
    }
    QfpIslandSolveReset(&s.rows, &s.forceCount);
    s.rowListCount = 0;
    // Contact rows read the step (a gap may close within it).
    s.rows.timeStep = p->timeStep;
    const std::int32_t first = p->solvedBodyCount;
    std::int32_t bodyCount = first;
    for (std::int32_t k = 0; k < batch->islandCount; ++k) {
        QfpIsland* island = &p->islands.islands[batch->firstIsland + k];
        if (!(island->flags & qfpISLANDRESTING)) BuildIsland(p, island, first, &bodyCount);
    }
    p->stats.rowsDropped += static_cast<std::uint32_t>(s.rows.droppedRows);
    s.rows.timeStep = p->timeStep;
    s.rows.processorKind = p->processorKind;
    const std::int32_t* bodies = a->indexTable + first;
    const std::int32_t count = bodyCount - first;
    p->solvedBodyCount = bodyCount;
    if (parts == 0 || count == 0) return 0;
    QfpSolverOutputReset(&s.batch, &s.rows);
    QfpSolverPhaseInput in{};
    in.arrays = a;
    in.bodies = bodies;
    in.bodyCount = count;
    in.batch = &s.batch;
    in.worldInvSqrt = s.worldInvSqrt;
    in.freeMotion = s.freeMotion;
    in.displacement = s.displacement;
    in.forceRecords = s.forceList;
    in.positionScratch = s.positionScratch;
    in.h = p->timeStep;
    in.diagonalAddition = p->diagonalOffset;
    in.processorKind = p->processorKind;
    in.positionBudget = p->positionIterations;
    in.positionTolerance = p->positionTolerance;
    in.velocityBudget = p->velocityIterations;
    in.velocityTolerance = p->velocityTolerance;
    in.warmStart = p->warmStart;
    in.velocitySmallIslandBudget = p->velocitySmallIslandBudget;
    in.turnInertia = s.turnInertia;
    const bool solved = QfpIntegrateSolvePhases(&in, &s.rows) != 0;
    RecordPointLoads(s, solved);
    NoteStaticDepths(s);
    ContactShifts(s, count, solved, p->timeStep);
    if (!solved) {
        // The rows did not fit the solver's blocks: the bodies still fall
        // freely rather than keep stale displacements.
        QfpIntegratePrepareBodies(a, bodies, count, s.worldInvSqrt, s.freeMotion, p->timeStep);
        for (std::int32_t k = 0; k < count; ++k) s.displacement[k] = QfpDynVectorPair{};
        ++p->stats.rowsDropped;
    }
    p->stats.frozenBodies += static_cast<std::uint32_t>(
        QfpIntegrateDisplacements(a->frame.data, a->orientation.data, s.displacement, a->rotationAxis.data, bodies,
                                  count, a->flags.data, a->velocity.data, 1.0f));
    p->stats.frozenBodies += static_cast<std::uint32_t>(
        QfpIntegrateVelocities(a->velocity.data, a->acceleration.data, bodies, count, p->timeStep));
    for (std::int32_t k = 0; k < count; ++k) {
        CorrectEnergy(a, bodies[k], s.contactShift[k]);
        a->forceTorque.data[bodies[k]] = QfpDynVectorPair{};
    }
    return count;
}

QfpPipeline* QfpPipelineSolveIslands(QfpPipeline* p) {
    p->solvedBodyCount = 0;
    QfpIslandList& list = p->islands;
    std::int32_t next = 0;
    while (next < list.islandCount) {
        QfpIslandBatch batch = {next, 0};
        std::int32_t sum = 0;
        while (next < list.islandCount && sum + list.islands[next].rowCount <= p->batchRowLimit) {
            sum += list.islands[next].rowCount;
            ++batch.islandCount;
            ++next;
        }
        if (batch.islandCount == 0) {
            p->stats.unsolvedIslands += static_cast<std::uint32_t>(list.islandCount - next);
            for (std::int32_t i = next; i < list.islandCount; ++i) list.islands[i].flags |= qfpISLANDUNSOLVED;
            break;
        }
        QfpIslandSolveBatch(p, &batch);
    }
    return p;
}
