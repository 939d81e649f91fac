// The heads-up panel on a started engine with the framework camera: its
// pictures read from the models' texture folder (each missing one named in
// its own box), the state machine that pauses the game until Space, the
// scroll buttons and their limits, and the fourteen quads it hands the
// device with their pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/camera/camera.h"
#include "framework/application/framework_globals.h"
#include "framework/hud/hud.h"
#include "framework/input/input.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/texture.h"
#include "tests/framework/device_recorder.h"
#include "tests/framework/world/world_engine.h"
#include "tools/framework_content/framework_pictures.h"
#include "tools/framework_content/hud_pictures.h"

namespace {

using frameworktest::DeviceRecorder;

class HudTest : public frameworktest::WorldEngineTest {
protected:
    void SetUp() override {
        WorldEngineTest::SetUp();
        std::filesystem::create_directories("models/textures");
        WriteFile("models/textures/target.bmp", qfcontent::TargetBmp());
        WriteFile("models/textures/pointer.bmp", qfcontent::PointerBmp());
        gPaused = false;
    }
    void TearDown() override {
        delete gHud;
        gHud = nullptr;
        CInput::DestroyInstance();
        delete gCamera;
        gCamera = nullptr;
        gPaused = false;
        WorldEngineTest::TearDown();
    }
    // The pictures but those named, then the camera (on the whole 320 x 240
    // test window), the panel and the input's pointer (its device waits for
    // the panel). Other window sizes are the layout's tests.
    void Start(const std::vector<std::string>& leaveOut = {}) {
        for (const qfcontent::NamedPicture& p : qfcontent::HudPictures()) {
            bool skip = false;
            for (const std::string& name : leaveOut) skip = skip || name == p.name;
            if (!skip) WriteFile("models/textures/" + p.name, p.bmp);
        }
        gCamera = new CCamera(1.0f);
        ASSERT_EQ(gCamera->Create(320, 240, 1), 1);
        gHud = new CHud();
        EXPECT_EQ(gHud->LoadTextures(), 1);
        input_ = CInput::GetInstance();
        ASSERT_EQ(input_->SetupPointer(), 1);
    }
    // One frame of the panel: its update, then its drawing.
    void Frame(float step) {
        gHud->Update(step);
        DeviceRecorder device;
        gHud->Render();
    }
    CInput* input_ = nullptr;
};

TEST_F(HudTest, TheFirstUpdateOpensThePanelAndPausesUntilSpaceClosesItForGood) {
    Start();
    ASSERT_NE(input_->m_MouseDevice, nullptr);
    EXPECT_FALSE(input_->m_MouseDevice->Exists()) << "the device waits for the panel";
    gCamera->SetMode(CCamera::kFollow);
    gCamera->m_ClearColour = QfRGBA{1, 2, 3, 4};
    gHud->Update(0.02f);
    EXPECT_EQ(gHud->m_State, CHud::kOpen);
    EXPECT_TRUE(gPaused);
    EXPECT_EQ(gCamera->GetMode(), CCamera::kFree);
    EXPECT_EQ(gCamera->m_ClearColour.red, 255);
    EXPECT_EQ(gCamera->m_ClearColour.green, 255);
    EXPECT_EQ(gCamera->m_ClearColour.blue, 255);
    EXPECT_FALSE(input_->m_DirectInputActive);
    gHud->Update(0.02f);
    EXPECT_EQ(gHud->m_State, CHud::kOpen) << "stays open without Space";
    input_->m_Fire = 1;
    gHud->Update(0.02f);
    EXPECT_EQ(gHud->m_State, CHud::kClosed);
    EXPECT_FALSE(gPaused);
    EXPECT_EQ(gCamera->GetMode(), CCamera::kFollow);
    EXPECT_EQ(gCamera->m_ClearColour.red, 1);
    EXPECT_EQ(gCamera->m_ClearColour.alpha, 4);
    EXPECT_TRUE(input_->m_DirectInputActive);
    EXPECT_TRUE(input_->m_MouseDevice->Exists()) << "DirectInput has the mouse back";
    input_->m_Fire = 0;
    gHud->Update(0.02f);
    EXPECT_EQ(gHud->m_State, CHud::kClosed) << "never opens again";
    EXPECT_FALSE(gPaused);
    DeviceRecorder device;
    gHud->Render();
    EXPECT_TRUE(device.record().draws.empty()) << "a closed panel draws nothing";
}

TEST_F(HudTest, TheButtonsScrollWithinTheirOpenAreasDownToTheEndAndUpToTheTop) {
    Start();
    ASSERT_EQ(gHud->m_TextHeight, qfcontent::kHudTextHeight);
    // E = 444; down button 176 < y < 208, up button 120 < y < 152. Steps of
    // 0.02 s scroll 2 px a frame; the room below the thumb (S = 88 / 1024 x
    // 88 = 7.5625) is trunc(16.4375 - offset), gone at 16.
    struct Case {
        float x, y;
        int button;
        int frames;
        float offset;
    };
    const Case cases[] = {
        {460, 190, 0, 3, 0},     // no button held
        {444, 190, 1, 3, 0},     // on the column's left edge
        {476, 190, 1, 3, 0},     // on its right edge
        {460, 176, 1, 3, 0},     // on the down button's top edge
        {460, 190, 1, 3, 6},     // down
        {460, 160, 1, 3, 6},     // on the track: nothing
        {460, 190, 1, 30, 16},   // down to the end
        {460, 136, 1, 2, 12},    // up
        {460, 120, 1, 2, 12},    // on the up button's top edge
        {460, 136, 1, 20, 0},    // up to the top, never below
    };
    Frame(0.02f);  // opens the panel
    for (const Case& c : cases) {
        input_->m_PointerX = c.x;
        input_->m_PointerY = c.y;
        input_->m_LeftButton = c.button;
        for (int i = 0; i < c.frames; ++i) Frame(0.02f);
        EXPECT_NEAR(gHud->m_ScrollOffset, c.offset, 1e-3f) << "pointer " << c.x << ", " << c.y;
    }
    gHud->m_ScrollOffset = 55.0f;
    gHud->Resize();
    EXPECT_EQ(gHud->m_ScrollOffset, 0.0f) << "a resize puts the text back to its top";
}

TEST_F(HudTest, ThePanelDrawsFourteenQuadsWithTheirPicturesBetweenItsRenderStates) {
    Start();
    gHud->Update(0.02f);
    DeviceRecorder device(0.5f);
    gHud->Render();
    const auto& draws = device.record().draws;
    ASSERT_EQ(draws.size(), static_cast<std::size_t>(kHudQuadCount));
    auto raster = [](int t) { return reinterpret_cast<std::intptr_t>(gHud->m_Textures[t]->raster); };
    const std::intptr_t expected[kHudQuadCount] = {
        0, raster(CHud::kText), 0, 0, 0, 0, raster(CHud::kMessage), raster(CHud::kFirstLogo),
        raster(CHud::kSecondLogo), raster(CHud::kTitle), raster(CHud::kScrollTrack), 0,
        raster(CHud::kScrollUp), raster(CHud::kScrollDown)};
    for (int i = 0; i < kHudQuadCount; ++i) {
        EXPECT_EQ(draws[static_cast<std::size_t>(i)].type, 3) << i;
        EXPECT_TRUE(draws[static_cast<std::size_t>(i)].indexed) << i;
        EXPECT_EQ(draws[static_cast<std::size_t>(i)].vertices.size(), 4u) << i;
        EXPECT_EQ(draws[static_cast<std::size_t>(i)].textureRaster, expected[i]) << "quad " << i;
        EXPECT_EQ(draws[static_cast<std::size_t>(i)].vertices[0].z, 0.5f);
        EXPECT_EQ(draws[static_cast<std::size_t>(i)].vertices[0].rhw, gCamera->NearPlane());
    }
    EXPECT_EQ(draws[kHudBackground].vertices[1].x, 320.0f);
    EXPECT_EQ(draws[kHudBackground].vertices[1].y, 240.0f);
    const auto& states = device.record().states;
    ASSERT_GE(states.size(), 8u);
    const std::vector<std::pair<std::int32_t, std::intptr_t>> first = {
        {qfRSVERTEXALPHAENABLE, 1}, {qfRSZTESTENABLE, 0}, {qfRSZWRITEENABLE, 0},
        {qfRSTEXTUREADDRESS, 3},    {qfRSTEXTUREFILTER, 1}, {qfRSTEXTURERASTER, 0}};
    using States = std::vector<std::pair<std::int32_t, std::intptr_t>>;
    EXPECT_EQ(States(states.begin(), states.begin() + 6), first);
    EXPECT_EQ(states[states.size() - 2], (std::pair<std::int32_t, std::intptr_t>{qfRSZTESTENABLE, 1}));
    EXPECT_EQ(states.back(), (std::pair<std::int32_t, std::intptr_t>{qfRSZWRITEENABLE, 1}));
    EXPECT_EQ(gHud->m_Room, 16) << "176 - (7.5625 + 152)";
}

TEST_F(HudTest, EachMissingPictureIsNamedInItsOwnBoxAndThePanelStillDrawsWithoutIt) {
    Start({"sttext.bmp", "stscrollup.bmp"});
    std::vector<std::string> expected = {"Texture 'stText.bmp' not found", "Texture 'stScrollUp.bmp' not found"};
    EXPECT_EQ(Messages(), expected);
    EXPECT_TRUE(gErrorShown);
    EXPECT_EQ(gHud->m_TextHeight, 0);
    EXPECT_EQ(gHud->m_Textures[CHud::kText], nullptr);
    EXPECT_NE(gHud->m_Textures[CHud::kScrollDown], nullptr);
    gHud->Update(0.02f);
    DeviceRecorder device;
    gHud->Render();
    const auto& draws = device.record().draws;
    ASSERT_EQ(draws.size(), static_cast<std::size_t>(kHudQuadCount));
    EXPECT_EQ(draws[kHudText].textureRaster, 0) << "the background's binding stays";
    EXPECT_EQ(draws[kHudScrollUp].textureRaster, 0) << "the thumb's binding stays";
    EXPECT_EQ(draws[kHudScrollDown].textureRaster,
              reinterpret_cast<std::intptr_t>(gHud->m_Textures[CHud::kScrollDown]->raster));
}

}  // namespace
