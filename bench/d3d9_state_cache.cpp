// 10,000 redundant render-state sets through the driver's deferred cache
// (set, then the flush before drawing) against the same calls straight to the
// device, on the stand-in device. "ratio" = cache time / device time.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_timing.h"
#include "graphics/core/engine/engine.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/state/state_cache.h"
#include "platform/win32/window/window.h"

namespace {

// The cache_us and device_us counters are the time for this many calls in one iteration.
constexpr int kCalls = 10000;
using qfbench::Clock;
using qfbench::Seconds;

struct Engine {
    HWND window = nullptr;
    bool ready = false;
    Engine() {
        window = qfwin32::WindowCreate(0, 0, 64, 64);
        // The && chain stops at the first step that fails, so ready is true only if init, open and
        // start all succeeded.
        ready = QfEngineInit(nullptr, 0, 0) && QfEngineOpen(&window) && QfEngineStart();
    }
    ~Engine() {
        // Runs at static destruction, after the benchmarks have finished.
        qfbench::StopEngine();
    }
};

Engine& Shared() {
    static Engine engine;
    return engine;
}

void BM_RedundantRenderStates(benchmark::State& state) {
    // Skips instead of running when startup failed, so the device below is not touched.
    if (!Shared().ready) {
        state.SkipWithError("the engine did not start on the driver");
        return;
    }
    IDirect3DDevice9* device = QfD3D9Device.device;
    double cacheTime = 0.0, deviceTime = 0.0;
    for (auto _ : state) {
        auto t = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            // The same value is set every time, so every set after the first is redundant; the
            // flush after each set is timed as well.
            QfD3D9RenderStateSet(D3DRS_ZENABLE, D3DZB_TRUE);
            QfD3D9RenderStateFlush();
        }
        cacheTime += Seconds(t);
        t = Clock::now();
        // The same 10,000 redundant sets, sent straight to the device with no cache.
        for (int i = 0; i < kCalls; ++i) device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        deviceTime += Seconds(t);
    }
    // Below 1 means the cache costs less than the direct calls.
    state.counters["ratio"] = cacheTime / deviceTime;
    state.counters["cache_us"] = 1e6 * cacheTime / static_cast<double>(state.iterations());
    state.counters["device_us"] = 1e6 * deviceTime / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_RedundantRenderStates)->Unit(benchmark::kMicrosecond);
