// The vertex-shader interpreter: each instruction against hand-computed
// results, relative addressing at the ends of the constant file, flow
// control, and a lit scene through the fixed-function stage and through the
// equivalent shader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/raster/draw_call.h"
#include "platform/d3d9/shader/shader_assembler.h"
#include "platform/d3d9/shader/vertex_shader_interpreter.h"
#include "tests/platform/d3d9/d3d9_raster_fixture.h"
#include "tests/platform/d3d9/shader_texts.h"
#include "tests/platform/d3d9/vertex_shader_twin.h"

// Named, so that its cases do not meet those of the other shader tests
// when the test files are compiled together.
namespace vstest {
namespace {

using qfd3d9::FetchedVertex;
using qfd3d9::RasterVertex;

struct Vec4 {
    float v[4];
};

// Runs `body` after "dcl_position0 v0 / dcl_normal0 v1 / dcl_texcoord0 v2"
// with the given inputs and constants; answers oT0.
class Interpreter : public ::testing::Test {
protected:
    void SetUp() override { qfd3d9::StateSetDefaults(&state_, 64, 64, false); }

    bool Run(const std::string& version, const std::string& body, const Vec4& v0, const Vec4& v1, const Vec4& v2,
             RasterVertex* out, int constantCount = 256) {
        // Every version reads one input register per instruction: r10 and
        // r11 hold copies of v1 and v2 for the cases that read several.
        const std::string text =
            version + "\ndcl_position0 v0\ndcl_normal0 v1\ndcl_texcoord0 v2\nmov r10, v1\nmov r11, v2\n" + body;
        std::vector<DWORD> tokens;
        std::string errors;
        if (!qfd3d9::ShaderAssemble(text, &tokens, &errors)) {
            ADD_FAILURE() << text << errors;
            return false;
        }
        qfd3d9::ShaderLimits limits;
        limits.maxVersion = tokens[0];
        limits.vertexTemps = 32;
        limits.dynamicFlowDepth = 24;
        limits.staticFlowDepth = 4;
        if (!qfd3d9::ShaderDecode(tokens.data(), tokens.size(), limits, &program_, &errors, nullptr)) {
            ADD_FAILURE() << errors;
            return false;
        }
        if (edit_) {
            edit_(&program_);
            qfd3d9::VertexOpsTranslate(program_, &program_.vertexOps);
        }
        run_ = qfd3d9::VertexShaderRun{};
        qfd3d9::VertexShaderRunInit(&run_);
        run_.code = &program_;
        run_.constantCount = constantCount;
        qfd3d9::DrawCall draw;
        draw.state = &state_;
        run_.program.prepare(&run_.program, draw);
        FetchedVertex in{};
        for (auto& slot : in.v) slot[0] = slot[1] = slot[2] = 0, slot[3] = 1;
        std::copy(v0.v, v0.v + 4, in.v[qfd3d9::kSlotPosition]);
        std::copy(v1.v, v1.v + 4, in.v[qfd3d9::kSlotNormal]);
        std::copy(v2.v, v2.v + 4, in.v[qfd3d9::kSlotTexCoord0]);
        qftest::VertexRunBoth(&run_, in, out);
        return true;
    }

    void SetConstant(int n, float x, float y, float z, float w) {
        float* c = &state_.vertexConstants[static_cast<std::size_t>(n) * 4];
        c[0] = x, c[1] = y, c[2] = z, c[3] = w;
    }

