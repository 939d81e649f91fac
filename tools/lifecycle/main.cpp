// Until the game exists, the main program runs the graphics engine's
// lifecycle over the headless driver and says what it did.
#include <cstdio>

#include "graphics/core/engine/engine.h"
#include "tests/support/driver/test_driver.h"
#include "tools/tool_support/command_line.h"

namespace {

constexpr char kProgram[] = "qf_lifecycle";
constexpr char kUsage[] =
    "usage: qf_lifecycle\n"
    "Runs the graphics engine's lifecycle over the headless driver and says what it did.\n";

// Maps a device request code to a printable label; any code not listed is printed as "other".
const char* RequestName(int32_t request) {
    switch (request) {
        case qfDEVICEOPEN: return "open";
        case qfDEVICECLOSE: return "close";
        case qfDEVICESTART: return "start";
        case qfDEVICESTOP: return "stop";
        case qfDEVICEREGISTER: return "register";
        case qfDEVICEGETNUMVIDEOMODES: return "video-mode count";
        case qfDEVICEGETVIDEOMODEINFO: return "video-mode info";
        case qfDEVICESETVIDEOMODE: return "set video mode";
        case qfDEVICEGETCURRENTVIDEOMODE: return "current video mode";
        case qfDEVICESTANDARDFUNCTIONS: return "standard functions";
        case qfDEVICEGETNUMSUBSYSTEMS: return "subsystem count";
        case qfDEVICEGETSUBSYSTEMINFO: return "subsystem info";
        case qfDEVICEGETCURRENTSUBSYSTEM: return "current subsystem";
        case qfDEVICESETSUBSYSTEM: return "set subsystem";
        case qfDEVICEFINISHSTART: return "finish start";
        case qfDEVICEBEGINSTOP: return "begin stop";
        default: return "other";
    }
}

// Prints the driver calls made since the previous step.
void PrintDriverCalls() {
    // The driver's recorded calls are printed and then cleared, so each step shows only the calls
    // it caused.
    for (const QfTestDriverCall& call : QfTestDriverCalls()) {
        switch (call.kind) {
            case QfTestDriverCallKind::attach: std::printf("    driver: plug-in attach\n"); break;
            case QfTestDriverCallKind::get: std::printf("    driver: device block\n"); break;
            case QfTestDriverCallKind::request:
                std::printf("    driver: request %d (%s)\n", call.code, RequestName(call.code));
                break;
            case QfTestDriverCallKind::standard:
                std::printf("    driver: standard function %d\n", call.code);
                break;
        }
    }
    QfTestDriverClearCalls();
}

// Prints the step name padded to ten columns with its raw result; any nonzero result counts as
// success.
bool Step(const char* name, int32_t result) {
    std::printf("%-10s -> %d\n", name, result);
    PrintDriverCalls();
    return result != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer = qftool::AnswerOptions(kProgram, argc, argv, kUsage)) return *answer;
    if (argc != 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::printf("Skirmhold: graphics engine lifecycle over the headless driver\n");
    std::printf("engine version 0x%X\n", QfEngineGetVersion());

    uintptr_t window = 1;  // the headless driver needs no real window
    // A 4 MiB arena; a failed init leaves nothing to undo, so the program just returns.
    if (!Step("init", QfEngineInit(nullptr, 0, 4 * 1024 * 1024))) return 1;
    // The registry's current size covers the fixed instance plus whatever the registry added to
    // it.
    std::printf("    engine instance: %d bytes (fixed part %zu)\n", QfEngineRegistry.currentSize,
                sizeof(QfEngineInstance));
    // After a failed open only termination is needed, since init succeeded.
    if (!Step("open", QfEngineOpen(&window))) {
        QfEngineTerm();
        return 1;
    }

    QfSubSystemInfo info{};
    const int32_t subSystems = QfEngineGetNumSubSystems();
    const int32_t current = QfEngineGetCurrentSubSystem();
    // The subsystem line is printed only when its info could be read.
    if (QfEngineGetSubSystemInfo(&info, current)) {
        std::printf("subsystem %d of %d: %s\n", current, subSystems, info.name);
    }
    const int32_t modes = QfEngineGetNumVideoModes();
    for (int32_t i = 0; i < modes; ++i) {
        QfVideoMode mode{};
        if (QfEngineGetVideoModeInfo(&mode, i)) {
            std::printf("video mode %d: %d x %d x %d%s\n", i, mode.width, mode.height, mode.depth,
                        (mode.flags & qfVIDEOMODEFULLSCREEN) ? " (full screen)" : "");
        }
    }
    // Prints the driver calls made by the queries above before the start step.
    PrintDriverCalls();

    // Stop runs only after a successful start. In the next two lines ok sits after the call, so
    // close and term run even after a failure.
    bool ok = Step("start", QfEngineStart());
    if (ok) ok = Step("stop", QfEngineStop());
    ok = Step("close", QfEngineClose()) && ok;
    ok = Step("term", QfEngineTerm()) && ok;
    std::printf(ok ? "engine lifecycle complete\n" : "engine lifecycle failed\n");
    return ok ? 0 : 1;
}
