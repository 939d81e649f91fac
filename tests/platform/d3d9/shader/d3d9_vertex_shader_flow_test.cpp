// Version 2 flow control beyond rep and if: loop with aL, call/callnz/label/
// ret, and 2.x predication, each on hand-computed results, and what shader
// creation refuses around them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/device/device_state.h"
#include "platform/d3d9/raster/draw_call.h"
#include "platform/d3d9/shader/shader_assembler.h"
#include "platform/d3d9/shader/vertex_shader_interpreter.h"
#include "platform/d3d9/diagnostics/profile.h"
#include "platform/d3d9/diagnostics/strict_mode.h"
#include "tests/platform/d3d9/d3d9_fixture.h"
#include "tests/platform/d3d9/shader_texts.h"
#include "tests/platform/d3d9/vertex_shader_twin.h"

namespace {

using qfd3d9::RasterVertex;

// The limits of the largest 2.x device: 24 dynamic levels, static depth 4,
// predication.
qfd3d9::ShaderLimits TwoXLimits(DWORD version) {
    qfd3d9::ShaderLimits limits;
    limits.maxVersion = version;
    limits.vertexTemps = 32;
    limits.dynamicFlowDepth = 24;
    limits.staticFlowDepth = 4;
    limits.predication = true;
    return limits;
}

// Runs "vs_2_x / defs / dcl_position0 v0 / mov oPos, v0 / body" with
// c[10 + k] = (k, 10k, 0, 1) for k = 0..9; answers oT0.
class FlowInterpreter : public ::testing::Test {
protected:
    void SetUp() override {
        qfd3d9::StateSetDefaults(&state_, 64, 64, false);
        for (int k = 0; k < 10; ++k) {
            float* c = &state_.vertexConstants[static_cast<std::size_t>(10 + k) * 4];
            c[0] = static_cast<float>(k), c[1] = 10.0f * static_cast<float>(k), c[2] = 0, c[3] = 1;
        }
    }

    bool Run(const std::string& defs, const std::string& body, RasterVertex* out) {
        const std::string text = "vs_2_x\n" + defs + "dcl_position0 v0\nmov oPos, v0\n" + body;
        std::vector<DWORD> tokens;
        std::string errors;
        if (!qfd3d9::ShaderAssemble(text, &tokens, &errors)) {
            ADD_FAILURE() << text << errors;
            return false;
        }
        if (integers_) {
            // Values the assembler refuses but a token stream may hold: the
            // first defi's four integers.
            if (tokens.size() < 7 || (tokens[1] & 0xFFFF) != qfd3d9::kOpDefI) {
                ADD_FAILURE() << "no leading defi";
                return false;
            }
            std::memcpy(&tokens[3], integers_, 4 * sizeof(DWORD));
        }
        if (!qfd3d9::ShaderDecode(tokens.data(), tokens.size(), TwoXLimits(tokens[0]), &program_, &errors, nullptr)) {
            ADD_FAILURE() << errors;
            return false;
        }
        run_ = qfd3d9::VertexShaderRun{};
        qfd3d9::VertexShaderRunInit(&run_);
        run_.code = &program_;
        qfd3d9::DrawCall draw;
        draw.state = &state_;
        run_.program.prepare(&run_.program, draw);
        qfd3d9::FetchedVertex in{};
        in.v[qfd3d9::kSlotPosition][3] = 1;
        qftest::VertexRunBoth(&run_, in, out);
        return true;
    }

