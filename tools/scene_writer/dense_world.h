#pragma once
// A level-sized random world for collision tests, fuzz seeds and
// benchmarks: a BSP of alternating x and z splits down to depth, each leaf
// holding trianglesPerSector triangles around its region (floor pieces at
// y = 0, and small triangles of every orientation up to 4 units high), with
// plane extents taken from the triangles on each side. Positions only; no
// materials.
#include <cstdint>

#include "tools/scene_writer/world_writer.h"

namespace qfscene {

WorldData GenerateDenseWorld(uint32_t seed, int32_t depth, int32_t trianglesPerSector, float extent);

}  // namespace qfscene
