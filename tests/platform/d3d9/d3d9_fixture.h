// A window, the Direct3D object and a windowed device on the default
// profile, released and checked for leaks after each test.
#pragma once

#include <gtest/gtest.h>

#include "platform/d3d9/diagnostics/test_hooks.h"
#include "platform/win32/window.h"

class D3D9Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        qfd3d9::TestStateReset();
        window_ = qfwin32::WindowCreate(0, 0, 320, 240);
        d3d_ = Direct3DCreate9(31);
        ASSERT_NE(d3d_, nullptr);
    }

    void TearDown() override {
        if (device_ != nullptr) {
            EXPECT_EQ(device_->Release(), 0u);
        }
        if (d3d_ != nullptr) {
            EXPECT_EQ(d3d_->Release(), 0u);
        }
        for (int kind = 0; kind < static_cast<int>(qfd3d9::ObjectKind::Count); ++kind) {
            EXPECT_EQ(qfd3d9::LiveObjects(static_cast<qfd3d9::ObjectKind>(kind)), 0)
                << qfd3d9::ObjectKindName(static_cast<qfd3d9::ObjectKind>(kind)) << " leaked";
        }
        EXPECT_TRUE(qfd3d9::StrictViolations().empty());
        qfd3d9::TestStateReset();
        qfwin32::WindowDestroyAll();
    }

    D3DPRESENT_PARAMETERS WindowedParameters(bool depth = true) const {
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.BackBufferFormat = D3DFMT_UNKNOWN;
        pp.hDeviceWindow = window_;
        pp.EnableAutoDepthStencil = depth ? TRUE : FALSE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return pp;
    }

    void CreateDevice(bool depth = true) {
        pp_ = WindowedParameters(depth);
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp_,
                                     &device_),
                  D3D_OK);
    }

    // Drops the device and the Direct3D object and makes both again on
    // another profile, with the same presentation parameters.
    void RecreateOn(const qfd3d9::Profile& profile) {
        if (device_ != nullptr) device_->Release();
        device_ = nullptr;
        d3d_->Release();
        qfd3d9::ProfileSelect(profile);
        d3d_ = Direct3DCreate9(31);
        if (pp_.hDeviceWindow == nullptr) pp_ = WindowedParameters(true);
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp_,
                                     &device_),
                  D3D_OK);
    }

    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    D3DPRESENT_PARAMETERS pp_{};
};
