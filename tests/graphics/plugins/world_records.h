#pragma once
// Small BSP trees typed by hand for the world and membership tests.
#include <memory>
#include <vector>

#include "graphics/plugins/world/world.h"
#include "tools/scene_writer/world_writer.h"

namespace qftest {

// A leaf holding one triangle at (x, y, 0).
inline void Leaf(qfscene::BspNode* node, float x, float y, uint16_t material = 0) {
    node->leaf = true;
    node->sector.vertices = {{x, y, 0}, {x + 1, y, 0}, {x, y + 1, 0}};
    node->sector.triangles = {QfTriangle{{0, 1, 2}, material}};
    node->sector.tight = qfscene::TightBox(node->sector);
}

inline void Split(qfscene::BspNode* node, int32_t type, float value, float left, float right) {
    node->leaf = false;
    node->type = type;
    node->value = value;
    node->leftValue = left;
    node->rightValue = right;
    node->left = std::make_unique<qfscene::BspNode>();
    node->right = std::make_unique<qfscene::BspNode>();
}

inline std::vector<QfWorldSector*> SectorsOf(QfWorld* world) {
    std::vector<QfWorldSector*> sectors;
    QfWorldForAllWorldSectors(
        world, [](QfWorldSector* s, void* data) { static_cast<std::vector<QfWorldSector*>*>(data)->push_back(s); },
        &sectors);
    return sectors;
}

}  // namespace qftest
