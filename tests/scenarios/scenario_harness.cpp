/*
 * Runs the game headless for a scenario test and records what it did. ScenarioTest::Run prepares a
 * scratch folder of links to the content plus its own config.xml, resets the platform fakes and
 * shared game state, makes the game, and installs a CRun as the game's trace and, through gRun, as
 * the target of HandleAppEvent and the keyboard hook. CRun opens a FrameRecord at each FrameBegin
 * step and closes it at the next one, capturing printed text through a wrapped font, hashing any
 * picture the frame presented and calling the options' onFrame. An exit called from inside the
 * game is thrown as RunEnded so the run still returns its record; afterwards every hook is
 * removed, the AI engine is shut down, and TearDown writes the last kept pictures as PNGs when the
 * test has failed.
 */
#include "tests/scenarios/scenario_harness.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "ai/core/engine/flat_api.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/team.h"
#include "ai/core/memory/pooled_list.h"
#include "demo/application/skirmhold_application.h"
#include "demo/brains/state_brain.h"
#include "framework/font/font.h"
#include "framework/application/framework_globals.h"
#include "framework/input/input.h"
#include "graphics/core/maths/vector.h"
#include "graphics/shared/skel/win/headless_run.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/shared/skel/win/skeleton_state.h"
#include "platform/crt/rand.h"
#include "platform/d3d9/present/present.h"
#include "platform/win32/clock.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/dialog.h"
#include "platform/win32/headless.h"
#include "platform/win32/message_box.h"
#include "platform/win32/messages.h"
#include "platform/win32/process.h"

#ifndef QF_CONTENT_DIR
#error "the scenarios need the build's content folder (QF_CONTENT_DIR)"
#endif

namespace scenario {

namespace {

// The device dialog's EXIT button (graphics/shared/skel/win/device_dialog.cpp).
constexpr int kDeviceDialogExit = 1002;

// Thrown by the process-exit hook that Run installs and caught around SkelRunHeadless, so an exit
// inside the game unwinds back to the test with its code instead of ending the test process.
struct RunEnded {
    UINT code;
};

// The framework font, recorded: each text printed goes to the font the
// framework loaded, which it owns, then to the frame in progress with where
// it went.
class CTextRecorder : public CFont {
public:
    // m_Into points at CRun's m_Printing, so each Print goes to whichever frame is open at that
    // moment, or to none between frames.
    CTextRecorder(CFont* inner, FrameRecord** into) : m_Inner(inner), m_Into(into) {}
    // Once installed in gFont the wrapper owns the inner font: it releases it and then deletes it.
    ~CTextRecorder() override {
        m_Inner->Release();
        delete m_Inner;
    }
    // The position is copied before the inner Print and its x is read again afterwards, so a
    // placement holds x before and after, then y and height; a null position records zeros for
    // both x values.
    void Print(const char* text, QfVector2* position, float height) override {
        const QfVector2 at = position != nullptr ? *position : QfVector2{};
        m_Inner->Print(text, position, height);
        FrameRecord* frame = *m_Into;
        // Text printed outside a frame is still drawn but left out of the record.
        if (frame == nullptr || text == nullptr) return;
        frame->texts.push_back(text);
        frame->placements.push_back({at.x, position != nullptr ? position->x : at.x, at.y, height});
    }

private:
    CFont* m_Inner;
    FrameRecord** m_Into;
};

// Folds each 32-bit pixel in turn by xor and multiply, so frames with identical pixel arrays get
// identical hashes.
std::uint64_t HashPicture(const qfd3d9::Image& image) {
    // Through the raw array: the checked iterators of a debug build cost
    // more than the rest of a frame's bookkeeping.
    std::uint64_t h = 1469598103934665603ull;
    const D3DCOLOR* c = image.pixels.data();
    for (std::size_t i = 0, n = image.pixels.size(); i < n; ++i) {
        h ^= c[i];
        h *= 1099511628211ull;
    }
    return h;
}

// The run in progress: the shell's application hook and the game's trace.
class CRun : public IAppTrace {
public:
    // The options are held by reference, and onFrame is read from them at each frame, so they must
    // outlive the run; in Run they are the caller's argument.
    CRun(const RunOptions& options, RunRecord* record, CSkirmholdApplication* game,
         std::function<void(int, const qfd3d9::Image&)> keepPicture)
        : m_Options(options), m_Record(record), m_Game(game), m_KeepPicture(std::move(keepPicture)) {}

