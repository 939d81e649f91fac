// Debugger output: every text goes to standard error and to a log that
// tests read.
#pragma once

#include <string>

#include "platform/win32/win32_types.h"

void OutputDebugStringA(LPCSTR text);

namespace qfwin32 {

// Everything written since the last clear, concatenated.
const std::string& DebugOutputLog();
void DebugOutputClear();
// Whether texts also go to standard error (on by default).
void DebugOutputToStderr(bool on);

}  // namespace qfwin32
