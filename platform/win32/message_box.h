// Message boxes: the stand-in has no screen, so a box is recorded (text,
// caption, flags) and answered at once, never blocking the program.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u
#define MB_ICONWARNING 0x00000030u
#define IDOK 1
#define IDCANCEL 2

// Answers IDOK (or the answer a test set).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace qfwin32 {

struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

const std::vector<MessageBoxRecord>& MessageBoxes();
void MessageBoxSetAnswer(int answer);
void MessageBoxReset();

}  // namespace qfwin32
