/*
 * Creates, destroys, locks and edits pipelines whose records come from the pipeline module's
 * freelist. Locking secures block room first, then ends each node's use and lays the block out for
 * editing. Adding requires a locked pipeline and relinks the nodes after each append. Errors are
 * recorded with QfErrorRecord and signalled by a null result.
 */
#include "graphics/core/pipelines/pipeline.h"

#include <cstdarg>
#include <cstring>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/pipelines/pipeline_block.h"
#include "graphics/core/pipelines/pipeline_module.h"
#include "graphics/core/pipelines/pipeline_node_use.h"

namespace {

constexpr uint32_t pipelineHint = 0x30409;

// Makes room for count node places, growing to at least the largest node
// count so that editing does not grow the block node by node.
bool EnsureCapacity(QfPipeline* pipeline, int32_t count) {
    // MakeRoom returns at least the module's maxNodeCount, so the first add makes room for that
    // many nodes at once, and SetCapacity moves the existing inputs and outputs.
    if (pipeline->nodeCapacity >= count) return true;
    const int32_t capacity = QfPipelineBlockMakeRoom(pipeline, count);
    if (!capacity) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Unable to grow the pipeline's block"));
        return false;
    }
    QfPipelineSetCapacity(pipeline, capacity);
    return true;
}

// 0 when the definition may be added, else the core error code.
uint32_t CheckDefinition(const QfPipelineNodeDefinition* definition, int32_t maxNodeCount) {
    if (definition->outputCount > qfPIPELINEMAXOUTPUTS || definition->outputCount < 0) {
        return qfERRNODEOUTPUTS;
    }
    if (definition->clusterCount > qfPIPELINEMAXCLUSTERS || definition->clusterCount < 0) {
        return qfERRNODECLUSTERS;
    }
    // A definition whose output count equals the largest node count gets the same code as a full
    // pipeline.
    if (definition->outputCount == maxNodeCount) return qfERRPIPELINENODES;
    return 0;
}

}  // namespace

QfPipeline* QfPipelineCreate() {
    auto* pipeline = static_cast<QfPipeline*>(
        QfFreeListEntryAlloc(QfPipelineModuleData()->freeList, pipelineHint));
    if (!pipeline) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Unable to allocate a pipeline"));
        return nullptr;
    }
    // Zeroing gives an unlocked pipeline with no nodes, no block and zero capacity.
    std::memset(static_cast<void*>(pipeline), 0, sizeof(QfPipeline));
    return pipeline;
}

void QfPipelineDestroy(QfPipeline* pipeline) {
    if (!pipeline) return;
    // Node use was already ended when the pipeline was locked, so here it is ended only for an
    // unlocked pipeline.
    if (!pipeline->locked) {
        for (int32_t i = 0; i < pipeline->nodeCount; ++i) QfPipelineNodeEndUse(&pipeline->nodes[i]);
    }
    QfPipelineNodesRemove(pipeline, 0);
    if (pipeline->block) QfFree(pipeline->block);
    QfFreeListEntryFree(QfPipelineModuleData()->freeList, pipeline);
}

QfPipeline* QfPipelineLock(QfPipeline* pipeline) {
    if (!pipeline) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "No pipeline"));
        return nullptr;
    }
    if (pipeline->locked) return pipeline;
    // The block grows first: without memory the pipeline stays as it was.
    if (!QfPipelineBlockMakeRoom(pipeline, pipeline->nodeCount)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Unable to grow the pipeline's block"));
        return nullptr;
    }
    // Use ends only after room is secured, so a memory failure leaves every node as it was.
    for (int32_t i = 0; i < pipeline->nodeCount; ++i) QfPipelineNodeEndUse(&pipeline->nodes[i]);
    pipeline->locked = 1;
    QfPipelineLayOutLocked(pipeline);
    return pipeline;
}

