// The triangle class: one triangle, given in its parent's space, grown by the
// rounding radius. Its geometry lies in the volume's frame area and its shape
// data name where it came from (triangle_record.h). Support features carry
// the mask of the triangle features they consist of.
#pragma once

#include "physics/volume/triangle_record.h"
#include "physics/volume/volume.h"

extern const QfpVolumeClass QfpTriangleClass;
