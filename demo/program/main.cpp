// Skirmhold: the game in the content folder the build made.
//
//   qf_skirmhold [--window] [--frames <n>] <content folder> [png folder [frames]]
//
// Headless (the default): the frames (default 300) on the virtual clock
// under the scripted walk, each written as PNG when a folder is given, each
// frame's time printed with its split by subsystem, then the soldiers made,
// the kills and the AI entities made. The exit status is 1 when the run
// told an error (an "Error: " line or an error box) or a frame could not be
// written; warnings keep 0.
// --window: with a display, plays in a window until Escape (without one it
// says so first and runs headless). --frames: the number of headless
// frames, with or without a folder (a window plays until Escape).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ai/core/entities/entity.h"
#include "demo/application/skirmhold_application.h"
#include "platform/win32/debug_output.h"
#include "framework/run/game_run.h"

std::int32_t HandleAppEvent(std::int32_t event, void* data) {
    CSkirmholdApplication* application = CSkirmholdApplication::GetInstance();
    return application != nullptr ? application->HandleEvent(event, data) : 0;
}

namespace {

constexpr const char* kUsage =
    "usage: qf_skirmhold [--window] [--frames <n>] <content folder> [png folder [frames]]\n"
    "Plays the game in the content folder: headless, the frames (default 300) on a\n"
    "virtual clock under a scripted walk, written as PNG to the folder, with each\n"
    "frame's time and a summary; with --window and a display, in a window until Escape.\n";

void PrintSummary(const qfgame::GameRunReport& report, const CSkirmholdApplication& game) {
    qfgame::PrintFrameTimes(report);
    // After a start that failed no soldier played, whatever start-up made
    // before the failure: none is counted or listed.
    if (report.totals.count == 0) {
        std::printf("no frame was played\n");
        return;
    }
    std::printf("soldiers: %d, enemies killed: %d\n", game.GetSoldiersMade(), game.GetKillCount());
    std::printf("AI entities:");
    for (int i = 0; i < game.GetCharacterCount(); ++i) {
        if (const Tavo::CEntity* entity = game.GetEntity(i)) std::printf(" %s", entity->GetName());
    }
    std::printf("\n");
    // Where each soldier ended, as its entity last saw it.
    for (int i = 0; i < game.GetCharacterCount(); ++i) {
        const Tavo::CEntity* entity = game.GetEntity(i);
        if (entity == nullptr) continue;
        const Tavo::CVec3 p = entity->GetPosition();
        std::printf("%s at (%.1f, %.1f, %.1f)\n", entity->GetName(), p.x, p.y, p.z);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qfgame::GameRunOptions options;
    const char* content = nullptr;
    if (const int code = qfgame::ParseGameArguments(argc, argv, kUsage, &options, &content); code >= 0) return code;
    if (!qfgame::EnterContentFolder("qf_skirmhold", content)) return 1;
    // The engine's and the game's warnings reach the user.
    qfwin32::DebugOutputToStderr(true);
    CSkirmholdApplication* game = CSkirmholdApplication::GetInstance();
    if (game == nullptr) {
        std::fprintf(stderr, "qf_skirmhold: out of memory\n");
        return 1;
    }
    qfgame::SayWhenNoDisplay("qf_skirmhold", options);
    qfgame::GameRunReport report;
    qfgame::RunGame(game, options, &report);
    qfgame::SayWhenNoWindow("qf_skirmhold", report);
    PrintSummary(report, *game);
    for (const std::string& message : report.messages) std::fprintf(stderr, "qf_skirmhold: %s\n", message.c_str());
    const bool framesWritten = qfgame::ReportPngFrames("qf_skirmhold", options, report);
    return qfgame::GameExitStatus(report, framesWritten);
}
