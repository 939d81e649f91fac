// The on-screen window in a real display server (Xvfb under the test
// command): a frame presented by the Direct3D 9 stand-in is read back from
// the X server pixel for pixel, and key and mouse events sent through the
// server's XTest extension reach the shell as the events, scan codes and
// key codes of a Windows window, and the DirectInput mouse as relative
// motion and buttons. Without a display every test skips.
#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "framework/application/framework_globals.h"
#include "framework/input/input.h"
#include "graphics/shared/skel/win/skeleton_state.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/present/present.h"
#include "platform/d3d9/diagnostics/test_hooks.h"
#include "platform/dinput/dinput.h"
#include "platform/win32/window/cursor.h"
#include "platform/win32/messages.h"
#include "platform/win32/window/raw_mouse.h"
#include "platform/win32/window/screen.h"
#include "platform/win32/window/screen_test_hooks.h"

namespace {

// Window size in pixels. ReadBack, the quadrant rectangles and the centre checked by the cursor
// test all assume exactly 160 by 120.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
// The upper bound on every PumpUntil wait and on the frame test's retry loop.
constexpr auto kPatience = std::chrono::seconds(5);

// The camera: a raster the size of the window.
struct WindowView : IInputView {
    // The raster is the window's size, so the centre the cursor test expects is (kWidth / 2,
    // kHeight / 2), that is (80, 60).
    int RasterWidth() const override { return kWidth; }
    int RasterHeight() const override { return kHeight; }
    int CameraMode() const override { return 1; }
    float NearPlane() const override { return 1.0f; }
};
// Handed to CInput through SetView in the DirectInput and cursor tests.
WindowView gView;

}  // namespace

// Resizes the shell handed to the application.
extern std::vector<SkelRectangle> gResized;

