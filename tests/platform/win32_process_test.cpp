// The stand-in's process calls, cursor, debugger output, message boxes,
// dropped files and dialogs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/window/cursor.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/dialog.h"
#include "platform/win32/window/drag_drop.h"
#include "platform/win32/process.h"

namespace {

// TearDown resets each record and setting these tests change, including turning debugger output to
// stderr back on, so nothing set in one test carries into the next.
class Win32Process : public ::testing::Test {
protected:
    void TearDown() override {
        qfwin32::ProcessReset();
        qfwin32::CursorReset();
        qfwin32::DebugOutputClear();
        qfwin32::DebugOutputToStderr(true);
        qfwin32::MessageBoxReset();
        qfwin32::DropReset();
        qfwin32::DialogReset();
        qfwin32::MessagesReset();
        qfwin32::WindowDestroyAll();
    }
};

// Arguments are joined with spaces. The one holding a blank and the empty one are wrapped in
// double quotes; backslashes are kept as written.
TEST_F(Win32Process, TheCommandLineQuotesArgumentsWithBlanks) {
    const char* argv[] = {"/opt/game", "-vms", "models\\my lab.qfw", ""};
    qfwin32::CommandLineSetFromArguments(4, argv);
    EXPECT_STREQ(GetCommandLineA(), "/opt/game -vms \"models\\my lab.qfw\" \"\"");
}

TEST_F(Win32Process, TheCurrentDirectoryAnswersItsLengthOrTheSizeNeeded) {
    qfwin32::CurrentDirectoryOverride("C:\\games");
    char buffer[16];
    // If the path fits, the return is its length without the terminator. If not, it is the size
    // needed with the terminator: C:\games has 8 characters, so 8 bytes are too few, the answer is
    // 9, and the buffer is left untouched.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof(buffer), buffer), 8u);
    EXPECT_STREQ(buffer, "C:\\games");
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(GetCurrentDirectoryA(8, buffer), 9u);  // no room for the terminator
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(GetCurrentDirectoryA(9, buffer), 8u);
    // A null buffer of size 0 asks only for the size needed.
    EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), 9u);
    // An empty override goes back to the real working directory, an absolute path starting with
    // '/'.
    qfwin32::CurrentDirectoryOverride("");
    char real[4096];
    EXPECT_GT(GetCurrentDirectoryA(sizeof(real), real), 0u);
    EXPECT_EQ(real[0], '/');
}

TEST_F(Win32Process, DrivesHaveTheTypesATestGives) {
    // There are no drives until a test adds them.
    EXPECT_EQ(GetLogicalDrives(), 0u);
    qfwin32::DriveSet('c', DRIVE_FIXED);
    qfwin32::DriveSet('Z', DRIVE_REMOTE);
    qfwin32::DriveSet('1', DRIVE_FIXED);
    // Letters are case-insensitive, and bit n stands for the nth letter counted from 0: C is bit 2
    // and Z is bit 25. '1' is not a letter and adds nothing.
    EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 25));
    EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeA("z:\\"), DRIVE_REMOTE);
    EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_NO_ROOT_DIR);
    // Only a root written as letter, colon, backslash is recognised; C: without the backslash, and
    // a null path, give DRIVE_NO_ROOT_DIR.
    EXPECT_EQ(GetDriveTypeA("C:"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA(nullptr), DRIVE_NO_ROOT_DIR);
    char text[] = "c:\\Games";
    EXPECT_STREQ(CharUpperA(text), "C:\\GAMES");
}

TEST_F(Win32Process, ShellExecuteIsRecordedAndNeverRun) {
    const HINSTANCE result = ShellExecuteA(nullptr, "open", ".\\HTML\\intro.html", nullptr, nullptr, 3);
    // A value above 32 is how ShellExecute signals success. The call is recorded with its
    // operation, file and show command.
    EXPECT_GT(reinterpret_cast<std::uintptr_t>(result), 32u);
    ASSERT_EQ(qfwin32::ShellExecutes().size(), 1u);
    EXPECT_EQ(qfwin32::ShellExecutes()[0].operation, "open");
    EXPECT_EQ(qfwin32::ShellExecutes()[0].file, ".\\HTML\\intro.html");
    EXPECT_EQ(qfwin32::ShellExecutes()[0].showCommand, 3);
}

// Thrown by the exit hook to get out of ExitProcess and carry the exit code back to the test.
struct Ended {
    UINT code;
};
// The clean-up lambda captures nothing, so it counts its runs through this global.
int gCleanups = 0;

