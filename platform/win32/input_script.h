// Headless input scripts: a small text format of timed window input, turned
// into the window messages a real window would receive, so that a headless
// run goes through the program's window procedure (and its scan-code table)
// exactly as interactive input does.
//
// One event per line; blank lines and text after '#' are ignored. Every
// line starts with the time in milliseconds of the virtual clock at which
// the event arrives (times never decrease), then one of:
//   key down <scan> [repeat]     WM_KEYDOWN
//   key up <scan>                WM_KEYUP
//   syskey down <scan> / syskey up <scan>   WM_SYSKEYDOWN / WM_SYSKEYUP
//   move <x> <y>                 WM_MOUSEMOVE (client pixels, -32768..32767)
//   button left|right down|up [shift] [control]
//   wheel <delta>                WM_MOUSEWHEEL (-32768..32767)
//   activate / deactivate        WM_ACTIVATE
//   size <width> <height>        the client area resized, then WM_SIZE
//                                (0..65535)
//   close                        WM_CLOSE
//   raw move <dx> <dy>           relative mouse counts, as the mouse device
//                                reports them (-32768..32767 each)
//   raw left|right down|up       a mouse button, as the mouse device reports it
// Raw events are not window messages: they go to the mouse device
// (raw_mouse.h), which keeps them only while it is read.
// A scan code is written as the keyboard record holds it: the set-1 make
// code, plus 0x80 for an extended key (Up is 0xC8, Right Ctrl 0x9D);
// decimal or 0x-prefixed hexadecimal, 0..255.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

namespace qfwin32 {

// The message numbers of raw events (in the application range, never
// posted): motion carries MAKELPARAM(dx, dy); a button carries its number
// (0 left, 1 right) in wParam and lParam 1 for down, 0 for up.
constexpr UINT kScriptRawMouseMove = 0x8101;
constexpr UINT kScriptRawMouseButton = 0x8102;

struct ScriptEvent {
    std::uint32_t timeMs;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct ScriptParseResult {
    bool ok = false;
    std::vector<ScriptEvent> events;
    int errorLine = 0;  // 1-based line of the first error
    std::string error;  // what was wrong there
};

ScriptParseResult InputScriptParse(const char* text, std::size_t length);

// The script text of events (as InputScriptParse reads them back); events
// that no script line makes are left out.
std::string InputScriptWrite(const std::vector<ScriptEvent>& events);

// The lParam of a key message for a keyboard-record scan code.
LPARAM KeyMessageLParam(unsigned scan, bool release, bool repeat);

}  // namespace qfwin32
