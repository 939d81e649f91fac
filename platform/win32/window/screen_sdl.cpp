#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/win32/window/cursor.h"
#include "platform/win32/input_script.h"
#include "platform/win32/messages.h"
#include "platform/win32/window/raw_mouse.h"
#include "platform/win32/window/screen.h"
#include "platform/win32/window/screen_internal.h"
#include "platform/win32/window/screen_test_hooks.h"

namespace qfwin32 {
namespace {

struct ScreenState {
    bool enabled = false;
    int available = -1;  // -1 not tried yet
    bool videoStarted = false;
    std::string failure;  // why the last window could not be shown
    ScreenWindowMaker makeWindow = SDL_CreateWindow;
    bool cursorVisible = true;
    std::map<HWND, SDL_Window*> windows;
    // Modifiers and buttons as of the event being turned into a message. The
    // toolkit's own state is already that of the last event waiting, so a
    // Shift released right after a click would lose the click its MK_SHIFT.
    Uint16 modifiers = KMOD_NONE;
    Uint32 buttons = 0;
};

ScreenState& State() {
    static ScreenState state;
    return state;
}

// False with the reason in the state's failure.
bool StartVideo() {
    ScreenState& s = State();
    if (s.videoStarted) return true;
    // The program's own loop handles closing; Ctrl+C stays the shell's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Frames are copied straight into the window: a renderer behind the
    // window surface would only add a GPU context (and remake the window).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A click that gives the window the focus is a click too, as on Windows.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Only a display server is a screen: no fall-back to a driver that draws
    // off screen or on the console. Only the servers the environment names
    // are tried, so that a missing one is ours to report, not a library's
    // line on the error output.
    const char* drivers = ScreenDrivers(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                        std::getenv("XDG_RUNTIME_DIR"));
    if (drivers[0] == '\0') {
        s.failure = "no display server is named (DISPLAY, WAYLAND_DISPLAY)";
        return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        s.failure = SDL_GetError();
        return false;
    }
    // With DISPLAY naming no server SDL falls back to a driver that shows
    // nothing (off screen, the console's frame buffer): only a display
    // server is a screen a user looks at.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        s.failure = std::string("no display server answered (the video driver is ") +
                    (driver != nullptr ? driver : "none") + ")";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (SDL_WasInit(0) == 0) SDL_Quit();
        return false;
    }
    s.videoStarted = true;
    return true;
}

void StopVideoWhenUnused() {
    ScreenState& s = State();
    if (!s.videoStarted || !s.windows.empty()) return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last subsystem gone: SDL's own connections (the session bus) go too.
    if (SDL_WasInit(0) == 0) SDL_Quit();
    s.videoStarted = false;
}

HWND FromSdl(Uint32 id) {
    for (const auto& [window, shown] : State().windows) {
        if (SDL_GetWindowID(shown) == id) return window;
    }
    return nullptr;
}

WPARAM MouseKeys() {
    const ScreenState& s = State();
    WPARAM keys = 0;
    if (s.modifiers & KMOD_SHIFT) keys |= MK_SHIFT;
    if (s.modifiers & KMOD_CTRL) keys |= MK_CONTROL;
    if (s.buttons & SDL_BUTTON_LMASK) keys |= MK_LBUTTON;
    if (s.buttons & SDL_BUTTON_RMASK) keys |= MK_RBUTTON;
    return keys;
}

void OnWindowEvent(HWND window, const SDL_WindowEvent& e) {
    switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // Keys held while the focus was elsewhere.
        State().modifiers = static_cast<Uint16>(SDL_GetModState());
        FocusSetWindow(window);
        PostMessageA(window, WM_ACTIVATE, WA_ACTIVE, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (FocusWindow() == window) FocusSetWindow(nullptr);
        PostMessageA(window, WM_ACTIVATE, WA_INACTIVE, 0);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        WindowResizeClient(window, e.data1, e.data2);
        PostMessageA(window, WM_SIZE, 0, MAKELPARAM(e.data1, e.data2));
        break;
    case SDL_WINDOWEVENT_CLOSE: PostMessageA(window, WM_CLOSE, 0, 0); break;
    default: break;
    }
}

void OnKey(HWND window, const SDL_KeyboardEvent& e) {
    State().modifiers = e.keysym.mod;
    const unsigned scan = ScreenScanCodeToSet1(e.keysym.scancode);
    if (scan == 0) return;
    const bool release = e.type == SDL_KEYUP;
    // Keys with Alt held (and F10) are system keys.
    const bool system = (e.keysym.mod & KMOD_ALT) != 0 || e.keysym.scancode == SDL_SCANCODE_F10 ||
                        e.keysym.scancode == SDL_SCANCODE_LALT || e.keysym.scancode == SDL_SCANCODE_RALT;
    const UINT message = system ? (release ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (release ? WM_KEYUP : WM_KEYDOWN);
    PostMessageA(window, message, 0, KeyMessageLParam(scan, release, e.repeat != 0));
}

void OnButton(HWND window, const SDL_MouseButtonEvent& e) {
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    if (down) State().buttons |= SDL_BUTTON(e.button);
    else State().buttons &= ~SDL_BUTTON(e.button);
    const int button = e.button == SDL_BUTTON_LEFT ? 0 : e.button == SDL_BUTTON_RIGHT ? 1
                                                     : e.button == SDL_BUTTON_MIDDLE ? 2 : -1;
    if (button < 0) return;
    if (FocusWindow() == window) RawMouseButton(button, down);
    if (button == 2) return;
    const UINT message = button == 0 ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP) : (down ? WM_RBUTTONDOWN : WM_RBUTTONUP);
    PostMessageA(window, message, MouseKeys(), MAKELPARAM(e.x, e.y));
}

}  // namespace

