/*
 * Turns a level's axis-aligned faces into a world's BSP tree, whose leaves are sectors.
 * Builder::Node recurses: while a node holds more triangles than sectorTriangles, it splits on the
 * x or z grid line that divides the faces most evenly. Otherwise Leaf builds the sector's shared
 * vertices, triangles and material window. Each call passes the box its geometry reaches back to
 * its parent. The parent stores the two sides' facing extents and merges the boxes, up to
 * world->box. The first failure writes Builder's error, and the false return unwinds the whole
 * recursion.
 */
#include "tools/level_generator/level_sectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/world/world.h"

namespace qflevel {

namespace {

// Which side of the split (axis, value) a face belongs to: by its centre;
// a face lying in the plane goes to the side it looks into.
bool OnRight(const Face& f, int axis, float value) {
    const float centre = 0.5f * (f.lo[axis] + f.hi[axis]);
    // A face whose centre is off the plane goes by its centre alone, so a face that straddles the
    // line goes wholly to one side.
    if (centre != value) return centre > value;
    // When the centre is exactly on the plane, only a face perpendicular to this axis and facing
    // up it goes right. A floor running from 2 to 4 with the split at 3 goes left. Choose counts
    // faces by this same rule, so its imbalance matches the partition Node makes.
    return f.axis == axis && f.sign > 0;
}

// Light baked into the vertices: surfaces facing up get the most sky.
uint8_t Shade(const Face& f) {
    // Grey levels only: up 0xE0, down 0x80, x-facing 0xB8, z-facing 0xA8. Every vertex of a face
    // gets the same shade.
    if (f.axis == 1) return f.sign > 0 ? 0xE0 : 0x80;
    return f.axis == 0 ? 0xB8 : 0xA8;
}

// repeats is indexed by material, grid spaces the candidate split lines, sectorTriangles is the
// triangle count above which a node splits, and error receives the first failure's message.
struct Builder {
    const std::vector<float>& repeats;
    float grid;
    int sectorTriangles;
    std::string* error;

    // Records the message and returns false, so callers can return Fail(...) directly.
    bool Fail(const std::string& what) {
        *error = what;
        return false;
    }

