// What the assembler and shader creation refuse, and the caps that decide
// whether vs_2_x programs run on a device.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/diagnostics/profile.h"
#include "platform/d3d9/shader/shader_assembler.h"
#include "platform/d3d9/shader/shader_program.h"
#include "tests/platform/d3d9/d3d9_fixture.h"
#include "tests/platform/d3d9/shader_texts.h"

namespace {

// Assembles through the engine's assembler and records a test failure, with the text and the error
// message, when it is refused. The tokens are returned either way, so callers check emptiness or
// index into them.
std::vector<DWORD> AssembleOrFail(const std::string& text) {
    std::vector<DWORD> tokens;
    std::string errors;
    EXPECT_TRUE(qfd3d9::ShaderAssemble(text, &tokens, &errors)) << text << errors;
    return tokens;
}

// One refused text and a fragment its error output must contain. The match is a substring search,
// so the fragment need not be the whole message.
struct Refusal {
    const char* text;
    const char* message;  // part of the error text
};

// Each text is one change away from a valid program.
TEST(ShaderValidation, MalformedTextIsRefusedWithAnErrorText) {
    // Each entry goes through D3DXAssembleShader below, so these refusals must surface there as
    // D3DXERR_INVALIDDATA with an error buffer, not only through ShaderAssemble.
    const Refusal cases[] = {
        {"ps_1_1\ntex t0\ncmp r0, t0, v0, v1\n", "'cmp' is not available"},
        {"ps_1_1\ntex t0\ndp4 r0, t0, v0\n", "'dp4' is not available"},
        {"ps_1_1\nmov r0.r, v0\n", "write mask must be"},
        {"vs_1_1\ndcl_position0 v0\nmov r0., v0\nmov oPos, r0\n", "empty component list"},
        {"vs_1_1\ndcl_position0 v0\nmov r+1, v0\n", "bad register"},
        {"vs_1_1\ndcl_position0 v0\nmov oPos, r3\n", "unwritten component of r3"},
        {"vs_1_1\ndcl_position0 v0\nmov r0.xy, v0\nmov oPos, r0\n", "unwritten component of r0"},
        {"vs_1_1\ndcl_normal0 v3\ndcl_normal0 v4\nmov oPos, v3\n", "usage declared twice"},
        {"vs_1_1\ndcl_position0 v0\nm4x4 oPos, v0, c253\n", "beyond the last register"},
        {"vs_1_1\ndcl_position0 v0\ndcl_blendindices0 v2\nmov a0, v2\nmov oPos, v0\n", "a0 is written with mov a0.x"},
        {"vs_1_1\ndcl_position0 v0\nmov oPos, v0\ndcl_normal0 v3\n", "dcl after instructions"},
        {"vs_2_0\ndcl_position0 v0\nmov_sat oPos, v0\n", "_sat"},
        {"ps_1_1\ntex t0\nmov r0, t0\ntex t1\n", "tex after arithmetic"},
        {"vs_2_0\ndcl_position0 v0\nmov r12, v0\n", "does not exist"},
        {"vs_1_1\ndcl_position0 v0\nmov r12, v0\n", "does not exist"},
        {"ps_1_1\nmov r2, v0\n", "does not exist"},
        {"vs_2_x\ndcl_position0 v0\nmov r32, v0\n", "does not exist"},
        {"vs_2_0\ndcl_position0 v0\nmova a0.x, v0\nmov oPos, c[a0.y + 1]\n", "a0 read before it is written"},
        {"vs_2_0\ndcl_position0 v0\nmul r0, c1, c2\nmov oPos, r0\n", "more than one constant"},
        {"vs_2_x\ndcl_position0 v0\ndcl_normal0 v1\nadd r0, v0, v1\nmov oPos, r0\n", "more than one constant or input"},
        {"ps_1_1\nmov r0.rgb, v0.b\n", ".b replicate needs an .a write mask"},
        {"ps_1_1\nmov r0, v0.b\n", ".b replicate needs an .a write mask"},
        {"vs_2_0\ndefi i0, 2, 0, 0, 0\ndcl_position0 v0\nmov r0, v0\nrep i0\nrep i0\nadd r0, r0, v0\nendrep\nendrep\n"
         "mov oPos, r0\n",
         "loops nested too deep"},
        {"vs_1_1\ndcl_position0 v0\nmov r0.xy, v0\nlit r1, r0\nmov oPos, r1\n", "unwritten component of r0"},
        {"ps_1_1\nmov r0.rgb, v0\n+mov r0.rgb, v1\n", "must write .rgb and .a"},
        {"ps_1_1\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\n"
         "mov r0, v0\n",
         "more than 8 arithmetic"},
        {"ps_1_1\nmov r1, v0\ncnd r0, r1.a, v0, v1\n", "cnd takes r0.a"},
        // Register numbers beyond the token's 11 bits must not wrap onto r0 or c0.
        {"vs_1_1\ndcl_position0 v0\nmov r2048, v0\nmov oPos, r0\n", "out of range"},
        {"vs_1_1\ndcl_position0 v2048\nmov oPos, v0\n", "out of range"},
        {"vs_1_1\ndcl_position0 v0\nmov oPos, c[4095 + 1]\n", "out of range"},
        {"ps_1_1\nmov r0, c2048\n", "out of range"},
        // Scalar instructions: a replicate swizzle on each source, one component written.
        {"vs_1_1\ndcl_position0 v0\nrcp r0.x, v0\nmov oPos, v0\n", "'rcp' needs a replicate swizzle"},
        {"vs_2_0\ndcl_position0 v0\npow r0.x, v0.x, v0.xy\nmov oPos, v0\n", "'pow' needs a replicate swizzle"},
        {"vs_2_0\ndcl_position0 v0\nrsq r0.xy, v0.x\nmov oPos, v0\n", "'rsq' writes a single component"},
        {"vs_1_1\ndcl_position0 v0\nexpp r0, v0.x\nmov oPos, v0\n", "'expp' writes a single component"},
        // Matrix macros: their write masks, and a plain matrix operand.
        {"vs_1_1\ndcl_position0 v0\nm4x3 r0.xy, v0, c0\nmov oPos, v0\n", "m4x3 needs the .xyz write mask"},
        {"vs_1_1\ndcl_position0 v0\nm3x2 r0.x, v0, c0\nmov oPos, v0\n", "m3x2 needs the .xy write mask"},
        {"vs_1_1\ndcl_position0 v0\nm4x4 r0.xy, v0, c0\nmov oPos, v0\n", "m4x4 needs the .xyz or .xyzw write mask"},
        {"vs_1_1\ndcl_position0 v0\nm4x4 oPos, v0, c0.yzxw\n", "no swizzle or negation on the matrix operand"},
        {"vs_1_1\ndcl_position0 v0\nm3x4 oPos, v0, -c0\n", "no swizzle or negation on the matrix operand"},
        {"vs_1_1\ndcl_position0 v0\nfrc r0.xyz, v0\nmov oPos, v0\n", "frc writes .y or .xy"},
        {"vs_1_1\ndcl_position0 v0\nfrc r0.x, v0\nmov oPos, v0\n", "frc writes .y or .xy"},
        // Texture-coordinate outputs: combined masks from .x, and no gaps below.
        {"vs_1_1\ndcl_position0 v0\nmov oT0.xz, v0\nmov oPos, v0\n", "combined mask"},
        {"vs_1_1\ndcl_position0 v0\nmov oT0.x, v0\nmov oT0.z, v0\nmov oPos, v0\n", "combined mask"},
        {"vs_1_1\ndcl_position0 v0\nmov oT0, v0\nmov oT2.xy, v0\nmov oPos, v0\n", "oT1 is not written"},
        {"ps_1_1\ndp3 r0.a, v0, c0\n", "dp3 writes .rgb or .rgba"},
        // Read ports of pixel shaders 1.x.
        {"ps_1_1\nmad r0, c0, c1, c2\n", "more than 2 different c registers"},
        {"ps_1_1\ntex t0\ntex t1\ntex t2\nmad r0, t0, t1, t2\n", "more than 2 different t registers"},
        {"ps_1_0\nmov r0, v0\n", "unknown shader version"},
        // if_comp and break_comp compare scalars: a replicate swizzle on each side.
        {"vs_2_x\ndefi i0, 3, 0, 0, 0\ndcl_position0 v0\nmov r0, v0\nrep i0\nif_lt r0, r0.y\nbreak\nendif\n"
         "add r0, r0, v0\nendrep\nmov oPos, r0\n",
         "needs a replicate swizzle (.x, .y, .z or .w) on each source"},
        {"vs_2_x\ndefi i0, 3, 0, 0, 0\ndcl_position0 v0\nmov r0, v0\nrep i0\nif_lt r0.x, r0.xy\nbreak\nendif\n"
         "add r0, r0, v0\nendrep\nmov oPos, r0\n",
         "needs a replicate swizzle (.x, .y, .z or .w) on each source"},
        {"vs_2_x\ndefi i0, 3, 0, 0, 0\ndcl_position0 v0\nmov r0, v0\nrep i0\nadd r0, r0, v0\nbreak_ge r0, v0.x\n"
         "endrep\nmov oPos, r0\n",
         "needs a replicate swizzle (.x, .y, .z or .w) on each source"},
        {"vs_2_x\ndefi i0, 3, 0, 0, 0\ndcl_position0 v0\nmov r0, v0\nrep i0\nadd r0, r0, v0\nbreak_ge r0.w, v0.zw\n"
         "endrep\nmov oPos, r0\n",
         "needs a replicate swizzle (.x, .y, .z or .w) on each source"},
        {"vs_1_1\ndcl_position0 v0\nmov r0.xg, v0\nmov oPos, v0\n", "mixes the xyzw and rgba sets"},
        {"ps_1_1\nadd_x2_x4 r0, v0, v0\n", "two result shifts"},
        {"ps_1_1\nadd_sat_sat r0, v0, v0\n", "_sat given twice"},
        {"ps_1_1\ndef c0, nan, 0, 0, 0\nmov r0, c0\n", "not a finite number"},
        {"vs_1_1\ndef c0, 1, inf, 0, 0\ndcl_position0 v0\nmov oPos, v0\n", "not a finite number"},
    };
    for (const Refusal& c : cases) {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        const std::string text = c.text;
        // D3DXSHADER_SKIPVALIDATION is passed and the text must still fail, so every refusal here
        // has to come from assembling itself and not from a validation pass that the flag would
        // skip.
        EXPECT_EQ(D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr,
                                     D3DXSHADER_SKIPVALIDATION, &code, &errors),
                  D3DXERR_INVALIDDATA)
            << text;
        // A refused text must produce no code buffer; the release only avoids a leak if one comes
        // back anyway.
        EXPECT_EQ(code, nullptr);
        if (code != nullptr) code->Release();
        ASSERT_NE(errors, nullptr) << text;
        // The error buffer is read as a null-terminated string. It must contain both the case's
        // fragment and the word "error".
        const std::string message = static_cast<const char*>(errors->GetBufferPointer());
        EXPECT_NE(message.find(c.message), std::string::npos) << text << " gave: " << message;
        EXPECT_NE(message.find("error"), std::string::npos);
        errors->Release();
    }
}