namespace {

// One handler call as recorded. Key events fill key, button and move events fill mouse, and wheel
// events fill wheelForward; the other fields stay zeroed.
struct Seen {
    std::int32_t event;
    SkelKeyboardRecord key;
    SkelMouseRecord mouse;
    std::int32_t wheelForward;
};
std::vector<Seen> gSeen;

// Copies the keyboard record without a null check, so key events must carry data. It then forwards
// to CInput's handler, so the input state moves as it would in the game.
std::int32_t RecordKey(std::int32_t event, void* data) {
    Seen seen{event, *static_cast<SkelKeyboardRecord*>(data), {}, 0};
    gSeen.push_back(seen);
    return CInput::KeyboardHandler(event, data);
}

// Wheel events carry an int32 direction and other mouse events a SkelMouseRecord; with null data
// only the event is recorded.
std::int32_t RecordMouse(std::int32_t event, void* data) {
    Seen seen{event, {}, {}, 0};
    if (data != nullptr && event == SKEL_EVENT_MOUSE_WHEEL) seen.wheelForward = *static_cast<std::int32_t*>(data);
    else if (data != nullptr) seen.mouse = *static_cast<SkelMouseRecord*>(data);
    gSeen.push_back(seen);
    return CInput::MouseHandler(event, data);
}

class DisplayWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp still runs TearDown, which is why TearDown returns at once when no
        // display was opened.
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (the test command runs these under Xvfb)";
        x_ = XOpenDisplay(nullptr);
        if (x_ == nullptr) GTEST_SKIP() << "the display cannot be opened";
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(x_, &event, &error, &major, &minor)) << "the X server has no XTest";
        ASSERT_TRUE(qfwin32::ScreenAvailable());
        // gSkel is saved whole because SetUp overwrites its window, running, active and
        // mouseDeltaValid fields; TearDown puts it back.
        saved_ = gSkel;
        gSeen.clear();
        gResized.clear();
        // The screen is enabled only while CreateWindowA runs, so this one window is opened on the
        // display.
        qfwin32::ScreenEnable(true);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = SkelWindowProc;
        windowClass.lpszClassName = "QfDisplayTest";
        windowClass.hInstance = qfwin32::ProgramInstance();
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        window_ = CreateWindowA("QfDisplayTest", "Skirmhold display test", 0, 0, 0, kWidth, kHeight, nullptr,
                                nullptr, qfwin32::ProgramInstance(), nullptr);
        qfwin32::ScreenEnable(false);
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(qfwin32::ScreenIsOpen(window_));
        native_ = qfwin32::ScreenNativeWindow(window_);
        ASSERT_NE(native_, 0u);
        gSkel.window.window = window_;
        gSkel.running = true;
        gSkel.active = true;
        gSkel.mouseDeltaValid = false;
        SkelSetInputHandler(SKEL_INPUT_KEYBOARD, RecordKey);
        SkelSetInputHandler(SKEL_INPUT_MOUSE, RecordMouse);
        // The wait until the server reports the window viewable comes before setting focus, since
        // X refuses focus for an unviewable window.
        ASSERT_TRUE(PumpUntil([&] { return Viewable(); })) << "the window was never mapped";
        // Without a window manager nobody hands out the focus: take it, as
        // a click on the window would.
        XSetInputFocus(x_, native_, RevertToParent, CurrentTime);
        XSync(x_, False);
        ASSERT_TRUE(PumpUntil([&] { return qfwin32::FocusWindow() == window_; })) << "the window never got the focus";
        Window child = 0;
        // Stores the window's top-left in root coordinates, so MoveTo can turn window-relative
        // points into the root coordinates that XTestFakeMotionEvent takes.
        XTranslateCoordinates(x_, native_, DefaultRootWindow(x_), 0, 0, &originX_, &originY_, &child);
    }

    void TearDown() override {
        if (x_ == nullptr) return;
        // Resets each piece of global state the tests touch before the display closes. The
        // ScreenIsOpen check confirms that WindowDestroyAll also closed the screen window.
        CInput::DestroyInstance();
        SkelSetInputHandler(SKEL_INPUT_KEYBOARD, nullptr);
        SkelSetInputHandler(SKEL_INPUT_MOUSE, nullptr);
        qfwin32::MessagesReset();
        qfwin32::WindowDestroyAll();
        EXPECT_FALSE(qfwin32::ScreenIsOpen(window_));
        qfwin32::CursorReset();
        qfwin32::FocusReset();
        qfdinput::Reset();
        qfd3d9::PresentedFramesClear();
        gSkel = saved_;
        XCloseDisplay(x_);
    }

    // Dispatches the window's messages until `done` holds (false after the
    // time allowed).
    bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        MSG message{};
        while (true) {
            // Each round drains every pending message before done is checked. Every message is
            // kept in messages_, WM_QUIT included, but WM_QUIT is never dispatched.
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                messages_.push_back(message);
                if (message.message != WM_QUIT) DispatchMessageA(&message);
            }
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    bool Viewable() {
        XWindowAttributes attributes{};
        // IsViewable means the window and all of its ancestors are mapped.
        return XGetWindowAttributes(x_, native_, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    void Key(KeySym symbol, bool down) {
        // The keycode comes from the server's current keymap for the keysym. XSync makes sure the
        // server has the event before the caller starts pumping.
        XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, symbol), down ? True : False, CurrentTime);
        XSync(x_, False);
    }
    void MoveTo(int x, int y) {
        // x and y are relative to the window and are offset by its root position; Button presses
        // wherever the pointer already is.
        XTestFakeMotionEvent(x_, DefaultScreen(x_), originX_ + x, originY_ + y, CurrentTime);
        XSync(x_, False);
    }
    void Button(unsigned button, bool down) {
        XTestFakeButtonEvent(x_, button, down ? True : False, CurrentTime);
        XSync(x_, False);
    }
    std::size_t CountOf(std::int32_t event) const {
        std::size_t n = 0;
        for (const Seen& s : gSeen) n += s.event == event ? 1 : 0;
        return n;
    }

    // The key messages seen by PumpUntil, as (message, scan code).
    std::vector<std::pair<UINT, unsigned>> KeyMessages() const {
        std::vector<std::pair<UINT, unsigned>> keys;
        for (const MSG& m : messages_) {
            if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_SYSKEYDOWN ||
                m.message == WM_SYSKEYUP) {
                // Windows key messages carry the scan code in bits 16 to 23 of lParam; for the x
                // key this gives 0x2D.
                keys.emplace_back(m.message, (static_cast<unsigned>(m.lParam) >> 16) & 0xFFu);
            }
        }
        return keys;
    }

    Display* x_ = nullptr;
    std::vector<MSG> messages_;
    unsigned long native_ = 0;
    int originX_ = 0;
    int originY_ = 0;
    HWND window_ = nullptr;
    SkelGlobals saved_{};
};

