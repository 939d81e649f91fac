// The software rasteriser behind the stand-in Direct3D 9 device at 640 x 480:
// - a full-screen textured, depth-tested, Gouraud quad (Mpixels/s), against
//   the same quad forced through the generic per-pixel span: "ratio" =
//   generic time / specialised time (one thread, thread CPU time);
// - the same quad with a mipmapped 256 x 256 texture, trilinear, against
//   the texture without mipmaps (bilinear) in the same run, on one thread
//   and on the device's default count: "mip/no-mip" = mipmapped time / plain time (wall
//   time, the threads' work included);
// - the trilinear quad (or the untextured one) blended with source alpha,
//   blended additively, alpha-tested, or both, or with a second stage
//   multiplying by the texture factor, against the same quad
//   opaque in the same run, one thread: "opaque/state" = opaque time /
//   blended time (1: blending costs nothing), the same states with blending
//   off: "unblended/state" = unblended time / blended time, and the same
//   state forced through the generic span: "fast/generic" = generic time /
//   fast time;
// - Clear of colour and depth, and Present (ms), against writing the same
//   bytes with memset: "ratio" = our time / memset time.
// Lit triangles are in d3d9_geometry.cpp.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "bench/d3d9_rig.h"

namespace {

constexpr UINT kWidth = qfbench::D3D9Rig::kWidth, kHeight = qfbench::D3D9Rig::kHeight;
// Thread CPU time: the machine is shared, and waiting for a core is not the
// rasteriser's cost.
struct Clock {
    using time_point = double;
    static double now() {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
};

struct Screen {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};

struct Rig : qfbench::D3D9Rig {
    void TexturedQuad(bool generic, IDirect3DTexture9* sampled = nullptr) {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetTexture(0, sampled != nullptr ? sampled : texture);
        qfd3d9::RasterForceGenericSpans(generic);
        Quad();
        qfd3d9::RasterForceGenericSpans(false);
    }

    // The perspective quad over the whole screen in the states set now.
    void Quad() {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        const float w = static_cast<float>(kWidth), h = static_cast<float>(kHeight);
        // A little perspective, so 1/w varies across the quad.
        const Screen quad[4] = {{0, 0, 0.5f, 1.0f, 0xC0FF8080, 0, 0},
                                {w, 0, 0.5f, 0.5f, 0x80FF80, 2.5f * 0.5f, 0},
                                {0, h, 0.5f, 1.0f, 0xFF8080FF, 0, 2},
                                {w, h, 0.5f, 0.5f, 0x40FFFFFF, 2.5f * 0.5f, 2 * 0.5f}};
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Screen));
        device->EndScene();
    }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

double Seconds(double a, double b) { return b - a; }

void BM_TexturedDepthTestedQuad(benchmark::State& state) {
    Rig& rig = TheRig();
    qfd3d9::DeviceSetRasterThreads(rig.device, 1);
    double fast = 0, generic = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        rig.TexturedQuad(false);
        const auto t1 = Clock::now();
        rig.TexturedQuad(true);
        const auto t2 = Clock::now();
        fast += Seconds(t0, t1);
        generic += Seconds(t1, t2);
    }
    const double pixels = static_cast<double>(kWidth) * kHeight * static_cast<double>(state.iterations());
    state.counters["Mpixels/s"] = pixels / fast / 1e6;
    state.counters["generic Mpixels/s"] = pixels / generic / 1e6;
    state.counters["ratio"] = generic / fast;
}
BENCHMARK(BM_TexturedDepthTestedQuad)->Unit(benchmark::kMillisecond);

void BM_MipmappedTrilinearQuad(benchmark::State& state) {
    qfbench::MipAgainstPlain(state, TheRig(), static_cast<double>(kWidth) * kHeight, "pixels",
                             [](Rig& rig, IDirect3DTexture9* t) { rig.TexturedQuad(false, t); });
}
BENCHMARK(BM_MipmappedTrilinearQuad)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The state a draw of BM_BlendedAgainstOpaque sets, by its argument.
struct OutputState {
    const char* name;
    bool textured, blend;
    DWORD src, dest;
    bool alphaTest;
    bool factorStage = false;  // a second stage multiplying by the texture factor
};
const OutputState kOutputStates[] = {
    {"trilinear, source alpha", true, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false},
    {"trilinear, additive", true, true, D3DBLEND_ONE, D3DBLEND_ONE, false},
    {"trilinear, alpha test", true, false, D3DBLEND_ONE, D3DBLEND_ZERO, true},
    {"trilinear, alpha test and source alpha", true, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true},
    {"untextured, source alpha", false, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false},
    {"trilinear, second stage times factor", true, false, D3DBLEND_ONE, D3DBLEND_ZERO, false, true},
    {"trilinear, times factor, source alpha and alpha test", true, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true,
     true},
    {"untextured, additive", false, true, D3DBLEND_ONE, D3DBLEND_ONE, false},
    {"untextured, alpha test", false, false, D3DBLEND_ONE, D3DBLEND_ZERO, true},
    {"untextured, second stage times factor", false, false, D3DBLEND_ONE, D3DBLEND_ZERO, false, true},
    {"untextured, times factor, source alpha and alpha test", false, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
     true, true},
    // Blending ONE/ZERO: the source unchanged, as without blending.
    {"trilinear, blending one, zero", true, true, D3DBLEND_ONE, D3DBLEND_ZERO, false},
    {"untextured, blending one, zero", false, true, D3DBLEND_ONE, D3DBLEND_ZERO, false},
};

