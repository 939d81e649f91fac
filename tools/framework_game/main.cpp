// The framework game: the level of the content folder's "config.xml", its
// camera and lights, and the user's soldier.
//
//   qf_framework_game [--window] [--frames <n>] <content folder> [png folder [frames]]
//
// Headless (the default): the frames (default 300) on the virtual clock
// under a scripted walk round the level, each written as PNG when a folder
// is given, each frame's time printed with its split by subsystem, then the
// least and greatest x and z the soldier reached. The exit status is 1 when
// the run told an error (an "Error: " line or an error box) or a frame
// could not be written; warnings keep 0.
// --window: with a display, plays in a window until Escape, writing the
// frames only when a png folder is named (without a display it says so
// first and runs headless; a window that cannot be made is told with the
// reason and ends the run with 1 before any frame). --frames: the number
// of headless frames, with or without a folder (a window plays until
// Escape).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "graphics/shared/skel/win/skeleton.h"
#include "tools/framework_game/framework_game.h"
#include "framework/run/game_run.h"

std::int32_t HandleAppEvent(std::int32_t event, void* data) { return qfgame::GameHandleAppEvent(event, data); }

namespace {

constexpr const char* kUsage =
    "usage: qf_framework_game [--window] [--frames <n>] <content folder> [png folder [frames]]\n"
    "Runs the framework game in the content folder: headless, the frames (default 300)\n"
    "on a virtual clock under a scripted walk, written as PNG to the folder, with each\n"
    "frame's time; with --window and a display, in a window until Escape.\n";

}  // namespace

int main(int argc, char** argv) {
    qfgame::GameRunOptions options;
    const char* content = nullptr;
    if (const int code = qfgame::ParseGameArguments(argc, argv, kUsage, &options, &content); code >= 0) return code;
    if (!qfgame::EnterContentFolder("qf_framework_game", content)) return 1;
    qfgame::CFrameworkGame game;
    qfgame::SayWhenNoDisplay("qf_framework_game", options);
    qfgame::GameRunReport report;
    qfgame::RunGame(&game, options, &report);
    qfgame::SayWhenNoWindow("qf_framework_game", report);
    qfgame::PrintFrameTimes(report);
    if (const auto& w = game.Walked(); w.updates > 0) {
        std::printf("the soldier walked x %.1f to %.1f, z %.1f to %.1f\n", w.minX, w.maxX, w.minZ, w.maxZ);
    }
    for (const std::string& message : report.messages) std::fprintf(stderr, "qf_framework_game: %s\n", message.c_str());
    const bool framesWritten = qfgame::ReportPngFrames("qf_framework_game", options, report);
    return qfgame::GameExitStatus(report, framesWritten);
}