    qfd3d9::DeviceState state_;
    qfd3d9::ShaderProgram program_;
    qfd3d9::VertexShaderRun run_;
    // Changes the decoded program before it is translated again: programs
    // the validator would refuse.
    std::function<void(qfd3d9::ShaderProgram*)> edit_;
};

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

struct Case {
    const char* version;
    const char* body;  // writes r0; the harness moves it to oT0
    Vec4 v0, v1, v2;
    Vec4 expected;
};

TEST_F(Interpreter, EachInstructionOnATableOfInputs) {
    SetConstant(0, 1, 2, 3, 4);
    SetConstant(1, 5, 6, 7, 8);
    SetConstant(2, 9, 10, 11, 12);
    SetConstant(3, 13, 14, 15, 16);
    const Vec4 a{{1, -2, 3, 0.5f}}, b{{4, 5, -6, 2}}, c{{0.5f, 0.25f, 2, -1}};
    const Case cases[] = {
        {"vs_1_1", "mov r0, v0.wzyx", a, b, c, {{0.5f, 3, -2, 1}}},
        {"vs_2_0", "add r0, v0, -r10", a, b, c, {{-3, -7, 9, -1.5f}}},
        {"vs_2_0", "sub r0, v0, r10", a, b, c, {{-3, -7, 9, -1.5f}}},
        {"vs_2_0", "mul r0, v0, r10", a, b, c, {{4, -10, -18, 1}}},
        {"vs_2_0", "mad r0, v0, r10, r11", a, b, c, {{4.5f, -9.75f, -16, 0}}},
        {"vs_2_0", "dp3 r0, v0, r10", a, b, c, {{-24, -24, -24, -24}}},
        {"vs_2_0", "dp4 r0, v0, r10", a, b, c, {{-23, -23, -23, -23}}},
        {"vs_2_0", "min r0, v0, r10", a, b, c, {{1, -2, -6, 0.5f}}},
        {"vs_2_0", "max r0, v0, r10", a, b, c, {{4, 5, 3, 2}}},
        // Ties of signed zeros: min keeps the second source, max the first
        // (the runners are compared bit for bit, zero signs included).
        {"vs_2_0", "min r0, v0, r10", {{0, -0.0f, 2, 1}}, {{-0.0f, 0, 2, 3}}, c, {{-0.0f, 0, 2, 1}}},
        {"vs_2_0", "max r0, v0, r10", {{0, -0.0f, 2, 1}}, {{-0.0f, 0, 2, 3}}, c, {{0, -0.0f, 2, 3}}},
        {"vs_2_0", "slt r0, v0, r10", a, b, c, {{1, 1, 0, 1}}},
        {"vs_2_0", "sge r0, v0, r10", a, b, c, {{0, 0, 1, 0}}},
        {"vs_2_0", "slt r0, v0, r10", {{1, 2, 3, 4}}, {{1, 0, 3, 5}}, c, {{0, 0, 0, 1}}},
        {"vs_2_0", "sge r0, v0, r10", {{1, 2, 3, 4}}, {{1, 0, 3, 5}}, c, {{1, 1, 1, 0}}},
        {"vs_1_1", "rcp r0.x, v1.w\nrcp r0.y, v1.w\nrcp r0.z, v1.w\nrcp r0.w, v1.w", a, b, c, {{0.5f, 0.5f, 0.5f, 0.5f}}},
        {"vs_1_1", "rcp r0.x, v0.x\nrcp r0.y, v0.x\nrcp r0.z, v0.x\nrcp r0.w, v0.x", a, b, c, {{1, 1, 1, 1}}},
        {"vs_2_0", "rcp r0.x, r11.w\nrcp r0.y, r11.w\nrcp r0.z, r11.w\nrcp r0.w, r11.w\nadd r0, r0, r10.w", a, b, {{0, 0, 0, 0}}, {{kInf, kInf, kInf, kInf}}},
        {"vs_1_1", "rcp r0.x, v2.w\nrcp r0.y, v2.w\nrcp r0.z, v2.w\nrcp r0.w, v2.w", a, b, {{0, 0, 0, -0.0f}}, {{kInf, kInf, kInf, kInf}}},
        {"vs_1_1", "rsq r0.x, v0.y\nrsq r0.y, v0.y\nrsq r0.z, v0.y\nrsq r0.w, v0.y", {{1, -4, 0, 0}}, b, c, {{0.5f, 0.5f, 0.5f, 0.5f}}},
        {"vs_1_1", "exp r0.x, v0.z\nexp r0.y, v0.z\nexp r0.z, v0.z\nexp r0.w, v0.z", a, b, c, {{8, 8, 8, 8}}},
        {"vs_1_1", "log r0.x, v1.w\nlog r0.y, v1.w\nlog r0.z, v1.w\nlog r0.w, v1.w", a, b, c, {{1, 1, 1, 1}}},
        {"vs_1_1", "frc r0.xy, v2\nmov r0.zw, v2", {{0, 0, 0, 0}}, b, {{1.25f, -0.25f, 3, 0.5f}}, {{0.25f, 0.75f, 3, 0.5f}}},
        {"vs_2_0", "frc r0, r11", {{0, 0, 0, 0}}, b, {{1.25f, -0.25f, 3, 0.5f}}, {{0.25f, 0.75f, 0, 0.5f}}},
        {"vs_1_1", "lit r0, v0", {{0.5f, 2, 0, 3}}, b, c, {{1, 0.5f, 8, 1}}},
        {"vs_1_1", "lit r0, v0", {{-0.5f, 2, 0, 3}}, b, c, {{1, 0, 0, 1}}},
        {"vs_2_0", "dst r0, v0, r10", a, b, c, {{1, -10, 3, 2}}},
        {"vs_1_1", "expp r0.x, v2.z\nexpp r0.y, v2.z\nexpp r0.z, v2.z\nexpp r0.w, v2.z", a, b, {{0, 0, 2.5f, 0}}, {{4, 0.5f, std::exp2(2.5f), 1}}},
        {"vs_2_0", "expp r0.x, r11.z\nexpp r0.y, r11.z\nexpp r0.z, r11.z\nexpp r0.w, r11.z", a, b, {{0, 0, 2.5f, 0}}, {{std::exp2(2.5f), std::exp2(2.5f), std::exp2(2.5f), std::exp2(2.5f)}}},
        {"vs_1_1", "logp r0.x, v2.z\nlogp r0.y, v2.z\nlogp r0.z, v2.z\nlogp r0.w, v2.z", a, b, {{0, 0, 12, 0}}, {{3, 1.5f, std::log2(12.0f), 1}}},
        {"vs_2_0", "logp r0.x, r11.z\nlogp r0.y, r11.z\nlogp r0.z, r11.z\nlogp r0.w, r11.z", a, b, {{0, 0, 8, 0}}, {{3, 3, 3, 3}}},
        // The log of 0 is -FLT_MAX, finite: times 0 it gives 0, not NaN.
        {"vs_2_0", "log r0.x, r11.x\nlog r0.y, r11.y\nlog r0.z, r11.z\nlog r0.w, r11.w", a, b, {{0, 0, 0, -0.0f}}, {{-kMax, -kMax, -kMax, -kMax}}},
        {"vs_2_0", "log r1.x, r11.x\nmul r0, r1.x, r11.y", a, b, {{0, 0, 0, 0}}, {{0, 0, 0, 0}}},
        {"vs_2_0", "logp r1.x, r11.x\nmul r0, r1.x, r11.y", a, b, {{0, 0, 0, 0}}, {{0, 0, 0, 0}}},
        {"vs_1_1", "logp r0.x, v2.z\nlogp r0.y, v2.z\nlogp r0.z, v2.z\nlogp r0.w, v2.z", a, b, {{0, 0, 0, 0}}, {{-kMax, 1, -kMax, 1}}},
        {"vs_1_1", "m4x4 r0, v0, c0", {{1, 1, 1, 1}}, b, c, {{10, 26, 42, 58}}},
        // Every component read before any is written, the destination a source too.
        {"vs_2_0", "mov r1, v0\nadd r1, r1.yxwz, r1\nmov r0, r1", a, b, c, {{-1, -1, 3.5f, 3.5f}}},
        {"vs_1_1", "m4x3 r0.xyz, v0, c0\nmov r0.w, v0.w", {{1, 0, 0, 2}}, b, c, {{9, 21, 33, 2}}},
        {"vs_1_1", "m3x3 r0.xyz, v0, c0\nmov r0.w, v0.x", {{1, 1, 1, 7}}, b, c, {{6, 18, 30, 1}}},
        {"vs_1_1", "m3x4 r0, v0, c0", {{1, 1, 1, 7}}, b, c, {{6, 18, 30, 42}}},
        {"vs_2_0", "m3x2 r0.xy, v0, c0\nmov r0.zw, v1", {{1, 1, 1, 7}}, b, c, {{6, 18, -6, 2}}},
        {"vs_2_0", "abs r0, v0", a, b, c, {{1, 2, 3, 0.5f}}},
        {"vs_2_0", "lrp r0, r11, v0, r10", a, b, c, {{2.5f, 3.25f, 12, 3.5f}}},
        {"vs_2_0", "pow r0.x, v0.z, r10.w\npow r0.y, v0.z, r10.w\npow r0.z, v0.z, r10.w\npow r0.w, v0.z, r10.w", a, b, c, {{9, 9, 9, 9}}},
        {"vs_2_0", "crs r0.xyz, v0, r10\nmov r0.w, v0.w", a, b, c, {{-3, 18, 13, 0.5f}}},
        {"vs_2_0", "sgn r0, r11, r1, r2", a, b, {{-3, 0, 2, -0.5f}}, {{-1, 0, 1, -1}}},
        {"vs_2_0", "nrm r0, v0", {{3, 0, 4, 10}}, b, c, {{0.6f, 0, 0.8f, 2}}},
        {"vs_2_0", "sincos r0.xy, v0.w, c0, c1\nmov r0.zw, v1", {{0, 0, 0, 0}}, b, c, {{1, 0, -6, 2}}},
        // Both vs_1_1's mov to a0 and mova round to nearest.
        {"vs_1_1", "mov a0.x, v0.x\nmov r0, c[a0.x + 1]", {{1.7f, 0, 0, 0}}, b, c, {{13, 14, 15, 16}}},
        {"vs_1_1", "mov a0.x, v0.x\nmov r0, c[a0.x + 1]", {{1.3f, 0, 0, 0}}, b, c, {{9, 10, 11, 12}}},
        {"vs_2_0", "mova a0.x, v0.x\nmov r0, c[a0.x + 1]", {{1.7f, 0, 0, 0}}, b, c, {{13, 14, 15, 16}}},
        // Halves round up: -0.5 gives 0, 1.5 gives 2.
        {"vs_2_0", "mova a0.x, v0.x\nmov r0, c[a0.x + 1]", {{-0.5f, 0, 0, 0}}, b, c, {{5, 6, 7, 8}}},
        {"vs_2_0", "mova a0.x, v0.x\nmov r0, c[a0.x + 1]", {{1.5f, 0, 0, 0}}, b, c, {{13, 14, 15, 16}}},
        // A NaN address is 0.
        {"vs_2_0", "mova a0.x, v0.x\nmov r0, c[a0.x + 1]", {{std::nanf(""), 0, 0, 0}}, b, c, {{5, 6, 7, 8}}},
        {"vs_2_0", "mova a0.xy, v0\nmov r1, c[a0.x]\nadd r0, r1, c[a0.y + 1]", {{0.4f, -0.6f, 0, 0}}, b, c, {{2, 4, 6, 8}}},
        // A matrix through a0 (a bone): each row is the next register.
        {"vs_2_0", "mova a0.x, v0.w\nm4x3 r0.xyz, v0, c[a0.x]\nmov r0.w, v0.w", {{1, 0, 0, 0}}, b, c, {{1, 5, 9, 0}}},
        {"vs_2_0", "mova a0.x, v0.w\nm3x3 r0.xyz, v0, c[a0.x]\nmov r0.w, v0.w", {{0, 1, 0, 1}}, b, c, {{6, 10, 14, 1}}},
    };
    for (const Case& k : cases) {
        RasterVertex out{};
        const std::string body = std::string(k.body) + "\nmov oT0, r0\nmov oPos, v0\n";
        ASSERT_TRUE(Run(k.version, body, k.v0, k.v1, k.v2, &out)) << k.body;
        for (int i = 0; i < 4; ++i) {
            if (std::isinf(k.expected.v[i])) {
                EXPECT_EQ(out.tex[0][i], k.expected.v[i]) << k.version << " " << k.body << " component " << i;
            } else {
                EXPECT_NEAR(out.tex[0][i], k.expected.v[i], 1e-5f) << k.version << " " << k.body << " component " << i;
            }
        }
    }
}

// Relative reads at both ends of the constant file, and beyond it: (0, 0,
// 0, 0), counted.
TEST_F(Interpreter, RelativeAddressingAtTheEndsOfTheConstantFile) {
    SetConstant(0, 1, 2, 3, 4);
    SetConstant(95, 5, 6, 7, 8);
    SetConstant(255, 9, 10, 11, 12);
    struct End {
        float index;
        int offset, count;
        Vec4 expected;
        unsigned long long outside;
    } ends[] = {
        {0, 0, 256, {{1, 2, 3, 4}}, 0},      {255, 0, 256, {{9, 10, 11, 12}}, 0},
        {250, 5, 256, {{9, 10, 11, 12}}, 0}, {255, 1, 256, {{0, 0, 0, 0}}, 1},
        {-1, 0, 256, {{0, 0, 0, 0}}, 1},     {-1, 1, 256, {{1, 2, 3, 4}}, 0},
        {95, 0, 96, {{5, 6, 7, 8}}, 0},      {96, 0, 96, {{0, 0, 0, 0}}, 1},
        // Addresses far outside, which 32-bit index arithmetic must not
        // wrap back into the file.
        {1e30f, 255, 256, {{0, 0, 0, 0}}, 1}, {-1e30f, 0, 256, {{0, 0, 0, 0}}, 1},
        {std::numeric_limits<float>::infinity(), 0, 256, {{0, 0, 0, 0}}, 1},
        {-std::numeric_limits<float>::infinity(), 255, 256, {{0, 0, 0, 0}}, 1},
        {4294967296.0f, 0, 256, {{0, 0, 0, 0}}, 1}, {-4294967040.0f, 255, 256, {{0, 0, 0, 0}}, 1},
    };
    for (const End& e : ends) {
        RasterVertex out{};
        const std::string body = "mova a0.x, v0.x\nmov oT0, c[a0.x + " + std::to_string(e.offset) + "]\nmov oPos, v0\n";
        ASSERT_TRUE(Run("vs_2_0", body, {{e.index, 0, 0, 1}}, {{0, 0, 0, 0}}, {{0, 0, 0, 0}}, &out, e.count));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out.tex[0][i], e.expected.v[i]) << e.index << "+" << e.offset;
        EXPECT_EQ(run_.outOfRangeReads, e.outside) << e.index << "+" << e.offset;
    }
}

TEST_F(Interpreter, FlowControlOfVersionTwo) {
    // The 2.x text: a counted loop left by break once the counter passes 1.
    std::vector<DWORD> tokens;
    std::string errors;
    ASSERT_TRUE(qfd3d9::ShaderAssemble(qftest::kFlowVs2x, &tokens, &errors)) << errors;
    struct Loop {
        const char* body;
        float expected;
    } loops[] = {
        {"defi i0, 3, 0, 0, 0\nmov r0, v1\nrep i0\nadd r0, r0, v0\nendrep\n", 3},
        {"defi i0, 0, 0, 0, 0\nmov r0, v1\nrep i0\nadd r0, r0, v0\nendrep\n", 0},
        {"defb b0, true\nmov r0, v1\nif b0\nadd r0, r0, v0\nelse\nadd r0, r0, -v0\nendif\n", 1},
        {"defb b0, false\nmov r0, v1\nif b0\nadd r0, r0, v0\nelse\nadd r0, r0, -v0\nendif\n", -1},
        {"mov r0, v1\nmov r1, v2\nif_lt v0.x, r1.x\nadd r0, r0, v0\nendif\n", 1},
        {"mov r0, v1\nmov r1, v2\nif_ge v0.x, r1.x\nadd r0, r0, v0\nendif\n", 0},
        {"defi i0, 10, 0, 0, 0\nmov r0, v1\nrep i0\nadd r0, r0, v0\nbreak_ge r0.x, v2.x\nendrep\n", 2},
        {"defi i0, 2, 0, 0, 0\nmov r0, v1\nrep i0\nrep i0\nadd r0, r0, v0\nendrep\nendrep\n", 4},
    };
    for (const Loop& l : loops) {
        RasterVertex out{};
        // def and defi come before the declarations' users: put them first.
        std::string body = l.body;
        std::string defs;
        while (body.rfind("def", 0) == 0) {
            const std::size_t end = body.find('\n') + 1;
            defs += body.substr(0, end);
            body = body.substr(end);
        }
        const std::string text = "vs_2_x\n" + defs + "dcl_position0 v0\ndcl_normal0 v1\ndcl_texcoord0 v2\n" + body +
                                 "mov oT0, r0\nmov oPos, v0\n";
        ASSERT_TRUE(qfd3d9::ShaderAssemble(text, &tokens, &errors)) << text << errors;
        qfd3d9::ShaderLimits limits;
        limits.maxVersion = tokens[0];
        limits.dynamicFlowDepth = 24;
        limits.staticFlowDepth = 4;
        ASSERT_TRUE(qfd3d9::ShaderDecode(tokens.data(), tokens.size(), limits, &program_, &errors, nullptr)) << errors;
        qfd3d9::VertexShaderRunInit(&run_);
        run_.code = &program_;
        qfd3d9::DrawCall draw;
        draw.state = &state_;
        run_.program.prepare(&run_.program, draw);
        FetchedVertex in{};
        in.v[qfd3d9::kSlotPosition][0] = 1;
        in.v[qfd3d9::kSlotTexCoord0][0] = 2;
        qftest::VertexRunBoth(&run_, in, &out);
        EXPECT_EQ(out.tex[0][0], l.expected) << l.body;
    }
}

// Unwritten outputs: white diffuse, black specular, (0, 0, 0, 1)
// coordinates, no fog; colours are clamped before interpolation.
// The engine's programs (skinning for both versions, the 2.x flow control,
// subroutines and predication) on pseudo-random vertices and constants,
// special values included, with bone indices that reach past the constant
// file: the translated runner gives the interpreter's bits every time.
TEST_F(Interpreter, TranslatedRunnerMatchesTheInterpreterOnTheEnginePrograms) {
    const char* const programs[] = {qftest::kSkinVs20, qftest::kSkinVs11, qftest::kFlowVs2x, qftest::kCallVs2x};
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, kInf, -kInf, kMax, std::nanf(""), 1e-40f};
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto value = [&] {
        const std::uint32_t r = next();
        if (r % 16 == 0) return specials[(r / 16) % std::size(specials)];
        return static_cast<float>(static_cast<int>(r % 20001) - 10000) / 1000.0f;
    };
    for (const char* text : programs) {
        std::vector<DWORD> tokens;
        std::string errors;
        ASSERT_TRUE(qfd3d9::ShaderAssemble(text, &tokens, &errors)) << errors;
        qfd3d9::ShaderLimits limits;
        limits.maxVersion = tokens[0];
        limits.dynamicFlowDepth = 24;
        limits.staticFlowDepth = 4;
        limits.predication = true;
        limits.vertexTemps = 32;
        ASSERT_TRUE(qfd3d9::ShaderDecode(tokens.data(), tokens.size(), limits, &program_, &errors, nullptr)) << errors;
        for (int draw = 0; draw < 4; ++draw) {
            for (float& c : state_.vertexConstants) c = value();
            run_ = qfd3d9::VertexShaderRun{};
            qfd3d9::VertexShaderRunInit(&run_);
            run_.code = &program_;
            run_.constantCount = draw % 2 == 0 ? 256 : 96;
            qfd3d9::DrawCall call;
            call.state = &state_;
            run_.program.prepare(&run_.program, call);
            for (int vertex = 0; vertex < 200; ++vertex) {
                FetchedVertex in{};
                for (auto& slot : in.v) {
                    for (float& c : slot) c = value();
                }
                for (float& c : in.v[qfd3d9::kSlotBlendIndices]) c = static_cast<float>(next() % 100);
                RasterVertex out{};
                qftest::VertexRunBoth(&run_, in, &out);
                if (HasFailure()) FAIL() << text << "draw " << draw << " vertex " << vertex;
            }
        }
    }
}