void BM_BlendedAgainstOpaque(benchmark::State& state) {
    Rig& rig = TheRig();
    const OutputState& o = kOutputStates[state.range(0)];
    state.SetLabel(o.name);
    qfd3d9::DeviceSetRasterThreads(rig.device, 1);
    // `on`: the row's states; `blend`: with its blending (the states
    // without it are the same draw unblended).
    auto set = [&](bool on, bool blend = true) {
        rig.device->SetTexture(0, o.textured ? rig.mipmapped : nullptr);
        rig.device->SetRenderState(D3DRS_ALPHABLENDENABLE, on && blend && o.blend);
        rig.device->SetRenderState(D3DRS_SRCBLEND, o.src);
        rig.device->SetRenderState(D3DRS_DESTBLEND, o.dest);
        rig.device->SetRenderState(D3DRS_ALPHATESTENABLE, on && o.alphaTest);
        rig.device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        rig.device->SetRenderState(D3DRS_ALPHAREF, 0x20);
        // Alpha from the texel times the vertices' (which vary over the quad).
        rig.device->SetTextureStageState(0, D3DTSS_ALPHAOP, on ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
        rig.device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        // The engine's material colour: current times the texture factor.
        rig.device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xE0C0A080);
        rig.device->SetTextureStageState(1, D3DTSS_COLOROP, on && o.factorStage ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        rig.device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        rig.device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        rig.device->SetTextureStageState(1, D3DTSS_ALPHAOP, on && o.factorStage ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        rig.device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        rig.device->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    };
    double opaque = 0, blended = 0, generic = 0, unblended = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        set(false);
        rig.Quad();
        const auto t1 = Clock::now();
        set(true);
        rig.Quad();
        const auto t2 = Clock::now();
        // Straight after the blended draw, as that one follows the opaque
        // draw: a draw following the slow generic one runs 10-20 % slower.
        if (o.blend) {
            set(true, false);
            rig.Quad();
            unblended += Seconds(t2, Clock::now());
            set(true);
        }
        const auto t3 = Clock::now();
        qfd3d9::RasterForceGenericSpans(true);
        rig.Quad();
        qfd3d9::RasterForceGenericSpans(false);
        const auto t4 = Clock::now();
        // Untimed, so that the next opaque draw too follows a fast one.
        set(false);
        rig.Quad();
        opaque += Seconds(t0, t1);
        blended += Seconds(t1, t2);
        generic += Seconds(t3, t4);
    }
    set(false);
    const double pixels = static_cast<double>(kWidth) * kHeight * static_cast<double>(state.iterations());
    state.counters["opaque Mpixels/s"] = pixels / opaque / 1e6;
    state.counters["state Mpixels/s"] = pixels / blended / 1e6;
    state.counters["generic Mpixels/s"] = pixels / generic / 1e6;
    state.counters["opaque/state"] = opaque / blended;
    state.counters["fast/generic"] = generic / blended;
    // The cost of blending alone: the same draw with its other states on.
    if (o.blend) state.counters["unblended/state"] = unblended / blended;
}
BENCHMARK(BM_BlendedAgainstOpaque)->DenseRange(0, 12)->Unit(benchmark::kMillisecond);

void BM_ClearColourDepthAndPresent(benchmark::State& state) {
    Rig& rig = TheRig();
    std::vector<BYTE> colour(kWidth * kHeight * 4), depth(kWidth * kHeight * 4), window(kWidth * kHeight * 4);
    double clear = 0, present = 0, baseline = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        rig.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF203040, 1.0f, 0);
        const auto t1 = Clock::now();
        rig.device->Present(nullptr, nullptr, nullptr, nullptr);
        const auto t2 = Clock::now();
        // The same bytes written and copied by the C library.
        std::memset(colour.data(), 0x40, colour.size());
        std::memset(depth.data(), 0xFF, depth.size());
        std::memcpy(window.data(), colour.data(), window.size());
        benchmark::DoNotOptimize(window.data());
        const auto t3 = Clock::now();
        clear += Seconds(t0, t1);
        present += Seconds(t1, t2);
        baseline += Seconds(t2, t3);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["clear ms"] = clear / n * 1e3;
    state.counters["present ms"] = present / n * 1e3;
    state.counters["memset+memcpy ms"] = baseline / n * 1e3;
    state.counters["ratio"] = (clear + present) / baseline;
}
BENCHMARK(BM_ClearColourDepthAndPresent)->Unit(benchmark::kMillisecond);

}  // namespace