    const int* integers_ = nullptr;  // replaces the first defi's values
    qfd3d9::DeviceState state_;
    qfd3d9::ShaderProgram program_;
    qfd3d9::VertexShaderRun run_;
};

struct FlowCase {
    const char* what;
    const char* defs;
    const char* body;  // writes oT0
    float expected[4];
};

TEST_F(FlowInterpreter, EachInstructionOnHandComputedResults) {
    const FlowCase cases[] = {
        // aL runs 2, 5, 8: c12 + c15 + c18.
        {"loop with start and step", "defi i0, 3, 2, 3, 0\n",
         "mov r0, c20\nloop aL, i0\nadd r0, r0, c[aL + 10]\nendloop\nmov oT0, r0\n", {15, 150, 0, 3}},
        {"loop with a negative step", "defi i0, 3, 8, -3, 0\n",
         "mov r0, c20\nloop aL, i0\nadd r0, r0, c10[aL]\nendloop\nmov oT0, r0\n", {15, 150, 0, 3}},
        {"loop of no iterations", "defi i0, 0, 2, 1, 0\n",
         "mov r0, c20\nloop aL, i0\nadd r0, r0, c[aL + 10]\nendloop\nmov oT0, r0\n", {0, 0, 0, 0}},
        // Inner aL 3, 5 twice; after the inner loop aL is the outer one's
        // again (0, 1): 2 (c13 + c15) + c10 + c11.
        {"nested loops each with their aL", "defi i0, 2, 0, 1, 0\ndefi i1, 2, 3, 2, 0\n",
         "mov r0, c20\nloop aL, i0\nloop aL, i1\nadd r0, r0, c[aL + 10]\nendloop\nadd r0, r0, c[aL + 10]\nendloop\n"
         "mov oT0, r0\n",
         {17, 170, 0, 6}},
        // Four levels of loop and rep, the 2.x limit: 8 passes of c10 + c11.
        {"loop and rep nested to the limit", "defi i0, 2, 0, 1, 0\n",
         "mov r0, c20\nrep i0\nloop aL, i0\nrep i0\nloop aL, i0\nadd r0, r0, c[aL + 10]\nendloop\nendrep\nendloop\n"
         "endrep\nmov oT0, r0\n",
         {8, 80, 0, 16}},
        // Four loops in the program and four more in the subroutine it calls
        // from the innermost: the subroutine's aL is its own loop's (c13),
        // and the caller's (c11 through aL 0) is back after the call.
        {"loops in a subroutine called from nested loops", "defi i0, 1, 0, 0, 0\ndefi i1, 1, 3, 0, 0\n",
         "mov r0, c20\nloop aL, i0\nloop aL, i0\nloop aL, i0\nloop aL, i0\ncall l0\nadd r0, r0, c[aL + 11]\n"
         "endloop\nendloop\nendloop\nendloop\nmov oT0, r0\nret\nlabel l0\nloop aL, i1\nloop aL, i1\nloop aL, i1\n"
         "loop aL, i1\nadd r0, r0, c[aL + 10]\nendloop\nendloop\nendloop\nendloop\nret\n",
         {4, 40, 0, 2}},
        {"call and ret", "", "mov r0, c20\ncall l0\ncall l0\nmov oT0, r0\nret\nlabel l0\nadd r0, r0, c11\nret\n",
         {2, 20, 0, 2}},
        // Four nested calls, the depth the caps allow: c11 + c12 + c13 + c14.
        {"calls nested to the limit", "",
         "mov r0, c20\ncall l0\nmov oT0, r0\nret\nlabel l0\nadd r0, r0, c11\ncall l1\nret\nlabel l1\n"
         "add r0, r0, c12\ncall l2\nret\nlabel l2\nadd r0, r0, c13\ncall l3\nret\nlabel l3\nadd r0, r0, c14\nret\n",
         {10, 100, 0, 4}},
        {"callnz b# true and !b#", "defb b0, true\n",
         "mov r0, c20\ncallnz l0, b0\ncallnz l0, !b0\nmov oT0, r0\nret\nlabel l0\nadd r0, r0, c13\nret\n",
         {3, 30, 0, 1}},
        {"callnz b# false and !b#", "defb b0, false\n",
         "mov r0, c20\ncallnz l0, b0\ncallnz l0, !b0\ncallnz l0, !b0\nmov oT0, r0\nret\nlabel l0\n"
         "add r0, r0, c13\nret\n",
         {6, 60, 0, 2}},
        // aL walks off the end of the constant file (c256 reads zeros) while
        // a0, differing between the vertices of a batch, reads near the end.
        {"loop and a0 reading past the constant file", "defi i0, 4, 253, 1, 0\n",
         "mova a0.x, v0.w\nmov r0, c20\nloop aL, i0\nadd r0, r0, c0[aL]\nadd r0, r0, c[a0.x + 250]\n"
         "add r0, r0, c[a0.x + 9]\nendloop\nmov oT0, r0\n",
         {0, 0, 0, 4}},
        {"loop with aL below the constant file", "defi i0, 3, 1, -1, 0\n",
         "mov r0, c20\nloop aL, i0\nadd r0, r0, c[aL + 10]\nadd r0, r0, c0[aL]\nendloop\nmov oT0, r0\n",
         {1, 10, 0, 2}},
        // aL of the calling loop inside the subroutine: c14 + c15.
        {"aL inside a subroutine called in a loop", "defi i0, 2, 4, 1, 0\n",
         "mov r0, c20\nloop aL, i0\ncall l0\nendloop\nmov oT0, r0\nret\nlabel l0\nadd r0, r0, c[aL + 10]\nret\n",
         {9, 90, 0, 2}},
        // c12 > c11 gives p0 = (true, true, false, false).
        {"predicated writes per component", "",
         "mov r1, c12\nsetp_gt p0, r1, c11\nmov r0, c20\n(p0) mov r0, c13\n(!p0) mov r0, c14\nmov oT0, r0\n", {3, 30, 0, 1}},
        {"predicate with a replicate swizzle", "",
         "mov r1, c12\nsetp_gt p0, r1, c11\nmov r0, c20\n(p0.z) mov r0, c13\n(!p0.z) add r0, r0, c11\nmov oT0, r0\n",
         {1, 10, 0, 1}},
        {"setp with a write mask", "",
         "mov r1, c12\nsetp_gt p0, r1, c11\nsetp_lt p0.y, r1, c11\nmov r0, c20\n(p0) mov r0, c13\nmov oT0, r0\n", {3, 0, 0, 0}},
        {"if p0 taken", "",
         "mov r1, c12\nsetp_gt p0, r1, c11\nmov r0, c20\nif p0.x\nadd r0, r0, c11\nelse\nadd r0, r0, c13\nendif\nmov oT0, r0\n",
         {1, 10, 0, 1}},
        {"if p0 not taken", "",
         "mov r1, c12\nsetp_gt p0, r1, c11\nmov r0, c20\nif p0.z\nadd r0, r0, c11\nelse\nadd r0, r0, c13\nendif\nmov oT0, r0\n",
         {3, 30, 0, 1}},
        {"callnz p0", "",
         "mov r1, c12\nsetp_gt p0, r1, c11\nmov r0, c20\ncallnz l0, p0.x\ncallnz l0, !p0.x\ncallnz l0, !p0.w\nmov oT0, r0\nret\n"
         "label l0\nadd r0, r0, c13\nret\n",
         {6, 60, 0, 2}},
        // The running sum reaches c13.x after aL = 0, 1, 2.
        {"breakp", "defi i0, 10, 0, 1, 0\n",
         "mov r0, c20\nloop aL, i0\nadd r0, r0, c[aL + 10]\nsetp_ge p0.x, r0.x, c13.x\nbreakp p0.x\nendloop\n"
         "mov oT0, r0\n",
         {3, 30, 0, 3}},
        {"breakp !p0", "defi i0, 10, 0, 1, 0\n",
         "mov r0, c20\nrep i0\nadd r0, r0, c11\nsetp_ge p0.x, r0.x, c13.x\nbreakp !p0.x\nendrep\nmov oT0, r0\n",
         {1, 10, 0, 1}},
        {"break leaves a loop and restores the outer aL", "defi i0, 2, 0, 1, 0\ndefi i1, 5, 6, 1, 0\n",
         "mov r0, c20\nloop aL, i0\nloop aL, i1\nbreak\nendloop\nadd r0, r0, c[aL + 10]\nendloop\nmov oT0, r0\n",
         {1, 10, 0, 2}},
    };
    for (const FlowCase& c : cases) {
        RasterVertex out{};
        if (!Run(c.defs, c.body, &out)) continue;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out.tex[0][k], c.expected[k]) << c.what << " component " << k;
    }
}