TEST_F(Win32Process, AnExitRunsTheCleanUpOnceThenTheHook) {
    gCleanups = 0;
    qfwin32::ProcessSetExitCleanup([] { ++gCleanups; });
    qfwin32::ProcessExitSetHook([](UINT code) { throw Ended{code}; });
    // ExitProcess is called twice and the hook throws both times, but the clean-up must have run
    // only once.
    for (int i = 0; i < 2; ++i) {
        try {
            ExitProcess(3);
            ADD_FAILURE() << "ExitProcess returned";
        } catch (const Ended& e) {
            EXPECT_EQ(e.code, 3u);
        }
    }
    EXPECT_EQ(gCleanups, 1);
}

TEST_F(Win32Process, CursorCaptureAndDisplayCounterAreObservable) {
    // ShowCursor returns the new display counter: hiding from 0 gives -1, and showing again gives
    // 0.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(qfwin32::CursorDisplayCounter(), 0);
    const RECT clip{10, 10, 20, 20};
    ClipCursor(&clip);
    SetCursorPos(50, 5);
    POINT p;
    GetCursorPos(&p);
    // The clip keeps the cursor inside it, with right and bottom exclusive: x 50 becomes 19, one
    // less than the right edge 20, and y 5 rises to the top edge 10.
    EXPECT_EQ(p.x, 19);
    EXPECT_EQ(p.y, 10);
    // A null rectangle removes the clip, so 50 is kept.
    ClipCursor(nullptr);
    SetCursorPos(50, 5);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 50);
    HWND w = qfwin32::WindowCreate(100, 200, 64, 48, WS_POPUP);
    // SetCapture returns the previous capture window, which is none here.
    EXPECT_EQ(SetCapture(w), nullptr);
    EXPECT_EQ(GetCapture(), w);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    POINT client{3, 4};
    ASSERT_TRUE(ClientToScreen(w, &client));
    // ClientToScreen adds the window position (100, 200). A popup has no frame, so its client
    // origin is the window corner.
    EXPECT_EQ(client.x, 103);
    EXPECT_EQ(client.y, 204);
    EXPECT_FALSE(ClientToScreen(nullptr, &client));
}

TEST_F(Win32Process, DebuggerOutputAndMessageBoxesAreRecorded) {
    qfwin32::DebugOutputToStderr(false);
    OutputDebugStringA("Error: ");
    // A null string adds nothing to the log.
    OutputDebugStringA(nullptr);
    OutputDebugStringA("x\n");
    EXPECT_EQ(qfwin32::DebugOutputLog(), "Error: x\n");
    // Message boxes are recorded, not shown. The answer is IDOK until MessageBoxSetAnswer sets
    // another.
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_ICONERROR), IDOK);
    qfwin32::MessageBoxSetAnswer(IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK), IDCANCEL);
    ASSERT_EQ(qfwin32::MessageBoxes().size(), 2u);
    EXPECT_EQ(qfwin32::MessageBoxes()[0].text, "text");
    EXPECT_EQ(qfwin32::MessageBoxes()[0].caption, "caption");
    EXPECT_EQ(qfwin32::MessageBoxes()[0].type, MB_ICONERROR);
    // A null caption is recorded as Error.
    EXPECT_EQ(qfwin32::MessageBoxes()[1].caption, "Error");
}

TEST_F(Win32Process, DroppedNamesAreCountedMeasuredAndCutToTheBuffer) {
    // The drop holds a short drive path and a 28-character network path containing a blank.
    HDROP drop = qfwin32::DropMake({"C:\\a.qfw", "\\\\server\\share\\long name.qfw"});
    // Index 0xFFFFFFFF asks for the count. A null buffer asks for the length of that name, without
    // the terminator.
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
    EXPECT_EQ(DragQueryFileA(drop, 1, nullptr, 0), 28u);
    char small[6];
    // A 6-byte buffer takes the first 5 characters and a terminator, and the call returns the
    // number of characters copied.
    EXPECT_EQ(DragQueryFileA(drop, 0, small, sizeof(small)), 5u);
    EXPECT_STREQ(small, "C:\\a.");
    // An index past the end, or a zero-size buffer, copies nothing and returns 0.
    EXPECT_EQ(DragQueryFileA(drop, 2, small, sizeof(small)), 0u);
    EXPECT_EQ(DragQueryFileA(drop, 0, small, 0), 0u);
    EXPECT_EQ(qfwin32::DropsAlive(), 1);
    // DragFinish frees the drop; afterwards even the count query answers 0.
    DragFinish(drop);
    EXPECT_EQ(qfwin32::DropsAlive(), 0);
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 0u);
}

