// The framework's globals: the objects every part of the framework and the
// game reaches without being handed them. They are set while the
// configuration is read and while the application starts, and cleared at
// shut-down.
#pragma once

#include "platform/win32/win32_types.h"

class CGameWorld;
class CCamera;
class CFont;
class CHud;

extern CGameWorld* gWorld;
extern CCamera* gCamera;
extern CFont* gFont;
extern CHud* gHud;
extern int gDebugLevel;
// Set by the first error shown to the user; no frame runs afterwards.
extern bool gErrorShown;
extern bool gPaused;
extern bool gAppActive;
// The main window and its instance (CStandardApplication::SetHwnd).
extern HWND gMainWindow;
extern HINSTANCE gMainInstance;

// Sets gErrorShown and shows a modal error box with no owner.
void ShowErrorMessage(const char* text);

constexpr const char kErrorCaption[] = "Quillforge AI Game Engine error handler";
