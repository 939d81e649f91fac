// Textures, streams, indices, declarations, shaders and shader constants.
#include "platform/d3d9/device/device.h"
#include "platform/d3d9/diagnostics/strict_mode.h"

namespace qfd3d9 {

// A null texture unbinds the stage. A non-null texture must convert through TextureCore, must not
// be dead, and must not be in a CPU-only pool; failing any of these leaves the slot unchanged.
HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    HRESULT hr = D3D_OK;
    // When enter() refuses the call it has already put the result in hr, which is returned as is.
    // The same gate opens every method in this file.
    if (!enter("IDirect3DDevice9::SetTexture", &hr, stage, texture != nullptr ? "texture" : "null")) return hr;
    // A negative slot means the stage number maps to no entry in textures_.
    const int slot = SamplerSlot(stage);
    if (slot < 0) return D3DERR_INVALIDCALL;
    if (texture != nullptr) {
        ObjectCore* core = TextureCore(texture);
        if (core == nullptr || core->dead()) {
            // A dead texture is passed through enterPlain under this call's name before the call
            // fails. A texture whose core cannot be found skips that step.
            if (core != nullptr) core->enterPlain("IDirect3DDevice9::SetTexture (bound texture)");
            return D3DERR_INVALIDCALL;
        }
        // Only textures the device can sample may be bound.
        if (core->pool() == D3DPOOL_SYSTEMMEM || core->pool() == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    }
    // Reached with null as well, which empties the slot.
    textures_[slot].set(texture);
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetTexture", &hr, stage)) return hr;
    const int slot = SamplerSlot(stage);
    // A null output pointer and an unmapped stage give the same error, and *texture is left
    // untouched in both cases.
    if (texture == nullptr || slot < 0) return D3DERR_INVALIDCALL;
    *texture = textures_[slot].share();
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetStreamSource", &hr, stream, buffer != nullptr ? "buffer" : "null",
               offset, stride)) {
        return hr;
    }
    // Both bounds apply. If caps reported more streams than kStreamCount, the second test still
    // keeps stream inside streams_.
    if (stream >= caps().MaxStreams || stream >= kStreamCount) return D3DERR_INVALIDCALL;
    if (buffer != nullptr) {
        VertexBuffer* vb = AsVertexBuffer(buffer);
        if (vb == nullptr || vb->dead()) return D3DERR_INVALIDCALL;
        // Stride 0 passes this check; only strides above MaxStreamStride are refused.
        if (stride > caps().MaxStreamStride) return D3DERR_INVALIDCALL;
        // A nonzero offset needs D3DDEVCAPS2_STREAMOFFSET in the caps; an offset of 0 is always
        // allowed.
        if (offset != 0 && !(caps().DevCaps2 & D3DDEVCAPS2_STREAMOFFSET)) return D3DERR_INVALIDCALL;
        // The offset must fall inside the buffer. For a 64-byte buffer, offset 60 passes and
        // offset 64 is refused.
        if (offset >= vb->desc().length) return D3DERR_INVALIDCALL;
        // Strict mode only reports an unaligned offset; the binding is still made.
        if (StrictMode() && (offset % 4) != 0) StrictReport("stream offset not a multiple of 4");
    }
    // All three fields are written only after every check has passed, so a refused call keeps the
    // previous buffer, offset and stride together.
    streams_[stream].buffer.set(buffer);
    streams_[stream].offset = offset;
    streams_[stream].stride = stride;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetStreamSource", &hr, stream)) return hr;
    // All three outputs must be non-null. Any stream below kStreamCount can be read, even one
    // above caps().MaxStreams.
    if (stream >= kStreamCount || buffer == nullptr || offset == nullptr || stride == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *buffer = streams_[stream].buffer.share();
    *offset = streams_[stream].offset;
    *stride = streams_[stream].stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetIndices", &hr, indices != nullptr ? "buffer" : "null")) return hr;
    // Refuses pointers that AsIndexBuffer cannot convert and index buffers that are already dead.
    // Null clears the binding.
    if (indices != nullptr && (AsIndexBuffer(indices) == nullptr || AsIndexBuffer(indices)->dead())) {
        return D3DERR_INVALIDCALL;
    }
    indices_.set(indices);
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indices) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetIndices", &hr)) return hr;
    if (indices == nullptr) return D3DERR_INVALIDCALL;
    *indices = indices_.share();
    return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetVertexDeclaration", &hr, declaration != nullptr ? "declaration" : "null")) {
        return hr;
    }
    // A dead declaration is passed through enterPlain under this call's name before the refusal.
    if (declaration != nullptr && CoreOf(declaration)->dead()) {
        CoreOf(declaration)->enterPlain("IDirect3DDevice9::SetVertexDeclaration (bound declaration)");
        return D3DERR_INVALIDCALL;
    }
    // A declaration replaces the FVF.
    declaration_.set(declaration);
    // After this, GetFVF reports 0 while a declaration is bound.
    state_.fvf = 0;
    return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetVertexDeclaration", &hr)) return hr;
    if (declaration == nullptr) return D3DERR_INVALIDCALL;
    *declaration = declaration_.share();
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetFVF", &hr, fvf)) return hr;
    // An FVF whose stride works out to 0 is refused. The value 0 itself is accepted, and it leaves
    // neither an FVF nor a declaration describing the vertices.
    if (fvf != 0 && FvfStride(fvf) == 0) return D3DERR_INVALIDCALL;
    // An FVF replaces the declaration.
    declaration_.set(nullptr);
    state_.fvf = fvf;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetFVF", &hr)) return hr;
    if (fvf == nullptr) return D3DERR_INVALIDCALL;
    *fvf = state_.fvf;
    return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetVertexShader", &hr, shader != nullptr ? "shader" : "null")) return hr;
    // A dead shader is reported through enterPlain and refused; null unbinds the slot.
    if (shader != nullptr && CoreOf(shader)->dead()) {
        CoreOf(shader)->enterPlain("IDirect3DDevice9::SetVertexShader (bound shader)");
        return D3DERR_INVALIDCALL;
    }
    vertexShader_.set(shader);
    return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetVertexShader", &hr)) return hr;
    if (shader == nullptr) return D3DERR_INVALIDCALL;
    *shader = vertexShader_.share();
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetPixelShader", &hr, shader != nullptr ? "shader" : "null")) return hr;
    // Same rule as the vertex shader: a dead shader is refused after enterPlain, and null clears
    // the binding.
    if (shader != nullptr && CoreOf(shader)->dead()) {
        CoreOf(shader)->enterPlain("IDirect3DDevice9::SetPixelShader (bound shader)");
        return D3DERR_INVALIDCALL;
    }
    pixelShader_.set(shader);
    return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetPixelShader", &hr)) return hr;
    if (shader == nullptr) return D3DERR_INVALIDCALL;
    *shader = pixelShader_.share();
    return D3D_OK;
}

