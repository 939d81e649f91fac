// Generates a level from its description:
//
//   qf_level_generator <description> <models folder>
//
// writes <models folder>/<level name>.qfw (the world with its sectors,
// collision trees and prop clumps) and <models folder>/textures/*.bmp, and
// prints what the level holds. The engine runs over the headless driver:
// nothing is drawn, objects are only made to be written.
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/core/engine/engine.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/plugins/world/world_plugin.h"
#include "tools/level_generator/level_file.h"
#include "tools/level_generator/level_load.h"
#include "tools/tool_support/command_line.h"

namespace {

constexpr char kProgram[] = "qf_level_generator";
constexpr char kUsage[] =
    "usage: qf_level_generator <description> <models folder>\n"
    "Writes the level's world file and its textures into the folder.\n";

// The level is saved only after it generates. A failure in either step prints its message and
// returns 1.
int Generate(const qflevel::LevelDescription& level, const std::string& folder) {
    qflevel::GeneratedLevel generated;
    std::string error;
    if (!qflevel::GenerateLevel(level, &generated, &error) || !qflevel::SaveLevel(generated, folder, level.name, &error)) {
        std::fprintf(stderr, "qf_level_generator: %s\n", error.c_str());
        return 1;
    }
    const qflevel::LevelSummary& s = generated.summary;
    // The counts come from the generated summary. The marks below are listed straight from the
    // description.
    std::printf("%s/%s.qfw: %d sectors (%d splits), %d triangles, %d vertices, %d materials, %d collision trees, "
                "%d props, %d cover blocks\n",
                folder.c_str(), level.name.c_str(), s.atomicSectors, s.planeSectors, s.triangles, s.vertices,
                s.materials, s.trees, s.props, s.coverBlocks);
    std::printf("box (%g, %g, %g) to (%g, %g, %g)\n", double(s.box.minimum.x), double(s.box.minimum.y),
                double(s.box.minimum.z), double(s.box.maximum.x), double(s.box.maximum.y), double(s.box.maximum.z));
    for (const qflevel::MarkSpec& m : level.marks) {
        std::printf("mark %s (%g, %g, %g)\n", m.name.c_str(), double(m.x), double(m.y), double(m.z));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // When AnswerOptions returns a value, it is the exit code, and nothing else runs.
    if (const auto answer = qftool::AnswerOptions(kProgram, argc, argv, kUsage)) return *answer;
    // Exactly two arguments are required. A usage error exits with 2, apart from the 1 used for
    // failures.
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return qftool::Run(kProgram, [&] {
        std::vector<uint8_t> bytes;
        if (!qftool::ReadFile(kProgram, argv[1], &bytes)) return 1;
        qflevel::LevelDescription level;
        std::string error;
        if (!qflevel::ParseLevel(std::string(bytes.begin(), bytes.end()), &level, &error)) {
            return qftool::Fail(kProgram, std::string(argv[1]) + ": " + error);
        }
        // The output folder is made before the engine starts, so a missing folder fails without
        // starting it.
        if (!qftool::MakeFolder(kProgram, argv[2])) return 1;
        // Generation runs inside RunInLevelEngine. Its return value, 0 or 1 from Generate, becomes
        // the exit code.
        return qflevel::RunInLevelEngine(kProgram, [&] { return Generate(level, argv[2]); });
    });
}
