/*
 * Turns a level description into the bytes of a world file and the pictures of its materials, and
 * saves them. BuildLevelWorld takes the faces from BuildFaces through BuildSectors into world
 * data. GenerateLevel then adds collision trees, points the world at the engine material list that
 * Materials builds, and writes the texture chunk, the world chunk and one clump chunk per prop
 * into a single ChunkWriter before filling the summary with CountWorld. The Materials object has
 * to outlive every write, because the world's material pointer and each prop's material come from
 * its list. SaveLevel only puts the finished bytes on disk.
 */
#include "tools/level_generator/level_file.h"

#include <cstdio>
#include <filesystem>

#include "graphics/core/frames/frame.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "tools/level_generator/level_faces.h"
#include "tools/level_generator/level_pictures.h"
#include "tools/level_generator/level_textures.h"
#include "tools/level_generator/level_sectors.h"
#include "tools/scene_writer/scene_writers.h"

namespace qflevel {

namespace {

// The level's materials, each with the texture named after it, as one list.
class Materials {
public:
    // Appends one material per spec in order, so a prop's material index into level.materials
    // picks the same entry through at(). Once a step fails, ok_ stays false; later specs are still
    // tried, but GenerateLevel stops on ok().
    explicit Materials(const LevelDescription& level) {
        QfMaterialListInitialize(&list_);
        for (const MaterialSpec& spec : level.materials) {
            QfMaterial* material = QfMaterialCreate();
            QfTexture* texture = material ? QfTextureCreate(nullptr) : nullptr;
            ok_ = ok_ && texture && QfTextureSetName(texture, spec.name.c_str());
            if (material && texture) QfMaterialSetTexture(material, texture);
            if (texture) QfTextureDestroy(texture);
            ok_ = ok_ && material && QfMaterialListAppendMaterial(&list_, material) >= 0;
            if (material) QfMaterialDestroy(material);  // the list holds it
        }
    }
    ~Materials() { QfMaterialListDeinitialize(&list_); }
    Materials(const Materials&) = delete;
    Materials& operator=(const Materials&) = delete;

    bool ok() const { return ok_; }
    const QfMaterialList* list() const { return &list_; }
    QfMaterial* at(int index) const { return list_.materials[index]; }

private:
    QfMaterialList list_{};
    bool ok_ = true;
};

// A prop: a box standing on its frame's origin (its underside left out),
// turned by yaw degrees about y and placed at (x, 0, z).
QfClump* MakeProp(const PropSpec& prop, QfMaterial* material, float repeat) {
    // Half extents centre the box on its origin in x and z, with its base at y = 0: width 2 and
    // depth 4 give x in -1..1 and z in -2..2.
    const float w = 0.5f * prop.width, d = 0.5f * prop.depth;
    const float lo[3] = {-w, 0, -d}, hi[3] = {w, prop.height, d};
    std::vector<Face> faces;
    // Five faces, since the y face with sign -1 is skipped. Each face spans the box on its two
    // other axes and is flattened to lo or hi on its own axis.
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign : {-1, 1}) {
            if (axis == 1 && sign < 0) continue;
            Face f;
            f.axis = axis;
            f.sign = sign;
            for (int a = 0; a < 3; ++a) f.lo[a] = lo[a], f.hi[a] = hi[a];
            f.lo[axis] = f.hi[axis] = sign > 0 ? hi[axis] : lo[axis];
            faces.push_back(f);
        }
    }
    // Four vertices and two triangles per face, so 20 vertices and 10 triangles, which the
    // uint16_t indices below hold easily.
    const auto vertices = static_cast<int32_t>(4 * faces.size());
    QfGeometry* g = QfGeometryCreate(vertices, 2 * static_cast<int32_t>(faces.size()),
                                     qfGEOMETRYTEXTURED | qfGEOMETRYNORMALS | qfGEOMETRYLIGHT);
    if (!g) return nullptr;
    QfMorphTarget& target = g->morphTarget[0];
    for (size_t i = 0; i < faces.size(); ++i) {
        const Face& f = faces[i];
        QfVector3 c[4];
        FaceCorners(f, c);
        const QfVector3 normal{f.axis == 0 ? float(f.sign) : 0.0f, f.axis == 1 ? float(f.sign) : 0.0f,
                               f.axis == 2 ? float(f.sign) : 0.0f};
        const auto base = static_cast<uint16_t>(4 * i);
        for (int k = 0; k < 4; ++k) {
            target.verts[base + k] = c[k];
            target.normals[base + k] = normal;
            g->texCoords[0][base + k] = FaceMapping(f, c[k], repeat);
        }
        for (int t = 0; t < 2; ++t) {
            QfTriangle* tri = &g->triangles[2 * i + t];
            // Gives (base, base+1, base+2) and (base, base+2, base+3), the two triangles of
            // FaceCorners' counter-clockwise order.
            QfGeometryTriangleSetVertexIndices(g, tri, base, static_cast<uint16_t>(base + 1 + t),
                                               static_cast<uint16_t>(base + 2 + t));
            QfGeometryTriangleSetMaterial(g, tri, material);
        }
    }
    QfMorphTargetCalcBoundingSphere(&target, &target.boundingSphere);
    QfClump* clump = QfClumpCreate();
    QfFrame* frame = QfFrameCreate();
    QfAtomic* atomic = QfAtomicCreate();
    // The unlock runs first and runs every time, even when one of the three objects below was not
    // made.
    const bool made = QfGeometryUnlock(g) && clump && frame && atomic;
    if (made) {
        const QfVector3 up{0, 1, 0}, at{prop.x, 0, prop.z};
        // The rotation replaces the frame's transform and the translation is applied after it, so
        // the box turns about its own origin and then moves to (x, 0, z).
        QfFrameRotate(frame, &up, prop.yaw, qfCOMBINEREPLACE);
        QfFrameTranslate(frame, &at, qfCOMBINEPOSTCONCAT);
        QfClumpSetFrame(clump, frame);
        QfAtomicSetGeometry(atomic, g, 0);
        QfAtomicSetFrame(atomic, frame);
        QfClumpAddAtomic(clump, atomic);
    } else {
        if (atomic) QfAtomicDestroy(atomic);
        if (frame) QfFrameDestroy(frame);
        if (clump) QfClumpDestroy(clump);
        clump = nullptr;
    }
    QfGeometryDestroy(g);  // the atomic holds it
    return clump;
}

}  // namespace

