// The application run whole, headless, through the shell's entry point on a
// generated level: start-up and shut-down in their order, the debug levels'
// texts, the default lights, the error boxes after which no frame runs
// (a missing "config.xml", a configuration without a world or a camera),
// and an engine that does not start, which ends the process from inside the
// event with everything released.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/application/standard_application.h"
#include "framework/application/framework_globals.h"
#include "framework/world/game_world.h"
#include "graphics/shared/skel/win/headless_run.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/shared/skel/win/skeleton_engine.h"
#include "platform/win32/clock.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/headless.h"
#include "platform/win32/message_box.h"
#include "platform/win32/process.h"
#include "platform/win32/window/window.h"
#include "tests/framework/app_event_hook.h"
#include "tests/framework/application/app_recorder.h"
#include "tests/framework/recording_font.h"
#include "tests/framework/world/world_engine.h"
#include "tools/framework_content/font_page.h"
#include "tools/framework_content/framework_pictures.h"
#include "tools/framework_content/hud_pictures.h"

namespace {

using frameworktest::RecordingGame;
using frameworktest::StepName;

// The game of these tests: records its calls, and prints through a
// recording font whose texts it keeps when the framework ends.
class TestGame : public RecordingGame {
public:
    // lightsAtInit holds the world's light count as Init sees it: -1 with no world, and the
    // initial -2 if Init never ran.
    bool Init() override {
        RecordingGame::Init();
        lightsAtInit = gWorld != nullptr ? gWorld->GetLightCount() : -1;
        // The framework's font is released and deleted and a RecordingFont is put in gFont; font
        // keeps a pointer to it so Terminate can read it.
        if (gFont != nullptr) {
            gFont->Release();
            delete gFont;
            font = new frameworktest::RecordingFont();
            gFont = font;
        }
        return true;
    }
    void Terminate() override {
        RecordingGame::Terminate();
        // The texts are copied in Terminate because, by the expected order, the font is released
        // right after it.
        if (font != nullptr) printed = font->printed;
    }
    int lightsAtInit = -2;
    frameworktest::RecordingFont* font = nullptr;
    std::vector<frameworktest::PrintedText> printed;
};

// A minimal camera section; a configuration without one gets an error box instead of frames.
const std::string kCamera = "<Camera nearClip=\"0.1\" farClip=\"100\" fov=\"90\"/>";

// Thrown by the process-exit hook so that the test gets control back instead of the process
// ending.
struct EngineDidNotStart {
    UINT code;
};

class ApplicationRunTest : public frameworktest::WorldEngineTest {
protected:
    void SetUp() override {
        // The scratch folder and the checks of the engine test; the engine
        // is the run's own.
        WorldEngineTest::SetUp();
        level_ = MakeLevel(frameworktest::TwoWallLevel());
        // The engine the base fixture started is stopped so the run can start its own, and any
        // windows left over are destroyed.
        SkelTermEngine();
        started_ = false;
        qfwin32::WindowDestroyAll();
        std::filesystem::create_directories("models/textures");
        std::filesystem::create_directories("fonts");
        // The textures and font page that the run loads on start-up are written into the scratch
        // folder.
        WriteFile("models/textures/target.bmp", qfcontent::TargetBmp());
        WriteFile("models/textures/pointer.bmp", qfcontent::PointerBmp());
        for (const qfcontent::NamedPicture& p : qfcontent::HudPictures()) WriteFile("models/textures/" + p.name, p.bmp);
        const qfcontent::FontPage page = qfcontent::MakeFontPage("tsa16.bmp");
        WriteFile("fonts/tsa16.met", std::vector<uint8_t>(page.metrics.begin(), page.metrics.end()));
        WriteFile("fonts/tsa16.bmp", qfcontent::FontPageBmp(page));
        // Cleared so the engine-failure test finds only this run's output.
        qfwin32::DebugOutputClear();
    }
    void TearDown() override {
        // Hooks and the engine table are reset so later tests get the shell's defaults.
        frameworktest::AppEventHook() = nullptr;
        SkelSetEngineFunctions(nullptr);
        qfwin32::ProcessExitSetHook(nullptr);
        qfwin32::ClockReset();
        WorldEngineTest::TearDown();
    }
    void Config(const std::string& sections) {
        // The sections are wrapped in the root <Config> element and written as config.xml in the
        // scratch folder.
        std::string text = "<Config>" + sections + "</Config>";
        WriteFile("config.xml", std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string WorldSection() const {
        return "<Worlds><World filename=\"" + level_ + "\" name=\"twowall\" flags=\"0\"/></Worlds>";
    }
    // The whole program for the frames; the shell events it answered.
    int Run(TestGame* game, int frames) {
        events_.clear();
        // Each shell event is recorded and handed to the game; the window handle is taken from the
        // data of SKEL_EVENT_INIT_ENGINE.
        frameworktest::AppEventHook() = [this, game](std::int32_t event, void* data) {
            events_.push_back(event);
            if (event == SKEL_EVENT_INIT_ENGINE) window_ = static_cast<HWND>(data);
            return game->HandleEvent(event, data);
        };
        SkelHeadlessRun run;
        run.frames = frames;
        // Each headless frame advances a fixed 33 ms.
        run.frameStepMs = 33;
        return SkelRunHeadless(run);
    }
    static int Count(const TestGame& game, EAppStep step) { return static_cast<int>(game.Values(step).size()); }

    std::string level_;
    std::vector<std::int32_t> events_;
};

TEST_F(ApplicationRunTest, StartUpFramesAndShutDownComeInTheirOrderAndReleaseEverything) {
    // A Hud section with an unknown child still lets the run end with no messages.
    Config(WorldSection() + kCamera + "<Hud><Anything/></Hud>");
    TestGame game;
    EXPECT_EQ(Run(&game, 3), 0);
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    using S = EAppStep;
    // inFrame is set before FrameBegin is checked and cleared before GameTerminate is checked, so
    // FrameBegin and the frames' entries are left out while GameTerminate is kept.
    std::vector<std::string> outside;  // every entry but those of the frames
    bool inFrame = false;
    for (const auto& e : game.entries) {
        if (e.what == StepName(S::FrameBegin)) inFrame = true;
        if (e.what == StepName(S::GameTerminate)) inFrame = false;
        if (!inFrame) outside.push_back(e.what);
    }
    const std::vector<std::string> expected = {
        StepName(S::EngineStarted), StepName(S::ConfigRead), StepName(S::DefaultLights), StepName(S::FontLoaded),
        StepName(S::GameInit), "Init", StepName(S::InputHandlers), StepName(S::Pointer),
        StepName(S::GameTerminate), "Terminate", StepName(S::CameraReleased), StepName(S::FontReleased),
        StepName(S::HudReleased), StepName(S::ProfilesReleased), StepName(S::SparksReleased),
        StepName(S::PhysicsManagerDestroyed), StepName(S::MouseReleased), StepName(S::InputDestroyed),
        StepName(S::WorldReleased), StepName(S::DefaultLightsReleased), StepName(S::FpsDestroyed),
        StepName(S::EngineStopped)};
    EXPECT_EQ(outside, expected);
    // One FrameBegin, ShowRaster and HudRender for each of the three frames.
    EXPECT_EQ(Count(game, S::FrameBegin), 3);
    EXPECT_EQ(Count(game, S::ShowRaster), 3);
    EXPECT_EQ(Count(game, S::HudRender), 3);
    // The panel opens in the first frame's update, after the game's (of no
    // time: the first frame measures from itself); then the game waits.
    EXPECT_EQ(game.Values(S::GameUpdate), std::vector<float>{0.0f});
    EXPECT_EQ(Count(game, S::WorldUpdate), 3);
    // The shell's events: the platform, the engine with the events inside
    // its start, the first size, frames, and the end.
    std::vector<std::int32_t> startUp(events_.begin(), events_.begin() + 9);
    // The first nine events of the run, in order.
    const std::vector<std::int32_t> expectedStart = {
        SKEL_EVENT_INIT_PLATFORM, SKEL_EVENT_INIT_ENGINE, SKEL_EVENT_MEMORY_FUNCTIONS,
        SKEL_EVENT_ENGINE_INITIALISED, SKEL_EVENT_ATTACH_PLUGINS, SKEL_EVENT_PLUGINS_ATTACHED,
        SKEL_EVENT_SELECT_DEVICE, SKEL_EVENT_REGISTER_IMAGE_FORMATS, SKEL_EVENT_RESIZE};
    EXPECT_EQ(startUp, expectedStart);
    ASSERT_GE(events_.size(), 2u);
    // The run ends with the engine's end and then the platform's.
    EXPECT_EQ(events_[events_.size() - 2], SKEL_EVENT_TERM_ENGINE);
    EXPECT_EQ(events_.back(), SKEL_EVENT_TERM_PLATFORM);
    // Shut-down leaves the framework's globals null.
    EXPECT_EQ(gWorld, nullptr);
    EXPECT_EQ(gCamera, nullptr);
    EXPECT_EQ(gFont, nullptr);
    EXPECT_EQ(gHud, nullptr);
    // Every clock period opened during the run was closed.
    EXPECT_EQ(qfwin32::ClockOpenPeriods(), 0);
}

TEST_F(ApplicationRunTest, DebugLevelsPrintTheRateFrom1AndTheStatisticsFrom2) {
    struct Case {
        int level;
        std::vector<std::string> texts;  // of each frame
    };
    const Case cases[] = {
        {0, {}},
        {1, {"FPS : [wait]"}},
        {2, {"FPS : [wait]", "1 worlds with"}},
        {3, {"FPS : [wait]", "1 worlds with"}},
    };
    // Each level runs two frames, and each frame prints the same texts, so the expected list is
    // the case's texts twice; level 0 prints nothing.
    for (const Case& c : cases) {
        Config(WorldSection() + "<Debug level=\"" + std::to_string(c.level) + "\"/>" + kCamera);
        TestGame game;
        EXPECT_EQ(Run(&game, 2), 0);
        std::vector<std::string> texts;
        // The statistics line's counts are the drawing's; its start is enough.
        const std::string statistics = "1 worlds with";
        for (const auto& p : game.printed) {
            // The statistics line is cut down to its start; any other text is compared whole.
            texts.push_back(p.text.rfind(statistics, 0) == 0 ? statistics : p.text);
        }
        std::vector<std::string> twice = c.texts;
        twice.insert(twice.end(), c.texts.begin(), c.texts.end());
        EXPECT_EQ(texts, twice) << "level " << c.level;
    }
}

TEST_F(ApplicationRunTest, DefaultLightsLightAWorldWithoutConfiguredLightsOnly) {
    struct Case {
        std::string light;
        int lightsAtInit;
        bool defaults;
    };
    const Case cases[] = {
        {"", 2, true},
        {"<Light type=\"Ambient\"><Color r=\"0.3\" g=\"0.3\" b=\"0.3\"/></Light>", 1, false},
    };
    for (const Case& c : cases) {
        Config(WorldSection() + c.light + kCamera);
        TestGame game;
        EXPECT_EQ(Run(&game, 1), 0);
        EXPECT_EQ(game.lightsAtInit, c.lightsAtInit) << c.light;
        EXPECT_EQ(game.Has(EAppStep::DefaultLights), c.defaults) << c.light;
        // The default ambient light is gone after shut-down in both cases.
        EXPECT_EQ(game.DefaultAmbientLight(), nullptr) << "released at shut-down";
    }
}

TEST_F(ApplicationRunTest, AConfigurationThatCannotRunShowsOneBoxAndNoFrameRuns) {
    struct Case {
        const char* what;
        bool file;
        std::string sections;
        std::string box;
    };
    const Case cases[] = {
        {"no file", false, "", "Configuration file not found\n config.xml should be added in root directory"},
        {"no world", true, kCamera, "'Worlds' section not found in configuration file.\nPlease update your XML file"},
        {"no camera", true, WorldSection(),
         "'Camera' section not found in configuration file.\nPlease update your XML file"},
        {"no level", true, "<Debug/>" + WorldSection() + kCamera,
         "'level' attribute not found in 'Debug' section.\nPlease update your XML file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // config.xml is removed for every case, so the "no file" case finds none and the others
        // write their own.
        std::filesystem::remove("config.xml");
        if (c.file) Config(c.sections);
        qfwin32::MessageBoxReset();
        TestGame game;
        // Five frames are asked for, yet none runs, and Run still returns 0.
        EXPECT_EQ(Run(&game, 5), 0) << "the run ends when the window closes";
        ASSERT_EQ(qfwin32::MessageBoxes().size(), 1u);
        EXPECT_EQ(qfwin32::MessageBoxes()[0].text, c.box);
        EXPECT_EQ(qfwin32::MessageBoxes()[0].caption, kErrorCaption);
        // The box uses the error icon and the framework's error caption.
        EXPECT_EQ(qfwin32::MessageBoxes()[0].type, static_cast<UINT>(MB_ICONERROR));
        EXPECT_FALSE(game.Has(EAppStep::FrameBegin));
        // The engine is still stopped and the world released after the box.
        EXPECT_TRUE(game.Has(EAppStep::EngineStopped));
        EXPECT_EQ(gWorld, nullptr);
    }
}

TEST_F(ApplicationRunTest, AnEngineThatDoesNotStartEndsTheProcessFromTheEventWithEverythingReleased) {
    Config(WorldSection() + kCamera);
    SkelEngineFunctions failing = SkelEngineDefaultFunctions();
    // An engine init that returns 0 makes the run's engine start fail.
    failing.init = [](const QfMemoryFunctions*, std::int32_t, std::int32_t) -> std::int32_t { return 0; };
    SkelSetEngineFunctions(&failing);
    // The exit hook throws, carrying the exit code, so Run unwinds back to the test.
    qfwin32::ProcessExitSetHook([](UINT code) { throw EngineDidNotStart{code}; });
    TestGame game;
    bool ended = false;
    try {
        Run(&game, 3);
    } catch (const EngineDidNotStart& end) {
        ended = true;
        EXPECT_EQ(end.code, 0u);
    }
    qfwin32::HeadlessEnd();
    EXPECT_TRUE(ended) << "the process did not end";
    // The failure is written to the debug output.
    EXPECT_NE(qfwin32::DebugOutputLog().find("Error: Error initializing Quillforge.\n"), std::string::npos);
    EXPECT_FALSE(game.Has(EAppStep::EngineStarted));
    // No trace entry at all: the game was never started and no frame ran.
    EXPECT_TRUE(game.entries.empty()) << "no game start, no frame";
    EXPECT_EQ(events_.back(), SKEL_EVENT_TERM_PLATFORM) << "the exit's clean-up ended the platform";
    EXPECT_EQ(qfwin32::ClockOpenPeriods(), 0);
    // IsWindow is false for a handle whose window was destroyed.
    EXPECT_FALSE(IsWindow(window_)) << "the window was destroyed";
}

}  // namespace
