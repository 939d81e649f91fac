// Executing a pipeline on one object.
#include "graphics/core/engine/error.h"
#include "graphics/core/pipelines/packet_heap.h"
#include "graphics/core/pipelines/pipeline.h"
#include "graphics/core/pipelines/pipeline_module.h"

QfPipeline* QfPipelineExecute(QfPipeline* pipeline, void* data, int32_t resetHeap) {
    if (!pipeline || pipeline->locked) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "No unlocked pipeline to execute"));
        return nullptr;
    }
    QfPipelineExecutionContext* context = QfPipelineModuleContext();
    // The context is global: a node executing a pipeline itself is refused.
    if (context->pipeline) return nullptr;
    if (pipeline->nodeCount == 0) return pipeline;

    QfPacketHeap* heap = QfPipelineModulePacketHeap();
    if (resetHeap && heap->dirty) QfPacketHeapReset(heap);
    *context = QfPipelineExecutionContext{1, pipeline, data, heap};
    pipeline->executionState = 0;
    QfPipelineNode* entry = &pipeline->nodes[pipeline->entryNode];
    const QfPipelineNodeParameters parameters{data, heap};
    if (!entry->definition->body || !entry->definition->body(entry, &parameters)) context->status = 0;
    // Packets would give their cluster memory back here (execution state
    // above 1); no node of this system creates any.
    const int32_t status = context->status;
    *context = QfPipelineExecutionContext{};
    return status == 1 ? pipeline : nullptr;
}