// Walks the whole tree recursively: each inner node counts as a plane sector and descends into
// both children, and each leaf adds its sector's counts. Counts add onto what summary already
// holds.
void CountWorld(const qfscene::BspNode& node, LevelSummary* summary) {
    if (!node.leaf) {
        ++summary->planeSectors;
        CountWorld(*node.left, summary);
        CountWorld(*node.right, summary);
        return;
    }
    ++summary->atomicSectors;
    summary->triangles += static_cast<int32_t>(node.sector.triangles.size());
    summary->vertices += static_cast<int32_t>(node.sector.vertices.size());
    if (node.sector.collisionTree) ++summary->trees;
}

bool BuildLevelWorld(const LevelDescription& level, qfscene::WorldData* world, std::string* error, size_t maxFaces) {
    std::vector<Face> faces;
    if (!BuildFaces(level, maxFaces, &faces, error)) return false;
    // One repeat per material, in the materials' order, so a face's material index also picks its
    // texture scale in BuildSectors.
    std::vector<float> repeats;
    for (const MaterialSpec& m : level.materials) repeats.push_back(m.repeat);
    return BuildSectors(faces, repeats, level.grid, level.sectorTriangles, world, error);
}

bool GenerateLevel(const LevelDescription& level, GeneratedLevel* out, std::string* error) {
    *out = GeneratedLevel{};
    qfscene::WorldData world;
    if (!BuildLevelWorld(level, &world, error)) return false;
    if (!qfscene::BuildCollisionTrees(&world.root)) {
        *error = "a sector's collision tree could not be built";
        return false;
    }
    Materials materials(level);
    if (!materials.ok()) {
        *error = "the engine made no material";
        return false;
    }
    // Borrowed, not copied: the list lives in materials until this function returns, so it stays
    // valid through WriteWorld and the props.
    world.materials = materials.list();
    qfscene::ChunkWriter writer;
    // The textures first: the game reads them before the world that names
    // them.
    const std::vector<uint8_t> textures = TextureDictionaryChunk(level.materials);
    writer.Raw(textures.data(), textures.size());
    if (!qfscene::WriteWorld(writer, world)) {
        *error = "the world did not write";
        return false;
    }
    for (const PropSpec& prop : level.props) {
        // at() throws std::out_of_range for a material index outside the list, before
        // materials.at, which does no check, is reached.
        const MaterialSpec& spec = level.materials.at(static_cast<size_t>(prop.material));
        QfClump* clump = MakeProp(prop, materials.at(prop.material), spec.repeat);
        const bool written = clump && qfscene::WriteClump(writer, clump);
        // The clump is destroyed whether or not it wrote; the writer already holds its bytes.
        if (clump) QfClumpDestroy(clump);
        if (!written) {
            *error = "the prop of line " + std::to_string(prop.line) + " did not write";
            return false;
        }
    }
    out->world = writer.Take();
    for (const MaterialSpec& m : level.materials) out->pictures.emplace_back(m.name + ".bmp", PictureBmp(m));
    LevelSummary& s = out->summary;
    CountWorld(world.root, &s);
    s.materials = static_cast<int32_t>(level.materials.size());
    s.props = static_cast<int32_t>(level.props.size());
    // Counts only solids of kind block; other solid kinds are left out of coverBlocks.
    for (const SolidSpec& solid : level.solids) s.coverBlocks += solid.kind == SolidKind::block ? 1 : 0;
    s.box = world.box;
    return true;
}

bool SaveLevel(const GeneratedLevel& generated, const std::string& folder, const std::string& name,
               std::string* error) {
    // The pictures go to the world's own folder (the first the game looks
    // in), never to the shared textures folder, where a game picture of the
    // same name may stand.
    const std::string pictures = folder + "/" + name;
    std::error_code code;
    // This overload reports failure through code and does not throw.
    std::filesystem::create_directories(pictures, code);
    if (code) {
        *error = "cannot make " + pictures + ": " + code.message();
        return false;
    }
    // A file counts as saved only when it opened, every byte was written and fclose succeeded. An
    // empty vector still makes an empty file.
    auto save = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const bool ok = file && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
        if (file && std::fclose(file) != 0) return false;
        return ok;
    };
    std::string path = folder + "/" + name + ".qfw";
    bool ok = save(path, generated.world);
    // Stops at the first failure, so path still names the file that failed when the message is
    // built.
    for (size_t i = 0; ok && i < generated.pictures.size(); ++i) {
        path = pictures + "/" + generated.pictures[i].first;
        ok = save(path, generated.pictures[i].second);
    }
    if (!ok) *error = "cannot write " + path;
    return ok;
}

}  // namespace qflevel
