#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/shader/shader.h"
#include "platform/d3d9/shader_tokens.h"

namespace {

// Assembles text; empty on failure (with the messages in `errors`).
std::vector<DWORD> Assemble(const std::string& text, std::string* errors = nullptr) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* messages = nullptr;
    const HRESULT hr = D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr,
                                          D3DXSHADER_SKIPVALIDATION, &code, &messages);
    std::vector<DWORD> tokens;
    if (SUCCEEDED(hr)) {
        const DWORD* p = static_cast<const DWORD*>(code->GetBufferPointer());
        tokens.assign(p, p + code->GetBufferSize() / sizeof(DWORD));
        code->Release();
    } else {
        EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
        EXPECT_EQ(code, nullptr);
    }
    if (messages != nullptr) {
        if (errors != nullptr) *errors = static_cast<const char*>(messages->GetBufferPointer());
        messages->Release();
    }
    return tokens;
}

TEST(D3DX9Assembler, SkinnedVertexShaderOfTheGeneratorAssembles) {
    const std::string text =
        "vs_1_1\n"
        "dcl_position0 v0\n"
        "dcl_blendindices0 v2\n"
        "dcl_normal0 v3\n"
        "mov a0.x, v2.x\n"
        "m4x3 r3.xyz, v0, c[a0.x + 9]\n"
        "m3x3 r5.xyz, v3, c[a0.x + 9]\n"
        "mov r3.w, v0.w\n"
        "m4x4 oPos.xyzw, r3, c[0]\n"
        "dp4 r0.w, r3, c[3]\n"
        "mad oFog, r0.w, c[8].x, c[8].y\n"
        "dp3 r5.w, r5, r5\n"
        "rsq r5.w, r5.w\n"
        "mul r5.xyz, r5, r5.w\n"
        "mov r11, c[4]\n"
        "dp3 r6.x, c[5], r5\n"
        "max r6.x, c[5].w, -r6.x\n"
        "mad oD0, c[6], r6.xxxx, r11\n"
        "add r7.xyz, c[1 + 5].xyz, -r3.xyz\n"
        "mov oT0.xy, v0\n";
    std::string errors;
    const std::vector<DWORD> tokens = Assemble(text, &errors);
    ASSERT_FALSE(tokens.empty()) << errors;
    EXPECT_EQ(tokens.front(), 0xFFFE0101u);
    EXPECT_EQ(tokens.back(), 0x0000FFFFu);
    EXPECT_EQ(qfd3d9::ShaderTokenCount(tokens.data()), tokens.size());
    // dcl_position0 v0: instruction, usage token, register token.
    EXPECT_EQ(tokens[1], static_cast<DWORD>(qfd3d9::kOpDcl));
    EXPECT_EQ(tokens[2], 0x80000000u);
    EXPECT_EQ(tokens[3], 0x80000000u | (1u << 28) | (0xFu << 16));
    // mov a0.x, v2.x: a0 is register type 3, mask x; v2.x replicates x.
    const std::size_t mov = 10;
    EXPECT_EQ(tokens[mov], static_cast<DWORD>(qfd3d9::kOpMov));
    EXPECT_EQ(tokens[mov + 1], 0x80000000u | (3u << 28) | (1u << 16));
    EXPECT_EQ(tokens[mov + 2], 0x80000000u | (1u << 28) | 2u);
    // m4x3 r3.xyz, v0, c[a0.x + 9]: relative bit, no address token in 1.1.
    EXPECT_EQ(tokens[mov + 3], static_cast<DWORD>(qfd3d9::kOpM4x3));
    EXPECT_EQ(tokens[mov + 6], 0x80000000u | (2u << 28) | qfd3d9::kRelativeBit | (0xE4u << 16) | 9u);
}

// A usage index other than 0, a write mask other than all or x, and a
// swizzle that reads differently backwards.
TEST(D3DX9Assembler, UsageIndexWriteMaskAndSwizzleBits) {
    std::string errors;
    const std::vector<DWORD> tokens = Assemble("vs_1_1\ndcl_texcoord3 v1\nmov r2.yw, v1.yzwx\n", &errors);
    ASSERT_EQ(tokens.size(), 8u) << errors;
    EXPECT_EQ(tokens[2], 0x80000000u | (3u << 16) | 5u);  // texcoord (5), index 3
    EXPECT_EQ(tokens[3], 0x80000000u | (1u << 28) | (0xFu << 16) | 1u);
    EXPECT_EQ(tokens[4], static_cast<DWORD>(qfd3d9::kOpMov));
    EXPECT_EQ(tokens[5], 0x80000000u | (0xAu << 16) | 2u);         // r2, mask y and w
    EXPECT_EQ(tokens[6], 0x80000000u | (1u << 28) | (0x39u << 16) | 1u);  // v1.yzwx
}

TEST(D3DX9Assembler, VersionTwoAddsLengthsAndAddressTokens) {
    const std::string text =
        "vs_2_0\n"
        "dcl_position0 v0\n"
        "dcl_blendindices0 v2\n"
        "mova a0.xy, v2\n"
        "mul r8, v0.x, c[a0.y + 20]\n"
        "m4x4 oPos, v0, c0\n";
    std::string errors;
    const std::vector<DWORD> tokens = Assemble(text, &errors);
    ASSERT_FALSE(tokens.empty()) << errors;
    EXPECT_EQ(tokens[0], 0xFFFE0200u);
    // mova: length 2 in bits 24-27.
    EXPECT_EQ(tokens[7], static_cast<DWORD>(qfd3d9::kOpMova) | (2u << 24));
    // mul with a relative source: dest, src, src, address token = 4.
    EXPECT_EQ(tokens[10], static_cast<DWORD>(qfd3d9::kOpMul) | (4u << 24));
    EXPECT_EQ(tokens[14], 0x80000000u | (3u << 28) | (0x55u << 16));  // a0.y replicated
    EXPECT_EQ(qfd3d9::ShaderTokenCount(tokens.data()), tokens.size());
    EXPECT_FALSE(Assemble("vs_2_x\ndcl_position0 v0\nmov r31, v0\n").empty());
}