    // Reached through HandleAppEvent while gRun points here: each shell event is logged with key
    // -1, idles are counted, and on engine init data is taken as the window whose title is
    // recorded.
    std::int32_t Event(std::int32_t event, void* data) {
        m_Record->events.push_back(ShellEvent{event, -1});
        if (event == SKEL_EVENT_IDLE) ++m_Record->idles;
        if (event == SKEL_EVENT_INIT_ENGINE && data != nullptr) {
            const char* title = qfwin32::WindowTitle(static_cast<HWND>(data));
            m_Record->title = title != nullptr ? title : "";
        }
        return m_Game->HandleEvent(event, data);
    }

    // Every step is logged with its value before the step's own handling.
    void Step(EAppStep step, float value) override {
        m_Record->steps.emplace_back(step, value);
        switch (step) {
        case EAppStep::GameInit:
            // The font is loaded: record what is printed with it.
            if (gFont != nullptr) gFont = new CTextRecorder(gFont, &m_Printing);
            break;
        case EAppStep::InputHandlers: ReadRoster(); break;
        case EAppStep::Pointer:
            // The framework's keyboard handler is in: keys pass the record
            // on their way to it.
            m_Keyboard = gSkel.inputs[SKEL_INPUT_KEYBOARD].handler;
            // The old handler is kept for Key to forward to; the hook goes in only when one
            // exists, since Key calls it unchecked.
            if (m_Keyboard != nullptr) SkelSetInputHandler(SKEL_INPUT_KEYBOARD, RecordKey);
            break;
        case EAppStep::FrameBegin:
            // Starting a frame closes the previous one, so each record is finished before the next
            // begins; the last is closed by GameTerminate or by Run itself.
            EndFrame();
            m_InFrame = true;
            m_Frame = FrameRecord{};
            m_Frame.index = static_cast<int>(m_Record->frames.size());
            m_Frame.timeMs = SkelGetTime();
            m_Frame.elapsed = value;
            m_Printing = &m_Frame;
            // The presented count at the start lets EndFrame tell whether this frame presented a
            // new picture.
            m_PresentedAtStart = qfd3d9::PresentedCount(qfwin32::MainWindow());
            break;
        case EAppStep::InputUpdate: m_Frame.step = value; break;
        case EAppStep::GameUpdate: m_Frame.gameUpdated = true; break;
        case EAppStep::WorldUpdate: m_Frame.worldUpdated = true; break;
        case EAppStep::GameTerminate: EndFrame(); break;
        default: break;
        }
    }

    // Closes the frame in progress: its picture, then the scenario's look.
    void EndFrame() {
        // m_InFrame makes a second call do nothing, which matters because GameTerminate and Run's
        // call after the headless run may both arrive.
        if (!m_InFrame) return;
        m_InFrame = false;
        m_Printing = nullptr;
        HWND window = qfwin32::MainWindow();
        // Only a frame that presented gets a hash and is offered to the kept pictures; the others
        // keep the default pictureHash.
        if (window != nullptr && qfd3d9::PresentedCount(window) != m_PresentedAtStart) {
            if (const qfd3d9::Image* picture = qfd3d9::PresentedFrame(window)) {
                m_Frame.pictureHash = HashPicture(*picture);
                m_KeepPicture(m_Frame.index, *picture);
            }
        }
        m_Record->frames.push_back(m_Frame);
        // The callback gets the stored copy, after it is in the run record, and runs once for each
        // recorded frame.
        if (m_Options.onFrame) m_Options.onFrame(m_Record->frames.back(), *m_Game);
    }

    std::int32_t Key(std::int32_t event, void* data) {
        // Keys with no record are logged as -1.
        const std::int32_t key = data != nullptr ? static_cast<const SkelKeyboardRecord*>(data)->keyCode : -1;
        m_Record->events.push_back(ShellEvent{event, key});
        return m_Keyboard(event, data);
    }

private:
    // Static because the shell takes a plain function; it reaches the run through gRun.
    static std::int32_t RecordKey(std::int32_t event, void* data);