// oFog is a scalar: a predicate that is false for its component leaves it
// unwritten (fog factor 1), a true one writes it.
TEST_F(FlowInterpreter, APredicatedFogWriteFollowsItsComponent) {
    const struct {
        const char* predicate;
        float fog;
    } cases[] = {{"(p0.x)", 0.5f}, {"(p0.z)", 1.0f}, {"(!p0.z)", 0.5f}, {"(!p0.x)", 1.0f}};
    for (const auto& c : cases) {
        RasterVertex out{};
        if (!Run("def c30, 0.5, 0.5, 0.5, 0.5\n",
                 std::string("mov r1, c12\nsetp_gt p0, r1, c11\n") + c.predicate + " mov oFog, c30.x\n", &out)) {
            continue;
        }
        EXPECT_EQ(out.fog, c.fog) << c.predicate;
    }
}

// Loop values outside their legal ranges (count and start 0-255, step
// -128-127) are clamped: a count below 0 runs nothing, one above 255 runs
// 255 times, a start above 255 is 255 and a step above 127 is 127.
TEST_F(FlowInterpreter, LoopValuesOutsideTheirRangesAreClamped) {
    const struct {
        const char* what;
        int values[4];
        const char* body;
        float expected[4];
    } cases[] = {
        {"count below 0", {-3, 2, 1, 0}, "loop aL, i0\nadd r0, r0, c[aL + 10]\nendloop\n", {0, 0, 0, 0}},
        {"count above 255", {300, 0, 0, 0}, "loop aL, i0\nadd r0, r0, c[aL + 11]\nendloop\n", {255, 2550, 0, 255}},
        {"rep count above 255", {300, 0, 0, 0}, "rep i0\nadd r0, r0, c11\nendrep\n", {255, 2550, 0, 255}},
        {"start above 255", {1, 300, 0, 0}, "loop aL, i0\nadd r0, r0, c[aL + 0]\nendloop\n", {7, 8, 9, 1}},
        {"step above 127", {2, 0, 200, 0}, "loop aL, i0\nadd r0, r0, c[aL + 0]\nendloop\n", {1, 2, 3, 4}},
        {"step below -128", {2, 255, -200, 0}, "loop aL, i0\nadd r0, r0, c[aL + 0]\nendloop\n", {8, 10, 12, 5}},
    };
    for (const auto& c : cases) {
        integers_ = c.values;
        RasterVertex out{};
        if (!Run("defi i0, 1, 0, 0, 0\ndef c255, 7, 8, 9, 1\ndef c127, 1, 2, 3, 4\n",
                 std::string("mov r0, c20\n") + c.body + "mov oT0, r0\n", &out)) {
            continue;
        }
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out.tex[0][k], c.expected[k]) << c.what << " component " << k;
    }
    integers_ = nullptr;
}

