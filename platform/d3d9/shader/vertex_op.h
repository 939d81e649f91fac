// platform/d3d9/shader/ holds shader objects, the shader assembler, validator
// and interpreters.
//
// A vertex program translated once, when it is created, into operations the
// runner executes without decoding: every operand is an offset into one flat
// register file (or a constant number), with its swizzle, negation and write
// mask worked out, so a vertex costs the arithmetic and little else.
#pragma once

#include <cstdint>
#include <vector>

namespace qfd3d9 {

struct ShaderProgram;

// The runner's register file, in floats: temporaries, inputs, then the
// outputs (position, the two scalars oFog and oPts, colours, texture
// coordinates) and four zeros read by operands of no data register.
constexpr int kFileTemps = 0, kFileInputs = 128, kFilePosition = 192, kFileFog = 196, kFilePointSize = 200,
              kFileColours = 204, kFileTexCoords = 212, kFileZero = 244, kFileSize = 248;

enum VertexOpKind : std::uint8_t {
    kVopSkip,  // nop, label, endif
    kVopMov, kVopMovAddress, kVopMova, kVopSetP,
    kVopAdd, kVopSub, kVopMul, kVopMad, kVopMin, kVopMax, kVopSlt, kVopSge, kVopDp3, kVopDp4,
    kVopMatrix,
    kVopArithmetic,  // the rarer data instructions, through the shared arithmetic
    kVopRep, kVopEndRep, kVopIf, kVopIfC, kVopElse, kVopCall, kVopCallNz, kVopRet, kVopBreak, kVopBreakC,
    kVopBreakP,
};

enum VertexSwizzleKind : std::uint8_t { kSwizzleIdentity, kSwizzleReplicate, kSwizzleGeneral };

struct VertexSource {
    std::int32_t offset = kFileZero;  // register file: a float offset; constants: the register number
    bool constant = false;
    std::uint8_t relative = 0;           // 0: none, 1: a0, 2: aL
    std::uint8_t relativeComponent = 0;  // a0's component
    std::uint8_t rowStride = 0;          // floats between the rows a matrix reads (0 for the zeros)
    std::uint8_t swizzleKind = kSwizzleIdentity;
    std::uint8_t swizzle[4] = {0, 1, 2, 3};
    float sign = 1.0f;
};

// Where a result goes: a vector register, or oFog / oPts (scalars: the
// first written component).
enum VertexOutputKind : std::uint8_t { kOutVector, kOutFog, kOutPointSize };

struct VertexOp {
    VertexOpKind kind = kVopSkip;
    std::uint32_t opcode = 0;  // kVopArithmetic, kVopMatrix: the instruction
    std::uint8_t reads = 0;    // bit s: source s is read before the operation
    std::uint8_t writeMask = 0xF;
    VertexOutputKind output = kOutVector;
    std::int8_t scalarComponent = -1;  // oFog / oPts: the component written
    std::int32_t dst = 0;              // float offset of the destination
    bool predicated = false;
    bool predicateNot = false;
    std::uint8_t predicateSwizzle[4] = {0, 1, 2, 3};
    std::uint8_t comparison = 0;  // setp, if_comp, break_comp
    std::uint8_t matrixRows = 0, matrixWidth = 0;
    // Flow control: the integer register of rep / loop, or the condition of
    // if / callnz / breakp (p0's component or a boolean register, and "!").
    bool counter = false;  // loop (with aL) rather than rep
    bool conditionPredicate = false, conditionNot = false;
    std::uint8_t aux = 0;
    std::int32_t jump = -1;
    VertexSource src[3];
};

// One instruction as the four-lane runner executes it: every operand
// component resolved to a slot of its register file, which holds the
// program's registers, scratch slots, then the constants the program reads
// without an address register, each component broadcast (copied in from
// the draw's table by each thread's first batch of the draw). So a step
// reads its operands with no decoding and no branch. A constant read
// through a0 or aL is first gathered into scratch slots by a step of its
// own, which also counts stray reads.
constexpr int kFileScratch = kFileSize, kFileConstantTable = kFileSize + 32,
              kFileLanes = kFileConstantTable + 4 * 256;
enum LaneStepKind : std::uint8_t {
    kLaneGather,  // `source` row `row` into scratch slots `dst`
    kLaneMov, kLaneAdd, kLaneSub, kLaneMul, kLaneMad, kLaneMin, kLaneMax, kLaneSlt, kLaneSge,
    kLaneDp3, kLaneDp4, kLaneMatrix, kLaneArithmetic, kLaneMovAddress, kLaneMova,
    kLaneRcp, kLaneRsq,
    kLaneBlend,  // a run of weighted bone rows (vertex_op_blend.cpp)
};
// One term of a blend: acc[acc] = weight * c[a0.component + row], plus
// acc[acc] when `add`.
struct BlendTerm {
    std::int16_t weight = 0;  // slot of the weight
    std::uint8_t component = 0, acc = 0;
    bool add = false;
    std::int32_t row = 0;
};
constexpr int kBlendTerms = 16, kBlendAccumulators = 4;
struct LaneStep {
    LaneStepKind kind = kLaneMov;
    std::uint8_t keep = 0;    // components stored
    // Sign bit flipped on operand s (3: the matrix rows), repeated for the
    // four lanes so that one load gives the mask.
    alignas(16) std::uint32_t sign[4][4] = {};
    bool fog = false;         // writes oFog
    std::uint8_t rows = 0, width = 4, row = 0;
    std::uint32_t opcode = 0;
    bool negates = false;     // some sign flipped
    // Slots as byte offsets into the register file (16 bytes a slot).
    std::int16_t dst[4] = {};  // slot of each stored component
    std::int16_t src[3][4] = {};
    std::int16_t matrix[4][4] = {};  // kLaneMatrix: the rows of source 1
    VertexSource source;             // kLaneGather
    // kLaneBlend: its terms in VertexOps::laneBlend, its accumulators'
    // registers (dst[a]: the slot of component 0; bit a of `keep`: read in
    // first), and how many steps follow that do the same one instruction
    // at a time (run when a bone row lies outside the constant file).
    std::uint32_t termFirst = 0;
    std::uint8_t terms = 0, accumulators = 0;
    std::uint16_t skip = 0;
};

struct VertexOps {
    std::vector<VertexOp> ops;  // one per instruction, so jumps keep their targets
    int tempFloats = 0;         // temporaries the program may touch, in floats
    int inputs = 0;             // input registers it may read
    // Every vertex takes the same branches (no predicates, setp, if_comp,
    // break_comp or breakp), so four can run at once, one per SSE lane.
    bool lanes = false;
    // The four-lane runner's steps: instruction i's are laneFirst[i] up to
    // laneFirst[i + 1]. The constant registers read without an address
    // register, in the order of their table slots, all below laneConstants.
    std::vector<LaneStep> laneSteps;
    std::vector<int> laneFirst;
    std::vector<int> laneTable;
    int laneConstants = 0;
    // Texture-coordinate outputs some step writes (bit t: oTt); the others
    // leave every vertex with (0, 0, 0, 1).
    unsigned laneTexWritten = 0;
    // No flow control at all and within the executed-instruction budget:
    // the steps run straight through, with no per-instruction bookkeeping.
    bool laneStraight = false;
    std::vector<BlendTerm> laneBlend;
    // Temporary slots some step may read before any writes them: the ones
    // each batch clears (every temporary where flow control runs).
    std::vector<std::int16_t> laneZeroed;
};

// Translates a decoded, validated vertex program.
void VertexOpsTranslate(const ShaderProgram& program, VertexOps* out);
// Whether the translated operations may run four vertices at once, and
// their steps for it (vertex_shader_lanes.cpp).
bool VertexOpsRunInLanes(const VertexOps& ops);
void VertexOpsBuildLanes(VertexOps* ops);
// Puts a blend step before each run of straight-through steps that weights
// bone rows read through a0 (vertex_op_blend.cpp).
void VertexOpsFuseBlends(VertexOps* ops);

}  // namespace qfd3d9