TEST(ShaderValidation, ErrorsNameTheLineOfTheInstruction) {
    std::vector<DWORD> tokens;
    std::string errors;
    EXPECT_FALSE(qfd3d9::ShaderAssemble("vs_1_1\ndcl_position0 v0\n\nmov oPos, v0\nmov oD0, r5\n", &tokens, &errors));
    EXPECT_EQ(errors.rfind("(5): error:", 0), 0u) << errors;
    // A failed assembly leaves no partial token stream behind.
    EXPECT_TRUE(tokens.empty());
}

// The valid neighbours of the refused texts pass, so the refusals above are
// about the one change each.
TEST(ShaderValidation, ValidNeighboursAssemble) {
    // Each text differs from a refusal above by one change. Examples: cmp under ps_1_2 instead of
    // ps_1_1, normal1 instead of a second normal0, and r31 instead of r32 under vs_2_x. Another is
    // c252 instead of c253 for m4x4, whose four rows then end at c255 rather than c256.
    const char* const texts[] = {
        "ps_1_2\ntex t0\ncmp r0, t0, v0, v1\n",
        "ps_1_1\ntex t0\ndp3 r0, t0, v0\n",
        "ps_1_1\nmov r0.rgb, v0\n+mov r0.a, v1.a\n",
        "vs_2_x\ndefi i0, 3, 0, 0, 0\ndcl_position0 v0\nmov r0, v0\nrep i0\nadd r0, r0, v0\nbreak_ge r0.w, v0.z\n"
        "endrep\nmov oPos, r0\n",
        "vs_1_1\ndcl_position0 v0\nmov r0.xy, v0\nmov r0.zw, v0\nmov oPos, r0\n",
        "vs_1_1\ndcl_normal0 v3\ndcl_normal1 v4\nmov oPos, v3\n",
        "vs_1_1\ndcl_position0 v0\nm4x4 oPos, v0, c252\n",
        "vs_1_1\ndcl_position0 v0\ndcl_blendindices0 v2\nmov a0.x, v2\nmov oPos, v0\n",
        "vs_2_x\ndcl_position0 v0\nmov r31, v0\nmov oPos, r31\n",
        "ps_1_1\ntex t0\ntex t1\nmul r0, t0, t1\n",
        "vs_2_0\ndcl_position0 v0\nmad r0, c1, v0, c1\nmov oPos, r0\n",
        "vs_2_0\ndcl_position0 v0\nsincos r0.xy, v0.x, c0, c1\nmov oPos, v0\n",
        "ps_1_1\nmov r0.rgb, v0\n+mov r0.a, v0.b\n",
        "vs_1_1\ndcl_position0 v0\nmov oPos, c[95 + 1]\n",
        "vs_1_1\ndcl_position0 v0\nmov r0.xyw, v0\nlit r1, r0\nmov oPos, r1\n",
        "ps_1_1\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0.rgb, v0\n"
        "+mov r0.a, v1\n",
        "ps_1_1\nmov r0, v0\ncnd r0, r0.a, v0, v1\n",
        "vs_2_x\ndefi i0, 2, 0, 0, 0\ndcl_position0 v0\nmov r0, v0\nrep i0\nrep i0\nadd r0, r0, v0\nendrep\nendrep\n"
        "mov oPos, r0\n",
        "vs_2_x\ndefi i0, 3, 0, 0, 0\ndcl_position0 v0\nmov r0, v0\nrep i0\nif_lt r0.x, r0.y\nbreak\nendif\n"
        "add r0, r0, v0\nendrep\nmov oPos, r0\n",
        "vs_1_1\ndcl_position0 v0\nrcp r0.x, v0.w\nmov oPos, v0\n",
        "vs_2_0\ndcl_position0 v0\npow r0.x, v0.x, v0.y\nmov oPos, v0\n",
        "vs_2_0\ndcl_position0 v0\nrsq r0.y, v0.x\nmov oPos, v0\n",
        "vs_1_1\ndcl_position0 v0\nexpp r0.z, v0.x\nrcp oFog, v0.w\nmov oPos, v0\n",
        "vs_1_1\ndcl_position0 v0\nm4x3 r0.xyz, v0, c0\nm3x2 r1.xy, v0, c0\nmov oPos, v0\n",
        "vs_1_1\ndcl_position0 v0\nm4x4 r0.xyz, v0, c0\nm3x4 r1, v0, c0\nmov oPos, v0\n",
        "vs_1_1\ndcl_position0 v0\nm4x4 oPos, -v0.wzyx, c0\n",
        "vs_1_1\ndcl_position0 v0\nfrc r0.xy, v0\nfrc r1.y, v0\nmov oPos, v0\n",
        "vs_2_0\ndcl_position0 v0\nfrc r0, v0\nmov oPos, v0\n",
        "vs_1_1\ndcl_position0 v0\nmov oT1.y, v0\nmov oT0.y, v0\nmov oT2, v0\nmov oT0.xz, v0\nmov oT1.x, v0\n"
        "mov oPos, v0\n",
        "ps_1_1\ndp3 r0.rgb, v0, c0\n",
        "ps_1_1\nmad r0, c0, c1, c0\n",
        "ps_1_3\ntex t0\ntex t1\ntex t2\nmad r0, t0, t1, t2\n",
        "vs_1_1\ndcl_position0 v0\nmov r0.xy, v0\nmov r0.ba, v0\nmov oPos, r0\n",
        "ps_1_1\nadd_x2_sat r0, v0, v0\n",
        "ps_1_1\ndef c0, 1e-3, -0.5, 0, 1\nmov r0, c0\n",
        // A decimal beyond the float range is still a numeral.
        "vs_1_1\ndef c0, 1e39, -1e39, 0, 1\ndcl_position0 v0\nmov oPos, v0\n",
    };
    // AssembleOrFail already reports a refusal. The emptiness check also catches an assembly that
    // succeeds but emits no tokens.
    for (const char* t : texts) EXPECT_FALSE(AssembleOrFail(t).empty()) << t;
}