// The window's pixels as the X server holds them, as 0xRRGGBB.
std::vector<std::uint32_t> ReadBack(Display* x, unsigned long window) {
    std::vector<std::uint32_t> pixels;
    XImage* image = XGetImage(x, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    pixels.reserve(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int xx = 0; xx < kWidth; ++xx) {
            const unsigned long p = XGetPixel(image, xx, y);
            // Shifts the mask down to its lowest set bit, then scales the field to 0..255. A 5-bit
            // mask 0x1F with a field of 31 gives 255, while an 8-bit mask keeps the value
            // unchanged.
            auto channel = [p](unsigned long mask) {
                int shift = 0;
                while (mask != 0 && (mask & 1) == 0) {
                    mask >>= 1;
                    ++shift;
                }
                return static_cast<std::uint32_t>((p >> shift) & mask) * 255u / static_cast<std::uint32_t>(mask);
            };
            // Packs the three channels as 0xRRGGBB, the form the tests compare against.
            pixels.push_back(channel(image->red_mask) << 16 | channel(image->green_mask) << 8 |
                             channel(image->blue_mask));
        }
    }
    XDestroyImage(image);
    return pixels;
}

TEST_F(DisplayWindowTest, APresentedFrameIsWhatTheDisplayShows) {
    // The device test state is reset before and after, so neither this test nor an earlier one
    // leaves device state behind.
    qfd3d9::TestStateReset();
    IDirect3D9* d3d = Direct3DCreate9(31);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    pp.hDeviceWindow = window_;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
    // Four quadrants and a row of single-pixel stripes: a shift, a flip or
    // a swapped channel shows.
    const D3DRECT quadrants[4] = {{0, 0, 80, 60}, {80, 0, 160, 60}, {0, 60, 80, 120}, {80, 60, 160, 120}};
    // ARGB colours with full alpha; the comparisons keep only the low 24 bits, so alpha plays no
    // part.
    const D3DCOLOR colours[4] = {0xFFE03010u, 0xFF20C040u, 0xFF3050F0u, 0xFFF0F0A0u};
    std::vector<std::uint32_t> shown;
    const qfd3d9::Image* frame = nullptr;
    // Drawing, presenting and reading back are repeated until the server's pixels equal the
    // presented frame or kPatience runs out, since a readback can lag the Present.
    const bool same = [&] {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < end) {
            for (int i = 0; i < 4; ++i) device->Clear(1, &quadrants[i], D3DCLEAR_TARGET, colours[i], 1.0f, 0);
            for (int x = 0; x < kWidth; x += 2) {
                const D3DRECT stripe{x, 100, x + 1, 101};
                device->Clear(1, &stripe, D3DCLEAR_TARGET, 0xFF000000u | static_cast<D3DCOLOR>(x * 0x010101), 1.0f, 0);
            }
            if (device->Present(nullptr, nullptr, nullptr, nullptr) != D3D_OK) return false;
            frame = qfd3d9::PresentedFrame(window_);
            shown = ReadBack(x_, qfwin32::ScreenNativeWindow(window_));
            if (frame != nullptr && shown.size() == frame->pixels.size()) {
                bool equal = true;
                // Compares pixel by pixel and stops at the first mismatch, masking alpha off the
                // presented value.
                for (std::size_t i = 0; i < shown.size() && equal; ++i) equal = shown[i] == (frame->pixels[i] & 0xFFFFFFu);
                if (equal) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(shown.size(), frame->pixels.size());
    EXPECT_TRUE(same) << "first pixel shown " << std::hex << shown[0] << ", presented " << frame->pixels[0];
    // The top-left pixel belongs to quadrant 0 and pixel (159, 119) to quadrant 3, so a flip or a
    // shift would change them.
    EXPECT_EQ(shown[0], 0xE03010u);
    EXPECT_EQ(shown[static_cast<std::size_t>(119) * kWidth + 159], 0xF0F0A0u);
    EXPECT_EQ(shown[static_cast<std::size_t>(100) * kWidth + 10], 0x0A0A0Au);
    // Release returns the references left, so 0 means the test held the last one.
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
    qfd3d9::TestStateReset();
}

TEST_F(DisplayWindowTest, RealKeysReachTheShellAsScanAndKeyCodes) {
    // The scan code and key code the shell must report for each key; letters report their own
    // character as the key code.
    struct Case {
        KeySym symbol;
        std::int32_t scan;
        std::int32_t keyCode;
    } cases[] = {
        {XK_Up, 0xC8, 147},        {XK_Down, 0xD0, 148},      {XK_Left, 0xCB, 149},   {XK_Right, 0xCD, 150},
        {XK_z, 0x2C, 'z'},         {XK_x, 0x2D, 'x'},         {XK_c, 0x2E, 'c'},      {XK_space, 0x39, 32},
        {XK_Tab, 0x0F, 169},       {XK_KP_Insert, 0x52, 151}, {XK_Control_L, 0x1D, 174},
        {XK_Control_R, 0x9D, 175}, {XK_Shift_L, 0x2A, 172},   {XK_Shift_R, 0x36, 173},
    };
    for (const Case& c : cases) {
        gSeen.clear();
        Key(c.symbol, true);
        Key(c.symbol, false);
        // Pressing and releasing the key must give exactly two events, down then up, and both
        // carry the same codes.
        ASSERT_TRUE(PumpUntil([&] { return CountOf(SKEL_EVENT_KEY_UP) == 1; })) << XKeysymToString(c.symbol);
        ASSERT_EQ(gSeen.size(), 2u) << XKeysymToString(c.symbol);
        EXPECT_EQ(gSeen[0].event, SKEL_EVENT_KEY_DOWN);
        for (const Seen& s : gSeen) {
            EXPECT_EQ(s.key.scanCode, c.scan) << XKeysymToString(c.symbol);
            EXPECT_EQ(s.key.keyCode, c.keyCode) << XKeysymToString(c.symbol);
        }
    }
}

TEST_F(DisplayWindowTest, KeysWithAltHeldAreSystemKeys) {
    Key(XK_x, true);
    Key(XK_x, false);
    // Taken before Alt goes down: in a display reopened by the same process
    // the toolkit was seen to drop a release that shared its pump with an
    // Alt press.
    ASSERT_TRUE(PumpUntil([&] { return CountOf(SKEL_EVENT_KEY_UP) == 1; }));
    Key(XK_Alt_L, true);
    Key(XK_x, true);
    Key(XK_x, false);
    Key(XK_Alt_L, false);
    // Three key-ups in all: the first x, the x held with Alt, and Alt itself.
    ASSERT_TRUE(PumpUntil([&] { return CountOf(SKEL_EVENT_KEY_UP) == 3; }));
    // While Alt is held every key message becomes a system message, the Alt press included; after
    // the Alt release no plain key message follows.
    const std::vector<std::pair<UINT, unsigned>> expected = {
        {WM_KEYDOWN, 0x2D},    {WM_KEYUP, 0x2D},    {WM_SYSKEYDOWN, 0x38},
        {WM_SYSKEYDOWN, 0x2D}, {WM_SYSKEYUP, 0x2D}, {WM_SYSKEYUP, 0x38}};
    EXPECT_EQ(KeyMessages(), expected);
}

TEST_F(DisplayWindowTest, ButtonsCarryTheModifiersAndTheWheelItsDirection) {
    // The pointer is set first, so both button-down records carry (40, 30).
    MoveTo(40, 30);
    Key(XK_Shift_L, true);
    Button(Button1, true);
    Button(Button1, false);
    Key(XK_Shift_L, false);
    Key(XK_Control_L, true);
    Button(Button3, true);
    Button(Button3, false);
    Key(XK_Control_L, false);
    // The right button's release is the last event sent, so waiting for it lets everything before
    // it arrive.
    ASSERT_TRUE(PumpUntil([&] { return CountOf(SKEL_EVENT_RIGHT_BUTTON_UP) == 1; }));
    std::vector<SkelMouseRecord> downs;
    for (const Seen& s : gSeen) {
        if (s.event == SKEL_EVENT_LEFT_BUTTON_DOWN || s.event == SKEL_EVENT_RIGHT_BUTTON_DOWN) downs.push_back(s.mouse);
    }
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].x, 40.0f);
    EXPECT_EQ(downs[0].y, 30.0f);
    EXPECT_EQ(downs[0].shift, 1);
    EXPECT_EQ(downs[0].control, 0);
    EXPECT_EQ(downs[1].shift, 0);
    EXPECT_EQ(downs[1].control, 1);
    gSeen.clear();
    Button(Button4, true);  // the wheel turned away from the user
    Button(Button4, false);
    Button(Button5, true);
    Button(Button5, false);
    ASSERT_TRUE(PumpUntil([&] { return CountOf(SKEL_EVENT_MOUSE_WHEEL) == 2; }));
    std::vector<std::int32_t> forward;
    for (const Seen& s : gSeen) {
        if (s.event == SKEL_EVENT_MOUSE_WHEEL) forward.push_back(s.wheelForward);
    }
    // Button 4 is reported as forward 1 and button 5 as 0.
    EXPECT_EQ(forward, (std::vector<std::int32_t>{1, 0}));
}

