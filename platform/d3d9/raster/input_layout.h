// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// The vertex-fetch plan: compiled once per vertex declaration and once per
// FVF value (an FVF is turned into the declaration it stands for, so there
// is one input path). Each element decodes into a fixed input slot as four
// floats; components a type does not carry are filled from (0, 0, 0, 1).
#pragma once

#include <vector>

#include "platform/d3d9/d3d9_interfaces.h"

namespace qfd3d9 {

enum InputSlot : int {
    kSlotPosition,
    kSlotPosition1,
    kSlotPositionT,
    kSlotNormal,
    kSlotNormal1,
    kSlotPointSize,
    kSlotColor0,
    kSlotColor1,
    kSlotTexCoord0,  // eight sets
    kSlotTangent = kSlotTexCoord0 + 8,
    kSlotBinormal,
    kSlotBlendWeight,
    kSlotBlendIndices,
    kSlotFog,
    kInputSlotCount
};

// The slot a usage and usage index decode into, -1 for none.
int InputSlotOf(BYTE usage, BYTE usageIndex);

struct FetchedVertex {
    float v[kInputSlotCount][4];
};

using ElementDecode = void (*)(const BYTE* in, float* out);

struct InputElement {
    BYTE stream;
    WORD offset;
    BYTE type;
    int slot;
    ElementDecode decode;
};

struct InputLayout {
    std::vector<InputElement> elements;
    unsigned slotMask = 0;       // slots some element fills
    bool pretransformed = false;  // POSITIONT: no transform, no lighting
    bool has(int slot) const { return (slotMask >> slot) & 1u; }
};

// Compiles a declaration (elements without the end marker).
InputLayout InputLayoutFromElements(const D3DVERTEXELEMENT9* elements, std::size_t count);
// The declaration an FVF stands for, in Direct3D order (position, blend
// weights, normal, point size, diffuse, specular, texture sets).
std::vector<D3DVERTEXELEMENT9> FvfElements(DWORD fvf);
InputLayout InputLayoutFromFvf(DWORD fvf);

// Decodes one vertex: `streams[s]` points at the vertex in stream s.
void FetchVertex(const InputLayout& layout, const BYTE* const* streams, FetchedVertex* out);
// Decodes vertex `index`: `streams[s]` points at vertex 0 of stream s and
// `strides[s]` is its stride. Only the streams the layout reads are touched,
// and only the elements filling `slots` (bit s: slot s) are decoded; the
// other slots keep what they held.
void FetchVertexAt(const InputLayout& layout, const BYTE* const* streams, const UINT* strides, std::size_t index,
                   FetchedVertex* out, unsigned slots = ~0u);

// One element of a type decoded into four floats (for tests and tools).
void DecodeElement(BYTE type, const BYTE* in, float out[4]);

}  // namespace qfd3d9
