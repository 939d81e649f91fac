#pragma once
// graphics/core/pipelines/ holds pipeline nodes, their compiler and execution,
// and the packet heap.
//
// Pipelines: ordered graphs of node instances, each an instance of a named
// node definition. A pipeline is edited while locked (nodes added and
// connected through their outputs), compiled when unlocked, and executed with
// an object as its data only while unlocked.
//
// Every node instance, its input record and its output array live in the
// pipeline's one memory block, which moves whenever it is grown, shrunk or
// laid out again (lock, add, unlock). Pointers into it (a node, its outputs,
// slot tables, private data) are valid only until the next lock, add or
// unlock of that pipeline; keep node indices across those calls.
#include <cstddef>
#include <cstdint>

struct QfPacketHeap;
struct QfPipeline;
struct QfPipelineNode;
struct QfPipelineNodeDefinition;

// A kind of data that flows through a pipeline (positions, normals, ...).
// Nodes name clusters by the address of their definition.
struct QfPipelineClusterDefinition {
    const char* name;
    int32_t defaultStride;  // bytes per element
    int32_t attributes;
};

// What a node body receives.
struct QfPipelineNodeParameters {
    void* data;  // the object the pipeline was executed on
    QfPacketHeap* heap;
};

using QfPipelineNodeBodyFunction = int32_t (*)(QfPipelineNode* node,
                                               const QfPipelineNodeParameters* parameters);
using QfPipelineNodeInitFunction = int32_t (*)(QfPipelineNodeDefinition* definition);
using QfPipelineNodeTermFunction = void (*)(QfPipelineNodeDefinition* definition);
using QfPipelineNodeInstanceInitFunction = int32_t (*)(QfPipelineNode* node, QfPipeline* pipeline);
using QfPipelineNodeInstanceTermFunction = void (*)(QfPipelineNode* node);
using QfPipelineNodeConfigureFunction = int32_t (*)(QfPipelineNode* node, QfPipeline* pipeline);
using QfPipelineNodeSpareFunction = void (*)();

constexpr int32_t qfPIPELINEMAXCLUSTERS = 32;  // clusters of interest per definition
constexpr int32_t qfPIPELINEMAXOUTPUTS = 32;   // outputs per definition
constexpr int32_t qfPIPELINEMAXNODES = 64;     // default largest node count of a pipeline

enum QfPipelineRequirement : int32_t {
    qfPIPELINECLUSTERIGNORED = 0,
    qfPIPELINECLUSTERREQUIRED = 1,
    qfPIPELINECLUSTEROPTIONAL = 2,
};

// State of a cluster as it leaves a node on one output.
enum QfPipelineClusterState : int32_t {
    qfPIPELINECLUSTERPASS = 0,     // passed on as it arrived
    qfPIPELINECLUSTERVALID = 1,    // the node produces it
    qfPIPELINECLUSTERINVALID = 2,  // it does not leave the node
};

struct QfPipelineClusterOfInterest {
    const QfPipelineClusterDefinition* cluster;
    int32_t flags;
    int32_t reserved;
};

struct QfPipelineNodeOutput {
    const char* name;
    const int32_t* states;  // QfPipelineClusterState, one per cluster of interest
    int32_t defaultState;   // for clusters the node does not list
};

// A static record of the module providing the node, or an allocated one.
struct QfPipelineNodeDefinition {
    const char* name;
    QfPipelineNodeBodyFunction body;                  // non-zero on success
    QfPipelineNodeInitFunction init;                  // first user appears; may be null
    QfPipelineNodeTermFunction term;                  // last user gone; may be null
    QfPipelineNodeInstanceInitFunction instanceInit;  // pipeline unlocked; may be null
    QfPipelineNodeInstanceTermFunction instanceTerm;  // pipeline locked or destroyed; may be null
    QfPipelineNodeConfigureFunction configure;        // after every instance init; may be null
    QfPipelineNodeSpareFunction spare;                // not called by the core
    int32_t clusterCount;                             // at most 32
    const QfPipelineClusterOfInterest* clusters;
    const int32_t* requirements;  // QfPipelineRequirement, one per cluster of interest
    int32_t outputCount;          // at most 32
    const QfPipelineNodeOutput* outputs;
    int32_t privateDataSize;
    int32_t allocated;  // freed (QfFree) when its last user is removed
    int32_t useCount;   // unlocked node instances using it
};

struct QfPipelineInputRecord {
    int32_t expected;
    int32_t seen;
    int32_t place;  // the node's place in execution order, while unlocking
};

