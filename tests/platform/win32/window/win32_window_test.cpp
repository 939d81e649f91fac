/*
 * Drives windows made by qfwin32::WindowCreate through the Win32 geometry and state calls. It
 * checks that window and client rectangles agree with AdjustWindowRectEx for several styles, that
 * SetWindowPos with SWP_NOMOVE only resizes, and that minimising empties the client area until a
 * restore. It also checks that style edits, WindowResizeClient and WindowDestroy show up in what
 * the Win32 calls report. TearDown destroys every window, so no test sees another test's windows.
 */
#include "platform/win32/window/window.h"

#include <gtest/gtest.h>

namespace {

// Width and height come from the edges, so an empty rectangle, such as a minimised client area,
// gives 0 for both.
LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

class Win32Window : public ::testing::Test {
protected:
    // Runs after each test so that windows created by one test do not linger into the next.
    void TearDown() override { qfwin32::WindowDestroyAll(); }
};

TEST_F(Win32Window, ClientAndWindowRectanglesFollowTheStyle) {
    struct Case {
        DWORD style;
        DWORD exStyle;
        bool menu;
    };
    const Case cases[] = {
        {WS_OVERLAPPEDWINDOW, 0, false},
        {WS_OVERLAPPEDWINDOW, WS_EX_CLIENTEDGE, true},
        {WS_POPUP, 0, false},
        {WS_POPUPWINDOW | WS_CAPTION, 0, false},
        {WS_CAPTION | WS_SYSMENU, 0, true},
    };
    for (const Case& c : cases) {
        // Any non-null handle works here: the frame size depends only on whether GetMenu returns
        // non-null, which decides if a menu bar's height is added.
        HMENU menu = c.menu ? reinterpret_cast<HMENU>(0x10) : nullptr;
        HWND w = qfwin32::WindowCreate(10, 20, 640, 480, c.style, c.exStyle, menu);
        RECT client, window;
        ASSERT_TRUE(GetClientRect(w, &client));
        ASSERT_TRUE(GetWindowRect(w, &window));
        EXPECT_EQ(client.left, 0);
        EXPECT_EQ(Width(client), 640);
        EXPECT_EQ(Height(client), 480);
        // The position given to WindowCreate is the outer window's corner, while 640 by 480 is the
        // client size, so the frame grows outward around the client.
        EXPECT_EQ(window.left, 10);
        EXPECT_EQ(window.top, 20);
        // AdjustWindowRectEx turns the client size into the window size.
        RECT adjusted{0, 0, 640, 480};
        // Style and extended style are read back from the window, not taken from the case, so the
        // values the window stored are checked too.
        AdjustWindowRectEx(&adjusted, static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)),
                           GetMenu(w) != nullptr, static_cast<DWORD>(GetWindowLongA(w, GWL_EXSTYLE)));
        EXPECT_EQ(Width(adjusted), Width(window));
        EXPECT_EQ(Height(adjusted), Height(window));
    }
    RECT popup{0, 0, 100, 50};
    AdjustWindowRectEx(&popup, WS_POPUP, FALSE, 0);
    EXPECT_EQ(Width(popup), 100);  // a popup has no frame
}

TEST_F(Win32Window, SetWindowPosResizesWithoutMoving) {
    HWND w = qfwin32::WindowCreate(5, 6, 320, 200);
    RECT r{0, 0, 800, 600};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    // The 99,99 position must be ignored because of SWP_NOMOVE. The size passed is the outer size
    // for an 800 by 600 client, so the client must come back at exactly that size.
    ASSERT_TRUE(SetWindowPos(w, nullptr, 99, 99, Width(r), Height(r), SWP_NOZORDER | SWP_NOMOVE));
    RECT client, window;
    GetClientRect(w, &client);
    GetWindowRect(w, &window);
    EXPECT_EQ(Width(client), 800);
    EXPECT_EQ(Height(client), 600);
    EXPECT_EQ(window.left, 5);
    EXPECT_EQ(window.top, 6);
}

TEST_F(Win32Window, MinimiseAndRestore) {
    HWND w = qfwin32::WindowCreate(0, 0, 640, 480);
    qfwin32::WindowMinimize(w, true);
    EXPECT_TRUE(IsIconic(w));
    EXPECT_TRUE(GetWindowLongA(w, GWL_STYLE) & WS_MINIMIZE);
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(Width(client), 0);
    EXPECT_EQ(Height(client), 0);
    EXPECT_TRUE(ShowWindow(w, SW_RESTORE));
    EXPECT_FALSE(IsIconic(w));
    GetClientRect(w, &client);
    EXPECT_EQ(Width(client), 640);
    EXPECT_TRUE(ShowWindow(w, SW_HIDE));  // was visible
    EXPECT_FALSE(IsWindowVisible(w));
    // ShowWindow returns the earlier visibility, so hiding a window that is already hidden returns
    // false.
    EXPECT_FALSE(ShowWindow(w, SW_HIDE));
}

TEST_F(Win32Window, StylesAndResizeHook) {
    HWND w = qfwin32::WindowCreate(0, 0, 300, 200, WS_OVERLAPPEDWINDOW | WS_MAXIMIZE);
    const LONG style = GetWindowLongA(w, GWL_STYLE);
    // SetWindowLongA returns the previous style, so it must equal the value read just before.
    EXPECT_EQ(SetWindowLongA(w, GWL_STYLE, style & ~WS_MAXIMIZE), style);
    EXPECT_FALSE(GetWindowLongA(w, GWL_STYLE) & WS_MAXIMIZE);
    // WindowResizeClient takes the client size directly, whereas SetWindowPos takes the outer
    // size.
    qfwin32::WindowResizeClient(w, 123, 45);
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(Width(client), 123);
    EXPECT_EQ(Height(client), 45);
    qfwin32::WindowDestroy(w);
    // After WindowDestroy the handle is invalid, and GetClientRect fails instead of reporting the
    // old rectangle.
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(GetClientRect(w, &client));
}

}  // namespace
