// Internal to the screen back end (screen_*.cpp): the display window of a
// window of the table.
#pragma once

#include <SDL.h>

#include "platform/win32/win32_types.h"

namespace qfwin32 {

SDL_Window* ScreenSdlWindow(HWND window);

}  // namespace qfwin32