TEST_F(DisplayWindowTest, HeldKeysDriveTheInputState) {
    CInput* input = CInput::GetInstance();
    Key(XK_Up, true);
    Key(XK_Shift_R, true);
    // Up held gives forward 1, and right Shift held gives run 1.
    ASSERT_TRUE(PumpUntil([&] { return input->m_Forward == 1.0f && input->m_Run == 1; }));
    Key(XK_Down, true);
    // Down goes down before Up comes up, so after Up's release forward is -1 while Down is still
    // held.
    Key(XK_Up, false);
    ASSERT_TRUE(PumpUntil([&] { return CountOf(SKEL_EVENT_KEY_UP) == 1; }));
    EXPECT_EQ(input->m_Forward, -1.0f);
    Key(XK_Down, false);
    Key(XK_Shift_R, false);
    ASSERT_TRUE(PumpUntil([&] { return input->m_Forward == 0.0f && input->m_Run == 0; }));
}

TEST_F(DisplayWindowTest, RealPointerMovesAndClicksReachTheWindowMouse) {
    CInput* input = CInput::GetInstance();
    input->m_MouseMode = 1;
    MoveTo(20, 30);
    MoveTo(50, 40);
    // Only the final position is checked, since the two moves may arrive as one event.
    ASSERT_TRUE(PumpUntil([&] { return CountOf(SKEL_EVENT_MOUSE_MOVE) >= 1 && input->m_PointerX == 50.0f; }));
    EXPECT_EQ(input->m_PointerY, 40.0f);
    Button(Button1, true);
    ASSERT_TRUE(PumpUntil([&] { return input->m_LeftButton == 1; }));
    Button(Button1, false);
    Button(Button3, true);
    ASSERT_TRUE(PumpUntil([&] { return input->m_LeftButton == 0 && input->m_RightButton == 1; }));
    Button(Button3, false);
    ASSERT_TRUE(PumpUntil([&] { return input->m_RightButton == 0; }));
}

