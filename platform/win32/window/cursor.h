// The cursor and mouse capture of the stand-in: calls only change state that
// tests can read; there is no pointer on screen.
#pragma once

#include "platform/win32/win32_types.h"

BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(POINT* point);
// Answers the display counter after the change; the cursor shows while it
// is at least 0.
int ShowCursor(BOOL show);
// Null frees the cursor.
BOOL ClipCursor(const RECT* rect);
// Answers the window that had the capture.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
// Client to screen: adds the client area's origin within the window table.
BOOL ClientToScreen(HWND window, POINT* point);

namespace qfwin32 {

int CursorDisplayCounter();
bool CursorClipped();
// Cursor at 0, 0, shown, no clip, no capture.
void CursorReset();

}  // namespace qfwin32
