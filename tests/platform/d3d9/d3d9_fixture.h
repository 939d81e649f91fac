// A window, the Direct3D object and a windowed device on the default
// profile, released and checked for leaks after each test.
#pragma once

#include <gtest/gtest.h>

#include "platform/d3d9/diagnostics/test_hooks.h"
#include "platform/win32/window/window.h"

// SetUp makes only a 320 x 240 window and the Direct3D object; a test gets its device through
// CreateDevice or RecreateOn. TearDown expects each Release to drop the count to zero, so a
// reference a test still holds fails it, and then every object kind must show no live objects and
// no strict violations.
class D3D9Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        qfd3d9::TestStateReset();
        window_ = qfwin32::WindowCreate(0, 0, 320, 240);
        d3d_ = Direct3DCreate9(31);
        ASSERT_NE(d3d_, nullptr);
    }

    void TearDown() override {
        // The device goes before the Direct3D object that created it; either may be null if SetUp
        // or device creation stopped early.
        if (device_ != nullptr) {
            EXPECT_EQ(device_->Release(), 0u);
        }
        if (d3d_ != nullptr) {
            EXPECT_EQ(d3d_->Release(), 0u);
        }
        // Each kind from 0 to Count - 1 is checked, and the failure message names the kind that
        // leaked.
        for (int kind = 0; kind < static_cast<int>(qfd3d9::ObjectKind::Count); ++kind) {
            EXPECT_EQ(qfd3d9::LiveObjects(static_cast<qfd3d9::ObjectKind>(kind)), 0)
                << qfd3d9::ObjectKindName(static_cast<qfd3d9::ObjectKind>(kind)) << " leaked";
        }
        EXPECT_TRUE(qfd3d9::StrictViolations().empty());
        // Reset only after the checks above have read the counts, so the next test starts from
        // none.
        qfd3d9::TestStateReset();
        qfwin32::WindowDestroyAll();
    }

    // Width and height are left at zero and the format unknown; the raster fixture sets all three
    // itself. With depth false the depth format is still filled in but unused.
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
        // Kept in pp_ so RecreateOn can make its device with the same parameters.
        pp_ = WindowedParameters(depth);
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp_,
                                     &device_),
                  D3D_OK);
    }

    // Drops the device and the Direct3D object and makes both again on
    // another profile, with the same presentation parameters.
    void RecreateOn(const qfd3d9::Profile& profile) {
        if (device_ != nullptr) device_->Release();
        // Cleared first, so TearDown does not release a device twice if the new creation fails.
        device_ = nullptr;
        d3d_->Release();
        // The profile is selected between dropping the old Direct3D object and creating the new
        // one.
        qfd3d9::ProfileSelect(profile);
        d3d_ = Direct3DCreate9(31);
        // A test that never created a device gets the default parameters with depth.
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

// A 32-bit render target of its own, and a D24S8 depth surface of the same
// size or none, bound to `device` while the object lives; the device's
// previous target and depth surface are bound again after.
class BoundTarget {
public:
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a constructor.
    // Without depth, depth_ stays null and binding it leaves no depth surface.
    BoundTarget(IDirect3DDevice9* device, UINT width, UINT height, bool withDepth) : device_(device) {
        EXPECT_EQ(device->CreateRenderTarget(width, height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target_,
                                             nullptr),
                  D3D_OK);
        if (withDepth) {
            EXPECT_EQ(device->CreateDepthStencilSurface(width, height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                        &depth_, nullptr),
                      D3D_OK);
        }
        // These calls hand out references that the destructor releases.
        device->GetRenderTarget(0, &oldTarget_);
        device->GetDepthStencilSurface(&oldDepth_);
        device->SetRenderTarget(0, target_);
        device->SetDepthStencilSurface(depth_);
    }
    ~BoundTarget() {
        // The old surfaces are bound again before any release, so the device never points at a
        // surface being freed.
        device_->SetRenderTarget(0, oldTarget_);
        device_->SetDepthStencilSurface(oldDepth_);
        for (IDirect3DSurface9* s : {oldTarget_, oldDepth_, depth_, target_}) {
            if (s != nullptr) s->Release();
        }
    }
    // A copy would release the same four surfaces twice.
    BoundTarget(const BoundTarget&) = delete;
    BoundTarget& operator=(const BoundTarget&) = delete;

    IDirect3DSurface9* target() const { return target_; }
    IDirect3DSurface9* depth() const { return depth_; }

private:
    IDirect3DDevice9* device_;
    IDirect3DSurface9* target_ = nullptr;
    IDirect3DSurface9* depth_ = nullptr;
    IDirect3DSurface9* oldTarget_ = nullptr;
    IDirect3DSurface9* oldDepth_ = nullptr;
};
