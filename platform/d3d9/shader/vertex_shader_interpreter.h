// platform/d3d9/shader/ holds shader objects, the shader assembler, validator
// and interpreters.
//
// The vertex-shader interpreter: runs a decoded vs_1_1, vs_2_0 or vs_2_x
// program per vertex as the draw's vertex program, filling the same record
// the fixed-function stage fills (clipping and set-up follow unchanged).
#pragma once

#include <array>
#include <vector>

#include "platform/d3d9/raster/raster_vertex.h"
#include "platform/d3d9/shader/shader_program.h"

namespace qfd3d9 {

struct VertexShaderRun {
    VertexProgram program;  // first: the interpreter is used through it
    const ShaderProgram* code = nullptr;
    int constantCount = 256;  // registers relative reads may reach
    // Per draw: the constant file with the program's definitions applied,
    // integer and boolean constants, the input slot of each v register and
    // the point size of the state.
    std::array<float, 256 * 4> constants{};
    int integers[16][4]{};
    bool booleans[16]{};
    int inputSlot[16]{};
    float pointSize = 1.0f;
    // The constants the four-lane runner reads without an address register,
    // each component broadcast four times (VertexShaderLanesPrepare).
    std::vector<float> laneTable;
    // Which preparation the table is (unique across runs), so that each
    // thread copies it into its register file once.
    unsigned long long laneGeneration = 0;
    // Relative reads beyond the file (tests); counted atomically, as vertex
    // batches run on the rasteriser's workers.
    mutable unsigned long long outOfRangeReads = 0;
};

// Runs the program's translated operations (vertex_shader_runner.cpp).
void VertexShaderRunInit(VertexShaderRun* run);
// Runs the decoded instructions themselves: the reference the translated
// runner is compared against.
void VertexShaderRunInitReference(VertexShaderRun* run);

void VertexShaderRunTranslated(const VertexProgram* self, const FetchedVertex& in, RasterVertex* out);
// Up to four vertices at once, one per SSE lane (vertex_shader_lanes.cpp);
// programs whose branches may differ per vertex run one vertex at a time.
void VertexShaderRunLanes(const VertexProgram* self, const FetchedVertex* in, RasterVertex* const* out, int count);
// Fills the run's constant table for the four-lane runner, once per draw.
void VertexShaderLanesPrepare(VertexShaderRun* run);

}  // namespace qfd3d9
