// The framework game: the level of the content folder's "config.xml", its
// camera and lights, and the user's soldier.
//
//   qf_framework_game [--window] <content folder> [png folder [frames]]
//
// Headless (the default): the frames (default 300) on the virtual clock
// under a scripted walk round the level, each written as PNG when a folder
// is given, and each frame's time printed with its split by subsystem.
// --window: with a display, plays in a window until Escape.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "graphics/shared/skel/win/skeleton.h"
#include "tools/framework_game/framework_game.h"
#include "tools/framework_game/game_run.h"

std::int32_t HandleAppEvent(std::int32_t event, void* data) { return qfgame::GameHandleAppEvent(event, data); }

namespace {

void Usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: qf_framework_game [--window] <content folder> [png folder [frames]]\n"
                 "Runs the framework game in the content folder: headless, the frames (default 300)\n"
                 "on a virtual clock under a scripted walk, written as PNG to the folder, with each\n"
                 "frame's time; with --window and a display, in a window until Escape.\n");
}

void PrintTimes(const qfgame::GameRunReport& report) {
    double sum = 0.0;
    double parts[qfgame::kSubsystemCount] = {};
    for (std::size_t i = 0; i < report.frames.size(); ++i) {
        const qfgame::FrameTiming& f = report.frames[i];
        std::printf("frame %3zu %7.2f ms", i, f.total * 1000.0);
        for (int s = 0; s < qfgame::kSubsystemCount; ++s) {
            std::printf(" %s %.2f", qfgame::SubsystemName(s), f.parts[static_cast<std::size_t>(s)] * 1000.0);
            parts[s] += f.parts[static_cast<std::size_t>(s)];
        }
        std::printf("\n");
        sum += f.total;
    }
    if (report.frames.empty()) return;
    const double n = static_cast<double>(report.frames.size());
    std::printf("%zu frames, %.2f ms a frame on average:", report.frames.size(), sum * 1000.0 / n);
    for (int s = 0; s < qfgame::kSubsystemCount; ++s) std::printf(" %s %.2f", qfgame::SubsystemName(s), parts[s] * 1000.0 / n);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    int a = 1;
    qfgame::GameRunOptions options;
    if (a < argc && std::strcmp(argv[a], "--help") == 0) {
        Usage(stdout);
        return 0;
    }
    if (a < argc && std::strcmp(argv[a], "--window") == 0) {
        options.window = true;
        ++a;
    }
    if (argc - a < 1 || argc - a > 3) {
        Usage(stderr);
        return 2;
    }
    const char* content = argv[a];
    if (argc - a >= 2) options.pngFolder = std::filesystem::absolute(argv[a + 1]).string();
    if (argc - a == 3) {
        options.frames = std::atoi(argv[a + 2]);
        if (options.frames <= 0 || options.frames > 100000) {
            Usage(stderr);
            return 2;
        }
    }
    std::error_code error;
    std::filesystem::current_path(content, error);
    if (error) {
        std::fprintf(stderr, "qf_framework_game: cannot enter %s: %s\n", content, error.message().c_str());
        return 1;
    }
    qfgame::CFrameworkGame game;
    qfgame::GameRunReport report;
    qfgame::RunGame(&game, options, &report);
    if (options.window && !report.windowShown) std::printf("no display: the game ran headless\n");
    PrintTimes(report);
    for (const std::string& message : report.messages) std::fprintf(stderr, "qf_framework_game: %s\n", message.c_str());
    if (!options.pngFolder.empty()) std::printf("frames written to %s\n", options.pngFolder.c_str());
    return report.result != 0 || !report.messages.empty() ? 1 : 0;
}
