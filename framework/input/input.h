// The input singleton: the keyboard and the mouse as one small state record
// the framework reads once per frame. Keys arrive as the shell's key events;
// the mouse comes from the DirectInput device (mouse mode 0, the default,
// with a pointer picture drawn by the framework) or from the shell's window
// mouse events (any other "MouseMode", and while the heads-up panel has
// DirectInput switched off). Readers consume the one-shot flags (jump, next
// camera mode) and the motion by setting them back to 0.
#pragma once

#include <cstdint>

#include "framework/input/input_view.h"
#include "framework/input/mouse_device.h"
#include "framework/config/xml_element_handler.h"
#include "graphics/core/immediate/im2d_vertex.h"

struct QfTexture;

class CInput : public IXmlElementHandler {
public:
    // Made on first use (everything 0, DirectInput active).
    static CInput* GetInstance();
    // Shut-down: releases the device and deletes the singleton.
    static void DestroyInstance();

    // "Input" section: "MouseMode" with attribute 0 "Value" (an integer);
    // false when that attribute is missing. Everything else is accepted.
    bool StartElement(const char* name, const char** attributes) override;

    // Installs the keyboard and the mouse handlers with the shell; 1.
    int InstallHandlers();
    // Mouse mode 0: makes the mouse device (acquired at once without a
    // heads-up panel) and reads "POINTER.BMP"; 0 when it is missing.
    int SetupPointer();
    // The heads-up panel turns DirectInput off while it is open.
    void SetDirectInput(bool on);
    // Once per frame, before anything reads the input.
    void Update(float timeStep);
    // Puts the system cursor at the centre of the raster (Windows mouse or
    // DirectInput off, and the application active).
    void CenterCursor();
    void RenderPointer();
    int ReleaseDevice();

    // The camera whose raster the pointer lives in; without one set, the
    // framework camera (gCamera), when there is one.
    void SetView(const IInputView* view) { m_View = view; }
    const IInputView* View() const;

    // The two shell handlers.
    static std::int32_t KeyboardHandler(std::int32_t event, void* data);
    static std::int32_t MouseHandler(std::int32_t event, void* data);

    // The state, fields in order.
    float m_Forward = 0.0f;
    float m_Side = 0.0f;
    float m_Turn = 0.0f;
    std::int32_t m_NextCameraMode = 0;
    std::int32_t m_Fire = 0;
    std::int32_t m_Jump = 0;
    std::int32_t m_NextFixedCamera = 0;
    std::int32_t m_Pan = 0;
    std::int32_t m_Grab = 0;
    std::int32_t m_Run = 0;
    std::int32_t m_Aim = 0;
    bool m_DirectInputActive = true;
    std::int32_t m_MouseMode = 0;
    CMouseDevice* m_MouseDevice = nullptr;
    QfTexture* m_PointerTexture = nullptr;
    std::uint16_t m_PointerIndices[6] = {};
    QfIm2DVertex m_PointerVertices[4] = {};
    std::int32_t m_LeftButton = 0;
    std::int32_t m_RightButton = 0;
    float m_DeltaX = 0.0f;
    float m_DeltaY = 0.0f;
    float m_PointerX = 0.0f;
    float m_PointerY = 0.0f;

private:
    CInput() = default;
    ~CInput() override;

    std::int32_t OnKey(std::int32_t event, std::int32_t keyCode);
    std::int32_t OnMouse(std::int32_t event, void* data);
    // A DirectInput button that changed this frame.
    void ButtonChange(bool changed, bool pressed, std::int32_t* held);
    int RasterWidth() const { return View() != nullptr ? View()->RasterWidth() : 0; }
    int RasterHeight() const { return View() != nullptr ? View()->RasterHeight() : 0; }
    bool FpsMode() const { return View() != nullptr && View()->CameraMode() == kCameraModeFps; }

    // Bookkeeping.
    const IInputView* m_View = nullptr;
    static CInput* s_Instance;
};
