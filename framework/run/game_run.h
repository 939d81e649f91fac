#pragma once
// Running a game program (the game's, the framework game's): headless on the
// virtual clock for a number of frames under an input script (every run the
// same, frame for frame), or in a window on the screen with the real clock
// until Escape. The frames can be written as PNG; the run is timed step by
// step. The programs share its command line and the frame times' printout.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/run/frame_timer.h"

class CStandardApplication;

namespace qfgame {

struct GameRunOptions {
    bool window = false;          // on the screen until Escape (needs a display)
    std::int64_t frames = 300;    // headless
    std::uint32_t frameStepMs = 33;
    std::string script;           // headless input (WalkScript() by default)
    std::string pngFolder;        // empty: no pictures
};

struct GameRunReport {
    int result = 0;                      // the entry point's answer
    bool windowShown = false;
    // Each frame's timing, headless only: a game in a window may play for
    // hours, and keeps only the totals.
    std::vector<FrameTiming> frames;
    FrameTotals totals;
    std::vector<std::string> messages;   // the error boxes shown
    // With --window and a display: why the window could not be made (the
    // window library's reason; the run then played no frame), else empty.
    std::string windowFailure;
    int errors = 0;                      // "Error: " lines written (SkelErrorCount)
    // With a png folder: the frames written, those that could not be, and
    // the first of those ("<file>: <reason>").
    unsigned pngWritten = 0;
    unsigned pngFailed = 0;
    std::string pngFailure;
};

// The headless walk: the panel closed with Space, then, seen from the
// configuration's starting camera (the game's: Follow, behind him), the
// soldier walks, turns, runs and steps sideways round the yard.
const std::string& WalkScript();

// Runs the application through the shell's entry point in the working
// folder (the content folder). The application answers the shell's events
// (GameHandleAppEvent) for the run's length.
void RunGame(CStandardApplication* application, const GameRunOptions& options, GameRunReport* report);

// The command line of both game programs:
//   <program> [--window] [--frames <n>] <content folder> [png folder [frames]]
// The usage is the program's own lines (its usage line and what it does)
// followed by what the options and folders do, the same for both.
// Fills the options and the content folder and answers -1 to go on, or the
// exit code after -h or --help wherever it stands, unless an unknown
// option comes first (0, the usage on the standard output), or after a bad
// command line (2: "<program>: <what was wrong>" then the usage, on the
// error output; the first mistake is told). Frames are a whole number from
// 1 to 100000, given once, and count headless frames only (--frames times
// the game alone when no png folder follows). Options come before the
// content folder; a word starting with "-" where a folder goes (an unknown
// option, a misplaced one) is refused, not taken for a folder. A png folder
// that could not be made is refused here (1 with the reason), once the rest
// is known to be good; it is made by the frame writer at the first frame.
int ParseGameArguments(int argc, char** argv, const char* programUsage, GameRunOptions* options, const char** content);
// Before a run: with --window and no display to open, says so on the
// standard output in the program's words ("<program>: no display: the game
// runs headless") before anything else is printed, and the run goes on
// headless.
void SayWhenNoDisplay(const char* program, const GameRunOptions& options);
// After a run in a window that could not be made: "<program>: the window
// cannot be made: <reason>" on the error output, one line.
void SayWhenNoWindow(const char* program, const GameRunReport& report);
// After a run with a png folder: "frames written to <folder>" on the
// standard output (when a frame was written) and true, or, when a frame
// could not be written, the first such frame's file and reason (and how
// many failed) on the error output and false. True without a folder.
bool ReportPngFrames(const char* program, const GameRunOptions& options, const GameRunReport& report);
// The game program's exit status after its run: 1 when the entry point
// failed, the window could not be made, an error box was shown, an "Error: "
// line was written or a frame could not be written (framesWritten false),
// else 0; warnings alone keep 0.
int GameExitStatus(const GameRunReport& report, bool framesWritten);
// Makes the content folder the working folder; false after a message that
// names the program and the folder.
bool EnterContentFolder(const char* program, const char* content);

// Each frame's time with its split by subsystem (the frames kept), then
// the number of frames and the means, on the standard output; nothing when
// no frame was played.
void PrintFrameTimes(const GameRunReport& report);

// What the program's HandleAppEvent forwards to: the application set (by
// RunGame for its run, or by a caller driving the events itself), or the
// shell's defaults when none is set.
std::int32_t GameHandleAppEvent(std::int32_t event, void* data);
void GameSetApplication(CStandardApplication* application);

}  // namespace qfgame
