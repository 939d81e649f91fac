/*
 * Reference-counts node definitions: a definition's init runs on its first use and its term when
 * its last use ends, around each node's own instanceInit and instanceTerm. Removing nodes frees
 * allocated definitions that no remaining node names.
 */
#include "graphics/core/pipelines/pipeline_node_use.h"

#include "graphics/core/memory/memory.h"

namespace {

void DropDefinitionUse(QfPipelineNodeDefinition* definition) {
    if (--definition->useCount == 0 && definition->term) definition->term(definition);
}

}  // namespace

int32_t QfPipelineNodeStartUse(QfPipelineNode* node, QfPipeline* pipeline) {
    QfPipelineNodeDefinition* definition = node->definition;
    // If init fails on the first use, the count is restored, so the next use runs init again.
    if (definition->useCount++ == 0 && definition->init && !definition->init(definition)) {
        --definition->useCount;
        return 0;
    }
    if (definition->instanceInit && !definition->instanceInit(node, pipeline)) {
        DropDefinitionUse(definition);
        return 0;
    }
    return 1;
}

void QfPipelineNodeEndUse(QfPipelineNode* node) {
    QfPipelineNodeDefinition* definition = node->definition;
    if (definition->instanceTerm) definition->instanceTerm(node);
    DropDefinitionUse(definition);
}

void QfPipelineNodesRemove(QfPipeline* pipeline, int32_t first) {
    // Walking from the end, a definition shared by several removed nodes is freed only at its
    // earliest node, once no node before it names it.
    for (int32_t i = pipeline->nodeCount - 1; i >= first; --i) {
        QfPipelineNodeDefinition* definition = pipeline->nodes[i].definition;
        bool named = false;
        for (int32_t j = 0; j < i && !named; ++j) named = pipeline->nodes[j].definition == definition;
        if (definition && !named && definition->allocated && definition->useCount == 0) {
            QfFree(definition);
        }
        pipeline->nodes[i] = QfPipelineNode{};
    }
    if (first < pipeline->nodeCount) pipeline->nodeCount = first;
}
