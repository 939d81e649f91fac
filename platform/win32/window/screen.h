// The on-screen window back end: a window of the window table can be shown
// on the display in a real window (SDL2 over X11 or Wayland). Its client
// area shows every frame the Direct3D 9 stand-in presents to it; the
// display's input comes back as the window messages a Windows window gets
// (keys as set-1 scan codes, client-pixel mouse positions, buttons, wheel,
// focus as WM_ACTIVATE, resize as WM_SIZE, the close button as WM_CLOSE)
// and, while the window has the focus, as relative mouse input for the
// DirectInput mouse (raw_mouse.h). The system cursor follows ShowCursor.
//
// Off by default: tests and headless runs never touch a display. A program
// enables it before it makes its main window.
#pragma once

#include <cstdint>

#include "platform/win32/win32_types.h"

namespace qfwin32 {

// Whether a display can be opened (false without one, from then on). Only
// the display servers ScreenDrivers names for the environment are tried. A
// yes leaves the display's video started for the window to open on, until
// no window needs it: the last one shown is closed, one cannot be shown,
// the screen is disabled or ScreenCloseAll is called with none shown.
bool ScreenAvailable();
// The display servers worth trying, as the window library's driver list
// ("x11,wayland", "x11", "wayland", or "" for none), given DISPLAY,
// WAYLAND_DISPLAY and XDG_RUNTIME_DIR (null or empty when unset): X11 when
// DISPLAY names a server; Wayland when WAYLAND_DISPLAY names a socket that
// can be found, by its whole path or in the runtime folder.
const char* ScreenDrivers(const char* display, const char* waylandDisplay, const char* runtimeDir);
// From now on top-level windows made by CreateWindowExA open on the screen;
// one that cannot is not made (CreateWindowExA answers null).
void ScreenEnable(bool on);
bool ScreenEnabled();

// Shows a window of the table on the display with its client size and
// title; false when the display or the window cannot be opened.
bool ScreenOpen(HWND window);
// Why the last window could not be shown, in one line with the window
// library's reason; empty once one was shown, and after ScreenEnable(true).
const char* ScreenOpenFailure();
// Nothing when the window is not shown.
void ScreenClose(HWND window);
void ScreenCloseAll();
bool ScreenIsOpen(HWND window);
// Shows a frame of 32-bit ARGB pixels, row by row, top first, scaled to the
// client area when the sizes differ.
void ScreenShowFrame(HWND window, const std::uint32_t* pixels, unsigned width, unsigned height);
// Turns the display's waiting events into window messages (and raw mouse
// input). Called by the message queue before it looks for messages.
void ScreenPump();
// The system cursor over our windows.
void ScreenShowCursor(bool visible);
// SetCursorPos over an on-screen window's client area (in the window
// table's screen coordinates) moves the display's pointer there too.
void ScreenWarpCursor(int screenX, int screenY);
// While a window's exclusive mouse device is acquired, the pointer is held
// by the window and only its relative motion is reported (as a mouse
// taken by DirectInput is); null lets it go.
void ScreenCaptureMouse(HWND window);
// The display's own handle of the window (the X11 window id; 0 elsewhere),
// for tests that look at the display directly.
unsigned long ScreenNativeWindow(HWND window);

// The set-1 scan code (plus 0x80 for extended keys) of a display scan code
// (SDL's, which follow the USB usage table); 0 for keys without one.
unsigned ScreenScanCodeToSet1(int scanCode);

}  // namespace qfwin32