TEST_F(Interpreter, OutputsDefaultAndColoursClamp) {
    RasterVertex out{};
    ASSERT_TRUE(Run("vs_1_1", "mov oPos, v0\nmov oD1, v1\n", {{1, 2, 3, 4}}, {{-1, 0.5f, 2, 1}}, {{0, 0, 0, 0}}, &out));
    EXPECT_EQ(out.position[3], 4.0f);
    EXPECT_EQ(out.diffuse[0], 1.0f);
    EXPECT_EQ(out.specular[0], 0.0f);
    EXPECT_EQ(out.specular[1], 0.5f);
    EXPECT_EQ(out.specular[2], 1.0f);
    EXPECT_EQ(out.tex[3][3], 1.0f);
    EXPECT_EQ(out.fog, 1.0f);
    ASSERT_TRUE(Run("vs_1_1", "mov oPos, v0\nmov oFog, v1.y\n", {{1, 2, 3, 4}}, {{-1, 0.25f, 2, 1}}, {{0, 0, 0, 0}}, &out));
    EXPECT_EQ(out.fog, 0.25f);
    // The fog factor is clamped to [0, 1].
    ASSERT_TRUE(Run("vs_1_1", "mov oPos, v0\nmov oFog, v1.z\n", {{1, 2, 3, 4}}, {{-1, 0.25f, 2, 1}}, {{0, 0, 0, 0}}, &out));
    EXPECT_EQ(out.fog, 1.0f);
    ASSERT_TRUE(Run("vs_1_1", "mov oPos, v0\nmov oFog, v1.x\n", {{1, 2, 3, 4}}, {{-1, 0.25f, 2, 1}}, {{0, 0, 0, 0}}, &out));
    EXPECT_EQ(out.fog, 0.0f);
}

