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
#include <utility>
#include <vector>

#include "graphics/core/engine/engine.h"
#include "graphics/plugins/anim/anim.h"
#include "graphics/plugins/anim/anim_hierarchy.h"
#include "graphics/plugins/scene/clump.h"
#include "graphics/plugins/skin/skin.h"
#include "graphics/plugins/world/world_plugin.h"
#include "tools/scene_writer/scene_writers.h"
#include "tools/scene_writer/soldier.h"
#include "tools/tool_support/command_line.h"

namespace {

constexpr const char* kProgram = "qf_soldier_generator";
constexpr char kUsage[] = "usage: qf_soldier_generator <directory>\n";

// Everything is made first and written only once it all stands; the role
// lines are printed only when every file was written.
int Generate(const std::string& directory) {
    const float units = qfscene::kGameUnitsPerMetre;
    const struct {
        const char* file;
        QfClump* clump;
    } clumps[] = {
        {"soldier_blue.qfm", qfscene::MakeSoldierClump(units, qfscene::kBlueSoldierCloth)},
        {"soldier_red.qfm", qfscene::MakeSoldierClump(units, qfscene::kRedSoldierCloth)},
        {"fire.qfm", qfscene::MakeMuzzleFlashClump(units)},
    };
    std::vector<std::pair<std::string, qfscene::Bytes>> files;
    std::string failed;
    for (const auto& c : clumps) {
        qfscene::ChunkWriter out;
        if (c.clump && qfscene::WriteClump(out, c.clump, true)) {
            files.emplace_back(c.file, out.Take());
        } else if (failed.empty()) {
            failed = c.file;
        }
        if (c.clump) QfClumpDestroy(c.clump);
    }
    if (!failed.empty()) return qftool::Fail(kProgram, qftool::EngineFailure(failed + " cannot be made"));
    const std::vector<qfscene::SoldierClip> clips = qfscene::MakeSoldierClips(units);
    for (const qfscene::SoldierClip& clip : clips) files.emplace_back(clip.file, clip.bytes);
    if (!qftool::MakeFolder(kProgram, directory)) return 1;
    for (const auto& [file, bytes] : files) {
        if (!qftool::WriteFile(kProgram, directory + "/" + file, bytes)) return 1;
    }
    for (const qfscene::SoldierClip& clip : clips) {
        std::printf("<Animation role=\"%s\" file=\"%s\"/>\n", clip.role.c_str(), clip.file.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer = qftool::AnswerOptions(kProgram, argc, argv, kUsage)) return *answer;
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return qftool::Run(kProgram, [&] {
        int window = 1;
        if (!QfEngineInit(nullptr, 0, 0)) return qftool::Fail(kProgram, "the engine did not initialise");
        int status = 1;
        if (QfWorldPluginAttach() && QfAnimPluginAttach() && QfAnimHierarchyPluginAttach() && QfSkinPluginAttach() &&
            QfEngineOpen(&window)) {
            if (QfEngineStart()) {
                status = Generate(argv[1]);
                QfEngineStop();
            } else {
                qftool::Tell(kProgram, "the engine did not start");
            }
            QfEngineClose();
        } else {
            qftool::Tell(kProgram, "the engine did not open");
        }
        QfEngineTerm();
        return status;
    });
}