TEST_F(DisplayWindowTest, RealPointerMotionAndButtonsReachTheDirectInputMouse) {
    CInput* input = CInput::GetInstance();
    input->SetView(&gView);
    input->m_MouseDevice = new CMouseDevice();
    ASSERT_TRUE(input->m_MouseDevice->Create());
    // Creating the device hides the cursor, which leaves the display counter at -1.
    EXPECT_EQ(qfwin32::CursorDisplayCounter(), -1);
    // The device holds the pointer: only relative motion counts.
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_TRUE);
    input->Update(0.02f);
    input->m_PointerX = input->m_PointerY = 60.0f;
    XTestFakeRelativeMotionEvent(x_, 23, -9, CurrentTime);
    XSync(x_, False);
    float dx = 0, dy = 0;
    // The deltas are summed over Updates because the motion may be read in several parts.
    ASSERT_TRUE(PumpUntil([&] {
        input->Update(0.02f);
        dx += input->m_DeltaX;
        dy += input->m_DeltaY;
        return dx == 23.0f && dy == -9.0f;
    })) << dx << ", " << dy;
    // From 60, the pointer moved 46 right and 18 up: twice the 23 and -9 of the relative motion.
    EXPECT_EQ(input->m_PointerX, 106.0f);
    EXPECT_EQ(input->m_PointerY, 42.0f);
    Button(Button1, true);
    ASSERT_TRUE(PumpUntil([&] {
        input->Update(0.02f);
        return input->m_LeftButton == 1;
    }));
    Button(Button1, false);
    ASSERT_TRUE(PumpUntil([&] {
        input->Update(0.02f);
        return input->m_LeftButton == 0;
    }));
    // Window mouse events are not the input's while DirectInput is active.
    EXPECT_EQ(input->m_PointerX, 106.0f);
    input->ReleaseDevice();
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE) << "the released device still holds the pointer";
}

