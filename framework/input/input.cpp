/*
 * Manages the input singleton's lifetime, its configuration and the per-frame mouse reading.
 * GetInstance creates it on first use, and DestroyInstance releases the mouse device before
 * deleting it. In mouse mode 0, Update reads the DirectInput device into deltas, buttons and a
 * pointer clamped to the view's raster. In any other mode Update returns at once and the window
 * handlers fill that state. SetDirectInput lets the heads-up panel hand the mouse to the window
 * while it is open.
 */
#include "framework/input/input.h"

#include <algorithm>

#include "framework/camera/camera.h"
#include "framework/application/framework_globals.h"
#include "graphics/core/textures/texture.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "platform/win32/window/cursor.h"

CInput* CInput::s_Instance = nullptr;

CInput* CInput::GetInstance() {
    if (s_Instance == nullptr) s_Instance = new CInput();
    return s_Instance;
}

void CInput::DestroyInstance() {
    if (s_Instance == nullptr) return;
    s_Instance->ReleaseDevice();
    delete s_Instance;
    s_Instance = nullptr;
}

// A view that was set explicitly wins. Without one, gCamera is used; when that is also null, the
// raster size reads as 0.
const IInputView* CInput::View() const { return m_View != nullptr ? m_View : gCamera; }

CInput::~CInput() {
    delete m_MouseDevice;
    if (m_PointerTexture != nullptr) QfTextureDestroy(m_PointerTexture);
}

bool CInput::StartElement(const char* name, const char** attributes) {
    if (NameEquals(name, "MouseMode")) {
        return ReadIntAttribute(AttributePair(attributes, 0), "Value", &m_MouseMode);
    }
    return true;
}

int CInput::InstallHandlers() {
    SkelSetInputHandler(SKEL_INPUT_KEYBOARD, KeyboardHandler);
    SkelSetInputHandler(SKEL_INPUT_MOUSE, MouseHandler);
    return 1;
}

void CInput::SetDirectInput(bool on) {
    // Outside mode 0, or without a device, the call changes nothing, not even the flag.
    if (m_MouseMode != 0 || m_MouseDevice == nullptr) return;
    m_DirectInputActive = on;
    // The device is released in both cases; switching on then creates it again.
    m_MouseDevice->Release();
    if (on) m_MouseDevice->Create();
    // Off: Release has shown the cursor again.
}

void CInput::ButtonChange(bool changed, bool pressed, std::int32_t* held) {
    if (!changed) return;
    // A click does not move the pointer: its frame's motion is dropped.
    if (pressed) m_DeltaX = m_DeltaY = 0.0f;
    *held = pressed ? 1 : 0;
}

void CInput::Update(float) {
    if (m_MouseMode != 0) return;
    if (m_MouseDevice != nullptr) {
        m_MouseDevice->Read();
        m_DeltaX = m_MouseDevice->DeltaX();
        m_DeltaY = m_MouseDevice->DeltaY();
        ButtonChange(m_MouseDevice->LeftChanged(), m_MouseDevice->LeftPressed(), &m_LeftButton);
        ButtonChange(m_MouseDevice->RightChanged(), m_MouseDevice->RightPressed(), &m_RightButton);
    }
    const int width = RasterWidth();
    const int height = RasterHeight();
    // In FPS mode the pointer is pinned to the raster centre, halved in integers (width 801 gives
    // 400).
    if (FpsMode()) {
        m_PointerX = static_cast<float>(width / 2);
        m_PointerY = static_cast<float>(height / 2);
        return;
    }
    // Motion is doubled and the pointer is held within 0..width and 0..height.
    m_PointerX = std::clamp(m_PointerX + 2.0f * m_DeltaX, 0.0f, static_cast<float>(width));
    m_PointerY = std::clamp(m_PointerY + 2.0f * m_DeltaY, 0.0f, static_cast<float>(height));
}

void CInput::CenterCursor() {
    // Skipped while DirectInput owns the mouse in mode 0, or while the application is inactive.
    if ((m_MouseMode == 0 && m_DirectInputActive) || !gAppActive) return;
    POINT centre{RasterWidth() / 2, RasterHeight() / 2};
    // The centre is in client coordinates, but SetCursorPos takes screen coordinates.
    ClientToScreen(SkelGetWindowHandle(), &centre);
    SetCursorPos(centre.x, centre.y);
}

int CInput::ReleaseDevice() {
    // Other mouse modes have no device to release; the result is 1 either way.
    if (m_MouseMode == 0 && m_MouseDevice != nullptr) {
        m_MouseDevice->Release();
        delete m_MouseDevice;
        m_MouseDevice = nullptr;
    }
    return 1;
}