INT_PTR CALLBACK_Recording(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
std::vector<std::string> gDialogLog;

// Logs what the dialog receives. On WM_INITDIALOG it fills combo 10 with two items, tags the
// second with 42, checks the CB_ERR answers for a bad index and for no selection, and moves focus
// to the combo. On WM_COMMAND it logs the control id and notification code, then ends the dialog
// with 7 for OK or 0 for control 11.
INT_PTR CALLBACK_Recording(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // lParam carries the last argument given to DialogBoxParamA.
        gDialogLog.push_back("init " + std::to_string(lParam));
        SendDlgItemMessageA(dialog, 10, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("first"));
        const LRESULT second =
            SendDlgItemMessageA(dialog, 10, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("second"));
        // CB_ADDSTRING returned the new item's index, which is used here to attach data to that
        // item.
        SendDlgItemMessageA(dialog, 10, CB_SETITEMDATA, static_cast<WPARAM>(second), 42);
        EXPECT_EQ(SendDlgItemMessageA(dialog, 10, CB_SETITEMDATA, 5, 1), CB_ERR);
        EXPECT_EQ(SendDlgItemMessageA(dialog, 10, CB_GETITEMDATA, 5, 0), CB_ERR);
        EXPECT_EQ(SendDlgItemMessageA(dialog, 10, CB_GETCURSEL, 0, 0), CB_ERR);
        EXPECT_EQ(SendDlgItemMessageA(dialog, 10, CB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(SendDlgItemMessageA(dialog, 10, CB_GETLBTEXTLEN, 1, 0), 6);
        char text[7];
        EXPECT_EQ(SendDlgItemMessageA(dialog, 10, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 6);
        EXPECT_STREQ(text, "second");
        SetFocus(GetDlgItem(dialog, 10));
        return TRUE;
    }
    if (message == WM_COMMAND) {
        gDialogLog.push_back("command " + std::to_string(LOWORD(wParam)) + " " +
                             std::to_string(HIWORD(wParam)));
        // A command from a control carries that control's handle in lParam.
        EXPECT_EQ(reinterpret_cast<HWND>(lParam), GetDlgItem(dialog, LOWORD(wParam)));
        if (LOWORD(wParam) == 10) {
            const LRESULT selection = SendDlgItemMessageA(dialog, 10, CB_GETCURSEL, 0, 0);
            // Logs the data of the selected item, which is 42 when the script selects item 1.
            gDialogLog.push_back("data " + std::to_string(SendDlgItemMessageA(
                                               dialog, 10, CB_GETITEMDATA, static_cast<WPARAM>(selection), 0)));
        }
        if (LOWORD(wParam) == IDOK) EndDialog(dialog, 7);
        if (LOWORD(wParam) == 11) EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

TEST_F(Win32Process, ADialogRunsItsScriptThenOkAndRecordsItsControls) {
    // Template 5 holds a combo box with id 10, an OK button, and a Quit button with id 11.
    qfwin32::DialogTemplate t{"Pick", {{10, qfwin32::ControlKind::ComboBox, ""},
                                       {IDOK, qfwin32::ControlKind::Button, "OK"},
                                       {11, qfwin32::ControlKind::Button, "Quit"}}};
    qfwin32::DialogTemplateRegister(5, t);
    gDialogLog.clear();
    // Selecting item 1 sends command 10 with notification 1. After the script, an OK press
    // (command 1, code 0) ends the dialog with 7.
    qfwin32::DialogScriptSet({{qfwin32::DialogAction::Select, 10, 1}});
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(5), nullptr, CALLBACK_Recording, 3), 7);
    EXPECT_EQ(gDialogLog, (std::vector<std::string>{"init 3", "command 10 1", "data 42", "command 1 0"}));
    ASSERT_EQ(qfwin32::Dialogs().size(), 1u);
    const auto& record = qfwin32::Dialogs()[0];
    EXPECT_EQ(record.caption, "Pick");
    // The record keeps the caption, the focused control, and each combo's items and selection.
    // Once the dialog ends, nothing has focus.
    EXPECT_EQ(record.focusId, 10);
    EXPECT_EQ(record.combos.at(10).items, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(record.combos.at(10).selection, 1);
    EXPECT_EQ(GetFocus(), nullptr);

    gDialogLog.clear();
    qfwin32::DialogScriptSet({{qfwin32::DialogAction::Click, 11, 0}, {qfwin32::DialogAction::Click, IDOK, 0}});
    // Control 11 ends the dialog with 0 at the first click.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(5), nullptr, CALLBACK_Recording, 0), 0);
    // The dialog ended at the first click; the second stays for the next one.
    EXPECT_EQ(gDialogLog, (std::vector<std::string>{"init 0", "command 11 0"}));
    // This run uses the left-over OK click and returns 7.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(5), nullptr, CALLBACK_Recording, 0), 7);
    // A template id that was never registered makes DialogBoxParamA return -1.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(6), nullptr, CALLBACK_Recording, 0), -1);
    // EndDialog on a null handle fails.
    EXPECT_FALSE(EndDialog(nullptr, 1));
}

}  // namespace