// Runs of bone rows weighted through a0 (which the four-lane runner does a
// row at a time) against the interpreter, bit for bit and stray reads
// counted: the weights read before and after the run writes their
// register, accumulators that start from an earlier value, more terms and
// registers than one run holds, and addresses far outside the file. Each
// program states how many terms the runner fuses, so that a hazard fused by
// mistake and a run missed both show.
TEST_F(Interpreter, BoneBlendsGiveTheInstructionsBitsOneByOne) {
    std::uint32_t seed = 777;
    const float specials[] = {0.0f, -0.0f, kInf, -kInf, std::nanf(""), 1e-40f, kMax};
    for (int n = 0; n < 256; ++n) {
        float v[4];
        for (float& x : v) {
            seed = seed * 1664525u + 1013904223u;
            x = (seed >> 8) % 23 == 0 ? specials[(seed >> 12) % std::size(specials)]
                                      : static_cast<float>(static_cast<int>((seed >> 8) % 2001) - 1000) / 100.0f;
        }
        SetConstant(n, v[0], v[1], v[2], v[3]);
    }
    struct Blend {
        const char* body;
        std::size_t fused;  // terms the runner fuses
    } blends[] = {
        // The engine's form: three rows, four bones.
        {"mova a0, v2\nmul r1, v0.x, c[a0.x + 8]\nmul r2, v0.x, c[a0.x + 9]\nmul r3, v0.x, c[a0.x + 10]\n"
         "mad r1, v0.y, c[a0.y + 8], r1\nmad r2, v0.y, c[a0.y + 9], r2\nmad r3, v0.y, c[a0.y + 10], r3\n"
         "mad r1, v0.z, c[a0.z + 8], r1\nmad r2, v0.z, c[a0.z + 9], r2\nmad r3, v0.z, c[a0.z + 10], r3\n"
         "mad r1, v0.w, c[a0.w + 8], r1\nmad r2, v0.w, c[a0.w + 9], r2\nmad r3, v0.w, c[a0.w + 10], r3\n"
         "mov r0, r1\nmov oT1, r2\nmov oT2, r3\n",
         12},
        // Accumulators that start from what the program put there first,
        // and a mul that starts one again.
        {"mova a0, v2\nmov r1, v1\nmad r1, v0.x, c[a0.x], r1\nmad r1, r10.z, c[a0.y + 1], r1\n"
         "mul r1, v0.w, c[a0.z]\nmad r1, r11.x, c[a0.w + 2], r1\nmov r0, r1\n",
         4},
        // A weight from a register the run wrote: the run stops before it.
        {"mova a0, v2\nmov r2, v1\nmul r1, v0.x, c[a0.x]\nmad r2, v0.y, c[a0.y], r2\nmul r3, r1.y, c[a0.z]\n"
         "mad r3, v0.z, c[a0.w], r3\nmov r0, r1\nmov oT1, r2\nmov oT2, r3\n",
         4},
        // A weight read before the run writes its register: one run, the
        // weight as it was.
        {"mova a0, v2\nmov r2, v1\nmul r1, r2.x, c[a0.x]\nmul r2, v0.x, c[a0.y]\nmad r1, v0.y, c[a0.z], r1\n"
         "mad r2, r1.z, c[a0.w], r2\nmov r0, r1\nmov oT1, r2\n",
         3},
        // a0 loaded again between terms: two runs, each with its own a0.
        {"mova a0, v2\nmul r1, v0.x, c[a0.x]\nmul r2, v0.y, c[a0.y]\nmova a0.xy, v1\nmad r1, v0.z, c[a0.x], r1\n"
         "mad r2, v0.w, c[a0.y + 3], r2\nmov r0, r1\nmov oT1, r2\n",
         4},
        // With flow control the instructions run one by one.
        {"mova a0, v2\nif b0\nmov r3, v1\nendif\nmul r1, v0.x, c[a0.x]\nmad r1, v0.y, c[a0.y], r1\n"
         "mad r1, v0.z, c[a0.z], r1\nmov r0, r1\n",
         0},
        // A weight from the destination itself, before and after.
        {"mova a0, v2\nmov r1, v0\nmul r1, r1.x, c[a0.x]\nmad r1, r1.y, c[a0.y], r1\nmov r0, r1\n", 0},
        // More registers, then more terms, than one run holds.
        {"mova a0, v2\nmul r1, v0.x, c[a0.x]\nmul r2, v0.y, c[a0.y]\nmul r3, v0.z, c[a0.z]\n"
         "mul r4, v0.w, c[a0.w]\nmul r5, v0.x, c[a0.y]\nmad r1, v0.y, c[a0.x + 1], r1\n"
         "mad r2, v0.z, c[a0.y + 1], r2\nmad r3, v0.w, c[a0.z + 1], r3\nmad r4, v0.x, c[a0.w + 1], r4\n"
         "mad r1, v0.z, c[a0.x + 2], r1\nmad r2, v0.w, c[a0.y + 2], r2\nmad r3, v0.x, c[a0.z + 2], r3\n"
         "mad r4, v0.y, c[a0.w + 2], r4\nmad r1, v0.w, c[a0.x + 3], r1\nmad r2, v0.x, c[a0.y + 3], r2\n"
         "mad r3, v0.y, c[a0.z + 3], r3\nmad r4, v0.z, c[a0.w + 3], r4\nmad r1, v0.x, c[a0.x + 4], r1\n"
         "add r0, r1, r5\nmov oT1, r2\nmov oT2, r3\nmov oT3, r4\n",
         18},
        {"mova a0, v2\nmul r1, v0.x, c[a0.x]\nmul r2, v0.y, c[a0.y]\nmad r1, v0.z, c[a0.z], r1\n"
         "mad r2, v0.w, c[a0.w], r2\nmad r1, v0.x, c[a0.x + 1], r1\nmad r2, v0.y, c[a0.y + 1], r2\n"
         "mad r1, v0.z, c[a0.z + 1], r1\nmad r2, v0.w, c[a0.w + 1], r2\nmad r1, v0.x, c[a0.x + 2], r1\n"
         "mad r2, v0.y, c[a0.y + 2], r2\nmad r1, v0.z, c[a0.z + 2], r1\nmad r2, v0.w, c[a0.w + 2], r2\n"
         "mad r1, v0.x, c[a0.x + 3], r1\nmad r2, v0.y, c[a0.y + 3], r2\nmad r1, v0.z, c[a0.z + 3], r1\n"
         "mad r2, v0.w, c[a0.w + 3], r2\nmad r1, v0.x, c[a0.x + 4], r1\nmad r2, v0.y, c[a0.y + 4], r2\n"
         "mov r0, r1\nmov oT1, r2\n",
         18},
        // Not terms, each after a term it would join: a negated row, a
        // swizzled row, a partial write, another register added, a negated
        // weight, a swizzled sum.
        {"mova a0, v2\nmov r2, v1\n"
         "mul r1, v0.x, c[a0.x]\nmul r1, v0.y, -c[a0.y]\nmov r3, r1\n"
         "mul r1, v0.x, c[a0.x]\nmad r1, v0.y, c[a0.y].yxzw, r1\nadd r3, r3, r1\n"
         "mul r1, v0.x, c[a0.x]\nmul r1.xy, v0.z, c[a0.z]\nadd r3, r3, r1\n"
         "mul r1, v0.x, c[a0.x]\nmad r1, v0.w, c[a0.w], r2\nadd r3, r3, r1\n"
         "mul r1, v0.x, c[a0.x]\nmad r1, -v0.y, c[a0.y], r1\nadd r3, r3, r1\n"
         "mul r1, v0.x, c[a0.x]\nmad r1, v0.z, c[a0.z], r1.yxzw\nadd r0, r3, r1\n",
         0},
    };
    const float inf = kInf, nan = std::nanf("");
    // Addresses in v2, weights in v0; the harness varies both in the other lanes.
    const Vec4 addresses[] = {{{3, 7, 11, 20}},          {{0, 255, 250, 100}},  {{1e30f, 2, 3, 4}},
                              {{1, -1e30f, 3, 4}},       {{1, 2, inf, -inf}},    {{nan, 2, 4294967296.0f, 4}},
                              {{-4294967040.0f, 1, 2, 3}}, {{-0.5f, 1.5f, 2.49f, 95}}};
    const Vec4 weights[] = {{{0.4f, 0.3f, 0.2f, 0.1f}}, {{0, -0.0f, inf, nan}}, {{1e-40f, -kMax, 2, -3}}};
    for (const Blend& b : blends) {
        for (const int count : {256, 96}) {
            for (const Vec4& a : addresses) {
                for (const Vec4& w : weights) {
                    RasterVertex out{};
                    const std::string body = std::string(b.body) + "mov oT0, r0\nmov oPos, v0\n";
                    ASSERT_TRUE(Run("vs_2_0", body, w, {{0.5f, -1, 2, 8}}, a, &out, count)) << b.body;
                    if (HasFailure()) FAIL() << b.body << " addresses " << a.v[0] << " " << a.v[1] << " weights " << w.v[0];
                }
            }
        }
        std::size_t fused = 0;
        for (const qfd3d9::LaneStep& step : program_.vertexOps.laneSteps) {
            if (step.kind == qfd3d9::kLaneBlend) fused += step.terms;
        }
        EXPECT_EQ(fused, b.fused) << b.body;
    }
}

