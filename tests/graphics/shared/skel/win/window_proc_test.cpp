// Window messages into shell events, message by message.
#include "graphics/shared/skel/win/skeleton_state.h"
#include "platform/win32/window/cursor.h"
#include "platform/win32/window/drag_drop.h"
#include "platform/win32/input_script.h"
#include "tests/graphics/shared/skel/win/skel_doubles.h"

namespace {

using skeltest::Events;
using skeltest::EventsOf;

// Fixture that makes a 640x480 window, stores it in gSkel.window.window and sets running before
// each test. It installs the recording input handlers, so what SkelWindowProc sends can be read
// back through Events() and EventsOf().
class SkelWindowProcTest : public skeltest::SkelTest {
protected:
    void SetUp() override {
        // The base setup runs first, so the window and flags set below are laid over its state
        // rather than reset by it.
        SkelTest::SetUp();
        window_ = qfwin32::WindowCreate(0, 0, 640, 480);
        gSkel.window.window = window_;
        // Running starts true so resize, timer and sizing messages pass their running checks;
        // tests that need them dropped clear it themselves.
        gSkel.running = true;
        skeltest::InstallInputHandlers();
    }
    // Calls the window procedure directly, with no message loop, so each message's events are
    // recorded at once and its return value can be checked.
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) {
        return SkelWindowProc(window_, message, wParam, lParam);
    }
    HWND window_ = nullptr;
};

// Each case sends a key down, then a key up, for one scan. Both events must carry the combined
// scan code and its key code. Example: byte 0x48 with the extended bit is scan 0xC8 and key 0x93,
// while the same byte without it is keypad 8, key 0x9D. Scans with no key, such as 0x54 or
// extended 0x70, read key 0xFF.
TEST_F(SkelWindowProcTest, KeyMessagesGiveScanAndKeyCodesWithAndWithoutTheExtendedBit) {
    struct Case {
        unsigned scanByte;
        bool extended;
        std::int32_t scan;
        std::int32_t key;
    };
    const Case cases[] = {
        {0x48, true, 0xC8, 0x93},   // Up
        {0x48, false, 0x48, 0x9D},  // keypad 8
        {0x50, true, 0xD0, 0x94},   // Down
        {0x4B, true, 0xCB, 0x95},   // Left
        {0x4D, true, 0xCD, 0x96},   // Right
        {0x2C, false, 0x2C, 'z'},
        {0x2D, false, 0x2D, 'x'},
        {0x2E, false, 0x2E, 'c'},
        {0x39, false, 0x39, 0x20},  // Space
        {0x0F, false, 0x0F, 0xA9},  // Tab
        {0x52, false, 0x52, 0x97},  // keypad 0
        {0x1D, false, 0x1D, 0xAE},  // Left Ctrl
        {0x1D, true, 0x9D, 0xAF},   // Right Ctrl
        {0x2A, false, 0x2A, 0xAC},  // Left Shift
        {0x36, false, 0x36, 0xAD},  // Right Shift
        {0x38, true, 0xB8, 0xB1},   // Right Alt
        {0x1C, true, 0x9C, 0xA6},   // keypad Enter
        {0x35, true, 0xB5, 0xA2},   // keypad /
        {0x45, true, 0xC5, 0xA1},   // Num Lock
        {0x54, false, 0x54, 0xFF},  // no key
        {0x70, true, 0xF0, 0xFF},   // no key
    };
    for (const Case& c : cases) {
        Events().clear();
        // The extended case sets the top bit of the scan, so 0x1D with the bit becomes 0x9D (Right
        // Ctrl) and stays distinct from 0x1D (Left Ctrl).
        const unsigned scan = c.scanByte | (c.extended ? 0x80u : 0u);
        EXPECT_EQ(Send(WM_KEYDOWN, 0, qfwin32::KeyMessageLParam(scan, false, false)), 0);
        EXPECT_EQ(Send(WM_KEYUP, 0, qfwin32::KeyMessageLParam(scan, true, false)), 0);
        // The scan is streamed in hex, so a failing case names itself.
        ASSERT_EQ(Events().size(), 2u) << std::hex << scan;
        EXPECT_EQ(Events()[0].event, SKEL_EVENT_KEY_DOWN);
        EXPECT_EQ(Events()[1].event, SKEL_EVENT_KEY_UP);
        for (const auto& e : Events()) {
            EXPECT_EQ(e.via, "keyboard");
            EXPECT_EQ(e.key.scanCode, c.scan) << std::hex << scan;
            EXPECT_EQ(e.key.keyCode, c.key) << std::hex << scan;
        }
    }
}

