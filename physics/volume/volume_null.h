// The null class: a volume with no shape. It never collides and has unit
// mass properties; placed by its frame it anchors joints and stands in for
// the volume of a new body definition.
#pragma once

#include "physics/volume/volume.h"

extern const QfpVolumeClass QfpNullClass;

// A null volume allocated 16-byte aligned (free it with QfpVolumeDestroy), or
// null when the allocation fails.
QfpVolume* QfpNullCreate();
// QfpVolumeInit with the null class. Answers volume.
QfpVolume* QfpNullInit(QfpVolume* volume);