    bool Leaf(const std::vector<const Face*>& faces, qfscene::SectorData* s) {
        // base is the smallest material of the leaf. For materials 3, 7 and 70000, base is 3 and
        // 70000 - 3 = 69997 exceeds 0xFFFF, so the leaf fails. With no faces base stays at its
        // start and the window base is set to 0.
        int base = 0x7FFFFFFF;
        for (const Face* f : faces) base = std::min(base, f->material);
        // The window base and the triangle's index within it are 16-bit.
        for (const Face* f : faces) {
            if (base > 0xFFFF || f->material - base > 0xFFFF) {
                return Fail("a sector's materials lie beyond its 16-bit material window");
            }
        }
        s->materialBase = static_cast<uint16_t>(faces.empty() ? 0 : base);
        // A single texture-coordinate set, which vertex() fills in step with the position, normal
        // and colour arrays.
        s->texCoords.assign(1, {});
        std::unordered_map<std::string, uint16_t> shared;
        auto vertex = [&](const Face& f, const QfVector3& v, uint16_t* index) {
            const uint32_t normal = PackNormal(f.axis == 0 ? float(f.sign) : 0.0f, f.axis == 1 ? float(f.sign) : 0.0f,
                                               f.axis == 2 ? float(f.sign) : 0.0f);
            const uint8_t shade = Shade(f);
            const QfRGBA colour{shade, shade, shade, 255};
            const QfTexCoords uv = FaceMapping(f, v, repeats.at(static_cast<size_t>(f.material)));
            // Key layout: 12 bytes of position, 4 of normal, 4 of colour, 8 of texture
            // coordinates. Keys compare as raw bytes, so only bit-identical vertices share an
            // index.
            char key[28];
            std::memcpy(key, &v, 12);
            std::memcpy(key + 12, &normal, 4);
            std::memcpy(key + 16, &colour, 4);
            std::memcpy(key + 20, &uv, 8);
            const auto found = shared.find(std::string(key, sizeof key));
            if (found != shared.end()) {
                *index = found->second;
                return true;
            }
            // The limit is checked before pushing. A full sector returns false, and the caller
            // turns that into the error.
            if (s->vertices.size() >= qfGEOMETRYMAXVERTICES) return false;
            *index = static_cast<uint16_t>(s->vertices.size());
            shared.emplace(std::string(key, sizeof key), *index);
            s->vertices.push_back(v);
            s->normals.push_back(normal);
            s->preLit.push_back(colour);
            s->texCoords[0].push_back(uv);
            return true;
        };
        for (const Face* f : faces) {
            QfVector3 c[4];
            FaceCorners(*f, c);
            uint16_t at[4];
            for (int k = 0; k < 4; ++k) {
                if (!vertex(*f, c[k], &at[k])) return Fail("a sector needs more than 65535 vertices");
            }
            // Triangle materials are relative to the window base, so they fit in 16 bits after the
            // check above.
            const uint16_t material = static_cast<uint16_t>(f->material - base);
            s->triangles.push_back(QfTriangle{{at[0], at[1], at[2]}, material});
            s->triangles.push_back(QfTriangle{{at[0], at[2], at[3]}, material});
        }
        // Triangles are counted only after all faces are added: two per face.
        if (s->triangles.size() > 0xFFFF) return Fail("a sector needs more than 65535 triangles");
        // The tight box becomes this leaf's reach in Node.
        s->tight = qfscene::TightBox(*s);
        return true;
    }

    // The grid line on axis that parts faces most evenly (both sides
    // non-empty); false when none does.
    bool Choose(const std::vector<const Face*>& faces, int axis, float* value, size_t* imbalance) const {
        // Centres, sorted; faces lying in a plane and facing up the axis go
        // to the right of that plane, the others to its left (OnRight).
        std::vector<float> centres, facingUp;
        for (const Face* f : faces) {
            const float centre = 0.5f * (f->lo[axis] + f->hi[axis]);
            centres.push_back(centre);
            if (f->axis == axis && f->sign > 0) facingUp.push_back(centre);
        }
        std::sort(centres.begin(), centres.end());
        std::sort(facingUp.begin(), facingUp.end());
        bool found = false;
        // Candidate lines start at the line numbered floor(lowest centre / grid) and run while the
        // line is at most the highest centre.
        for (long k = static_cast<long>(std::floor(centres.front() / grid)); GridLine(k, grid) <= centres.back(); ++k) {
            const float v = GridLine(k, grid);
            const auto above = static_cast<size_t>(centres.end() - std::upper_bound(centres.begin(), centres.end(), v));
            const auto range = std::equal_range(facingUp.begin(), facingUp.end(), v);
            // Faces right of v are those whose centre is strictly above it, plus faces lying in
            // the plane and facing up. For centres {1, 2, 2, 5}, with one of the 2s facing up and
            // v = 2: above is 1 and range is 1, so right is 2, left is 2 and off is 0.
            const size_t right = above + static_cast<size_t>(range.second - range.first);
            // A line that leaves one side empty would not shrink the node, so it is skipped.
            if (right == 0 || right == faces.size()) continue;
            const size_t left = faces.size() - right;
            const size_t off = left > right ? left - right : right - left;
            // The comparison is strict, so among equal imbalances the lowest line is kept.
            if (!found || off < *imbalance) {
                *value = v;
                *imbalance = off;
                found = true;
            }
        }
        return found;
    }

