#include "framework/run/game_run.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "framework/application/standard_application.h"
#include "graphics/shared/skel/win/headless_run.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "platform/d3d9/present/present.h"
#include "platform/win32/clock.h"
#include "platform/win32/message_box.h"
#include "platform/win32/process.h"
#include "platform/win32/window/screen.h"
#include "platform/win32/window/window.h"

namespace qfgame {

namespace {

CStandardApplication* gRunning = nullptr;

}  // namespace

std::int32_t GameHandleAppEvent(std::int32_t event, void* data) {
    return gRunning != nullptr ? gRunning->HandleEvent(event, data) : SKEL_RESULT_NOT_HANDLED;
}

void GameSetApplication(CStandardApplication* application) { gRunning = application; }

const std::string& WalkScript() {
    // Scan codes: Space 0x39, Up 0xC8, Left 0xCB, Right 0xCD, Z 0x2C, X 0x2D,
    // Right Shift 0x36. Frames are 33 ms apart. The camera stays on the
    // configuration's starting mode, Follow behind the soldier.
    static const std::string script =
        "# close the panel\n"
        "400 key down 0x39\n"
        "500 key up 0x39\n"
        "# walk ahead, turn right while walking, run, turn left, step sideways\n"
        "1200 key down 0xC8\n"
        "3500 key down 0x2D\n"
        "3725 key up 0x2D\n"
        "3725 key down 0x36\n"
        "5725 key up 0x36\n"
        "5725 key down 0x2C\n"
        "6175 key up 0x2C\n"
        "7300 key up 0xC8\n"
        "7400 key down 0xCD\n"
        "9000 key up 0xCD\n";
    return script;
}

void RunGame(CStandardApplication* application, const GameRunOptions& options, GameRunReport* report) {
    *report = GameRunReport{};
    const int errorsBefore = SkelErrorCount();
    const bool onScreen = options.window && qfwin32::ScreenAvailable();
    // Presenting's waits for the PNG writer are a column of their own. A
    // game in a window runs until the user ends it: only its totals are kept.
    CFrameTimer timer(CFrameTimer::SteadySeconds, qfd3d9::PresentPngWaitSeconds, !onScreen);
    application->SetTrace(&timer);
    gRunning = application;
    qfwin32::MessageBoxReset();
    if (!options.pngFolder.empty()) {
        qfd3d9::PresentPngDirectory(options.pngFolder);
    }
    if (onScreen) {
        // An error box leaves nothing to play: the run ends at once, as it
        // does headless, instead of holding a still window until Escape.
        application->SetEndAfterErrorBox(true);
        qfwin32::ClockUseReal();
        qfwin32::ScreenEnable(true);
        qfwin32::CommandLineSet("skirmhold");
        report->result = WinMain(qfwin32::ProgramInstance(), nullptr, GetCommandLineA(), SW_SHOWNORMAL);
        // A main window that could not be shown ended the start-up (the
        // entry point answers 0 for that as for a quit): its reason is the
        // run's failure.
        report->windowFailure = qfwin32::ScreenOpenFailure();
        report->windowShown = report->windowFailure.empty();
        qfwin32::ScreenEnable(false);
        qfwin32::ScreenCloseAll();
        application->SetEndAfterErrorBox(false);
    } else {
        SkelHeadlessRun run;
        run.commandLine = "skirmhold";
        run.script = options.script.empty() ? WalkScript() : options.script;
        run.frames = options.frames;
        run.frameStepMs = options.frameStepMs;
        report->result = SkelRunHeadless(run);
    }
    if (!options.pngFolder.empty()) {
        // Waits for the writer to finish the last frames.
        qfd3d9::PresentPngDirectory("");
        const qfd3d9::FrameWriterReport png = qfd3d9::PresentPngReport();
        report->pngWritten = png.written;
        report->pngFailed = png.failed;
        report->pngFailure = png.firstFailure;
    }
    timer.Finish();
    gRunning = nullptr;
    application->SetTrace(nullptr);
    report->frames = timer.Frames();
    report->totals = timer.Totals();
    for (const auto& box : qfwin32::MessageBoxes()) report->messages.push_back(box.text);
    report->errors = SkelErrorCount() - errorsBefore;
}

namespace {

namespace fs = std::filesystem;

// A whole number from 1 to 100000.
bool ParseFrameCount(const char* text, std::int64_t* frames) {
    char* end = nullptr;
    const long count = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || count <= 0 || count > 100000) return false;
    *frames = count;
    return true;
}

// What both programs' options and folders do, after each program's own
// lines.
constexpr const char* kOptionNotes =
    "--frames <n> gives the number of headless frames (1 to 100000); in a window\n"
    "the game plays until Escape. Without a png folder no picture is written, which\n"
    "times the game alone; in a window no picture is written unless one is named.\n"
    "At the first frame the frame_NNNNN.png files an earlier run left in the png\n"
    "folder are removed; nothing else there is touched.\n";

bool IsHelp(const char* word) { return std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0; }
bool IsOption(const char* word) { return std::strcmp(word, "--window") == 0 || std::strcmp(word, "--frames") == 0; }

// What was wrong, then the usage, on the error output: 2.
int Refuse(const std::string& program, const std::string& reason, const char* usage) {
    std::fprintf(stderr, "%s: %s\n%s", program.c_str(), reason.c_str(), usage);
    return 2;
}

}  // namespace

