/*
 * Appends each debug string to an in-memory log that tests read and clear, and echoes it to
 * standard error unless that is turned off; a null string is ignored.
 */
#include "platform/win32/debug_output.h"

#include <cstdio>

namespace {

struct DebugState {
    std::string log;
    bool toStderr = true;
};

DebugState& State() {
    static DebugState state;
    return state;
}

}  // namespace

void OutputDebugStringA(LPCSTR text) {
    if (text == nullptr) return;
    State().log += text;
    if (State().toStderr) std::fputs(text, stderr);
}

namespace qfwin32 {

const std::string& DebugOutputLog() { return State().log; }

void DebugOutputClear() { State().log.clear(); }

void DebugOutputToStderr(bool on) { State().toStderr = on; }

}  // namespace qfwin32
