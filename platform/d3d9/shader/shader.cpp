/*
 * Implements the vertex declaration object and stateless helpers that check and size vertex input
 * and shader token streams. A declaration keeps its elements with the end marker, builds its input
 * layout once in the constructor from the elements before that marker, and returns the full list
 * from GetDeclaration. ValidateDeclaration, FvfStride and DeclTypeSize work on element lists and
 * FVF codes. ShaderTokenCount measures a raw shader function by walking its instructions to the
 * end token.
 */
#include "platform/d3d9/shader/shader.h"

#include <set>
#include <utility>

namespace qfd3d9 {

// elements_ is declared before layout_, so it is filled first and the layout reads the moved-in
// vector; size() - 1 leaves out the end marker.
VertexDeclaration::VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements)
    : Object(ObjectKind::VertexDeclaration, D3DPOOL_DEFAULT, DeviceAsOwner(device)),
      device_(device),
      elements_(std::move(elements)),
      layout_(InputLayoutFromElements(elements_.data(), elements_.size() - 1)) {}

HRESULT VertexDeclaration::GetDevice(IDirect3DDevice9** out) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DVertexDeclaration9::GetDevice", &hr)) return hr;
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = DeviceInterface(device_);
    (*out)->AddRef();
    return D3D_OK;
}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) {
    HRESULT hr = D3D_OK;
    if (!enter("IDirect3DVertexDeclaration9::GetDeclaration", &hr)) return hr;
    if (count == nullptr) return D3DERR_INVALIDCALL;
    // The count includes the end marker.
    if (out != nullptr) std::copy(elements_.begin(), elements_.end(), out);
    *count = static_cast<UINT>(elements_.size());
    return D3D_OK;
}

// FLOAT3 is three 4-byte floats, 12 bytes; the packed types fit one 4-byte word, and SHORT4 and
// FLOAT16_4 fit two.
UINT DeclTypeSize(BYTE type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N:
    case D3DDECLTYPE_FLOAT16_2: return 4;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4: return 8;
    default: return 0;
    }
}

namespace {

// The caps bit a declaration type needs (0: always available).
DWORD DeclTypeCap(BYTE type) {
    switch (type) {
    case D3DDECLTYPE_UBYTE4: return D3DDTCAPS_UBYTE4;
    case D3DDECLTYPE_UBYTE4N: return D3DDTCAPS_UBYTE4N;
    case D3DDECLTYPE_SHORT2N: return D3DDTCAPS_SHORT2N;
    case D3DDECLTYPE_SHORT4N: return D3DDTCAPS_SHORT4N;
    case D3DDECLTYPE_USHORT2N: return D3DDTCAPS_USHORT2N;
    case D3DDECLTYPE_USHORT4N: return D3DDTCAPS_USHORT4N;
    case D3DDECLTYPE_UDEC3: return D3DDTCAPS_UDEC3;
    case D3DDECLTYPE_DEC3N: return D3DDTCAPS_DEC3N;
    case D3DDECLTYPE_FLOAT16_2: return D3DDTCAPS_FLOAT16_2;
    case D3DDECLTYPE_FLOAT16_4: return D3DDTCAPS_FLOAT16_4;
    default: return 0;
    }
}

}  // namespace

// Copies each element into out, end marker included, and stops at the first element with Stream
// 0xFF; on failure out keeps the elements copied so far. An element fails on a stream of 16 or
// more, an out-of-range type, method or usage, an offset not a multiple of 4, a type whose caps
// bit is absent, or a repeated (usage, usage index) pair such as two TEXCOORD 0 elements.
HRESULT ValidateDeclaration(const D3DVERTEXELEMENT9* elements, DWORD declTypeCaps,
                            std::vector<D3DVERTEXELEMENT9>* out) {
    if (elements == nullptr) return D3DERR_INVALIDCALL;
    out->clear();
    std::set<std::pair<BYTE, BYTE>> usages;
    for (std::size_t i = 0;; ++i) {
        if (i >= MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL;  // no end marker
        const D3DVERTEXELEMENT9& e = elements[i];
        out->push_back(e);
        if (e.Stream == 0xFF) break;
        if (e.Stream >= 16 || e.Type >= D3DDECLTYPE_UNUSED || e.Method > D3DDECLMETHOD_LOOKUPPRESAMPLED ||
            e.Usage > D3DDECLUSAGE_SAMPLE || (e.Offset % 4) != 0) {
            return D3DERR_INVALIDCALL;
        }
        const DWORD cap = DeclTypeCap(e.Type);
        if (cap != 0 && !(declTypeCaps & cap)) return D3DERR_INVALIDCALL;
        if (!usages.insert({e.Usage, e.UsageIndex}).second) return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// Adds up the components the bits select: XYZ, NORMAL, DIFFUSE and one two-float texture set give
// 12 + 12 + 4 + 8 = 36. An unknown position type or more than 8 texture sets gives 0.
UINT FvfStride(DWORD fvf) {
    UINT size = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case 0: break;
    case D3DFVF_XYZ: size = 12; break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW: size = 16; break;
    case D3DFVF_XYZB1: size = 16; break;
    case D3DFVF_XYZB2: size = 20; break;
    case D3DFVF_XYZB3: size = 24; break;
    case D3DFVF_XYZB4: size = 28; break;
    case D3DFVF_XYZB5: size = 32; break;
    default: return 0;
    }
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_PSIZE) size += 4;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_SPECULAR) size += 4;
    const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets > 8) return 0;
    for (UINT i = 0; i < sets; ++i) {
        // Each set's format sits in two bits from bit 16; the two-float format is the zero value,
        // so a set with no format bits adds 8.
        switch ((fvf >> (16 + 2 * i)) & 3) {
        case D3DFVF_TEXTUREFORMAT1: size += 4; break;
        case D3DFVF_TEXTUREFORMAT2: size += 8; break;
        case D3DFVF_TEXTUREFORMAT3: size += 12; break;
        case D3DFVF_TEXTUREFORMAT4: size += 16; break;
        }
    }
    return size;
}

// Returns 0 unless the first token's high word is a vertex or pixel version prefix. def and defi
// take five tokens and defb takes two. Other instructions take as many following tokens as have
// bit 31 set. With no end token within 2^20 tokens the result is 0.
std::size_t ShaderTokenCount(const DWORD* function) {
    if (function == nullptr) return 0;
    const DWORD kind = function[0] & 0xFFFF0000u;
    if (kind != 0xFFFE0000u && kind != 0xFFFF0000u) return 0;
    // Walk instruction by instruction so that data inside comments and
    // constant definitions is never taken for the end token.
    constexpr std::size_t kMaxTokens = 1u << 20;
    std::size_t i = 1;
    while (i < kMaxTokens) {
        const DWORD token = function[i];
        if (token == 0x0000FFFFu) return i + 1;
        const DWORD opcode = token & 0xFFFF;
        if (opcode == 0xFFFE) {  // comment: length in bits 16-30
            // A comment token with length 3 skips itself and three data tokens, 4 in all.
            i += 1 + ((token >> 16) & 0x7FFF);
            continue;
        }
        std::size_t length;
        if (opcode == 0x51 || opcode == 0x30) length = 5;  // def, defi: register + 4 values
        else if (opcode == 0x2F) length = 2;               // defb
        else {
            // Parameters have bit 31 set; count them.
            length = 0;
            while (function[i + 1 + length] & 0x80000000u) ++length;
        }
        i += 1 + length;
    }
    return 0;
}

}  // namespace qfd3d9
