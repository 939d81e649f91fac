// The plane class: the half space below the plane z = 0 of the volume frame
// (outward normal the frame's z axis), grown by the rounding radius. It is
// unbounded, so its sizes are float limits. It has no shape data; a user
// initialises a volume with the class record.
#pragma once

#include "physics/volume/volume.h"

extern const QfpVolumeClass QfpPlaneClass;