int ParseGameArguments(int argc, char** argv, const char* programUsage, GameRunOptions* options, const char** content) {
    const std::string program = fs::path(argv[0]).filename().string();
    const std::string text = std::string(programUsage) + kOptionNotes;
    const char* usage = text.c_str();
    // Help wherever it stands, unless an unknown option comes first (told
    // below, as the tools have it); --frames' count is its own word, not
    // an option.
    for (int a = 1; a < argc; ++a) {
        if (IsHelp(argv[a])) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[a], "--frames") == 0) ++a;
        else if (argv[a][0] == '-' && !IsOption(argv[a])) break;
    }
    constexpr const char* kFrameRule = "takes a whole number from 1 to 100000";
    bool framesGiven = false;
    int a = 1;
    for (; a < argc && argv[a][0] == '-'; ++a) {
        const std::string word = argv[a];
        if (word == "--window") {
            if (options->window) return Refuse(program, "--window given twice", usage);
            options->window = true;
        } else if (word == "--frames") {
            if (framesGiven) return Refuse(program, "--frames given twice", usage);
            if (a + 1 >= argc) return Refuse(program, std::string("--frames ") + kFrameRule + ": none follows", usage);
            if (!ParseFrameCount(argv[a + 1], &options->frames)) {
                return Refuse(program, std::string("--frames ") + kFrameRule + ": " + argv[a + 1], usage);
            }
            framesGiven = true;
            ++a;
        } else {
            return Refuse(program, "unknown option " + word, usage);
        }
    }
    if (a == argc) return Refuse(program, "no content folder given", usage);
    // The content folder, the png folder and the frame count. A word
    // starting with a dash where a folder goes is a misplaced or unknown
    // option, not a folder; everything is checked before any folder is
    // looked at, so a refused command line leaves nothing behind.
    for (int b = a; b < argc; ++b) {
        const std::string word = argv[b];
        if (IsOption(argv[b])) return Refuse(program, word + " must come before the content folder", usage);
        if (b - a == 2) {
            if (framesGiven) return Refuse(program, "the frame count given twice: --frames and " + word, usage);
            if (!ParseFrameCount(argv[b], &options->frames)) {
                return Refuse(program, std::string("the frame count ") + kFrameRule + ": " + word, usage);
            }
        } else if (word[0] == '-') {
            return Refuse(program, "unknown option " + word, usage);
        } else if (b - a > 2) {
            return Refuse(program, "too many words: " + word, usage);
        }
    }
    *content = argv[a];
    if (argc - a >= 2) {
        // Checked now, before the game starts: a name that is no folder and
        // cannot become one is the user's to mend. The frame writer makes
        // it at the first frame, so a run that plays none leaves none.
        const char* folder = argv[a + 1];
        if (folder[0] == '\0') return Refuse(program, "\"\" is no folder name", usage);
        std::error_code error;
        const fs::path path = fs::absolute(folder, error);
        if (error) return Refuse(program, std::string("\"") + folder + "\" is no folder name", usage);
        if (const std::string refusal = qfd3d9::FrameFolderRefusal(path.string()); !refusal.empty()) {
            std::fprintf(stderr, "%s: %s: cannot be made a folder: %s\n", program.c_str(), folder, refusal.c_str());
            return 1;
        }
        options->pngFolder = path.string();
    }
    return -1;
}

void SayWhenNoDisplay(const char* program, const GameRunOptions& options) {
    if (!options.window || qfwin32::ScreenAvailable()) return;
    std::printf("%s: no display: the game runs headless\n", program);
    // Out before the run's own output and anything a library prints.
    std::fflush(stdout);
}

void SayWhenNoWindow(const char* program, const GameRunReport& report) {
    if (report.windowFailure.empty()) return;
    std::fprintf(stderr, "%s: the window cannot be made: %s\n", program, report.windowFailure.c_str());
}

bool ReportPngFrames(const char* program, const GameRunOptions& options, const GameRunReport& report) {
    if (options.pngFolder.empty()) return true;
    if (report.pngFailed == 0) {
        // No frame written, no folder made: nothing to point to.
        if (report.pngWritten > 0) std::printf("frames written to %s\n", options.pngFolder.c_str());
        return true;
    }
    std::fprintf(stderr, "%s: a frame could not be written: %s\n", program, report.pngFailure.c_str());
    if (report.pngFailed > 1) {
        std::fprintf(stderr, "%s: %u of %u frames could not be written\n", program, report.pngFailed,
                     report.pngFailed + report.pngWritten);
    }
    return false;
}

int GameExitStatus(const GameRunReport& report, bool framesWritten) {
    return report.result != 0 || !report.windowFailure.empty() || !report.messages.empty() || report.errors > 0 ||
                   !framesWritten
               ? 1
               : 0;
}

bool EnterContentFolder(const char* program, const char* content) {
    std::error_code error;
    std::filesystem::current_path(content, error);
    if (!error) return true;
    std::fprintf(stderr, "%s: cannot enter %s: %s\n", program, content, error.message().c_str());
    return false;
}

void PrintFrameTimes(const GameRunReport& report) {
    for (std::size_t i = 0; i < report.frames.size(); ++i) {
        const FrameTiming& f = report.frames[i];
        std::printf("frame %3zu %7.2f ms", i, f.total * 1000.0);
        for (int s = 0; s < kSubsystemCount; ++s) {
            std::printf(" %s %.2f", SubsystemName(s), f.parts[static_cast<std::size_t>(s)] * 1000.0);
        }
        std::printf("\n");
    }
    const FrameTotals& totals = report.totals;
    if (totals.count == 0) return;
    const double n = static_cast<double>(totals.count);
    std::printf("%lld frames, %.2f ms a frame on average:", static_cast<long long>(totals.count),
                totals.sum.total * 1000.0 / n);
    for (int s = 0; s < kSubsystemCount; ++s) {
        std::printf(" %s %.2f", SubsystemName(s), totals.sum.parts[static_cast<std::size_t>(s)] * 1000.0 / n);
    }
    std::printf("\n");
}

}  // namespace qfgame
