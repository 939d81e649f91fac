// The application shell: the program's Windows entry point and platform
// layer. It owns the window, the message pump, the window procedure, the
// device dialog, the command line, the timer resolution, the graphics
// engine's start and stop, the engine's file systems and a few platform
// services. It knows the application only through numbered shell events,
// sent through SkelDispatchEvent: the platform handler first, then the
// application's HandleAppEvent, and only then the shell's own default.
#pragma once

#include <cstdint>

#include "graphics/core/memory/memory_functions.h"
#include "platform/win32/dialog.h"
#include "platform/win32/messages.h"

struct QfCamera;

// Shell events. Codes 22 to 27 are never sent.
enum SkelEvent : std::int32_t {
    SKEL_EVENT_RESIZE = 0,                   // SkelRectangle*; a handler may change width and height
    SKEL_EVENT_ARGUMENT = 1,                 // const char* argument
    SKEL_EVENT_OPEN_FILE = 2,                // const char* path
    SKEL_EVENT_ENGINE_INITIALISED = 3,       // none
    SKEL_EVENT_PLUGINS_ATTACHED = 4,         // none
    SKEL_EVENT_LEFT_BUTTON_DOWN = 5,         // SkelMouseRecord*
    SKEL_EVENT_LEFT_BUTTON_UP = 6,           // none
    SKEL_EVENT_MOUSE_MOVE = 7,               // SkelMouseRecord*
    SKEL_EVENT_MOUSE_WHEEL = 8,              // std::int32_t*: 1 forward (or no delta), 0 backward
    SKEL_EVENT_ATTACH_PLUGINS = 9,           // none
    SKEL_EVENT_REGISTER_IMAGE_FORMATS = 10,  // none
    SKEL_EVENT_RIGHT_BUTTON_DOWN = 11,       // SkelMouseRecord*
    SKEL_EVENT_RIGHT_BUTTON_UP = 12,         // none
    SKEL_EVENT_INIT_ENGINE = 13,             // HWND (the handle itself)
    SKEL_EVENT_TERM_ENGINE = 14,             // none
    SKEL_EVENT_SELECT_DEVICE = 15,           // HWND (the handle itself)
    SKEL_EVENT_INIT_PLATFORM = 16,           // none
    SKEL_EVENT_TERM_PLATFORM = 17,           // none
    SKEL_EVENT_IDLE = 18,                    // none
    SKEL_EVENT_KEY_DOWN = 19,                // SkelKeyboardRecord*
    SKEL_EVENT_KEY_UP = 20,                  // SkelKeyboardRecord*
    SKEL_EVENT_QUIT = 21,                    // none
    SKEL_EVENT_PRE_INIT_ARGUMENT = 28,       // const char* argument
    SKEL_EVENT_ACTIVATE = 29,                // the value 1 or 0 itself, not a pointer
    SKEL_EVENT_MEMORY_FUNCTIONS = 30,        // QfMemoryFunctions* to fill
};

enum SkelResult : std::int32_t {
    SKEL_RESULT_FAIL = 0,
    SKEL_RESULT_SUCCESS = 1,
    SKEL_RESULT_NOT_HANDLED = 2,
};

struct SkelRectangle {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

// scanCode: bits 16-23 of the key message's lParam, plus 0x80 for an
// extended key; keyCode: from the translation table (0xFF: no key).
struct SkelKeyboardRecord {
    std::int32_t scanCode;
    std::int32_t keyCode;
};

// Client pixels. Button-down events fill the position and the flags; moves
// fill the position and the deltas.
struct SkelMouseRecord {
    float x;
    float y;
    float deltaX;
    float deltaY;
    std::int32_t shift;    // 0 or 1
    std::int32_t control;  // 0 or 1
};

enum SkelInputKind : std::int32_t {
    SKEL_INPUT_KEYBOARD = 0,
    SKEL_INPUT_MOUSE = 1,
    SKEL_INPUT_PAD = 2,  // never sent by the shell
};

using SkelInputHandler = std::int32_t (*)(std::int32_t event, void* data);

// Key codes past the printable ASCII ones.
constexpr std::int32_t kSkelKeyEscape = 0x80;
constexpr std::int32_t kSkelKeyNone = 0xFF;

// Supplied by the application (the game forwards to its application object).
std::int32_t HandleAppEvent(std::int32_t event, void* data);

int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

std::int32_t SkelDispatchEvent(std::int32_t event, void* data);
// Fills the memory-function table on SKEL_EVENT_MEMORY_FUNCTIONS; answers
// SKEL_RESULT_NOT_HANDLED for every event, so the application sees it too.
std::int32_t SkelPlatformEventHandler(std::int32_t event, void* data);
LRESULT SkelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The key code of a keyboard-record scan code (0xFF for none and for any
// value outside the table).
std::int32_t SkelTranslateScanCode(std::int32_t scanCode);

// 1 for kinds 0 to 2 (a null handler uninstalls), 0 otherwise.
std::int32_t SkelSetInputHandler(std::int32_t kind, SkelInputHandler handler);
std::int32_t SkelSendKeyboardEvent(std::int32_t event, void* data);
std::int32_t SkelSendMouseEvent(std::int32_t event, void* data);

// One block from malloc: the array of *count argument pointers followed by a
// copy of the text they point into; free() releases both. Null when out of
// memory (count 0).
char** SkelSplitCommandLine(const char* text, std::int32_t* count);

std::int32_t SkelInitGlobals();
std::int32_t SkelInitEngine(HWND window);
void SkelTermEngine();
std::int32_t SkelSelectDevice();
INT_PTR SkelDeviceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
std::int32_t SkelInitFileSystem();
std::int32_t SkelSetTexturePath(const char* filePath);
std::int32_t SkelRegisterImageFormats();

std::uint32_t SkelGetTime();
HWND SkelGetWindowHandle();
// The title the window is created with (the application sets its own
// before SKEL_EVENT_INIT_ENGINE's window exists; copied, at most 255
// characters kept).
void SkelSetWindowTitle(const char* title);
const char* SkelGetWindowTitle();
// Client coordinates; only while the window is active.
void SkelSetMousePosition(const float point[2]);
// "Error: <text>" or "Warning: <text>" as a line on the debugger output;
// while a keyboard handler is installed it then gets a release and a press
// of a key that does not exist, and its answer is returned (0 without one).
std::int32_t SkelError(const char* text);
std::int32_t SkelWarning(const char* text);
// The "Error: " lines the shell has written since the process began
// (SkelError's and a headless run's unreadable input script): a run that
// reads it before and after knows whether it told an error.
std::int32_t SkelErrorCount();

// A copy with every '/' turned into '\', from the engine's memory
// functions; null when out of memory. SkelFreeNativePath ignores null.
char* SkelMakeNativePath(const char* path);
void SkelFreeNativePath(char* path);

QfCamera* SkelCameraCreate(std::int32_t width, std::int32_t height, std::int32_t withDepth);
void SkelCameraDestroy(QfCamera* camera);
// A null rectangle stands for the frame buffer's size; in a full-screen mode
// the rectangle is overwritten with the mode's size.
void SkelCameraResize(QfCamera* camera, SkelRectangle* rectangle, float viewWidth,
                      float aspectRatio);
void SkelCameraShowRaster(QfCamera* camera);
