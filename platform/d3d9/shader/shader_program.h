// platform/d3d9/shader/ holds shader objects, the shader assembler, validator
// and interpreters.
//
// A shader function decoded once, at creation, from its token stream: the
// validator checks everything the interpreter and the pixel translation rely
// on (register ranges, operand counts, reads of written components, jump
// targets), so they run without checks of their own.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/shader/vertex_op.h"
#include "platform/d3d9/shader_tokens.h"

namespace qfd3d9 {

// Register types beyond the ones the token header names.
constexpr DWORD kRegConstInt = 7;
constexpr DWORD kRegConstBool = 14;
constexpr DWORD kRegLoop = 15;       // aL
constexpr DWORD kRegLabel = 18;      // l#
constexpr DWORD kRegPredicate = 19;  // p0

// Source modifier "!" of boolean and predicate operands.
constexpr DWORD kSrcNot = 13;

// Instruction token bit: a predicate token follows the destination.
constexpr DWORD kPredicatedBit = 0x10000000u;

// Flow-control and further opcodes.
constexpr DWORD kOpSinCos = 37, kOpRep = 38, kOpEndRep = 39, kOpIf = 40, kOpIfC = 41, kOpElse = 42,
                kOpEndIf = 43, kOpBreak = 44, kOpBreakC = 45, kOpDefB = 47, kOpDefI = 48, kOpCall = 25,
                kOpCallNz = 26, kOpLoop = 27, kOpRet = 28, kOpEndLoop = 29, kOpLabel = 30, kOpSetP = 94,
                kOpBreakP = 96;

struct ShaderOperand {
    DWORD type = 0;
    DWORD number = 0;
    DWORD mask = 0xF;             // destinations: written components
    BYTE swizzle[4] = {0, 1, 2, 3};  // sources: component read for x, y, z, w
    DWORD modifier = kSrcNone;    // sources
    bool relative = false;        // sources: indexed by an address register
    BYTE relativeComponent = 0;   // a0 component (aL for loops)
    bool relativeLoop = false;    // indexed by aL instead of a0
};

struct ShaderInstruction {
    DWORD opcode = kOpNop;
    DWORD comparison = 0;  // if_comp / break_comp: 1 gt, 2 eq, 3 ge, 4 lt, 5 ne, 6 le
    bool saturate = false;
    int shift = 0;         // result scale 2^shift (pixel shaders 1.x)
    bool coIssue = false;
    bool predicated = false;
    ShaderOperand predicate;  // predicated: p0 with its swizzle and "!"
    bool hasDestination = false;
    ShaderOperand dst;
    int sourceCount = 0;
    ShaderOperand src[3];
    int jump = -1;         // flow control: the matching else/end; call/callnz: the label
    // Worked out once when the program is decoded, so that running it does
    // not: the rows a matrix instruction reads (0: not one), and which
    // sources are data the interpreter reads before the operation.
    int matrixRows = 0;
    bool readsSource[3] = {};
    std::size_t line = 0;  // ordinal of the instruction in the function (for messages)
};

struct ShaderDeclaration {
    DWORD usage, usageIndex, reg;
};

struct ShaderDefinition {
    DWORD type, number;
    DWORD bits[4];
};

struct ShaderProgram {
    bool vertex = true;
    DWORD major = 0, minor = 0;
    std::vector<ShaderDeclaration> declarations;
    std::vector<ShaderDefinition> definitions;
    std::vector<ShaderInstruction> code;
    int temps = 0;            // highest temporary used, plus one
    DWORD texturesRead = 0;   // pixel shaders: t registers sampled by tex
    VertexOps vertexOps;      // vertex shaders: the program as the runner executes it
};

// What the device allows beyond the version itself.
struct ShaderLimits {
    DWORD maxVersion = 0;       // the caps' version (low 16 bits compared)
    int vertexTemps = 12;       // vs_2_x: VS20Caps.NumTemps
    int dynamicFlowDepth = 0;   // vs_2_x: VS20Caps.DynamicFlowControlDepth
    int staticFlowDepth = 0;    // vs_2_0/2_x: VS20Caps.StaticFlowControlDepth
    bool predication = false;   // vs_2_x: VS20Caps.Caps has the predication bit
    int vertexConstants = 256;  // constant registers
};

// Decodes and validates `count` tokens (end token included). On failure
// answers false with a message in `error` and the ordinal of the offending
// instruction in `failedAt` (0: the version token).
bool ShaderDecode(const DWORD* tokens, std::size_t count, const ShaderLimits& limits, ShaderProgram* out,
                  std::string* error, std::size_t* failedAt);

// Rows a matrix instruction (m4x4 ...) reads from its second source; 0 for
// other instructions.
int ShaderMatrixRows(DWORD opcode);

// The opcode, destination and source count of an instruction name ("mov",
// "if_comp", ...); false for an unknown name.
bool ShaderOpcodeLookup(const std::string& name, DWORD* opcode, bool* destination, int* sources);

}  // namespace qfd3d9
