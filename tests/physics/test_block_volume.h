// A volume class for tests: a box core of half extents words[0..2] with the
// rounding radius, written independently of the engine's box class so that
// the base volume operations (placement, projection by support, feature
// transforms, surface properties) can be tested before and apart from it.
// It counts its releases. Its segment query and slabs are the stubs.
#pragma once

#include "physics/volume/volume.h"

namespace qfptest {

extern const QfpVolumeClass TestBlockClass;
extern int testBlockReleases;

// A block volume allocated 16-byte aligned (free it with QfpVolumeDestroy).
QfpVolume* MakeTestBlock(float a, float b, float c, float radius);

} // namespace qfptest