// Four nested reps of 255 would run for minutes per vertex: the run stops
// at the executed-instruction budget and reports it in strict mode.
TEST_F(FlowInterpreter, ARunawayProgramStopsAtTheInstructionBudget) {
    qfd3d9::StrictModeEnable(true);
    qfd3d9::StrictViolationsClear();
    RasterVertex out{};
    ASSERT_TRUE(Run("defi i0, 255, 0, 0, 0\n",
                    "mov r0, c20\nrep i0\nrep i0\nrep i0\nrep i0\nadd r0, r0, c11\nendrep\nendrep\nendrep\nendrep\n"
                    "mov oT0, r0\n",
                    &out));
    EXPECT_EQ(out.tex[0][0], 0.0f);  // oT0 was never written: its default
    ASSERT_EQ(qfd3d9::StrictViolations().size(), 1u);
    EXPECT_NE(qfd3d9::StrictViolations()[0].find("executed-instruction limit"), std::string::npos);
    qfd3d9::StrictViolationsClear();
    qfd3d9::StrictModeEnable(false);
}

struct FlowRefusal {
    std::string text;
    const char* error;
};

// The body's leading def lines go before the declarations.
std::string Program(std::string defs, std::string body, const char* version = "vs_2_x") {
    while (body.rfind("def", 0) == 0) {
        const std::size_t end = body.find('\n') + 1;
        defs += body.substr(0, end);
        body = body.substr(end);
    }
    return std::string(version) + "\n" + defs + "dcl_position0 v0\nmov oPos, v0\n" + body;
}

