/*
 * Gives the fixed-answer operations that class records put in slots needing no work of their own.
 * Each one ignores its arguments, writes nothing through its pointers, and answers a constant 1,
 * 0, null or 0.0.
 */
#include "physics/volume/volume_stubs.h"

// This is the release slot of the plane, sphere and triangle records.
std::int32_t QfpVolumeStubReleaseOne(QfpVolume*) { return 1; }
// This is the slab slot of the sphere record; it writes no slab or edge direction.
std::int32_t QfpVolumeStubSlabsOne(QfpVolume*, const QfMatrix*, QfpFaceSlab*, QfVector3*) { return 1; }

std::int32_t QfpVolumeStubReleaseZero(QfpVolume*) { return 0; }
QfpSphere* QfpVolumeStubBoundingSphereNone(QfpVolume*, QfpSphere*) { return nullptr; }
float QfpVolumeStubMassPropertiesZero(QfpVolume*, QfpMassProps*, QfVector3*) { return 0.0f; }
QfpBoundingBox* QfpVolumeStubBBoxNone(QfpVolume*, const QfMatrix*, std::int32_t, QfpBoundingBox*) { return nullptr; }
QfVector3* QfpVolumeStubSupportPointNone(QfpVolume*, const QfVector3*, QfVector3*) { return nullptr; }
QfpSupportFeature* QfpVolumeStubSupportFeatureNone(QfpVolume*, std::int32_t, const QfVector3*, QfpSupportFeature*) {
    return nullptr;
}
std::int32_t QfpVolumeStubSlabsZero(QfpVolume*, const QfMatrix*, QfpFaceSlab*, QfVector3*) { return 0; }
std::int32_t QfpVolumeStubProjectionZero(QfpVolume*, const QfVector3*, float*, float*) { return 0; }
std::int32_t QfpVolumeStubSegmentQueryZero(QfpVolume*, const QfVector3*, const QfVector3*, QfpSegmentHit*) {
    return 0;
}

// This is the thickness slot of the sphere and triangle records.
float QfpVolumeStubThicknessZero(QfpVolume*) { return 0.0f; }
