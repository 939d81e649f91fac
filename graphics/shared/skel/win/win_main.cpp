// The program's entry: start-up, the message pump and shut-down.
#include <cstdlib>

#include "graphics/shared/skel/win/skeleton_state.h"
#include "platform/win32/process.h"

namespace {

constexpr char kClassName[] = "QfAppClass";

bool RegisterWindowClass(HINSTANCE instance) {
    WNDCLASSA windowClass{};
    windowClass.style = CS_BYTEALIGNWINDOW;
    windowClass.lpfnWndProc = SkelWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    return RegisterClassA(&windowClass) != 0;
}

HWND CreateMainWindow(HINSTANCE instance) {
    RECT rect{0, 0, gSkel.clientWidth, gSkel.clientHeight};
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND window = CreateWindowA(kClassName, gSkel.title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, rect.right - rect.left, rect.bottom - rect.top,
                                nullptr, nullptr, instance, nullptr);
    gSkel.window.window = window;
    gSkel.window.instance = instance;
    return window;
}

// What start-up holds until the end of WinMain, released in one place both
// by WinMain's own ends and by an exit from inside an event (the
// application ends the process when the engine cannot start).
struct StartUp {
    HINSTANCE instance = nullptr;
    char** arguments = nullptr;
    bool classRegistered = false;
    bool platformStarted = false;
};
StartUp gStartUp;

void ReleaseStartUp() {
    qfwin32::ProcessSetExitCleanup(nullptr);
    if (gSkel.window.window != nullptr && IsWindow(gSkel.window.window)) {
        DestroyWindow(gSkel.window.window);
    }
    gSkel.window.window = nullptr;
    if (gStartUp.platformStarted) SkelDispatchEvent(SKEL_EVENT_TERM_PLATFORM, nullptr);
    std::free(gStartUp.arguments);
    if (gStartUp.classRegistered) UnregisterClassA(kClassName, gStartUp.instance);
    gStartUp = StartUp{};
}

// Runs until the quit flag is set or WM_QUIT arrives; answers the last
// message's wParam.
WPARAM MessagePump() {
    MSG message{};
    while (!gSkel.quit) {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) break;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else if (!gSkel.active) {
            WaitMessage();
        } else if (gSkel.running) {
            SkelDispatchEvent(SKEL_EVENT_IDLE, nullptr);
        }
    }
    return message.wParam;
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    gStartUp = StartUp{};
    gStartUp.instance = instance;
    // A window starts active and its first move only records the position,
    // whatever state an earlier run in this process ended in.
    gSkel.running = false;
    gSkel.active = true;
    gSkel.mouseDeltaValid = false;
    if (SkelDispatchEvent(SKEL_EVENT_INIT_PLATFORM, nullptr) == SKEL_RESULT_FAIL) return 0;
    // From here every end, even the earliest, restores the timer resolution.
    gStartUp.platformStarted = true;
    if (!RegisterWindowClass(instance)) {
        ReleaseStartUp();
        return 0;
    }
    gStartUp.classRegistered = true;

    std::int32_t argumentCount = 0;
    gStartUp.arguments = SkelSplitCommandLine(GetCommandLineA(), &argumentCount);
    char** arguments = gStartUp.arguments;
    for (std::int32_t i = 1; i < argumentCount; ++i) {
        SkelDispatchEvent(SKEL_EVENT_PRE_INIT_ARGUMENT, arguments[i]);
    }

    HWND window = CreateMainWindow(instance);
    if (window == nullptr) {
        ReleaseStartUp();
        return 0;
    }
    // From here an exit inside an event still destroys the window and
    // restores the timer resolution.
    qfwin32::ProcessSetExitCleanup(ReleaseStartUp);
    if (SkelDispatchEvent(SKEL_EVENT_INIT_ENGINE, window) == SKEL_RESULT_FAIL) {
        ReleaseStartUp();
        return 0;
    }

    gSkel.running = true;
    for (std::int32_t i = 1; i < argumentCount; ++i) {
        SkelDispatchEvent(SKEL_EVENT_ARGUMENT, arguments[i]);
    }
    SkelRectangle size{0, 0, gSkel.clientWidth, gSkel.clientHeight};
    SkelDispatchEvent(SKEL_EVENT_RESIZE, &size);

    ShowWindow(window, showCommand);
    UpdateWindow(window);
    const float centre[2] = {static_cast<float>(gSkel.clientWidth) * 0.5f,
                             static_cast<float>(gSkel.clientHeight) * 0.5f};
    SkelSetMousePosition(centre);

    const WPARAM exitCode = MessagePump();

    gSkel.running = false;
    qfwin32::ProcessSetExitCleanup(nullptr);
    SkelDispatchEvent(SKEL_EVENT_TERM_ENGINE, nullptr);
    ReleaseStartUp();
    return static_cast<int>(exitCode);
}