// Version 2 takes at most 16 static flow-control instructions: if, the else
// of an if and rep each count.
TEST(ShaderValidation, StaticFlowControlCountsToSixteen) {
    // Builds a vs_2_0 program of `ifs` static if blocks on b0, each with an else when withElse is
    // set. The static count is therefore ifs, or twice ifs when the else is present.
    const auto program = [](int ifs, bool withElse) {
        std::string text = "vs_2_0\ndefb b0, true\ndcl_position0 v0\nmov r0, v0\n";
        for (int i = 0; i < ifs; ++i) {
            text += withElse ? "if b0\nadd r0, r0, v0\nelse\nmov r0, v0\nendif\n" : "if b0\nadd r0, r0, v0\nendif\n";
        }
        return text + "mov oPos, r0\n";
    };
    std::vector<DWORD> tokens;
    std::string errors;
    // 16 ifs count 16, and 8 if/else pairs count 8 + 8 = 16; both are at the limit and must pass.
    EXPECT_TRUE(qfd3d9::ShaderAssemble(program(16, false), &tokens, &errors)) << errors;
    EXPECT_TRUE(qfd3d9::ShaderAssemble(program(8, true), &tokens, &errors)) << errors;
    // 17 ifs count 17, one past the limit.
    EXPECT_FALSE(qfd3d9::ShaderAssemble(program(17, false), &tokens, &errors));
    EXPECT_NE(errors.find("more than 16 static flow-control"), std::string::npos) << errors;
    // 9 if/else pairs count 18, and 8 pairs plus one rep count 17; both must be refused for the
    // same reason.
    for (const std::string& text : {program(9, true), program(8, true) + "rep i0\nendrep\n"}) {
        // errors still holds the message from the 17-if refusal. Clearing it keeps that old text
        // from satisfying the search below.
        errors.clear();
        EXPECT_FALSE(qfd3d9::ShaderAssemble(text, &tokens, &errors));
        EXPECT_NE(errors.find("more than 16 static flow-control"), std::string::npos) << errors;
    }
}

