// What the stand-in device's benchmarks share: a 640 x 480 window and device
// (X8R8G8B8 target, D24S8 depth, immediate presentation) and a 256 x 256
// test texture, plain and with its full mip chain. Kept to the device's
// public calls and its oldest hooks, so that bench/compare_commits.sh can
// build these benchmarks against earlier commits too.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "platform/d3d9/diagnostics/test_hooks.h"
#include "platform/d3d9/raster/raster_workers.h"
#include "platform/win32/window/window.h"

namespace qfbench {

struct D3D9Rig {
    static constexpr UINT kWidth = 640, kHeight = 480;
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DTexture9* mipmapped = nullptr;  // the same texels with their full chain

    D3D9Rig() {
        window = qfwin32::WindowCreate(0, 0, kWidth, kHeight);
        d3d = Direct3DCreate9(31);
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.hDeviceWindow = window;
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
        texture = Texture(1);
        mipmapped = Texture(0);
    }
    ~D3D9Rig() {
        texture->Release();
        mipmapped->Release();
        device->Release();
        d3d->Release();
        qfwin32::WindowDestroyAll();
    }
    D3D9Rig(const D3D9Rig&) = delete;
    D3D9Rig& operator=(const D3D9Rig&) = delete;

    // The test pattern with `levels` levels (0: the full chain), each level
    // the pattern at its own size.
    IDirect3DTexture9* Texture(UINT levels) {
        IDirect3DTexture9* t = nullptr;
        device->CreateTexture(256, 256, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
        for (UINT l = 0; l < t->GetLevelCount(); ++l) {
            D3DLOCKED_RECT lr;
            t->LockRect(l, &lr, nullptr, 0);
            const int size = 256 >> l;
            for (int y = 0; y < size; ++y) {
                auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
                for (int x = 0; x < size; ++x) {
                    const int tx = x << l, ty = y << l;
                    row[x] = 0xFF000000u | static_cast<DWORD>((tx << 16) | (ty << 8) | (tx ^ ty));
                }
            }
            t->UnlockRect(l);
        }
        return t;
    }
};

// Wall time: with worker threads the frame's cost is the time until all are done.
inline double WallNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Times draw(rig, texture) with the mipmapped texture and with the plain
// one, on the benchmark's thread count (argument 0: the device's default),
// and reports `units` per frame as "mip M<name>/s", "no-mip M<name>/s" and
// their time ratio "mip/no-mip" (wall time, the threads' work included).
template <class Rig, class Draw>
void MipAgainstPlain(benchmark::State& state, Rig& rig, double units, const char* name, Draw draw) {
    const int arg = static_cast<int>(state.range(0));
    const int threads = arg > 0 ? arg : qfd3d9::RasterThreadsDefault();
    qfd3d9::DeviceSetRasterThreads(rig.device, threads);
    double mip = 0, plain = 0;
    for (auto _ : state) {
        const double t0 = WallNow();
        draw(rig, rig.mipmapped);
        const double t1 = WallNow();
        draw(rig, rig.texture);
        const double t2 = WallNow();
        mip += t1 - t0;
        plain += t2 - t1;
    }
    qfd3d9::DeviceSetRasterThreads(rig.device, 1);
    const double n = units * static_cast<double>(state.iterations());
    state.counters["threads"] = threads;
    state.counters[std::string("mip M") + name + "/s"] = n / mip / 1e6;
    state.counters[std::string("no-mip M") + name + "/s"] = n / plain / 1e6;
    state.counters["mip/no-mip"] = mip / plain;
}

}  // namespace qfbench
