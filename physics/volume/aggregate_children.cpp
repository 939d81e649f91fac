/*
 * Handles the lifetime and combined mass properties of an aggregate's shared child record. Release
 * drops one reference; when none are left, it deinitialises each child volume and frees the array
 * and then the record. QfpAggChildrenComputeMassProperties asks each child for its volume, centre
 * and principal inertia, and forms the volume-weighted centre. It then moves every child tensor to
 * that centre with the parallel-axis term and diagonalises the sum.
 */
#include <cmath>

#include "graphics/core/memory/memory.h"
#include "graphics/core/maths/vector_ops.h"
#include "physics/utils/aligned_memory.h"
#include "physics/volume/volume_aggregate.h"

std::int32_t QfpAggChildrenGetCount(const QfpAggChildren* children) { return children->count; }

QfpVolume* QfpAggChildrenGetVolume(QfpAggChildren* children, std::int32_t i) { return &children->volumes[i]; }

std::int32_t QfpAggChildrenRelease(QfpAggChildren* children) {
    // A count already at 0 is not lowered further, so releasing such a record frees it at once.
    if (children->referenceCount > 0) {
        --children->referenceCount;
    }
    if (children->referenceCount > 0) {
        return 1;
    }
    for (std::int32_t i = 0; i < children->count; ++i) {
        QfpVolumeDeinit(&children->volumes[i]);
    }
    QfpMemAlignedFree(children->volumes);
    children->volumes = nullptr;
    children->count = 0;
    QfpMemAlignedFree(children);
    return 1;
}

namespace {

// The fallback answer for every path that returns volume 0: unit moments, the quaternion {0,0,0,1}
// and a centre at the origin.
void Unit(QfpMassProps* massProps, QfVector3* centre) {
    massProps->moments = {1.0f, 1.0f, 1.0f};
    massProps->axes = {0.0f, 0.0f, 0.0f, 1.0f};
    *centre = {0.0f, 0.0f, 0.0f};
}

// What one child gives to the combination.
struct ChildMass {
    float volume;
    QfVector3 centre;
    QfpMassProps props;
};

} // namespace

float QfpAggChildrenComputeMassProperties(QfpVolume* volumes, std::int32_t count, QfpMassProps* massProps,
                                          QfVector3* centre) {
    if (count <= 0) {
        Unit(massProps, centre);
        return 0.0f;
    }
    // A scratch array of one ChildMass per child. It is freed on both paths that continue past the
    // allocation, and a failed allocation falls back to the unit answer.
    auto* parts = static_cast<ChildMass*>(QfMalloc(sizeof(ChildMass) * static_cast<size_t>(count), qfpMEMHINTSCRATCH));
    if (parts == nullptr) {
        Unit(massProps, centre);
        return 0.0f;
    }
    float total = 0.0f;
    QfVector3 weighted{0.0f, 0.0f, 0.0f};
    for (std::int32_t i = 0; i < count; ++i) {
        parts[i].volume = QfpVolumeGetMassProperties(&volumes[i], &parts[i].props, &parts[i].centre);
        total += parts[i].volume;
        weighted = QfV3Add(weighted, QfV3Scale(parts[i].centre, parts[i].volume));
    }
    // Written as !(total > tiny) so that a NaN total also takes the fallback instead of being
    // divided by.
    if (!(total > qfpMATHTINY)) {
        QfFree(parts);
        Unit(massProps, centre);
        return 0.0f;
    }
    const QfVector3 c = QfV3Scale(weighted, 1.0f / total);
    float tensor[9] = {};
    for (std::int32_t i = 0; i < count; ++i) {
        // Children with zero, negative or NaN volume add nothing to the tensor.
        if (!(parts[i].volume > 0.0f)) continue;
        float own[9];
        QfpMathInertiaFromPrincipal(own, &parts[i].props);
        const QfVector3 d = QfV3Sub(parts[i].centre, c);
        const float dd = QfV3Dot(d, d);
        const float dv[3] = {d.x, d.y, d.z};
        // Tensors are per unit volume, so each child is weighted by its share of the total. The
        // shift dd I - d d^T is the parallel-axis term. Example: a child offset by d = (1,0,0)
        // adds 0 to xx and 1 to both yy and zz, scaled by its share.
        const float share = parts[i].volume / total;
        for (std::int32_t row = 0; row < 3; ++row) {
            for (std::int32_t col = 0; col < 3; ++col) {
                const float shift = (row == col ? dd : 0.0f) - dv[row] * dv[col];
                tensor[row * 3 + col] += share * (own[row * 3 + col] + shift);
            }
        }
    }
    QfFree(parts);
    // QfpMathPrincipalAxes leaves massProps unwritten when it fails, so the diagonal entries are
    // stored here and the off-diagonal terms are dropped.
    if (QfpMathPrincipalAxes(massProps, tensor) == 0) {
        // Not converged: the diagonal about the aggregate's own axes.
        massProps->moments = {tensor[0], tensor[4], tensor[8]};
        massProps->axes = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    *centre = c;
    return total;
}
