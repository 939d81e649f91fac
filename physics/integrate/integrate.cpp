/*
 * Advances rigid bodies in time: velocities from accelerations, then poses from velocities or from
 * displacements. Move is the single path for a pose change; it turns a copy of the orientation
 * quaternion, offsets a copy of the position, and commits both only when every component is
 * finite. The public list functions count the bodies Move refuses and zero their velocities.
 * QfpIntegrateFrameFromQuat rebuilds the matrix rows from the quaternion each time.
 */
#include "physics/integrate/integrate.h"

#include <cmath>

#include "graphics/core/maths/vector.h"
#include "graphics/core/maths/vector_ops.h"

namespace {

// r q: r applied after q.
QfQuat Multiply(const QfQuat& r, const QfQuat& q) {
    // Hamilton product with the scalar in w and the vector part in x, y, z; the argument order
    // matters, since r q differs from q r.
    return {r.w * q.x + r.x * q.w + r.y * q.z - r.z * q.y, r.w * q.y - r.x * q.z + r.y * q.w + r.z * q.x,
            r.w * q.z + r.x * q.y - r.y * q.x + r.z * q.w, r.w * q.w - r.x * q.x - r.y * q.y - r.z * q.z};
}

bool Finite(const QfVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const QfQuat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// One body's orientation and position moved by (linear, angular) over t.
// Nothing is written and false answered when the result is not finite.
bool Move(QfMatrix* frame, QfQuat* orientation, const QfVector3& linear, const QfVector3& angular,
          const QfpVector4* axis, std::uint32_t flags, float t) {
    QfQuat q = *orientation;
    QfVector3 w = angular;
    // With a unit axis, k is the spin rate about it. That part is turned exactly and removed from
    // w so it is not turned twice. Example: axis (0,0,1), w (1,0,3) gives an exact turn of 3t
    // about z and a first-order turn with w (1,0,0).
    if ((flags & qfpDYNFINITEAXIS) && axis != nullptr) {
        const float k = QfV3Dot(axis->v, w);
        QfpIntegrateRotateFinite(&q, &axis->v, k * t);
        w = QfV3Sub(w, QfV3Scale(axis->v, k));
    }
    QfpIntegrateRotateLinear(&q, &w, t);
    const QfVector3 pos = QfV3Add(frame->pos, QfV3Scale(linear, t));
    // Nothing has been written yet, so a refused move leaves the frame and orientation as they
    // were.
    if (!Finite(q) || !Finite(pos)) return false;
    *orientation = q;
    QfpIntegrateFrameFromQuat(frame, &q, &pos);
    return true;
}

} // namespace

void QfpIntegrateRotateFinite(QfQuat* q, const QfVector3* axis, float t) {
    const float length = QfFastSqrt(QfV3Dot(*axis, *axis));
    // The negated test also returns early for a NaN length.
    if (!(length >= 0.0001f)) return;
    const float half = 0.5f * length * t;
    // Dividing by length makes the vector part sin(half) times the unit axis. Example: axis
    // (0,0,2), t 0.5 gives length 2, half 0.5, a turn of 1 radian about z.
    const float s = std::sin(half) / length;
    const QfQuat r{axis->x * s, axis->y * s, axis->z * s, std::cos(half)};
    *q = Multiply(r, *q);
}

void QfpIntegrateRotateLinear(QfQuat* q, const QfVector3* w, float t) {
    const float k = 0.5f * t;
    const QfQuat dq = Multiply({w->x, w->y, w->z, 0.0f}, *q);
    QfQuat n{q->x + k * dq.x, q->y + k * dq.y, q->z + k * dq.z, q->w + k * dq.w};
    // A very fast spin would overflow the squared length to infinity and
    // leave a zero quaternion: bring the largest component to 1 first.
    const float largest = std::fmax(std::fmax(std::fabs(n.x), std::fabs(n.y)), std::fmax(std::fabs(n.z), std::fabs(n.w)));
    // Up to 1e18 each square is at most 1e36, so the four sum to at most 4e36, below the float
    // maximum of about 3.4e38. An infinite largest is left for Move's finite check.
    if (largest > 1.0e18f && std::isfinite(largest)) {
        const float down = 1.0f / largest;
        n = {n.x * down, n.y * down, n.z * down, n.w * down};
    }
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z + n.w * n.w);
    // A zero length makes inv infinite and q non-finite, which Move rejects.
    const float inv = 1.0f / length;
    *q = {n.x * inv, n.y * inv, n.z * inv, n.w * inv};
}

