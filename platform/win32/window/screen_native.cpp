// The display's own window handle, kept apart because the system headers
// it needs define many short macro names.
#include <SDL_syswm.h>

#include "platform/win32/window/screen.h"
#include "platform/win32/window/screen_internal.h"

namespace qfwin32 {

unsigned long ScreenNativeWindow(HWND window) {
    SDL_Window* shown = ScreenSdlWindow(window);
    if (shown == nullptr) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(shown, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return static_cast<unsigned long>(info.info.x11.window);
#endif
    return 0;
}

}  // namespace qfwin32
