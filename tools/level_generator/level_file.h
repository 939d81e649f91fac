#pragma once
// A whole level from its description: the world file (the world chunk, then
// one clump chunk per prop) and the BMP picture of every material.
//
// Needs a started engine with the world plug-in family attached (materials,
// textures, frames and clumps are engine objects while they are written);
// every object made is destroyed again before GenerateLevel returns.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "graphics/core/maths/vector.h"
#include "tools/level_generator/level_description.h"
#include "tools/scene_writer/world_writer.h"

namespace qflevel {

struct LevelSummary {
    int32_t planeSectors = 0, atomicSectors = 0, triangles = 0, vertices = 0;
    int32_t materials = 0, trees = 0, props = 0, coverBlocks = 0;
    QfBBox box{};
};

struct GeneratedLevel {
    qfscene::Bytes world;  // the world file's bytes
    // "<material>.bmp" and its bytes, one per material, for the world's own
    // folder beside the world file.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures;
    LevelSummary summary;
};

// The most faces a level may have: two triangles each.
constexpr size_t kMostFaces = 100000;

// Builds the level's world data (flags, box, BSP; no materials, no
// collision trees). False with *error when it needs more than maxFaces
// faces. Needs no engine.
bool BuildLevelWorld(const LevelDescription& level, qfscene::WorldData* world, std::string* error,
                     size_t maxFaces = kMostFaces);

// The world data, every sector with its collision tree, the file's bytes and
// the pictures.
bool GenerateLevel(const LevelDescription& level, GeneratedLevel* out, std::string* error);

// Writes <folder>/<level name>.qfw and <folder>/<level name>/<picture> (the
// world's own folder, first on the game's search path); the
// folders are made when missing.
bool SaveLevel(const GeneratedLevel& generated, const std::string& folder, const std::string& name,
               std::string* error);

// Counts of a world's BSP (sectors, triangles, vertices, trees).
void CountWorld(const qfscene::BspNode& node, LevelSummary* summary);

}  // namespace qflevel
