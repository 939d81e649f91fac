// The box class: a rectangular box centred on the volume's origin with its
// faces along the volume frame's axes, grown by the rounding radius. Shape
// words 0 to 2 are the half extents along x, y and z.
#pragma once

#include "physics/volume/volume.h"

extern const QfpVolumeClass QfpBoxClass;

// QfpVolumeInit with the box class, then the half extents. Answers volume.
QfpVolume* QfpBoxInit(QfpVolume* volume, const QfVector3* halfExtents);