    // Read at the InputHandlers step. Missing entities are skipped, so entityNames can be shorter
    // than characterCount; an absent team counts as having no members.
    void ReadRoster() {
        m_Record->characterCount = m_Game->GetCharacterCount();
        m_Record->soldiersMade = m_Game->GetSoldiersMade();
        for (int i = 0; i < m_Game->GetCharacterCount(); ++i) {
            const Tavo::CEntity* entity = m_Game->GetEntity(i);
            if (entity == nullptr) continue;
            m_Record->entityNames.push_back(entity->GetName());
            const auto member = [entity](const Tavo::CTeam* team) {
                return team != nullptr && team->GetMembers()->Find(entity) != nullptr;
            };
            if (member(m_Game->GetAttackTeam())) m_Record->attackTeam.push_back(entity->GetName());
            if (member(m_Game->GetComTeam())) m_Record->comTeam.push_back(entity->GetName());
        }
    }

    const RunOptions& m_Options;
    RunRecord* m_Record;
    CSkirmholdApplication* m_Game;
    std::function<void(int, const qfd3d9::Image&)> m_KeepPicture;
    bool m_InFrame = false;
    FrameRecord m_Frame;
    FrameRecord* m_Printing = nullptr;  // the frame in progress
    unsigned m_PresentedAtStart = 0;
    SkelInputHandler m_Keyboard = nullptr;
};

// Set only around SkelRunHeadless in Run; while null, HandleAppEvent and RecordKey answer
// not-handled.
CRun* gRun = nullptr;

std::int32_t CRun::RecordKey(std::int32_t event, void* data) {
    return gRun != nullptr ? gRun->Key(event, data) : SKEL_RESULT_NOT_HANDLED;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The run's folder: every entry of the content folder linked, and its own
// "config.xml". False (with a failure) when an edit finds nothing to edit.
bool PrepareFolder(const std::filesystem::path& folder, const RunOptions& options) {
    namespace fs = std::filesystem;
    // Cleared first so nothing from an earlier run stays in the folder.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path content = ContentFolder();
    for (const fs::directory_entry& entry : fs::directory_iterator(content)) {
        // Left unlinked because the run writes its own edited copy, or none with noConfig.
        if (entry.path().filename() == "config.xml") continue;
        fs::create_symlink(entry.path(), folder / entry.path().filename());
    }
    // Extra files and the prepare callback come after the links, so they see the linked folder.
    for (const auto& [name, bytes] : options.files) std::ofstream(folder / name, std::ios::binary) << bytes;
    if (options.prepare) options.prepare(folder.string());
    if (options.noConfig) return true;
    std::string config = ReadFile(content / "config.xml");
    // Each edit replaces only the first occurrence, in the order given, so a later edit sees the
    // earlier ones' result; {"<Hud/>", ""} deletes just that element's first occurrence.
    for (const auto& [from, to] : options.configEdits) {
        const std::size_t at = config.find(from);
        if (at == std::string::npos) {
            ADD_FAILURE() << "config.xml holds no \"" << from << "\" to edit";
            return false;
        }
        config.replace(at, from.size(), to);
    }
    // A cut of 0 keeps the whole file; a cut longer than the file leaves it as is.
    if (options.configCut != 0) config.resize(std::min(config.size(), options.configCut));
    std::ofstream(folder / "config.xml", std::ios::binary) << config;
    return true;
}

}  // namespace

std::string ContentFolder() { return QF_CONTENT_DIR; }

// --- Script ----------------------------------------------------------------

Script& Script::Add(int frame, std::string event) {
    // Handled before the frame's idle: the clock stands at (frame + 1) steps
    // then, and the event is later than the previous frame.
    const std::uint32_t time = static_cast<std::uint32_t>(frame) * m_FrameMs + 1;
    // Lines stay in call order here; Text sorts them. With 20 ms frames, Add(3, ...) gets time 61.
    m_Lines.emplace_back(time, std::move(event));
    return *this;
}

Script& Script::KeyDown(int frame, unsigned scanCode) { return Add(frame, "key down " + std::to_string(scanCode)); }
Script& Script::KeyUp(int frame, unsigned scanCode) { return Add(frame, "key up " + std::to_string(scanCode)); }
// Press is Hold for one frame: key down at frame, key up at frame + 1.
Script& Script::Hold(int frame, int frames, unsigned scanCode) {
    KeyDown(frame, scanCode);
    return KeyUp(frame + frames, scanCode);
}
Script& Script::Press(int frame, unsigned scanCode) { return Hold(frame, 1, scanCode); }
Script& Script::MouseMove(int frame, int x, int y) {
    return Add(frame, "move " + std::to_string(x) + " " + std::to_string(y));
}
Script& Script::Button(int frame, bool left, bool down) {
    return Add(frame, std::string("button ") + (left ? "left " : "right ") + (down ? "down" : "up"));
}
Script& Script::RawMove(int frame, int dx, int dy) {
    return Add(frame, "raw move " + std::to_string(dx) + " " + std::to_string(dy));
}
Script& Script::RawButton(int frame, bool left, bool down) {
    return Add(frame, std::string("raw ") + (left ? "left " : "right ") + (down ? "down" : "up"));
}
Script& Script::Resize(int frame, int width, int height) {
    return Add(frame, "size " + std::to_string(width) + " " + std::to_string(height));
}

std::string Script::Text() const {
    // The format wants times that never decrease; events of one frame keep
    // the order they were given in.
    std::vector<std::pair<std::uint32_t, std::string>> lines = m_Lines;
    // Sorted on time alone and stable, so same-time events keep their order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    // One line per event, such as "61 key down 30".
    for (const auto& [time, event] : lines) text += std::to_string(time) + " " + event + "\n";
    return text;
}

// --- Records ---------------------------------------------------------------

bool FrameRecord::Printed(const std::string& text) const {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// texts.size() means not found; TextStarting then gives "" and PlacementStarting null. placements
// parallel texts because Print pushes both together.
std::size_t FrameRecord::IndexStarting(const std::string& prefix) const {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].rfind(prefix, 0) == 0) return i;
    }
    return texts.size();
}

