// The base operations that place a volume and call its class.
#include "graphics/core/maths/vector_ops.h"
#include "graphics/plugins/anim/quaternion.h"
#include "physics/volume/volume.h"

namespace {

// The volume frame is applied only when the class does not hold parent-space geometry (the
// triangle class does) and the frame is not flagged identity.
bool UsesOwnFrame(const QfpVolume* volume) {
    return (volume->volumeClass->flags & qfpVOLUMECLASSPARENTSPACE) == 0 &&
           (volume->frame.flags & qfMATRIXIDENTITY) == 0;
}

// The matrix that places the volume's core in parentFrame's parent space:
// the volume frame followed by the parent frame; either alone when the other
// is missing or skipped; null when both are.
const QfMatrix* Placement(const QfpVolume* volume, const QfMatrix* parentFrame, QfMatrix* scratch) {
    // When the volume frame is skipped, the parent frame alone places the core, and it may be
    // null.
    if (!UsesOwnFrame(volume)) {
        return parentFrame;
    }
    if (parentFrame == nullptr) {
        return &volume->frame;
    }
    // The product is built in the caller's scratch, which the callers keep on their stack for the
    // class call.
    return QfMatrixMultiply(scratch, &volume->frame, parentFrame);
}

// The direction in the frame's own axes (the transposed rotation).
QfVector3 IntoFrame(const QfMatrix* frame, const QfVector3& d) {
    // The dot products with the frame axes apply the transposed rotation, which undoes it for
    // orthonormal axes. For example, with right = (0,1,0) and up = (-1,0,0), world d = (0,1,0)
    // becomes (1,0,0).
    return {QfV3Dot(frame->right, d), QfV3Dot(frame->up, d), QfV3Dot(frame->at, d)};
}

QfQuat Multiply(const QfQuat& a, const QfQuat& b) {
    return {a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y), a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
            a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x), a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}

} // namespace

QfpSphere* QfpVolumeGetBoundingSphere(QfpVolume* volume, const QfMatrix* parentFrame, QfpSphere* sphere) {
    QfMatrix scratch;
    return QfpVolumeGetBoundingSphereInFrame(volume, Placement(volume, parentFrame, &scratch), sphere);
}

// The class gives a sphere about the core; only its centre is moved by matrix, and the radius is
// kept as answered. A null from the class is passed on.
QfpSphere* QfpVolumeGetBoundingSphereInFrame(QfpVolume* volume, const QfMatrix* matrix, QfpSphere* sphere) {
    if (volume->volumeClass->boundingSphere(volume, sphere) == nullptr) {
        return nullptr;
    }
    if (matrix != nullptr) {
        const QfVector3 centre = sphere->centre;
        QfVector3TransformPoint(&sphere->centre, &centre, matrix);
    }
    return sphere;
}

// The class answers in core space. When the volume frame applies, the principal axes are composed
// with the frame's rotation and the centre is placed by the frame. The parent frame plays no part,
// and the size is returned unchanged.
float QfpVolumeGetMassProperties(QfpVolume* volume, QfpMassProps* massProps, QfVector3* centre) {
    const float size = volume->volumeClass->massProperties(volume, massProps, centre);
    if (UsesOwnFrame(volume)) {
        QfQuat frameAxes;
        QfQuatFromMatrix(&frameAxes, &volume->frame);
        massProps->axes = Multiply(frameAxes, massProps->axes);
        // The centre is copied first because it is both the input and the output of the transform.
        const QfVector3 local = *centre;
        QfVector3TransformPoint(centre, &local, &volume->frame);
    }
    return size;
}

QfpBoundingBox* QfpVolumeGetBBox(QfpVolume* volume, const QfMatrix* parentFrame, std::int32_t tight,
                                 QfpBoundingBox* box) {
    QfMatrix scratch;
    return volume->volumeClass->boundingBox(volume, Placement(volume, parentFrame, &scratch), tight, box);
}

