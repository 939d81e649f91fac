// D3DXAssembleShader: the assembler behind the D3DX9 call, with its buffers.
// The flags are not read: malformed text is refused whatever they say.
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/diagnostics/call_log.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/diagnostics/fault_injection.h"
#include "platform/d3d9/shader/shader_assembler.h"

namespace qfd3d9 {
namespace {

// Writes text, including its terminating zero, into a new buffer. When errors is null nothing is
// written. When the buffer cannot be created, *errors stays null.
void ErrorsOut(const std::string& text, LPD3DXBUFFER* errors) {
    if (errors == nullptr) return;
    *errors = nullptr;
    if (FAILED(D3DXCreateBuffer(static_cast<DWORD>(text.size() + 1), errors))) return;
    std::memcpy((*errors)->GetBufferPointer(), text.c_str(), text.size() + 1);
}

}  // namespace
}  // namespace qfd3d9

HRESULT D3DXAssembleShader(LPCSTR source, UINT length, const D3DXMACRO* defines, LPD3DXINCLUDE, DWORD,
                           LPD3DXBUFFER* shader, LPD3DXBUFFER* errors) {
    if (qfd3d9::CallLogEnabled()) qfd3d9::CallLogAppend("D3DXAssembleShader", std::to_string(length));
    // Both outputs are cleared first, so every failure path leaves them null.
    if (shader != nullptr) *shader = nullptr;
    if (errors != nullptr) *errors = nullptr;
    if (source == nullptr || shader == nullptr) return D3DERR_INVALIDCALL;
    HRESULT injected;
    // A queued fault is checked only after the argument checks pass.
    if (qfd3d9::FaultTake("D3DXAssembleShader", &injected)) return injected;
    // Only the first entry is examined. A list whose first Name is null counts as empty and is
    // accepted.
    if (defines != nullptr && defines[0].Name != nullptr) {
        qfd3d9::ErrorsOut("error: macros are not supported\n", errors);
        return D3DXERR_INVALIDDATA;
    }
    // The text ends at `length` or at a terminator, whichever comes first.
    const char* end = static_cast<const char*>(std::memchr(source, '\0', length));
    std::vector<DWORD> tokens;
    std::string messages;
    // For example, "vs_1_1\0junk" passed with length 11 assembles only the six characters before
    // the zero.
    if (!qfd3d9::ShaderAssemble(std::string(source, end != nullptr ? static_cast<std::size_t>(end - source) : length),
                                &tokens, &messages)) {
        qfd3d9::ErrorsOut(messages, errors);
        return D3DXERR_INVALIDDATA;
    }
    // The buffer is sized at four bytes per token, for example 12 tokens make a 48-byte buffer.
    const HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(tokens.size() * sizeof(DWORD)), shader);
    if (FAILED(hr)) return hr;
    std::memcpy((*shader)->GetBufferPointer(), tokens.data(), tokens.size() * sizeof(DWORD));
    return D3D_OK;
}
