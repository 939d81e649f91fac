// The shared stub operations of the volume classes, one per slot signature:
// those answering 1 (the release of most classes, the sphere's slabs), those
// answering 0 or null (operations a class does not offer: it reports failure
// or nothing) and the one answering 0.0 (the thickness of round shapes). A
// class whose support point, feature, slabs or segment query is a stub
// answering 0 takes no part in the corresponding narrow-phase paths.
#pragma once

#include "physics/volume/volume.h"

std::int32_t QfpVolumeStubReleaseOne(QfpVolume* volume);
std::int32_t QfpVolumeStubSlabsOne(QfpVolume* volume, const QfMatrix* frame, QfpFaceSlab* faceSlabs,
                                   QfVector3* edgeDirections);

std::int32_t QfpVolumeStubReleaseZero(QfpVolume* volume);
QfpSphere* QfpVolumeStubBoundingSphereNone(QfpVolume* volume, QfpSphere* sphere);
float QfpVolumeStubMassPropertiesZero(QfpVolume* volume, QfpMassProps* massProps, QfVector3* centre);
QfpBoundingBox* QfpVolumeStubBBoxNone(QfpVolume* volume, const QfMatrix* frame, std::int32_t tight,
                                      QfpBoundingBox* box);
QfVector3* QfpVolumeStubSupportPointNone(QfpVolume* volume, const QfVector3* direction, QfVector3* point);
QfpSupportFeature* QfpVolumeStubSupportFeatureNone(QfpVolume* volume, std::int32_t counterClockwise,
                                                   const QfVector3* direction, QfpSupportFeature* feature);
std::int32_t QfpVolumeStubSlabsZero(QfpVolume* volume, const QfMatrix* frame, QfpFaceSlab* faceSlabs,
                                    QfVector3* edgeDirections);
std::int32_t QfpVolumeStubProjectionZero(QfpVolume* volume, const QfVector3* direction, float* lower, float* upper);
std::int32_t QfpVolumeStubSegmentQueryZero(QfpVolume* volume, const QfVector3* start, const QfVector3* end,
                                           QfpSegmentHit* hit);

float QfpVolumeStubThicknessZero(QfpVolume* volume);
