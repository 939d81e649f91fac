// Window classes, the windows made from them and their procedures.
#include <map>
#include <string>

#include "platform/win32/window/screen.h"
#include "platform/win32/window/window_messages_internal.h"

namespace {

// The class description is copied, and its lpszClassName is pointed at the owned name, so the
// caller's string need not outlive the registration. A map node does not move, so that pointer
// stays valid while the entry lives.
struct WindowClass {
    WNDCLASSA description;
    std::string name;
};

// The procedure is copied from the class when the window is made, so unregistering the class later
// does not change where its messages go.
struct ProcWindow {
    std::string className;
    std::string title;
    WNDPROC procedure;
    HINSTANCE instance;
    HWND parent;
};

// A handler in controls takes precedence over a window's procedure in SendMessageA. main is the
// last top-level window created and is cleared when that window is destroyed.
struct Tables {
    std::map<std::string, WindowClass> classes;
    std::map<HWND, ProcWindow> windows;
    std::map<HWND, qfwin32::ControlHandler> controls;
    HWND main = nullptr;
    bool failNextRegistration = false;
    SIZE defaultClient{640, 480};
};

Tables& State() {
    static Tables tables;
    return tables;
}

// The instance is a tag; nothing behind it is ever read.
QfWin32Instance* const kInstance = reinterpret_cast<QfWin32Instance*>(static_cast<std::uintptr_t>(0x400000));
// Like the instance, this is only compared and handed out, and LoadCursorA returns it for the
// arrow.
QfWin32Cursor* const kArrow = reinterpret_cast<QfWin32Cursor*>(static_cast<std::uintptr_t>(0x10003));

ProcWindow* Find(HWND window) {
    auto it = State().windows.find(window);
    return it == State().windows.end() ? nullptr : &it->second;
}

}  // namespace

// The forced failure is used up even when the description would have been refused anyway. Null, an
// empty name, no procedure or a name already taken all answer 0. Atoms count registrations held
// now: the first one gives 0xC001.
ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    Tables& t = State();
    if (t.failNextRegistration) {
        t.failNextRegistration = false;
        return 0;
    }
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        windowClass->lpszClassName[0] == '\0' || windowClass->lpfnWndProc == nullptr) {
        return 0;
    }
    const std::string name = windowClass->lpszClassName;
    if (t.classes.count(name) != 0) return 0;
    t.classes[name] = WindowClass{*windowClass, name};
    t.classes[name].description.lpszClassName = t.classes[name].name.c_str();
    return static_cast<ATOM>(0xC000 + t.classes.size());
}

// The instance is ignored, and windows already made from the class keep working.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    if (className == nullptr) return FALSE;
    return State().classes.erase(className) != 0 ? TRUE : FALSE;
}

// The name is compared as a pointer, so only the IDC_ARROW value itself matches.
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) { return name == IDC_ARROW ? kArrow : nullptr; }

// CW_USEDEFAULT for x or y becomes 0. The outer size has the frame taken off in 64 bits, so an
// extreme width cannot overflow. For example, 648 by 507 with WS_OVERLAPPEDWINDOW loses 8 by 27
// and leaves a 640 by 480 client, while a default size gives a client at or below zero and takes
// defaultClient.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID) {
    Tables& t = State();
    if (className == nullptr) return nullptr;
    auto cls = t.classes.find(className);
    if (cls == t.classes.end()) return nullptr;
    if (x == CW_USEDEFAULT) x = 0;
    if (y == CW_USEDEFAULT) y = 0;
    // The table keeps client sizes: take the frame of the style off again.
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, style, menu != nullptr, exStyle);
    const std::int64_t outerWidth = width == CW_USEDEFAULT ? 0 : width;
    const std::int64_t outerHeight = height == CW_USEDEFAULT ? 0 : height;
    std::int64_t clientWidth = outerWidth - (frame.right - frame.left);
    std::int64_t clientHeight = outerHeight - (frame.bottom - frame.top);
    // A default size, or one that leaves no client area, gets the
    // configured client size (there is no screen to size a window from).
    if (clientWidth <= 0 || clientWidth > 0x7FFF) clientWidth = t.defaultClient.cx;
    if (clientHeight <= 0 || clientHeight > 0x7FFF) clientHeight = t.defaultClient.cy;
    HWND window = qfwin32::WindowCreate(x, y, static_cast<LONG>(clientWidth),
                                        static_cast<LONG>(clientHeight), style,
                                        exStyle, menu);
    // The record must exist before WM_CREATE is sent, because SendMessageA finds the procedure
    // through it.
    t.windows[window] = ProcWindow{cls->first, windowName != nullptr ? windowName : "",
                                   cls->second.description.lpfnWndProc, instance, parent};
    if (parent == nullptr) t.main = window;
    // A procedure answering -1 to WM_CREATE refuses the window; DestroyWindow then sends it
    // WM_DESTROY.
    if (SendMessageA(window, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    // A window meant for the screen that cannot be shown there is not made:
    // the program learns it from the answer (and ScreenOpenFailure says
    // why) instead of running on behind a window nobody sees.
    if (parent == nullptr && qfwin32::ScreenEnabled() && !qfwin32::ScreenOpen(window)) {
        DestroyWindow(window);
        return nullptr;
    }
    return window;
}

HWND CreateWindowA(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                   int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    return CreateWindowExA(0, className, windowName, style, x, y, width, height, parent, menu,
                           instance, param);
}

// WM_DESTROY is sent while the record still exists so the procedure can still be reached. The
// queue is then told of the handle, and qfwin32::WindowDestroy removes the geometry record and any
// display window.
BOOL DestroyWindow(HWND window) {
    Tables& t = State();
    if (Find(window) == nullptr) return FALSE;
    SendMessageA(window, WM_DESTROY, 0, 0);
    qfwin32::QueueForgetWindow(window);
    t.windows.erase(window);
    if (t.main == window) t.main = nullptr;
    qfwin32::WindowDestroy(window);
    return TRUE;
}

// Every message is answered with 0.
LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

// The call is synchronous. A handle with neither a control handler nor a procedure answers 0.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Tables& t = State();
    auto control = t.controls.find(window);
    if (control != t.controls.end()) return control->second(window, message, wParam, lParam);
    ProcWindow* w = Find(window);
    if (w == nullptr || w->procedure == nullptr) return 0;
    return w->procedure(window, message, wParam, lParam);
}