// Declaration tokens: usages past the last one (13, sample) are refused.
TEST(ShaderValidation, DeclarationUsagesEndAtSample) {
    // Usage 13 must decode, and 14 and 31 must not. The rest of the stream is the same for each,
    // so only the usage field decides.
    for (const DWORD usage : {13u, 14u, 31u}) {
        const DWORD tokens[] = {0xFFFE0200u, 0x0200001Fu, 0x80000000u | usage, 0x900F0000u,
                                0x02000001u, 0xC00F0000u, 0x90E40000u, 0x0000FFFFu};
        qfd3d9::ShaderLimits limits;
        // The limit is set to the stream's own version, so the version check cannot be the cause
        // of a refusal.
        limits.maxVersion = tokens[0];
        qfd3d9::ShaderProgram program;
        std::string error;
        EXPECT_EQ(qfd3d9::ShaderDecode(tokens, std::size(tokens), limits, &program, &error, nullptr), usage == 13u)
            << usage << " " << error;
    }
}

// Adds no members. Each test calls CreateDevice or RecreateOn itself to choose the device's
// profile before creating shaders.
class ShaderCreation : public D3D9Fixture {};

// Writes r13, past the 12 temporaries of the default device, so it needs the larger register file
// of the 2.x profile.
const char* const kTwoXText = "vs_2_x\ndcl_position0 v0\nmov r13, v0\nmov oPos, r13\n";

