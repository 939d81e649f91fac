/*
 * Reads world files through an in-memory engine stream and reports what they hold. LoadLevel reads
 * the world chunk, then clump chunks until no bytes are left, and gathers the engine warnings
 * raised meanwhile; on failure it calls FreeLevel itself, so the caller only frees a level that
 * loaded. WorldSectors flattens the BSP through Collect, and DescribeLevel formats counts from
 * those sectors and the world. RunInLevelEngine brackets work with engine init, plug-in attach,
 * open and start, and undoes only the steps that succeeded.
 */
#include "tools/level_generator/level_load.h"

#include <cstdio>
#include <string>

#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/collision/collision_tree.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/world/world.h"
#include "graphics/plugins/world/world_plugin.h"
#include "tools/tool_support/command_line.h"

namespace qflevel {

namespace {

// Depth first, left subtree before right, so the sectors come out left to right. The type tag
// decides which struct the sector is read as.
void Collect(const QfSector* sector, std::vector<QfWorldSector*>* out) {
    if (sector->type == qfWORLDSECTORATOMIC) {
        out->push_back(const_cast<QfWorldSector*>(reinterpret_cast<const QfWorldSector*>(sector)));
        return;
    }
    const auto* plane = reinterpret_cast<const QfPlaneSector*>(sector);
    Collect(plane->leftSubTree, out);
    Collect(plane->rightSubTree, out);
}

}  // namespace

bool LoadLevel(const std::vector<uint8_t>& bytes, LoadedLevel* out, std::string* error) {
    QfError stale{};
    QfErrorTakeWarning(&stale, nullptr, 0);  // only this read's warnings are told
    // The memory block wants a non-const pointer; the stream is opened for reading only.
    QfMemoryBlock block{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    QfStream* stream = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMREAD, &block);
    if (!stream) {
        *error = qftool::EngineFailure("no stream over the file");
        return false;
    }
    // Only a return of 1 means the chunk was found; any other value is treated as no world.
    bool ok = QfStreamFindChunk(stream, qfCHUNKWORLD, nullptr, nullptr) == 1;
    if (!ok) *error = "the file holds no world";
    out->world = ok ? QfWorldStreamRead(stream) : nullptr;
    if (ok && !out->world) {
        ok = false;
        *error = qftool::EngineFailure("the world does not read");
    }
    // Props follow the world to the end of the file: bytes that end inside
    // a chunk are a prop cut short, not the end of the props.
    while (ok && QfStreamBytesLeft(stream) > 0) {
        if (QfStreamFindChunk(stream, qfCHUNKCLUMP, nullptr, nullptr) != 1) {
            ok = false;
            *error = qftool::EngineFailure("the file ends inside a prop's chunk");
            break;
        }
        QfClump* clump = QfClumpStreamRead(stream);
        if (!clump) {
            ok = false;
            *error = qftool::EngineFailure("a prop does not read");
            break;
        }
        out->props.push_back(clump);
    }
    QfStreamClose(stream, nullptr);
    QfError warning{};
    char text[256];
    const int32_t warnings = QfErrorTakeWarning(&warning, text, sizeof text);
    if (ok && warnings > 0) {
        // A warning with empty text still gets a message, so a non-empty warning always means the
        // engine warned.
        out->warning = text[0] ? text : "data left out";
        if (warnings > 1) out->warning += " (and " + std::to_string(warnings - 1) + " more)";
    }
    // Leaves out with no world and no props, so nothing read before the failure is leaked.
    if (!ok) FreeLevel(out);
    return ok;
}

// Resets the fields as it goes, so a second call, or a call after a failed load, does nothing.
void FreeLevel(LoadedLevel* level) {
    for (QfClump* clump : level->props) QfClumpDestroy(clump);
    level->props.clear();
    if (level->world) QfWorldDestroy(level->world);
    level->world = nullptr;
}

std::vector<QfWorldSector*> WorldSectors(const QfWorld* world) {
    std::vector<QfWorldSector*> sectors;
    if (world && world->rootSector) Collect(world->rootSector, &sectors);
    return sectors;
}

std::string DescribeLevel(const LoadedLevel& level) {
    // Dereferenced below without a check, so the level must hold a world.
    const QfWorld* w = level.world;
    const std::vector<QfWorldSector*> sectors = WorldSectors(w);
    long triangles = 0, vertices = 0, trees = 0;
    for (const QfWorldSector* s : sectors) {
        triangles += s->numTriangles;
        vertices += s->numVertices;
        trees += QfCollisionWorldSectorGetTree(s) ? 1 : 0;
    }
    char line[256];
    std::string text;
    std::snprintf(line, sizeof line, "world: %zu sectors (%ld with a collision tree), %ld triangles, %ld vertices\n",
                  sectors.size(), trees, triangles, vertices);
    text += line;
    const QfBBox& b = w->boundingBox;
    std::snprintf(line, sizeof line, "box: (%g, %g, %g) to (%g, %g, %g)\n", double(b.minimum.x), double(b.minimum.y),
                  double(b.minimum.z), double(b.maximum.x), double(b.maximum.y), double(b.maximum.z));
    text += line;
    std::snprintf(line, sizeof line, "materials: %d\n", w->matList.numMaterials);
    text += line;
    for (int32_t i = 0; i < w->matList.numMaterials; ++i) {
        const QfMaterial* m = w->matList.materials[i];
        const QfTexture* t = m->texture;
        std::snprintf(line, sizeof line, "  %d: texture %s%s\n", i, t ? t->name : "(none)",
                      t && t->raster ? "" : " (picture not found)");
        text += line;
    }
    for (size_t i = 0; i < sectors.size(); ++i) {
        const QfWorldSector* s = sectors[i];
        const QfBBox& box = s->tightBoundingBox;
        const QfCollisionTree* tree = QfCollisionWorldSectorGetTree(s);
        // Reports -1 splits for a sector without a collision tree.
        std::snprintf(line, sizeof line,
                      "  sector %zu: %d triangles, %d vertices, tree of %d splits, (%g, %g, %g) to (%g, %g, %g)\n", i,
                      s->numTriangles, s->numVertices, tree ? tree->numSplits : -1, double(box.minimum.x),
                      double(box.minimum.y), double(box.minimum.z), double(box.maximum.x), double(box.maximum.y),
                      double(box.maximum.z));
        text += line;
    }
    std::snprintf(line, sizeof line, "props: %zu\n", level.props.size());
    text += line;
    return text;
}

int RunInLevelEngine(const char* program, const std::function<int()>& work,
                     const std::function<bool()>& attachMore) {
    uintptr_t window = 1;  // the headless driver needs no real window
    // When init fails this returns 1 without the message below.
    if (!QfEngineInit(nullptr, 0, 4 * 1024 * 1024)) return 1;
    int status = 1;
    bool started = false;
    // attachMore runs only after both built-in plug-ins attached, and the engine is opened only if
    // every attach succeeded.
    if (QfWorldPluginAttach() && QfCollisionPluginAttach() && (!attachMore || attachMore()) &&
        QfEngineOpen(&window)) {
        started = QfEngineStart() != 0;
        if (started) {
            status = work();
            QfEngineStop();
        }
        // Close runs whenever the engine was opened, whether or not it started; Term always
        // follows a successful init.
        QfEngineClose();
    }
    QfEngineTerm();
    if (!started) std::fprintf(stderr, "%s: the engine did not start\n", program);
    return status;
}

}  // namespace qflevel