QfpBoundingBox* QfpVolumeGetBBoxInFrame(QfpVolume* volume, const QfMatrix* matrix, std::int32_t tight,
                                        QfpBoundingBox* box) {
    return volume->volumeClass->boundingBox(volume, matrix, tight, box);
}

// Translation does not change which point is extreme, so only d is turned into the frame's axes;
// the core point found is then placed back by the whole frame.
QfVector3* QfpVolumeGetSupportPoint(QfpVolume* volume, const QfMatrix* frame, const QfVector3* direction,
                                    QfVector3* point) {
    if (frame == nullptr) {
        return volume->volumeClass->supportPoint(volume, direction, point);
    }
    const QfVector3 local = IntoFrame(frame, *direction);
    QfVector3 found;
    if (volume->volumeClass->supportPoint(volume, &local, &found) == nullptr) {
        return nullptr;
    }
    return QfVector3TransformPoint(point, &found, frame);
}

QfpSupportFeature* QfpVolumeGetSupportFeature(QfpVolume* volume, const QfMatrix* frame, std::int32_t counterClockwise,
                                              const QfVector3* direction, QfpSupportFeature* feature) {
    if (frame == nullptr) {
        return volume->volumeClass->supportFeature(volume, counterClockwise, direction, feature);
    }
    const QfVector3 local = IntoFrame(frame, *direction);
    if (volume->volumeClass->supportFeature(volume, counterClockwise, &local, feature) == nullptr) {
        return nullptr;
    }
    return QfpSupportFeatureTransform(feature, frame);
}

// The points are placed and the normal is only turned. The offset is recomputed from a placed
// point, or from the frame origin when there are none, which fits an empty feature through the
// core origin such as the plane's.
QfpSupportFeature* QfpSupportFeatureTransform(QfpSupportFeature* feature, const QfMatrix* frame) {
    for (std::int32_t i = 0; i < feature->count; ++i) {
        const QfVector3 local = feature->points[i].v;
        QfVector3TransformPoint(&feature->points[i].v, &local, frame);
    }
    const QfVector3 normal = feature->normal;
    QfVector3TransformVector(&feature->normal, &normal, frame);
    const QfVector3& on = feature->count > 0 ? feature->points[0].v : frame->pos;
    feature->offset = QfV3Dot(feature->normal, on);
    return feature;
}

// A placed point is R p + pos, so its reach along d is the core reach along R^T d plus pos . d.
// For example, pos = (0,0,5), d = (0,0,1) and a core interval of [-1, 1] give [4, 6].
std::int32_t QfpVolumeGetProjection(QfpVolume* volume, const QfMatrix* frame, const QfVector3* direction,
                                    float* lower, float* upper) {
    if (frame == nullptr) {
        return volume->volumeClass->projection(volume, direction, lower, upper);
    }
    const QfVector3 local = IntoFrame(frame, *direction);
    const std::int32_t result = volume->volumeClass->projection(volume, &local, lower, upper);
    if (result != 0) {
        // A class that answered nothing left the interval unset.
        const float shift = QfV3Dot(frame->pos, *direction);
        *lower += shift;
        *upper += shift;
    }
    return result;
}

// Projects using two support queries in core space: upper is d . support(d) and lower is d .
// support(-d). If either query fails, 0 is answered and both bounds are left unset.
std::int32_t QfpVolumeProjectBySupport(QfpVolume* volume, const QfVector3* direction, float* lower, float* upper) {
    const QfVector3 back = QfV3Negate(*direction);
    QfVector3 high, low;
    if (volume->volumeClass->supportPoint(volume, direction, &high) == nullptr ||
        volume->volumeClass->supportPoint(volume, &back, &low) == nullptr) {
        return 0;
    }
    *upper = QfV3Dot(*direction, high);
    *lower = QfV3Dot(*direction, low);
    return 1;
}