const char* ScreenDrivers(const char* display, const char* waylandDisplay, const char* runtimeDir) {
    const bool x11 = display != nullptr && display[0] != '\0';
    // A Wayland socket is found in the runtime folder unless it is named by
    // its whole path; without either the connection is not even tried (the
    // Wayland library would print its own complaint).
    const bool wayland = waylandDisplay != nullptr && waylandDisplay[0] != '\0' &&
                         (waylandDisplay[0] == '/' || (runtimeDir != nullptr && runtimeDir[0] != '\0'));
    return x11 && wayland ? "x11,wayland" : x11 ? "x11" : wayland ? "wayland" : "";
}

bool ScreenAvailable() {
    ScreenState& s = State();
    // The video a yes started stays started for the window, so that the
    // display that answered is the one the window opens on: a second start
    // can fail where the first did not (a busy server).
    if (s.videoStarted) return true;
    if (s.available != 0) s.available = StartVideo() ? 1 : 0;
    return s.available == 1;
}

void ScreenEnable(bool on) {
    ScreenState& s = State();
    s.enabled = on;
    if (on) s.failure.clear();
    else StopVideoWhenUnused();
}

bool ScreenEnabled() { return State().enabled; }

bool ScreenOpen(HWND window) {
    ScreenState& s = State();
    if (s.windows.count(window) != 0) return true;
    RECT client{};
    if (!GetClientRect(window, &client)) {
        s.failure = "no such window";
        return false;
    }
    if (!StartVideo()) return false;
    const char* title = WindowTitle(window);
    SDL_Window* shown = s.makeWindow(title != nullptr ? title : "", SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, client.right - client.left,
                                     client.bottom - client.top, SDL_WINDOW_RESIZABLE);
    if (shown == nullptr) {
        // Kept before the video stops, which may leave a reason of its own.
        const char* reason = SDL_GetError();
        s.failure = reason != nullptr && reason[0] != '\0' ? reason : "no reason given";
        StopVideoWhenUnused();
        return false;
    }
    s.failure.clear();
    s.windows[window] = shown;
    // No input is ours until the display gives the window the focus.
    FocusSetWindow(nullptr);
    SDL_ShowCursor(s.cursorVisible ? SDL_ENABLE : SDL_DISABLE);
    return true;
}

