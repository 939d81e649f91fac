/*
 * Holds the shell's one state record, resets it when the platform starts and sets the system timer
 * to the finest resolution it reports; it also keeps the window title and answers the window
 * handle and the millisecond clock.
 */
#include <cstring>

#include "graphics/shared/skel/win/skeleton_state.h"

SkelGlobals gSkel = {
    "Quillforge Application", 0, 0, false, false, true, false, {0, 0}, {}, {}, {}, 0, 0, 0, {},
    nullptr};

std::int32_t SkelInitGlobals() {
    SkelSetWindowTitle("Quillforge Application");
    gSkel.clientWidth = 0;
    gSkel.clientHeight = 0;
    gSkel.quit = false;
    for (SkelInputSlot& slot : gSkel.inputs) slot = SkelInputSlot{nullptr, false};
    gSkel.window.fullScreen = false;
    gSkel.window.lastMouseX = 0.0f;
    gSkel.window.lastMouseY = 0.0f;
    timeGetDevCaps(&gSkel.timeCaps, sizeof(gSkel.timeCaps));
    // Paired with the timeEndPeriod of the SKEL_EVENT_TERM_PLATFORM default, which passes the same
    // minimum period.
    timeBeginPeriod(gSkel.timeCaps.wPeriodMin);
    return SKEL_RESULT_SUCCESS;
}

void SkelSetWindowTitle(const char* title) {
    if (title == nullptr) title = "";
    // strncpy leaves a long title unterminated, so the last byte is set by hand.
    std::strncpy(gSkel.title, title, kSkelTitleLength - 1);
    gSkel.title[kSkelTitleLength - 1] = '\0';
}

const char* SkelGetWindowTitle() { return gSkel.title; }

HWND SkelGetWindowHandle() { return gSkel.window.window; }

std::uint32_t SkelGetTime() { return timeGetTime(); }