// A temporary no instruction wrote reads 0 in every lane of every batch,
// whatever an earlier program left in the thread's lanes. The validator
// refuses such reads, so the programs are decoded ones with the
// instruction that writes the register made a nop or given a smaller mask.
TEST_F(Interpreter, UnwrittenTemporariesReadZeroAfterAnotherProgram) {
    for (int n = 0; n < 16; ++n) SetConstant(n, 0.5f + n, -2.0f - n, 3.0f * n, 7.0f);
    struct Edit {
        const char* body;
        int reg;     // the temporary whose mov is edited
        DWORD mask;  // its new mask; 0: a nop
        bool straight;
    } edits[] = {
        {"mov r1, v1\nadd r0, r1, v0\n", 1, 0, true},
        {"mov r1, v1\nadd r0, r1, v0\n", 1, 0x1, true},
        {"mov r1, v1\nmov r2, v0\nmad r2, r1.yyyy, v1, r2\nmov r0, r2\n", 1, 0x2, true},
        // A weight and an accumulator of a bone-row run.
        {"mova a0, v2\nmov r1, v1\nmul r2, r1.y, c[a0.x]\nmad r2, v0.x, c[a0.y], r2\nmov r0, r2\n", 1, 0, true},
        {"mova a0, v2\nmov r2, v1\nmad r2, v0.x, c[a0.x], r2\nmad r2, v0.y, c[a0.y], r2\nmov r0, r2\n", 2, 0, true},
        {"mov r1, v1\nif b0\nmov r3, v0\nendif\nadd r0, r1, v0\n", 1, 0, false},
    };
    for (const Edit& e : edits) {
        // Every temporary of this thread's lanes left non-zero.
        RasterVertex junk{};
        std::string fill;
        for (int r = 0; r < 10; ++r) fill += "mov r" + std::to_string(r) + ", c" + std::to_string(r) + "\n";
        ASSERT_TRUE(Run("vs_2_0", fill + "mov oT0, r0\nmov oPos, v0\n", {{1, 2, 3, 4}}, {{1, 2, 3, 4}},
                        {{1, 2, 3, 4}}, &junk));
        edit_ = [&](qfd3d9::ShaderProgram* program) {
            for (qfd3d9::ShaderInstruction& in : program->code) {
                if (in.opcode != qfd3d9::kOpMov || in.dst.type != qfd3d9::kRegTemp ||
                    static_cast<int>(in.dst.number) != e.reg) {
                    continue;
                }
                if (e.mask == 0) in = qfd3d9::ShaderInstruction{};
                else in.dst.mask = e.mask;
                return;
            }
            ADD_FAILURE() << "no mov to r" << e.reg;
        };
        RasterVertex out{};
        ASSERT_TRUE(Run("vs_2_0", std::string(e.body) + "mov oT0, r0\nmov oPos, v0\n", {{0.5f, -1, 2, 8}},
                        {{3, 5, 7, 9}}, {{1, 2, 3, 4}}, &out))
            << e.body;
        edit_ = nullptr;
        EXPECT_TRUE(program_.vertexOps.lanes) << e.body;
        EXPECT_EQ(program_.vertexOps.laneStraight, e.straight) << e.body;
        const bool blend = std::any_of(program_.vertexOps.laneSteps.begin(), program_.vertexOps.laneSteps.end(),
                                       [](const qfd3d9::LaneStep& step) { return step.kind == qfd3d9::kLaneBlend; });
        EXPECT_EQ(blend, std::string(e.body).find("mova") != std::string::npos) << e.body;
        if (HasFailure()) FAIL() << e.body << " edited r" << e.reg;
    }
}

