// The capsule class: the segment from z = -h to z = +h grown by the rounding
// radius. Shape word 0 is the half length h. A user initialises a volume with
// the class record and fills the shape data.
#pragma once

#include "physics/volume/volume.h"

extern const QfpVolumeClass QfpCapsuleClass;
