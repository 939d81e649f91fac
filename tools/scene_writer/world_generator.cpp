// Random BSP worlds.
#include <random>

#include "graphics/plugins/world/world.h"
#include "tools/scene_writer/world_writer.h"

namespace qfscene {

namespace {

// type is a byte offset into the vector, so 0, 4 and 8 reach its first, second and third float.
float& At(QfVector3& v, int32_t type) { return *reinterpret_cast<float*>(reinterpret_cast<char*>(&v) + type); }

struct Generator {
    std::mt19937 random;
    uint32_t flags;
    int32_t sets;
    int32_t numMaterials;

    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); }
    int32_t Below(int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(random); }

    void Leaf(SectorData* s, const QfBBox& box) {
        // In one draw out of six the leaf stays empty; otherwise it holds 1 to 4 triangles.
        const int32_t triangles = Below(6) == 0 ? 0 : 1 + Below(4);
        for (int32_t t = 0; t < triangles; ++t) {
            const QfVector3 centre{Uniform(box.minimum.x, box.maximum.x), Uniform(box.minimum.y, box.maximum.y),
                                   Uniform(box.minimum.z, box.maximum.z)};
            QfTriangle triangle{};
            for (int k = 0; k < 3; ++k) {
                // Each corner gets its own vertex, and its index is the vertex count before the
                // push.
                triangle.vertIndex[k] = static_cast<uint16_t>(s->vertices.size());
                s->vertices.push_back({centre.x + Uniform(-1, 1), centre.y + Uniform(-1, 1), centre.z + Uniform(-1, 1)});
                // Only the low 24 bits of a random word are kept as the packed normal.
                s->normals.push_back(static_cast<uint32_t>(random()) & 0x00FFFFFF);
                s->preLit.push_back(QfRGBA{static_cast<uint8_t>(Below(256)), 128, 64, 255});
            }
            triangle.matIndex = static_cast<uint16_t>(numMaterials > 0 ? Below(numMaterials) : 0);
            s->triangles.push_back(triangle);
        }
        // Normals and colours are drawn even when they are then dropped, so the random sequence,
        // and with it every later vertex, does not depend on these two flags.
        if (!(flags & qfGEOMETRYNORMALS)) s->normals.clear();
        if (!(flags & qfGEOMETRYPRELIT)) s->preLit.clear();
        // There is one list per texture set, with one random (u, v) pair per vertex.
        s->texCoords.assign(static_cast<size_t>(sets), {});
        for (auto& set : s->texCoords) {
            for (size_t v = 0; v < s->vertices.size(); ++v) set.push_back({Uniform(0, 1), Uniform(0, 1)});
        }
        s->tight = TightBox(*s);
    }

    // Fills node within box; *reach gets the box of its vertices (false in
    // *any when it has none).
    void Node(BspNode* node, const QfBBox& box, int32_t depth, QfBBox* reach, bool* any) {
        if (depth == 0) {
            node->leaf = true;
            Leaf(&node->sector, box);
            *any = !node->sector.vertices.empty();
            *reach = node->sector.tight;
            return;
        }
        node->leaf = false;
        // The split axis is a byte offset of 0, 4 or 8 (see At).
        node->type = 4 * Below(3);
        const float low = At(const_cast<QfVector3&>(box.minimum), node->type);
        const float high = At(const_cast<QfVector3&>(box.maximum), node->type);
        // The split falls in the middle 40% of the box on that axis; for example, a range of -10
        // to 10 gives a value between -4 and 4.
        node->value = Uniform(low + 0.3f * (high - low), low + 0.7f * (high - low));
        // The children's boxes meet at the split: left keeps everything below it and right
        // everything above it.
        QfBBox left = box, right = box;
        At(left.maximum, node->type) = node->value;
        At(right.minimum, node->type) = node->value;
        node->left = std::make_unique<BspNode>();
        node->right = std::make_unique<BspNode>();
        QfBBox leftReach{}, rightReach{};
        bool leftAny = false, rightAny = false;
        Node(node->left.get(), left, depth - 1, &leftReach, &leftAny);
        Node(node->right.get(), right, depth - 1, &rightReach, &rightAny);
        // Corners stray up to 1 outside their leaf's box, so each side's extent starts at the
        // split and then grows by how far its vertices cross it; for example, split 2 with a left
        // vertex at 2.7 gives leftValue 2.7.
        node->leftValue = node->value;
        node->rightValue = node->value;
        if (leftAny && At(leftReach.maximum, node->type) > node->leftValue) node->leftValue = At(leftReach.maximum, node->type);
        if (rightAny && At(rightReach.minimum, node->type) < node->rightValue) {
            node->rightValue = At(rightReach.minimum, node->type);
        }
        *any = leftAny || rightAny;
        if (leftAny && rightAny) {
            *reach = leftReach;
            // axis steps through the byte offsets 0, 4 and 8, merging the right box into the left
            // one.
            for (int32_t axis = 0; axis < 12; axis += 4) {
                if (At(rightReach.maximum, axis) > At(reach->maximum, axis)) At(reach->maximum, axis) = At(rightReach.maximum, axis);
                if (At(rightReach.minimum, axis) < At(reach->minimum, axis)) At(reach->minimum, axis) = At(rightReach.minimum, axis);
            }
        } else {
            *reach = leftAny ? leftReach : rightReach;
        }
    }
};

}  // namespace

WorldData GenerateWorld(uint32_t seed, int32_t depth, uint32_t flags, int32_t numMaterials, float extent) {
    // Every generated world has the overlap flag set; the number of texture sets comes from the
    // caller's flags.
    Generator generator{std::mt19937(seed), flags | qfWORLDSECTORSOVERLAP, QfGeometryTexCoordSetsFromFlags(flags),
                        numMaterials};
    WorldData world;
    world.flags = generator.flags;
    world.box = QfBBox{{extent, extent, extent}, {-extent, -extent, -extent}};
    world.origin = QfVector3{1, 2, 3};
    QfBBox reach{};
    bool any = false;
    // The reach of the whole tree is not used; the world keeps its given box.
    generator.Node(&world.root, world.box, depth, &reach, &any);
    return world;
}

}  // namespace qfscene
