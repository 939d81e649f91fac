/*
 * Manages a pipeline's single block. The block holds capacity node records, then capacity input
 * records, then capacity 32-entry output arrays, rounded to maximum alignment and followed by
 * compiled results. Resizing turns each compiled-result pointer into an offset before reallocating
 * and back after. Relink re-points each node's inputRecord and outputs for the current capacity,
 * and changing capacity moves both chunks.
 */
#include "graphics/core/pipelines/pipeline_block.h"

#include <cstddef>
#include <cstring>

#include "graphics/core/memory/memory.h"
#include "graphics/core/pipelines/pipeline_module.h"

namespace {

constexpr size_t nodeBytes = sizeof(QfPipelineNode);
constexpr size_t inputBytes = sizeof(QfPipelineInputRecord);
constexpr size_t outputBytes = sizeof(int32_t) * qfPIPELINEMAXOUTPUTS;

// Input records follow capacity node records, and output arrays follow both. For a capacity of 64,
// the outputs begin at 64 times the node size plus the input size.
size_t InputsOffset(int32_t capacity) { return static_cast<size_t>(capacity) * nodeBytes; }
size_t OutputsOffset(int32_t capacity) {
    return static_cast<size_t>(capacity) * (nodeBytes + inputBytes);
}

// Calls visit on every pointer field that holds a compiled result.
template <typename Visit>
void ForEachResult(QfPipeline* pipeline, Visit visit) {
    for (int32_t i = 0; i < pipeline->nodeCount; ++i) {
        QfPipelineNode& node = pipeline->nodes[i];
        visit(node.slotTable);
        visit(node.routingTable);
        visit(node.privateData);
        visit(node.clusterSlots);
    }
    visit(pipeline->packetTemplate);
    visit(pipeline->clusters);
}

// A result pointer is kept as its offset from the block while the block
// moves (null stays null: no result lies at offset 0).
struct ToOffset {
    uintptr_t base;
    template <typename T>
    void operator()(T*& field) const {
        // Subtracting the block address leaves an offset that survives a move; FromOffset adds the
        // new address back.
        if (field) field = reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(field) - base);
    }
};
struct FromOffset {
    uint8_t* base;
    template <typename T>
    void operator()(T*& field) const {
        if (field) field = reinterpret_cast<T*>(base + reinterpret_cast<uintptr_t>(field));
    }
};

}  // namespace

size_t QfPipelineLayoutBytes(int32_t capacity) {
    // Rounded so that the results after the node places are aligned for any record.
    const size_t bytes = static_cast<size_t>(capacity) * (nodeBytes + inputBytes + outputBytes);
    // Rounds up to a multiple of max_align_t's alignment: with an alignment of 16, 1000 becomes
    // 1008.
    return (bytes + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
}

void QfPipelineRelink(QfPipeline* pipeline) {
    auto* base = static_cast<uint8_t*>(pipeline->block);
    pipeline->nodes = reinterpret_cast<QfPipelineNode*>(base);
    // Without a block, nodes is null and no node is relinked.
    if (!base) return;
    auto* inputs = reinterpret_cast<QfPipelineInputRecord*>(base + InputsOffset(pipeline->nodeCapacity));
    auto* outputs = reinterpret_cast<int32_t*>(base + OutputsOffset(pipeline->nodeCapacity));
    for (int32_t i = 0; i < pipeline->nodeCount; ++i) {
        pipeline->nodes[i].inputRecord = &inputs[i];
        pipeline->nodes[i].outputs = &outputs[static_cast<size_t>(i) * qfPIPELINEMAXOUTPUTS];
    }
}

bool QfPipelineBlockResize(QfPipeline* pipeline, size_t bytes, uint32_t hint) {
    if (!pipeline->block) {
        // A first block carries no compiled results, so only the node pointers are set.
        pipeline->block = QfMalloc(bytes, hint);
        if (!pipeline->block) return false;
        pipeline->blockSize = bytes;
        QfPipelineRelink(pipeline);
        return true;
    }
    ForEachResult(pipeline, ToOffset{reinterpret_cast<uintptr_t>(pipeline->block)});
    void* moved = QfRealloc(pipeline->block, bytes, hint);
    if (moved) {
        pipeline->block = moved;
        pipeline->blockSize = bytes;
    }
    // Relinking and offset restoration run even when QfRealloc fails: the pointers are rebuilt
    // against the unchanged block, and false is returned.
    QfPipelineRelink(pipeline);
    ForEachResult(pipeline, FromOffset{static_cast<uint8_t*>(pipeline->block)});
    return moved != nullptr;
}

void QfPipelineClearCompiled(QfPipeline* pipeline) {
    for (int32_t i = 0; i < pipeline->nodeCount; ++i) {
        QfPipelineNode& node = pipeline->nodes[i];
        node.slotTable = nullptr;
        node.routingTable = nullptr;
        node.privateData = nullptr;
        node.clusterSlots = nullptr;
    }
    pipeline->packetTemplate = nullptr;
    pipeline->clusters = nullptr;
    pipeline->clusterCount = 0;
    pipeline->slotCount = 0;
}

void QfPipelineSetCapacity(QfPipeline* pipeline, int32_t capacity) {
    QfPipelineClearCompiled(pipeline);
    auto* base = static_cast<uint8_t*>(pipeline->block);
    const int32_t old = pipeline->nodeCapacity;
    const auto n = static_cast<size_t>(pipeline->nodeCount);
    // Nothing moves without a block or nodes, or when the capacity is unchanged; only nodeCount
    // entries of each chunk are copied.
    if (base && n > 0 && capacity != old) {
        // Growing moves the outputs (the higher chunk) first, shrinking the
        // inputs first, so that neither chunk overwrites the other's source.
        auto moveInputs = [&] {
            std::memmove(base + InputsOffset(capacity), base + InputsOffset(old), n * inputBytes);
        };
        auto moveOutputs = [&] {
            std::memmove(base + OutputsOffset(capacity), base + OutputsOffset(old), n * outputBytes);
        };
        if (capacity > old) {
            moveOutputs();
            moveInputs();
        } else {
            moveInputs();
            moveOutputs();
        }
    }
    pipeline->nodeCapacity = capacity;
    QfPipelineRelink(pipeline);
}

int32_t QfPipelineBlockMakeRoom(QfPipeline* pipeline, int32_t count) {
    // The capacity is the larger of the module's largest node count and count: with a largest
    // count of 64, count 70 gives 70 and count 3 gives 64. The result is 0 only when resizing
    // fails.
    int32_t capacity = QfPipelineModuleData()->maxNodeCount;
    if (capacity < count) capacity = count;
    const size_t bytes = QfPipelineLayoutBytes(capacity);
    // A block that is already large enough is kept, even when it is larger than needed.
    if (pipeline->blockSize >= bytes) return capacity;
    const uint32_t hint = pipeline->block ? qfPIPELINEBLOCKGROWNHINT : qfPIPELINEBLOCKHINT;
    return QfPipelineBlockResize(pipeline, bytes, hint) ? capacity : 0;
}

void QfPipelineLayOutLocked(QfPipeline* pipeline) {
    QfPipelineClearCompiled(pipeline);
    // When room cannot be made the capacity stays as it was, but the compiled results have already
    // been cleared.
    if (const int32_t capacity = QfPipelineBlockMakeRoom(pipeline, pipeline->nodeCount)) {
        QfPipelineSetCapacity(pipeline, capacity);
    }
}
