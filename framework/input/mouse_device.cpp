/*
 * Wraps the DirectInput mouse. Create hides the system cursor, makes the DirectInput interface and
 * a mouse device in exclusive foreground mode with a buffered event queue, and acquires it.
 * Release undoes each of these steps and also runs from the destructor. Read is called once per
 * frame: it clears the last frame's deltas and change flags, empties the queue through ReadBuffer,
 * and compares the button states before and after. Button states last across frames, while the
 * deltas are sums for one frame only.
 */
#include "framework/input/mouse_device.h"

#include "framework/application/framework_globals.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "platform/win32/window/cursor.h"
#include "platform/win32/messages.h"

CMouseDevice::~CMouseDevice() { Release(); }

bool CMouseDevice::Create() {
    Release();
    // ShowCursor keeps a display counter; m_CursorHidden records that this object lowered it, so
    // Release raises it exactly once.
    ShowCursor(FALSE);
    m_CursorHidden = true;
    HWND window = SkelGetWindowHandle();
    // DirectInput8Create needs the instance handle, which is taken from the window the skeleton
    // made.
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
    const char* failure = nullptr;
    void* made = nullptr;
    // Each step runs only if the one before it succeeded; the first failing step sets the message
    // and skips the rest of the chain.
    if (FAILED(DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A, &made, nullptr))) {
        failure = "Failed to create DirectInput component\n(forgot to set HWND on CStandardApplication ?)";
    } else if (m_DirectInput = static_cast<IDirectInput8A*>(made);
               FAILED(m_DirectInput->CreateDevice(GUID_SysMouse, &m_Device, nullptr))) {
        // Cleared so the Release below finds no device to unacquire.
        m_Device = nullptr;
        failure = "Failed to create DirectInput mouse device";
    } else if (FAILED(m_Device->SetDataFormat(&c_dfDIMouse))) {
        failure = "Failed to set data format on mouse";
    } else if (FAILED(m_Device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND))) {
        failure = "Failed to set cooperative level on mouse";
    } else if (m_Buffered) {
        DIPROPDWORD size{};
        size.diph.dwSize = sizeof(DIPROPDWORD);
        size.diph.dwHeaderSize = sizeof(DIPROPHEADER);
        size.diph.dwObj = 0;
        size.diph.dwHow = DIPH_DEVICE;
        // The queue holds as many entries as the local array in ReadBuffer, so one GetDeviceData
        // call can take the whole queue.
        size.dwData = kBufferEntries;
        if (FAILED(m_Device->SetProperty(DIPROP_BUFFERSIZE, &size.diph))) {
            failure = "Failed to set property on mouse device";
        }
    }
    if (failure != nullptr) {
        ShowErrorMessage(failure);
        // A half-made device reads nothing; keeping it would only keep the
        // cursor hidden.
        Release();
        return false;
    }
    // Without the focus the device is acquired at the first read.
    m_Device->Acquire();
    return true;
}

// Every step is guarded and resets its pointer or flag, so Create, its failure path and the
// destructor can all call this again.
bool CMouseDevice::Release() {
    if (m_CursorHidden) {
        ShowCursor(TRUE);
        m_CursorHidden = false;
    }
    if (m_Device != nullptr) {
        // The device is unacquired and released before the interface that made it.
        m_Device->Unacquire();
        m_Device->Release();
        m_Device = nullptr;
    }
    if (m_DirectInput != nullptr) {
        m_DirectInput->Release();
        m_DirectInput = nullptr;
    }
    return true;
}

void CMouseDevice::Read() {
    // The button states from before this frame's entries are kept, so the changes can be found by
    // comparing them afterwards.
    const std::uint8_t wasLeft = m_LeftPressed;
    const std::uint8_t wasRight = m_RightPressed;
    // Deltas and change flags are reset even without a device, so stale motion is never reported;
    // the pressed states are left as they were.
    m_DeltaX = m_DeltaY = 0.0f;
    m_LeftChanged = m_RightChanged = 0;
    if (!Exists()) return;
    ReadBuffer();
    m_LeftChanged = m_LeftPressed != wasLeft ? 1 : 0;
    m_RightChanged = m_RightPressed != wasRight ? 1 : 0;
}

void CMouseDevice::ReadBuffer() {
    DIDEVICEOBJECTDATA entries[kBufferEntries];
    DWORD count = kBufferEntries;
    // Flags 0 take the entries out of the queue; on success count is changed to the number
    // actually read.
    if (FAILED(m_Device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), entries, &count, 0))) {
        // A device that stays lost must not hold up the frame.
        for (int i = 0; i < kReacquireAttempts && m_Device->Acquire() == DIERR_INPUTLOST; ++i) {
        }
        return;
    }
    for (DWORD i = 0; i < count; ++i) {
        const DIDEVICEOBJECTDATA& entry = entries[i];
        switch (entry.dwOfs) {
        // Relative motion arrives in a DWORD. It is cast to LONG first, so a move of 3 pixels left
        // becomes -3.0 and not a value near 4.29e9.
        case DIMOFS_X: m_DeltaX += static_cast<float>(static_cast<LONG>(entry.dwData)); break;
        case DIMOFS_Y: m_DeltaY += static_cast<float>(static_cast<LONG>(entry.dwData)); break;
        // The high bit set means the button is down. Later entries overwrite earlier ones, so a
        // press and a release in the same frame leave the old state, and Read reports no change.
        case DIMOFS_BUTTON0: m_LeftPressed = (entry.dwData & 0x80) != 0 ? 1 : 0; break;
        case DIMOFS_BUTTON1: m_RightPressed = (entry.dwData & 0x80) != 0 ? 1 : 0; break;
        default: break;
        }
    }
}
