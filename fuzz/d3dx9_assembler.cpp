// The shader assembler of the D3DX9 stand-in over arbitrary text: it must
// refuse or give a token stream whose walk ends exactly at its end token.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/shader/shader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXAssembleShader(reinterpret_cast<const char*>(data), static_cast<UINT>(size), nullptr,
                                          nullptr, 0, &code, &errors);
    if (SUCCEEDED(hr)) {
        const auto* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
        const std::size_t count = code->GetBufferSize() / sizeof(DWORD);
        if (count < 2 || tokens[count - 1] != 0x0000FFFFu || qfd3d9::ShaderTokenCount(tokens) != count) std::abort();
        code->Release();
    } else if (code != nullptr) {
        std::abort();
    }
    if (errors != nullptr) {
        const char* text = static_cast<const char*>(errors->GetBufferPointer());
        if (std::memchr(text, '\0', errors->GetBufferSize()) == nullptr) std::abort();
        errors->Release();
    }
    return 0;
}