TEST_F(ShaderCreation, TwoXProgramsRunOnVersionTwoDevicesWithinTheirCaps) {
    const std::vector<DWORD> plain = AssembleOrFail("vs_2_x\ndcl_position0 v0\nmov oPos, v0\n");
    const std::vector<DWORD> temps = AssembleOrFail(kTwoXText);
    // if_gt compares registers at run time, which is dynamic flow control; the default device has
    // none.
    const std::vector<DWORD> dynamic =
        AssembleOrFail("vs_2_x\ndcl_position0 v0\nmov r0, v0\nif_gt v0.x, r0.y\nmov r0, -v0\nendif\nmov oPos, r0\n");
    // Version 2.x programs carry the 2.1 version token checked here. The 2.x profile's caps below
    // still report 2.0, so creation must accept this token on a 2.0 device.
    ASSERT_EQ(plain[0], 0xFFFE0201u);
    IDirect3DVertexShader9* shader = nullptr;
    // The default device is version 2.0 with 12 temporaries and no dynamic
    // flow control: the plain 2.x program runs, the others exceed the caps.
    CreateDevice();
    ASSERT_EQ(device_->CreateVertexShader(plain.data(), &shader), D3D_OK);
    shader->Release();
    // temps and dynamic are refused because of caps, not their version token, since plain carries
    // the same token and was accepted.
    EXPECT_EQ(device_->CreateVertexShader(temps.data(), &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateVertexShader(dynamic.data(), &shader), D3DERR_INVALIDCALL);
    // The 2.x profile has both.
    RecreateOn(qfd3d9::ProfileVs2x());
    D3DCAPS9 caps;
    device_->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(2, 0));
    EXPECT_GT(caps.VS20Caps.DynamicFlowControlDepth, 0);
    // All three programs must now be created: r13 fits the larger register file, and if_gt fits
    // the nonzero dynamic depth.
    for (const auto* tokens : {&plain, &temps, &dynamic}) {
        ASSERT_EQ(device_->CreateVertexShader(tokens->data(), &shader), D3D_OK);
        shader->Release();
    }
    // 16 temporaries there, not 32.
    const std::vector<DWORD> many = AssembleOrFail("vs_2_x\ndcl_position0 v0\nmov r16, v0\nmov oPos, r16\n");
    // r16 lies past r0-r15, the 16 temporaries of this profile, even though the assembler accepts
    // up to r31 for vs_2_x.
    EXPECT_EQ(device_->CreateVertexShader(many.data(), &shader), D3DERR_INVALIDCALL);
    // A version 1.1 device refuses every version 2 program.
    RecreateOn(qfd3d9::ProfileVs11());
    // The plain program uses no 2.x feature, yet it is refused: its version alone exceeds a 1.1
    // device.
    EXPECT_EQ(device_->CreateVertexShader(plain.data(), &shader), D3DERR_INVALIDCALL);
}

