#pragma once
// Writing a world chunk (type 11) from a BSP tree given as plain records: the
// struct with totals summed from the leaves and counts of both sector kinds,
// the material list, then plane sectors (chunk 10) and atomic sectors
// (chunk 9) depth first, left before right. DescribeWorld turns a world the
// engine read back into the same records, so that what was read can be
// written again and compared byte for byte.
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/core/maths/colour.h"
#include "graphics/core/maths/vector.h"
#include "graphics/plugins/geometry/geometry.h"
#include "tools/scene_writer/chunk_writer.h"

struct QfCollisionTree;
struct QfMaterialList;
struct QfWorld;

namespace qfscene {

struct SectorData {
    uint16_t materialBase = 0;
    std::vector<QfVector3> vertices;
    std::vector<uint32_t> normals;  // packed, with world flag 0x10
    std::vector<QfRGBA> preLit;     // with world flag 0x08
    std::vector<std::vector<QfTexCoords>> texCoords;  // one per set of the world
    std::vector<QfTriangle> triangles;
    QfBBox tight{};  // written as given (see TightBox)
    // Written as the sector's collision extension when set (see
    // BuildCollisionTrees). Frees the tree through the engine, so drop it
    // before the engine closes.
    std::shared_ptr<const QfCollisionTree> collisionTree;
};

struct BspNode {
    bool leaf = true;
    int32_t type = 0;  // 0, 4, 8
    float value = 0.0f, leftValue = 0.0f, rightValue = 0.0f;
    std::unique_ptr<BspNode> left, right;
    SectorData sector;  // when leaf
};

struct WorldData {
    uint32_t flags = 0;  // geometry flags, plus 0x40000000 for separate extents
    QfVector3 origin{};
    QfBBox box{};
    const QfMaterialList* materials = nullptr;  // null: an empty list
    BspNode root;
    uint32_t sectorStamp = ChunkWriter::Stamp();  // older stamps give the old triangle order
};

// The box of the sector's vertices (zero when it has none).
QfBBox TightBox(const SectorData& sector);
bool WriteWorld(ChunkWriter& out, const WorldData& world);
// The records of a world read by the engine (of its extensions only the
// collision trees, which stay the world's: describe, write, then destroy).
WorldData DescribeWorld(const QfWorld* world);
// Builds the collision tree of every leaf from its triangles. False (trees
// built so far kept) when one could not be built.
bool BuildCollisionTrees(BspNode* root);

}  // namespace qfscene

namespace qfscene {

// A random BSP world for tests and fuzz seeds: splits of random axis and
// place down to depth, leaves of up to four small triangles around a point
// of their region (none now and then), materials drawn from a list of
// numMaterials. Plane extents come from the triangles on each side (flag
// 0x40000000 is set), so sides overlap and never leave a gap. The box is
// [-extent, extent] on every axis.
WorldData GenerateWorld(uint32_t seed, int32_t depth, uint32_t flags, int32_t numMaterials, float extent);

}  // namespace qfscene
