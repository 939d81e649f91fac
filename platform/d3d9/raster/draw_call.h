// platform/d3d9/raster/ holds the software rasteriser: vertex stage, clipping,
// spans, texture sampling, the pixel pipeline and its worker threads.
//
// The draw boundary: what the device hands the rasteriser once a draw call
// passed validation. Everything the raster module reads is here; it never
// looks back into the device.
#pragma once

#include <array>

#include "platform/d3d9/device/device_state.h"
#include "platform/d3d9/raster/input_layout.h"

namespace qfd3d9 {

class Surface;
class TextureLevels;
struct Combiner;

struct DrawStream {
    const BYTE* data = nullptr;  // first byte of the stream (offset applied)
    UINT stride = 0;
};

struct DrawCall {
    D3DPRIMITIVETYPE primitive = D3DPT_TRIANGLELIST;
    UINT primitiveCount = 0;
    // Non-indexed: vertices firstVertex, firstVertex + 1, ... Indexed: the
    // index list, each index plus baseVertex.
    UINT firstVertex = 0;
    const void* indices = nullptr;
    UINT indexSize = 0;  // 2 or 4; 0 when not indexed
    INT baseVertex = 0;
    std::array<DrawStream, kStreamCount> streams{};
    const InputLayout* layout = nullptr;
    Surface* target = nullptr;  // render target 0
    Surface* depth = nullptr;   // may be null
    std::array<TextureLevels*, kStageCount> textures{};
    const DeviceState* state = nullptr;  // viewport, scissor and every state
    // A bound pixel shader, translated into combiner stages (null: the
    // texture-stage states build the combiner).
    const Combiner* pixelProgram = nullptr;
};

// Vertices (or indices) a primitive count needs; 0 for an unknown type.
UINT PrimitiveVertexCount(D3DPRIMITIVETYPE type, UINT primitives);

}  // namespace qfd3d9
