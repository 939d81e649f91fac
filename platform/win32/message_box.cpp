/*
 * Records every MessageBoxA call in one process-wide list and returns the preset answer at once,
 * so nothing blocks. The qfwin32 functions let a test read the list, choose the answer and clear
 * both.
 */
#include "platform/win32/message_box.h"

namespace {

struct BoxState {
    std::vector<qfwin32::MessageBoxRecord> boxes;
    int answer = IDOK;
};

BoxState& State() {
    static BoxState state;
    return state;
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // A null text is recorded as an empty string and a null caption as "Error", so a record never
    // holds a null pointer.
    State().boxes.push_back(qfwin32::MessageBoxRecord{owner, text != nullptr ? text : "",
                                                      caption != nullptr ? caption : "Error", type});
    return State().answer;
}

namespace qfwin32 {

const std::vector<MessageBoxRecord>& MessageBoxes() { return State().boxes; }

void MessageBoxSetAnswer(int answer) { State().answer = answer; }

void MessageBoxReset() { State() = BoxState{}; }

}  // namespace qfwin32