// A raw lParam with scan byte 0xFF and bit 24 set reports the scan as 0xFF plus 0x80. It gets the
// no-key code 0xFF rather than a value read beyond the table.
TEST_F(SkelWindowProcTest, AScanByteWithItsTopBitAndTheExtendedBitReadsNoKey) {
    // Bits 16-23 of 0xFF plus the extended bit: 0x17F, past the table.
    Send(WM_KEYDOWN, 0, static_cast<LPARAM>((0xFFu << 16) | (1u << 24)));
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].key.scanCode, 0x17F);
    EXPECT_EQ(Events()[0].key.keyCode, 0xFF);
}

// Key-downs marked as repeats send nothing, whether they come as WM_KEYDOWN or WM_SYSKEYDOWN. A
// fresh WM_SYSKEYDOWN for scan 0x1E then sends one key-down with key 'a'.
TEST_F(SkelWindowProcTest, AutoRepeatedKeyDownsSendNothing) {
    Send(WM_KEYDOWN, 0, qfwin32::KeyMessageLParam(0x1E, false, true));
    Send(WM_SYSKEYDOWN, 0, qfwin32::KeyMessageLParam(0x1E, false, true));
    EXPECT_TRUE(Events().empty());
    Send(WM_SYSKEYDOWN, 0, qfwin32::KeyMessageLParam(0x1E, false, false));
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].key.keyCode, 'a');
}

// Escape (scan 0x01, key 0x80) sends its key-down before the quit event, which comes via "app",
// and sets gSkel.quit.
TEST_F(SkelWindowProcTest, EscapeSendsKeyDownThenQuitAndSetsTheQuitFlag) {
    Send(WM_KEYDOWN, 0, qfwin32::KeyMessageLParam(0x01, false, false));
    ASSERT_EQ(Events().size(), 2u);
    EXPECT_EQ(Events()[0].event, SKEL_EVENT_KEY_DOWN);
    EXPECT_EQ(Events()[0].key.keyCode, 0x80);
    EXPECT_EQ(Events()[1].event, SKEL_EVENT_QUIT);
    EXPECT_EQ(Events()[1].via, "app");
    EXPECT_TRUE(gSkel.quit);
}

// Escape arriving as WM_SYSKEYDOWN neither quits nor sets the flag. Through WM_KEYDOWN, the flag
// is set even after the application answers the quit event with SKEL_RESULT_FAIL.
TEST_F(SkelWindowProcTest, EscapeThroughSysKeyDownAndTheQuitFlagWhateverTheAppAnswers) {
    Send(WM_SYSKEYDOWN, 0, qfwin32::KeyMessageLParam(0x01, false, false));
    EXPECT_TRUE(EventsOf(SKEL_EVENT_QUIT).empty());
    EXPECT_FALSE(gSkel.quit);
    skeltest::AppAnswers()[SKEL_EVENT_QUIT] = SKEL_RESULT_FAIL;
    Send(WM_KEYDOWN, 0, qfwin32::KeyMessageLParam(0x01, false, false));
    EXPECT_EQ(EventsOf(SKEL_EVENT_QUIT).size(), 1u);
    EXPECT_TRUE(gSkel.quit);
}

// A delta needs a previous position, so the first move only stores one. Example: (100,50) then
// (110,45) sends one move with delta (10,-5).
TEST_F(SkelWindowProcTest, TheFirstMoveAfterAResetOnlyRecordsThePosition) {
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(100, 50));
    EXPECT_TRUE(Events().empty());
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(110, 45));
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].event, SKEL_EVENT_MOUSE_MOVE);
    EXPECT_EQ(Events()[0].mouse.x, 110.0f);
    EXPECT_EQ(Events()[0].mouse.y, 45.0f);
    EXPECT_EQ(Events()[0].mouse.deltaX, 10.0f);
    EXPECT_EQ(Events()[0].mouse.deltaY, -5.0f);

    // Moving the cursor resets the delta.
    const float centre[2] = {320.0f, 240.0f};
    // Setting the cursor position clears the stored one. The move to (300,200) is silent, and
    // (290,210) gives (-10,10), measured from that move and not from the centre.
    SkelSetMousePosition(centre);
    Events().clear();
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));
    EXPECT_TRUE(Events().empty());
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(290, 210));
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].mouse.deltaX, -10.0f);
    EXPECT_EQ(Events()[0].mouse.deltaY, 10.0f);
}

// Coordinates are the signed 16-bit halves of lParam, so -5 and -32768 come back negative rather
// than as 65531 and 32768. The move to the origin only primes the position, so only one event is
// seen.
TEST_F(SkelWindowProcTest, CoordinatesAreTheSignedHalvesOfLParam) {
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(0, 0));
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(-5, -32768));
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].mouse.x, -5.0f);
    EXPECT_EQ(Events()[0].mouse.y, -32768.0f);
}

