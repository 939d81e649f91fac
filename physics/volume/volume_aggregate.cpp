/*
 * Implements the aggregate class by answering each query from the shared child record. The
 * bounding sphere and box are copied only when the record marks them valid. Mass properties are
 * computed once and cached in the record. The support point and thickness ask every child through
 * that child's own class. Children() turns an empty record into null, so no record and no children
 * are handled alike.
 */
#include "physics/volume/volume_aggregate.h"

#include <cmath>

#include "graphics/core/maths/vector_ops.h"
#include "physics/volume/volume_stubs.h"

namespace {

// The thickness of an aggregate none of whose children has one.
constexpr float kNoThickness = 1e10f;

// The child record when it holds at least one child, else null.
QfpAggChildren* Children(const QfpVolume* volume) {
    QfpAggChildren* children = volume->shape.aggregate.children;
    return children != nullptr && children->count > 0 ? children : nullptr;
}

// Whether a child is placed by its own frame.
const QfMatrix* ChildFrame(const QfpVolume* child) {
    const bool skipped =
        (child->volumeClass->flags & qfpVOLUMECLASSPARENTSPACE) != 0 || (child->frame.flags & qfMATRIXIDENTITY) != 0;
    return skipped ? nullptr : &child->frame;
}

std::int32_t Release(QfpVolume* volume) {
    if (volume->shape.aggregate.children != nullptr) {
        QfpAggChildrenRelease(volume->shape.aggregate.children);
        volume->shape.aggregate.children = nullptr;  // a second release finds nothing to drop
    }
    return 1;
}

QfpSphere* BoundingSphere(QfpVolume* volume, QfpSphere* sphere) {
    const QfpAggChildren* children = Children(volume);
    if (children == nullptr || (children->flags & qfpAGGCHILDRENSPHEREVALID) == 0) {
        return nullptr;
    }
    *sphere = children->sphere;
    return sphere;
}

float MassProperties(QfpVolume* volume, QfpMassProps* massProps, QfVector3* centre) {
    QfpAggChildren* children = Children(volume);
    if (children == nullptr) {
        return QfpAggChildrenComputeMassProperties(nullptr, 0, massProps, centre);
    }
    // A negative volume in the record marks the cache as unfilled. After a positive size is
    // stored, later calls only copy the cached values.
    if (children->volume < 0.0f) {
        const float size = QfpAggChildrenComputeMassProperties(children->volumes, children->count, massProps, centre);
        if (!(size > 0.0f)) {
            return size;  // not kept: a refused scratch block is tried again next time
        }
        children->volume = size;
        children->massProps = *massProps;
        children->centre = *centre;
    }
    *massProps = children->massProps;
    *centre = children->centre;
    return children->volume;
}

QfpBoundingBox* BoundingBox(QfpVolume* volume, const QfMatrix* frame, std::int32_t, QfpBoundingBox* box) {
    const QfpAggChildren* children = Children(volume);
    if (children == nullptr || (children->flags & qfpAGGCHILDRENBOXVALID) == 0) {
        return nullptr;
    }
    if (frame != nullptr) {
        // The cached box is in the aggregate's space, so a frame is applied to that box instead of
        // bounding the children again.
        return QfpMathTransformBox(box, &children->box, frame);
    }
    *box = children->box;
    return box;
}

QfVector3* SupportPoint(QfpVolume* volume, const QfVector3* d, QfVector3* point) {
    QfpAggChildren* children = Children(volume);
    if (children == nullptr) {
        return nullptr;
    }
    bool found = false;
    float best = 0.0f;
    for (std::int32_t i = 0; i < children->count; ++i) {
        QfpVolume* child = &children->volumes[i];
        QfVector3 p;
        // ChildFrame gives null for parent-space classes and identity frames, so the child's
        // support is used as its class answers it. A child with no support point is skipped.
        if (QfpVolumeGetSupportPoint(child, ChildFrame(child), d, &p) == nullptr) continue;
        // The core support is pushed out by the child's radius along d, so children of different
        // radii compare fairly. For example, a point core at the origin with radius 2 reaches 2
        // along +x. A point core at (1,0,0) with radius 0.5 reaches only 1.5, so the first one
        // wins.
        p = QfV3Add(p, QfV3Scale(*d, child->radius));
        const float reach = QfV3Dot(p, *d);
        if (!found || reach > best) {
            best = reach;
            *point = p;
            found = true;
        }
    }
    return found ? point : nullptr;
}

float Thickness(QfpVolume* volume) {
    QfpAggChildren* children = Children(volume);
    float thinnest = kNoThickness;
    if (children == nullptr) {
        return thinnest;
    }
    for (std::int32_t i = 0; i < children->count; ++i) {
        QfpVolume* child = &children->volumes[i];
        // A child's full thickness adds its rounding on both sides. Totals of zero or less are
        // ignored, so an aggregate made only of such children reports kNoThickness.
        const float t = child->volumeClass->thickness(child) + 2.0f * child->radius;
        if (t > 0.0f && t < thinnest) thinnest = t;
    }
    return thinnest;
}

std::int32_t SegmentQuery(QfpVolume* volume, const QfVector3*, const QfVector3*, QfpSegmentHit* hit) {
    // The children are not tested. The hit only records the volume, and 0 reports no hit.
    hit->volume = volume;
    return 0;
}

} // namespace

const QfpVolumeClass QfpAggregateClass = {
    qfpVOLUMEAGGREGATE,
    0,
    Release,
    BoundingSphere,
    MassProperties,
    BoundingBox,
    SupportPoint,
    QfpVolumeStubSupportFeatureNone,
    QfpVolumeStubSlabsZero,
    QfpVolumeProjectBySupport,
    Thickness,
    SegmentQuery,
    {nullptr, nullptr},
    "QfpAggregate",
    qfpFEATUREVERTEX,
    qfpFEATUREFACE,
    qfpVOLUMEFEATURESBYSUPPORT,
    qfpVOLUMEFEATURESBYSUPPORT,
    qfpVOLUMEFEATURESBYSUPPORT,
    qfpVOLUMECLASSCOMPOUND,
};

QfpAggChildren* QfpAggregateGetChildren(QfpVolume* volume) { return volume->shape.aggregate.children; }