// Accumulators in the last temporaries of vs_2_x, with rows at both ends of
// the file.
TEST_F(Interpreter, BoneBlendsIntoTheLastTemporaries) {
    for (int n = 0; n < 256; ++n) SetConstant(n, 0.25f * n, -1.0f - n, 1.0f / (1 + n), 3.0f);
    const std::string body =
        "mova a0, v2\nmul r31, v0.x, c[a0.x]\nmul r30, v0.y, c[a0.y + 1]\nmul r29, v0.z, c[a0.z + 2]\n"
        "mul r28, v0.w, c[a0.w + 3]\nmad r31, v0.y, c[a0.x + 252], r31\nmad r30, v0.z, c[a0.y + 250], r30\n"
        "mad r29, v0.w, c[a0.z + 9], r29\nmad r28, v0.x, c[a0.w + 5], r28\n"
        "add r0, r31, r30\nadd r0, r0, r29\nadd r0, r0, r28\nmov oT0, r0\nmov oPos, v0\n";
    for (const Vec4& a : {Vec4{{0, 1, 2, 3}}, Vec4{{3, 4, 1, 0}}, Vec4{{4, 1, 2, 3}}, Vec4{{-1, 0, 0, 0}}}) {
        RasterVertex out{};
        ASSERT_TRUE(Run("vs_2_x", body, {{0.5f, -1, 2, 8}}, {{1, 2, 3, 4}}, a, &out));
        std::size_t fused = 0;
        for (const qfd3d9::LaneStep& step : program_.vertexOps.laneSteps) {
            if (step.kind == qfd3d9::kLaneBlend) fused += step.terms;
        }
        EXPECT_EQ(fused, 8u);
        if (HasFailure()) FAIL() << "addresses " << a.v[0] << " " << a.v[1] << " " << a.v[2] << " " << a.v[3];
    }
}

// rcp and rsq on the values with special answers: 1 exactly 1, a zero of
// either sign +inf, rsq of |x|, infinities to zeros, NaN kept, denormals
// and the largest values (every runner against the interpreter too).
TEST_F(Interpreter, RcpAndRsqOnSpecialValues) {
    const float nan = std::nanf(""), tiny = 1e-40f;
    struct Row {
        float x;
        float rcp, rsq;  // of x; -x gives -rcp and rsq again
    } rows[] = {
        {1, 1, 1},           {-1, -1, 1},         {4, 0.25f, 0.5f},     {-4, -0.25f, 0.5f},
        {0, kInf, kInf},     {-0.0f, kInf, kInf}, {kInf, 0, 0},         {-kInf, -0.0f, 0},
        {nan, nan, nan},     {tiny, kInf, 1.0f / std::sqrt(tiny)},      {kMax, 1.0f / kMax, 1.0f / std::sqrt(kMax)},
    };
    for (const Row& r : rows) {
        RasterVertex out{};
        const std::string body = "rcp r0.x, v0.w\nrsq r0.y, v0.w\nrcp r0.z, -v0.w\nrsq r0.w, -v0.w\n";
        ASSERT_TRUE(Run("vs_2_0", body + "mov oT0, r0\nmov oPos, v0\n", {{r.x, r.x, r.x, r.x}}, {{0, 0, 0, 0}},
                        {{0, 0, 0, 0}}, &out));
        const float negated = r.x == 0 ? kInf : -r.rcp;
        const float want[4] = {r.rcp, r.rsq, negated, r.rsq};
        for (int c = 0; c < 4; ++c) {
            if (std::isnan(want[c])) {
                EXPECT_TRUE(std::isnan(out.tex[0][c])) << r.x << " component " << c;
            } else {
                EXPECT_EQ(std::memcmp(&out.tex[0][c], &want[c], sizeof(float)), 0)
                    << r.x << " component " << c << ": " << out.tex[0][c] << " for " << want[c];
            }
        }
    }
}

