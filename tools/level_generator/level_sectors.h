#pragma once
// Faces into world sectors: a BSP over grid lines (x or z, whichever splits
// the triangles most evenly) down to sectors of at most the level's sector
// triangle count, each sector with its own vertices (shared where position,
// normal, colour and texture coordinates agree), triangles numbered within
// it and material indices relative to its material window. Plane sectors
// carry the extents their two sides really reach.
#include <string>
#include <vector>

#include "tools/level_generator/level_faces.h"
#include "tools/scene_writer/world_writer.h"

namespace qflevel {

// The geometry flags of a generated world: one texture-coordinate set,
// pre-lit colours, normals, lit, and sides that carry their own extents.
uint32_t LevelWorldFlags();

// Fills world's flags, box and BSP (not its materials) from the faces.
// repeats[m] is material m's metres per picture. False with *error when a
// sector would exceed the 16-bit vertex or triangle counts, or the BSP
// the depth that world walks allow.
bool BuildSectors(const std::vector<Face>& faces, const std::vector<float>& repeats, float grid, int sectorTriangles,
                  qfscene::WorldData* world, std::string* error);

// The packed normal of a world vertex: signed bytes x, y, z (127 = 1), 0.
uint32_t PackNormal(float x, float y, float z);

}  // namespace qflevel
