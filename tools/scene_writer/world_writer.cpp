/*
 * Writes a world chunk from a tree of BspNode records. WriteWorld first sums leaf and plane totals
 * with Count, because the struct that carries them comes before the sectors; it then writes the
 * material list and walks the tree with WriteSector, which sends plane nodes to WritePlaneSector
 * and leaves to WriteAtomicSector. DescribeWorld builds the same records from an engine world
 * through Describe and borrows its collision trees. BuildCollisionTrees attaches trees that the
 * records own and free through the engine.
 */
#include "tools/scene_writer/world_writer.h"

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/collision/collision_tree.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/world/world.h"
#include "tools/scene_writer/scene_writers.h"

namespace qfscene {

namespace {

// Sector stamps whose version is below this write each triangle's material index before its three
// vertex indices; newer stamps write it after them.
constexpr uint32_t kTriangleOrderVersion = 0x36002;

struct Totals {
    int64_t triangles = 0, vertices = 0, planes = 0, atomics = 0;
};

void Count(const BspNode& node, Totals* totals) {
    if (node.leaf) {
        ++totals->atomics;
        totals->triangles += static_cast<int64_t>(node.sector.triangles.size());
        totals->vertices += static_cast<int64_t>(node.sector.vertices.size());
        return;
    }
    ++totals->planes;
    Count(*node.left, totals);
    Count(*node.right, totals);
}

void Vector(ChunkWriter& out, const QfVector3& v) { out.F32(v.x).F32(v.y).F32(v.z); }

bool WriteSector(ChunkWriter& out, const WorldData& world, const BspNode& node, int32_t sets);

bool WriteAtomicSector(ChunkWriter& out, const WorldData& world, const SectorData& s, int32_t sets) {
    uint32_t version = 0, build = 0;
    QfChunkStampDecode(world.sectorStamp, &version, &build);
    const bool oldOrder = version < kTriangleOrderVersion;
    out.Begin(qfCHUNKATOMICSECTOR, world.sectorStamp);
    out.Begin(qfCHUNKSTRUCT, world.sectorStamp);
    // The counts are narrowed to 32 bits as the chunk stores them.
    out.I32(s.materialBase).I32(static_cast<int32_t>(s.triangles.size())).I32(static_cast<int32_t>(s.vertices.size()));
    Vector(out, s.tight.minimum);
    Vector(out, s.tight.maximum);
    out.I32(0).I32(0);
    // Native geometry gets only the struct header; no vertex, colour, texture or triangle data
    // follows.
    if (!(world.flags & qfGEOMETRYNATIVE)) {
        for (const QfVector3& v : s.vertices) Vector(out, v);
        if (world.flags & qfGEOMETRYNORMALS) {
            // Each packed normal and each colour is copied as its 4 bytes in memory order.
            for (uint32_t n : s.normals) out.Raw(&n, 4);
        }
        if (world.flags & qfGEOMETRYPRELIT) {
            for (const QfRGBA& c : s.preLit) out.Raw(&c, 4);
        }
        for (int32_t set = 0; set < sets; ++set) {
            // at() throws std::out_of_range when the sector holds fewer lists than the world's set
            // count; the tool's Run turns that into a failure message.
            for (const QfTexCoords& t : s.texCoords.at(static_cast<size_t>(set))) out.F32(t.u).F32(t.v);
        }
        for (const QfTriangle& t : s.triangles) {
            // Example: triangle (material 2, vertices 5, 6, 7) is written as 2,5,6,7 under an old
            // stamp and as 5,6,7,2 otherwise.
            if (oldOrder) out.U16(t.matIndex);
            out.U16(t.vertIndex[0]).U16(t.vertIndex[1]).U16(t.vertIndex[2]);
            if (!oldOrder) out.U16(t.matIndex);
        }
    }
    // Closes the struct; the extension chunk below is always written, even when it is empty.
    out.End();
    // Of the sector's extensions only the collision tree is written: meshes
    // are rebuilt by the reader.
    out.Begin(qfCHUNKEXTENSION, world.sectorStamp);
    if (s.collisionTree) {
        out.Begin(static_cast<uint32_t>(qfCOLLISIONPLUGINID), world.sectorStamp);
        out.Engine([&](QfStream* stream) { return QfCollisionTreeStreamWrite(stream, s.collisionTree.get()) != nullptr; });
        out.End();
    }
    // Closes the extension chunk and then the atomic sector chunk, in that order.
    out.End();
    out.End();
    return out.ok();
}

bool WritePlaneSector(ChunkWriter& out, const WorldData& world, const BspNode& node, int32_t sets) {
    out.Begin(qfCHUNKPLANESECTOR);
    out.Begin(qfCHUNKSTRUCT);
    // The two flags tell a reader whether each child chunk that follows is an atomic sector or
    // another plane.
    out.I32(node.type).F32(node.value).I32(node.left->leaf ? 1 : 0).I32(node.right->leaf ? 1 : 0);
    out.F32(node.leftValue).F32(node.rightValue);
    out.End();
    // If the left subtree fails, the right one is not written, but the plane chunk is still closed
    // so that the nesting stays balanced.
    const bool ok = WriteSector(out, world, *node.left, sets) && WriteSector(out, world, *node.right, sets);
    out.End();
    return ok && out.ok();
}

bool WriteSector(ChunkWriter& out, const WorldData& world, const BspNode& node, int32_t sets) {
    return node.leaf ? WriteAtomicSector(out, world, node.sector, sets) : WritePlaneSector(out, world, node, sets);
}

void Describe(const QfWorld* world, const QfSector* sector, BspNode* node) {
    // QfSectorIsAtomic decides which of the two sector layouts the pointer is cast to.
    if (QfSectorIsAtomic(sector)) {
        const auto* s = reinterpret_cast<const QfWorldSector*>(sector);
        node->leaf = true;
        SectorData& d = node->sector;
        d.materialBase = s->matListWindowBase;
        d.tight = s->tightBoundingBox;
        // A null array leaves its list empty; every per-vertex array is copied with numVertices
        // entries.
        if (s->vertices) d.vertices.assign(s->vertices, s->vertices + s->numVertices);
        if (s->normals) d.normals.assign(s->normals, s->normals + s->numVertices);
        if (s->preLitLum) d.preLit.assign(s->preLitLum, s->preLitLum + s->numVertices);
        // Each of the world's sets gets a list, even an empty one, so that the writer's at() finds
        // every set it asks for.
        for (int32_t set = 0; set < world->numTexCoordSets; ++set) {
            d.texCoords.emplace_back();
            if (s->texCoords[set]) d.texCoords.back().assign(s->texCoords[set], s->texCoords[set] + s->numVertices);
        }
        if (s->triangles) d.triangles.assign(s->triangles, s->triangles + s->numTriangles);
        // Borrowed from the world, which frees it. Native sectors are
        // written without their triangles, so their trees would name
        // triangles the written sector lacks.
        const QfCollisionTree* tree = s->triangles ? QfCollisionWorldSectorGetTree(s) : nullptr;
        if (tree) {
            // The deleter does nothing because the world keeps ownership; the records must not
            // outlive the world.
            d.collisionTree = std::shared_ptr<const QfCollisionTree>(tree, [](const QfCollisionTree*) {});
        }
        return;
    }
    const auto* p = reinterpret_cast<const QfPlaneSector*>(sector);
    node->leaf = false;
    node->type = p->type;
    node->value = p->value;
    node->leftValue = p->leftValue;
    node->rightValue = p->rightValue;
    node->left = std::make_unique<BspNode>();
    node->right = std::make_unique<BspNode>();
    Describe(world, p->leftSubTree, node->left.get());
    Describe(world, p->rightSubTree, node->right.get());
}

}  // namespace

QfBBox TightBox(const SectorData& sector) {
    if (sector.vertices.empty()) return QfBBox{};
    // Seeded with the first vertex, so that a single vertex gives a box of zero size at that
    // point.
    QfBBox box{sector.vertices[0], sector.vertices[0]};
    for (const QfVector3& v : sector.vertices) {
        box.maximum = {v.x > box.maximum.x ? v.x : box.maximum.x, v.y > box.maximum.y ? v.y : box.maximum.y,
                       v.z > box.maximum.z ? v.z : box.maximum.z};
        box.minimum = {v.x < box.minimum.x ? v.x : box.minimum.x, v.y < box.minimum.y ? v.y : box.minimum.y,
                       v.z < box.minimum.z ? v.z : box.minimum.z};
    }
    return box;
}

bool WriteWorld(ChunkWriter& out, const WorldData& world) {
    Totals totals;
    // The totals are needed up front because the struct holding them precedes every sector.
    Count(world.root, &totals);
    const int32_t sets = QfGeometryTexCoordSetsFromFlags(world.flags);
    out.Begin(qfCHUNKWORLD);
    out.Begin(qfCHUNKSTRUCT);
    out.I32(world.root.leaf ? 1 : 0);
    // The origin is written negated; for example, origin (1,2,3) is written as (-1,-2,-3).
    Vector(out, QfVector3{-world.origin.x, -world.origin.y, -world.origin.z});
    // The 64-bit totals are narrowed to the chunk's 32-bit fields.
    out.I32(static_cast<int32_t>(totals.triangles)).I32(static_cast<int32_t>(totals.vertices));
    out.I32(static_cast<int32_t>(totals.planes)).I32(static_cast<int32_t>(totals.atomics));
    out.I32(0).U32(world.flags);
    Vector(out, world.box.maximum);
    Vector(out, world.box.minimum);
    out.End();
    QfMaterialList empty{};
    // A world with no material list is written with an empty one, so the chunk always contains the
    // list.
    bool ok = WriteMaterialList(out, world.materials ? world.materials : &empty);
    // Sectors are written only if the material list was written.
    ok = ok && WriteSector(out, world, world.root, sets);
    out.Begin(qfCHUNKEXTENSION).End();
    out.End();
    return ok && out.ok();
}

bool BuildCollisionTrees(BspNode* node) {
    // Left is built before right; after a failure the right subtree is not visited, and the trees
    // built so far stay attached.
    if (!node->leaf) return BuildCollisionTrees(node->left.get()) && BuildCollisionTrees(node->right.get());
    const SectorData& s = node->sector;
    QfCollisionTree* tree = QfCollisionTreeBuild(s.vertices.data(), static_cast<int32_t>(s.vertices.size()),
                                                 s.triangles.data(), static_cast<int32_t>(s.triangles.size()));
    if (!tree) return false;
    node->sector.collisionTree = std::shared_ptr<const QfCollisionTree>(
        tree, [](const QfCollisionTree* t) { QfCollisionTreeDestroy(const_cast<QfCollisionTree*>(t)); });
    return true;
}

WorldData DescribeWorld(const QfWorld* world) {
    WorldData data;
    data.flags = world->flags;
    data.origin = world->worldOrigin;
    data.box = world->boundingBox;
    // Only a pointer to the world's list is kept, so the world must outlive the returned data.
    data.materials = &world->matList;
    Describe(world, world->rootSector, &data.root);
    return data;
}

}  // namespace qfscene
