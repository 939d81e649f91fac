/*
 * Generates a random BSP world from a seed. Dense::Node splits a region on alternating axis codes
 * until depth runs out, and Dense::Leaf fills each leaf sector with triangles. Node returns the
 * box its triangles actually reach, so each split can record how far its sides extend past the
 * plane and GenerateDenseWorld can grow the world box to cover them. Random draws come in a fixed
 * order, left subtree before right, so one seed gives one world with a given standard library.
 */
#include "tools/scene_writer/dense_world.h"

#include <algorithm>
#include <random>

#include "graphics/plugins/world/world.h"

namespace qfscene {

namespace {

// Axis codes 0, 4 and 8 select x, y and z; any other code also gives z.
float& At(QfVector3& v, int32_t type) { return type == 0 ? v.x : type == 4 ? v.y : v.z; }

struct Dense {
    std::mt19937 random;
    int32_t perSector;

    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); }

    void Leaf(SectorData* s, const QfBBox& region) {
        for (int32_t t = 0; t < perSector; ++t) {
            const QfVector3 centre{Uniform(region.minimum.x, region.maximum.x), Uniform(0.0f, 4.0f),
                                   Uniform(region.minimum.z, region.maximum.z)};
            QfVector3 corners[3];
            if (t % 2 == 0) {
                // A floor piece, facing up.
                const float size = Uniform(0.5f, 2.0f);
                corners[0] = {centre.x, 0.0f, centre.z};
                corners[1] = {centre.x, 0.0f, centre.z + size};
                // Floor corners can extend past the region by up to size, which is why the reach
                // can exceed the region.
                corners[2] = {centre.x + size, 0.0f, centre.z};
            } else {
                for (QfVector3& c : corners) {
                    c = {centre.x + Uniform(-1.0f, 1.0f), centre.y + Uniform(-1.0f, 1.0f), centre.z + Uniform(-1.0f, 1.0f)};
                }
            }
            QfTriangle triangle{};
            for (int k = 0; k < 3; ++k) {
                // Each triangle gets three new vertices, indexed by their 16-bit positions in the
                // sector's vertex list.
                triangle.vertIndex[k] = static_cast<uint16_t>(s->vertices.size());
                s->vertices.push_back(corners[k]);
            }
            s->triangles.push_back(triangle);
        }
        s->tight = TightBox(*s);
    }

    // Fills node within region; answers the box its triangles reach.
    QfBBox Node(BspNode* node, const QfBBox& region, int32_t depth, int32_t type) {
        if (depth == 0) {
            node->leaf = true;
            Leaf(&node->sector, region);
            return node->sector.tight;
        }
        node->leaf = false;
        node->type = type;
        QfBBox r = region;
        const float low = At(r.minimum, type), high = At(r.maximum, type);
        // The plane falls in the middle 40-60% of the region; for a region from -10 to 10 on the
        // axis, it lies between -2 and 2.
        node->value = Uniform(low + 0.4f * (high - low), low + 0.6f * (high - low));
        QfBBox left = region, right = region;
        At(left.maximum, type) = node->value;
        At(right.minimum, type) = node->value;
        node->left = std::make_unique<BspNode>();
        node->right = std::make_unique<BspNode>();
        const int32_t next = type == 0 ? 8 : 0;
        QfBBox leftReach = Node(node->left.get(), left, depth - 1, next);
        QfBBox rightReach = Node(node->right.get(), right, depth - 1, next);
        // leftValue is pushed past the plane to cover left triangles that overhang it, and
        // rightValue likewise below it. This is why the world is flagged as having overlapping
        // sectors.
        node->leftValue = std::max(node->value, At(leftReach.maximum, type));
        node->rightValue = std::min(node->value, At(rightReach.minimum, type));
        QfBBox reach = leftReach;
        for (int32_t axis = 0; axis < 12; axis += 4) {
            At(reach.maximum, axis) = std::max(At(reach.maximum, axis), At(rightReach.maximum, axis));
            At(reach.minimum, axis) = std::min(At(reach.minimum, axis), At(rightReach.minimum, axis));
        }
        return reach;
    }
};

}  // namespace

WorldData GenerateDenseWorld(uint32_t seed, int32_t depth, int32_t trianglesPerSector, float extent) {
    Dense dense{std::mt19937(seed), trianglesPerSector};
    WorldData world;
    world.flags = qfWORLDSECTORSOVERLAP;
    const QfBBox region{{extent, 6.0f, extent}, {-extent, -1.0f, -extent}};
    const QfBBox reach = dense.Node(&world.root, region, depth, 0);
    world.box = QfBBox{{std::max(region.maximum.x, reach.maximum.x), std::max(region.maximum.y, reach.maximum.y),
                        std::max(region.maximum.z, reach.maximum.z)},
                       {std::min(region.minimum.x, reach.minimum.x), std::min(region.minimum.y, reach.minimum.y),
                        std::min(region.minimum.z, reach.minimum.z)}};
    return world;
}

}  // namespace qfscene
