// Geometry on the software rasteriser behind the stand-in Direct3D 9 device
// at 640 x 480: 10,000 small lit triangles (about 8 pixels each, the
// fixed-function transform and one directional light, depth-tested):
// - mipmapped trilinear against the plain texture (bilinear), on one thread,
//   on 2 and on the device's default count: "mip/no-mip" = mipmapped time /
//   plain time (wall time, the threads' work included);
// - untextured (Gouraud) on one thread, on the spans the processor chooses
//   against the four-pixel spans forced: "ratio" = four-pixel time / chosen
//   time (thread CPU time), and in triangles/s;
// - the mipmapped draw on one thread against 2 and the default count in one
//   run: "speedup" = one-thread time / that time.
// Uses only what bench/compare_commits.sh needs to build it against earlier
// commits as well: the device's public calls and its oldest hooks.
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/d3d9_rig.h"

namespace {

struct Lit {
    float x, y, z, nx, ny, nz, u, v;
};

// Thread CPU time: the machine is shared, and waiting for a core is not the
// rasteriser's cost.
double ThreadNow() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Rig : qfbench::D3D9Rig {
    std::vector<Lit> triangles;

    Rig() {
        // 10,000 small triangles (about 8 pixels each) spread over the screen.
        for (int i = 0; i < 10000; ++i) {
            const float cx = -3.0f + 6.0f * static_cast<float>(i % 100) / 100.0f;
            const float cy = -2.2f + 4.4f * static_cast<float>(i / 100) / 100.0f;
            const float s = 0.02f;
            const float u = static_cast<float>(i % 100) / 10.0f, v = static_cast<float>(i / 100) / 10.0f;
            triangles.push_back({cx, cy, 5, 0, 0.3f, -1, u, v});
            triangles.push_back({cx + s, cy, 5, 0.2f, 0, -1, u + 0.05f, v});
            triangles.push_back({cx, cy - s, 5, -0.2f, 0, -1, u, v + 0.05f});
        }
    }

    // The triangles lit, with `sampled` (null: untextured).
    void LitTriangles(IDirect3DTexture9* sampled) {
        device->SetTexture(0, sampled);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        D3DMATERIAL9 material{};
        material.Diffuse = {0.8f, 0.7f, 0.6f, 1};
        material.Ambient = {0.2f, 0.2f, 0.2f, 1};
        device->SetMaterial(&material);
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 1};
        light.Direction = {0.3f, -0.4f, 1};
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
        D3DMATRIX proj{};
        proj._11 = 0.75f;
        proj._22 = 1;
        proj._33 = 1.0f;
        proj._34 = 1;
        proj._43 = -0.5f;
        device->SetTransform(D3DTS_PROJECTION, &proj);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 10000, triangles.data(), sizeof(Lit));
        device->EndScene();
    }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

void BM_TenThousandLitTriangles(benchmark::State& state) {
    qfbench::MipAgainstPlain(state, TheRig(), 10000.0, "triangles",
                             [](Rig& rig, IDirect3DTexture9* t) { rig.LitTriangles(t); });
}
BENCHMARK(BM_TenThousandLitTriangles)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TenThousandLitUntexturedTriangles(benchmark::State& state) {
    Rig& rig = TheRig();
    qfd3d9::DeviceSetRasterThreads(rig.device, 1);
    double chosen = 0, narrow = 0;
    for (auto _ : state) {
        const double t0 = ThreadNow();
        rig.LitTriangles(nullptr);
        const double t1 = ThreadNow();
        qfd3d9::RasterForceNarrowSpans(true);
        rig.LitTriangles(nullptr);
        qfd3d9::RasterForceNarrowSpans(false);
        const double t2 = ThreadNow();
        chosen += t1 - t0;
        narrow += t2 - t1;
    }
    const double n = 10000.0 * static_cast<double>(state.iterations());
    state.counters["Mtriangles/s"] = n / chosen / 1e6;
    state.counters["four-pixel Mtriangles/s"] = n / narrow / 1e6;
    state.counters["ratio"] = narrow / chosen;
}
BENCHMARK(BM_TenThousandLitUntexturedTriangles)->Unit(benchmark::kMillisecond);

// The mipmapped lit triangles on one thread and on the benchmark's count
// (argument; 0: the device's default), interleaved in each iteration:
// "speedup" = one-thread time / that time (wall time, the workers' share
// included; 1: the split gains nothing, below 1: it loses), "median
// speedup" the median of the iterations' own ratios.
void BM_LitTrianglesAgainstOneThread(benchmark::State& state) {
    Rig& rig = TheRig();
    const int arg = static_cast<int>(state.range(0));
    const int threads = arg > 0 ? arg : qfd3d9::RasterThreadsDefault();
    double one = 0, many = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        qfd3d9::DeviceSetRasterThreads(rig.device, 1);
        const double t0 = qfbench::WallNow();
        rig.LitTriangles(rig.mipmapped);
        const double t1 = qfbench::WallNow();
        qfd3d9::DeviceSetRasterThreads(rig.device, threads);
        rig.LitTriangles(rig.mipmapped);
        const double t2 = qfbench::WallNow();
        one += t1 - t0;
        many += t2 - t1;
        ratios.push_back((t1 - t0) / (t2 - t1));
    }
    qfd3d9::DeviceSetRasterThreads(rig.device, 1);
    const double n = 10000.0 * static_cast<double>(state.iterations());
    state.counters["threads"] = threads;
    state.counters["1-thread Mtriangles/s"] = n / one / 1e6;
    state.counters["n-thread Mtriangles/s"] = n / many / 1e6;
    state.counters["speedup"] = one / many;
    state.counters["median speedup"] = qfbench::MedianRatio(ratios);
}
BENCHMARK(BM_LitTrianglesAgainstOneThread)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