TEST_F(DisplayWindowTest, WithoutTheFocusTheDirectInputMouseReadsNothingUntilItIsBack) {
    CInput* input = CInput::GetInstance();
    input->SetView(&gView);
    input->m_MouseDevice = new CMouseDevice();
    ASSERT_TRUE(input->m_MouseDevice->Create());
    // Focus is taken away from every window, and the wait lasts until the shell sees no focus
    // window and is inactive.
    XSetInputFocus(x_, None, RevertToNone, CurrentTime);
    XSync(x_, False);
    ASSERT_TRUE(PumpUntil([&] { return qfwin32::FocusWindow() == nullptr && !gSkel.active; }));
    XTestFakeRelativeMotionEvent(x_, 5, 5, CurrentTime);
    XSync(x_, False);
    float dx = 0;
    // For 100 ms of pumping and updating no motion may reach the device while the focus is gone.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < end) {
        PumpUntil([] { return true; });
        input->Update(0.02f);
        dx += input->m_DeltaX;
    }
    EXPECT_EQ(dx, 0.0f);
    XSetInputFocus(x_, qfwin32::ScreenNativeWindow(window_), RevertToParent, CurrentTime);
    XSync(x_, False);
    ASSERT_TRUE(PumpUntil([&] { return qfwin32::FocusWindow() == window_ && gSkel.active; }));
    input->Update(0.02f);  // acquired again
    XTestFakeRelativeMotionEvent(x_, 5, 0, CurrentTime);
    XSync(x_, False);
    dx = 0;
    // After the focus returns, one 5-unit motion must show up in full as delta.
    EXPECT_TRUE(PumpUntil([&] {
        input->Update(0.02f);
        dx += input->m_DeltaX;
        return dx == 5.0f;
    })) << dx;
}

