// The input's mouse: the DirectInput device read each frame, the window
// mouse of mouse mode 1 and of a switched-off device, and the pointer.
#include <cstring>
#include <string>
#include <vector>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/driver/render_state.h"
#include "tests/framework/input/input_fixture.h"

namespace {

using inputtest::InputTest;

// The system cursor sits at the centre of the 640x480 raster of the window.
void ExpectCursorAtRasterCentre(HWND window) {
    // Half of the view's 640 x 480 raster, turned into screen coordinates.
    POINT expected{320, 240};
    ClientToScreen(window, &expected);
    POINT at{};
    GetCursorPos(&at);
    EXPECT_EQ(at.x, expected.x);
    EXPECT_EQ(at.y, expected.y);
}

// Both entries of a frame are summed: 3 + 4 = 7 across and -2 down. Each count moves the pointer 2
// pixels, so 100 + 14 = 114 and 100 - 4 = 96. A second update with no new entries gives deltas of
// 0 and leaves the pointer at 114.
TEST_F(InputTest, DirectInputMotionMovesThePointerTwoPixelsPerCount) {
    MakeDevice();
    input_->m_PointerX = 100.0f;
    input_->m_PointerY = 100.0f;
    qfwin32::RawMouseMotion(3, -2);
    qfwin32::RawMouseMotion(4, 0);
    input_->Update(0.02f);
    EXPECT_EQ(input_->m_DeltaX, 7.0f);
    EXPECT_EQ(input_->m_DeltaY, -2.0f);
    EXPECT_EQ(input_->m_PointerX, 114.0f);
    EXPECT_EQ(input_->m_PointerY, 96.0f);
    input_->Update(0.02f);  // nothing new: no motion
    EXPECT_EQ(input_->m_DeltaX, 0.0f);
    EXPECT_EQ(input_->m_PointerX, 114.0f);
}

// The pointer carries over from case to case. -5000 counts clamp it to 0, 0. +5000 clamp it to
// 640, 480, the raster size itself, so the bound is inclusive. A further -1 count moves it 2
// pixels, to 638.
TEST_F(InputTest, ThePointerStaysInsideTheRasterInclusive) {
    MakeDevice();
    struct Case {
        LONG dx, dy;
        float x, y;
    } cases[] = {{-5000, -5000, 0.0f, 0.0f}, {5000, 5000, 640.0f, 480.0f}, {-1, 0, 638.0f, 480.0f}};
    for (const Case& c : cases) {
        qfwin32::RawMouseMotion(c.dx, c.dy);
        input_->Update(0.02f);
        EXPECT_EQ(input_->m_PointerX, c.x) << c.dx;
        EXPECT_EQ(input_->m_PointerY, c.y) << c.dy;
    }
}

// In a frame with a press the deltas are 0 and the pointer does not move; it stays at 0 despite
// the 10, 10 motion. A frame with only a release keeps its 5 counts.
TEST_F(InputTest, APressClearsItsFrameMotionAndButtonsFollowBit7) {
    MakeDevice();
    qfwin32::RawMouseMotion(10, 10);
    qfwin32::RawMouseButton(0, true);
    input_->Update(0.02f);
    EXPECT_EQ(input_->m_LeftButton, 1);
    EXPECT_EQ(input_->m_DeltaX, 0.0f);
    EXPECT_EQ(input_->m_PointerX, 0.0f);
    qfwin32::RawMouseMotion(5, 0);
    qfwin32::RawMouseButton(0, false);
    qfwin32::RawMouseButton(1, true);
    input_->Update(0.02f);
    EXPECT_EQ(input_->m_LeftButton, 0);
    EXPECT_EQ(input_->m_RightButton, 1);
    EXPECT_EQ(input_->m_DeltaX, 0.0f);  // the right press clears it too
    qfwin32::RawMouseMotion(5, 0);
    qfwin32::RawMouseButton(1, false);
    input_->Update(0.02f);
    EXPECT_EQ(input_->m_RightButton, 0);
    EXPECT_EQ(input_->m_DeltaX, 5.0f);  // a release keeps the motion
}

// Of 100 entries only 64 are read and the rest are dropped, so the next update reads none. With
// another window in front nothing is read. After the focus returns, one update acquires the device
// again before new motion counts.
TEST_F(InputTest, TheDeviceHoldsSixtyFourEntriesAndReadsOnlyWhileItsWindowHasTheFocus) {
    MakeDevice();
    for (int i = 0; i < 100; ++i) qfwin32::RawMouseMotion(1, 0);
    input_->Update(0.02f);
    EXPECT_EQ(input_->m_DeltaX, 64.0f);  // the rest overflowed the buffer
    input_->Update(0.02f);
    EXPECT_EQ(input_->m_DeltaX, 0.0f);
    qfwin32::FocusSetWindow(nullptr);  // another program's window is in front
    qfwin32::RawMouseMotion(5, 0);
    input_->Update(0.02f);
    EXPECT_EQ(input_->m_DeltaX, 0.0f);
    qfwin32::FocusSetWindow(window_);
    input_->Update(0.02f);  // acquired again
    qfwin32::RawMouseMotion(5, 0);
    input_->Update(0.02f);
    EXPECT_EQ(input_->m_DeltaX, 5.0f);
}

// The parsed events are replayed as raw device entries. The left press shares the frame with both
// moves, so the press rule keeps the pointer at 50.
TEST_F(InputTest, ScriptedRawInputReachesThePointerThroughTheDevice) {
    MakeDevice();
    const char script[] = "0 raw move 6 4\n0 raw left down\n0 raw move 1 1\n";
    auto parsed = qfwin32::InputScriptParse(script, sizeof script - 1);
    ASSERT_TRUE(parsed.ok);
    for (const qfwin32::ScriptEvent& e : parsed.events) {
        if (e.message == qfwin32::kScriptRawMouseMove) qfwin32::RawMouseMotion(GET_X_LPARAM(e.lParam), GET_Y_LPARAM(e.lParam));
        else qfwin32::RawMouseButton(static_cast<int>(e.wParam), e.lParam != 0);
    }
    input_->m_PointerX = 50.0f;
    input_->Update(0.02f);
    EXPECT_EQ(input_->m_LeftButton, 1);
    EXPECT_EQ(input_->m_PointerX, 50.0f);
}

// The frame in which the device is lost yields no motion, and the 3 counts queued before it are
// never read. The next frame reads only the 2 new counts: delta 2, and the pointer moves 0 + 4 =
// 4.
TEST_F(InputTest, ALostDeviceGivesNoInputForOneFrameThenReadsAgain) {
    MakeDevice();
    qfwin32::RawMouseMotion(3, 0);
    qfdinput::LoseDevices(2);
    input_->Update(0.02f);
    EXPECT_EQ(input_->m_DeltaX, 0.0f);
    qfwin32::RawMouseMotion(2, 0);
    input_->Update(0.02f);
    EXPECT_EQ(input_->m_DeltaX, 2.0f);
    EXPECT_EQ(input_->m_PointerX, 4.0f);
}

// Each update makes only a few reacquire attempts, so the frames return while the device stays
// lost and reads nothing. After the reset, one update acquires the device and the next reads the
// motion.
TEST_F(InputTest, ADeviceThatStaysLostDoesNotHoldUpTheFrame) {
    MakeDevice();
    qfdinput::LoseDevices(1000000);
    input_->Update(0.02f);
    input_->Update(0.02f);
    qfwin32::RawMouseMotion(1, 0);
    input_->Update(0.02f);
    EXPECT_EQ(input_->m_DeltaX, 0.0f);  // still lost: the tries of each frame were few
    qfdinput::Reset();  // the other program lets go
    input_->Update(0.02f);
    qfwin32::RawMouseMotion(1, 0);
    input_->Update(0.02f);
    EXPECT_EQ(input_->m_DeltaX, 1.0f);
}

// For each step that fails there is exactly one message box with that step's text, gErrorShown is
// set, no device exists, no object is live and the cursor is shown. Read on the failed device
// reports no press.
TEST_F(InputTest, EachFailingCreateStepShowsItsMessageAndLeavesNoDevice) {
    struct Case {
        qfdinput::Call call;
        const char* message;
    } cases[] = {
        {qfdinput::Call::Create, "Failed to create DirectInput component\n(forgot to set HWND on CStandardApplication ?)"},
        {qfdinput::Call::CreateDevice, "Failed to create DirectInput mouse device"},
        {qfdinput::Call::SetDataFormat, "Failed to set data format on mouse"},
        {qfdinput::Call::SetCooperativeLevel, "Failed to set cooperative level on mouse"},
        {qfdinput::Call::SetProperty, "Failed to set property on mouse device"},
    };
    for (const Case& c : cases) {
        qfwin32::MessageBoxReset();
        gErrorShown = false;
        qfdinput::FailNext(c.call, DIERR_INVALIDPARAM);
        CMouseDevice device;
        EXPECT_FALSE(device.Create()) << c.message;
        ASSERT_EQ(qfwin32::MessageBoxes().size(), 1u) << c.message;
        EXPECT_EQ(qfwin32::MessageBoxes()[0].text, c.message);
        EXPECT_TRUE(gErrorShown);
        EXPECT_FALSE(device.Exists());
        EXPECT_EQ(qfdinput::LiveObjects(), 0) << c.message;
        EXPECT_EQ(qfwin32::CursorDisplayCounter(), 0) << c.message;
        device.Read();
        EXPECT_FALSE(device.LeftPressed());
    }
}

// The display counter drops to -1 once, not twice, when Create runs again on an existing device.
// Two objects stay live, and both Release calls return true.
TEST_F(InputTest, TheCursorIsHiddenExactlyWhileTheDeviceExists) {
    CMouseDevice device;
    ASSERT_TRUE(device.Create());
    EXPECT_EQ(qfwin32::CursorDisplayCounter(), -1);
    ASSERT_TRUE(device.Create());  // made again: still one device
    EXPECT_EQ(qfwin32::CursorDisplayCounter(), -1);
    EXPECT_EQ(qfdinput::LiveObjects(), 2);
    EXPECT_TRUE(device.Release());
    EXPECT_TRUE(device.Release());
    EXPECT_EQ(qfwin32::CursorDisplayCounter(), 0);
    EXPECT_EQ(qfdinput::LiveObjects(), 0);
}

// While DirectInput holds the mouse, window moves and clicks change neither the pointer nor the
// buttons.
TEST_F(InputTest, DirectInputActiveIgnoresWindowMouseEvents) {
    MakeDevice();
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(30, 40));
    Send(WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(input_->m_PointerX, 0.0f);
    EXPECT_EQ(input_->m_LeftButton, 0);
}

// Switching off releases both objects and shows the cursor again. Window messages then set the
// pointer and buttons, and an Update with no device keeps them. Switching back on makes two live
// objects and hides the cursor again.
TEST_F(InputTest, SwitchingDirectInputOffShowsTheCursorAndHandsTheStateToTheWindowMouse) {
    MakeDevice();
    input_->SetDirectInput(false);
    EXPECT_FALSE(input_->m_DirectInputActive);
    EXPECT_EQ(qfwin32::CursorDisplayCounter(), 0);
    EXPECT_EQ(qfdinput::LiveObjects(), 0);
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(30, 40));
    Send(WM_LBUTTONDOWN, 0, 0);
    input_->Update(0.02f);  // no device: keeps what the window mouse set
    EXPECT_EQ(input_->m_PointerX, 30.0f);
    EXPECT_EQ(input_->m_PointerY, 40.0f);
    EXPECT_EQ(input_->m_LeftButton, 1);
    input_->SetDirectInput(true);
    EXPECT_TRUE(input_->m_DirectInputActive);
    EXPECT_EQ(qfwin32::CursorDisplayCounter(), -1);
    EXPECT_EQ(qfdinput::LiveObjects(), 2);
}

