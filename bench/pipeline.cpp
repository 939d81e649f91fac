// Executing pipelines per object. A four-node pipeline whose nodes hand the
// object on run on 100,000 packets taken from a freelist, against calling
// the four bodies directly; an immediate-mode batch of 10,000 vertices goes
// through transform, an indexed render and end, against handing the same
// records to the driver's two nodes directly. Neither may touch the heap per
// packet or per batch: the engine's memory functions count every call during
// the timed loops.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "graphics/core/driver/driver.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/immediate/im3d.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/pipelines/pipeline.h"
#include "tests/support/driver/test_driver.h"
#include "tests/support/driver/test_driver_im3d.h"

namespace {

// Counts every call through the memory functions below. Each benchmark compares the count before
// and after its timed loop.
int64_t heapCalls = 0;
void* Allocate(size_t size, uint32_t) { ++heapCalls; return std::malloc(size); }
// Freeing null is not counted as a heap call.
void Free(void* block) { if (block) ++heapCalls; std::free(block); }
void* Reallocate(void* block, size_t size, uint32_t) { ++heapCalls; return std::realloc(block, size); }
void* ZeroAllocate(size_t count, size_t size, uint32_t) { ++heapCalls; return std::calloc(count, size); }
// Passed to QfEngineInit, so the engine's heap calls go through these counters.
const QfMemoryFunctions countingFunctions = {Allocate, Free, Reallocate, ZeroAllocate};

// Each benchmark builds its own engine. The test driver is reset first, so its counters, such as
// the submitCalls checked later, start from that benchmark.
struct Engine {
    Engine() {
        QfTestDriverReset();
        QfEngineInit(&countingFunctions, 0, 0);
        QfEngineOpen(&window);
        QfEngineStart();
    }
    // Teardown runs in the reverse order of start-up.
    ~Engine() {
        QfEngineStop();
        QfEngineClose();
        QfEngineTerm();
    }
    int window = 1;
};

constexpr int32_t packetCount = 100000;
// A run's visits must equal iterations × packetCount × nodeCount. For example, 3 iterations give
// 1,200,000.
constexpr int32_t nodeCount = 4;

// 4 + 4 + 14 × 4 = 64 bytes per freelist entry.
struct Packet {
    uint32_t visits;
    uint32_t checksum;
    float data[14];
};

// Each node remembers its pipeline at instance init, works on the packet
// and hands it on through its first output.
int32_t RememberPipeline(QfPipelineNode* node, QfPipeline* pipeline) {
    *static_cast<QfPipeline**>(node->privateData) = pipeline;
    return 1;
}

// visits is incremented before it indexes data, so the first visit reads data[1]. The loops zero
// data, so each visit multiplies checksum by 31. Packet i = 2 ends at 2 × 31^4 = 1,847,042,
// wrapping mod 2^32 for large i.
int32_t Work(Packet* packet) {
    ++packet->visits;
    packet->checksum = packet->checksum * 31 + static_cast<uint32_t>(packet->data[packet->visits % 14]);
    return 1;
}

// Each body calls the next node's body itself, so one QfPipelineExecute runs the whole chain by
// nested calls. The last node, made with no outputs, ends it, as does a negative output index.
int32_t HandOnBody(QfPipelineNode* node, const QfPipelineNodeParameters* parameters) {
    Work(static_cast<Packet*>(parameters->data));
    if (node->outputCount == 0 || node->outputs[0] < 0) return 1;
    QfPipeline* pipeline = *static_cast<QfPipeline**>(node->privateData);
    QfPipelineNode* next = &pipeline->nodes[node->outputs[0]];
    return next->definition->body(next, parameters);
}

const QfPipelineNodeOutput passAll = {"out", nullptr, qfPIPELINECLUSTERPASS};
// Nodes are made with either one pass-all output or none. privateData is sized for the one
// pipeline pointer that RememberPipeline stores.
QfPipelineNodeDefinition MakeNode(const char* name, int32_t outputs) {
    return QfPipelineNodeDefinition{name, HandOnBody, nullptr, nullptr, RememberPipeline, nullptr,
                                    nullptr, nullptr, 0, nullptr, nullptr, outputs,
                                    outputs ? &passAll : nullptr, sizeof(QfPipeline*), 0, 0};
}

QfFreeList* PacketFreeList() {
    // Every entry is the size of one Packet.
    return QfFreeListCreate(sizeof(Packet), 1024, 16, qfMEMHINTGLOBAL);
}

void PipelineFourNodes(benchmark::State& state) {
    Engine engine;
    QfPipelineNodeDefinition first = MakeNode("first", 1), second = MakeNode("second", 1),
                             third = MakeNode("third", 1), last = MakeNode("last", 0);
    QfPipeline* pipeline = QfPipelineCreate();
    QfPipelineLock(pipeline);
    // The nodes join in the listed order, so first hands on to second, then third, then last.
    QfPipelineAddNodes(pipeline, nullptr, &first, &second, &third, &last, nullptr);
    if (!QfPipelineUnlock(pipeline)) state.SkipWithError("pipeline does not unlock");
    QfFreeList* packets = PacketFreeList();
    void* resident = QfFreeListEntryAlloc(packets, qfMEMHINTOBJECT);  // keeps the block
    uint32_t visits = 0;
    // Taken after set-up, so creating the pipeline and the freelist is not counted against the
    // loop.
    const int64_t before = heapCalls;
    for (auto _ : state) {
        for (int32_t i = 0; i < packetCount; ++i) {
            auto* packet = static_cast<Packet*>(QfFreeListEntryAlloc(packets, qfMEMHINTOBJECT));
            *packet = Packet{0, static_cast<uint32_t>(i), {}};
            // One call visits all four nodes, which adds 4 to visits.
            QfPipelineExecute(pipeline, packet, 1);
            visits += packet->visits;
            QfFreeListEntryFree(packets, packet);
        }
    }
    // Checked after the loop ends; any heap call during timing marks the result as an error.
    if (heapCalls != before) state.SkipWithError("the heap was used per packet");
    if (visits != static_cast<uint64_t>(state.iterations()) * packetCount * nodeCount) {
        state.SkipWithError("a node was skipped");
    }
    state.SetItemsProcessed(state.iterations() * packetCount);
    // The held entry is freed only after the heap check.
    QfFreeListEntryFree(packets, resident);
    QfFreeListDestroy(packets);
    QfPipelineDestroy(pipeline);
}

// Baseline: the four bodies' work called directly on the same packets.
void DirectFourBodies(benchmark::State& state) {
    Engine engine;
    QfFreeList* packets = PacketFreeList();
    void* resident = QfFreeListEntryAlloc(packets, qfMEMHINTOBJECT);
    uint32_t visits = 0;
    const int64_t before = heapCalls;
    for (auto _ : state) {
        for (int32_t i = 0; i < packetCount; ++i) {
            auto* packet = static_cast<Packet*>(QfFreeListEntryAlloc(packets, qfMEMHINTOBJECT));
            *packet = Packet{0, static_cast<uint32_t>(i), {}};
            for (int32_t n = 0; n < nodeCount; ++n) Work(packet);
            // DoNotOptimize keeps the direct calls' work from being folded away.
            benchmark::DoNotOptimize(packet);
            visits += packet->visits;
            QfFreeListEntryFree(packets, packet);
        }
    }
    if (heapCalls != before) state.SkipWithError("the heap was used per packet");
    state.SetItemsProcessed(state.iterations() * packetCount);
    QfFreeListEntryFree(packets, resident);
    QfFreeListDestroy(packets);
}

constexpr int32_t batchVertices = 10000;

// The indices take three per window i, i + 1, i + 2 for i from 0 to 9,997: 9,998 triangles and
// 29,994 indices. The largest index, 9,999, fits in uint16_t.
struct Batch {
    std::vector<QfIm3DVertex> vertices;
    std::vector<uint16_t> indices;
    QfMatrix matrix{};
    Batch() {
        for (int32_t i = 0; i < batchVertices; ++i) {
            const float f = static_cast<float>(i);
            vertices.push_back({f, f * 0.5f, -f, 0, 1, 0, 0xFFFFFFFFu, f / batchVertices, 0});
        }
        for (int32_t i = 0; i + 2 < batchVertices; ++i) {
            indices.push_back(static_cast<uint16_t>(i));
            indices.push_back(static_cast<uint16_t>(i + 1));
            indices.push_back(static_cast<uint16_t>(i + 2));
        }
        // The matrix keeps identity axes and translates by (1, 2, 3).
        matrix.right = {1, 0, 0};
        matrix.up = {0, 1, 0};
        matrix.at = {0, 0, 1};
        matrix.pos = {1, 2, 3};
    }
};

void Im3DTransformRenderEnd(benchmark::State& state) {
    Engine engine;
    Batch batch;
    QfTestDriverIm3D().record = false;
    const auto indexCount = static_cast<int32_t>(batch.indices.size());
    // Taken after the batch is built, so only the immediate-mode calls are counted.
    const int64_t before = heapCalls;
    for (auto _ : state) {
        QfIm3DTransform(batch.vertices.data(), batchVertices, &batch.matrix, 0);
        QfIm3DRenderIndexedPrimitive(qfIM3DPRIMTRILIST, batch.indices.data(), indexCount);
        QfIm3DEnd();
    }
    if (heapCalls != before) state.SkipWithError("the heap was used per batch");
    // Each batch must produce exactly one submit, so the count has to match the iterations.
    if (QfTestDriverIm3D().submitCalls != state.iterations()) state.SkipWithError("a batch was not drawn");
    state.SetItemsProcessed(state.iterations() * batchVertices);
}

// The same without indices: what the pipelines themselves cost per batch.
void Im3DTransformRenderEndUnindexed(benchmark::State& state) {
    Engine engine;
    Batch batch;
    QfTestDriverIm3D().record = false;
    const int64_t before = heapCalls;
    for (auto _ : state) {
        QfIm3DTransform(batch.vertices.data(), batchVertices, &batch.matrix, 0);
        QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST);
        QfIm3DEnd();
    }
    if (heapCalls != before) state.SkipWithError("the heap was used per batch");
    state.SetItemsProcessed(state.iterations() * batchVertices);
}

