// Fixtures for the constraint-row tests: a row block carved from a poisoned
// buffer (a field the code forgets to write shows up as NaN or a huge
// count), and single-part objects whose rigid bodies the test places and
// moves exactly (orientation quaternions written directly, not recovered
// from matrices).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/core/maths/vector_ops.h"
#include "physics/constraints/constraint_rows.h"
#include "physics/context/dyn.h"
#include "physics/context/obj.h"
#include "physics/pipeline/pipeline_scratch.h"
#include "tests/physics/dyn_pool.h"
#include "tests/physics/reference_frames.h"

namespace qfptest {

struct RowBlockBuffer {
    std::unique_ptr<unsigned char[]> storage;
    QfpRowBlock block{};
    bool laidOut = false;

    RowBlockBuffer(std::int32_t rows, std::int32_t constraints, std::int32_t islands) {
        const std::size_t size = QfpRowBlockLayoutSize(rows, constraints, islands);
        storage.reset(new unsigned char[size + 16]);
        std::memset(storage.get(), 0xFF, size + 16);
        auto* base = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(storage.get()) + 15) &
                                                      ~std::uintptr_t{15});
        QfpScratchArea area{base, size, 0};
        laidOut = QfpRowBlockLayout(&block, &area, rows, constraints, islands) != nullptr;
    }
};

inline QfQuat NormalizedQuat(QfQuat q) {
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

inline QfQuat QuatAxisAngle(QfVector3 axis, float angle) {
    const float n = std::sqrt(QfV3Dot(axis, axis));
    const float s = std::sin(angle / 2) / n;
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2)};
}

inline QfQuat QuatProduct(const QfQuat& a, const QfQuat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

inline QfVector3 QuatRotate(const QfQuat& q, QfVector3 v) {
    const QfQuat p = QuatProduct(QuatProduct(q, {v.x, v.y, v.z, 0}), {-q.x, -q.y, -q.z, q.w});
    return {p.x, p.y, p.z};
}

// An object of one part driven by a rigid body of the pool, at batch
// position `position`; or, without a pool, a part placed by its frame only.
struct RowTestBody {
    QfpObj obj{};
    QfpObjPart part{};
    QfMatrix partFrame{};
    QfpDyn* dyn = nullptr;

    RowTestBody() {
        obj.slot = qfpNOSLOT;
        obj.parts = &part;
        obj.partCount = obj.partCapacity = 1;
        part.frame = &partFrame;
        partFrame = FrameOfQuaternion(0, 0, 0, 1, {0, 0, 0});
    }
    RowTestBody(const RowTestBody&) = delete;
    RowTestBody& operator=(const RowTestBody&) = delete;

    void MakeBody(DynPool& pool, std::int32_t position) {
        dyn = QfpDynCreate(&pool.manager, nullptr, nullptr);
        part.dyn = dyn;
        dyn->pipelineWords[0] = static_cast<std::uint32_t>(position);
    }
    QfpRef Ref() { return {&obj, 0}; }
    // Centre of mass at com, orientation q (normalised here).
    void Place(QfQuat q, QfVector3 com) {
        q = NormalizedQuat(q);
        if (dyn == nullptr) {
            partFrame = FrameOfQuaternion(q.x, q.y, q.z, q.w, com);
            return;
        }
        QfpDynArrays& a = dyn->manager->dynArrays;
        a.orientation.data[dyn->index] = q;
        a.frame.data[dyn->index] = FrameOfQuaternion(q.x, q.y, q.z, q.w, com);
    }
    QfQuat Orientation() const { return dyn->manager->dynArrays.orientation.data[dyn->index]; }
    QfVector3 Com() const { return dyn->manager->dynArrays.frame.data[dyn->index].pos; }
    // Moves the body for time eps at linear velocity v and angular velocity w.
    void Advance(QfVector3 v, QfVector3 w, float eps) {
        const float angle = std::sqrt(QfV3Dot(w, w)) * eps;
        const QfQuat turn = angle != 0 ? QuatAxisAngle(w, angle) : QfQuat{0, 0, 0, 1};
        Place(QuatProduct(turn, Orientation()), QfV3Add(Com(), QfV3Scale(v, eps)));
    }
    void SetVelocity(QfVector3 v, QfVector3 w) {
        QfpDynVectorPair& pair = dyn->manager->dynArrays.velocity.data[dyn->index];
        pair.linear = {{v.x, v.y, v.z}, 0};
        pair.angular = {{w.x, w.y, w.z}, 0};
    }
};

// Row k of the block as a record again.
inline QfpConstraintRow RowOfBlock(const QfpRowBlock& b, std::int32_t k) {
    QfpConstraintRow r{};
    const QfpJacobianRow& j = b.jacobians.data[k];
    r.linearA = {j.linearA[0], j.linearA[1], j.linearA[2]};
    r.angularA = {j.angularA[0], j.angularA[1], j.angularA[2]};
    r.linearB = {j.linearB[0], j.linearB[1], j.linearB[2]};
    r.angularB = {j.angularB[0], j.angularB[1], j.angularB[2]};
    r.value = b.value.data[k];
    r.targetVelocity = b.targetVelocity.data[k];
    r.softness = b.softness.data[k];
    r.stiffnessFraction = b.stiffnessFraction.data[k];
    r.positionLower = b.positionLower.data[k];
    r.positionUpper = b.positionUpper.data[k];
    r.velocityLower = b.velocityLower.data[k];
    r.velocityUpper = b.velocityUpper.data[k];
    r.positionFraction = b.positionFraction.data[k];
    r.velocityStart = b.velocityStart.data[k];
    return r;
}

// One constraint built alone into a fresh block, read back: its real rows,
// its padded row count, its bodies and its first Jacobian row.
struct BuiltConstraint {
    std::vector<QfpConstraintRow> rows;
    std::int32_t padded = 0;
    QfpConstraintBodies bodies{};
    QfpJacobianRow first{};
};
template <typename Add>
BuiltConstraint BuildConstraint(Add add) {
    RowBlockBuffer buffer(64, 4, 2);
    QfpRowBlock* b = &buffer.block;
    QfpConstraintsReset(b);
    QfpConstraintsBeginIsland(b, 2);
    add(b);
    QfpConstraintsEndIsland(b);
    BuiltConstraint out;
    EXPECT_EQ(b->constraintCount, 1);
    EXPECT_EQ(b->droppedRows, 0);
    for (std::int32_t k = 0; k < b->constraintRows.data[0]; ++k) out.rows.push_back(RowOfBlock(*b, k));
    out.padded = b->paddedRowCount;
    out.bodies = b->constraintBodies.data[0];
    out.first = b->jacobians.data[0];
    return out;
}

// J . v for row k with the bodies' velocities (a missing side counts 0).
inline float RowRate(const QfpConstraintRow& r, QfVector3 vA, QfVector3 wA, QfVector3 vB, QfVector3 wB) {
    return QfV3Dot(r.linearA, vA) + QfV3Dot(r.angularA, wA) + QfV3Dot(r.linearB, vB) + QfV3Dot(r.angularB, wB);
}

} // namespace qfptest