void ScreenClose(HWND window) {
    ScreenState& s = State();
    auto it = s.windows.find(window);
    if (it == s.windows.end()) return;
    SDL_DestroyWindow(it->second);
    s.windows.erase(it);
    if (s.windows.empty()) FocusReset();
    StopVideoWhenUnused();
}

void ScreenCloseAll() {
    while (!State().windows.empty()) ScreenClose(State().windows.begin()->first);
    // The video an availability check started, when no window came.
    StopVideoWhenUnused();
}

const char* ScreenOpenFailure() { return State().failure.c_str(); }

void ScreenSetWindowMaker(ScreenWindowMaker maker) {
    State().makeWindow = maker != nullptr ? maker : SDL_CreateWindow;
}

bool ScreenIsOpen(HWND window) { return State().windows.count(window) != 0; }

SDL_Window* ScreenSdlWindow(HWND window) {
    auto it = State().windows.find(window);
    return it == State().windows.end() ? nullptr : it->second;
}

void ScreenShowFrame(HWND window, const std::uint32_t* pixels, unsigned width, unsigned height) {
    SDL_Window* shown = ScreenSdlWindow(window);
    if (shown == nullptr || pixels == nullptr || width == 0 || height == 0) return;
    SDL_Surface* target = SDL_GetWindowSurface(shown);
    if (target == nullptr) return;
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(pixels),
                                                            static_cast<int>(width), static_cast<int>(height),
                                                            32, static_cast<int>(width * 4),
                                                            SDL_PIXELFORMAT_ARGB8888);
    if (frame == nullptr) return;
    SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
    if (target->w == static_cast<int>(width) && target->h == static_cast<int>(height)) {
        SDL_BlitSurface(frame, nullptr, target, nullptr);
    } else {
        SDL_BlitScaled(frame, nullptr, target, nullptr);
    }
    SDL_FreeSurface(frame);
    SDL_UpdateWindowSurface(shown);
}

void ScreenPump() {
    ScreenState& s = State();
    if (s.windows.empty()) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_WINDOWEVENT:
            if (HWND window = FromSdl(e.window.windowID)) OnWindowEvent(window, e.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (HWND window = FromSdl(e.key.windowID)) OnKey(window, e.key);
            break;
        case SDL_MOUSEMOTION:
            if (HWND window = FromSdl(e.motion.windowID)) {
                s.buttons = e.motion.state;
                if (FocusWindow() == window) RawMouseMotion(e.motion.xrel, e.motion.yrel);
                PostMessageA(window, WM_MOUSEMOVE, MouseKeys(), MAKELPARAM(e.motion.x, e.motion.y));
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (HWND window = FromSdl(e.button.windowID)) OnButton(window, e.button);
            break;
        case SDL_MOUSEWHEEL:
            if (HWND window = FromSdl(e.wheel.windowID)) {
                PostMessageA(window, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(), e.wheel.y * WHEEL_DELTA), 0);
            }
            break;
        default: break;
        }
    }
}

void ScreenWarpCursor(int screenX, int screenY) {
    for (const auto& [window, shown] : State().windows) {
        POINT origin{0, 0};
        RECT client{};
        if (!ClientToScreen(window, &origin) || !GetClientRect(window, &client)) continue;
        const int x = screenX - origin.x;
        const int y = screenY - origin.y;
        if (x < 0 || y < 0 || x >= client.right || y >= client.bottom) continue;
        SDL_WarpMouseInWindow(shown, x, y);
        return;
    }
}

void ScreenCaptureMouse(HWND window) {
    ScreenState& s = State();
    if (!s.videoStarted) return;
    SDL_SetRelativeMouseMode(ScreenSdlWindow(window) != nullptr ? SDL_TRUE : SDL_FALSE);
}

void ScreenShowCursor(bool visible) {
    ScreenState& s = State();
    s.cursorVisible = visible;
    if (s.videoStarted) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace qfwin32