// Baseline: the same records handed to the driver's two nodes directly.
void Im3DNodesDirect(benchmark::State& state) {
    Engine engine;
    Batch batch;
    QfTestDriverIm3D().record = false;
    // The two node bodies are called directly, with parameters built by hand and an empty node.
    // This baseline has no heap check.
    QfPipelineNodeDefinition* instance = QfD3D9Im3DInstanceNodeGet();
    QfPipelineNodeDefinition* submit = QfD3D9Im3DSubmitNodeGet();
    QfPipelineNode node{};
    const auto indexCount = static_cast<int32_t>(batch.indices.size());
    for (auto _ : state) {
        // The record is rebuilt in every iteration, as a pipeline run would rebuild it.
        QfIm3DBatch record{batchVertices, batch.vertices.data(), sizeof(QfIm3DVertex), 0x18,
                           &batch.matrix};
        QfIm3DRender render{nullptr, qfIM3DPRIMTRILIST, batch.indices.data(), indexCount};
        const QfPipelineNodeParameters kept{&record, nullptr};
        const QfPipelineNodeParameters drawn{&render, nullptr};
        instance->body(&node, &kept);
        submit->body(&node, &drawn);
        benchmark::DoNotOptimize(record);
    }
    state.SetItemsProcessed(state.iterations() * batchVertices);
}

}  // namespace

// Each baseline is registered before what it is compared with. The packet benchmarks report
// milliseconds because one iteration runs 100,000 packets.
BENCHMARK(DirectFourBodies)->Unit(benchmark::kMillisecond);
BENCHMARK(PipelineFourNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(Im3DNodesDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(Im3DTransformRenderEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(Im3DTransformRenderEndUnindexed)->Unit(benchmark::kMicrosecond);