void ExpectRefused(const std::string& text, const char* error) {
    std::vector<DWORD> tokens;
    std::string errors;
    EXPECT_FALSE(qfd3d9::ShaderAssemble(text, &tokens, &errors)) << text;
    EXPECT_NE(errors.find(error), std::string::npos) << text << errors;
}

void ExpectAssembles(const std::string& text) {
    std::vector<DWORD> tokens;
    std::string errors;
    EXPECT_TRUE(qfd3d9::ShaderAssemble(text, &tokens, &errors)) << text << errors;
}

TEST(ShaderValidation, FlowControlRefusalsWithTheirErrorTexts) {
    const std::string loops = "defi i0, 2, 0, 1, 0\n";
    const std::string sub = "label l0\nmov r1, c1\nret\n";
    const FlowRefusal cases[] = {
        {"mov r0, c[aL + 1]\nmov oT0, r0\n", "aL used outside a loop"},
        {"rep i0\nmov r0, c[aL + 1]\nendrep\n", "aL used outside a loop"},
        {"call l0\nret\nlabel l0\nmov r0, c[aL + 1]\nret\n", "aL used outside a loop"},
        {"loop aL, i0\nmov r0, v0\nendrep\n", "wrong instruction"},
        {"loop r0, i0\nendloop\n", "wrong register kind"},
        {"loop aL, c0\nendloop\n", "wrong register kind"},
        {"mov r0, aL\n", "cannot be read"},
        {"call l0\nlabel l0\nret\n", "label before the ret"},
        {"call l1\nret\n" + sub, "undefined label l1"},
        {"ret\n" + sub + "label l1\ncall l0\nret\n", "not after the call"},
        {"call l0\nret\nlabel l0\ncall l0\nret\n", "not after the call"},
        {"ret\n" + sub + sub, "defined twice"},
        {"ret\nmov r0, v0\n", "instruction after ret"},
        {"call l0\nret\nlabel l0\nmov r1, c1\n", "does not end with ret"},
        {"rep i0\nret\nendrep\n", "ret inside a flow-control block"},
        {"call l0\nret\nlabel l0\ncall l1\nret\nlabel l1\ncall l2\nret\nlabel l2\ncall l3\nret\nlabel l3\ncall l4\nret\n"
         "label l4\nret\n",
         "calls nested too deep"},
        // l3 is called at depth 3 (main, l0, l1) before a shallower call from
        // l2: its depth is the deeper one, so l5 would be the fifth level.
        {"call l0\ncall l2\nret\nlabel l0\ncall l1\nret\nlabel l1\ncall l3\nret\nlabel l2\ncall l3\nret\nlabel l3\n"
         "call l4\nret\nlabel l4\ncall l5\nret\nlabel l5\nret\n",
         "calls nested too deep"},
        {"rep i0\nrep i0\nrep i0\nrep i0\nrep i0\nendrep\nendrep\nendrep\nendrep\nendrep\n", "loops nested too deep"},
        {"loop aL, i0\nloop aL, i0\nloop aL, i0\nloop aL, i0\nloop aL, i0\nendloop\nendloop\nendloop\nendloop\nendloop\n",
         "loops nested too deep"},
        {"(p0) mov r0, v0\n", "p0 read before setp"},
        {"setp_gt p0.x, v0, c0\n(p0.y) mov r0, v0\n", "p0 read before setp"},
        {"setp_gt p0.x, v0, c0\nif p0.y\nendif\n", "p0 read before setp"},
        {"rep i0\nbreakp p0.x\nendrep\n", "p0 read before setp"},
        {"setp_gt p0, v0, c0\nif p0\nendif\n", "replicate swizzle"},
        {"setp_gt p0, v0, c0\nbreakp p0.x\n", "break outside a loop"},
        {"setp_gt r0, v0, c0\n", "setp writes p0"},
        {"mov p0, v0\n", "setp writes p0"},
        {"setp_gt p0, v0, c0\n(p0) if p0.x\nendif\n", "only instructions with a result are predicated"},
        {"setp_gt p0, v0, c0\n(p0.zyxw) mov r0, v0\n", "replicate swizzle"},
        {"setp_gt p0, v0, c0\n(!p0.xy) mov r0, v0\n", "replicate swizzle"},
        {"defb b0, true\nif !b0\nendif\n", "takes no '!'"},
        {"mov r0, -b0\n", "source modifier"},
    };
    for (const FlowRefusal& c : cases) ExpectRefused(Program(loops, c.text), c.error);
    // vs_2_0: no nested calls, one loop level, no predication.
    const FlowRefusal twoZero[] = {
        {"call l0\nret\nlabel l0\ncall l1\nret\nlabel l1\nret\n", "calls nested too deep"},
        {"loop aL, i0\nloop aL, i0\nendloop\nendloop\n", "loops nested too deep"},
        {"setp_gt p0, v0, c0\n", "does not exist"},
        {"rep i0\nbreak\nendrep\n", "needs dynamic flow control"},
    };
    for (const FlowRefusal& c : twoZero) ExpectRefused(Program(loops, c.text, "vs_2_0"), c.error);
    // vs_1_1 has none of them.
    ExpectRefused(Program("", "call l0\nret\nlabel l0\nret\n", "vs_1_1"), "'call' is not available");
    ExpectRefused(Program("", "mov r0, c[aL + 1]\n", "vs_1_1"), "bad relative address");
}

