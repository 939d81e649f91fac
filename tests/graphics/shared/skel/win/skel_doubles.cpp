/*
 * Records events and engine calls for the Windows skeleton tests and answers them from tables the
 * tests set. Events reaching the keyboard, mouse or application handlers are stored as SeenEvent
 * snapshots and answered from AppHook or AppAnswers; the application handler also writes each
 * event to CallLog. The engine function table logs every call by name into that same CallLog and
 * fails the call named by Engine().failAt, so a test can compare one interleaved sequence of
 * events and engine calls. Shared state lives in function-local statics, and ResetAll returns the
 * fake platform layers, gSkel and these statics to a known start around every SkelTest.
 */
#include "tests/graphics/shared/skel/win/skel_doubles.h"

#include <cstdio>

#include "graphics/shared/skel/win/skeleton_state.h"
#include "platform/win32/clock.h"
#include "platform/win32/window/cursor.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/dialog.h"
#include "platform/win32/window/drag_drop.h"
#include "platform/win32/headless.h"
#include "platform/win32/message_box.h"
#include "platform/win32/process.h"

namespace skeltest {
namespace {

// A copy of the skeleton globals as they stand at static initialisation; ResetAll restores it
// before and after each test.
const SkelGlobals kFirstState = gSkel;

// Copies the payload only for events whose data type is known, and only when data is non-null.
// Activation carries its value in the pointer itself, while engine start and device selection
// carry the window handle.
SeenEvent Snapshot(std::int32_t event, void* data, const char* via) {
    SeenEvent seen;
    seen.event = event;
    seen.via = via;
    switch (event) {
    case SKEL_EVENT_RESIZE:
        if (data != nullptr) seen.rect = *static_cast<SkelRectangle*>(data);
        break;
    case SKEL_EVENT_ARGUMENT:
    case SKEL_EVENT_OPEN_FILE:
    case SKEL_EVENT_PRE_INIT_ARGUMENT:
        if (data != nullptr) seen.text = static_cast<const char*>(data);
        break;
    case SKEL_EVENT_KEY_DOWN:
    case SKEL_EVENT_KEY_UP:
        if (data != nullptr) seen.key = *static_cast<SkelKeyboardRecord*>(data);
        break;
    case SKEL_EVENT_LEFT_BUTTON_DOWN:
    case SKEL_EVENT_RIGHT_BUTTON_DOWN:
    case SKEL_EVENT_MOUSE_MOVE:
        if (data != nullptr) {
            seen.mouse = *static_cast<SkelMouseRecord*>(data);
            seen.hasMouse = true;
        }
        break;
    case SKEL_EVENT_MOUSE_WHEEL:
        if (data != nullptr) seen.value = *static_cast<std::int32_t*>(data);
        break;
    case SKEL_EVENT_ACTIVATE: seen.value = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(data)); break;
    case SKEL_EVENT_INIT_ENGINE:
    case SKEL_EVENT_SELECT_DEVICE: seen.window = static_cast<HWND>(data); break;
    default: break;
    }
    return seen;
}

// A hook, when set, takes precedence over the answer table; events missing from the table report
// not handled.
std::int32_t Answer(std::int32_t event, void* data) {
    if (AppHook()) return AppHook()(event, data);
    auto it = AppAnswers().find(event);
    return it == AppAnswers().end() ? SKEL_RESULT_NOT_HANDLED : it->second;
}

std::int32_t KeyboardHandler(std::int32_t event, void* data) {
    Events().push_back(Snapshot(event, data, "keyboard"));
    return Answer(event, data);
}

std::int32_t MouseHandler(std::int32_t event, void* data) {
    Events().push_back(Snapshot(event, data, "mouse"));
    return Answer(event, data);
}

// Appends the call name and returns 0 only when the name matches failAt, so a test can make one
// named call fail per run.
std::int32_t Logged(const char* name) {
    CallLog().push_back(name);
    return Engine().failAt == name ? 0 : 1;
}

// Fake dictionary handles, which are only passed to the callback and printed here, never
// dereferenced.
QfTexDictionary* const kDictionaries[2] = {reinterpret_cast<QfTexDictionary*>(0x1000),
                                           reinterpret_cast<QfTexDictionary*>(0x2000)};

// Positional initialisation: the lambdas must stay in the field order of SkelEngineFunctions.
const SkelEngineFunctions kDouble = {
    [](const QfMemoryFunctions* f, std::int32_t flags, std::int32_t arena) {
        EXPECT_NE(f, nullptr);
        EXPECT_NE(f->allocate, nullptr);
        EXPECT_EQ(flags, 0);
        // Engine init must receive filled memory functions, flags 0 and exactly this arena value.
        EXPECT_EQ(arena, 0x400000);
        return Logged("init");
    },
    [](void* parameter) {
        EXPECT_NE(parameter, nullptr);
        return Logged("open");
    },
    [] { return Logged("start"); },
    [] { return Logged("stop"); },
    [] { return Logged("close"); },
    [] { return Logged("term"); },
    [] { return Logged("charsetOpen"); },
    [] { Logged("charsetClose"); },
    [](int maxFileSystems) {
        EXPECT_EQ(maxFileSystems, -1);
        return static_cast<int>(Logged("fsManagerOpen"));
    },
    [] { Logged("fsManagerClose"); },
    [] { return Logged("initFileSystem"); },
    [](QfTexDictionaryCallback callback, void* data) {
        Logged("texDictionaryForEach");
        for (QfTexDictionary* d : kDictionaries) {
            // Iteration stops early when the callback returns null.
            if (callback(d, data) == nullptr) break;
        }
        return 1;
    },
    [](QfTexDictionary* d) {
        char name[48];
        std::snprintf(name, sizeof(name), "texDictionaryDestroy %p", static_cast<void*>(d));
        return Logged(name);
    },
    [] { return Engine().adapterCount; },
    [](QfSubSystemInfo* info, std::int32_t n) -> QfSubSystemInfo* {
        std::snprintf(info->name, sizeof(info->name), "Adapter %d", n);
        return info;
    },
    [] { return Engine().currentAdapter; },
    [](std::int32_t n) {
        Engine().setSubSystemCalls.push_back(n);
        if (Engine().failAt == "setSubSystem") return 0;
        Engine().currentAdapter = n;
        return 1;
    },
    [] { return static_cast<std::int32_t>(Engine().modes.size()); },
    [](QfVideoMode* info, std::int32_t n) -> QfVideoMode* {
        if (n < 0 || n >= static_cast<std::int32_t>(Engine().modes.size())) return nullptr;
        *info = Engine().modes[static_cast<std::size_t>(n)];
        return info;
    },
    [] { return Engine().currentMode; },
    [](std::int32_t n) {
        Engine().setVideoModeCalls.push_back(n);
        if (Engine().failAt == "setVideoMode") return 0;
        Engine().currentMode = n;
        return 1;
    },
};

}  // namespace

