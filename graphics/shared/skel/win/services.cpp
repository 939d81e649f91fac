// Small platform services: the cursor, debugger messages and native paths.
#include <cstring>

#include "graphics/core/memory/memory.h"
#include "graphics/core/memory/memory_hints.h"
#include "graphics/shared/skel/win/skeleton_state.h"
#include "platform/win32/window/cursor.h"
#include "platform/win32/debug_output.h"

namespace {

constexpr std::int32_t kFakeKey = 255;

// Every error line the shell writes, for the process's life.
std::int32_t gErrorsTold = 0;

void WriteLine(const char* prefix, const char* text) {
    OutputDebugStringA(prefix);
    OutputDebugStringA(text != nullptr ? text : "");
    OutputDebugStringA("\n");
}

// After a line: the application's keyboard handler's answer, 0 without one.
std::int32_t Nudge() {
    if (!gSkel.inputs[SKEL_INPUT_KEYBOARD].installed) return 0;
    // A release and a press of a key that does not exist, so that the
    // application sees something happened.
    SkelKeyboardRecord record{kFakeKey, kFakeKey};
    SkelSendKeyboardEvent(SKEL_EVENT_KEY_UP, &record);
    return SkelSendKeyboardEvent(SKEL_EVENT_KEY_DOWN, &record);
}

}  // namespace

void SkelSetMousePosition(const float point[2]) {
    if (!gSkel.active || point == nullptr) return;
    POINT screen{static_cast<LONG>(point[0]), static_cast<LONG>(point[1])};
    ClientToScreen(gSkel.window.window, &screen);
    SetCursorPos(screen.x, screen.y);
    gSkel.mouseDeltaValid = false;
}

void SkelTellError(const char* text) {
    WriteLine("Error: ", text);
    ++gErrorsTold;
}

std::int32_t SkelError(const char* text) {
    SkelTellError(text);
    return Nudge();
}

std::int32_t SkelWarning(const char* text) {
    WriteLine("Warning: ", text);
    return Nudge();
}

std::int32_t SkelErrorCount() { return gErrorsTold; }

char* SkelMakeNativePath(const char* path) {
    if (path == nullptr) return nullptr;
    const std::size_t length = std::strlen(path);
    char* copy = static_cast<char*>(QfMalloc(length + 1, QfMemoryHint(qfMEMHINTOBJECT, 0)));
    if (copy == nullptr) return nullptr;
    for (std::size_t i = 0; i <= length; ++i) copy[i] = path[i] == '/' ? '\\' : path[i];
    return copy;
}

void SkelFreeNativePath(char* path) {
    if (path != nullptr) QfFree(path);
}