TEST_F(ShaderCreation, CreationValidatesTheTokensNotOnlyTheVersion) {
    CreateDevice();
    IDirect3DVertexShader9* shader = nullptr;
    // vs_1_1 reading r0 before any write: dcl_position v0; mov oPos, r0.
    const DWORD unwritten[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000,
                               0x00000001, 0xC00F0000, 0x80E40000, 0x0000FFFF};
    // The assembler would refuse this program for an unwritten component, so creation must repeat
    // that check on raw tokens.
    EXPECT_EQ(device_->CreateVertexShader(unwritten, &shader), D3DERR_INVALIDCALL);
    // An unknown opcode.
    const DWORD unknown[] = {0xFFFE0101, 0x00000077, 0x0000FFFF};
    // A stream with a valid version and end token but an unrecognised instruction must be refused,
    // not skipped.
    EXPECT_EQ(device_->CreateVertexShader(unknown, &shader), D3DERR_INVALIDCALL);
    // A pixel shader sampling a register twice.
    IDirect3DPixelShader9* ps = nullptr;
    const DWORD twice[] = {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000042, 0xB00F0000, 0x0000FFFF};
    // The pixel creation path is checked as well, so both entry points validate their tokens.
    EXPECT_EQ(device_->CreatePixelShader(twice, &ps), D3DERR_INVALIDCALL);
}

// Random token streams after a version token: refused or valid, never a
// crash or a read beyond the stream (ASan watches). Creation has no length,
// so the stream is closed by end tokens beyond the reach of a definition's
// values; comments (which carry their own length) are left out.
TEST_F(ShaderCreation, RandomTokenStreamsAreRefusedOrValid) {
    CreateDevice();
    // A fixed seed draws the same 3000 streams on every run, so a failure reproduces.
    std::mt19937 random(1234);
    const DWORD versions[] = {0xFFFE0101, 0xFFFE0200, 0xFFFE0201, 0xFFFF0101};
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        // round % 4 cycles through the four version tokens, giving each one 750 streams.
        std::vector<DWORD> tokens{versions[round % 4]};
        // Between 0 and 11 random tokens follow the version token.
        const int n = static_cast<int>(random() % 12);
        for (int i = 0; i < n; ++i) {
            DWORD t = static_cast<DWORD>(random());
            // Bias towards plausible instruction and register tokens.
            if (random() % 2 == 0) t = (t & 0x0F00003F) | (random() % 2 ? 0x80000000u : 0u);
            // A low word of 0xFFFE is the comment opcode, which carries its own length. Such
            // tokens are zeroed so that comments are left out of the stream.
            if ((t & 0xFFFF) == 0xFFFE) t = 0;
            tokens.push_back(t);
        }
        // Eight end tokens close the stream. An instruction whose parameters, such as a
        // definition's values, run past the random tail still reaches one of them.
        tokens.insert(tokens.end(), 8, 0x0000FFFF);
        // The upper half of the version token chooses the call: 0xFFFE for vertex shaders and
        // 0xFFFF for pixel shaders.
        if ((tokens[0] >> 16) == 0xFFFE) {
            IDirect3DVertexShader9* vs = nullptr;
            if (device_->CreateVertexShader(tokens.data(), &vs) == D3D_OK) ++accepted, vs->Release();
        } else {
            IDirect3DPixelShader9* ps = nullptr;
            if (device_->CreatePixelShader(tokens.data(), &ps) == D3D_OK) ++accepted, ps->Release();
        }
    }
    // At least one stream must be accepted, so the success path and its release are exercised too.
    EXPECT_GT(accepted, 0);
}

