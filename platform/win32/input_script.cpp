/*
 * Reads and writes the text form of an input script: one event per line, a millisecond time
 * followed by a verb and its words, with '#' starting a comment. InputScriptParse splits each line
 * into words, ParseInteger checks every number against its range, and ParseEvent turns the words
 * after the time into a message with its wParam and lParam. InputScriptWrite turns events back
 * into the same lines. Times must not decrease, and one bad line makes the whole parse fail with
 * no events.
 */
#include "platform/win32/input_script.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/win32/messages.h"

namespace qfwin32 {
namespace {

bool ParseInteger(const std::string& word, long minimum, long maximum, long* out) {
    // Empty words come from LineReader::Take past the end, so any missing number fails here.
    if (word.empty()) return false;
    // Decimal, or hexadecimal after "0x": a leading zero is not octal (a
    // time of "010" is ten milliseconds).
    const char* digits = word.c_str();
    int base = 10;
    const char* body = digits[0] == '-' || digits[0] == '+' ? digits + 1 : digits;
    // The sign is stepped over only to find the prefix; strtol reads the sign itself, so "-0x10"
    // gives -16.
    if (body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) base = 16;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(digits, &end, base);
    // errno catches out-of-range values, an end at the start means no digits, and a trailing
    // character, as in "12ms", rejects the word.
    if (errno != 0 || end == word.c_str() || *end != '\0') return false;
    if (value < minimum || value > maximum) return false;
    *out = value;
    return true;
}

struct LineReader {
    std::vector<std::string> words;
    std::size_t next = 1;  // word 0 is the time
    bool More() const { return next < words.size(); }
    // Answers an empty string when the words run out, so callers can compare or parse it and fail
    // without a separate bounds check.
    std::string Take() { return More() ? words[next++] : std::string(); }
};

// Fills one event from the words after the time; the reason on failure.
bool ParseEvent(LineReader& line, ScriptEvent* event, std::string* error) {
    // A line holding only a time gives an empty verb here, which falls through to "unknown event".
    const std::string verb = line.Take();
    long a = 0;
    long b = 0;
    if (verb == "key" || verb == "syskey") {
        const std::string direction = line.Take();
        if (direction != "down" && direction != "up") {
            *error = "expected down or up";
            return false;
        }
        if (!ParseInteger(line.Take(), 0, 255, &a)) {
            *error = "bad scan code";
            return false;
        }
        const bool release = direction == "up";
        // Only a press may carry "repeat"; after "up", or with any other word, the line is
        // refused.
        bool repeat = false;
        if (line.More()) {
            if (release || line.Take() != "repeat") {
                *error = "unexpected word";
                return false;
            }
            repeat = true;
        }
        if (verb == "key") event->message = release ? WM_KEYUP : WM_KEYDOWN;
        else event->message = release ? WM_SYSKEYUP : WM_SYSKEYDOWN;
        event->wParam = 0;
        // For "10 key down 0x1E repeat", lParam gets a repeat count of 1, scan code 0x1E in bits
        // 16 and up, and bit 30 set.
        event->lParam = KeyMessageLParam(static_cast<unsigned>(a), release, repeat);
    } else if (verb == "move") {
        if (!ParseInteger(line.Take(), -32768, 32767, &a) ||
            !ParseInteger(line.Take(), -32768, 32767, &b)) {
            *error = "bad position";
            return false;
        }
        event->message = WM_MOUSEMOVE;
        event->wParam = 0;
        // Each coordinate is kept as a 16-bit word: -5 is stored as 0xFFFB and read back as -5 by
        // GET_X_LPARAM.
        event->lParam = MAKELPARAM(a, b);
    } else if (verb == "button") {
        const std::string which = line.Take();
        const std::string direction = line.Take();
        if ((which != "left" && which != "right") || (direction != "down" && direction != "up")) {
            *error = "expected left|right down|up";
            return false;
        }
        WPARAM keys = 0;
        // Modifiers may come in any order and may repeat; each one only ORs its bit in.
        while (line.More()) {
            const std::string modifier = line.Take();
            if (modifier == "shift") keys |= MK_SHIFT;
            else if (modifier == "control") keys |= MK_CONTROL;
            else {
                *error = "unknown modifier";
                return false;
            }
        }
        const bool left = which == "left";
        if (direction == "down") event->message = left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
        else event->message = left ? WM_LBUTTONUP : WM_RBUTTONUP;
        event->wParam = keys;
        event->lParam = 0;
    } else if (verb == "wheel") {
        if (!ParseInteger(line.Take(), -32768, 32767, &a)) {
            *error = "bad wheel delta";
            return false;
        }
        event->message = WM_MOUSEWHEEL;
        // The delta sits in the high word of wParam, where GET_WHEEL_DELTA_WPARAM reads it.
        event->wParam = MAKEWPARAM(0, a);
        event->lParam = 0;
    } else if (verb == "activate" || verb == "deactivate") {
        event->message = WM_ACTIVATE;
        event->wParam = verb == "activate" ? WA_ACTIVE : WA_INACTIVE;
        event->lParam = 0;
    } else if (verb == "size") {
        // Width and height are unsigned 16-bit words, from 0 to 65535.
        if (!ParseInteger(line.Take(), 0, 65535, &a) || !ParseInteger(line.Take(), 0, 65535, &b)) {
            *error = "bad size";
            return false;
        }
        event->message = WM_SIZE;
        event->wParam = 0;
        event->lParam = MAKELPARAM(a, b);
    } else if (verb == "raw") {
        const std::string what = line.Take();
        if (what == "move") {
            if (!ParseInteger(line.Take(), -32768, 32767, &a) ||
                !ParseInteger(line.Take(), -32768, 32767, &b)) {
                *error = "bad motion";
                return false;
            }
            // Raw events use the script's own message values, which HeadlessDeliverDue hands to
            // the raw mouse instead of posting.
            event->message = kScriptRawMouseMove;
            event->wParam = 0;
            event->lParam = MAKELPARAM(a, b);
        } else if (what == "left" || what == "right") {
            const std::string direction = line.Take();
            if (direction != "down" && direction != "up") {
                *error = "expected down or up";
                return false;
            }
            event->message = kScriptRawMouseButton;
            // In wParam, left is 0 and right is 1; an lParam of 1 means pressed.
            event->wParam = what == "left" ? 0 : 1;
            event->lParam = direction == "down" ? 1 : 0;
        } else {
            *error = "expected move, left or right";
            return false;
        }
    } else if (verb == "close") {
        event->message = WM_CLOSE;
        event->wParam = 0;
        event->lParam = 0;
    } else {
        *error = "unknown event";
        return false;
    }
    // Every verb must use up all its words; anything extra fails the line.
    if (line.More()) {
        *error = "unexpected word";
        return false;
    }
    return true;
}

}  // namespace

LPARAM KeyMessageLParam(unsigned scan, bool release, bool repeat) {
    // Repeat count in bits 0 to 15, the low seven bits of the scan code in bits 16 to 22, bit 7 of
    // the scan code as the extended flag in bit 24, previous state in bit 30 and transition in bit
    // 31. For example, scan 0x9C gives 0x011C0001 when pressed and 0xC11C0001 when released.
    DWORD bits = 1;  // repeat count
    bits |= (scan & 0x7Fu) << 16;
    if (scan & 0x80u) bits |= 1u << 24;
    if (repeat || release) bits |= 1u << 30;  // the key was down before
    if (release) bits |= 1u << 31;
    return static_cast<LPARAM>(bits);
}

std::string InputScriptWrite(const std::vector<ScriptEvent>& events) {
    std::string text;
    // Large enough for any line these formats produce, including a ten-digit time with a button
    // and both modifiers.
    char line[96];
    for (const ScriptEvent& e : events) {
        const DWORD bits = static_cast<DWORD>(e.lParam);
        // Undoes KeyMessageLParam, folding bit 24 back in as bit 0x80 of the scan code.
        const unsigned scan = ((bits >> 16) & 0x7Fu) | ((bits & (1u << 24)) ? 0x80u : 0u);
        const bool repeat = (bits & (1u << 30)) != 0;
        // Shift is always written before control, whatever order the parsed line used.
        const char* modifiers = (e.wParam & MK_SHIFT) && (e.wParam & MK_CONTROL) ? " shift control"
                                : (e.wParam & MK_SHIFT)                          ? " shift"
                                : (e.wParam & MK_CONTROL)                        ? " control"
                                                                                 : "";
        int n = 0;
        switch (e.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            n = std::snprintf(line, sizeof(line), "%u %s down 0x%02X%s\n", e.timeMs,
                              e.message == WM_KEYDOWN ? "key" : "syskey", scan, repeat ? " repeat" : "");
            break;
        case WM_KEYUP:
        // A release is written without "repeat", which the parser refuses after "up".
        case WM_SYSKEYUP:
            n = std::snprintf(line, sizeof(line), "%u %s up 0x%02X\n", e.timeMs,
                              e.message == WM_KEYUP ? "key" : "syskey", scan);
            break;
        case WM_MOUSEMOVE:
            n = std::snprintf(line, sizeof(line), "%u move %d %d\n", e.timeMs, GET_X_LPARAM(e.lParam),
                              GET_Y_LPARAM(e.lParam));
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            n = std::snprintf(line, sizeof(line), "%u button %s %s%s\n", e.timeMs,
                              e.message == WM_LBUTTONDOWN || e.message == WM_LBUTTONUP ? "left" : "right",
                              e.message == WM_LBUTTONDOWN || e.message == WM_RBUTTONDOWN ? "down" : "up",
                              modifiers);
            break;
        case WM_MOUSEWHEEL:
            n = std::snprintf(line, sizeof(line), "%u wheel %d\n", e.timeMs, GET_WHEEL_DELTA_WPARAM(e.wParam));
            break;
        case WM_ACTIVATE:
            n = std::snprintf(line, sizeof(line), "%u %s\n", e.timeMs,
                              LOWORD(e.wParam) != WA_INACTIVE ? "activate" : "deactivate");
            break;
        case WM_SIZE:
            n = std::snprintf(line, sizeof(line), "%u size %u %u\n", e.timeMs,
                              static_cast<unsigned>(LOWORD(e.lParam)), static_cast<unsigned>(HIWORD(e.lParam)));
            break;
        case WM_CLOSE: n = std::snprintf(line, sizeof(line), "%u close\n", e.timeMs); break;
        case kScriptRawMouseMove:
            n = std::snprintf(line, sizeof(line), "%u raw move %d %d\n", e.timeMs, GET_X_LPARAM(e.lParam),
                              GET_Y_LPARAM(e.lParam));
            break;
        case kScriptRawMouseButton:
            n = std::snprintf(line, sizeof(line), "%u raw %s %s\n", e.timeMs, e.wParam == 0 ? "left" : "right",
                              e.lParam != 0 ? "down" : "up");
            break;
        // Messages that have no verb in the script format are left out of the text.
        default: break;
        }
        // n stays 0 for those messages, and for the others it is the length written, since every
        // line fits the buffer.
        if (n > 0) text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

ScriptParseResult InputScriptParse(const char* text, std::size_t length) {
    ScriptParseResult result;
    // A null text parses as empty: the result is ok, with no events.
    std::string all = text == nullptr ? std::string() : std::string(text, length);
    std::istringstream lines(all);
    std::string raw;
    int lineNumber = 0;
    // Starts at 0, and equal times are allowed, so several events may share one millisecond.
    long lastTime = 0;
    while (std::getline(lines, raw)) {
        // Counted before blank and comment-only lines are skipped, so errorLine matches the line
        // in the text.
        ++lineNumber;
        const std::size_t hash = raw.find('#');
        // Everything from '#' on is dropped, so a line holding only a comment is skipped as empty.
        if (hash != std::string::npos) raw.resize(hash);
        LineReader line;
        std::istringstream words(raw);
        for (std::string w; words >> w;) line.words.push_back(w);
        if (line.words.empty()) continue;
        long time = 0;
        std::string error;
        ScriptEvent event{};
        // Times go up to 0xFFFFFFFF, so they fit the event's 32-bit field.
        if (!ParseInteger(line.words[0], 0, 0xFFFFFFFFL, &time)) {
            error = "bad time";
        } else if (time < lastTime) {
            error = "time goes backwards";
        } else if (ParseEvent(line, &event, &error)) {
            // The time is stored, and becomes the new lower bound, only after the verb has parsed.
            event.timeMs = static_cast<std::uint32_t>(time);
            lastTime = time;
            result.events.push_back(event);
            continue;
        }
        result.errorLine = lineNumber;
        result.error = error;
        // Events parsed before the bad line are discarded, so a failed result holds only the error
        // and its line.
        result.events.clear();
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace qfwin32
