// The token encoding of shader functions: version, instruction, parameter
// and declaration tokens, register types and opcodes.
#pragma once

#include "platform/win32/win32_types.h"

namespace qfd3d9 {

enum ShaderRegisterType : DWORD {
    kRegTemp = 0,
    kRegInput = 1,
    kRegConst = 2,
    kRegAddress = 3,  // a0 in vertex shaders; t# (texture) in pixel shaders
    kRegRastOut = 4,  // oPos 0, oFog 1, oPts 2
    kRegAttrOut = 5,  // oD#
    kRegTexCrdOut = 6,
};

enum ShaderOpcode : DWORD {
    kOpNop = 0, kOpMov = 1, kOpAdd = 2, kOpSub = 3, kOpMad = 4, kOpMul = 5, kOpRcp = 6, kOpRsq = 7,
    kOpDp3 = 8, kOpDp4 = 9, kOpMin = 10, kOpMax = 11, kOpSlt = 12, kOpSge = 13, kOpExp = 14, kOpLog = 15,
    kOpLit = 16, kOpDst = 17, kOpLrp = 18, kOpFrc = 19, kOpM4x4 = 20, kOpM4x3 = 21, kOpM3x4 = 22,
    kOpM3x3 = 23, kOpM3x2 = 24, kOpDcl = 31, kOpPow = 32, kOpCrs = 33, kOpSgn = 34, kOpAbs = 35,
    kOpNrm = 36, kOpMova = 46, kOpTexCoord = 64, kOpTexKill = 65, kOpTex = 66, kOpExpp = 78,
    kOpLogp = 79, kOpCnd = 80, kOpDef = 81, kOpCmp = 88, kOpComment = 0xFFFE, kOpEnd = 0xFFFF,
};

constexpr DWORD kParamBit = 0x80000000u;
constexpr DWORD kCoIssueBit = 0x40000000u;
constexpr DWORD kRelativeBit = 0x00002000u;
constexpr DWORD kSaturateBit = 0x00100000u;
constexpr DWORD kIdentitySwizzle = 0xE4u;  // x y z w

// Register type split over bits 28-30 and 11-12.
inline DWORD EncodeRegister(DWORD type, DWORD number) {
    return ((type & 7u) << 28) | (((type >> 3) & 3u) << 11) | (number & 0x7FFu);
}

enum ShaderSourceModifier : DWORD {
    kSrcNone = 0, kSrcNegate = 1, kSrcBias = 2, kSrcBiasNegate = 3, kSrcSign = 4, kSrcSignNegate = 5,
    kSrcComplement = 6, kSrcX2 = 7, kSrcX2Negate = 8,
};

}  // namespace qfd3d9