// Every prefix of the engine's shader texts and of their token streams:
// refused with a message, or (a prefix ending at a line) a valid program;
// never a crash or a leak.
TEST_F(ShaderCreation, EveryPrefixOfTextAndTokensIsRefusedCleanlyOrValid) {
    // The 2.x profile lets the vs_2_x texts in the list be created in full.
    RecreateOn(qfd3d9::ProfileVs2x());
    std::vector<std::string> texts = {qftest::kSkinVs20, qftest::kSkinVs11, qftest::kFlowVs2x, qftest::kCallVs2x};
    for (const char* ps : qftest::kEffectPs) texts.emplace_back(ps);
    for (const std::string& text : texts) {
        std::vector<DWORD> full;
        std::string errors;
        // The whole text must assemble; its tokens feed the token-prefix loop below.
        ASSERT_TRUE(qfd3d9::ShaderAssemble(text, &full, &errors)) << errors;
        // n covers every proper prefix, from the empty string to one character short. A prefix
        // that assembles is not checked further.
        for (std::size_t n = 0; n < text.size(); ++n) {
            std::vector<DWORD> tokens;
            // A refused prefix must mention "error" and leave no tokens.
            if (!qfd3d9::ShaderAssemble(text.substr(0, n), &tokens, &errors)) {
                EXPECT_NE(errors.find("error"), std::string::npos) << n;
                EXPECT_TRUE(tokens.empty());
            }
        }
        // Each prefix keeps at least the version token (n >= 1) and drops at least the last token
        // (n + 1 < size), the end token. For example, a 10-token stream yields prefixes of 1
        // through 8 tokens.
        for (std::size_t n = 1; n + 1 < full.size(); ++n) {
            std::vector<DWORD> tokens(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            // As in the random test, eight end tokens close a prefix that was cut inside an
            // instruction.
            tokens.insert(tokens.end(), 8, 0x0000FFFFu);
            // The creation result is ignored; only a crash, an out-of-bounds read or a leak makes
            // this test fail.
            if ((tokens[0] >> 16) == 0xFFFE) {
                IDirect3DVertexShader9* vs = nullptr;
                if (device_->CreateVertexShader(tokens.data(), &vs) == D3D_OK) vs->Release();
            } else {
                IDirect3DPixelShader9* ps = nullptr;
                if (device_->CreatePixelShader(tokens.data(), &ps) == D3D_OK) ps->Release();
            }
        }
    }
}

}  // namespace

namespace {

// break_comp compares one dynamic level below the blocks around it: within a
// 2.x device's 24 levels it may sit inside 23 nested if_comp blocks, not 24.
TEST(ShaderValidation, BreakCompTakesOneDynamicLevel) {
    // Nests `depth` if_lt blocks inside one rep and puts a break_gt at the innermost point.
    const auto program = [](int depth) {
        std::string text = "vs_2_x\ndefi i0, 2, 0, 0, 0\ndcl_position0 v0\nmov r0, v0\nrep i0\n";
        for (int i = 0; i < depth; ++i) text += "if_lt r0.x, r0.y\n";
        text += "break_gt r0.x, r0.y\n";
        for (int i = 0; i < depth; ++i) text += "endif\n";
        return text + "endrep\nmov oPos, r0\n";
    };
    std::vector<DWORD> tokens;
    std::string errors;
    // 23 if_lt levels plus the break_gt's own level make 24, the device's limit. 24 levels plus
    // the break make 25, one too many.
    EXPECT_TRUE(qfd3d9::ShaderAssemble(program(23), &tokens, &errors)) << errors;
    EXPECT_FALSE(qfd3d9::ShaderAssemble(program(24), &tokens, &errors));
    EXPECT_NE(errors.find("dynamic flow control nested too deep"), std::string::npos) << errors;
}

}  // namespace

