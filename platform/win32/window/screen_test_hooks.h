// For tests of the on-screen window back end: the window library's window
// creation replaced, so that a test can make the window that cannot be made
// (a maker that sets the library's error and answers null).
#pragma once

#include <SDL.h>

namespace qfwin32 {

using ScreenWindowMaker = SDL_Window* (*)(const char* title, int x, int y, int width, int height, Uint32 flags);
// Null puts the library's own creation back.
void ScreenSetWindowMaker(ScreenWindowMaker maker);

}  // namespace qfwin32
