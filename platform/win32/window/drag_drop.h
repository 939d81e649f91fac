// Files dropped on a window: a drop is a list of names behind a handle that
// WM_DROPFILES carries; the program reads it and frees it.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

struct QfWin32Drop;
using HDROP = QfWin32Drop*;

void DragAcceptFiles(HWND window, BOOL accept);
// With index 0xFFFFFFFF: the number of files. With a null buffer: the length
// of name i. Else copies at most size - 1 characters and a terminator and
// answers the characters copied (0 for a bad index or handle).
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size);
void DragFinish(HDROP drop);

namespace qfwin32 {

HDROP DropMake(const std::vector<std::string>& names);
bool DragAccepted(HWND window);
// Drops made and not yet finished.
int DropsAlive();
void DropReset();

}  // namespace qfwin32
