// Shows what a configuration loads: the game world of "config.xml" in the
// content folder, updated for a number of frames on the virtual clock and
// drawn through the world drawing, each frame written as PNG.
//
//   qf_framework_view <content folder> <png folder> [frames [frames per camera mode]]
//   (default 10 frames, the camera mode kept)
//   qf_framework_view --help
// QF_VIEW_SCRIPT=furniture runs the furniture walk instead of the soldiers'
// shooting script.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/application/standard_application.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "tools/framework_view/framework_view.h"
#include "tools/tool_support/command_line.h"

// The shell's application: the game's plug-ins, as the framework attaches
// them; every other event is left to the shell.
std::int32_t HandleAppEvent(std::int32_t event, void*) {
    if (event == SKEL_EVENT_ATTACH_PLUGINS) {
        return CStandardApplication::AttachEnginePlugins() ? SKEL_RESULT_SUCCESS : SKEL_RESULT_FAIL;
    }
    return SKEL_RESULT_NOT_HANDLED;
}

namespace {

constexpr char kProgram[] = "qf_framework_view";
constexpr char kUsage[] =
    "usage: qf_framework_view <content folder> <png folder> [frames [frames per camera mode]]\n"
    "Reads config.xml in the content folder as the game does, runs the game world for the\n"
    "frames (default 10) on a virtual clock, headless, and writes each frame as PNG; with\n"
    "frames per camera mode, the camera goes to its next mode that often.\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer = qftool::AnswerOptions(kProgram, argc, argv, kUsage)) return *answer;
    if (argc < 3 || argc > 5) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    qfframeworkview::ViewOptions options;
    options.frames = 10;
    options.framesPerCameraMode = 0;
    if ((argc >= 4 && !qftool::ParseCount(kProgram, "frames", argv[3], 1, 10000, &options.frames)) ||
        (argc == 5 && !qftool::ParseCount(kProgram, "frames per camera mode", argv[4], 0, 10000,
                                          &options.framesPerCameraMode)) ||
        argv[2][0] == '\0') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return qftool::Run(kProgram, [&] {
        options.pngFolder = std::filesystem::absolute(argv[2]).string();
        if (!qftool::MakeFolder(kProgram, options.pngFolder)) return 1;
        if (const char* script = std::getenv("QF_VIEW_SCRIPT")) options.script = script;
        std::error_code error;
        std::filesystem::current_path(argv[1], error);
        if (error) {
            std::fprintf(stderr, "qf_framework_view: cannot enter %s: %s\n", argv[1], error.message().c_str());
            return 1;
        }
        qfframeworkview::ViewReport report;
        const int status = qfframeworkview::RunFrameworkView(options, &report);
        std::printf("%d worlds, %d models, %d lights, %s; %d of %d frames drawn, %d written to %s\n", report.worlds,
                    report.models, report.lights,
                    report.cameraConfigured ? "the configured camera" : "the tool's camera", report.framesDrawn,
                    options.frames, report.framesWritten, options.pngFolder.c_str());
        if (!report.cameraModes.empty()) std::printf("camera modes by frame: %s\n", report.cameraModes.c_str());
        if (!report.error.empty()) std::fprintf(stderr, "qf_framework_view: %s\n", report.error.c_str());
        return status;
    });
}
