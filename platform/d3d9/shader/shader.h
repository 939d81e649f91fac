// platform/d3d9/shader/ holds shader objects, the shader assembler, validator
// and interpreters.
//
// Vertex declarations and shader objects: validated copies of what the
// application gave.
#pragma once

#include <vector>

#include "platform/d3d9/raster/combiner.h"
#include "platform/d3d9/raster/input_layout.h"
#include "platform/d3d9/resources/resource.h"
#include "platform/d3d9/shader/shader_program.h"

namespace qfd3d9 {

class VertexDeclaration : public Object<IDirect3DVertexDeclaration9> {
public:
    // `elements` holds the end marker.
    VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements);
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;

    // Elements without the end marker.
    const D3DVERTEXELEMENT9* elements() const { return elements_.data(); }
    std::size_t elementCount() const { return elements_.size() - 1; }
    // The fetch plan, compiled once with the declaration.
    const InputLayout& layout() const { return layout_; }

private:
    Device* device_;
    std::vector<D3DVERTEXELEMENT9> elements_;
    InputLayout layout_;
};

// Size in bytes of one element of a declaration type (0 for UNUSED).
UINT DeclTypeSize(BYTE type);
// Checks an element list for CreateVertexDeclaration: D3D_OK with the list
// (end marker included) copied into `out`.
HRESULT ValidateDeclaration(const D3DVERTEXELEMENT9* elements, DWORD declTypeCaps,
                            std::vector<D3DVERTEXELEMENT9>* out);
// Size of one vertex of a flexible vertex format (0 for an invalid one).
UINT FvfStride(DWORD fvf);

// Token count of a shader function, end token included; 0 when malformed.
std::size_t ShaderTokenCount(const DWORD* function);

template <class Interface>
class Shader : public Object<Interface> {
public:
    Shader(ObjectKind kind, Device* device, std::vector<DWORD> tokens, ShaderProgram program)
        : Object<Interface>(kind, D3DPOOL_DEFAULT, DeviceAsOwner(device)),
          device_(device), tokens_(std::move(tokens)), program_(std::move(program)) {}

    HRESULT GetDevice(IDirect3DDevice9** out) override {
        HRESULT hr = D3D_OK;
        if (!this->enter("IDirect3DShader9::GetDevice", &hr)) return hr;
        if (out == nullptr) return D3DERR_INVALIDCALL;
        *out = DeviceInterface(device_);
        (*out)->AddRef();
        return D3D_OK;
    }
    HRESULT GetFunction(void* data, UINT* size) override {
        HRESULT hr = D3D_OK;
        if (!this->enter("IDirect3DShader9::GetFunction", &hr)) return hr;
        if (size == nullptr) return D3DERR_INVALIDCALL;
        const UINT bytes = static_cast<UINT>(tokens_.size() * sizeof(DWORD));
        if (data != nullptr) {
            if (*size < bytes) return D3DERR_MOREDATA;
            std::copy(tokens_.begin(), tokens_.end(), static_cast<DWORD*>(data));
        }
        *size = bytes;
        return D3D_OK;
    }
    const std::vector<DWORD>& tokens() const { return tokens_; }
    DWORD version() const { return tokens_.empty() ? 0 : tokens_[0]; }
    // The program decoded and validated at creation.
    const ShaderProgram& program() const { return program_; }
    // Pixel shaders: the program as combiner stages.
    Combiner combiner;

private:
    Device* device_;
    std::vector<DWORD> tokens_;
    ShaderProgram program_;
};

using VertexShader = Shader<IDirect3DVertexShader9>;
using PixelShader = Shader<IDirect3DPixelShader9>;

}  // namespace qfd3d9