TEST_F(DisplayWindowTest, CentringTheCursorMovesTheDisplaysPointer) {
    CInput* input = CInput::GetInstance();
    input->SetView(&gView);
    input->m_MouseMode = 1;
    gAppActive = true;
    input->CenterCursor();
    gAppActive = false;
    ASSERT_TRUE(PumpUntil([&] {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        XQueryPointer(x_, native_, &root, &child, &rootX, &rootY, &x, &y, &mask);
        // The pointer must stand at the raster centre of gView, (80, 60) in window coordinates.
        return x == kWidth / 2 && y == kHeight / 2;
    }));
}

TEST_F(DisplayWindowTest, AResizedWindowResizesTheShellAndShowsFramesScaled) {
    // The resize goes straight through the X server, with no window manager involved.
    XResizeWindow(x_, native_, 200, 150);
    XSync(x_, False);
    // HandleAppEvent below records each resize the shell passes to the application.
    ASSERT_TRUE(PumpUntil([&] { return !gResized.empty() && gResized.back().width == 200; }));
    EXPECT_EQ(gResized.back().height, 150);
    RECT client{};
    GetClientRect(window_, &client);
    EXPECT_EQ(client.right - client.left, 200);
    EXPECT_EQ(client.bottom - client.top, 150);
    // A frame of the old size fills the new client area.
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(kWidth) * kHeight, 0xFF204080u);
    // A 160 by 120 frame is shown in the 200 by 150 window. The far corner and the origin must
    // both take its colour, so the frame covers the whole client area.
    qfwin32::ScreenShowFrame(window_, frame.data(), kWidth, kHeight);
    XImage* image = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        // The previous image is freed on each retry, and the last one is kept for the check after
        // the loop.
        if (image != nullptr) XDestroyImage(image);
        image = XGetImage(x_, qfwin32::ScreenNativeWindow(window_), 0, 0, 200, 150, AllPlanes, ZPixmap);
        return image != nullptr && (XGetPixel(image, 199, 149) & 0xFFFFFFu) == 0x204080u;
    }));
    EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFFu, 0x204080u);
    XDestroyImage(image);
}

TEST_F(DisplayWindowTest, TheCloseButtonEndsTheMessageLoop) {
    // What a window manager sends when the close button is pressed.
    XEvent close{};
    // A ClientMessage of type WM_PROTOCOLS carrying WM_DELETE_WINDOW, the close protocol X window
    // managers use.
    close.xclient.type = ClientMessage;
    close.xclient.window = native_;
    close.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, native_, False, NoEventMask, &close);
    XSync(x_, False);
    bool quit = false;
    const auto end = std::chrono::steady_clock::now() + kPatience;
    MSG message{};
    // A loop of its own stops at WM_QUIT; PumpUntil would only record WM_QUIT without telling the
    // test it came.
    while (!quit && std::chrono::steady_clock::now() < end) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) quit = true;
            else DispatchMessageA(&message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(quit) << "no WM_QUIT after the close request";
}

// The display's start and the window made on it, without the fixture's
// window.
class DisplayStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (the test command runs these under Xvfb)";
        // No window and no video left by an earlier test.
        qfwin32::ScreenCloseAll();
        // Video must be down here, so the tests can see which calls start and stop it.
        ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = CountCreation;
        windowClass.lpszClassName = "QfDisplayStartTest";
        windowClass.hInstance = qfwin32::ProgramInstance();
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        // The counters are static because CountCreation is a plain window procedure with no
        // fixture instance; they are zeroed for each test.
        created_ = destroyed_ = 0;
    }

    void TearDown() override {
        // The default window maker comes back and the screen is disabled, so a refusing maker
        // never outlives its test.
        qfwin32::ScreenSetWindowMaker(nullptr);
        qfwin32::ScreenEnable(false);
        qfwin32::MessagesReset();
        qfwin32::WindowDestroyAll();
    }

    // A window made on the enabled screen, which is disabled again after
    // (which stops a video no window uses); `videoLeft`, when given, learns
    // whether the window's making left the video started.
    static HWND Make(bool* videoLeft = nullptr) {
        qfwin32::ScreenEnable(true);
        HWND window = CreateWindowA("QfDisplayStartTest", "Skirmhold display start test", 0, 0, 0, kWidth, kHeight,
                                    nullptr, nullptr, qfwin32::ProgramInstance(), nullptr);
        // Read before ScreenEnable(false), which would stop a video that no window uses.
        if (videoLeft != nullptr) *videoLeft = SDL_WasInit(SDL_INIT_VIDEO) != 0;
        qfwin32::ScreenEnable(false);
        return window;
    }

    static LRESULT CountCreation(HWND, UINT message, WPARAM, LPARAM) {
        // Counts WM_CREATE and WM_DESTROY for every window of this class, made or refused.
        if (message == WM_CREATE) ++created_;
        if (message == WM_DESTROY) ++destroyed_;
        return 0;
    }

    static int created_;
    static int destroyed_;
};
int DisplayStartTest::created_ = 0;
int DisplayStartTest::destroyed_ = 0;