TEST(ShaderValidation, FlowControlValidNeighbours) {
    const std::string loops = "defi i0, 2, 0, 1, 0\n";
    const char* const bodies[] = {
        "loop aL, i0\nmov r0, c[aL + 1]\nendloop\n",
        "loop aL, i0\nrep i0\nmov r0, c2[aL]\nendrep\nendloop\n",
        "loop aL, i0\ncall l0\nendloop\nret\nlabel l0\nmov r0, c[aL + 1]\nret\n",
        "call l0\nret\nlabel l0\nmov r1, c1\nret\n",
        "call l0\nret\nlabel l0\ncall l1\nret\nlabel l1\ncall l2\nret\nlabel l2\ncall l3\nret\nlabel l3\nret\n",
        "ret\nlabel l0\nret\n",
        "rep i0\nrep i0\nrep i0\nrep i0\nendrep\nendrep\nendrep\nendrep\n",
        "setp_gt p0, v0, c0\n(p0) mov r0, v0\n(!p0.y) add r0.x, v0, c0\n",
        "setp_gt p0.x, v0, c0\n(p0.x) mov r0, v0\nif !p0.x\nendif\n",
        "setp_gt p0, v0, c0\n(p0.xyzw) mov r0, v0\n(!p0.w) mov r1, v0\n",
        "setp_gt p0, v0, c0\nrep i0\nbreakp !p0.w\nendrep\ncallnz l0, p0.z\nret\nlabel l0\nret\n",
        "callnz l0, !b0\nret\nlabel l0\nret\n",
    };
    for (const char* body : bodies) ExpectAssembles(Program(loops, body));
    const char* const twoZero[] = {
        "loop aL, i0\nmov r0, c[aL + 1]\nendloop\n",
        "call l0\ncall l1\nret\nlabel l0\nret\nlabel l1\nret\n",
    };
    for (const char* body : twoZero) ExpectAssembles(Program(loops, body, "vs_2_0"));
}

