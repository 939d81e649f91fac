// The Win32 window calls the Direct3D 9 driver makes, over a table of
// windows kept in memory. Tests create windows and resize or minimise them
// through the hooks at the end; a visible window on screen comes later.
#pragma once

#include "platform/win32/win32_types.h"

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW                                                               \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_APPWINDOW 0x00040000L

#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL IsIconic(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
// Answers whether the window was visible before.
BOOL ShowWindow(HWND window, int command);
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
HMENU GetMenu(HWND window);
// Grows a client rectangle to the window rectangle of the given style.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);

namespace qfwin32 {

// Frame sizes the window table uses (a classic Windows look).
constexpr LONG kFrameThick = 4;   // WS_THICKFRAME
constexpr LONG kFrameDialog = 3;  // WS_DLGFRAME without a thick frame
constexpr LONG kFrameBorder = 1;  // WS_BORDER alone
constexpr LONG kClientEdge = 2;   // WS_EX_CLIENTEDGE
constexpr LONG kCaption = 19;     // WS_CAPTION
constexpr LONG kMenuBar = 19;     // a window with a menu

// Test hooks and the table itself. A window is created with its client
// size; the window rectangle follows from the style.
HWND WindowCreate(LONG x, LONG y, LONG clientWidth, LONG clientHeight,
                  DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE, DWORD exStyle = 0,
                  HMENU menu = nullptr);
void WindowDestroy(HWND window);
// The user drags the window to a new client size.
void WindowResizeClient(HWND window, LONG clientWidth, LONG clientHeight);
// The user minimises or restores the window.
void WindowMinimize(HWND window, bool minimized);
// Destroys every window (between tests).
void WindowDestroyAll();

}  // namespace qfwin32