// The 3, 2 deltas of the last DirectInput frame are cleared, not repeated. The pointer keeps the
// window mouse's last position.
TEST_F(InputTest, WhileDirectInputIsOffItsLastMotionIsNotReplayedEachFrame) {
    MakeDevice();
    qfwin32::RawMouseMotion(3, 2);
    input_->Update(0.02f);
    ASSERT_EQ(input_->m_DeltaX, 3.0f);
    input_->SetDirectInput(false);
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(30, 40));
    for (int frame = 0; frame < 3; ++frame) input_->Update(0.02f);
    EXPECT_EQ(input_->m_DeltaX, 0.0f);
    EXPECT_EQ(input_->m_DeltaY, 0.0f);
    EXPECT_EQ(input_->m_PointerX, 30.0f);
    EXPECT_EQ(input_->m_PointerY, 40.0f);
}

// The cursor stays at 0, 0 while the device exists, even with the application active. Only after
// switching to the window mouse does CenterCursor move it.
TEST_F(InputTest, CentringTheCursorWaitsForTheWindowMouse) {
    MakeDevice();
    gAppActive = true;
    input_->CenterCursor();  // DirectInput holds the mouse: the cursor stays
    POINT at{};
    GetCursorPos(&at);
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 0);
    input_->SetDirectInput(false);
    input_->CenterCursor();
    ExpectCursorAtRasterCentre(window_);
}

