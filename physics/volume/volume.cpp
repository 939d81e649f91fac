/*
 * Sets up, tears down and edits the fields every volume shares. Release goes through the class
 * record, so Deinit and Destroy work for any class. Friction and restitution set on an aggregate
 * are pushed down to its children rather than stored on the aggregate.
 */
#include "physics/volume/volume.h"

#include "physics/utils/aligned_memory.h"
#include "physics/volume/aggregate_children.h"

QfpVolume* QfpVolumeInit(QfpVolume* volume, const QfpVolumeClass* volumeClass) {
    QfMatrixSetIdentity(&volume->frame);
    volume->shape = {};
    volume->radius = 0.0f;
    volume->restitution = 0.2f;
    volume->friction = 0.2f;
    volume->volumeClass = volumeClass;
    return volume;
}

std::int32_t QfpVolumeDeinit(QfpVolume* volume) { return volume->volumeClass->release(volume); }

// Release runs before the free because it reads the volume's shape data; its result is not passed
// on. The volume must come from the aligned allocator.
std::int32_t QfpVolumeDestroy(QfpVolume* volume) {
    volume->volumeClass->release(volume);
    QfpMemAlignedFree(volume);
    return 1;
}

void QfpVolumeSetRadius(QfpVolume* volume, float radius) { volume->radius = radius; }

namespace {

// Aggregates hand a surface property to their children (and theirs) instead
// of keeping it.
template <float QfpVolume::*Field>
void SetSurfaceProperty(QfpVolume* volume, float value) {
    // Any non-aggregate, including a child inside an aggregate, ends the recursion here.
    if (volume->volumeClass->type != qfpVOLUMEAGGREGATE) {
        volume->*Field = value;
        return;
    }
    const QfpAggChildren* children = volume->shape.aggregate.children;
    if (children == nullptr) {
        return;
    }
    for (std::int32_t i = 0; i < children->count; ++i) {
        SetSurfaceProperty<Field>(&children->volumes[i], value);
    }
}

} // namespace

void QfpVolumeSetFriction(QfpVolume* volume, float friction) {
    SetSurfaceProperty<&QfpVolume::friction>(volume, friction);
}

void QfpVolumeSetRestitution(QfpVolume* volume, float restitution) {
    SetSurfaceProperty<&QfpVolume::restitution>(volume, restitution);
}
