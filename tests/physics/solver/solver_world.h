// A small world for the solver's tests: a pool of rigid bodies with chosen
// or random masses, inertias, poses and velocities, a row block and a solver
// batch carved from one aligned area, and builders for islands of random
// rows between the bodies. Everything is 16-byte aligned, as the SSE forms
// need, and the areas start poisoned so that a field the code under test
// forgets to write shows up.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "graphics/core/maths/vector_ops.h"
#include "physics/constraints/constraint_rows.h"
#include "physics/context/dyn.h"
#include "physics/context/part_def.h"
#include "physics/pipeline/pipeline_scratch.h"
#include "physics/solver/solver_phases.h"
#include "physics/utils/aligned_memory.h"
#include "tests/physics/dyn_pool.h"

namespace solver_world {

// An aligned, poisoned block freed with the world.
struct AlignedBlock {
    void* data = nullptr;
    explicit AlignedBlock(std::size_t bytes) {
        data = QfpMemAlignedAlloc(bytes, 16, qfpMEMHINTOBJECT);
        if (data != nullptr) QfpMemFill(data, 0xFF, bytes);
    }
    ~AlignedBlock() {
        if (data != nullptr) QfpMemAlignedFree(data);
    }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;
};

struct World {
    std::int32_t capacityRows, capacityBodies, capacityIslands;
    qfptest::DynPool pool;
    std::vector<QfpDyn*> dyns;
    std::vector<std::int32_t> bodies;  // the batch's body list
    QfpRowBlock rows{};
    QfpSolverBatch batch{};
    std::unique_ptr<AlignedBlock> area;
    std::unique_ptr<AlignedBlock> perBody;   // world inverse square roots, free motion, displacement
    std::unique_ptr<AlignedBlock> records;   // force records and position scratch
    QfpMassBlock* worldInvSqrt = nullptr;
    QfpDynVectorPair* freeMotion = nullptr;
    QfpDynVectorPair* displacement = nullptr;
    QfpForceRecord* forces = nullptr;
    QfpForceRecord* scratch = nullptr;
    std::vector<QfpForceRecord*> forceList;

    World(std::int32_t bodyCount, std::int32_t rowCapacity, std::int32_t islandCapacity)
        : capacityRows(rowCapacity), capacityBodies(bodyCount), capacityIslands(islandCapacity), pool(bodyCount) {
        for (std::int32_t i = 0; i < bodyCount; ++i) {
            dyns.push_back(QfpDynCreate(&pool.manager, nullptr, nullptr));
            bodies.push_back(dyns.back()->index);
        }
        const std::int32_t constraints = rowCapacity;
        const std::size_t rowBytes = QfpRowBlockLayoutSize(rowCapacity, constraints, islandCapacity);
        const std::size_t batchBytes = QfpSolverBatchLayoutSize(rowCapacity, bodyCount, islandCapacity);
        area = std::make_unique<AlignedBlock>(rowBytes + batchBytes);
        QfpScratchArea carve{static_cast<std::uint8_t*>(area->data), rowBytes + batchBytes, 0};
        QfpRowBlockLayout(&rows, &carve, rowCapacity, constraints, islandCapacity);
        QfpSolverBatchLayout(&batch, &carve, rowCapacity, bodyCount, islandCapacity);
        perBody = std::make_unique<AlignedBlock>(static_cast<std::size_t>(bodyCount) *
                                                 (sizeof(QfpMassBlock) + 2 * sizeof(QfpDynVectorPair)));
        worldInvSqrt = static_cast<QfpMassBlock*>(perBody->data);
        freeMotion = reinterpret_cast<QfpDynVectorPair*>(worldInvSqrt + bodyCount);
        displacement = freeMotion + bodyCount;
        records = std::make_unique<AlignedBlock>(2 * sizeof(QfpForceRecord) * constraints);
        forces = static_cast<QfpForceRecord*>(records->data);
        scratch = forces + constraints;
        for (std::int32_t c = 0; c < constraints; ++c) forceList.push_back(&forces[c]);
    }

    QfpDynArrays& Arrays() { return pool.manager.dynArrays; }

    // Mass and a full tensor from principal moments and axes (or a scalar
    // inertia when moments is null).
    void SetMass(std::int32_t body, float mass, const QfVector3* moments, const QfQuat& axes = {0, 0, 0, 1},
                 float scalar = 1.0f) {
        QfpPartDef def;
        QfpPartDefInit(&def, nullptr);
        def.mass = mass;
        def.scalarInertia = scalar;
        if (moments != nullptr) {
            def.moments = *moments;
            def.axes = axes;
            def.flags |= qfpDYNFULLTENSOR;
        }
        const QfMatrix frame = Arrays().frame.data[bodies[body]];
        const QfpDynVectorPair velocity = Arrays().velocity.data[bodies[body]];
        QfpDynInit(dyns[body], &pool.manager, &def, &frame);
        Arrays().velocity.data[bodies[body]] = velocity;
    }