    // Fills node from faces; *reach gets the box its vertices span.
    bool Node(const std::vector<const Face*>& faces, int depth, qfscene::BspNode* node, QfBBox* reach) {
        float xValue = 0, zValue = 0;
        size_t xOff = 0, zOff = 0;
        // Each face is two triangles, so 2 × faces is the node's triangle count. With
        // sectorTriangles 1000, 500 faces make a leaf and 501 faces split.
        const bool big = 2 * faces.size() > static_cast<size_t>(sectorTriangles);
        const bool xOk = big && Choose(faces, 0, &xValue, &xOff);
        const bool zOk = big && Choose(faces, 2, &zValue, &zOff);
        // A node with no usable line becomes a leaf even when it is too big.
        if (!xOk && !zOk) {
            node->leaf = true;
            if (!Leaf(faces, &node->sector)) return false;
            *reach = node->sector.tight;
            return true;
        }
        if (depth + 1 >= qfWORLDMAXBSPDEPTH) return Fail("the BSP would be deeper than 64 splits");
        // x wins a tie in imbalance, and also wins when z has no usable line.
        const int axis = xOk && (!zOk || xOff <= zOff) ? 0 : 2;
        const float value = axis == 0 ? xValue : zValue;
        std::vector<const Face*> left, right;
        for (const Face* f : faces) (OnRight(*f, axis, value) ? right : left).push_back(f);
        node->leaf = false;
        // type holds the split axis as 4 × axis: 0 for x, 8 for z.
        node->type = 4 * axis;
        node->value = value;
        node->left = std::make_unique<qfscene::BspNode>();
        node->right = std::make_unique<qfscene::BspNode>();
        QfBBox l{}, r{};
        // The left subtree is built fully before the right. Either child failing returns false,
        // with error already set.
        if (!Node(left, depth + 1, node->left.get(), &l) || !Node(right, depth + 1, node->right.get(), &r)) return false;
        // Faces go whole to one side, so extents can cross the plane. A left face spanning x 1 to
        // 6, split at 4, gives leftValue 6.
        node->leftValue = Coordinate(l.maximum, axis);
        node->rightValue = Coordinate(r.minimum, axis);
        *reach = l;
        for (int a = 0; a < 3; ++a) {
            Coordinate(reach->maximum, a) = std::fmax(Coordinate(l.maximum, a), Coordinate(r.maximum, a));
            Coordinate(reach->minimum, a) = std::fmin(Coordinate(l.minimum, a), Coordinate(r.minimum, a));
        }
        return true;
    }
};

}  // namespace

uint32_t LevelWorldFlags() {
    return qfGEOMETRYTEXTURED | qfGEOMETRYPRELIT | qfGEOMETRYNORMALS | qfGEOMETRYLIGHT | qfWORLDSECTORSOVERLAP;
}

uint32_t PackNormal(float x, float y, float z) {
    // Each component is scaled by 127 and rounded, then kept as a two's-complement byte. For
    // example, -1 gives -127, which is 0x81. x is the low byte, z the third, and the top byte is
    // 0, so (0, 1, 0) packs to 0x7F00.
    auto byte = [](float c) { return static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int8_t>(std::lround(c * 127)))); };
    return byte(x) | byte(y) << 8 | byte(z) << 16;
}

bool BuildSectors(const std::vector<Face>& faces, const std::vector<float>& repeats, float grid, int sectorTriangles,
                  qfscene::WorldData* world, std::string* error) {
    // A level with no faces is an error, not an empty world.
    if (faces.empty()) {
        *error = "the level has no faces";
        return false;
    }
    std::vector<const Face*> all;
    // Builder holds pointers into faces, which stay valid for the whole call.
    for (const Face& f : faces) all.push_back(&f);
    Builder builder{repeats, grid, sectorTriangles, error};
    world->flags = LevelWorldFlags();
    world->origin = QfVector3{0, 0, 0};
    world->root = qfscene::BspNode{};
    // The root's reach fills world->box.
    return builder.Node(all, 0, &world->root, &world->box);
}

}  // namespace qflevel
