// Writes the game's soldier:
//
//   qf_soldier_generator <directory>
//
// <directory>/soldier_blue.qfm and soldier_red.qfm (one skinned clump of 36
// nodes in the two teams' cloth), fire.qfm (the muzzle flash in the weapon
// hand's frame) and one animation file per character-profile role
// (<role>.qfa), all at the game's 500 units per metre, then prints the
// "Actions" lines a character profile names them with.
#include <cstdio>
#include <string>

#include "graphics/core/engine/engine.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/world/world_plugin.h"
#include "tools/scene_writer/scene_writers.h"
#include "tools/scene_writer/soldier.h"

namespace {

bool Save(const std::string& path, const qfscene::Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file) std::fclose(file);
    if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: qf_soldier_generator <directory>\n");
        return argc == 2 ? 0 : 2;
    }
    const std::string directory = argv[1];
    int window = 1;
    if (!QfEngineInit(nullptr, 0, 0) || !QfWorldPluginAttach() || !QfAnimPluginAttach() ||
        !QfAnimHierarchyPluginAttach() || !QfSkinPluginAttach() || !QfEngineOpen(&window) || !QfEngineStart()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    bool ok = true;
    const float units = qfscene::kGameUnitsPerMetre;
    const struct {
        const char* file;
        QfClump* clump;
    } clumps[] = {
        {"soldier_blue.qfm", qfscene::MakeSoldierClump(units, qfscene::kBlueSoldierCloth)},
        {"soldier_red.qfm", qfscene::MakeSoldierClump(units, qfscene::kRedSoldierCloth)},
        {"fire.qfm", qfscene::MakeMuzzleFlashClump(units)},
    };
    for (const auto& c : clumps) {
        qfscene::ChunkWriter out;
        ok = c.clump && qfscene::WriteClump(out, c.clump, true) && Save(directory + "/" + c.file, out.Take()) && ok;
        if (!c.clump) std::fprintf(stderr, "cannot make %s\n", c.file);
        if (c.clump) QfClumpDestroy(c.clump);
    }
    for (const qfscene::SoldierClip& clip : qfscene::MakeSoldierClips(units)) {
        ok = Save(directory + "/" + clip.file, clip.bytes) && ok;
        std::printf("<Animation role=\"%s\" file=\"%s\"/>\n", clip.role.c_str(), clip.file.c_str());
    }
    QfEngineStop();
    QfEngineClose();
    QfEngineTerm();
    return ok ? 0 : 1;
}