    // Random mass, inertia (full tensor for odd bodies), orientation and
    // velocity for every body.
    void Randomise(std::mt19937& random) {
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (std::int32_t b = 0; b < static_cast<std::int32_t>(dyns.size()); ++b) {
            QfQuat q{u(random), u(random), u(random), u(random)};
            const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            q = {q.x / n, q.y / n, q.z / n, q.w / n};
            QfMatrix& f = Arrays().frame.data[bodies[b]];
            const float s = 2.0f;
            f.right = {1 - s * (q.y * q.y + q.z * q.z), s * (q.x * q.y + q.w * q.z), s * (q.x * q.z - q.w * q.y)};
            f.up = {s * (q.x * q.y - q.w * q.z), 1 - s * (q.x * q.x + q.z * q.z), s * (q.y * q.z + q.w * q.x)};
            f.at = {s * (q.x * q.z + q.w * q.y), s * (q.y * q.z - q.w * q.x), 1 - s * (q.x * q.x + q.y * q.y)};
            f.pos = {5 * u(random), 5 * u(random), 5 * u(random)};
            Arrays().orientation.data[bodies[b]] = q;
            const float mass = 0.5f + 4.5f * (u(random) + 1.0f) / 2;
            if (b % 2 == 1) {
                const QfVector3 moments{0.3f + std::fabs(u(random)), 0.3f + std::fabs(u(random)),
                                        0.3f + std::fabs(u(random))};
                SetMass(b, mass, &moments, QfQuat{0.6f, 0.0f, 0.0f, 0.8f});
            } else {
                SetMass(b, mass, nullptr, {0, 0, 0, 1}, 0.2f + std::fabs(u(random)));
            }
            Arrays().velocity.data[bodies[b]] = {{{u(random), u(random), u(random)}, 0.0f},
                                                 {{u(random), u(random), u(random)}, 0.0f}};
            Arrays().forceTorque.data[bodies[b]] = {{{0.0f, -10.0f * mass, 0.0f}, 0.0f}, {}};
        }
    }

    // A random row between two batch positions (-1: static end) with bounds
    // [lower, upper] in both passes.
    static QfpConstraintRow RandomRow(std::mt19937& random, float lower, float upper) {
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        QfpConstraintRow row;
        QfpConstraintRowInit(&row);
        row.linearA = {u(random), u(random), u(random)};
        row.angularA = {u(random), u(random), u(random)};
        row.linearB = {u(random), u(random), u(random)};
        row.angularB = {u(random), u(random), u(random)};
        row.value = -0.05f * (u(random) + 1.0f);
        row.targetVelocity = 0.5f * u(random);
        row.positionLower = lower;
        row.positionUpper = upper;
        row.velocityLower = lower;
        row.velocityUpper = upper;
        return row;
    }

    // Islands of consecutive bodies; each gets constraintsPerIsland random
    // constraints of 1-4 rows between its bodies (or the world).
    void BuildRandomIslands(std::mt19937& random, const std::vector<std::int32_t>& islandBodies,
                            std::int32_t constraintsPerIsland) {
        QfpConstraintsReset(&rows);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        std::int32_t first = 0;
        for (std::int32_t count : islandBodies) {
            QfpConstraintsBeginIsland(&rows, count);
            for (std::int32_t c = 0; c < constraintsPerIsland; ++c) {
                const std::int32_t a = first + static_cast<std::int32_t>(u(random) * count) % count;
                std::int32_t b = first + static_cast<std::int32_t>(u(random) * count) % count;
                if (b == a || u(random) < 0.3f) b = -1;
                QfpConstraintsBeginConstraint(&rows, a, b);
                const std::int32_t n = 1 + static_cast<std::int32_t>(u(random) * 4) % 4;
                for (std::int32_t k = 0; k < n; ++k) {
                    // Normal-like rows [0, inf), friction-like boxes, and a few free rows.
                    const float kind = u(random);
                    QfpConstraintRow row = kind < 0.4f   ? RandomRow(random, 0.0f, 3.4028235e38f)
                                           : kind < 0.8f ? RandomRow(random, -0.5f, 0.5f)
                                                         : RandomRow(random, -3.4028235e38f, 3.4028235e38f);
                    if (u(random) < 0.2f) row.softness = 0.01f * u(random);
                    QfpConstraintsAddRow(&rows, &row);
                }
                QfpConstraintsEndConstraint(&rows);
            }
            QfpConstraintsEndIsland(&rows);
            first += count;
        }
    }

    QfpSolverPhaseInput Input(std::int32_t kind, float h = 1.0f / 60) {
        QfpSolverPhaseInput in{};
        in.arrays = &Arrays();
        in.bodies = bodies.data();
        in.bodyCount = static_cast<std::int32_t>(bodies.size());
        in.batch = &batch;
        in.worldInvSqrt = worldInvSqrt;
        in.freeMotion = freeMotion;
        in.displacement = displacement;
        in.forceRecords = forceList.data();
        in.positionScratch = scratch;
        in.h = h;
        in.processorKind = kind;
        in.positionBudget = 100;
        in.positionTolerance = 1e-5f;
        in.velocityBudget = 300;
        in.velocityTolerance = 1e-5f;
        return in;
    }

    // The phases up to the passes: preparation, scaling (scalar form), blocks
    // and the right-hand sides (scalar form), multipliers at 0. Answers 1
    // when the blocks fit.
    std::int32_t PrepareToSolve(float h = 1.0f / 60) {
        QfpIntegratePrepareBodies(&Arrays(), bodies.data(), static_cast<std::int32_t>(bodies.size()), worldInvSqrt,
                                  freeMotion, h);
        QfpIntegrateScaleRows(&rows, worldInvSqrt, 1.0f / h);
        if (!QfpIntegrateBuildBodyBlocks(&batch, &rows)) return 0;
        QfpMatrixCapRhsX87(&batch, &rows, freeMotion, worldInvSqrt, h);
        for (std::int32_t i = 0; i < rows.jacobians.count; ++i) {
            batch.positionResidual[i] = rows.value.data[i] * rows.positionFraction.data[i];
            rows.positionMultiplier.data[i] = 0.0f;
            rows.velocityMultiplier.data[i] = 0.0f;
        }
        return 1;
    }

    QfpMatrixCapPass VelocityPass() {
        return {batch.velocityResidual, rows.velocityMultiplier.data, rows.velocityLower.data,
                rows.velocityUpper.data, batch.velocityIterations};
    }
};

} // namespace solver_world