std::string FrameRecord::TextStarting(const std::string& prefix) const {
    const std::size_t i = IndexStarting(prefix);
    return i < texts.size() ? texts[i] : "";
}

const FrameRecord::Placement* FrameRecord::PlacementStarting(const std::string& prefix) const {
    const std::size_t i = IndexStarting(prefix);
    return i < placements.size() ? &placements[i] : nullptr;
}

std::vector<std::int32_t> RunRecord::EventNumbers() const {
    std::vector<std::int32_t> numbers;
    for (const ShellEvent& e : events) numbers.push_back(e.event);
    return numbers;
}

int RunRecord::Count(EAppStep step) const {
    int n = 0;
    for (const auto& s : steps) n += s.first == step ? 1 : 0;
    return n;
}

// --- The fixture -----------------------------------------------------------

void ScenarioTest::SetUp() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // A '/' from parameterized test names would make nested folders, so it becomes '_'.
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    m_Scratch = (std::filesystem::current_path() / "scenarios" / name).string();
    // Cleared at SetUp so leftovers of an earlier failing run cannot mix with this one.
    std::filesystem::remove_all(m_Scratch);
    m_LastFrames.clear();
}

void ScenarioTest::TearDown() {
    // Pictures are written only for a failed test that kept some; the added failure names the
    // folder and the files written.
    if (!HasFailure() || m_LastFrames.empty()) return;
    const std::filesystem::path folder = std::filesystem::path(m_Scratch) / "last_frames";
    std::filesystem::create_directories(folder);
    std::string written;
    for (const auto& [index, picture] : m_LastFrames) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.png", index);
        if (qfd3d9::WritePng(picture, (folder / name).string())) written += std::string(" ") + name;
    }
    ADD_FAILURE() << "the scenario's last frames are in " << folder.string() << ":" << written;
}