// The window library's window creation failing with a reason of its own.
SDL_Window* RefuseWindow(const char*, int, int, int, int, Uint32) {
    // The error set here is the text ScreenOpenFailure reports after the refusal.
    SDL_SetError("the test refuses the window");
    return nullptr;
}

TEST_F(DisplayStartTest, TheWindowOpensOnTheVideoTheCheckStarted) {
    // The check's start is not undone before the window: a second start,
    // which a busy server can refuse, is never needed.
    ASSERT_TRUE(qfwin32::ScreenAvailable());
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the video stopped after the check";
    HWND window = Make();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(qfwin32::ScreenIsOpen(window));
    // After a successful open the failure text is empty.
    EXPECT_STREQ(qfwin32::ScreenOpenFailure(), "");
    // The video stops once no window needs it: the last one closed, or,
    // after a check that no window followed, ScreenCloseAll or the screen
    // disabled.
    DestroyWindow(window);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    ASSERT_TRUE(qfwin32::ScreenAvailable());
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    qfwin32::ScreenCloseAll();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    ASSERT_TRUE(qfwin32::ScreenAvailable());
    qfwin32::ScreenEnable(false);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(DisplayStartTest, AWindowThatCannotBeShownIsNotMadeAndSaysWhy) {
    ASSERT_TRUE(qfwin32::ScreenAvailable());
    qfwin32::ScreenSetWindowMaker(RefuseWindow);
    bool videoLeft = true;
    EXPECT_EQ(Make(&videoLeft), nullptr);
    EXPECT_STREQ(qfwin32::ScreenOpenFailure(), "the test refuses the window");
    // Made, told of its end and gone: no window in the table or on the
    // display, and the video stopped by the refusal itself, the screen
    // still enabled.
    EXPECT_EQ(created_, 1);
    EXPECT_EQ(destroyed_, 1);
    EXPECT_EQ(qfwin32::MainWindow(), nullptr);
    EXPECT_FALSE(videoLeft) << "the refused window left the video started";
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    // The library's own creation back: the next window is made and shown,
    // and enabling the screen again forgets the old reason.
    qfwin32::ScreenSetWindowMaker(nullptr);
    // Enabling the screen again clears the stored failure text before any new window is made.
    qfwin32::ScreenEnable(true);
    EXPECT_STREQ(qfwin32::ScreenOpenFailure(), "");
    HWND window = Make();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(qfwin32::ScreenIsOpen(window));
}

}  // namespace

// Defined outside the anonymous namespace, matching the extern declaration near the top.
std::vector<SkelRectangle> gResized;

// Records only resize events that carry a rectangle, and answers not-handled for every event.
std::int32_t HandleAppEvent(std::int32_t event, void* data) {
    if (event == SKEL_EVENT_RESIZE && data != nullptr) gResized.push_back(*static_cast<SkelRectangle*>(data));
    return SKEL_RESULT_NOT_HANDLED;
}
