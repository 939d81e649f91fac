// 10,000 skinned vertices (four weights, one directional light, a texture
// set) through the vs_2_0 skinning program the engine generates, against the
// same vertices through the fixed-function transform and lighting (which
// has no vertex blending): vertices/s of each and "ratio" = shader time /
// fixed-function time, on one thread and on the device's default count. Drawn as points
// on a 64 x 64 target, so the vertex work dominates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/diagnostics/test_hooks.h"
#include "platform/d3d9/raster/raster_workers.h"
#include "platform/win32/window/window.h"
#include "tests/platform/d3d9/shader_texts.h"

namespace {

constexpr int kVertices = 10000;
// The vertex indices below are chosen so that they stay within this bone count.
constexpr int kBones = 20;

// The field offsets must match the declaration: position at 0, weights at 12, indices at 28,
// normal at 32 and texcoord at 44. The 52-byte size is the draw's stride.
struct SkinVertex {
    float x, y, z;
    float weights[4];
    BYTE indices[4];
    float nx, ny, nz;
    float u, v;
};

struct Rig {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DVertexShader9* shader = nullptr;
    std::vector<SkinVertex> vertices;

    Rig() {
        window = qfwin32::WindowCreate(0, 0, 64, 64);
        d3d = Direct3DCreate9(31);
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.hDeviceWindow = window;
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
        // Any change to SkinVertex must be made in these offsets too.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
            {0, 28, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
            {0, 32, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
            {0, 44, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        device->CreateVertexDeclaration(elements, &declaration);
        ID3DXBuffer* code = nullptr;
        const std::string text = qftest::kSkinVs20;
        D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, D3DXSHADER_SKIPVALIDATION,
                           &code, nullptr);
        device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
        code->Release();
        for (int i = 0; i < kVertices; ++i) {
            // Lays the vertices on a 100 x 100 grid in [-0.9, 0.9). For example, i = 250 gives x =
            // 0 and y = -0.864.
            const float x = -0.9f + 1.8f * static_cast<float>(i % 100) / 100, y = -0.9f + 1.8f * static_cast<float>(i / 100) / 100;
            // b runs from 0 to 16, so b + 3 is at most 19 and still a valid bone. Each index is 3
            // * bone because each bone takes three constant registers.
            const BYTE b = static_cast<BYTE>(i % (kBones - 3));
            vertices.push_back({x, y, 0.5f, {0.4f, 0.3f, 0.2f, 0.1f},
                                {static_cast<BYTE>(3 * b), static_cast<BYTE>(3 * (b + 1)), static_cast<BYTE>(3 * (b + 2)),
                                 static_cast<BYTE>(3 * (b + 3))},
                                0, 0, -1, x, y});
        }
        // Constants: identity view-projection, ambient, light, material, and
        // bones that each move a little.
        std::vector<float> c(4 * (8 + 3 * kBones), 0.0f);
        // Registers 0 to 3 hold the identity view-projection.
        for (int r = 0; r < 4; ++r) c[4 * r + r] = 1;
        const float rest[] = {0.1f, 0.1f, 0.1f, 1, 0.3f, -0.4f, 0.866f, 0, 0.9f, 0.8f, 0.7f, 0, 1, 1, 1, 1};
        // Float 16 is register 4; registers 4 to 7 hold ambient, light direction, light colour and
        // material, in that order.
        std::copy(rest, rest + 16, c.begin() + 16);
        for (int bone = 0; bone < kBones; ++bone) {
            // Bone b starts at register 8 + 3b, and its three rows form a 3 x 4 matrix.
            float* row = &c[static_cast<std::size_t>(4 * (8 + 3 * bone))];
            // The diagonal gives identity rotation; row[3] shifts bone b by 0.001 * b in x, so
            // bone 10 moves by 0.01.
            row[0] = 1, row[3] = 0.001f * static_cast<float>(bone);
            row[5] = 1;
            row[10] = 1;
        }
        // Uploads all 68 registers, starting at register 0.
        device->SetVertexShaderConstantF(0, c.data(), static_cast<UINT>(c.size() / 4));
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {0.9f, 0.8f, 0.7f, 1};
        light.Direction = {0.3f, -0.4f, 0.866f};
        // The fixed-function draw uses the same light direction and colour as the constants.
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
        D3DMATERIAL9 material{};
        material.Diffuse = {1, 1, 1, 1};
        device->SetMaterial(&material);
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetVertexDeclaration(declaration);
    }
    ~Rig() {
        shader->Release();
        declaration->Release();
        device->Release();
        d3d->Release();
        qfwin32::WindowDestroyAll();
    }

    void Draw(bool shaded) {
        // A null shader selects fixed-function transform and lighting for the same vertices.
        device->SetVertexShader(shaded ? shader : nullptr);
        device->BeginScene();
        // Points rasterise very little on the 64 x 64 target.
        device->DrawPrimitiveUP(D3DPT_POINTLIST, kVertices, vertices.data(), sizeof(SkinVertex));
        device->EndScene();
        device->SetVertexDeclaration(declaration);
    }
};

void BM_TenThousandSkinnedVertices(benchmark::State& state) {
    // A function-local static, so it is built once and shared by both arguments.
    static Rig rig;
    // Argument: vertex threads (0: the device's default, which follows the
    // CPU affinity and QF_D3D9_RASTER_THREADS).
    const int arg = static_cast<int>(state.range(0));
    const int threads = arg > 0 ? arg : qfd3d9::RasterThreadsDefault();
    // Applies the thread count to both timed draws.
    qfd3d9::DeviceSetRasterThreads(rig.device, threads);
    double shader = 0, fixed = 0;
    for (auto _ : state) {
        const auto t0 = qfbench::Clock::now();
        rig.Draw(true);
        // qfbench::Seconds(t0) gives the seconds elapsed since t0.
        shader += qfbench::Seconds(t0);
        const auto t1 = qfbench::Clock::now();
        rig.Draw(false);
        fixed += qfbench::Seconds(t1);
    }
    // The total number of vertices drawn by each path across all iterations.
    const double n = static_cast<double>(kVertices) * static_cast<double>(state.iterations());
    state.counters["shader Mvertices/s"] = n / shader / 1e6;
    state.counters["fixed Mvertices/s"] = n / fixed / 1e6;
    state.counters["shader ms"] = shader / static_cast<double>(state.iterations()) * 1e3;
    state.counters["fixed ms"] = fixed / static_cast<double>(state.iterations()) * 1e3;
    // Above 1 means the skinning shader is slower than fixed-function per vertex.
    state.counters["ratio"] = shader / fixed;
    state.counters["threads"] = threads;
}
BENCHMARK(BM_TenThousandSkinnedVertices)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
