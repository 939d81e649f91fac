// platform/d3d9/shader/ holds shader objects, the shader assembler, validator
// and interpreters.
//
// The flow control of translated vertex operations, shared by the runner of
// one vertex and the runner of four: loops, calls, returns, else and break
// move the program counter alike for every vertex; the conditions that may
// differ (if, callnz, breakc, breakp) are the runners' own, and hand on to
// `Call` and `Break` when they hold.
#pragma once

#include <algorithm>

#include "platform/d3d9/shader/vertex_op.h"
#include "platform/d3d9/shader/vertex_shader_interpreter.h"
#include "platform/d3d9/shader/vertex_shader_math.h"

namespace qfd3d9 {

struct VertexFlow {
    LoopState loops[kLoopStack];
    int depth = 0;
    int returns[kCallStack];
    int calls = 0;
    long executed = 0;

    // Counts one more instruction; past the budget the run stops.
    bool OverBudget() {
        if (++executed <= kExecutedLimit) return false;
        Stop("vertex shader ran past its executed-instruction limit");
        return true;
    }

    // Enters the function at op.jump, or stops the run past the stack.
    void Call(const VertexOp& op, int n, int* pc) {
        if (calls == kCallStack) {
            Stop("vertex shader calls nested past the interpreter's stack");
            *pc = n;
            return;
        }
        returns[calls++] = *pc;
        *pc = op.jump;
    }

    // Leaves the innermost loop.
    template <typename Registers>
    void Break(const VertexOp* ops, int* pc, Registers* regs) {
        *pc = ops[loops[depth - 1].start].jump;
        LeaveLoop(loops, &depth, regs);
    }

    // Runs `op` if it is rep or loop, their end, call, ret, else or break,
    // and says whether it was.
    template <typename Registers>
    bool Step(const VertexShaderRun& run, const VertexOp* ops, int n, const VertexOp& op, int* pc, Registers* regs) {
        switch (op.kind) {
        case kVopRep: {
            const int* i = run.integers[op.aux];
            const int count = std::clamp(i[0], 0, 255);
            if (count == 0) {
                *pc = op.jump;
                return true;
            }
            if (depth == kLoopStack) {
                Stop("vertex shader loops nested past the interpreter's stack");
                *pc = n;
                return true;
            }
            loops[depth++] = LoopState{*pc, count, op.counter, std::clamp(i[1], 0, 255), std::clamp(i[2], -128, 127)};
            if (op.counter) regs->aL = loops[depth - 1].aL;
            return true;
        }
        case kVopEndRep: {
            LoopState& l = loops[depth - 1];
            if (--l.remaining > 0) {
                *pc = l.start;
                if (l.counter) regs->aL = l.aL += l.step;
            } else {
                LeaveLoop(loops, &depth, regs);
            }
            return true;
        }
        case kVopCall: Call(op, n, pc); return true;
        case kVopRet: *pc = calls > 0 ? returns[--calls] : n; return true;
        case kVopElse: *pc = op.jump; return true;
        case kVopBreak: Break(ops, pc, regs); return true;
        default: return false;
        }
    }
};

}  // namespace qfd3d9
