// Modal dialogs of the stand-in. The program describes each dialog resource
// it owns once (DialogTemplateRegister: caption and controls); a dialog then
// runs without a screen: it gets WM_INITDIALOG, then the actions of the
// dialog script as the WM_COMMAND messages a user's clicks and selections
// would send, and, when the script did not end it, a click on OK. Every run
// is recorded with the final state of its combo boxes and focus.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/win32/message_box.h"
#include "platform/win32/messages.h"

using INT_PTR = std::intptr_t;
using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#define BN_CLICKED 0
#define CBN_SELCHANGE 1
#define CB_ERR (-1)
#define CB_ADDSTRING 0x0143
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151

// Runs a registered dialog; answers EndDialog's result, or -1 for a dialog
// that was never registered or never ended.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                        LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// Answers the window that had the focus.
HWND SetFocus(HWND window);
HWND GetFocus();

namespace qfwin32 {

enum class ControlKind { Button, ComboBox, Static };

struct ControlTemplate {
    int id;
    ControlKind kind;
    std::string text;
};

struct DialogTemplate {
    std::string caption;
    std::vector<ControlTemplate> controls;
};

void DialogTemplateRegister(int resourceId, const DialogTemplate& dialogTemplate);

struct DialogAction {
    enum Kind { Select, Click } kind;
    int control;  // control id
    int index;    // Select: the item chosen in the combo box
};

// The actions the next dialogs take, in order (consumed across dialogs).
void DialogScriptSet(std::vector<DialogAction> actions);

struct ComboState {
    std::vector<std::string> items;
    std::vector<LRESULT> data;
    int selection = CB_ERR;
};

struct DialogRecord {
    int resourceId = 0;
    std::string caption;
    HWND owner = nullptr;
    INT_PTR result = -1;
    int focusId = 0;  // id of the control that had the focus at the end, 0 for none
    std::map<int, ComboState> combos;
};

const std::vector<DialogRecord>& Dialogs();
// Forgets templates, script and records.
void DialogReset();

}  // namespace qfwin32