namespace {

// A 1.0 token stream reads one v and one t register per instruction; 1.1
// reads two of each.
TEST(ShaderValidation, PixelReadPortsFollowTheTokenStreamsVersion) {
    // Each text reads two registers of one kind in a single instruction: v0 and v1, or t0 and t1.
    const char* const texts[] = {"ps_1_1\nadd r0, v0, v1\n", "ps_1_1\ntex t0\ntex t1\nadd r0, t0, t1\n"};
    for (const char* text : texts) {
        std::vector<DWORD> tokens;
        std::string errors;
        ASSERT_TRUE(qfd3d9::ShaderAssemble(text, &tokens, &errors)) << errors;
        qfd3d9::ShaderLimits limits;
        // The limit admits pixel versions up to 1.3, so both the 1.1 and 1.0 streams pass the
        // version check, and only the read-port rule decides.
        limits.maxVersion = 0xFFFF0103u;
        qfd3d9::ShaderProgram program;
        EXPECT_TRUE(qfd3d9::ShaderDecode(tokens.data(), tokens.size(), limits, &program, &errors, nullptr)) << errors;
        // Only the version token changes, to 1.0. The same instruction tokens now read two
        // registers of a kind where 1.0 allows one.
        tokens[0] = 0xFFFF0100u;
        EXPECT_FALSE(qfd3d9::ShaderDecode(tokens.data(), tokens.size(), limits, &program, &errors, nullptr)) << text;
        EXPECT_NE(errors.find("more than 1 different"), std::string::npos) << errors;
    }
}

// A relative address through aL carries the .xyzw swizzle in its token, as
// the standard token streams do; a stream whose aL token replicates .x (as
// older streams may) still reads the same register.
TEST_F(ShaderCreation, RelativeAddressThroughTheLoopCounterCarriesXyzw) {
    // The c10[aL] operand inside loop makes the assembler emit a relative-address token through
    // aL.
    const std::vector<DWORD> tokens = AssembleOrFail(
        "vs_2_0\ndefi i0, 2, 0, 0, 0\ndcl_position0 v0\nmov r0, v0\nloop aL, i0\nadd r0, r0, c10[aL]\nendloop\n"
        "mov oPos, r0\n");
    ASSERT_FALSE(tokens.empty());
    // The aL token: parameter bit, register type 15 (bits 28-30 and 11-12), .xyzw.
    constexpr DWORD kLoopXyzw = 0x80000000u | (7u << 28) | (1u << 11) | (0xE4u << 16);
    // The swizzle field is left at zero, which replicates .x; kLoopXyzw carries 0xE4 there
    // instead.
    constexpr DWORD kLoopXxxx = 0x80000000u | (7u << 28) | (1u << 11);
    std::size_t at = tokens.size();
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        // A token matches when its register-type bits equal aL's and the token before it has bit
        // 13 set, the relative-addressing flag. The loop keeps the last match.
        if ((tokens[i] & 0xF0001800u) == (kLoopXyzw & 0xF0001800u) && (tokens[i - 1] & 0x00002000u) != 0) at = i;
    }
    ASSERT_LT(at, tokens.size()) << "no relative address through aL";
    // The assembler itself must emit the .xyzw form.
    EXPECT_EQ(tokens[at], kLoopXyzw);
    CreateDevice();
    // Both the .xyzw and the .xxxx forms of the aL token must create successfully.
    for (const DWORD swizzled : {kLoopXyzw, kLoopXxxx}) {
        std::vector<DWORD> stream = tokens;
        stream[at] = swizzled;
        IDirect3DVertexShader9* shader = nullptr;
        EXPECT_EQ(device_->CreateVertexShader(stream.data(), &shader), D3D_OK) << std::hex << swizzled;
        if (shader != nullptr) shader->Release();
    }
    // Any other swizzle of aL is refused.
    std::vector<DWORD> stream = tokens;
    // OR-ing 0x1B into the zero swizzle field of kLoopXxxx gives a swizzle that is neither .xyzw
    // nor .xxxx.
    stream[at] = kLoopXxxx | (0x1Bu << 16);
    IDirect3DVertexShader9* shader = nullptr;
    EXPECT_EQ(device_->CreateVertexShader(stream.data(), &shader), D3DERR_INVALIDCALL);
}

}  // namespace
