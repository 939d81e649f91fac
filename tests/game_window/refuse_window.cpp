// Preloaded into a game program by the window tests: the window library's
// window creation refuses every window with a reason the tests know, as a
// display that answered but cannot make the window does.
#include <SDL.h>

extern "C" SDL_Window* SDL_CreateWindow(const char*, int, int, int, int, Uint32) {
    SDL_SetError("the test refuses the window");
    return nullptr;
}
