// Input scripts written from events read back as the same events, and the
// input-script fuzz seeds are what the writer makes.
#include <cstring>

#include "platform/win32/input_script.h"
#include "platform/win32/messages.h"
#include "tests/platform/seed_files.h"

namespace {

// A fixed event walk shared by both tests. Times never decrease, though several events share a
// time. It covers a key held down, a second down and then the key released, absolute and raw mouse
// moves with negative coordinates, both buttons with modifiers, the wheel, system keys,
// activation, resize and close.
std::vector<qfwin32::ScriptEvent> Walk() {
    using qfwin32::KeyMessageLParam;
    return {
        {0, WM_ACTIVATE, WA_ACTIVE, 0},
        {100, WM_KEYDOWN, 0, KeyMessageLParam(0xC8, false, false)},
        {120, WM_KEYDOWN, 0, KeyMessageLParam(0xC8, false, true)},
        {400, WM_KEYUP, 0, KeyMessageLParam(0xC8, true, false)},
        {400, WM_MOUSEMOVE, 0, MAKELPARAM(320, 240)},
        {410, qfwin32::kScriptRawMouseMove, 0, MAKELPARAM(-5, 7)},
        {420, WM_MOUSEMOVE, 0, MAKELPARAM(-4, 250)},
        {430, qfwin32::kScriptRawMouseButton, 0, 1},
        {440, WM_LBUTTONDOWN, MK_SHIFT | MK_CONTROL, 0},
        {460, WM_LBUTTONUP, 0, 0},
        {470, WM_RBUTTONDOWN, MK_CONTROL, 0},
        {480, WM_RBUTTONUP, 0, 0},
        {490, qfwin32::kScriptRawMouseButton, 1, 0},
        {500, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0},
        {520, WM_SYSKEYDOWN, 0, KeyMessageLParam(0x38, false, false)},
        {540, WM_SYSKEYUP, 0, KeyMessageLParam(0x38, true, false)},
        {600, WM_ACTIVATE, WA_INACTIVE, 0},
        {700, WM_SIZE, 0, MAKELPARAM(800, 600)},
        {800, WM_KEYDOWN, 0, KeyMessageLParam(0x01, false, false)},
        {900, WM_CLOSE, 0, 0},
    };
}

// Round trip from writer to parser: every field of every event must survive, so each message the
// writer emits must parse back with the same time, wParam and lParam.
TEST(Win32InputScript, WrittenScriptsReadBackAsTheSameEvents) {
    const std::string text = qfwin32::InputScriptWrite(Walk());
    const auto parsed = qfwin32::InputScriptParse(text.data(), text.size());
    // On failure, prints the parser's reason and the script line it stopped at.
    ASSERT_TRUE(parsed.ok) << parsed.error << " at " << parsed.errorLine;
    const auto events = Walk();
    ASSERT_EQ(parsed.events.size(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(parsed.events[i].timeMs, events[i].timeMs) << i;
        EXPECT_EQ(parsed.events[i].message, events[i].message) << i;
        EXPECT_EQ(parsed.events[i].wParam, events[i].wParam) << i;
        EXPECT_EQ(parsed.events[i].lParam, events[i].lParam) << i;
    }
}

// Both seeds come from InputScriptWrite. Any change to the writer's output therefore fails this
// test until the files under fuzz/seeds/input_script are rewritten with QF_WRITE_FUZZ_SEEDS set.
TEST(Win32InputScript, CommittedFuzzSeedsAreWhatTheWriterMakes) {
    // A one-event script serves as a second, minimal seed beside the long walk.
    std::vector<qfwin32::ScriptEvent> escape = {
        {20, WM_KEYDOWN, 0, qfwin32::KeyMessageLParam(0x01, false, false)}};
    qfseeds::CheckOrWriteSeeds("input_script", {{"walk.txt", qfwin32::InputScriptWrite(Walk())},
                                                {"escape.txt", qfwin32::InputScriptWrite(escape)}});
}

}  // namespace