// While inactive, moves are dropped and the stored position stays at (10,10). After reactivation,
// (15,12) gives delta (5,2) and not a delta from (200,200).
TEST_F(SkelWindowProcTest, InactiveMovesSendNothingAndKeepTheLastPosition) {
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    Send(WM_ACTIVATE, WA_INACTIVE, 0);
    Events().clear();
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(200, 200));
    EXPECT_TRUE(Events().empty());
    Send(WM_ACTIVATE, WA_ACTIVE, 0);
    Events().clear();
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(15, 12));
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].mouse.deltaX, 5.0f);
    EXPECT_EQ(Events()[0].mouse.deltaY, 2.0f);
}

// Deactivating clears gSkel.active and starts timer 1 with period 20. Activating sets the flag and
// reports the period as 0. Activation is taken from the low word even when the high word of wParam
// is 1. Each change sends an activate event, valued 0 and then 1.
TEST_F(SkelWindowProcTest, ActivationSwitchesTheIdleTimerAndTellsTheApplication) {
    Send(WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(gSkel.active);
    EXPECT_EQ(qfwin32::TimerPeriod(window_, 1), 20u);
    Send(WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), 0);
    EXPECT_TRUE(gSkel.active);
    EXPECT_EQ(qfwin32::TimerPeriod(window_, 1), 0u);
    const auto seen = EventsOf(SKEL_EVENT_ACTIVATE);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].value, 0);
    EXPECT_EQ(seen[1].value, 1);
}

// A resize event with rectangle (0,0,width,height) is sent only while running and only when both
// sizes are nonzero. The 65535 x 1 case shows the width read as an unsigned 16-bit half.
TEST_F(SkelWindowProcTest, ResizeSendsTheClientSizeOnlyWhenRunningAndNotEmpty) {
    struct Case {
        int width;
        int height;
        bool running;
        bool sent;
    };
    const Case cases[] = {
        {800, 600, true, true}, {0, 600, true, false}, {800, 0, true, false},
        {0, 0, true, false},    {800, 600, false, false}, {65535, 1, true, true},
    };
    for (const Case& c : cases) {
        Events().clear();
        gSkel.running = c.running;
        Send(WM_SIZE, 0, MAKELPARAM(c.width, c.height));
        const auto seen = EventsOf(SKEL_EVENT_RESIZE);
        ASSERT_EQ(seen.size(), c.sent ? 1u : 0u) << c.width << " x " << c.height;
        if (c.sent) {
            EXPECT_EQ(seen[0].rect.x, 0);
            EXPECT_EQ(seen[0].rect.y, 0);
            EXPECT_EQ(seen[0].rect.width, c.width);
            EXPECT_EQ(seen[0].rect.height, c.height);
        }
    }
}

// The capture is released only when the handler changes both width and height of the rectangle.
// For 800x600 the hook writes 320x600, so only the width changes and the capture stays. For
// 800x400 it writes 320x240 and the capture goes.
TEST_F(SkelWindowProcTest, AResizeTheHandlerChangesInBothSizesReleasesTheCapture) {
    SetCapture(window_);
    skeltest::AppHook() = [](std::int32_t event, void* data) {
        if (event == SKEL_EVENT_RESIZE) {
            auto* rect = static_cast<SkelRectangle*>(data);
            rect->width = 320;
            rect->height = rect->height == 600 ? 600 : 240;
            return SKEL_RESULT_SUCCESS;
        }
        return SKEL_RESULT_NOT_HANDLED;
    };
    Send(WM_SIZE, 0, MAKELPARAM(800, 600));  // only the width changed
    EXPECT_EQ(GetCapture(), window_);
    Send(WM_SIZE, 0, MAKELPARAM(800, 400));  // both changed
    EXPECT_EQ(GetCapture(), nullptr);
}

// Button-downs take the capture and button-ups release it. Down events carry x and y from lParam,
// and shift and control from the MK_ flags in wParam. Up events carry no mouse data.
TEST_F(SkelWindowProcTest, ButtonsCaptureAndCarryPositionAndModifiers) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(12, 34));
    EXPECT_EQ(GetCapture(), window_);
    Send(WM_LBUTTONUP, 0, MAKELPARAM(12, 34));
    EXPECT_EQ(GetCapture(), nullptr);
    Send(WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, MAKELPARAM(-3, 7));
    Send(WM_RBUTTONUP, 0, 0);
    ASSERT_EQ(Events().size(), 4u);
    EXPECT_EQ(Events()[0].event, SKEL_EVENT_LEFT_BUTTON_DOWN);
    EXPECT_EQ(Events()[0].mouse.x, 12.0f);
    EXPECT_EQ(Events()[0].mouse.y, 34.0f);
    EXPECT_EQ(Events()[0].mouse.shift, 1);
    EXPECT_EQ(Events()[0].mouse.control, 0);
    EXPECT_EQ(Events()[1].event, SKEL_EVENT_LEFT_BUTTON_UP);
    EXPECT_FALSE(Events()[1].hasMouse);
    EXPECT_EQ(Events()[2].event, SKEL_EVENT_RIGHT_BUTTON_DOWN);
    EXPECT_EQ(Events()[2].mouse.x, -3.0f);
    EXPECT_EQ(Events()[2].mouse.shift, 0);
    EXPECT_EQ(Events()[2].mouse.control, 1);
    EXPECT_EQ(Events()[3].event, SKEL_EVENT_RIGHT_BUTTON_UP);
    for (const auto& e : Events()) EXPECT_EQ(e.via, "mouse");
}

