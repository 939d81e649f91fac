// The AI content step: makes the game's ".AIS" configuration from its
// sources. The tree is written in the ".AIS" writer's text form; its
// "rawdata" lines name the blocks this step computes over the level:
//
//   rawdata @graph          the spatial graph over the walkable floor
//   rawdata @nearest        its find-nearest data
//   rawdata @access         its access-ways data, seen with the game's own
//                           segment test over the generated world
//   rawdata @route:<name>   the path way of a route of the navigation source
//
//   qf_ai_content <level description> <generated world> <configuration>
//                 <navigation> <tree> <output .ais>
//
// The world is made at the scale the game's configuration ("config.xml")
// gives it, read by the game's own reader. Bad content is refused with the
// program, the file, the line and what is wrong, and no output is written;
// an empty name is refused by the argument's name. The exit status is 0
// when the file was written.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "demo/host/world_rays.h"
#include "framework/application/standard_application.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "tools/ai_content/ai_blocks.h"
#include "tools/ai_content/game_tasks.h"
#include "tools/ai_content/generated_world.h"
#include "tools/ai_content/level_solids.h"
#include "tools/ai_content/navigation.h"
#include "tools/ai_content/world_scale.h"
#include "tools/ais_writer/ais_description.h"
#include "tools/ais_writer/ais_writer.h"
#include "tools/tool_support/command_line.h"

// The shell's application: the game's plug-ins, as the framework attaches
// them, for the generated world; every other event is left to the shell.
std::int32_t HandleAppEvent(std::int32_t event, void*) {
    if (event == SKEL_EVENT_ATTACH_PLUGINS) {
        return CStandardApplication::AttachEnginePlugins() ? SKEL_RESULT_SUCCESS : SKEL_RESULT_FAIL;
    }
    return SKEL_RESULT_NOT_HANDLED;
}

namespace {

constexpr char kProgram[] = "qf_ai_content";
// The sources are a few kilobytes of text; a larger file is a mistake.
constexpr std::uintmax_t kLargestSource = std::uintmax_t{4} << 20;

constexpr char kUsage[] =
    "usage: qf_ai_content <level description> <generated world> <configuration> <navigation> <tree> <output .ais>\n";
// The arguments by name, in their order.
constexpr const char* kArguments[] = {"level description", "generated world", "configuration",
                                      "navigation",        "tree",            "output .ais"};
// The largest world file loaded. The level generator's largest world (its
// 100,000 faces over 64 materials) is under 8 MB; the rest leaves room for
// thousands of props at some 1.4 KB each. A larger file is no generated
// world, and the game's loader is not handed it.
constexpr std::uintmax_t kLargestWorld = std::uintmax_t{16} << 20;

int Refuse(const char* path, const std::string& error) { return qftool::Fail(kProgram, std::string(path) + ": " + error); }

int MakeAiData(char** argv) {
    const char* levelPath = argv[1];
    const char* worldPath = argv[2];
    const char* configPath = argv[3];
    const char* navigationPath = argv[4];
    const char* treePath = argv[5];
    const char* outputPath = argv[6];
    std::string levelText, navigationText, treeText, error;
    for (const auto& [path, text] : {std::pair{levelPath, &levelText}, std::pair{navigationPath, &navigationText},
                                     std::pair{treePath, &treeText}}) {
        if (!qftool::ReadText(kProgram, path, text, kLargestSource)) return 1;
    }
    // A description past the nodes the game can use is refused before the
    // graph and its access ways are computed for it.
    if (!qfais::CheckDescriptionNodes(treeText, &error) || !qfaicontent::CheckGameTasks(treeText, &error)) {
        return Refuse(treePath, error);
    }
    qfaicontent::LevelSolids level;
    if (!qfaicontent::ReadLevelSolids(levelText, &level, &error)) return Refuse(levelPath, error);
    qfaicontent::Navigation navigation;
    if (!qfaicontent::ParseNavigation(navigationText, &navigation, &error) ||
        !qfaicontent::CheckRoutes(level, navigation, &error)) {
        return Refuse(navigationPath, error);
    }
    // The world is made as the game makes it, at the configuration's scale;
    // both are checked before anything is computed.
    std::string configText;
    if (!qftool::ReadText(kProgram, configPath, &configText, CStandardApplication::kLargestConfig)) return 1;
    float scale = 1.0f;
    if (!qfaicontent::ReadWorldScale(configPath, configText, &scale, &error)) return Refuse(configPath, error);
    if (!qftool::CheckInputFile(kProgram, worldPath, kLargestWorld)) return 1;
    qfaicontent::FloorGraph graph;
    if (!qfaicontent::BuildFloorGraph(level, navigation, &graph, &error)) return Refuse(levelPath, error);
    if (!qfaicontent::CheckRouteStops(navigation, graph, &error)) return Refuse(navigationPath, error);
    // The attack team keeps vertex marks and edge numbers in signed 16 bits.
    if (graph.vertices.size() > 32767 || graph.edges.size() > 32767) {
        return Refuse(levelPath, "the graph has " + std::to_string(graph.vertices.size()) + " vertices and " +
                                     std::to_string(graph.edges.size()) +
                                     " edges; the game keeps at most 32767 of each (a coarser spacing in " +
                                     navigationPath + " makes fewer)");
    }
    // The access ways are what the game's own sight test sees in the world
    // it plays in.
    qfaicontent::GeneratedWorld world;
    if (!world.Open(worldPath, scale, &error)) return Refuse(worldPath, error);
    qfaicontent::AiBlocks blocks;
    if (!qfaicontent::ComputeAiBlocks(GameWorldSegmentClear, navigation, graph, &blocks, &error)) {
        return Refuse(worldPath, error);
    }

    const qfais::RawDataResolver resolve = [&](const std::string& source, qfais::Bytes* block, std::string* why) {
        if (source == "@graph") {
            *block = blocks.graph;
        } else if (source == "@nearest") {
            *block = blocks.nearest;
        } else if (source == "@access") {
            *block = blocks.access;
        } else if (source.rfind("@route:", 0) == 0 && blocks.routes.count(source.substr(7)) == 1) {
            *block = blocks.routes.at(source.substr(7));
        } else {
            *why = "unknown raw data '" + source + "' (@graph, @nearest, @access or @route:<a route of " +
                   std::string(navigationPath) + ">)";
            return false;
        }
        return true;
    };
    std::istringstream tree(treeText);
    qfais::AisNode root = qfais::AisNode::MakeElement("");
    if (!qfais::ReadAisDescription(tree, resolve, &root, &error)) return Refuse(treePath, error);
    const qfais::Bytes bytes = qfais::WriteAisFile(root);
    const std::string staged = std::string(outputPath) + ".tmp";
    std::ofstream out(staged, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // A file not written whole never replaces the last good one.
    if (!out || std::rename(staged.c_str(), outputPath) != 0) {
        std::remove(staged.c_str());
        return Refuse(outputPath, "cannot be written");
    }
    std::printf("%s: %zu graph vertices, %zu edges, %zu routes, world scale %g\n", outputPath, graph.vertices.size(),
                graph.edges.size(), blocks.routes.size(), double(world.Scale()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer = qftool::AnswerOptions(kProgram, argc, argv, kUsage)) return *answer;
    if (argc != 7) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // An empty name is no file (and no folder to load a world from).
    for (int a = 1; a < argc; ++a) {
        if (argv[a][0] == '\0') {
            std::fprintf(stderr, "%s: the %s is an empty name\n%s", kProgram, kArguments[a - 1], kUsage);
            return 2;
        }
    }
    return qftool::Run(kProgram, [&] { return MakeAiData(argv); });
}
