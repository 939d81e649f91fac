// The scenario harness: the whole game (CSkirmholdApplication over the
// build's content folder) run headless through the shell's entry point, on
// the virtual clock, from a fixed random seed, under a script of scan-code
// key and mouse events given by frame. The run records what a person
// debugging it would look at: the shell's events in order, the
// application's steps, the texts printed each frame, the message boxes, the
// debugger output, the window title, the pages opened, the exit code; a
// scenario reads the game's own state (characters, AI entities, teams,
// camera) frame by frame through a callback. The same scenario gives the
// same record and the same frames, bit for bit.
//
// Every scenario is its own CTest test (`qf_scenario_tests.<Suite>`), so
// each runs in its own process; the program also runs whole in one process
// (the AI engine is shut down after every run). A scenario that fails writes
// its last frames as PNG and names the folder in its failure.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/application/app_trace.h"
#include "platform/d3d9/present/image.h"
#include "platform/win32/message_box.h"

class CSkirmholdApplication;

namespace scenario {

// Keyboard-record scan codes (set-1 make codes, + 0x80 for extended keys).
namespace scan {
constexpr unsigned kEscape = 0x01;
constexpr unsigned kSpace = 0x39;
constexpr unsigned kC = 0x2E;
constexpr unsigned kZ = 0x2C;
constexpr unsigned kX = 0x2D;
constexpr unsigned kTab = 0x0F;
constexpr unsigned kLeftShift = 0x2A;
constexpr unsigned kRightShift = 0x36;
constexpr unsigned kRightCtrl = 0x9D;
constexpr unsigned kKeypad0 = 0x52;
constexpr unsigned kUp = 0xC8;
constexpr unsigned kDown = 0xD0;
constexpr unsigned kLeft = 0xCB;
constexpr unsigned kRight = 0xCD;
}  // namespace scan

// The input of a run, by frame (0 is the first frame): an event given for
// frame f is handled before that frame's update. Frames are `frameMs`
// apart on the virtual clock.
class Script {
public:
    explicit Script(std::uint32_t frameMs = 33) : m_FrameMs(frameMs) {}
    Script& KeyDown(int frame, unsigned scanCode);
    Script& KeyUp(int frame, unsigned scanCode);
    // Down at `frame`, up `frames` frames later.
    Script& Hold(int frame, int frames, unsigned scanCode);
    // One press: down for one frame (the game reads held keys once a frame).
    Script& Press(int frame, unsigned scanCode);
    Script& MouseMove(int frame, int x, int y);
    Script& Button(int frame, bool left, bool down);
    // Relative counts and buttons as the mouse device reports them.
    Script& RawMove(int frame, int dx, int dy);
    Script& RawButton(int frame, bool left, bool down);
    // The window's client area takes the size (WM_SIZE).
    Script& Resize(int frame, int width, int height);

    std::uint32_t FrameMs() const { return m_FrameMs; }
    // The input-script text (platform/win32/input_script.h).
    std::string Text() const;

private:
    Script& Add(int frame, std::string event);
    std::uint32_t m_FrameMs;
    std::vector<std::pair<std::uint32_t, std::string>> m_Lines;  // in the order given
};

// One frame as the run saw it.
struct FrameRecord {
    int index = 0;
    std::uint32_t timeMs = 0;      // the shell's clock at the frame's start
    bool gameUpdated = false;      // the game's Update ran (not paused)
    bool worldUpdated = false;     // the game world's (its physics step)
    float step = 0.0f;             // the step handed to the updates
    float elapsed = 0.0f;          // the step handed to the frame-rate counter
    std::vector<std::string> texts;  // printed with the framework font, in order
    // Where each of them went, in 2D units: the anchor's x before and after
    // the text (the font moves it past what it drew), the anchor's y, the height.
    struct Placement {
        float left = 0.0f;
        float right = 0.0f;
        float y = 0.0f;
        float height = 0.0f;
    };
    std::vector<Placement> placements;  // one per text
    std::uint64_t pictureHash = 0;      // of the frame shown (0: none)

