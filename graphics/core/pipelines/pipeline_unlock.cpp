// Unlocking a pipeline: counting inputs, ordering the nodes for execution,
// compiling them and bringing them into use.
#include <algorithm>
#include <utility>

#include "graphics/core/engine/error.h"
#include "graphics/core/pipelines/pipeline.h"
#include "graphics/core/pipelines/pipeline_block.h"
#include "graphics/core/pipelines/pipeline_compiler.h"
#include "graphics/core/pipelines/pipeline_module.h"
#include "graphics/core/pipelines/pipeline_node_use.h"

namespace {

QfPipeline* Fail(int32_t pluginId, uint32_t code, const char* message) {
    QfErrorRecord(pluginId, QfErrorMakeCode(code, "%s", message));
    return nullptr;
}

// Every connected output counts one input of its target; false when an
// output names no node of the pipeline.
bool CountInputs(QfPipeline* pipeline) {
    const int32_t n = pipeline->nodeCount;
    for (int32_t i = 0; i < n; ++i) *pipeline->nodes[i].inputRecord = QfPipelineInputRecord{0, 0, -1};
    for (int32_t i = 0; i < n; ++i) {
        const QfPipelineNode& node = pipeline->nodes[i];
        for (int32_t k = 0; k < node.outputCount; ++k) {
            const int32_t target = node.outputs[k];
            if (target < -1 || target >= n) return false;
            if (target >= 0) ++pipeline->nodes[target].inputRecord->expected;
        }
    }
    return true;
}

// Depth first from the entry node: a node is placed once every input was
// seen. Its place goes into its input record.
void Place(QfPipeline* pipeline, int32_t index, int32_t* next) {
    QfPipelineNode& node = pipeline->nodes[index];
    node.inputRecord->place = (*next)++;
    for (int32_t k = 0; k < node.outputCount; ++k) {
        const int32_t target = node.outputs[k];
        if (target < 0) continue;
        QfPipelineInputRecord* input = pipeline->nodes[target].inputRecord;
        if (++input->seen == input->expected) Place(pipeline, target, next);
    }
}

// Exchanges the nodes at two places; each place keeps its own input record
// and output array, whose contents move with the node.
void SwapPlaces(QfPipeline* pipeline, int32_t a, int32_t b) {
    QfPipelineNode& x = pipeline->nodes[a];
    QfPipelineNode& y = pipeline->nodes[b];
    std::swap(x, y);
    std::swap(x.outputs, y.outputs);
    std::swap(x.inputRecord, y.inputRecord);
    std::swap(*x.inputRecord, *y.inputRecord);
    std::swap_ranges(x.outputs, x.outputs + qfPIPELINEMAXOUTPUTS, y.outputs);
}

// Puts the nodes into execution order; false on a cycle.
bool Order(QfPipeline* pipeline) {
    int32_t next = 0;
    Place(pipeline, 0, &next);
    const int32_t n = pipeline->nodeCount;
    for (int32_t i = 0; i < n; ++i) {
        const QfPipelineInputRecord* input = pipeline->nodes[i].inputRecord;
        if (input->seen != input->expected) return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        QfPipelineNode& node = pipeline->nodes[i];
        for (int32_t k = 0; k < node.outputCount; ++k) {
            if (node.outputs[k] >= 0) node.outputs[k] = pipeline->nodes[node.outputs[k]].inputRecord->place;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t at = pipeline->nodes[i].inputRecord->place; at != i;
             at = pipeline->nodes[i].inputRecord->place) {
            SwapPlaces(pipeline, i, at);
        }
    }
    return true;
}

// Undoes the use of nodes [from, count) and lays the pipeline out for editing.
QfPipeline* Relock(QfPipeline* pipeline, int32_t from) {
    for (int32_t i = from; i < pipeline->nodeCount; ++i) QfPipelineNodeEndUse(&pipeline->nodes[i]);
    QfPipelineLayOutLocked(pipeline);
    return nullptr;
}

}  // namespace

QfPipeline* QfPipelineUnlock(QfPipeline* pipeline) {
    if (!pipeline) return Fail(0, qfERRBADARGUMENT, "No pipeline");
    if (!pipeline->locked) return Fail(qfPLUGINCORE, qfERRPIPELINENOTLOCKED, "Pipeline not locked");
    const int32_t n = pipeline->nodeCount;
    if (n == 0) {
        pipeline->locked = 0;
        return pipeline;
    }

    const size_t compact = QfPipelineLayoutBytes(n);
    size_t bytes = compact + QfPipelineCompileBytes(pipeline);
    const size_t editing = QfPipelineLayoutBytes(pipeline->nodeCapacity);
    if (bytes < editing) bytes = editing;
    if (pipeline->blockSize < bytes &&
        !QfPipelineBlockResize(pipeline, bytes, qfPIPELINEBLOCKGROWNHINT)) {
        return Fail(0, qfERRNOMEMORY, "Unable to grow the pipeline's block");
    }

    if (!CountInputs(pipeline)) return Fail(0, qfERRBADARGUMENT, "Output names no node");
    if (pipeline->nodes[0].inputRecord->expected != 0) {
        return Fail(qfPLUGINCORE, qfERRENTRYNODEINPUT, "Entry node has an input");
    }
    for (int32_t i = 1; i < n; ++i) {
        if (pipeline->nodes[i].inputRecord->expected == 0) {
            return Fail(qfPLUGINCORE, qfERRNODENOINPUT, "Node has no input");
        }
    }
    if (!Order(pipeline)) return Fail(qfPLUGINCORE, qfERRPIPELINECYCLE, "Pipeline has a cycle");

    QfPipelineSetCapacity(pipeline, n);
    auto* base = static_cast<uint8_t*>(pipeline->block);
    QfPipelineScratchSet(base + compact, base + pipeline->blockSize);
    const uint32_t failure = QfPipelineCompile(pipeline);
    const auto used = static_cast<size_t>(static_cast<uint8_t*>(QfPipelineScratchBottom()) - base);
    QfPipelineScratchSet(nullptr, nullptr);
    if (failure) {
        QfErrorRecord(qfPLUGINCORE, QfErrorMakeCode(failure, "Pipeline does not compile"));
        return Relock(pipeline, n);
    }
    // Even a refused shrink fails the unlock: the host asked its memory
    // functions to fail and is told so.
    if (!QfPipelineBlockResize(pipeline, used, qfPIPELINEBLOCKGROWNHINT)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Unable to shrink the pipeline's block"));
        return Relock(pipeline, n);
    }

    for (int32_t i = n - 1; i >= 0; --i) {
        if (!QfPipelineNodeStartUse(&pipeline->nodes[i], pipeline)) return Relock(pipeline, i + 1);
    }
    for (int32_t i = n - 1; i >= 0; --i) {
        QfPipelineNode& node = pipeline->nodes[i];
        if (node.definition->configure && !node.definition->configure(&node, pipeline)) {
            return Relock(pipeline, 0);
        }
    }
    pipeline->locked = 0;
    return pipeline;
}