QfPipeline* QfPipelineAddNodes(QfPipeline* pipeline, int32_t* firstIndex, ...) {
    if (!pipeline) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "No pipeline"));
        return nullptr;
    }
    if (!pipeline->locked) {
        QfErrorRecord(qfPLUGINCORE, QfErrorMakeCode(qfERRPIPELINENOTLOCKED, "Pipeline not locked"));
        return nullptr;
    }
    const int32_t maxNodeCount = QfPipelineModuleData()->maxNodeCount;
    const int32_t first = pipeline->nodeCount;
    va_list definitions;
    va_start(definitions, firstIndex);
    uint32_t failure = 0;
    // The variadic list ends at the first null definition, and each definition is checked before
    // memory is taken for it.
    while (auto* definition = va_arg(definitions, QfPipelineNodeDefinition*)) {
        if (pipeline->nodeCount >= maxNodeCount) {
            failure = qfERRPIPELINENODES;
        } else {
            failure = CheckDefinition(definition, maxNodeCount);
        }
        if (failure) {
            QfErrorRecord(qfPLUGINCORE,
                          QfErrorMakeCode(failure, "Node \"%s\" refused", definition->name));
            break;
        }
        if (!EnsureCapacity(pipeline, pipeline->nodeCount + 1)) {
            failure = qfERRNOMEMORY;
            break;
        }
        // The count rises before relinking so that the new node's inputRecord and outputs pointers
        // are set into the block.
        const int32_t index = pipeline->nodeCount++;
        QfPipelineRelink(pipeline);
        QfPipelineNode& node = pipeline->nodes[index];
        // The initialiser keeps the outputs and inputRecord pointers that Relink has just set, and
        // it nulls the compiled fields.
        node = QfPipelineNode{definition, definition->outputCount, node.outputs, nullptr, nullptr,
                              nullptr, nullptr, node.inputRecord, 0};
        *node.inputRecord = QfPipelineInputRecord{};
        for (int32_t k = 0; k < qfPIPELINEMAXOUTPUTS; ++k) node.outputs[k] = -1;
        if (index > first) {
            QfPipelineNode& previous = pipeline->nodes[index - 1];
            // Only nodes added by this call are chained: adding A, B and C links A to B and B to C
            // through each first output that is still unconnected.
            if (previous.outputCount > 0 && previous.outputs[0] < 0) previous.outputs[0] = index;
        }
    }
    va_end(definitions);
    if (failure) {
        // Only nodes from first onward are removed, so earlier nodes stay and firstIndex is left
        // untouched.
        QfPipelineNodesRemove(pipeline, first);
        return nullptr;
    }
    if (firstIndex) *firstIndex = first;
    return pipeline;
}

QfPipelineNode* QfPipelineFindNodeByName(QfPipeline* pipeline, const char* name,
                                         const QfPipelineNode* start, int32_t* index) {
    if (index) *index = -1;
    if (!pipeline || !name || pipeline->nodeCount == 0) return nullptr;
    int32_t from = 0;
    if (start) {
        const auto offset = reinterpret_cast<uintptr_t>(start) -
                            reinterpret_cast<uintptr_t>(pipeline->nodes);
        // The search starts at the node after start; a start that is misaligned or lies past
        // nodeCount yields null instead.
        from = static_cast<int32_t>(offset / sizeof(QfPipelineNode)) + 1;
        if (offset % sizeof(QfPipelineNode) != 0 ||
            offset / sizeof(QfPipelineNode) >= static_cast<size_t>(pipeline->nodeCount)) {
            return nullptr;  // not a node of this pipeline
        }
    }
    for (int32_t i = from; i < pipeline->nodeCount; ++i) {
        const char* candidate = pipeline->nodes[i].definition->name;
        // Names are compared with the engine's string compare, and definitions without a name are
        // skipped.
        if (candidate && QfEngine->stringFunctions.compare(candidate, name) == 0) {
            if (index) *index = i;
            return &pipeline->nodes[i];
        }
    }
    return nullptr;
}