RunRecord ScenarioTest::Run(const RunOptions& options) {
    RunRecord record;
    const std::filesystem::path folder = std::filesystem::path(m_Scratch) / "run";
    // A config edit that found nothing returns an empty record without running the game.
    if (!PrepareFolder(folder, options)) return record;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The game reads config.xml and content from the working folder; the previous one is restored
    // at the end.
    std::filesystem::current_path(folder);

    qfwin32::ProcessReset();
    qfwin32::MessageBoxReset();
    qfwin32::DebugOutputClear();
    qfd3d9::PresentedFramesClear();
    // The same seed gives the same random sequence in every run.
    qfcrt::srand(options.seed);
    // Roles and routes go to the brains in creation order from the first.
    CStateBrain::ResetSharedCounters();
    // A game that ended with its information panel open left the frame
    // loop paused and the mouse device given up.
    gPaused = false;
    CInput::GetInstance()->SetDirectInput(true);
    if (options.dialogExit) {
        qfwin32::DialogScriptSet({qfwin32::DialogAction{qfwin32::DialogAction::Click, kDeviceDialogExit, 0}});
    }
    m_LastFrames.clear();

    // The game opens its start page as it is made, before any window.
    auto game = std::make_unique<CSkirmholdApplication>();
    // True only when a page was opened while no main window existed yet.
    record.pageOpenedBeforeWindow = qfwin32::MainWindow() == nullptr && !qfwin32::ShellExecutes().empty();
    for (const auto& page : qfwin32::ShellExecutes()) {
        record.pagesOpened.push_back(page.operation + " " + page.file + " " + std::to_string(page.showCommand));
    }

    // Keeps the last kFramesKept presented pictures, oldest first.
    CRun run(options, &record, game.get(), [this](int index, const qfd3d9::Image& picture) {
        // The oldest kept picture's memory takes the new one: a long run
        // allocates no picture per frame.
        if (m_LastFrames.size() < kFramesKept) {
            m_LastFrames.emplace_back(index, picture);
            return;
        }
        // The oldest entry is reused: assign copies into its existing buffer, so a long run stops
        // allocating once the deque is full.
        std::pair<int, qfd3d9::Image> oldest = std::move(m_LastFrames.front());
        m_LastFrames.pop_front();
        oldest.first = index;
        oldest.second.width = picture.width;
        oldest.second.height = picture.height;
        oldest.second.pixels.assign(picture.pixels.begin(), picture.pixels.end());
        m_LastFrames.push_back(std::move(oldest));
    });
    game->SetTrace(&run);
    gRun = &run;
    // The hook throws out of the game's exit call up to the catch below.
    qfwin32::ProcessExitSetHook([](UINT code) { throw RunEnded{code}; });

    SkelHeadlessRun headless;
    headless.commandLine = "skirmhold";
    headless.script = options.script.Text();
    headless.frames = options.frames;
    headless.frameStepMs = options.script.FrameMs();
    // Errors are counted as the rise during this run, since the counter is not reset.
    const int errorsBefore = SkelErrorCount();
    try {
        record.result = SkelRunHeadless(headless);
    } catch (const RunEnded& ended) {
        record.exitedFromInside = true;
        record.exitCode = ended.code;
        qfwin32::HeadlessEnd();
    }
    // Closes a frame left open when the game exited mid-frame; no effect after GameTerminate.
    run.EndFrame();

    // Hooks come off before the game is destroyed so no callback reaches a freed run or game.
    gRun = nullptr;
    game->SetTrace(nullptr);
    qfwin32::ProcessExitSetHook(nullptr);
    record.boxes = qfwin32::MessageBoxes();
    record.debugOutput = qfwin32::DebugOutputLog();
    record.errors = SkelErrorCount() - errorsBefore;
    // The AI engine and the configuration the game read outlive the game's
    // run; the next run starts afresh.
    if (game->GetAiConfig() != nullptr) Tavo::AiFreeConfig(game->GetAiConfig());
    game.reset();
    Tavo::AiShutdown();
    qfwin32::DialogScriptSet({});
    qfwin32::ClockReset();
    std::filesystem::current_path(previous);
    return record;
}

}  // namespace scenario

// The shell's application: the game of the scenario in progress.
std::int32_t HandleAppEvent(std::int32_t event, void* data) {
    // The shell's application entry point, forwarding to the run in progress.
    return scenario::gRun != nullptr ? scenario::gRun->Event(event, data) : SKEL_RESULT_NOT_HANDLED;
}