// A 2.x device with StaticFlowControlDepth 2 nests two loops and two calls,
// not three.
TEST(ShaderValidation, TwoXNestingFollowsTheStaticDepthCap) {
    const struct {
        const char* body;
        bool valid;
    } cases[] = {
        {"loop aL, i0\nrep i0\nendrep\nendloop\n", true},
        {"loop aL, i0\nrep i0\nloop aL, i0\nendloop\nendrep\nendloop\n", false},
        {"call l0\nret\nlabel l0\ncall l1\nret\nlabel l1\nret\n", true},
        {"call l0\nret\nlabel l0\ncall l1\nret\nlabel l1\ncallnz l2, b0\nret\nlabel l2\nret\n", false},
    };
    for (const auto& c : cases) {
        std::vector<DWORD> tokens;
        std::string errors;
        ASSERT_TRUE(qfd3d9::ShaderAssemble(Program("defi i0, 2, 0, 1, 0\n", c.body), &tokens, &errors)) << errors;
        qfd3d9::ShaderLimits limits = TwoXLimits(tokens[0]);
        limits.staticFlowDepth = 2;
        qfd3d9::ShaderProgram program;
        EXPECT_EQ(qfd3d9::ShaderDecode(tokens.data(), tokens.size(), limits, &program, &errors, nullptr), c.valid)
            << c.body << errors;
        if (!c.valid) {
            EXPECT_NE(errors.find("nested too deep"), std::string::npos) << errors;
        }
    }
}

// Predication follows the device: a 2.x device without the caps bit refuses
// predicated programs that one with it takes.
TEST(ShaderValidation, PredicationNeedsTheCapsBit) {
    std::vector<DWORD> tokens;
    std::string errors;
    ASSERT_TRUE(qfd3d9::ShaderAssemble(Program("", "setp_gt p0, v0, c0\n(p0) mov r0, v0\n"), &tokens, &errors)) << errors;
    qfd3d9::ShaderLimits limits = TwoXLimits(tokens[0]);
    qfd3d9::ShaderProgram program;
    EXPECT_TRUE(qfd3d9::ShaderDecode(tokens.data(), tokens.size(), limits, &program, &errors, nullptr)) << errors;
    limits.predication = false;
    EXPECT_FALSE(qfd3d9::ShaderDecode(tokens.data(), tokens.size(), limits, &program, &errors, nullptr));
    EXPECT_NE(errors.find("p0 does not exist"), std::string::npos) << errors;
}

class FlowCreation : public D3D9Fixture {};

// The 2.x profile reports predication and takes the program with loops,
// calls and predicates; the default 2.0 device (no 2.x caps) refuses it but
// takes vs_2_0 loops and calls.
TEST_F(FlowCreation, TheTwoXProfileReportsPredicationAndTakesSubroutines) {
    std::vector<DWORD> calls, twoZero;
    std::string errors;
    ASSERT_TRUE(qfd3d9::ShaderAssemble(qftest::kCallVs2x, &calls, &errors)) << errors;
    ASSERT_TRUE(qfd3d9::ShaderAssemble(Program("defi i0, 2, 0, 1, 0\n",
                                               "loop aL, i0\ncall l0\nendloop\nret\nlabel l0\nmov r0, c[aL + 1]\nret\n",
                                               "vs_2_0"),
                                       &twoZero, &errors))
        << errors;
    IDirect3DVertexShader9* shader = nullptr;
    CreateDevice();
    D3DCAPS9 caps;
    device_->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.VS20Caps.Caps & D3DVS20CAPS_PREDICATION, 0u);
    EXPECT_EQ(caps.MaxVShaderInstructionsExecuted, 65536u);  // the budget the runaway test meets
    EXPECT_EQ(device_->CreateVertexShader(calls.data(), &shader), D3DERR_INVALIDCALL);
    ASSERT_EQ(device_->CreateVertexShader(twoZero.data(), &shader), D3D_OK);
    shader->Release();
    RecreateOn(qfd3d9::ProfileVs2x());
    device_->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.VS20Caps.Caps & D3DVS20CAPS_PREDICATION, static_cast<DWORD>(D3DVS20CAPS_PREDICATION));
    EXPECT_EQ(caps.MaxVShaderInstructionsExecuted, 65536u);
    ASSERT_EQ(device_->CreateVertexShader(calls.data(), &shader), D3D_OK);
    shader->Release();
}

}  // namespace