// ReleaseDevice returns 1 whether or not there was a device to release. After it, m_MouseDevice is
// null and Update reads nothing.
TEST_F(InputTest, ReleasingTheDeviceDeletesItsRecordOnlyInDirectInputMode) {
    MakeDevice();
    EXPECT_EQ(input_->ReleaseDevice(), 1);
    EXPECT_EQ(input_->m_MouseDevice, nullptr);
    EXPECT_EQ(qfdinput::LiveObjects(), 0);
    EXPECT_EQ(qfwin32::CursorDisplayCounter(), 0);
    EXPECT_EQ(input_->ReleaseDevice(), 1);  // nothing left to release
    input_->Update(0.02f);                  // and nothing to read
    EXPECT_EQ(input_->m_DeltaX, 0.0f);
}

// The pointer is held at half the raster, and 641 wide gives 320, so the half is taken as a whole
// number. The motion still counts: delta 9.
TEST_F(InputTest, TheFpsModeKeepsThePointerAtTheRasterCentre) {
    MakeDevice();
    view_.mode = kCameraModeFps;
    view_.width = 641;
    qfwin32::RawMouseMotion(9, 9);
    input_->Update(0.02f);
    EXPECT_EQ(input_->m_PointerX, 320.0f);
    EXPECT_EQ(input_->m_PointerY, 240.0f);
    EXPECT_EQ(input_->m_DeltaX, 9.0f);
}