TEST(D3DX9Assembler, PixelShaderOneOne) {
    const std::string text =
        "ps_1_1\n"
        "def c1, 0.5, 1.0, -2, 0\n"
        "tex t0\n"
        "tex t1\n"
        "mul r0, t0, v0  ; base times diffuse\n"
        "mad_sat r0.rgb, t1_bx2, c0, r0\n"
        "+mov r0.a, 1-t0.a\n";
    std::string errors;
    const std::vector<DWORD> tokens = Assemble(text, &errors);
    ASSERT_FALSE(tokens.empty()) << errors;
    EXPECT_EQ(tokens[0], 0xFFFF0101u);
    float half;
    std::memcpy(&half, &tokens[3], 4);
    EXPECT_EQ(half, 0.5f);
    EXPECT_EQ(qfd3d9::ShaderTokenCount(tokens.data()), tokens.size());
    // The co-issued instruction carries bit 30.
    bool coIssued = false;
    for (DWORD t : tokens) coIssued = coIssued || t == (qfd3d9::kOpMov | qfd3d9::kCoIssueBit);
    EXPECT_TRUE(coIssued);
}

TEST(D3DX9Assembler, MalformedTextIsRefused) {
    const char* const cases[] = {
        "",                                                    // no version
        "vs_3_0\nnop\n",                                       // unknown version
        "vs_1_1\nfoo r0, r1\n",                                // unknown instruction
        "vs_1_1\ndcl_position0 v0\nmov r0\n",                  // operand missing
        "vs_1_1\ndcl_position0 v0\nmov r0, v0, v0\n",          // operand too many
        "vs_1_1\nmov r0, v0\n",                                // input without dcl
        "vs_1_1\ndcl_position0 v0\nmov r12, v0\n",             // no such temp in 1.1
        "vs_1_1\ndcl_position0 v0\nmov oT8, v0\n",             // no such output
        "vs_1_1\ndcl_position0 v0\nmov r0, c256\n",            // no such constant
        "vs_1_1\ndcl_position0 v0\nadd r0, c1, c2\n",          // two constants in 1.1
        "vs_1_1\ndcl_position0 v0\nmova a0.x, v0\n",           // mova is version 2
        "vs_2_0\ndcl_position0 v0\nmov a0.x, v0\n",            // a0 needs mova there
        "vs_1_1\ndcl_position0 v0\nmov r0, v0.xq\n",           // bad swizzle
        "vs_1_1\ndcl_position0 v0\nmov r0.yx, v0\n",           // mask out of order
        "vs_1_1\ndcl_position0 v0\nmov v0, r0\n",              // inputs are read-only
        "vs_1_1\ndcl_position0 v0\nmov r0, c[a0.y + 1]\n",     // 1.1 addresses with a0.x
        "vs_1_1\ndcl_position0 v0\nmov r0, c[a0.x + 1\n",      // unclosed bracket
        "vs_1_1\ndcl_position0 v0\nmov r0, r[a0.x]\n",         // relative temp
        "vs_1_1\ndcl_position0 v0\nmov_x2 r0, v0\n",           // pixel-shader modifier
        "vs_1_1\ndcl_wrong0 v0\n",                             // unknown usage
        "vs_1_1\ndcl_position0 v0\ndcl_normal0 v0\n",          // declared twice
        "ps_1_1\nmov r0, t0, t1\n",                            // operand too many
        "ps_1_1\ntex r0\n",                                    // tex writes t registers
        "ps_1_1\nmov r2, v0\n",                                // two temps only
        "ps_1_1\nrcp r0, v0\n",                                // vertex-only instruction
        "ps_1_1\ndef c0, 1, 2, x, 4\n",                        // bad value
    };
    for (const char* text : cases) {
        std::string errors;
        EXPECT_TRUE(Assemble(text, &errors).empty()) << "accepted: " << text;
        EXPECT_NE(errors.find("error"), std::string::npos) << text;
    }
    std::string errors;
    Assemble("vs_1_1\n\ndcl_position0 v0\nbad\n", &errors);
    EXPECT_EQ(errors.rfind("(4):", 0), 0u) << errors;  // the line is named
}

TEST(D3DX9Assembler, ArgumentRules) {
    ID3DXBuffer* code = nullptr;
    EXPECT_EQ(D3DXAssembleShader(nullptr, 0, nullptr, nullptr, 0, &code, nullptr), D3DERR_INVALIDCALL);
    const D3DXMACRO macros[] = {{"X", "1"}, {nullptr, nullptr}};
    const char* text = "vs_1_1\nnop\n";
    EXPECT_EQ(D3DXAssembleShader(text, 12, macros, nullptr, 0, &code, nullptr), D3DXERR_INVALIDDATA);
    const D3DXMACRO none[] = {{nullptr, nullptr}};
    ASSERT_EQ(D3DXAssembleShader(text, 12, none, nullptr, 4, &code, nullptr), D3D_OK);
    EXPECT_EQ(code->GetBufferSize(), 3 * sizeof(DWORD));
    code->Release();
    // The length bounds the text.
    ASSERT_EQ(D3DXAssembleShader("vs_1_1\nnop\ngarbage", 11, nullptr, nullptr, 0, &code, nullptr), D3D_OK);
    code->Release();
}

}  // namespace