std::vector<SeenEvent>& Events() {
    static std::vector<SeenEvent> events;
    return events;
}

std::vector<std::string>& CallLog() {
    static std::vector<std::string> log;
    return log;
}

std::map<std::int32_t, std::int32_t>& AppAnswers() {
    static std::map<std::int32_t, std::int32_t> answers;
    return answers;
}

std::function<std::int32_t(std::int32_t, void*)>& AppHook() {
    static std::function<std::int32_t(std::int32_t, void*)> hook;
    return hook;
}

std::vector<SeenEvent> EventsOf(std::int32_t event) {
    std::vector<SeenEvent> out;
    for (const SeenEvent& e : Events()) {
        if (e.event == event) out.push_back(e);
    }
    return out;
}

void InstallInputHandlers() {
    SkelSetInputHandler(SKEL_INPUT_KEYBOARD, KeyboardHandler);
    SkelSetInputHandler(SKEL_INPUT_MOUSE, MouseHandler);
}

EngineDouble& Engine() {
    static EngineDouble engine;
    return engine;
}

const SkelEngineFunctions& EngineDoubleFunctions() { return kDouble; }

// Ends with no engine function table installed, so fixtures that need the double install it after
// SetUp. The default mode list holds one windowed 640 by 480 mode and one 800 by 600 fullscreen
// mode.
void ResetAll() {
    qfwin32::HeadlessEnd();
    qfwin32::MessagesReset();
    qfwin32::WindowDestroyAll();
    qfwin32::ClockReset();
    qfwin32::CursorReset();
    qfwin32::DebugOutputClear();
    qfwin32::DebugOutputToStderr(false);
    qfwin32::MessageBoxReset();
    qfwin32::DialogReset();
    qfwin32::ProcessReset();
    qfwin32::DropReset();
    qfwin32::WindowSetDefaultClientSize(640, 480);
    gSkel = kFirstState;
    Events().clear();
    CallLog().clear();
    AppAnswers().clear();
    AppHook() = nullptr;
    Engine() = EngineDouble{};
    Engine().modes = {QfVideoMode{640, 480, 32, 0, 0, 0}, QfVideoMode{800, 600, 32, qfVIDEOMODEFULLSCREEN, 60, 0}};
    SkelSetEngineFunctions(nullptr);
}

void SkelTest::SetUp() { ResetAll(); }

// Open drops are checked before the reset runs; ResetAll turns stderr debug output off, so it is
// switched back on for code that runs outside the tests.
void SkelTest::TearDown() {
    EXPECT_EQ(qfwin32::DropsAlive(), 0) << "a drop was never finished";
    ResetAll();
    qfwin32::DebugOutputToStderr(true);
}

}  // namespace skeltest

// The global application handler: each event is snapshotted and logged as E plus its number, which
// is how the init tests see application events interleaved with engine calls.
std::int32_t HandleAppEvent(std::int32_t event, void* data) {
    skeltest::Events().push_back(skeltest::Snapshot(event, data, "app"));
    skeltest::CallLog().push_back("E" + std::to_string(event));
    return skeltest::Answer(event, data);
}