// Sets past the first that a program writes carry what it wrote (each
// runner compared with the interpreter); the others stay (0, 0, 0, 1).
TEST_F(Interpreter, TextureOutputsPastTheFirstReachTheirSets) {
    RasterVertex out{};
    ASSERT_TRUE(Run("vs_2_0", "mov oPos, v0\nmov oT0, v2\nmov oT1.x, v0.z\nmov oT2, v1\nmov oT3.xy, v2\n",
                    {{1, 2, 3, 4}}, {{-1, 0.5f, 2, 3}}, {{6, 7, 8, 9}}, &out));
    const float want[8][4] = {{6, 7, 8, 9},  {3, 0, 0, 1}, {-1, 0.5f, 2, 3}, {6, 7, 0, 1},
                              {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1},     {0, 0, 0, 1}};
    for (int t = 0; t < 8; ++t) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out.tex[t][c], want[t][c]) << "oT" << t << " component " << c;
    }
}

// A lit, perspective-projected mesh through the fixed-function stage and
// through a vertex shader computing the same: the same pixels to within one
// step per channel.
class VertexShaderScene : public D3D9RasterFixture {
protected:
    struct MeshVertex {
        float x, y, z, nx, ny, nz;
    };

    std::vector<MeshVertex> Mesh() const {
        // A 12 x 12 grid bulging towards the viewer, normals of a sphere.
        std::vector<MeshVertex> v;
        auto at = [](int i, int j) {
            const float x = -1.0f + 2.0f * static_cast<float>(i) / 12, y = -1.0f + 2.0f * static_cast<float>(j) / 12;
            const float nz = -1.5f, len = std::sqrt(x * x + y * y + nz * nz);
            return MeshVertex{x, y, 0.3f * (x * x + y * y), x / len, y / len, nz / len};
        };
        for (int j = 0; j < 12; ++j) {
            for (int i = 0; i < 12; ++i) {
                const MeshVertex q[6] = {at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
                v.insert(v.end(), q, q + 6);
            }
        }
        return v;
    }

    void Draw(const std::vector<MeshVertex>& mesh) {
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
        device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(mesh.size() / 3), mesh.data(),
                                           sizeof(MeshVertex)),
                  D3D_OK);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
    }
};

TEST_F(VertexShaderScene, FixedFunctionAndShaderGiveTheSamePixels) {
    D3DMATRIX world = qfd3d9::IdentityMatrix();
    world._41 = 0.2f, world._42 = -0.1f, world._43 = 3.0f;
    device_->SetTransform(D3DTS_WORLD, &world);
    SetPerspective(0.5f, 10.0f, 1.5f);
    D3DMATRIX view = qfd3d9::IdentityMatrix(), projection;
    device_->SetTransform(D3DTS_VIEW, &view);
    device_->GetTransform(D3DTS_PROJECTION, &projection);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {0.9f, 0.7f, 0.5f, 1};
    light.Direction = {0.3f, -0.4f, 0.866f};
    device_->SetLight(0, &light);
    device_->LightEnable(0, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = {0.8f, 1.0f, 0.6f, 1};
    material.Ambient = {1, 1, 1, 1};
    device_->SetMaterial(&material);
    device_->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    device_->SetRenderState(D3DRS_LIGHTING, TRUE);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    const std::vector<MeshVertex> mesh = Mesh();
    Draw(mesh);
    const qfd3d9::Image fixed = Frame();

    // c0-c3: transposed world x view x projection; c4 ambient; c5 the light
    // direction (object space: the world only translates), w 0; c6 the
    // light colour times the material's.
    const std::string text =
        "vs_1_1\ndcl_position0 v0\ndcl_normal0 v3\nm4x4 oPos, v0, c0\ndp3 r0.x, v3, c5\n"
        "max r0.x, -r0.x, c5.w\nmov r1, c4\nmad oD0.xyz, r0.xxx, c6, r1\nmov oD0.w, c6.w\n";
    ID3DXBuffer* code = nullptr;
    ASSERT_EQ(D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, nullptr),
              D3D_OK);
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
    code->Release();
    D3DXMATRIX wvp, t;
    D3DXMatrixMultiply(&wvp, reinterpret_cast<const D3DXMATRIX*>(&world), reinterpret_cast<const D3DXMATRIX*>(&projection));
    D3DXMatrixTranspose(&t, &wvp);
    const float ambient = static_cast<float>(0x20) / 255.0f;
    const float constants[] = {t._11, t._12, t._13, t._14, t._21, t._22, t._23, t._24, t._31, t._32, t._33, t._34,
                               t._41, t._42, t._43, t._44, ambient, ambient, ambient, 0,
                               0.3f, -0.4f, 0.866f, 0, 0.9f * 0.8f, 0.7f * 1.0f, 0.5f * 0.6f, 1};
    ASSERT_EQ(device_->SetVertexShaderConstantF(0, constants, 7), D3D_OK);
    ASSERT_EQ(device_->SetVertexShader(shader), D3D_OK);
    // The shader ignores the fixed-function transform and lighting: change
    // both, so only the shader can give the first picture again.
    const D3DMATRIX identity = qfd3d9::IdentityMatrix();
    device_->SetTransform(D3DTS_WORLD, &identity);
    device_->LightEnable(0, FALSE);
    Draw(mesh);
    const qfd3d9::Image shaded = Frame();
    device_->SetVertexShader(nullptr);
    shader->Release();

    int covered = 0, differing = 0, maxDifference = 0;
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) {
            const D3DCOLOR a = fixed.at(x, y), b = shaded.at(x, y);
            if (a != 0xFF102030u) ++covered;
            int d = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
            }
            maxDifference = std::max(maxDifference, d);
            if (d > 1) ++differing;
        }
    }
    // Tolerance: one step per channel; at most 1% of the pixels (edges
    // decided by a last-bit difference of the transformed positions) beyond.
    EXPECT_GT(covered, 600);
    EXPECT_LE(differing, static_cast<int>(kSize * kSize / 100)) << "max difference " << maxDifference;
    RecordProperty("max_difference", maxDifference);
    RecordProperty("differing", differing);
}

// Each thread keeps its lanes' copy of the constants between batches: new
// constants between two draws of one program, the same constants under
// another program, and two devices drawing in turn or at once must all
// reach every thread's copy.
class VertexShaderConstants : public D3D9RasterFixture {
protected:
    struct Position {
        float x, y, z;
    };

    static void Prepare(IDirect3DDevice9* device, int threads) {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        qfd3d9::DeviceSetRasterThreads(device, threads);
    }