// The wheel value is 1 when the signed high word of wParam is zero or positive, and 0 when it is
// negative, whatever its size.
TEST_F(SkelWindowProcTest, TheWheelSendsOneForwardOrNoDeltaAndZeroBackward) {
    const struct {
        int delta;
        std::int32_t value;
    } cases[] = {{120, 1}, {0, 1}, {-120, 0}, {32767, 1}, {-32768, 0}, {-1, 0}};
    for (const auto& c : cases) {
        Events().clear();
        Send(WM_MOUSEWHEEL, MAKEWPARAM(0, c.delta), 0);
        ASSERT_EQ(Events().size(), 1u);
        EXPECT_EQ(Events()[0].event, SKEL_EVENT_MOUSE_WHEEL);
        EXPECT_EQ(Events()[0].value, c.value) << c.delta;
    }
}

// While running, WM_TIMER and WM_SIZING each send one idle event, and the sizing rectangle of
// 300x200 becomes the window's outer size. With running cleared, the idle count stays at 2.
TEST_F(SkelWindowProcTest, TimerAndSizingSendIdleOnlyWhileRunning) {
    RECT sizing{0, 0, 300, 200};
    Send(WM_TIMER, 1, 0);
    Send(WM_SIZING, 0, reinterpret_cast<LPARAM>(&sizing));
    EXPECT_EQ(EventsOf(SKEL_EVENT_IDLE).size(), 2u);
    RECT outer;
    GetWindowRect(window_, &outer);
    EXPECT_EQ(outer.right - outer.left, 300);
    EXPECT_EQ(outer.bottom - outer.top, 200);
    gSkel.running = false;
    Send(WM_TIMER, 1, 0);
    Send(WM_SIZING, 0, reinterpret_cast<LPARAM>(&sizing));
    EXPECT_EQ(EventsOf(SKEL_EVENT_IDLE).size(), 2u);
}

// WM_CLOSE and WM_DESTROY each answer 0, free the cursor clip and post WM_QUIT with code 0.
// PeekMessageA removes that message, so the second round finds only its own.
TEST_F(SkelWindowProcTest, CloseAndDestroyFreeTheCursorAndPostQuit) {
    for (UINT message : {WM_CLOSE, WM_DESTROY}) {
        const RECT clip{0, 0, 10, 10};
        ClipCursor(&clip);
        EXPECT_EQ(Send(message, 0, 0), 0);
        EXPECT_FALSE(qfwin32::CursorClipped());
        MSG m{};
        ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
        EXPECT_EQ(m.wParam, 0u);
    }
}

// WM_CREATE makes the window accept dropped files. A message such as WM_CHAR answers 0 and sends
// no event.
TEST_F(SkelWindowProcTest, CreateAcceptsDroppedFilesAndOtherMessagesAnswerZero) {
    EXPECT_EQ(Send(WM_CREATE, 0, 0), 0);
    EXPECT_TRUE(qfwin32::DragAccepted(window_));
    EXPECT_EQ(Send(WM_CHAR, 'a', 0), 0);
    EXPECT_TRUE(Events().empty());
}

// With both handlers cleared, key and button messages are dropped and SkelSendKeyboardEvent
// answers not-handled. Slots -1 and 3 are refused, while SKEL_INPUT_PAD takes a null handler.
TEST_F(SkelWindowProcTest, InputWithoutHandlersGoesNowhere) {
    SkelSetInputHandler(SKEL_INPUT_KEYBOARD, nullptr);
    SkelSetInputHandler(SKEL_INPUT_MOUSE, nullptr);
    Send(WM_KEYDOWN, 0, qfwin32::KeyMessageLParam(0x1E, false, false));
    Send(WM_LBUTTONDOWN, 0, 0);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(SkelSendKeyboardEvent(SKEL_EVENT_KEY_DOWN, nullptr), SKEL_RESULT_NOT_HANDLED);
    EXPECT_EQ(SkelSetInputHandler(3, nullptr), SKEL_RESULT_FAIL);
    EXPECT_EQ(SkelSetInputHandler(-1, nullptr), SKEL_RESULT_FAIL);
    EXPECT_EQ(SkelSetInputHandler(SKEL_INPUT_PAD, nullptr), SKEL_RESULT_SUCCESS);
}

}  // namespace
