/*
 * Tests the life of a pipeline: create, lock for editing, add and wire nodes, unlock to check,
 * order and compile the graph and run the node hooks, execute, and destroy, along with the
 * pipeline module's settings, open guard and packet heap. Build returns a locked pipeline whose
 * nodes are already chained; unlocking runs each node's init, instance init and configure hooks,
 * while locking or destroying an unlocked pipeline runs instance term and term. NodeLog records
 * every hook call as a string such as "init a" and can make named hooks fail, so the tests compare
 * exact call sequences. QfCountingAllocator counts allocations and live blocks, records block
 * hints and can fail a chosen allocation, which the leak and failure sweeps rely on.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "graphics/core/pipelines/packet_heap.h"
#include "graphics/core/pipelines/pipeline.h"
#include "graphics/core/pipelines/pipeline_module.h"
#include "tests/graphics/core/pipeline_test_nodes.h"

namespace {

using qftest::NodeLog;
using qftest::PassNode;
using qftest::TestNode;
using Strings = std::vector<std::string>;

class PipelineTest : public qftest::CountedEngine {};

// True when the whole range from pointer to pointer + bytes lies inside the pipeline's block.
bool InsideBlock(const QfPipeline* pipeline, const void* pointer, size_t bytes) {
    const auto* base = static_cast<const uint8_t*>(pipeline->block);
    const auto* p = static_cast<const uint8_t*>(pointer);
    return p >= base && p + bytes <= base + pipeline->blockSize;
}

// Names in current index order, which shows how unlock reordered the nodes.
std::vector<std::string> Names(const QfPipeline* pipeline) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < pipeline->nodeCount; ++i) names.push_back(pipeline->nodes[i].definition->name);
    return names;
}

TEST_F(PipelineTest, NewPipelineIsUnlockedAndEmpty) {
    QfPipeline* pipeline = QfPipelineCreate();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->locked, 0);
    EXPECT_EQ(pipeline->nodeCount, 0);
    // A new pipeline has no block until it is first locked.
    EXPECT_EQ(pipeline->block, nullptr);
    // Nothing to run is no failure.
    EXPECT_EQ(QfPipelineExecute(pipeline, nullptr, 1), pipeline);
    QfPipelineDestroy(pipeline);
    // A null pipeline is accepted and ignored.
    QfPipelineDestroy(nullptr);
}

TEST_F(PipelineTest, OneNodeInitialisesOnceAndTermsAtDestroy) {
    TestNode a("a", {}, {}, {});
    QfPipeline* pipeline = Build(&a);
    EXPECT_EQ(pipeline->locked, 1);
    // Building and adding nodes runs no hooks; they wait for unlock.
    EXPECT_TRUE(NodeLog::calls.empty());
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    EXPECT_EQ(pipeline->locked, 0);
    // Init then instance init for each node, and configure once every node has been initialised.
    EXPECT_EQ(NodeLog::calls, (Strings{"init a", "iinit a", "configure a"}));
    EXPECT_EQ(a.definition.useCount, 1);
    NodeLog::calls.clear();
    QfPipelineDestroy(pipeline);
    // Destroying an unlocked pipeline reverses that: instance term before term, and useCount back
    // to 0.
    EXPECT_EQ(NodeLog::calls, (Strings{"iterm a", "term a"}));
    EXPECT_EQ(a.definition.useCount, 0);
}

TEST_F(PipelineTest, RepeatedLockAndUnlockBalanceEveryHook) {
    // a has one output, which Build chains to b.
    TestNode a("a", {}, {}, {{{}, 0}}), b("b", {}, {}, {});
    QfPipeline* pipeline = Build(&a, &b);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
        EXPECT_EQ(QfPipelineUnlock(pipeline), nullptr);  // already unlocked
        // The refused unlock leaves an error record for the core plugin.
        EXPECT_TRUE(ErrorIs(qfPLUGINCORE, qfERRPIPELINENOTLOCKED));
        ASSERT_EQ(QfPipelineLock(pipeline), pipeline);
        // Locking an already locked pipeline returns it unchanged and runs no hooks.
        EXPECT_EQ(QfPipelineLock(pipeline), pipeline);  // a locked one as it is
    }
    for (const char* name : {"a", "b"}) {
        const std::string n(name);
        // Three rounds, each one unlock and one lock, give three of every hook per node.
        EXPECT_EQ(NodeLog::Count("init " + n), 3);
        EXPECT_EQ(NodeLog::Count("iinit " + n), 3);
        EXPECT_EQ(NodeLog::Count("configure " + n), 3);
        EXPECT_EQ(NodeLog::Count("iterm " + n), 3);
        EXPECT_EQ(NodeLog::Count("term " + n), 3);
    }
    // Inits and configures run from the last node to the first.
    EXPECT_EQ(Strings(NodeLog::calls.begin(), NodeLog::calls.begin() + 6),
              (Strings{"init b", "iinit b", "init a", "iinit a", "configure b", "configure a"}));
    QfPipelineDestroy(pipeline);  // locked: nothing to term
    EXPECT_EQ(NodeLog::Count("iterm a"), 3);
    // useCount ends at 0 because the last lock already termed every node.
    EXPECT_EQ(a.definition.useCount, 0);
}

TEST_F(PipelineTest, DefinitionsCountUsersAcrossPipelines) {
    TestNode a("a", {}, {}, {});
    QfPipeline* first = Build(&a);
    QfPipeline* second = Build(&a);
    ASSERT_EQ(QfPipelineUnlock(first), first);
    ASSERT_EQ(QfPipelineUnlock(second), second);
    EXPECT_EQ(a.definition.useCount, 2);
    // init runs once per definition, when its first user appears; instance init runs once per
    // pipeline.
    EXPECT_EQ(NodeLog::Count("init a"), 1);
    EXPECT_EQ(NodeLog::Count("iinit a"), 2);
    QfPipelineDestroy(first);
    // term waits for the last pipeline that uses the definition.
    EXPECT_EQ(NodeLog::Count("term a"), 0);
    QfPipelineDestroy(second);
    EXPECT_EQ(NodeLog::Count("term a"), 1);
}

TEST_F(PipelineTest, AddNodesChainsTheNewNodesAndReportsTheFirstIndex) {
    // a has two outputs, b one and c none.
    TestNode a = PassNode("a", 2), b = PassNode("b"), c("c", {}, {}, {});
    QfPipeline* pipeline = Build(&a);
    int32_t first = -7;
    // The call adds b, c and a as nodes 1 to 3 and writes the first new index into first.
    ASSERT_EQ(QfPipelineAddNodes(pipeline, &first, &b.definition, &c.definition, &a.definition, nullptr), pipeline);
    EXPECT_EQ(first, 1);
    ASSERT_EQ(pipeline->nodeCount, 4);
    // Chaining links only nodes from the same call, each one's output 0 to the next.
    EXPECT_EQ(pipeline->nodes[0].outputs[0], -1);  // earlier nodes stay unconnected
    EXPECT_EQ(pipeline->nodes[1].outputs[0], 2);
    EXPECT_EQ(pipeline->nodes[2].outputCount, 0);  // c has no output: the chain stops there
    EXPECT_EQ(pipeline->nodes[3].outputCount, 2);
    EXPECT_EQ(pipeline->nodes[3].outputs[0], -1);
    EXPECT_EQ(pipeline->nodes[3].outputs[1], -1);
    // The last block hint recorded is still the one lock gave its editing block, the same value
    // BlockHintsAndSizes expects.
    EXPECT_EQ(QfCountingAllocator::hints[QfCountingAllocator::hints.size() - 1], 0x1030409u);
    // Nothing added: the index the next node would have.
    ASSERT_EQ(QfPipelineAddNodes(pipeline, &first, nullptr), pipeline);
    EXPECT_EQ(first, 4);
    QfPipelineDestroy(pipeline);
}

TEST_F(PipelineTest, AddNodesRefusalsRemoveOnlyThatCallsNodes) {
    TestNode good = PassNode("good");
    // 33 outputs here and 33 clusters below are both counts the checks refuse.
    TestNode manyOutputs = PassNode("outputs", 33);
    TestNode negativeOutputs = PassNode("negative");
    std::vector<const QfPipelineClusterDefinition*> interest(33, qftest::A);
    TestNode manyClusters("clusters", interest, std::vector<int32_t>(33, 0), {});
    struct Case {
        QfPipelineNodeDefinition* definition;
        uint32_t code;
    };
    const Case cases[] = {
        {&manyOutputs.definition, qfERRNODEOUTPUTS},
        {&negativeOutputs.definition, qfERRNODEOUTPUTS},
        {&manyClusters.definition, qfERRNODECLUSTERS},
    };
    // Set after the case table is built; the table holds only the pointer, so the case still sees
    // -1.
    negativeOutputs.definition.outputCount = -1;
    QfPipeline* pipeline = Build(&good);
    for (const Case& c : cases) {
        // Each call adds two good nodes, the bad one and one more; the refusal removes all of that
        // call's nodes, leaving the single node from Build.
        EXPECT_EQ(QfPipelineAddNodes(pipeline, nullptr, &good.definition, &good.definition,
                                     c.definition, &good.definition, nullptr), nullptr);
        EXPECT_TRUE(ErrorIs(qfPLUGINCORE, c.code)) << c.definition->name;
        ASSERT_EQ(pipeline->nodeCount, 1) << c.definition->name;
        EXPECT_EQ(pipeline->nodes[0].definition, &good.definition);
    }
    // As many outputs as the largest node count.
    QfPipelineModuleData()->maxNodeCount = 3;
    TestNode three = PassNode("three", 3);
    EXPECT_EQ(QfPipelineAddNodes(pipeline, nullptr, &three.definition, nullptr), nullptr);
    EXPECT_TRUE(ErrorIs(qfPLUGINCORE, qfERRPIPELINENODES));
    QfPipelineModuleData()->maxNodeCount = qfPIPELINEMAXNODES;

    // A null pipeline is an argument error, not a core one.
    EXPECT_EQ(QfPipelineAddNodes(nullptr, nullptr, &good.definition, nullptr), nullptr);
    EXPECT_TRUE(ErrorIs(0, qfERRBADARGUMENT));
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    // Once unlocked, the pipeline takes no new nodes.
    EXPECT_EQ(QfPipelineAddNodes(pipeline, nullptr, &good.definition, nullptr), nullptr);
    EXPECT_TRUE(ErrorIs(qfPLUGINCORE, qfERRPIPELINENOTLOCKED));
    EXPECT_EQ(pipeline->nodeCount, 1);
    QfPipelineDestroy(pipeline);
}

TEST_F(PipelineTest, SixtyFifthNodeIsRefusedAndEarlierNodesStay) {
    std::vector<TestNode> nodes;
    // Reserved so the definitions never move while pipelines hold pointers to them.
    nodes.reserve(65);
    for (int i = 0; i < 65; ++i) nodes.push_back(PassNode(std::string("n").append(std::to_string(i))));
    QfPipeline* pipeline = QfPipelineCreate();
    ASSERT_EQ(QfPipelineLock(pipeline), pipeline);
    const size_t blockSize = pipeline->blockSize;
    int32_t index = 0;
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(QfPipelineAddNodes(pipeline, &index, &nodes[i].definition, nullptr), pipeline);
        EXPECT_EQ(index, i);
        // Chains each new node behind the previous one by hand, since every call adds a single
        // node.
        if (i > 0) pipeline->nodes[i - 1].outputs[0] = i;
    }
    EXPECT_EQ(pipeline->blockSize, blockSize);  // room for 64 was made at lock
    EXPECT_EQ(QfPipelineAddNodes(pipeline, &index, &nodes[64].definition, nullptr), nullptr);
    EXPECT_TRUE(ErrorIs(qfPLUGINCORE, qfERRPIPELINENODES));
    ASSERT_EQ(pipeline->nodeCount, 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(pipeline->nodes[i].definition, &nodes[i].definition);
    // The full chain compiles and executes.
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    // The unlocked 64-node chain runs with null data.
    EXPECT_EQ(QfPipelineExecute(pipeline, nullptr, 0), pipeline);
    QfPipelineDestroy(pipeline);

    // Sixty-five in one call: none of them stays.
    pipeline = QfPipelineCreate();
    QfPipelineLock(pipeline);
    std::vector<QfPipelineNodeDefinition*> list;
    EXPECT_EQ(QfPipelineAddNodes(pipeline, nullptr, &nodes[0].definition, nullptr), pipeline);
    QfPipeline* refused = nullptr;
    {
        // 64 more definitions after the first: the 65th node overall is refused.
        std::vector<QfPipelineNodeDefinition*> d;
        for (int i = 1; i < 65; ++i) d.push_back(&nodes[i].definition);
        refused = QfPipelineAddNodes(pipeline, nullptr, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9],
            d[10], d[11], d[12], d[13], d[14], d[15], d[16], d[17], d[18], d[19], d[20], d[21], d[22], d[23],
            d[24], d[25], d[26], d[27], d[28], d[29], d[30], d[31], d[32], d[33], d[34], d[35], d[36], d[37],
            d[38], d[39], d[40], d[41], d[42], d[43], d[44], d[45], d[46], d[47], d[48], d[49], d[50], d[51],
            d[52], d[53], d[54], d[55], d[56], d[57], d[58], d[59], d[60], d[61], d[62], d[63], nullptr);
    }
    // The whole call fails and its 64 nodes are removed, leaving only the first.
    EXPECT_EQ(refused, nullptr);
    EXPECT_TRUE(ErrorIs(qfPLUGINCORE, qfERRPIPELINENODES));
    EXPECT_EQ(pipeline->nodeCount, 1);
    QfPipelineDestroy(pipeline);
}

// Between the compact and the editing layout the input records and output
// arrays of many nodes move over each other's old places.
TEST_F(PipelineTest, LongChainKeepsItsConnectionsThroughLockAndUnlock) {
    // Counts from 2 up to 63, one below the 64-node limit.
    for (int32_t count : {2, 21, 40, 63}) {
        std::vector<TestNode> nodes;
        nodes.reserve(static_cast<size_t>(count));
        QfPipeline* pipeline = QfPipelineCreate();
        ASSERT_EQ(QfPipelineLock(pipeline), pipeline);
        for (int32_t i = 0; i < count; ++i) {
            // Two outputs each; only the second is wired, so output 0 must stay -1 through every
            // round.
            nodes.push_back(PassNode(std::string("n").append(std::to_string(i)), 2));
            ASSERT_EQ(QfPipelineAddNodes(pipeline, nullptr, &nodes.back().definition, nullptr), pipeline);
            if (i > 0) pipeline->nodes[i - 1].outputs[1] = i;  // the second output this time
        }
        // Two round trips, so the layout is rebuilt in both directions twice.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline) << count;
            ASSERT_EQ(QfPipelineLock(pipeline), pipeline) << count;
            for (int32_t i = 0; i < count; ++i) {
                const QfPipelineNode& node = pipeline->nodes[i];
                EXPECT_EQ(node.definition, &nodes[static_cast<size_t>(i)].definition) << count << " " << i;
                EXPECT_EQ(node.outputs[0], -1) << count << " " << i;
                EXPECT_EQ(node.outputs[1], i + 1 < count ? i + 1 : -1) << count << " " << i;
                // Every node but the entry has exactly one input.
                EXPECT_EQ(node.inputRecord->expected, i > 0 ? 1 : 0) << count << " " << i;
            }
        }
        QfPipelineDestroy(pipeline);
    }
}

TEST_F(PipelineTest, FindNodeByNameSearchesAfterTheStartNode) {
    TestNode a = PassNode("a"), b = PassNode("b");
    // Nodes 0 to 3 are a, b, a, b.
    QfPipeline* pipeline = Build(&a, &b, &a, &b);
    int32_t index = 99;
    // A null start searches from node 0.
    QfPipelineNode* node = QfPipelineFindNodeByName(pipeline, "b", nullptr, &index);
    EXPECT_EQ(node, &pipeline->nodes[1]);
    EXPECT_EQ(index, 1);
    // Passing the node found last continues the search after it.
    node = QfPipelineFindNodeByName(pipeline, "b", node, &index);
    EXPECT_EQ(node, &pipeline->nodes[3]);
    EXPECT_EQ(index, 3);
    // Nothing after node 3: null, and the index becomes -1.
    EXPECT_EQ(QfPipelineFindNodeByName(pipeline, "b", node, &index), nullptr);
    EXPECT_EQ(index, -1);
    index = 99;
    EXPECT_EQ(QfPipelineFindNodeByName(pipeline, "missing", nullptr, &index), nullptr);
    EXPECT_EQ(index, -1);
    index = 99;
    // A null name finds nothing.
    EXPECT_EQ(QfPipelineFindNodeByName(pipeline, nullptr, nullptr, &index), nullptr);
    EXPECT_EQ(index, -1);
    QfPipelineDestroy(pipeline);
}

// Connections made by hand: {from, output, to}.
struct Link {
    // One connection set by hand, applied after Build's chain.
    int32_t from, output, to;
};

TEST_F(PipelineTest, UnlockRefusesBadGraphsAndStaysLocked) {
    TestNode one = PassNode("one"), two = PassNode("two", 2);
    struct Case {
        const char* what;
        std::vector<Link> links;
        int32_t pluginId;
        uint32_t code;
    };
    // With nodes 0, 1, 2 chained: cutting 0's output leaves node 1 with no input; 1 -> 0 feeds the
    // entry; 1 <-> 2 and 1 -> 1 are cycles; outputs of 3 or -2 name no node and are argument
    // errors.
    const Case cases[] = {
        {"second node unreachable", {{0, 0, -1}}, qfPLUGINCORE, qfERRNODENOINPUT},
        {"entry node with an input", {{1, 0, 0}}, qfPLUGINCORE, qfERRENTRYNODEINPUT},
        {"cycle after the entry", {{1, 0, 2}, {2, 0, 1}}, qfPLUGINCORE, qfERRPIPELINECYCLE},
        {"self loop", {{1, 1, 1}}, qfPLUGINCORE, qfERRPIPELINECYCLE},
        {"output beyond the nodes", {{2, 0, 3}}, 0, qfERRBADARGUMENT},
        {"output below -1", {{2, 0, -2}}, 0, qfERRBADARGUMENT},
    };
    for (const Case& c : cases) {
        NodeLog::calls.clear();
        // one -> two -> one, then the case's changes.
        QfPipeline* pipeline = Build(&one, &two, &one);
        for (const Link& link : c.links) pipeline->nodes[link.from].outputs[link.output] = link.to;
        EXPECT_EQ(QfPipelineUnlock(pipeline), nullptr) << c.what;
        EXPECT_TRUE(ErrorIs(c.pluginId, c.code)) << c.what;
        EXPECT_EQ(pipeline->locked, 1) << c.what;
        // No hook runs for a refused graph.
        EXPECT_TRUE(NodeLog::calls.empty()) << c.what;
        // Still editable: the plain chain compiles.
        QfPipelineNode* node = pipeline->nodes;
        // Restores the plain chain 0 -> 1 -> 2 and clears every link a case may have set.
        node[0].outputs[0] = 1;
        node[1].outputs[0] = 2;
        node[1].outputs[1] = -1;
        node[2].outputs[0] = -1;
        // The same pipeline unlocks once its graph is fixed.
        EXPECT_EQ(QfPipelineUnlock(pipeline), pipeline) << c.what;
        QfPipelineDestroy(pipeline);
    }
}

TEST_F(PipelineTest, UnlockOrdersNodesDepthFirstAndRenumbersOutputs) {
    TestNode entry = PassNode("entry", 2), x = PassNode("x"), y = PassNode("y"), z("z", {}, {}, {});
    // Added as entry, z, y, x; wired entry -> x -> z and entry -> y -> z.
    QfPipeline* pipeline = Build(&entry);
    ASSERT_EQ(QfPipelineAddNodes(pipeline, nullptr, &z.definition, nullptr), pipeline);
    ASSERT_EQ(QfPipelineAddNodes(pipeline, nullptr, &y.definition, nullptr), pipeline);
    ASSERT_EQ(QfPipelineAddNodes(pipeline, nullptr, &x.definition, nullptr), pipeline);
    QfPipelineNode* node = pipeline->nodes;
    // entry's outputs go to x (3) and y (2); x and y both go to z (1).
    node[0].outputs[0] = 3;
    node[0].outputs[1] = 2;
    node[3].outputs[0] = 1;
    node[2].outputs[0] = 1;
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    // x is placed first but z waits for its second input.
    EXPECT_EQ(Names(pipeline), (Strings{"entry", "x", "y", "z"}));
    node = pipeline->nodes;
    // Outputs now use the new indices: x is 1, y is 2, z is 3.
    EXPECT_EQ(node[0].outputs[0], 1);
    EXPECT_EQ(node[0].outputs[1], 2);
    EXPECT_EQ(node[1].outputs[0], 3);
    EXPECT_EQ(node[2].outputs[0], 3);
    // z has two inputs, and seen also reads 2 after ordering.
    EXPECT_EQ(node[3].inputRecord->expected, 2);
    EXPECT_EQ(node[3].inputRecord->seen, 2);
    int32_t index = -1;
    // The name search follows the new order.
    EXPECT_EQ(QfPipelineFindNodeByName(pipeline, "z", nullptr, &index), &node[3]);
    EXPECT_EQ(index, 3);
    // The order survives a lock and another unlock.
    ASSERT_EQ(QfPipelineLock(pipeline), pipeline);
    EXPECT_EQ(Names(pipeline), (Strings{"entry", "x", "y", "z"}));
    EXPECT_EQ(pipeline->nodes[2].outputs[0], 3);
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    EXPECT_EQ(Names(pipeline), (Strings{"entry", "x", "y", "z"}));
    QfPipelineDestroy(pipeline);
}

TEST_F(PipelineTest, FailedHooksUndoTheInitsDoneSoFar) {
    TestNode a = PassNode("a"), b = PassNode("b"), c("c", {}, {}, {});
    struct Case {
        const char* failing;
        Strings calls;
    };
    // When configure a fails, every node is undone last-initialised first, instance term before
    // term; when instance init of b fails, b gets only its term, then c is fully undone; when init
    // b fails, only c is undone.
    const Case cases[] = {
        {"configure a",
         {"init c", "iinit c", "init b", "iinit b", "init a", "iinit a", "configure c",
          "configure b", "configure a", "iterm a", "term a", "iterm b", "term b", "iterm c", "term c"}},
        {"iinit b", {"init c", "iinit c", "init b", "iinit b", "term b", "iterm c", "term c"}},
        {"init b", {"init c", "iinit c", "init b", "iterm c", "term c"}},
    };
    for (const Case& k : cases) {
        NodeLog::Reset();
        // Makes the named hook fail.
        NodeLog::failing = {k.failing};
        QfPipeline* pipeline = Build(&a, &b, &c);
        EXPECT_EQ(QfPipelineUnlock(pipeline), nullptr) << k.failing;
        EXPECT_EQ(NodeLog::calls, k.calls) << k.failing;
        EXPECT_EQ(pipeline->locked, 1);
        // No definition keeps a user after a failed unlock.
        for (const TestNode* node : {&a, &b, &c}) EXPECT_EQ(node->definition.useCount, 0) << k.failing;
        NodeLog::failing.clear();
        // With nothing failing, the same pipeline unlocks.
        EXPECT_EQ(QfPipelineUnlock(pipeline), pipeline) << k.failing;
        QfPipelineDestroy(pipeline);
    }
}

TEST_F(PipelineTest, ExecuteRunsTheEntryBodyOnTheData) {
    TestNode a = PassNode("a"), b("b", {}, {}, {});
    QfPipeline* pipeline = Build(&a, &b);
    int object = 5;
    // A locked pipeline cannot run, and the refusal is an argument error.
    EXPECT_EQ(QfPipelineExecute(pipeline, &object, 1), nullptr);  // locked
    EXPECT_TRUE(ErrorIs(0, qfERRBADARGUMENT));
    EXPECT_EQ(QfPipelineExecute(nullptr, &object, 1), nullptr);
    EXPECT_TRUE(ErrorIs(0, qfERRBADARGUMENT));
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    NodeLog::calls.clear();
    EXPECT_EQ(QfPipelineExecute(pipeline, &object, 1), pipeline);
    // Only the entry node a logs a body call.
    EXPECT_EQ(NodeLog::calls, Strings{"body a"});
    // BodySeen captured the node and data pointer the body was handed.
    EXPECT_EQ(qftest::BodySeen::node, &pipeline->nodes[0]);
    EXPECT_EQ(qftest::BodySeen::data, &object);
    EXPECT_EQ(QfPipelineModuleContext()->pipeline, nullptr);  // cleared afterwards
    NodeLog::failing = {"body a"};
    // A failing entry body makes Execute return null.
    EXPECT_EQ(QfPipelineExecute(pipeline, &object, 0), nullptr);
    QfPipelineDestroy(pipeline);
}

// Globals let NestingBody, whose signature is fixed, reach the pipeline and report the nested
// call's answer.
QfPipeline* nestedPipeline = nullptr;
QfPipeline* nestedAnswer = nullptr;
int32_t NestingBody(QfPipelineNode*, const QfPipelineNodeParameters* parameters) {
    // Tries to run the same pipeline again from inside its own body.
    nestedAnswer = QfPipelineExecute(nestedPipeline, parameters->data, 0);
    return 1;
}

TEST_F(PipelineTest, APipelineCannotExecuteInsideAnExecution) {
    TestNode a("a", {}, {}, {});
    a.definition.body = NestingBody;
    nestedPipeline = Build(&a);
    ASSERT_EQ(QfPipelineUnlock(nestedPipeline), nestedPipeline);
    // Preset to a non-null value so the later null check shows the nested call really answered.
    nestedAnswer = nestedPipeline;
    EXPECT_EQ(QfPipelineExecute(nestedPipeline, nullptr, 0), nestedPipeline);
    // The inner call was refused while the outer one succeeded.
    EXPECT_EQ(nestedAnswer, nullptr);
    QfPipelineDestroy(nestedPipeline);
}

int32_t CheckingInstanceInit(QfPipelineNode* node, QfPipeline* pipeline) {
    // What a node holds on to at instance init must still be right at execution.
    *static_cast<QfPipelineNode**>(node->privateData) = node;
    // Non-zero counts as success; this only fails without a pipeline.
    return pipeline != nullptr;
}
int32_t CheckingBody(QfPipelineNode* node, const QfPipelineNodeParameters*) {
    // Answers 0 when the stored address no longer matches the node, as after the block has moved.
    return *static_cast<QfPipelineNode**>(node->privateData) == node;
}

TEST_F(PipelineTest, NodeDataIsReDerivedAfterEveryMoveOfTheBlock) {
    // b has one output and 24 bytes of private data, which its hooks use.
    TestNode a = PassNode("a"), b("b", {}, {}, {{{}, 0}}, 24);
    b.definition.instanceInit = CheckingInstanceInit;
    b.definition.body = CheckingBody;
    QfPipeline* pipeline = Build(&b);
    // Each round unlocks, checks, runs, relocks and appends one more a, so round r works with r +
    // 1 nodes.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
        ASSERT_EQ(pipeline->nodeCount, round + 1);
        for (int32_t i = 0; i < pipeline->nodeCount; ++i) {
            const QfPipelineNode& node = pipeline->nodes[i];
            EXPECT_TRUE(InsideBlock(pipeline, node.outputs, sizeof(int32_t) * node.outputCount));
            EXPECT_TRUE(InsideBlock(pipeline, node.inputRecord, sizeof(QfPipelineInputRecord)));
            EXPECT_TRUE(InsideBlock(pipeline, node.routingTable, sizeof(uint32_t)));
            if (node.privateDataSize) {
                EXPECT_TRUE(InsideBlock(pipeline, node.privateData, 24));
            }
        }
        EXPECT_TRUE(InsideBlock(pipeline, pipeline->packetTemplate, offsetof(QfPacket, clusters)));
        EXPECT_EQ(pipeline->packetTemplate->pipeline, pipeline);
        // The compiled block is smaller than the editing one.
        EXPECT_LT(pipeline->blockSize, 64 * (sizeof(QfPipelineNode) + sizeof(QfPipelineInputRecord) + 128));
        EXPECT_EQ(QfPipelineExecute(pipeline, nullptr, 0), pipeline);  // b is the entry node
        ASSERT_EQ(QfPipelineLock(pipeline), pipeline);
        ASSERT_EQ(QfPipelineAddNodes(pipeline, nullptr, &a.definition, nullptr), pipeline);
        // Wires the previous last node to the newly added one.
        pipeline->nodes[pipeline->nodeCount - 2].outputs[0] = pipeline->nodeCount - 1;
    }
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    EXPECT_EQ(QfPipelineExecute(pipeline, nullptr, 0), pipeline);
    QfPipelineDestroy(pipeline);
}

TEST_F(PipelineTest, BlockHintsAndSizes) {
    TestNode a("a", {}, {}, {});
    QfPipeline* pipeline = QfPipelineCreate();
    QfCountingAllocator::hints.clear();
    ASSERT_EQ(QfPipelineLock(pipeline), pipeline);
    // Locking allocates one block, with this hint.
    ASSERT_EQ(QfCountingAllocator::hints, std::vector<uint32_t>{0x1030409u});
    // Lock makes room for 64 nodes, each with its input record and 128 more bytes.
    EXPECT_GE(pipeline->blockSize, 64 * (sizeof(QfPipelineNode) + sizeof(QfPipelineInputRecord) + 128));
    ASSERT_EQ(QfPipelineAddNodes(pipeline, nullptr, &a.definition, nullptr), pipeline);
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    QfCountingAllocator::hints.clear();
    ASSERT_EQ(QfPipelineLock(pipeline), pipeline);
    EXPECT_EQ(QfCountingAllocator::hints, std::vector<uint32_t>{0x1040409u});  // grown again
    QfPipelineDestroy(pipeline);
}

// Every allocation of create, lock, add and unlock may fail: each failure
// is reported, leaves a pipeline that can still be used or destroyed, and
// loses nothing.
TEST_F(PipelineTest, AllocationFailureSweepLeavesUsablePipelines) {
    // b takes cluster A and has 16 bytes of private data; a's output marks clusters valid by
    // default.
    TestNode a = PassNode("a"), b("b", {qftest::A}, {1}, {}, 16);
    a.outputs[0].defaultState = qfPIPELINECLUSTERVALID;
    a.Link();
    // A first, unfailed run counts every allocation the sequence makes.
    const int64_t base = QfCountingAllocator::allocations;
    {
        QfPipeline* pipeline = Build(&a, &b);
        ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
        ASSERT_EQ(QfPipelineLock(pipeline), pipeline);
        ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
        QfPipelineDestroy(pipeline);
    }
    const int64_t total = QfCountingAllocator::allocations - base;
    ASSERT_GE(total, 4);
    const int64_t live = QfCountingAllocator::live;
    // Each of those allocations is failed in turn: allocation k of the next run.
    for (int64_t k = 1; k <= total; ++k) {
        NodeLog::calls.clear();
        QfCountingAllocator::failAt = QfCountingAllocator::allocations + k;
        QfPipeline* pipeline = QfPipelineCreate();
        // Short-circuits at the first call that fails.
        bool ok = pipeline && QfPipelineLock(pipeline) &&
                  QfPipelineAddNodes(pipeline, nullptr, &a.definition, &b.definition, nullptr) &&
                  QfPipelineUnlock(pipeline) && QfPipelineLock(pipeline) && QfPipelineUnlock(pipeline);
        EXPECT_FALSE(ok) << "allocation " << k << " did not fail";
        // The failure must be reported as out of memory.
        EXPECT_EQ(TakeRecord().code, qfERRNOMEMORY) << k;
        QfCountingAllocator::failAt = 0;
        if (pipeline) {
            // Whatever state it is in, it can be finished and executed.
            if (pipeline->locked && pipeline->nodeCount == 0) {
                ASSERT_EQ(QfPipelineAddNodes(pipeline, nullptr, &a.definition, &b.definition, nullptr), pipeline);
            }
            if (pipeline->locked) {
                ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline) << k;
            }
            EXPECT_EQ(QfPipelineExecute(pipeline, nullptr, 1), pipeline) << k;
            QfPipelineDestroy(pipeline);
        }
        // No user, unbalanced init or block is left over from the failed run.
        EXPECT_EQ(a.definition.useCount, 0) << k;
        EXPECT_EQ(NodeLog::Count("init a"), NodeLog::Count("term a")) << k;
        EXPECT_EQ(QfCountingAllocator::live, live) << k;
    }
}

TEST_F(PipelineTest, AllocatedDefinitionIsFreedWithItsLastNode) {
    auto* definition = static_cast<QfPipelineNodeDefinition*>(
        QfCountingAllocator::Allocate(sizeof(QfPipelineNodeDefinition), 0));
    TestNode a("shared", {}, {}, {{{}, 0}});
    *definition = a.definition;
    // Marked allocated; the checks below show it is freed when the last pipeline using it goes.
    definition->allocated = 1;
    // Counted after the definition itself was allocated.
    const int64_t live = QfCountingAllocator::live;
    QfPipeline* pipeline = QfPipelineCreate();
    QfPipelineLock(pipeline);
    ASSERT_EQ(QfPipelineAddNodes(pipeline, nullptr, definition, definition, nullptr), pipeline);
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    EXPECT_EQ(definition->useCount, 2);
    ASSERT_EQ(QfPipelineLock(pipeline), pipeline);  // not freed: the nodes still name it
    // Locking termed both nodes, so the count is back to 0 though the nodes remain.
    EXPECT_EQ(definition->useCount, 0);
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    QfPipelineDestroy(pipeline);
    EXPECT_EQ(QfCountingAllocator::live, live - 1);  // the definition went with the block
}

TEST_F(PipelineTest, SettingsAreCopiedWhileStarted) {
    QfPipelineSettings settings{};
    ASSERT_EQ(QfPipelineSettingsFill(&settings), &settings);
    // Expected values of the 11 settings once the engine is started.
    const QfPipelineSettings expected = {{7, 2, 5, 6, 0, 1, 1, 2, -1, 0, -1}};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(settings.values[i], expected.values[i]) << i;
    // The module's node limit is 64, the one the 65-node test runs into.
    EXPECT_EQ(QfPipelineModuleData()->maxNodeCount, 64);
    // A null target is an argument error.
    EXPECT_EQ(QfPipelineSettingsFill(nullptr), nullptr);
    EXPECT_TRUE(ErrorIs(0, qfERRBADARGUMENT));
}

TEST_F(PipelineTest, ModuleRefusesASecondOpen) {
    QfPipelineModule* module = QfPipelineModuleData();
    QfFreeList* freeList = module->freeList;
    // A second open of the running module is refused.
    EXPECT_EQ(QfPipelineModuleOpen(QfEngine, QfPipelineModuleOffset,
                                   static_cast<int32_t>(sizeof(QfPipelineModule))), nullptr);
    EXPECT_EQ(module->freeList, freeList);  // the open module is untouched
    EXPECT_EQ(module->maxNodeCount, 64);
}

TEST_F(PipelineTest, PacketHeapIsOneAlignedFreeBlockBetweenSentinels) {
    const QfPacketHeap* heap = QfPipelineModulePacketHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->size, 4096u);
    const uint8_t* data = QfPacketHeapData(heap);
    // The heap's data starts on a 128-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 128, 0u);
    EXPECT_LE(data + heap->size, static_cast<const uint8_t*>(heap->firstBlock) + heap->size + 139);
    // One table entry, for the single free block, out of room for 32.
    ASSERT_EQ(heap->tableCount, 1);
    EXPECT_EQ(heap->tableCapacity, 32);
    // The free block is 96 bytes short of the heap's size.
    EXPECT_EQ(heap->firstFree->size, 4096u - 96);
    EXPECT_EQ(heap->table[0].block, heap->firstFree);
    EXPECT_EQ(heap->firstFree->tableEntry, &heap->table[0]);
    EXPECT_EQ(heap->dirty, 0);
    // The free block's next lies 32 bytes before the data end, where the closing sentinel sits.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(heap->firstFree->next), data + 4096 - 32);
}

TEST(PipelineSettings, BeforeStartOnlyTheModulesOwnRecordIsFilled) {
    // A plain test, not the fixture: it drives the engine itself from a reset driver.
    QfTestDriverReset();
    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
    int window = 1;
    ASSERT_TRUE(QfEngineOpen(&window));
    QfPipelineSettings settings{};
    // Before start the fill is refused.
    EXPECT_EQ(QfPipelineSettingsFill(&settings), nullptr);
    EXPECT_TRUE(QfEngineStart());  // the error module is open from here on
    QfEngineStop();
    // After stop it is refused again.
    EXPECT_EQ(QfPipelineSettingsFill(&settings), nullptr);
    QfEngineClose();
    QfEngineTerm();
}

}  // namespace