void QfpIntegrateFrameFromQuat(QfMatrix* frame, const QfQuat* quat, const QfVector3* pos) {
    const float x = quat->x, y = quat->y, z = quat->z, w = quat->w;
    // The factor 2 / |q|^2 keeps the rows a rotation for any scale of q. Example: q (0,0,0,2)
    // gives s 0.5 and identity rows.
    const float s = 2.0f / (x * x + y * y + z * z + w * w);
    frame->right = {1.0f - s * (y * y + z * z), s * (x * y + w * z), s * (x * z - w * y)};
    frame->up = {s * (x * y - w * z), 1.0f - s * (x * x + z * z), s * (y * z + w * x)};
    frame->at = {s * (x * z + w * y), s * (y * z - w * x), 1.0f - s * (x * x + y * y)};
    frame->pos = *pos;
    QfMatrixMarkGeneral(frame);
}

std::int32_t QfpIntegrateBody(QfpDynArrays* arrays, std::int32_t body, float t) {
    // Turns the frozen count of a one-body list into 1 for moved, 0 for frozen.
    return QfpIntegrateBodies(arrays->frame.data, arrays->orientation.data, arrays->velocity.data, &body, 1,
                              arrays->rotationAxis.data, arrays->flags.data, t) == 0;
}

std::int32_t QfpIntegrateBodies(QfMatrix* frames, QfQuat* orientations, QfpDynVectorPair* velocities,
                                const std::int32_t* bodies, std::int32_t count, const QfpVector4* axes,
                                const std::uint32_t* flags, float t) {
    std::int32_t frozen = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t b = bodies[k];
        QfpDynVectorPair& v = velocities[b];
        // Velocities, frames, axes and flags are indexed by body number; axes may be null, flags
        // may not.
        if (!Move(&frames[b], &orientations[b], v.linear.v, v.angular.v, axes != nullptr ? &axes[b] : nullptr,
                  flags[b], t)) {
            v = {};
            ++frozen;
        }
    }
    return frozen;
}

std::int32_t QfpIntegrateDisplacements(QfMatrix* frames, QfQuat* orientations,
                                       const QfpDynVectorPair* displacements, const QfpVector4* axes,
                                       const std::int32_t* bodies, std::int32_t count,
                                       const std::uint32_t* flags, QfpDynVectorPair* velocities, float e) {
    std::int32_t frozen = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t b = bodies[k];
        // Displacements follow list position k, not body number b.
        const QfpDynVectorPair& d = displacements[k];
        if (!Move(&frames[b], &orientations[b], d.linear.v, d.angular.v, axes != nullptr ? &axes[b] : nullptr,
                  flags[b], e)) {
            // Velocities may be null, in which case only the count records the freeze.
            if (velocities != nullptr) velocities[b] = {};
            ++frozen;
        }
    }
    return frozen;
}

std::int32_t QfpIntegrateVelocities(QfpDynVectorPair* velocities, const QfpDynVectorPair* accelerations,
                                    const std::int32_t* bodies, std::int32_t count, float h) {
    std::int32_t stopped = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t b = bodies[k];
        QfpDynVectorPair& v = velocities[b];
        const QfpDynVectorPair& a = accelerations[b];
        const QfVector3 linear = QfV3Add(v.linear.v, QfV3Scale(a.linear.v, h));
        const QfVector3 angular = QfV3Add(v.angular.v, QfV3Scale(a.angular.v, h));
        // Only the new velocity is tested, so a body is stopped only when this step's sum is not
        // finite.
        if (Finite(linear) && Finite(angular)) {
            v.linear.v = linear;
            v.angular.v = angular;
        } else {
            v = {};
            ++stopped;
        }
    }
    return stopped;
}