// Only checks that the window exists; nothing is drawn.
BOOL UpdateWindow(HWND window) { return Find(window) != nullptr ? TRUE : FALSE; }

// A minimised window reports SW_SHOWMINIMIZED before WS_MAXIMIZE is looked at.
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    if (placement == nullptr || !IsWindow(window)) return FALSE;
    *placement = WINDOWPLACEMENT{};
    placement->length = sizeof(WINDOWPLACEMENT);
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    placement->showCmd = IsIconic(window)              ? SW_SHOWMINIMIZED
                         : (style & WS_MAXIMIZE) != 0 ? SW_SHOWMAXIMIZED
                                                      : SW_SHOWNORMAL;
    GetWindowRect(window, &placement->rcNormalPosition);
    return TRUE;
}

// The text is cut to size-1 characters and always ends with a terminator. For example, the title
// "Hello" with size 4 writes "Hel" and answers 3, and a size of 0 or less writes nothing.
int GetWindowTextA(HWND window, LPSTR text, int size) {
    ProcWindow* w = Find(window);
    if (w == nullptr || text == nullptr || size <= 0) return 0;
    const int n = static_cast<int>(w->title.size()) < size - 1 ? static_cast<int>(w->title.size())
                                                                : size - 1;
    w->title.copy(text, static_cast<std::size_t>(n));
    text[n] = '\0';
    return n;
}

// Only the procedure and the instance are answered; every other index gives 0.
LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    ProcWindow* w = Find(window);
    if (w == nullptr) return 0;
    if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(w->procedure);
    if (index == GWLP_HINSTANCE) return reinterpret_cast<LONG_PTR>(w->instance);
    return 0;
}

// The module name is ignored; every module is the one instance.
HINSTANCE GetModuleHandleA(LPCSTR) { return kInstance; }

namespace qfwin32 {

HINSTANCE ProgramInstance() { return kInstance; }

HWND MainWindow() { return State().main; }

// Gives an empty string for an unknown handle. The pointer stays valid while the window lives, and
// ScreenOpen takes the display window's title from it.
const char* WindowTitle(HWND window) {
    ProcWindow* w = Find(window);
    return w == nullptr ? "" : w->title.c_str();
}

const char* WindowClassName(HWND window) {
    ProcWindow* w = Find(window);
    return w == nullptr ? "" : w->className.c_str();
}

WNDPROC WindowProcedure(HWND window) {
    ProcWindow* w = Find(window);
    return w == nullptr ? nullptr : w->procedure;
}

// Sizes are clamped to at least 1 so that a default window always has a client area.
void WindowSetDefaultClientSize(LONG width, LONG height) {
    State().defaultClient = SIZE{width > 0 ? width : 1, height > 0 ? height : 1};
}

// One-shot: the next RegisterClassA call fails and clears the flag.
void FailNextClassRegistration() { State().failNextRegistration = true; }

// A second registration replaces the handler for the same handle.
void ControlRegister(HWND control, ControlHandler handler) { State().controls[control] = handler; }

void ControlUnregister(HWND control) { State().controls.erase(control); }

// qfwin32::WindowDestroy is called, not DestroyWindow, so no procedure gets WM_DESTROY. The loop
// only erases from the geometry table, so this table is safe to walk, and then every field,
// including the default size and the forced failure, goes back to its start value.
void MessagesReset() {
    Tables& t = State();
    for (const auto& [window, record] : t.windows) WindowDestroy(window);
    t = Tables{};
    QueueReset();
}

}  // namespace qfwin32
