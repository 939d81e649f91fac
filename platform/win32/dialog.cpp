/*
 * Runs modal dialogs from registered templates without user input. DialogBoxParamA builds the
 * dialog and its controls as windows, sends WM_INITDIALOG, then plays the queued script as
 * WM_COMMAND notifications until the procedure calls EndDialog or the script runs out. Combo boxes
 * keep their items in per-control state that ComboMessage edits. When a dialog closes, its result,
 * focused control and combo contents are saved as a record for tests before its windows are
 * destroyed.
 */
#include "platform/win32/dialog.h"

#include <cstring>
#include <deque>

namespace {

struct Control {
    int id;
    qfwin32::ControlKind kind;
    qfwin32::ComboState combo;
};

struct RunningDialog {
    HWND handle;
    // Keyed by window handle so the message handlers can find their state from the window alone.
    std::map<HWND, Control> controls;
    bool ended = false;
    // -1 until EndDialog sets a result.
    INT_PTR result = -1;
};

struct DialogState {
    std::map<int, qfwin32::DialogTemplate> templates;
    std::deque<qfwin32::DialogAction> script;
    std::vector<qfwin32::DialogRecord> records;
    // Pointers to dialogs on DialogBoxParamA's stack; each is popped before that call returns.
    std::vector<RunningDialog*> running;  // innermost last
    HWND focus = nullptr;
};

DialogState& State() {
    static DialogState state;
    return state;
}

RunningDialog* FindDialog(HWND dialog) {
    for (RunningDialog* d : State().running) {
        if (d->handle == dialog) return d;
    }
    return nullptr;
}

Control* FindControl(HWND control) {
    // Searches every running dialog, so an outer dialog's controls stay reachable while a nested
    // one runs.
    for (RunningDialog* d : State().running) {
        auto it = d->controls.find(control);
        if (it != d->controls.end()) return &it->second;
    }
    return nullptr;
}

bool ValidIndex(const qfwin32::ComboState& c, WPARAM index) {
    return static_cast<std::size_t>(index) < c.items.size();
}

LRESULT ComboMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Control* control = FindControl(window);
    // Messages to a window that is not a known combo box answer 0.
    if (control == nullptr || control->kind != qfwin32::ControlKind::ComboBox) return 0;
    qfwin32::ComboState& c = control->combo;
    switch (message) {
    case CB_ADDSTRING:
        // Null text adds an empty item; the return is the new item's index, 0 for the first.
        c.items.emplace_back(lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
        c.data.push_back(0);
        return static_cast<LRESULT>(c.items.size() - 1);
    case CB_GETCOUNT: return static_cast<LRESULT>(c.items.size());
    case CB_GETCURSEL: return c.selection;
    case CB_SETCURSEL:
        // An out-of-range index also clears the selection, so CB_GETCURSEL then answers CB_ERR.
        if (!ValidIndex(c, wParam)) {
            c.selection = CB_ERR;
            return CB_ERR;
        }
        c.selection = static_cast<int>(wParam);
        return c.selection;
    case CB_GETLBTEXTLEN:
        return ValidIndex(c, wParam) ? static_cast<LRESULT>(c.items[wParam].size()) : CB_ERR;
    case CB_GETLBTEXT:
        // The caller's buffer holds CB_GETLBTEXTLEN + 1 characters.
        if (!ValidIndex(c, wParam) || lParam == 0) return CB_ERR;
        std::memcpy(reinterpret_cast<char*>(lParam), c.items[wParam].c_str(), c.items[wParam].size() + 1);
        return static_cast<LRESULT>(c.items[wParam].size());
    case CB_RESETCONTENT:
        // Clears items, item data and selection together.
        c = qfwin32::ComboState{};
        return 0;
    case CB_GETITEMDATA: return ValidIndex(c, wParam) ? c.data[wParam] : CB_ERR;
    case CB_SETITEMDATA:
        if (!ValidIndex(c, wParam)) return CB_ERR;
        c.data[wParam] = lParam;
        return 0;
    default: return 0;
    }
}

LRESULT ButtonMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

HWND ControlHandle(RunningDialog& d, int id) {
    for (auto& [handle, control] : d.controls) {
        if (control.id == id) return handle;
    }
    return nullptr;
}

void Run(RunningDialog& d, DLGPROC procedure, const qfwin32::DialogAction& action) {
    HWND control = ControlHandle(d, action.control);
    // A Select first sets the selection through the control's handler, then tells the procedure
    // CBN_SELCHANGE; any other action is sent as BN_CLICKED.
    if (action.kind == qfwin32::DialogAction::Select) {
        SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(action.index), 0);
        procedure(d.handle, WM_COMMAND, MAKEWPARAM(action.control, CBN_SELCHANGE),
                  reinterpret_cast<LPARAM>(control));
    } else {
        procedure(d.handle, WM_COMMAND, MAKEWPARAM(action.control, BN_CLICKED),
                  reinterpret_cast<LPARAM>(control));
    }
}

}  // namespace

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC procedure,
                        LPARAM initParam) {
    DialogState& s = State();
    // Only the low 16 bits of the name pointer are used as the resource id.
    const int id = static_cast<int>(reinterpret_cast<std::uintptr_t>(templateName) & 0xFFFF);
    auto found = s.templates.find(id);
    if (found == s.templates.end() || procedure == nullptr) return -1;
    RunningDialog d;
    d.handle = qfwin32::WindowCreate(0, 0, 0, 0, WS_POPUP);
    for (const qfwin32::ControlTemplate& t : found->second.controls) {
        HWND handle = qfwin32::WindowCreate(0, 0, 0, 0, WS_CHILD);
        d.controls[handle] = Control{t.id, t.kind, {}};
        qfwin32::ControlRegister(handle, t.kind == qfwin32::ControlKind::ComboBox ? ComboMessage
                                                                                   : ButtonMessage);
    }
    s.running.push_back(&d);
    // Focus is saved so that a SetFocus made inside this dialog does not outlive it.
    HWND previousFocus = s.focus;
    procedure(d.handle, WM_INITDIALOG, 0, initParam);
    // Actions come from the shared script; those left when the dialog ends stay queued for the
    // next dialog.
    while (!d.ended && !s.script.empty()) {
        const qfwin32::DialogAction action = s.script.front();
        s.script.pop_front();
        Run(d, procedure, action);
    }
    // With the script used up and no end, IDOK is clicked once; if the procedure still does not
    // end, the result is -1.
    if (!d.ended) Run(d, procedure, qfwin32::DialogAction{qfwin32::DialogAction::Click, IDOK, 0});

    qfwin32::DialogRecord record;
    record.resourceId = id;
    record.caption = found->second.caption;
    record.owner = owner;
    record.result = d.ended ? d.result : -1;
    for (auto& [handle, control] : d.controls) {
        // The focus is read before it is restored, so the record names the control that had it at
        // close.
        if (handle == s.focus) record.focusId = control.id;
        if (control.kind == qfwin32::ControlKind::ComboBox) record.combos[control.id] = control.combo;
        qfwin32::ControlUnregister(handle);
        qfwin32::WindowDestroy(handle);
    }
    s.running.pop_back();
    // The focus goes back to its value from before this dialog opened.
    s.focus = previousFocus;
    qfwin32::WindowDestroy(d.handle);
    s.records.push_back(record);
    return record.result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    RunningDialog* d = FindDialog(dialog);
    if (d == nullptr) return FALSE;
    d->ended = true;
    d->result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    RunningDialog* d = FindDialog(dialog);
    return d == nullptr ? nullptr : ControlHandle(*d, id);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control == nullptr ? 0 : SendMessageA(control, message, wParam, lParam);
}

HWND SetFocus(HWND window) {
    HWND previous = State().focus;
    State().focus = window;
    return previous;
}

HWND GetFocus() { return State().focus; }

namespace qfwin32 {

void DialogTemplateRegister(int resourceId, const DialogTemplate& dialogTemplate) {
    State().templates[resourceId] = dialogTemplate;
}

void DialogScriptSet(std::vector<DialogAction> actions) {
    State().script.assign(actions.begin(), actions.end());
}

const std::vector<DialogRecord>& Dialogs() { return State().records; }

void DialogReset() {
    DialogState& s = State();
    s.templates.clear();
    s.script.clear();
    s.records.clear();
    s.focus = nullptr;
}

}  // namespace qfwin32