    bool Printed(const std::string& text) const;
    // The first printed text starting with `prefix` ("" when none).
    std::string TextStarting(const std::string& prefix) const;
    // Where that text went (null when none).
    const Placement* PlacementStarting(const std::string& prefix) const;

private:
    // The first text starting with `prefix`, or the count of texts.
    std::size_t IndexStarting(const std::string& prefix) const;
};

// An event of the shell to the game, or a key to the framework's keyboard
// handler (SKEL_EVENT_KEY_DOWN / _UP with the translated key code).
struct ShellEvent {
    std::int32_t event;
    std::int32_t keyCode;  // -1 for the others
};

// What a scenario asks for.
struct RunOptions {
    Script script;
    int frames = 30;          // frames to run; the window is closed after them
    unsigned seed = 1;        // of the game's random generator (platform/crt/rand.h)
    // Edits of the content's "config.xml", each the first occurrence of a
    // text replaced (a text not found fails the scenario); `noConfig`
    // runs without the file.
    std::vector<std::pair<std::string, std::string>> configEdits;
    bool noConfig = false;
    // When not 0, the file (after its edits) ends after that many bytes.
    std::size_t configCut = 0;
    // Files put into the run's content folder beside the content, name to
    // bytes (the game refuses names that reach outside it).
    std::vector<std::pair<std::string, std::string>> files;
    // Called with the run's content folder once it is made, before the
    // game starts: where a scenario puts at a name what is no plain file (a
    // pipe, a folder, a device).
    std::function<void(const std::string& folder)> prepare;
    // The device dialog clicks EXIT.
    bool dialogExit = false;
    // Called at the end of every frame that ran (after its drawing), with
    // the game: where a scenario reads the game's state.
    std::function<void(const FrameRecord&, CSkirmholdApplication&)> onFrame;
};

// What the run recorded.
struct RunRecord {
    int result = 0;                 // WinMain's answer
    bool exitedFromInside = false;  // ExitProcess ended the run
    unsigned exitCode = 0;          // its code
    std::string title;              // the main window's title
    std::vector<std::string> pagesOpened;  // ShellExecute: "<operation> <file> <show>"
    bool pageOpenedBeforeWindow = false;
    std::vector<ShellEvent> events;
    std::vector<std::pair<EAppStep, float>> steps;
    std::vector<FrameRecord> frames;  // every frame the application ran
    int idles = 0;                    // idle events the shell sent
    std::vector<qfwin32::MessageBoxRecord> boxes;  // in order
    std::string debugOutput;
    int errors = 0;  // its "Error: " lines, as the shell counts them (SkelErrorCount)
    // The game's state read once its Init has run (characters configured
    // and made, entity names, team members); see the start-up scenario.
    int characterCount = 0;
    int soldiersMade = 0;
    std::vector<std::string> entityNames;
    std::vector<std::string> attackTeam;
    std::vector<std::string> comTeam;

    std::vector<std::int32_t> EventNumbers() const;
    int Count(EAppStep step) const;
};

// The fixture: Run plays the game once; a failing test leaves its last
// frames as PNG in the folder its failure names.
class ScenarioTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    RunRecord Run(const RunOptions& options);
    // The test's own folder; each run plays in its "run" subfolder, so a
    // file put here is "..\\<name>" to the game.
    const std::string& ScratchFolder() const { return m_Scratch; }

    static constexpr std::size_t kFramesKept = 4;

private:
    std::string m_Scratch;
    std::deque<std::pair<int, qfd3d9::Image>> m_LastFrames;
};

// The folder the build made the content in.
std::string ContentFolder();

// The edit that starts the play on the Free camera at its configured place
// (the content's own start is Follow, behind the user's soldier).
inline const std::pair<std::string, std::string> kStartOnFreeCamera{"<CameraMode mode=\"Follow\"/>",
                                                                     "<CameraMode mode=\"Free\"/>"};

}  // namespace scenario
