/*
 * Defines the framework's globals with their start values, and ShowErrorMessage, which sets
 * gErrorShown before the box appears so that idle events stop running frames.
 */
#include "framework/application/framework_globals.h"

#include "platform/win32/message_box.h"

CGameWorld* gWorld = nullptr;
CCamera* gCamera = nullptr;
CFont* gFont = nullptr;
CHud* gHud = nullptr;
int gDebugLevel = 0;
bool gErrorShown = false;
bool gPaused = false;
bool gAppActive = false;
HWND gMainWindow = nullptr;
HINSTANCE gMainInstance = nullptr;

void ShowErrorMessage(const char* text) {
    gErrorShown = true;
    MessageBoxA(nullptr, text, kErrorCaption, MB_ICONERROR);
}
