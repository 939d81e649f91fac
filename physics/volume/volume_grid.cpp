/*
 * Implements the grid volume class over a reference-counted record shared by the volumes pointing
 * to it. Bounds are copied from the sphere and box stored in the record. Mass properties and
 * thickness are worked out from the children on first request and cached in the record, so later
 * calls return the cached values. Support, projection and segment queries are stubs. A volume with
 * no record gets null bounds, the mass of an empty aggregate and kNoThickness.
 */
#include "physics/volume/volume_grid.h"

#include <cmath>

#include "graphics/core/memory/memory.h"
#include "physics/utils/aligned_memory.h"
#include "physics/volume/volume_aggregate.h"
#include "physics/volume/volume_stubs.h"

namespace {

// The thickness of a grid none of whose children has one.
constexpr float kNoThickness = 1e10f;

QfpGridRecord* Record(const QfpVolume* volume) { return static_cast<QfpGridRecord*>(volume->shape.grid.record); }

// Only the last holder's release frees anything: it deinitialises each child, then frees the child
// array, each non-null extra array and the record. Every path answers 1.
std::int32_t Release(QfpVolume* volume) {
    QfpGridRecord* grid = Record(volume);
    if (grid == nullptr) return 1;
    volume->shape.grid.record = nullptr;  // a second release finds nothing to drop
    if (--grid->references > 0) return 1;
    for (std::int32_t i = 0; i < grid->count; ++i) QfpVolumeDeinit(&grid->volumes[i]);
    QfpMemAlignedFree(grid->volumes);
    for (void* array : grid->arrays) {
        if (array != nullptr) QfFree(array);
    }
    QfFree(grid);
    return 1;
}

QfpSphere* BoundingSphere(QfpVolume* volume, QfpSphere* sphere) {
    const QfpGridRecord* grid = Record(volume);
    // With no record there is nothing to copy, so null is answered.
    if (grid == nullptr) return nullptr;
    *sphere = grid->sphere;
    return sphere;
}

QfpBoundingBox* BoundingBox(QfpVolume* volume, const QfMatrix* frame, std::int32_t, QfpBoundingBox* box) {
    const QfpGridRecord* grid = Record(volume);
    if (grid == nullptr) return nullptr;
    *box = grid->box;
    // The stored box is transformed only when a frame is given. The tight flag is ignored.
    if (frame != nullptr) QfpMathTransformBox(box, box, frame);
    return box;
}

float MassProperties(QfpVolume* volume, QfpMassProps* massProps, QfVector3* centre) {
    QfpGridRecord* grid = Record(volume);
    if (grid == nullptr) return QfpAggChildrenComputeMassProperties(nullptr, 0, massProps, centre);
    // A negative cached volume means it has not been computed yet. The result is stored only when
    // it is positive; a zero, negative or NaN size is returned uncached and recomputed on the next
    // call.
    if (grid->volume < 0.0f) {
        const float size = QfpAggChildrenComputeMassProperties(grid->volumes, grid->count, massProps, centre);
        if (!(size > 0.0f)) return size;
        grid->volume = size;
        grid->massProps = *massProps;
        grid->centre = *centre;
    }
    *massProps = grid->massProps;
    *centre = grid->centre;
    return grid->volume;
}

float Thickness(QfpVolume* volume) {
    QfpGridRecord* grid = Record(volume);
    if (grid == nullptr) return kNoThickness;
    if (grid->thickness <= 0.0f) {
        float thinnest = kNoThickness;
        for (std::int32_t i = 0; i < grid->count; ++i) {
            QfpVolume* child = &grid->volumes[i];
            // Each child counts its own thickness plus its rounding radius on both sides, and
            // non-positive results are skipped: children giving 0.2 and 1.0 make 0.2. With none,
            // kNoThickness is stored, which is positive and so stays cached.
            const float t = child->volumeClass->thickness(child) + 2.0f * child->radius;
            if (t > 0.0f) thinnest = std::fmin(thinnest, t);
        }
        grid->thickness = thinnest;
    }
    return grid->thickness;
}

} // namespace

QfpVolume* QfpGridGetVolume(QfpVolume* volume, std::int32_t i) {
    QfpGridRecord* grid = Record(volume);
    // A missing record or an out-of-range i gives null.
    return grid != nullptr && i >= 0 && i < grid->count ? &grid->volumes[i] : nullptr;
}

std::int32_t QfpGridGetNumVolumes(const QfpVolume* volume) {
    const QfpGridRecord* grid = Record(volume);
    return grid != nullptr ? grid->count : 0;
}

const QfpVolumeClass QfpGridClass = {
    qfpVOLUMEGRID,
    0,
    Release,
    BoundingSphere,
    MassProperties,
    BoundingBox,
    QfpVolumeStubSupportPointNone,  // compound shapes collide through their children
    QfpVolumeStubSupportFeatureNone,
    QfpVolumeStubSlabsZero,
    QfpVolumeStubProjectionZero,
    Thickness,
    QfpVolumeStubSegmentQueryZero,
    {nullptr, nullptr},
    "QfpGrid",
    qfpFEATUREVERTEX,
    qfpFEATUREFACE,
    qfpVOLUMEFEATURESBYSUPPORT,
    qfpVOLUMEFEATURESBYSUPPORT,
    qfpVOLUMEFEATURESBYSUPPORT,
    qfpVOLUMECLASSCOMPOUND | 0x08,  // 0x08 marks the grid among the compound classes
};