// Mode 1 is set through the configuration element, so SetupPointer makes no device. The first move
// only records a position, and each later move replaces the deltas. Only 111 - 110 = 1 and 95 - 90
// = 5 are left. A right press clears the delta, and the wheel is not handled.
TEST_F(InputTest, WindowMouseModeKeepsTheLastMoveOfAFrame) {
    const char* value[] = {"Value", "1", nullptr};
    input_->StartElement("MouseMode", value);
    EXPECT_EQ(input_->SetupPointer(), 1);  // no device, no picture needed
    EXPECT_EQ(input_->m_MouseDevice, nullptr);
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));  // the first move only records the position
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(110, 90));
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(111, 95));
    input_->Update(0.02f);
    EXPECT_EQ(input_->m_DeltaX, 1.0f);
    EXPECT_EQ(input_->m_DeltaY, 5.0f);
    EXPECT_EQ(input_->m_PointerX, 111.0f);
    EXPECT_EQ(input_->m_PointerY, 95.0f);
    Send(WM_RBUTTONDOWN, 0, 0);
    EXPECT_EQ(input_->m_RightButton, 1);
    EXPECT_EQ(input_->m_DeltaX, 0.0f);
    Send(WM_RBUTTONUP, 0, 0);
    EXPECT_EQ(input_->m_RightButton, 0);
    std::int32_t forward = 1;
    EXPECT_EQ(CInput::MouseHandler(SKEL_EVENT_MOUSE_WHEEL, &forward), SKEL_RESULT_NOT_HANDLED);
}

// The deltas are measured from the raster centre, not from the last move: 330 - 320 = 10 and 236 -
// 240 = -4. CenterCursor moves the cursor only while gAppActive is set.
TEST_F(InputTest, WindowMouseInFpsModeMeasuresFromTheCentreWhichCenterCursorRestores) {
    input_->m_MouseMode = 1;
    view_.mode = kCameraModeFps;
    SkelMouseRecord move{330.0f, 236.0f, 99.0f, 99.0f, 0, 0};
    EXPECT_EQ(CInput::MouseHandler(SKEL_EVENT_MOUSE_MOVE, &move), SKEL_RESULT_SUCCESS);
    EXPECT_EQ(input_->m_DeltaX, 10.0f);
    EXPECT_EQ(input_->m_DeltaY, -4.0f);
    input_->CenterCursor();  // the application is not active: nothing
    POINT at{};
    GetCursorPos(&at);
    EXPECT_EQ(at.x, 0);
    gAppActive = true;
    input_->CenterCursor();
    ExpectCursorAtRasterCentre(window_);
}