namespace {

// With software vertex processing the full kVertexConstantCount applies. Otherwise the limit is
// the smaller of the caps value and kVertexConstantCount, so the array size always bounds it.
UINT VertexConstantLimit(const Device& device) {
    if (device.softwareVertexProcessing()) return kVertexConstantCount;
    const UINT n = device.caps().MaxVertexShaderConst;
    return n < kVertexConstantCount ? n : kVertexConstantCount;
}

UINT PixelConstantLimit(const Device& device) {
    // Pixel shaders 1.x have eight constants.
    return D3DSHADER_VERSION_MAJOR(device.caps().PixelShaderVersion) >= 2 ? kPixelConstantCount : 8;
}

}  // namespace

HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetVertexShaderConstantF", &hr, start, count)) return hr;
    // The sum is done in 64 bits so that it cannot wrap. With start 0xFFFFFFFF and count 2, a
    // 32-bit sum would give 1 and pass; here it is 4294967297 and is refused. count 0 succeeds
    // without copying as long as start is within the limit.
    if (data == nullptr || static_cast<unsigned long long>(start) + count > VertexConstantLimit(*this)) {
        return D3DERR_INVALIDCALL;
    }
    // Each register is four floats, so data must hold 4*count floats. For example, start 2 and
    // count 3 writes floats 8 to 19.
    std::copy(data, data + 4 * count, state_.vertexConstants.begin() + 4 * start);
    return D3D_OK;
}

HRESULT Device::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetVertexShaderConstantF", &hr, start, count)) return hr;
    if (data == nullptr || static_cast<unsigned long long>(start) + count > VertexConstantLimit(*this)) {
        return D3DERR_INVALIDCALL;
    }
    // Reads the same range the setter writes: floats 4*start through 4*(start+count)-1 go into
    // data.
    std::copy(state_.vertexConstants.begin() + 4 * start, state_.vertexConstants.begin() + 4 * (start + count), data);
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::SetPixelShaderConstantF", &hr, start, count)) return hr;
    if (data == nullptr || static_cast<unsigned long long>(start) + count > PixelConstantLimit(*this)) {
        return D3DERR_INVALIDCALL;
    }
    // Same four-floats-per-register layout as the vertex constants, bounded by PixelConstantLimit
    // instead; start 6 and count 2 writes floats 24 to 31.
    std::copy(data, data + 4 * count, state_.pixelConstants.begin() + 4 * start);
    return D3D_OK;
}

HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DDevice9::GetPixelShaderConstantF", &hr, start, count)) return hr;
    if (data == nullptr || static_cast<unsigned long long>(start) + count > PixelConstantLimit(*this)) {
        return D3DERR_INVALIDCALL;
    }
    // Copies registers start to start+count-1 back out, four floats each.
    std::copy(state_.pixelConstants.begin() + 4 * start, state_.pixelConstants.begin() + 4 * (start + count), data);
    return D3D_OK;
}

}  // namespace qfd3d9