    static IDirect3DVertexShader9* Shader(IDirect3DDevice9* device, const std::string& body) {
        const std::string text = "vs_2_0\ndcl_position0 v0\nmov oPos, v0\n" + body;
        std::vector<DWORD> tokens;
        std::string errors;
        EXPECT_TRUE(qfd3d9::ShaderAssemble(text, &tokens, &errors)) << errors;
        IDirect3DVertexShader9* shader = nullptr;
        EXPECT_EQ(device->CreateVertexShader(tokens.data(), &shader), D3D_OK);
        return shader;
    }

    static void SetColour(IDirect3DDevice9* device, int reg, D3DCOLOR c) {
        const float v[4] = {static_cast<float>(c >> 16 & 0xFF) / 255.0f, static_cast<float>(c >> 8 & 0xFF) / 255.0f,
                            static_cast<float>(c & 0xFF) / 255.0f, 1.0f};
        device->SetVertexShaderConstantF(static_cast<UINT>(reg), v, 1);
    }

    // Sixteen bands covering the screen, their corners 128 vertices apart so
    // that the draw's vertices are split among the workers; answers how many
    // pixels are not `want`.
    static int Off(IDirect3DDevice9* device, D3DCOLOR want) {
        std::vector<Position> v(64 * 128, Position{0, 0, 0.5f});
        std::vector<WORD> indices;
        for (int q = 0; q < 16; ++q) {
            const float y0 = -1.0f + static_cast<float>(q) / 8.0f, y1 = y0 + 0.125f;
            const Position corners[4] = {{-1, y0, 0.5f}, {1, y0, 0.5f}, {-1, y1, 0.5f}, {1, y1, 0.5f}};
            for (int i = 0; i < 4; ++i) v[static_cast<std::size_t>(q * 4 + i) * 128] = corners[i];
            for (const int k : {0, 1, 2, 1, 3, 2}) indices.push_back(static_cast<WORD>((q * 4 + k) * 128));
        }
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetFVF(D3DFVF_XYZ);
        device->BeginScene();
        EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(v.size()), 32, indices.data(),
                                                 D3DFMT_INDEX16, v.data(), sizeof(Position)),
                  D3D_OK);
        device->EndScene();
        const qfd3d9::Image frame = qfd3d9::ReadBackBuffer(device);
        int off = 0;
        for (const D3DCOLOR c : frame.pixels) off += (c & 0xFFFFFF) != (want & 0xFFFFFF) ? 1 : 0;
        return off;
    }

    IDirect3DDevice9* AnotherDevice() {
        IDirect3DDevice9* device = nullptr;
        EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp_, &device),
                  D3D_OK);
        return device;
    }
};

TEST_F(VertexShaderConstants, ChangesBetweenDrawsReachEveryThread) {
    for (const int threads : {8, 1}) {
        Prepare(device_, threads);
        IDirect3DVertexShader9* a = Shader(device_, "mov r0, c4\nmul oD0, r0, c5\n");
        IDirect3DVertexShader9* b = Shader(device_, "mov oD0, c7\n");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        SetColour(device_, 4, 0xFF0000);
        SetColour(device_, 5, 0xFFFFFF);
        SetColour(device_, 7, 0x0000FF);
        device_->SetVertexShader(a);
        EXPECT_EQ(Off(device_, 0xFF0000), 0) << threads;
        SetColour(device_, 4, 0x00FF00);  // the same program, new constants
        EXPECT_EQ(Off(device_, 0x00FF00), 0) << threads;
        device_->SetVertexShader(b);  // the same constants, another program
        EXPECT_EQ(Off(device_, 0x0000FF), 0) << threads;
        device_->SetVertexShader(a);
        EXPECT_EQ(Off(device_, 0x00FF00), 0) << threads;
        device_->SetVertexShader(nullptr);
        a->Release();
        b->Release();
    }
}

TEST_F(VertexShaderConstants, TwoDevicesInTurnAndAtOnce) {
    IDirect3DDevice9* devices[2] = {AnotherDevice(), AnotherDevice()};
    ASSERT_NE(devices[0], nullptr);
    ASSERT_NE(devices[1], nullptr);
    const D3DCOLOR colours[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFF00}};
    IDirect3DVertexShader9* shaders[2];
    for (int d = 0; d < 2; ++d) {
        Prepare(devices[d], 4);
        shaders[d] = Shader(devices[d], "mov oD0, c4\n");
        ASSERT_NE(shaders[d], nullptr);
        devices[d]->SetVertexShader(shaders[d]);
    }
    // In turn on this thread: each device's draws count alike.
    for (int round = 0; round < 3; ++round) {
        for (int d = 0; d < 2; ++d) {
            SetColour(devices[d], 4, colours[d][round % 2]);
            EXPECT_EQ(Off(devices[d], colours[d][round % 2]), 0) << "device " << d << " round " << round;
        }
    }
    // At once, each device on a thread of its own.
    int off[2] = {0, 0};
    std::thread drawers[2];
    for (int d = 0; d < 2; ++d) {
        drawers[d] = std::thread([&, d] {
            for (int round = 0; round < 12; ++round) {
                SetColour(devices[d], 4, colours[d][round % 2]);
                off[d] += Off(devices[d], colours[d][round % 2]);
            }
        });
    }
    for (std::thread& t : drawers) t.join();
    EXPECT_EQ(off[0], 0);
    EXPECT_EQ(off[1], 0);
    for (int d = 0; d < 2; ++d) {
        devices[d]->SetVertexShader(nullptr);
        shaders[d]->Release();
        devices[d]->Release();
    }
}

// A shader reads the texture-coordinate elements of its vertices as any
// other input, whether or not a texture is bound: an untextured draw leaves
// them undecoded only for the fixed-function stage.
TEST_F(VertexShaderConstants, TextureCoordinatesReachTheShaderWithNoTextureBound) {
    Prepare(device_, 1);
    const std::string text = "vs_2_0\ndcl_position0 v0\ndcl_texcoord0 v1\nmov oPos, v0\nmov oD0, v1\n";
    std::vector<DWORD> tokens;
    std::string errors;
    ASSERT_TRUE(qfd3d9::ShaderAssemble(text, &tokens, &errors)) << errors;
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(tokens.data(), &shader), D3D_OK);
    device_->SetTexture(0, nullptr);
    ASSERT_EQ(device_->SetVertexShader(shader), D3D_OK);
    struct Vertex {
        float x, y, z, u, v;
    };
    // (u, v) = (0.25, 0.75) as red and green.
    const Vertex quad[4] = {{-1, -1, 0.5f, 0.25f, 0.75f}, {1, -1, 0.5f, 0.25f, 0.75f},
                            {-1, 1, 0.5f, 0.25f, 0.75f},  {1, 1, 0.5f, 0.25f, 0.75f}};
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    device_->EndScene();
    const D3DCOLOR c = Frame().at(kSize / 2, kSize / 2);
    EXPECT_NEAR(static_cast<int>(c >> 16 & 0xFF), 0x40, 1);
    EXPECT_NEAR(static_cast<int>(c >> 8 & 0xFF), 0xBF, 1);
    EXPECT_EQ(c & 0xFF, 0u);
    device_->SetVertexShader(nullptr);
    shader->Release();
}

}  // namespace
}  // namespace vstest
