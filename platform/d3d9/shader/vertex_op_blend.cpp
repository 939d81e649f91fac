// Finds the runs of a skinning program that weight bone rows: consecutive
// mul and mad instructions, each a weight (one component of a register)
// times a constant row read through a0, the mads adding onto their own
// destination. The four-lane runner does such a run vertex by vertex on
// whole rows (one multiply and one add per row and bone), where one
// instruction at a time would gather and turn every row into components
// first. Each component still takes the same multiply and add in the same
// order, so the bits are those of the instructions one by one.
#include <algorithm>

#include "platform/d3d9/shader/vertex_op.h"

namespace qfd3d9 {
namespace {

bool IsTerm(const VertexOp& op) {
    if (op.kind != kVopMul && op.kind != kVopMad) return false;
    const bool add = op.kind == kVopMad;
    if (op.predicated || op.output != kOutVector || op.writeMask != 0xF || op.dst < kFileTemps ||
        op.dst + 4 > kFileInputs || (op.reads & 3) != 3) {
        return false;
    }
    const VertexSource& weight = op.src[0];
    const VertexSource& row = op.src[1];
    if (weight.constant || weight.swizzleKind != kSwizzleReplicate || weight.sign != 1.0f) return false;
    if (!row.constant || row.relative != 1 || row.swizzleKind != kSwizzleIdentity || row.sign != 1.0f) return false;
    if (!add) return true;
    const VertexSource& sum = op.src[2];
    return (op.reads & 4) != 0 && !sum.constant && sum.swizzleKind == kSwizzleIdentity && sum.sign == 1.0f &&
           sum.offset == op.dst;
}

struct Run {
    BlendTerm terms[kBlendTerms];
    int termCount = 0;
    int accumulators[kBlendAccumulators];
    int accumulatorCount = 0;
    unsigned readIn = 0;  // bit a: accumulator a's first term adds onto it
};

// The run of terms from op `first` on; answers the op after it.
int RunFrom(const VertexOps& ops, int first, Run* run) {
    const int n = static_cast<int>(ops.ops.size());
    int i = first;
    for (; i < n; ++i) {
        const VertexOp& op = ops.ops[static_cast<std::size_t>(i)];
        if (op.kind == kVopSkip) continue;
        if (!IsTerm(op) || run->termCount == kBlendTerms) break;
        const int weight = op.src[0].offset + op.src[0].swizzle[0];
        // A weight must be read before the run writes its register: the
        // run's results reach the register file only at its end.
        int* const accEnd = run->accumulators + run->accumulatorCount;
        if (std::any_of(run->accumulators, accEnd, [&](int a) { return weight >= a && weight < a + 4; })) break;
        int acc = static_cast<int>(std::find(run->accumulators, accEnd, op.dst) - run->accumulators);
        if (acc == run->accumulatorCount) {
            if (acc == kBlendAccumulators) break;
            run->accumulators[run->accumulatorCount++] = op.dst;
            if (op.kind == kVopMad) run->readIn |= 1u << acc;
        }
        BlendTerm& t = run->terms[run->termCount++];
        t.weight = static_cast<std::int16_t>(weight);
        t.component = op.src[1].relativeComponent;
        t.acc = static_cast<std::uint8_t>(acc);
        t.add = op.kind == kVopMad;
        t.row = op.src[1].offset;
    }
    return i;
}

}  // namespace

void VertexOpsFuseBlends(VertexOps* ops) {
    if (!ops->laneStraight) return;
    const int n = static_cast<int>(ops->ops.size());
    std::vector<LaneStep> steps;
    std::vector<int> first;
    steps.reserve(ops->laneSteps.size());
    auto copy = [&](int from, int to) {
        for (int op = from; op < to; ++op) {
            first.push_back(static_cast<int>(steps.size()));
            steps.insert(steps.end(), ops->laneSteps.begin() + ops->laneFirst[static_cast<std::size_t>(op)],
                         ops->laneSteps.begin() + ops->laneFirst[static_cast<std::size_t>(op) + 1]);
        }
    };
    for (int i = 0; i < n;) {
        Run run;
        const int end = RunFrom(*ops, i, &run);
        if (run.termCount < 2) {
            copy(i, i + 1);
            ++i;
            continue;
        }
        LaneStep blend;
        blend.kind = kLaneBlend;
        blend.termFirst = static_cast<std::uint32_t>(ops->laneBlend.size());
        blend.terms = static_cast<std::uint8_t>(run.termCount);
        blend.accumulators = static_cast<std::uint8_t>(run.accumulatorCount);
        blend.keep = static_cast<std::uint8_t>(run.readIn);
        for (int a = 0; a < run.accumulatorCount; ++a) blend.dst[a] = static_cast<std::int16_t>(run.accumulators[a]);
        blend.skip = static_cast<std::uint16_t>(ops->laneFirst[static_cast<std::size_t>(end)] -
                                                ops->laneFirst[static_cast<std::size_t>(i)]);
        // Each accumulator's terms together, in their order: no term reads
        // what another accumulator's writes (weights lie outside them).
        std::stable_sort(run.terms, run.terms + run.termCount,
                         [](const BlendTerm& x, const BlendTerm& y) { return x.acc < y.acc; });
        ops->laneBlend.insert(ops->laneBlend.end(), run.terms, run.terms + run.termCount);
        const std::size_t at = steps.size();
        copy(i, end);
        steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(at), blend);
        // The run's first instruction starts at the blend step, the others
        // one step later than copied.
        for (int op = i + 1; op < end; ++op) ++first[static_cast<std::size_t>(op)];
        i = end;
    }
    first.push_back(static_cast<int>(steps.size()));
    ops->laneSteps = std::move(steps);
    ops->laneFirst = std::move(first);
}

}  // namespace qfd3d9
