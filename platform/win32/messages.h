// Window classes, window procedures and the message queue of the stand-in.
// Windows live in the window table of window.h; a window made here also has
// a class, a title and a procedure. The queue is one in-process FIFO for the
// program's one thread. With a headless session (headless.h) the queue
// also pulls scripted input due at the current virtual time, and an empty
// queue counts frames and moves the virtual clock.
#pragma once

#include "platform/win32/win32_types.h"
#include "platform/win32/window/window.h"

struct QfWin32Cursor;
using HCURSOR = QfWin32Cursor*;
struct QfWin32Icon;
using HICON = QfWin32Icon*;
struct QfWin32Brush;
using HBRUSH = QfWin32Brush*;
using ATOM = WORD;

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MOUSEWHEEL 0x020A
#define WM_SIZING 0x0214
#define WM_DROPFILES 0x0233

#define WA_INACTIVE 0
#define WA_ACTIVE 1

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define CS_BYTEALIGNWINDOW 0x2000
#define CW_USEDEFAULT (static_cast<int>(0x80000000u))
#define WHEEL_DELTA 120

#define LOWORD(l) (static_cast<WORD>(static_cast<std::uintptr_t>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<std::uintptr_t>(l) >> 16) & 0xFFFF))
#define GET_X_LPARAM(l) (static_cast<int>(static_cast<short>(LOWORD(l))))
#define GET_Y_LPARAM(l) (static_cast<int>(static_cast<short>(HIWORD(l))))
#define GET_WHEEL_DELTA_WPARAM(w) (static_cast<short>(HIWORD(w)))
#define MAKELONG(lo, hi)                                                                 \
    (static_cast<LONG>((static_cast<DWORD>(static_cast<WORD>(lo))) |                      \
                       (static_cast<DWORD>(static_cast<WORD>(hi)) << 16)))
#define MAKELPARAM(lo, hi) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(lo, hi))))
#define MAKEWPARAM(lo, hi) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(lo, hi))))
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IDC_ARROW MAKEINTRESOURCEA(32512)

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

// Zero when the class name is empty or already registered (or when a test
// asked the next registration to fail).
ATOM RegisterClassA(const WNDCLASSA* windowClass);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
// Creates a window of a registered class and sends it WM_CREATE (a procedure
// answering -1 destroys it again: null). CW_USEDEFAULT places it at 0, 0;
// a default size, or a size that leaves no client area (or more than
// 32767 pixels), gives the
// configured client size (640 x 480 unless set). Without WS_VISIBLE the
// window starts hidden.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
HWND CreateWindowA(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                   int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY, then removes the window, its timers and its posted
// messages.
BOOL DestroyWindow(HWND window);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once (or a control's own handler).
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// Returns once a message is waiting. Headless, the virtual clock jumps to the
// next timer or scripted event; with nothing left to come the session ends
// (WM_CLOSE to the main window).
BOOL WaitMessage();
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, void* timerProc);
BOOL KillTimer(HWND window, UINT_PTR id);
BOOL UpdateWindow(HWND window);
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
int GetWindowTextA(HWND window, LPSTR text, int size);
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
// The pointer-sized window data: the procedure and the instance the window
// was made with (0 for other indexes and unknown windows).
LONG_PTR GetWindowLongPtrA(HWND window, int index);
HINSTANCE GetModuleHandleA(LPCSTR name);

namespace qfwin32 {

// The instance handle the stand-in gives the program.
HINSTANCE ProgramInstance();
// The last top-level window made by CreateWindowExA (null once that window
// is destroyed).
HWND MainWindow();
// The window's title, class name and procedure (empty / null when unknown).
const char* WindowTitle(HWND window);
const char* WindowClassName(HWND window);
WNDPROC WindowProcedure(HWND window);
// Whether a timer runs, and its period in milliseconds (0 without one).
UINT TimerPeriod(HWND window, UINT_PTR id);
// Messages waiting in the queue.
int QueuedMessageCount();
// The client size of windows made with a default or empty size.
void WindowSetDefaultClientSize(LONG width, LONG height);
// The next RegisterClassA answers 0.
void FailNextClassRegistration();
// A control record of a dialog answers SendMessageA itself.
using ControlHandler = LRESULT (*)(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
void ControlRegister(HWND control, ControlHandler handler);
void ControlUnregister(HWND control);
// Empties the queue, the timers, the classes and the window procedures and
// destroys the windows made here (between tests).
void MessagesReset();

}  // namespace qfwin32
