/*
 * Compiles vertex declarations and FVF codes into an InputLayout and decodes vertices through it.
 * FvfElements first expands an FVF into packed stream-0 elements, which then go through
 * InputLayoutFromElements like any declaration. That function maps each usage to an input slot and
 * picks a decoder from kDecoders by type. FetchVertexAt then walks the layout's elements in order.
 * It reads each element from its stream at index times stride plus offset and writes four floats
 * into the element's slot of a FetchedVertex.
 */
#include "platform/d3d9/raster/input_layout.h"

#include <cstring>

#include "platform/d3d9/device/device_state.h"
#include "platform/d3d9/shader/shader.h"

namespace qfd3d9 {
namespace {

// memcpy reads the bytes with no alignment requirement, since vertex offsets and strides need not
// be multiples of four.
float LoadFloat(const BYTE* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

template <class T>
T Load(const BYTE* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Widens an IEEE half: sign in bit 15, five exponent bits biased by 15, ten mantissa bits.
float HalfToFloat(WORD h) {
    const DWORD sign = (h >> 15) & 1u, exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu;
    float magnitude;
    if (exponent == 0) {
        magnitude = static_cast<float>(mantissa) / 1024.0f / 16384.0f;  // subnormal: m * 2^-24
    } else if (exponent == 31) {
        // An all-ones exponent means NaN when the mantissa is nonzero, otherwise infinity.
        magnitude = mantissa != 0 ? 0.0f / 0.0f : 1.0f / 0.0f;
    } else {
        // Rebiases the exponent from 15 to 127 by adding 112 and moves the ten mantissa bits to
        // the top of the float's 23. For example, 0x3C00 has exponent 15 and mantissa 0, which
        // gives exponent field 127, or 1.0f.
        DWORD bits = ((exponent + 112u) << 23) | (mantissa << 13);
        std::memcpy(&magnitude, &bits, 4);
    }
    return sign ? -magnitude : magnitude;
}

void Fill(float* out, float x, float y, float z, float w) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// Each decoder writes all four floats. Components the type lacks default to 0 for y and z and 1
// for w.
void DecodeFloat1(const BYTE* in, float* out) { Fill(out, LoadFloat(in), 0, 0, 1); }
void DecodeFloat2(const BYTE* in, float* out) { Fill(out, LoadFloat(in), LoadFloat(in + 4), 0, 1); }
void DecodeFloat3(const BYTE* in, float* out) {
    Fill(out, LoadFloat(in), LoadFloat(in + 4), LoadFloat(in + 8), 1);
}
void DecodeFloat4(const BYTE* in, float* out) {
    Fill(out, LoadFloat(in), LoadFloat(in + 4), LoadFloat(in + 8), LoadFloat(in + 12));
}
// Stored as ARGB in a little-endian DWORD: bytes B, G, R, A.
void DecodeColor(const BYTE* in, float* out) {
    Fill(out, in[2] / 255.0f, in[1] / 255.0f, in[0] / 255.0f, in[3] / 255.0f);
}
// Unnormalised: each byte becomes 0..255 as it is, w included.
void DecodeUbyte4(const BYTE* in, float* out) { Fill(out, in[0], in[1], in[2], in[3]); }
void DecodeUbyte4N(const BYTE* in, float* out) {
    Fill(out, in[0] / 255.0f, in[1] / 255.0f, in[2] / 255.0f, in[3] / 255.0f);
}
void DecodeShort2(const BYTE* in, float* out) { Fill(out, Load<short>(in), Load<short>(in + 2), 0, 1); }
void DecodeShort4(const BYTE* in, float* out) {
    Fill(out, Load<short>(in), Load<short>(in + 2), Load<short>(in + 4), Load<short>(in + 6));
}
// Signed values are normalised by 32767, so -32768 maps just below -1.
void DecodeShort2N(const BYTE* in, float* out) {
    Fill(out, Load<short>(in) / 32767.0f, Load<short>(in + 2) / 32767.0f, 0, 1);
}
void DecodeShort4N(const BYTE* in, float* out) {
    Fill(out, Load<short>(in) / 32767.0f, Load<short>(in + 2) / 32767.0f, Load<short>(in + 4) / 32767.0f,
         Load<short>(in + 6) / 32767.0f);
}
void DecodeUshort2N(const BYTE* in, float* out) {
    Fill(out, Load<WORD>(in) / 65535.0f, Load<WORD>(in + 2) / 65535.0f, 0, 1);
}
void DecodeUshort4N(const BYTE* in, float* out) {
    Fill(out, Load<WORD>(in) / 65535.0f, Load<WORD>(in + 2) / 65535.0f, Load<WORD>(in + 4) / 65535.0f,
         Load<WORD>(in + 6) / 65535.0f);
}
// Three unsigned 10-bit fields start at bits 0, 10 and 20, each 0..1023. The top two bits are
// ignored and w is 1.
void DecodeUdec3(const BYTE* in, float* out) {
    const DWORD v = Load<DWORD>(in);
    Fill(out, static_cast<float>(v & 0x3FF), static_cast<float>((v >> 10) & 0x3FF),
         static_cast<float>((v >> 20) & 0x3FF), 1);
}
// Sign-extends a 10-bit two's-complement field: 0x3FF reads as 1023 and becomes -1, while 0x1FF
// stays 511.
float Signed10(DWORD bits) {
    const int value = static_cast<int>(bits & 0x3FF);
    return static_cast<float>(value >= 512 ? value - 1024 : value);
}
// Each field is divided by 511, so 511 gives 1 and -511 gives -1.
void DecodeDec3N(const BYTE* in, float* out) {
    const DWORD v = Load<DWORD>(in);
    Fill(out, Signed10(v) / 511.0f, Signed10(v >> 10) / 511.0f, Signed10(v >> 20) / 511.0f, 1);
}
void DecodeFloat16x2(const BYTE* in, float* out) {
    Fill(out, HalfToFloat(Load<WORD>(in)), HalfToFloat(Load<WORD>(in + 2)), 0, 1);
}
void DecodeFloat16x4(const BYTE* in, float* out) {
    Fill(out, HalfToFloat(Load<WORD>(in)), HalfToFloat(Load<WORD>(in + 2)), HalfToFloat(Load<WORD>(in + 4)),
         HalfToFloat(Load<WORD>(in + 6)));
}
// Also the decoder DecodeElement falls back to for types past the table.
void DecodeUnused(const BYTE*, float* out) { Fill(out, 0, 0, 0, 1); }

// By declaration type, in D3DDECLTYPE order.
constexpr ElementDecode kDecoders[] = {
    DecodeFloat1,   DecodeFloat2,   DecodeFloat3,   DecodeFloat4,   DecodeColor,    DecodeUbyte4,
    DecodeShort2,   DecodeShort4,   DecodeUbyte4N,  DecodeShort2N,  DecodeShort4N,  DecodeUshort2N,
    DecodeUshort4N, DecodeUdec3,    DecodeDec3N,    DecodeFloat16x2, DecodeFloat16x4, DecodeUnused,
};

// Appends a stream-0 element at the running offset and advances that offset by the type's size, so
// FVF elements are packed back to back in the order pushed.
void Push(std::vector<D3DVERTEXELEMENT9>* out, WORD* offset, BYTE type, BYTE usage, BYTE index) {
    out->push_back({0, *offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
    *offset = static_cast<WORD>(*offset + DeclTypeSize(type));
}

}  // namespace

// Only colours 0 and 1, texture sets 0..7, and index 0 (or 0 and 1 for position and normal) of the
// other usages have slots. Everything else returns -1 and is dropped by InputLayoutFromElements.
int InputSlotOf(BYTE usage, BYTE index) {
    switch (usage) {
    case D3DDECLUSAGE_POSITION: return index == 0 ? kSlotPosition : index == 1 ? kSlotPosition1 : -1;
    case D3DDECLUSAGE_POSITIONT: return index == 0 ? kSlotPositionT : -1;
    case D3DDECLUSAGE_NORMAL: return index == 0 ? kSlotNormal : index == 1 ? kSlotNormal1 : -1;
    case D3DDECLUSAGE_PSIZE: return index == 0 ? kSlotPointSize : -1;
    case D3DDECLUSAGE_COLOR: return index <= 1 ? static_cast<int>(kSlotColor0) + index : -1;
    case D3DDECLUSAGE_TEXCOORD: return index < 8 ? kSlotTexCoord0 + index : -1;
    case D3DDECLUSAGE_TANGENT: return index == 0 ? kSlotTangent : -1;
    case D3DDECLUSAGE_BINORMAL: return index == 0 ? kSlotBinormal : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return index == 0 ? kSlotBlendWeight : -1;
    case D3DDECLUSAGE_BLENDINDICES: return index == 0 ? kSlotBlendIndices : -1;
    case D3DDECLUSAGE_FOG: return index == 0 ? kSlotFog : -1;
    default: return -1;
    }
}

void DecodeElement(BYTE type, const BYTE* in, float out[4]) {
    // Types past UNUSED use the last table entry, so a bad type decodes as (0, 0, 0, 1) instead of
    // reading past kDecoders.
    kDecoders[type <= D3DDECLTYPE_UNUSED ? type : static_cast<BYTE>(D3DDECLTYPE_UNUSED)](in, out);
}

InputLayout InputLayoutFromElements(const D3DVERTEXELEMENT9* elements, std::size_t count) {
    InputLayout layout;
    for (std::size_t i = 0; i < count; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        const int slot = InputSlotOf(e.Usage, e.UsageIndex);
        // Unmapped usages, UNUSED and any larger type are skipped, which keeps kDecoders[e.Type]
        // in range. Two elements on one slot are both kept, and since fetching runs in order, the
        // later one wins.
        if (slot < 0 || e.Type >= D3DDECLTYPE_UNUSED) continue;
        layout.elements.push_back({static_cast<BYTE>(e.Stream), e.Offset, e.Type, slot, kDecoders[e.Type]});
        layout.slotMask |= 1u << slot;
    }
    // POSITIONT marks the whole layout as already transformed.
    layout.pretransformed = layout.has(kSlotPositionT);
    return layout;
}

std::vector<D3DVERTEXELEMENT9> FvfElements(DWORD fvf) {
    std::vector<D3DVERTEXELEMENT9> out;
    WORD offset = 0;
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    // RHW and XYZW carry four position floats; the other position forms carry three, and the XYZB
    // forms follow them with blend data.
    if (position == D3DFVF_XYZRHW) {
        Push(&out, &offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
    } else if (position == D3DFVF_XYZW) {
        Push(&out, &offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
    } else if (position != 0) {
        Push(&out, &offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        if (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5) {
            int betas = static_cast<int>((position - D3DFVF_XYZ) / 2);
            // Either last-beta flag turns the final beta into blend indices, so one fewer weight
            // is emitted.
            const bool lastIsIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
            if (lastIsIndices) --betas;
            static constexpr BYTE kWeights[] = {D3DDECLTYPE_UNUSED, D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT2,
                                                D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4};
            // A weight count of zero emits no weight element; the table maps one to four weights
            // to FLOAT1 through FLOAT4.
            if (betas > 0 && betas <= 4) Push(&out, &offset, kWeights[betas], D3DDECLUSAGE_BLENDWEIGHT, 0);
            if (lastIsIndices) {
                const BYTE type = (fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR;
                Push(&out, &offset, type, D3DDECLUSAGE_BLENDINDICES, 0);
            }
        }
    }
    if (fvf & D3DFVF_NORMAL) Push(&out, &offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_PSIZE) Push(&out, &offset, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE) Push(&out, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR) Push(&out, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    // The texture-set count is capped at eight, and each set's size comes from the two format bits
    // at 16 + 2i.
    const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (DWORD i = 0; i < sets && i < 8; ++i) {
        // Indexed by those two bits: 0 gives two floats, 1 three, 2 four and 3 one. For example,
        // bits 18-19 equal to 1 make set 1 a FLOAT3.
        static constexpr BYTE kBySize[] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                           D3DDECLTYPE_FLOAT1};
        Push(&out, &offset, kBySize[(fvf >> (16 + 2 * i)) & 3], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i));
    }
    return out;
}

InputLayout InputLayoutFromFvf(DWORD fvf) {
    const std::vector<D3DVERTEXELEMENT9> elements = FvfElements(fvf);
    return InputLayoutFromElements(elements.data(), elements.size());
}

void FetchVertex(const InputLayout& layout, const BYTE* const* streams, FetchedVertex* out) {
    // Zero strides with index 0 leave each stream pointer as given, so the caller's pointers must
    // already address the vertex.
    static constexpr UINT kInPlace[kStreamCount] = {};
    FetchVertexAt(layout, streams, kInPlace, 0, out);
}

void FetchVertexAt(const InputLayout& layout, const BYTE* const* streams, const UINT* strides, std::size_t index,
                   FetchedVertex* out, unsigned slots) {
    // Elements run in declaration order, and each writes only its own slot.
    for (const InputElement& e : layout.elements) {
        // An element whose slot bit is clear in slots is skipped, so that slot keeps its previous
        // contents.
        if (!((slots >> e.slot) & 1u)) continue;
        // Only streams named by some element are dereferenced, and index times stride is computed
        // in size_t.
        const BYTE* in = streams[e.stream] + index * strides[e.stream] + e.offset;
        float* slot = out->v[e.slot];
        // The float types most vertices carry decoded in place, not called.
        switch (e.type) {
        case D3DDECLTYPE_FLOAT2: DecodeFloat2(in, slot); break;
        case D3DDECLTYPE_FLOAT3: DecodeFloat3(in, slot); break;
        default: e.decode(in, slot);
        }
    }
}

}  // namespace qfd3d9
