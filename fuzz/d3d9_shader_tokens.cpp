// Shader creation over arbitrary token streams: the first input byte picks
// the version token (vs_1_1, vs_2_0, vs_2_x, ps_1_1), the rest are tokens,
// closed by end tokens beyond the reach of a definition's values (creation
// takes no length, like Direct3D). Creation must refuse or accept; an
// accepted program is drawn once (vertex programs without integer
// definitions, whose loops could be long, run on a triangle), and an
// accepted vertex program runs four vertices at once against the
// interpreter, bit for bit.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device/device_state.h"
#include "platform/d3d9/raster/draw_call.h"
#include "platform/d3d9/diagnostics/profile.h"
#include "platform/d3d9/shader/shader.h"
#include "platform/d3d9/shader/shader_program.h"
#include "platform/d3d9/shader/vertex_shader_interpreter.h"
#include "platform/win32/window/window.h"

namespace {

IDirect3DDevice9* Device() {
    static IDirect3DDevice9* device = [] {
        qfd3d9::ProfileSelect(qfd3d9::ProfileVs2x());
        HWND window = qfwin32::WindowCreate(0, 0, 16, 16);
        IDirect3D9* d3d = Direct3DCreate9(31);
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.hDeviceWindow = window;
        pp.BackBufferWidth = 16;
        pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        IDirect3DDevice9* d = nullptr;
        if (d3d == nullptr ||
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d) != D3D_OK) {
            std::abort();
        }
        return d;
    }();
    return device;
}

struct Vertex {
    float x, y, z, nx, ny, nz;
    D3DCOLOR color;
    float u, v;
};

// Input values: the fuzz bytes as small numbers, with now and then one of
// the values arithmetic gets wrong most easily.
float ValueAt(const std::uint8_t* data, std::size_t size, std::size_t i) {
    static const float kSpecials[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, 1e-40f, 3.4e38f, 1e30f, -1e30f,
                                      4294967296.0f};
    const std::uint8_t b = data[i % size] ^ static_cast<std::uint8_t>(i * 37);
    if (b >= 246) return kSpecials[b - 246];
    return static_cast<float>(static_cast<int>(b) - 60) / 8.0f;
}

bool SameBits(const qfd3d9::RasterVertex& a, const qfd3d9::RasterVertex& b) {
    const float* x = &a.position[0];
    const float* y = &b.position[0];
    for (std::size_t i = 0; i < sizeof a / sizeof(float); ++i) {
        if (std::memcmp(&x[i], &y[i], sizeof(float)) != 0 && !(std::isnan(x[i]) && std::isnan(y[i]))) return false;
    }
    return true;
}

// An accepted vertex program on four different vertices at once must give
// each the interpreter's bits (NaNs as NaNs) and count the same stray reads.
void CompareLanes(const qfd3d9::ShaderProgram& program, const std::uint8_t* data, std::size_t size) {
    static qfd3d9::DeviceState state;
    qfd3d9::StateSetDefaults(&state, 16, 16, false);
    for (std::size_t i = 0; i < state.vertexConstants.size(); ++i) state.vertexConstants[i] = ValueAt(data, size, i);
    auto run = std::make_unique<qfd3d9::VertexShaderRun>();
    qfd3d9::VertexShaderRunInit(run.get());
    run->code = &program;
    run->constantCount = data[0] % 2 == 0 ? 256 : 96;
    qfd3d9::DrawCall draw;
    draw.state = &state;
    run->program.prepare(&run->program, draw);
    if (run->program.runLanes == nullptr) return;
    qfd3d9::FetchedVertex in[4];
    std::size_t at = 1000;
    for (qfd3d9::FetchedVertex& v : in) {
        for (auto& slot : v.v) {
            for (float& c : slot) c = ValueAt(data, size, at++);
        }
    }
    auto reference = std::make_unique<qfd3d9::VertexShaderRun>(*run);
    qfd3d9::VertexShaderRunInitReference(reference.get());
    qfd3d9::RasterVertex want[4] = {}, got[4] = {};
    qfd3d9::RasterVertex* outs[4] = {&got[0], &got[1], &got[2], &got[3]};
    const int count = 1 + static_cast<int>(size % 4);
    for (int l = 0; l < count; ++l) reference->program.run(&reference->program, in[l], &want[l]);
    run->program.runLanes(&run->program, in, outs, count);
    for (int l = 0; l < count; ++l) {
        if (!SameBits(want[l], got[l])) std::abort();
    }
    if (run->outOfRangeReads != reference->outOfRangeReads) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const DWORD kVersions[] = {0xFFFE0101u, 0xFFFE0200u, 0xFFFE0201u, 0xFFFF0101u};
    std::vector<DWORD> tokens{kVersions[data[0] % 4]};
    const std::size_t words = (size - 1) / 4;
    tokens.resize(1 + words);
    if (words > 0) std::memcpy(tokens.data() + 1, data + 1, words * 4);
    // Comments carry their own length and could skip past any closing run.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        if ((tokens[i] & 0xFFFFu) == 0xFFFEu) tokens[i] = 0;
    }
    tokens.insert(tokens.end(), 8, 0x0000FFFFu);
    IDirect3DDevice9* device = Device();
    const Vertex triangle[3] = {{-1, -1, 0.5f, 0, 0, -1, 0xFF808080, 0, 0},
                                {1, -1, 0.5f, 0, 0, -1, 0xFF808080, 1, 0},
                                {0, 1, 0.5f, 0, 0, -1, 0xFF808080, 0.5f, 1}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    if ((tokens[0] >> 16) == 0xFFFE) {
        IDirect3DVertexShader9* shader = nullptr;
        if (device->CreateVertexShader(tokens.data(), &shader) != D3D_OK) return 0;
        qfd3d9::ShaderProgram program;
        qfd3d9::ShaderLimits limits;
        limits.maxVersion = 0xFFFE0200u;
        limits.vertexTemps = 16;
        limits.dynamicFlowDepth = 24;
        limits.staticFlowDepth = 4;
        limits.predication = true;
        std::string error;
        // Creation accepted it: the same decode must too.
        if (!qfd3d9::ShaderDecode(tokens.data(), qfd3d9::ShaderTokenCount(tokens.data()), limits, &program, &error,
                                  nullptr)) {
            std::abort();
        }
        CompareLanes(program, data, size);
        // The interpreter's executed-instruction budget bounds every loop, so
        // programs with integer constants are drawn too.
        device->SetVertexShader(shader);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex));
        device->SetVertexShader(nullptr);
        shader->Release();
    } else {
        IDirect3DPixelShader9* shader = nullptr;
        if (device->CreatePixelShader(tokens.data(), &shader) != D3D_OK) return 0;
        device->SetPixelShader(shader);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex));
        device->SetPixelShader(nullptr);
        shader->Release();
    }
    return 0;
}