struct QfPipelineNode {
    QfPipelineNodeDefinition* definition;
    int32_t outputCount;
    int32_t* outputs;  // node index per output, -1 when unconnected
    // Filled by the compiler while the pipeline is unlocked (null while locked):
    const QfPipelineClusterDefinition** slotTable;  // per slot, the cluster the node sees there
    uint32_t* routingTable;  // AND of every slot's mask, then per slot the outputs it leaves on
    void* privateData;       // privateDataSize bytes, or null
    int32_t* clusterSlots;   // per cluster of interest its slot, -1 for none
    QfPipelineInputRecord* inputRecord;
    int32_t privateDataSize;
};

// One cluster of a packet.
struct QfPacketCluster {
    uint16_t flags;
    uint16_t stride;
    void* data;
    void* currentData;
    uint32_t elementCount;
    uint32_t attributes;
    uint32_t reserved[2];
};

// Header of a packet; the packet template of a pipeline is one with every
// cluster cleared.
struct QfPacket {
    uint16_t flags;
    uint16_t slotCount;
    QfPipeline* pipeline;
    uint32_t reserved[3];
    QfPacketCluster clusters[1];  // slotCount of them
};

// A cluster the pipeline's first node needs (requirement 1) or may use (2).
struct QfPipelineClusterEntry {
    const QfPipelineClusterDefinition* cluster;
    int32_t requirement;
    int32_t slot;
};

struct QfPipeline {
    int32_t locked;
    int32_t nodeCount;
    QfPipelineNode* nodes;
    int32_t slotCount;
    int32_t executionState;
    QfPacket* packetTemplate;
    int32_t clusterCount;
    QfPipelineClusterEntry* clusters;  // sorted by cluster
    void* block;
    size_t blockSize;
    int32_t entryNode;  // always 0
    int32_t pluginId;   // set by the pipeline's owner
    int32_t pluginValue;
    // Bookkeeping: node places the block's layout holds.
    int32_t nodeCapacity;
};

// Null without memory (0x80000013).
QfPipeline* QfPipelineCreate();
// Removes every node instance (terms as for a lock, allocated definitions
// freed with their last user) and frees the block and the record. Null is
// accepted.
void QfPipelineDestroy(QfPipeline* pipeline);
// Locks for editing: drops the compiled layout and every node's
// initialisation. A locked pipeline is returned as it is. Null for a null
// pipeline (0x80000016), or without memory for room for the largest node
// count (0x80000013; the pipeline is left as it was).
QfPipeline* QfPipelineLock(QfPipeline* pipeline);
// Appends one node per definition up to the terminating null, each connected
// through its first output to the next one added. firstIndex (may be null)
// receives the index of the first new node. Errors: null pipeline
// 0x80000016, not locked core 52, too many nodes core 42, a definition with
// more than 32 (or a negative count of) outputs core 41, more than 32 (or a
// negative count of) clusters of interest core 40, as many outputs as the
// largest node count core 42, no memory 0x80000013; a failure removes the
// nodes this call added.
QfPipeline* QfPipelineAddNodes(QfPipeline* pipeline, int32_t* firstIndex, ...);
// The first node after start (or the first of all when start is null) whose
// definition's name equals name; index (may be null) receives its index or -1.
QfPipelineNode* QfPipelineFindNodeByName(QfPipeline* pipeline, const char* name,
                                         const QfPipelineNode* start, int32_t* index);
// Orders and compiles the nodes, then runs the definition inits, the instance
// inits and configures (each last node first). Errors: null pipeline or an
// output naming no node 0x80000016, not locked core 52, the entry node has an
// input core 36, another node has none core 34, a cycle core 28, the compiler's
// core 29 to 32, no memory 0x80000013. A failure leaves it locked.
QfPipeline* QfPipelineUnlock(QfPipeline* pipeline);
// Runs the entry node's body on data. Null when the body answers 0 (or is
// null), during another execution, or (with 0x80000016) for a null or
// locked pipeline; a pipeline without nodes succeeds. resetHeap: re-initialise the packet heap first when it was used.
QfPipeline* QfPipelineExecute(QfPipeline* pipeline, void* data, int32_t resetHeap);

// Scratch area of the compilation under way: n bytes (rounded up to 8) from
// its top or bottom; null with 0x80000013 when the two ends would cross, n is
// negative, or no compilation is under way.
void* QfPipelineScratchAllocTop(int32_t n);
void* QfPipelineScratchAllocBottom(int32_t n);

// The pipeline settings record of the pipeline module.
struct QfPipelineSettings {
    int32_t values[11];
};
// While the engine is started, copies the module's settings into record.
// Before that only the module's own record may be passed: it is filled with
// the defaults; any other gets 0x80000018. Null: 0x80000016.
QfPipelineSettings* QfPipelineSettingsFill(QfPipelineSettings* record);
