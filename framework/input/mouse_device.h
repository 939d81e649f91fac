// The DirectInput mouse: exclusive to the game's window while it has the
// focus, read once per frame from a 64-entry buffer. Owned by CInput. The
// system cursor is hidden exactly while the device exists (made by Create,
// gone after Release or a failed Create).
#pragma once

#include <cstdint>

#include "platform/dinput/dinput.h"

class CMouseDevice {
public:
    CMouseDevice() = default;
    ~CMouseDevice();
    CMouseDevice(const CMouseDevice&) = delete;
    CMouseDevice& operator=(const CMouseDevice&) = delete;

    // Makes and acquires the device for the shell's window. A failing step
    // shows its message, releases what was made and answers false. A device
    // that exists already is released first.
    bool Create();
    // Shows the cursor, unacquires and releases the device and the
    // interface; nothing when there is no device. Answers true.
    bool Release();
    // This frame's motion and button changes; none without a device. A
    // lost device is acquired again (a bounded number of tries) and gives
    // no input this frame.
    void Read();

    bool Exists() const { return m_DirectInput != nullptr && m_Device != nullptr; }
    bool LeftChanged() const { return m_LeftChanged != 0; }
    bool RightChanged() const { return m_RightChanged != 0; }
    bool LeftPressed() const { return m_LeftPressed != 0; }
    bool RightPressed() const { return m_RightPressed != 0; }
    float DeltaX() const { return m_DeltaX; }
    float DeltaY() const { return m_DeltaY; }

    // Entries read per frame, and Acquire calls after a failed read.
    static constexpr DWORD kBufferEntries = 64;
    static constexpr int kReacquireAttempts = 8;

private:
    void ReadBuffer();

    IDirectInput8A* m_DirectInput = nullptr;
    IDirectInputDevice8A* m_Device = nullptr;
    std::uint8_t m_LeftChanged = 0;
    std::uint8_t m_RightChanged = 0;
    std::uint8_t m_LeftPressed = 0;
    std::uint8_t m_RightPressed = 0;
    float m_DeltaX = 0.0f;
    float m_DeltaY = 0.0f;
    std::uint8_t m_Buffered = 1;
    // Bookkeeping: whether this device's ShowCursor(FALSE) is in force.
    bool m_CursorHidden = false;
};
