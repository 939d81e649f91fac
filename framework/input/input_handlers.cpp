// The input's two shell handlers: the keyboard table and the window mouse.
#include "framework/input/input.h"
#include "graphics/shared/skel/win/skeleton.h"

namespace {

// Shell key codes of the keys the game uses.
enum : std::int32_t {
    // Codes above 127, so they cannot collide with the character cases 'z', 'x', ' ' and 'c' in
    // the same switch.
    kKeyUp = 147,
    kKeyDown = 148,
    kKeyLeft = 149,
    kKeyRight = 150,
    kKeyPad0 = 151,
    kKeyTab = 169,
    kKeyLeftShift = 172,
    kKeyRightShift = 173,
    kKeyLeftCtrl = 174,
    kKeyRightCtrl = 175,
};

// A key's axis: set on press; on release cleared only when it still holds
// this key's value (the opposite key may have replaced it).
void AxisKey(float* axis, float value, bool down) {
    // For example, pressing Up and then Down sets forward to −1. Releasing Up leaves −1, because
    // the axis no longer holds 1.
    if (down) *axis = value;
    else if (*axis == value) *axis = 0.0f;
}

}  // namespace

std::int32_t CInput::KeyboardHandler(std::int32_t event, void* data) {
    if (event != SKEL_EVENT_KEY_DOWN && event != SKEL_EVENT_KEY_UP) return SKEL_RESULT_NOT_HANDLED;
    if (data == nullptr) return SKEL_RESULT_NOT_HANDLED;
    // Both handlers go through GetInstance, so an event that arrives before any setup creates the
    // singleton.
    return GetInstance()->OnKey(event, static_cast<const SkelKeyboardRecord*>(data)->keyCode);
}

std::int32_t CInput::OnKey(std::int32_t event, std::int32_t keyCode) {
    const bool down = event == SKEL_EVENT_KEY_DOWN;
    const std::int32_t held = down ? 1 : 0;
    switch (keyCode) {
    case kKeyUp: AxisKey(&m_Forward, 1.0f, down); break;
    case kKeyDown: AxisKey(&m_Forward, -1.0f, down); break;
    case kKeyLeft: AxisKey(&m_Side, 1.0f, down); break;
    case kKeyRight: AxisKey(&m_Side, -1.0f, down); break;
    case 'z': AxisKey(&m_Turn, 1.0f, down); break;
    case 'x': AxisKey(&m_Turn, -1.0f, down); break;
    // Held keys mirror the key state: 1 while down, 0 after release.
    case ' ': m_Fire = held; break;
    case kKeyPad0:
        // Jump and next camera mode are one-shot flags. They are set only on press, releases are
        // reported as not handled, and the flags stay 1 until a reader clears them.
        if (!down) return SKEL_RESULT_NOT_HANDLED;
        m_Jump = 1;
        break;
    case 'c':
        if (!down) return SKEL_RESULT_NOT_HANDLED;
        m_NextCameraMode = 1;
        break;
    case kKeyTab: m_NextFixedCamera = held; break;
    case kKeyLeftCtrl: m_Pan = held; break;
    case kKeyRightCtrl: m_Grab = held; break;
    case kKeyRightShift: m_Run = held; break;
    case kKeyLeftShift: m_Aim = held; break;
    // Keys the game does not use are reported as not handled.
    default: return SKEL_RESULT_NOT_HANDLED;
    }
    return SKEL_RESULT_SUCCESS;
}

std::int32_t CInput::MouseHandler(std::int32_t event, void* data) {
    return GetInstance()->OnMouse(event, data);
}

std::int32_t CInput::OnMouse(std::int32_t event, void* data) {
    // While DirectInput owns the mouse, window mouse events are ignored so they cannot overwrite
    // its state.
    if (m_MouseMode == 0 && m_DirectInputActive) return SKEL_RESULT_NOT_HANDLED;
    switch (event) {
    case SKEL_EVENT_LEFT_BUTTON_DOWN:
        // A press clears the motion, as ButtonChange does on the DirectInput path.
        m_DeltaX = m_DeltaY = 0.0f;
        m_LeftButton = 1;
        break;
    case SKEL_EVENT_LEFT_BUTTON_UP: m_LeftButton = 0; break;
    case SKEL_EVENT_RIGHT_BUTTON_DOWN:
        m_DeltaX = m_DeltaY = 0.0f;
        m_RightButton = 1;
        break;
    case SKEL_EVENT_RIGHT_BUTTON_UP: m_RightButton = 0; break;
    case SKEL_EVENT_MOUSE_MOVE: {
        if (data == nullptr) return SKEL_RESULT_NOT_HANDLED;
        const SkelMouseRecord& mouse = *static_cast<const SkelMouseRecord*>(data);
        // In FPS mode the motion is measured from the raster centre, the point CenterCursor moves
        // the cursor to, not from the shell's own delta.
        if (FpsMode()) {
            m_DeltaX = mouse.x - static_cast<float>(RasterWidth() / 2);
            m_DeltaY = mouse.y - static_cast<float>(RasterHeight() / 2);
        } else {
            m_DeltaX = mouse.deltaX;
            m_DeltaY = mouse.deltaY;
        }
        // The pointer follows the window cursor directly, without the clamping that Update applies
        // in mode 0.
        m_PointerX = mouse.x;
        m_PointerY = mouse.y;
        break;
    }
    default: return SKEL_RESULT_NOT_HANDLED;
    }
    return SKEL_RESULT_SUCCESS;
}
