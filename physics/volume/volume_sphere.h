// The sphere class: the volume's origin grown by the rounding radius (the
// sphere's radius). No shape data.
#pragma once

#include "physics/volume/volume.h"

extern const QfpVolumeClass QfpSphereClass;

// QfpVolumeInit with the sphere class, then the rounding radius. Answers volume.
QfpVolume* QfpSphereInit(QfpVolume* volume, float radius);
