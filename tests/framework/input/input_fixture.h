// The input's tests: a shell window whose procedure is the shell's, a view
// double for the camera, and the platform stand-in and the input singleton
// put back to their first state around every test.
#pragma once

#include <gtest/gtest.h>

#include "framework/application/framework_globals.h"
#include "framework/input/input.h"
#include "graphics/shared/skel/win/skeleton_state.h"
#include "platform/dinput/dinput.h"
#include "platform/win32/window/cursor.h"
#include "platform/win32/input_script.h"
#include "platform/win32/message_box.h"
#include "platform/win32/messages.h"
#include "platform/win32/window/raw_mouse.h"

namespace inputtest {

// Supplies the input with the raster size, camera mode and near plane it asks for. Tests change
// its fields between calls, for example mode to kCameraModeFps or width to 641. The 640 x 480
// defaults match the window the fixture creates.
struct ViewDouble : IInputView {
    int width = 640;
    int height = 480;
    int mode = 1;
    float nearPlane = 0.5f;
    int RasterWidth() const override { return width; }
    int RasterHeight() const override { return height; }
    int CameraMode() const override { return mode; }
    float NearPlane() const override { return nearPlane; }
};

class InputTest : public ::testing::Test {
protected:
    // gSkel is saved before Clean touches anything. The class's procedure is SkelWindowProc, so
    // both Send and messages posted to the window go through the shell. The window is made the
    // shell's window before the input is given its view and installs its handlers.
    void SetUp() override {
        saved_ = gSkel;
        Clean();
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = SkelWindowProc;
        windowClass.lpszClassName = "QfInputTest";
        windowClass.hInstance = qfwin32::ProgramInstance();
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        window_ = CreateWindowA("QfInputTest", "input", 0, 0, 0, 640, 480, nullptr, nullptr,
                                qfwin32::ProgramInstance(), nullptr);
        ASSERT_NE(window_, nullptr);
        gSkel.window.window = window_;
        gSkel.active = true;
        gSkel.running = true;
        input_ = CInput::GetInstance();
        input_->SetView(&view_);
        input_->InstallHandlers();
    }

    // The singleton is destroyed first, so its device and cursor hiding are released before the
    // two checks. A test that leaks a DirectInput object or leaves the display counter below zero
    // therefore fails here.
    void TearDown() override {
        CInput::DestroyInstance();
        EXPECT_EQ(qfdinput::LiveObjects(), 0) << "a DirectInput object was never released";
        EXPECT_EQ(qfwin32::CursorDisplayCounter(), 0) << "the cursor was left hidden";
        Clean();
        gSkel = saved_;
    }

    // Runs both before and after each test. Every handler, recorder and global a test may have
    // changed is reset, so no test sees another's messages, windows, failures or flags.
    static void Clean() {
        SkelSetInputHandler(SKEL_INPUT_KEYBOARD, nullptr);
        SkelSetInputHandler(SKEL_INPUT_MOUSE, nullptr);
        qfwin32::MessagesReset();
        qfwin32::WindowDestroyAll();
        qfwin32::CursorReset();
        qfwin32::MessageBoxReset();
        qfwin32::FocusReset();
        qfdinput::Reset();
        gErrorShown = false;
        gPaused = false;
        gAppActive = false;
        gHud = nullptr;
    }

    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) {
        return SkelWindowProc(window_, message, wParam, lParam);
    }
    // The message is a key-up when down is false. The last argument false marks it as no repeat;
    // the auto-repeat test passes true for its second key-down.
    void Key(unsigned scan, bool down) { Send(down ? WM_KEYDOWN : WM_KEYUP, 0, qfwin32::KeyMessageLParam(scan, !down, false)); }

    // Mouse mode 0 with its device made as set-up makes it (the picture is
    // not needed for the device).
    void MakeDevice() {
        // Assigns the device directly instead of going through SetupPointer. ASSERT_TRUE in a void
        // helper only leaves the helper, so the test itself goes on after a failed Create.
        input_->m_MouseDevice = new CMouseDevice();
        ASSERT_TRUE(input_->m_MouseDevice->Create());
    }

    // Holds the shell globals from before SetUp, which TearDown puts back after Clean.
    SkelGlobals saved_{};
    HWND window_ = nullptr;
    ViewDouble view_;
    CInput* input_ = nullptr;
};

}  // namespace inputtest