// The device block's functions, recorded.
struct Recorded {
    // The render states in call order. The other fields keep a copy of the last draw only, with a
    // count of all draws.
    std::vector<std::pair<std::int32_t, std::intptr_t>> states;
    int draws = 0;
    std::int32_t type = 0;
    std::vector<QfIm2DVertex> vertices;
    std::vector<std::uint16_t> indices;
};
// A global, because the device block takes plain function pointers with no context argument.
Recorded gRecorded;

std::int32_t RecordState(std::int32_t state, void* value) {
    gRecorded.states.emplace_back(state, reinterpret_cast<std::intptr_t>(value));
    return 1;
}

// The vertices and indices are copied, so the test can inspect them after the call returns.
std::int32_t RecordDraw(std::int32_t type, QfIm2DVertex* vertices, std::int32_t vertexCount, std::uint16_t* indices,
                        std::int32_t indexCount) {
    ++gRecorded.draws;
    gRecorded.type = type;
    gRecorded.vertices.assign(vertices, vertices + vertexCount);
    gRecorded.indices.assign(indices, indices + indexCount);
    return 1;
}

// Replaces the state and draw functions and sets zBufferNear. TearDown puts the saved block back
// before the fixture's own teardown.
class PointerDrawTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        saved_ = QfEngine->deviceBlock;
        QfEngine->deviceBlock.renderStateSet = RecordState;
        QfEngine->deviceBlock.im2DIndexedPrimitive = RecordDraw;
        QfEngine->deviceBlock.zBufferNear = 0.25f;
        gRecorded = Recorded{};
    }
    void TearDown() override {
        QfEngine->deviceBlock = saved_;
        InputTest::TearDown();
    }
    QfDeviceBlock saved_{};
};

// The quad spans 8 pixels either side of the truncated position: 100 - 8 = 92 to 108, and 50 - 8 =
// 42 to 58. z is the block's zBufferNear of 0.25, and rhw is the view's near plane of 0.5. The
// draw sits between turning the depth states off and turning them back on.
TEST_F(PointerDrawTest, ThePointerIsA16PixelQuadBlendedOverTheFrame) {
    input_->m_PointerX = 100.9f;
    input_->m_PointerY = 50.2f;
    input_->RenderPointer();
    ASSERT_EQ(gRecorded.draws, 1);
    EXPECT_EQ(gRecorded.type, 3);
    ASSERT_EQ(gRecorded.vertices.size(), 4u);
    const float expected[4][4] = {{92, 42, 0, 0}, {108, 58, 1, 1}, {92, 58, 0, 1}, {108, 42, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        const QfIm2DVertex& v = gRecorded.vertices[static_cast<std::size_t>(i)];
        EXPECT_EQ(v.x, expected[i][0]) << i;
        EXPECT_EQ(v.y, expected[i][1]) << i;
        EXPECT_EQ(v.u, expected[i][2]) << i;
        EXPECT_EQ(v.v, expected[i][3]) << i;
        EXPECT_EQ(v.z, 0.25f);
        EXPECT_EQ(v.rhw, 0.5f);
        EXPECT_EQ(v.colour, 0xFFFFFFFFu);
    }
    EXPECT_EQ(gRecorded.indices, (std::vector<std::uint16_t>{2, 1, 0, 1, 3, 0}));
    const std::vector<std::pair<std::int32_t, std::intptr_t>> states = {
        {qfRSZTESTENABLE, 0}, {qfRSZWRITEENABLE, 0}, {qfRSSRCBLEND, 5}, {qfRSDESTBLEND, 6},
        {qfRSTEXTURERASTER, 0}, {qfRSZTESTENABLE, 1}, {qfRSZWRITEENABLE, 1}};
    EXPECT_EQ(gRecorded.states, states);
}

// Each of these four calls returns before setting any state or drawing.
TEST_F(PointerDrawTest, NoPointerIsDrawnInFpsOrPathModeWhilePausedOrWithTheWindowMouse) {
    view_.mode = kCameraModeFps;
    input_->RenderPointer();
    view_.mode = kCameraModePath;
    input_->RenderPointer();
    view_.mode = 1;
    gPaused = true;
    input_->RenderPointer();
    gPaused = false;
    input_->m_MouseMode = 1;
    input_->RenderPointer();
    EXPECT_EQ(gRecorded.draws, 0);
    EXPECT_TRUE(gRecorded.states.empty());
}

}  // namespace
