// The "Device Selection" dialog, driven by a dialog script.
#include "graphics/shared/skel/win/skeleton_state.h"
#include "tests/graphics/shared/skel/win/skel_doubles.h"

namespace {

using qfwin32::DialogAction;

class SkelDeviceDialogTest : public skeltest::SkelTest {
protected:
    // Installs the engine double and a 320 by 200 window as the skeleton's main window, which the
    // dialog takes as its owner and which supplies the client size for windowed modes.
    void SetUp() override {
        SkelTest::SetUp();
        SkelSetEngineFunctions(&skeltest::EngineDoubleFunctions());
        window_ = qfwin32::WindowCreate(0, 0, 320, 200);
        gSkel.window.window = window_;
    }
    // Returns the most recent dialog record, and expects at least one to exist.
    const qfwin32::DialogRecord& LastDialog() {
        EXPECT_FALSE(qfwin32::Dialogs().empty());
        return qfwin32::Dialogs().back();
    }
    HWND window_ = nullptr;
};

// Without a script the dialog ends with result 1, focus is on the adapter combo 1000, and the mode
// combo 1001 lists each mode with its index as item data.
TEST_F(SkelDeviceDialogTest, OkKeepsTheCurrentAdapterAndModeAndReadsTheClientSize) {
    ASSERT_EQ(SkelSelectDevice(), SKEL_RESULT_SUCCESS);
    const qfwin32::DialogRecord& d = LastDialog();
    EXPECT_EQ(d.resourceId, 104);
    EXPECT_EQ(d.caption, "Device Selection");
    EXPECT_EQ(d.owner, window_);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.focusId, 1000);
    const qfwin32::ComboState& adapters = d.combos.at(1000);
    EXPECT_EQ(adapters.items, (std::vector<std::string>{"Adapter 0"}));
    EXPECT_EQ(adapters.selection, 0);
    const qfwin32::ComboState& modes = d.combos.at(1001);
    EXPECT_EQ(modes.items,
              (std::vector<std::string>{"640 x 480 x 32 ", "800 x 600 x 32 (Fullscreen)"}));
    EXPECT_EQ(modes.data, (std::vector<LRESULT>{0, 1}));
    EXPECT_EQ(modes.selection, 0);
    // Accepting the defaults still applies adapter 0 and mode 0, once each.
    EXPECT_EQ(skeltest::Engine().setSubSystemCalls, (std::vector<std::int32_t>{0}));
    EXPECT_EQ(skeltest::Engine().setVideoModeCalls, (std::vector<std::int32_t>{0}));
    EXPECT_EQ(gSkel.clientWidth, 320);
    EXPECT_EQ(gSkel.clientHeight, 200);
    EXPECT_FALSE(gSkel.window.fullScreen);
}

TEST_F(SkelDeviceDialogTest, AFullScreenModeTakesTheModeSizeAndAPopupStyle) {
    // Picks mode 1, the 800 by 600 fullscreen mode, then presses OK.
    qfwin32::DialogScriptSet({{DialogAction::Select, 1001, 1}, {DialogAction::Click, IDOK, 0}});
    ASSERT_EQ(SkelSelectDevice(), SKEL_RESULT_SUCCESS);
    EXPECT_EQ(skeltest::Engine().setVideoModeCalls, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(gSkel.clientWidth, 800);
    EXPECT_EQ(gSkel.clientHeight, 600);
    EXPECT_TRUE(gSkel.window.fullScreen);
    // A fullscreen mode takes the mode's size instead of the window's and switches the window to
    // popup style.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window_, GWL_STYLE)), static_cast<DWORD>(WS_POPUP));
}

TEST_F(SkelDeviceDialogTest, ChoosingAnotherAdapterSwitchesAndRefillsTheModes) {
    skeltest::Engine().adapterCount = 3;
    qfwin32::DialogScriptSet({{DialogAction::Select, 1000, 2}, {DialogAction::Select, 1000, 2}});
    ASSERT_EQ(SkelSelectDevice(), SKEL_RESULT_SUCCESS);
    // Once in the dialog (the second pick of the same adapter changes
    // nothing), once after it.
    EXPECT_EQ(skeltest::Engine().setSubSystemCalls, (std::vector<std::int32_t>{2, 2}));
    const qfwin32::DialogRecord& d = LastDialog();
    EXPECT_EQ(d.combos.at(1000).items.size(), 3u);
    EXPECT_EQ(d.combos.at(1000).selection, 2);
    EXPECT_EQ(d.combos.at(1001).items.size(), 2u);  // refilled, not appended
    EXPECT_EQ(gSkel.chosenAdapter, 2);
}

TEST_F(SkelDeviceDialogTest, MoreThanSixteenAdaptersAreCutToSixteen) {
    // Twenty adapters are offered, but only the first sixteen, 0 to 15, are listed and counted.
    skeltest::Engine().adapterCount = 20;
    ASSERT_EQ(SkelSelectDevice(), SKEL_RESULT_SUCCESS);
    const auto& items = LastDialog().combos.at(1000).items;
    ASSERT_EQ(items.size(), 16u);
    EXPECT_EQ(items.back(), "Adapter 15");
    EXPECT_EQ(gSkel.adapterCount, 16);
}

TEST_F(SkelDeviceDialogTest, ExitNoAdapterAndRefusedChoicesFail) {
    // Button 1002 ends the dialog with result 0, so no adapter is applied.
    qfwin32::DialogScriptSet({{DialogAction::Click, 1002, 0}});
    EXPECT_EQ(SkelSelectDevice(), SKEL_RESULT_FAIL);
    EXPECT_EQ(LastDialog().result, 0);
    EXPECT_TRUE(skeltest::Engine().setSubSystemCalls.empty());

    // With no adapters, no dialog is shown at all.
    skeltest::Engine().adapterCount = 0;
    const std::size_t dialogs = qfwin32::Dialogs().size();
    EXPECT_EQ(SkelSelectDevice(), SKEL_RESULT_FAIL);
    EXPECT_EQ(qfwin32::Dialogs().size(), dialogs);

    skeltest::Engine().adapterCount = 1;
    // A refused adapter switch or a refused mode switch also fails the selection.
    skeltest::Engine().failAt = "setSubSystem";
    EXPECT_EQ(SkelSelectDevice(), SKEL_RESULT_FAIL);
    skeltest::Engine().failAt = "setVideoMode";
    EXPECT_EQ(SkelSelectDevice(), SKEL_RESULT_FAIL);
}

TEST_F(SkelDeviceDialogTest, ExitMakesEngineStartFailAfterCloseAndTerminate) {
    // Image-format registration is answered so that step succeeds. The select-device event, logged
    // as E15, is left to the dialog, and its exit button fails engine start, which unwinds with
    // close and then term.
    skeltest::AppAnswers()[SKEL_EVENT_REGISTER_IMAGE_FORMATS] = SKEL_RESULT_SUCCESS;
    qfwin32::DialogScriptSet({{DialogAction::Click, 1002, 0}});
    EXPECT_EQ(SkelDispatchEvent(SKEL_EVENT_INIT_ENGINE, window_), SKEL_RESULT_FAIL);
    const auto& log = skeltest::CallLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], "E15");
    EXPECT_EQ(log[log.size() - 2], "close");
    EXPECT_EQ(log[log.size() - 1], "term");
}

}  // namespace
