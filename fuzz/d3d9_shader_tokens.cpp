// Shader creation over arbitrary token streams: the first input byte picks
// the version token (vs_1_1, vs_2_0, vs_2_x, ps_1_1), the rest are tokens,
// closed by end tokens beyond the reach of a definition's values (creation
// takes no length, like Direct3D). Creation must refuse or accept; an
// accepted program is drawn once (vertex programs without integer
// definitions, whose loops could be long, run on a triangle).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/profile.h"
#include "platform/d3d9/shader.h"
#include "platform/d3d9/shader/shader_program.h"
#include "platform/win32/window.h"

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
