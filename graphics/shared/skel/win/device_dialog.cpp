// Choosing the adapter and video mode: the "Device Selection" dialog.
#include <cstdio>

#include "graphics/shared/skel/win/skeleton_engine.h"
#include "graphics/shared/skel/win/skeleton_state.h"

namespace {

// These are the dialog's resource ID and the IDs of its combos and exit button. They must match
// the template registered below and the cases of the dialog procedure.
constexpr int kDeviceDialog = 104;
constexpr int kAdapterCombo = 1000;
constexpr int kModeCombo = 1001;
constexpr int kExitButton = 1002;

// Each entry's item data holds its engine mode index, so modes whose info cannot be read are left
// out without shifting the index read back later.
void FillModeCombo(HWND dialog) {
    const SkelEngineFunctions& engine = *SkelGetEngineFunctions();
    SendDlgItemMessageA(dialog, kModeCombo, CB_RESETCONTENT, 0, 0);
    const std::int32_t modes = engine.numVideoModes();
    for (std::int32_t i = 0; i < modes; ++i) {
        QfVideoMode mode{};
        if (engine.videoModeInfo(&mode, i) == nullptr) continue;
        char text[96];
        std::snprintf(text, sizeof(text), "%lu x %lu x %lu %s",
                      static_cast<unsigned long>(mode.width), static_cast<unsigned long>(mode.height),
                      static_cast<unsigned long>(mode.depth),
                      (mode.flags & qfVIDEOMODEFULLSCREEN) != 0 ? "(Fullscreen)" : "");
        // With the format above, a fullscreen mode reads like "640 x 480 x 32 (Fullscreen)".
        const LRESULT item =
            SendDlgItemMessageA(dialog, kModeCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendDlgItemMessageA(dialog, kModeCombo, CB_SETITEMDATA, static_cast<WPARAM>(item), i);
    }
}

// Resets the chosen mode to the engine's current one and selects the combo entry at that position.
void SelectCurrentMode(HWND dialog) {
    gSkel.chosenMode = SkelGetEngineFunctions()->currentVideoMode();
    SendDlgItemMessageA(dialog, kModeCombo, CB_SETCURSEL, static_cast<WPARAM>(gSkel.chosenMode), 0);
}

// Answers the item data of the selected entry, which is the engine index. The callers check for
// CB_ERR.
LRESULT SelectionData(HWND dialog, int combo) {
    const LRESULT selection = SendDlgItemMessageA(dialog, combo, CB_GETCURSEL, 0, 0);
    return SendDlgItemMessageA(dialog, combo, CB_GETITEMDATA, static_cast<WPARAM>(selection), 0);
}

}  // namespace

// SkelSelectDevice registers the template just before each showing. The OK button uses IDOK, so
// its click ends the dialog with 1.
void SkelRegisterDialogResources() {
    qfwin32::DialogTemplate dialog;
    dialog.caption = "Device Selection";
    dialog.controls = {
        {0, qfwin32::ControlKind::Static, "Please select the device to use:"},
        {kAdapterCombo, qfwin32::ControlKind::ComboBox, ""},
        {kModeCombo, qfwin32::ControlKind::ComboBox, ""},
        {IDOK, qfwin32::ControlKind::Button, "OK"},
        {kExitButton, qfwin32::ControlKind::Button, "EXIT"},
    };
    qfwin32::DialogTemplateRegister(kDeviceDialog, dialog);
}

INT_PTR SkelDeviceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    // The adapter combo is filled from the names SkelSelectDevice stored, with each entry's index
    // as item data. Then the current adapter and mode are selected.
    case WM_INITDIALOG:
        for (std::int32_t i = 0; i < gSkel.adapterCount; ++i) {
            const LRESULT item = SendDlgItemMessageA(dialog, kAdapterCombo, CB_ADDSTRING, 0,
                                                     reinterpret_cast<LPARAM>(gSkel.adapters[i].name));
            SendDlgItemMessageA(dialog, kAdapterCombo, CB_SETITEMDATA, static_cast<WPARAM>(item), i);
        }
        SendDlgItemMessageA(dialog, kAdapterCombo, CB_SETCURSEL,
                            static_cast<WPARAM>(gSkel.chosenAdapter), 0);
        FillModeCombo(dialog);
        SelectCurrentMode(dialog);
        SetFocus(GetDlgItem(dialog, kAdapterCombo));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kAdapterCombo: {
            const LRESULT selected = SelectionData(dialog, kAdapterCombo);
            // Choosing another adapter switches the engine's subsystem at once. The mode list is
            // then rebuilt for the new adapter, and the choice returns to that adapter's current
            // mode.
            if (selected != CB_ERR && selected != gSkel.chosenAdapter) {
                gSkel.chosenAdapter = static_cast<std::int32_t>(selected);
                SkelGetEngineFunctions()->setSubSystem(gSkel.chosenAdapter);
                FillModeCombo(dialog);
                SelectCurrentMode(dialog);
            }
            return TRUE;
        }
        case kModeCombo:
            // Only a selection change updates the chosen mode.
            if (HIWORD(wParam) == CBN_SELCHANGE) {
                const LRESULT selected = SelectionData(dialog, kModeCombo);
                if (selected != CB_ERR) gSkel.chosenMode = static_cast<std::int32_t>(selected);
            }
            return TRUE;
        case IDOK:
            if (HIWORD(wParam) == BN_CLICKED) EndDialog(dialog, 1);
            return TRUE;
        case kExitButton:
            // The notification code of a click is 0: start-up fails.
            if (HIWORD(wParam) == BN_CLICKED) EndDialog(dialog, HIWORD(wParam));
            return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

// Reads up to kSkelMaxAdapters adapters, shows the modal dialog, then applies the chosen adapter
// and mode and records the client size. It returns SKEL_RESULT_FAIL when the adapter count is zero
// or less, when the dialog result is zero or less (EXIT or a failed dialog), or when the adapter
// or mode is refused.
std::int32_t SkelSelectDevice() {
    const SkelEngineFunctions& engine = *SkelGetEngineFunctions();
    std::int32_t count = engine.numSubSystems();
    if (count <= 0) return SKEL_RESULT_FAIL;
    if (count > kSkelMaxAdapters) count = kSkelMaxAdapters;
    for (std::int32_t i = 0; i < count; ++i) {
        gSkel.adapters[i] = QfSubSystemInfo{};
        engine.subSystemInfo(&gSkel.adapters[i], i);
        // The name's last byte is forced to the terminator, so the combo always gets a terminated
        // string.
        gSkel.adapters[i].name[sizeof(gSkel.adapters[i].name) - 1] = '\0';
    }
    gSkel.adapterCount = count;
    gSkel.chosenAdapter = engine.currentSubSystem();

    SkelRegisterDialogResources();
    const INT_PTR result = DialogBoxParamA(gSkel.window.instance, MAKEINTRESOURCEA(kDeviceDialog),
                                           gSkel.window.window, SkelDeviceDialogProc, 0);
    if (result <= 0) return SKEL_RESULT_FAIL;
    if (!engine.setSubSystem(gSkel.chosenAdapter) || !engine.setVideoMode(gSkel.chosenMode)) {
        return SKEL_RESULT_FAIL;
    }

    QfVideoMode mode{};
    engine.videoModeInfo(&mode, engine.currentVideoMode());
    // Fullscreen modes take their size from the mode and switch the window to a bare popup, and
    // SWP_FRAMECHANGED applies the new style without moving or resizing the window. Windowed modes
    // keep the window's current client area.
    if ((mode.flags & qfVIDEOMODEFULLSCREEN) != 0) {
        gSkel.clientWidth = mode.width;
        gSkel.clientHeight = mode.height;
        gSkel.window.fullScreen = true;
        SetWindowLongA(gSkel.window.window, GWL_STYLE, static_cast<LONG>(WS_POPUP));
        SetWindowPos(gSkel.window.window, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    } else {
        RECT client{};
        GetClientRect(gSkel.window.window, &client);
        gSkel.clientWidth = client.right - client.left;
        gSkel.clientHeight = client.bottom - client.top;
    }
    return SKEL_RESULT_SUCCESS;
}
