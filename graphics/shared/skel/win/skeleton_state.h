// Internal to the shell: its globals. The records keep the shell's state
// between the entry point, the window procedure and the defaults of the
// events.
#pragma once

#include <cstdint>

#include "graphics/core/driver/driver.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "platform/win32/clock.h"
#include "platform/win32/window/drag_drop.h"

constexpr int kSkelMaxAdapters = 16;
constexpr int kSkelTitleLength = 256;

struct SkelInputSlot {
    SkelInputHandler handler;
    bool installed;
};

struct SkelWindowRecord {
    HWND window;
    HINSTANCE instance;
    bool fullScreen;
    float lastMouseX;
    float lastMouseY;
};

struct SkelGlobals {
    char title[kSkelTitleLength];
    std::int32_t clientWidth;
    std::int32_t clientHeight;
    bool quit;
    bool running;  // SKEL_EVENT_INIT_ENGINE succeeded and the loop has not ended
    bool active;
    bool mouseDeltaValid;
    TIMECAPS timeCaps;
    SkelInputSlot inputs[3];
    SkelWindowRecord window;
    QfSubSystemInfo adapters[kSkelMaxAdapters];
    std::int32_t adapterCount;
    std::int32_t chosenAdapter;
    std::int32_t chosenMode;
    QfMemoryFunctions memoryFunctions;  // filled by SKEL_EVENT_MEMORY_FUNCTIONS
    HWND openRecord;                    // what the engine's open request is handed
};

extern SkelGlobals gSkel;

struct QfFileSystem;
constexpr int kSkelMaxOpenFiles = 20;  // per file system the shell makes

// Makes a Win32 file system and registers it; null (nothing left) when
// either fails (file_system_init.cpp).
QfFileSystem* SkelMakeFileSystem(const char* root, const char* name);
// The WM_DROPFILES handler (dropped_files.cpp).
void SkelHandleDroppedFiles(HDROP drop);
// Registers dialog resource 104 with the platform (device_dialog.cpp).
void SkelRegisterDialogResources();
// "Error: <text>" as a line on the debugger output, counted by
// SkelErrorCount; no key reaches the application (services.cpp).
void SkelTellError(const char* text);
