/*
 * Exercises the pipeline compiler by building small locked pipelines of test nodes, unlocking them
 * and checking the slot, cluster, routing and private-data tables the compile step leaves behind.
 * The fixture's Compile creates and locks a pipeline, adds the given nodes one per call, wires
 * output 0 of each node to the next, applies any extra {from, output, to} links and remembers the
 * pipeline so TearDown destroys it. Keep stores node definitions in a deque so references handed
 * out earlier stay valid while more are added. The last two tests drive the scratch allocator
 * directly: too small an area must fail cleanly, and its two ends must never cross.
 */
#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <cstddef>
#include <memory>
#include <vector>

#include "graphics/core/pipelines/pipeline.h"
#include "graphics/core/pipelines/pipeline_block.h"
#include "graphics/core/pipelines/pipeline_compiler.h"
#include "graphics/core/pipelines/pipeline_module.h"
#include "tests/graphics/core/pipeline_test_nodes.h"

namespace {

using qftest::A;
using qftest::B;
using qftest::C;
using qftest::D;
using qftest::PassNode;
using qftest::TestNode;
// Short names for the cluster states and requirements used in the TestNode tables below; their
// values come from the pipeline headers.
constexpr int32_t pass = qfPIPELINECLUSTERPASS;
constexpr int32_t valid = qfPIPELINECLUSTERVALID;
constexpr int32_t invalid = qfPIPELINECLUSTERINVALID;
constexpr int32_t required = qfPIPELINECLUSTERREQUIRED;
constexpr int32_t optional = qfPIPELINECLUSTEROPTIONAL;

class PipelineCompilerTest : public qftest::CountedEngine {
protected:
    // Unlocks a locked chain of nodes; the caller destroys it.
    QfPipeline* Compile(std::vector<TestNode*> nodes, const std::vector<std::vector<int32_t>>& links = {}) {
        // The pipeline is left locked here; each test unlocks it itself, and TearDown destroys it.
        QfPipeline* pipeline = QfPipelineCreate();
        // Locking comes first because AddNodes refuses an unlocked pipeline.
        QfPipelineLock(pipeline);
        for (TestNode* node : nodes) {
            // Each node is added in its own call, so AddNodes links none of them to the others;
            // the loop below does that instead.
            EXPECT_EQ(QfPipelineAddNodes(pipeline, nullptr, &node->definition, nullptr), pipeline);
        }
        for (size_t i = 0; i + 1 < nodes.size(); ++i) {
            // Nodes with no outputs are skipped, so a chain through such a node simply ends there.
            if (pipeline->nodes[i].outputCount > 0) pipeline->nodes[i].outputs[0] = static_cast<int32_t>(i + 1);
        }
        // {from, output, to} connections beyond the chain.
        for (const std::vector<int32_t>& link : links) pipeline->nodes[link[0]].outputs[link[1]] = link[2];
        // Recorded before returning so the pipeline is still destroyed when a later ASSERT leaves
        // the test early.
        pipelines_.push_back(pipeline);
        return pipeline;
    }
    void TearDown() override {
        // Every pipeline built by Compile goes here, including ones that a failed unlock left
        // locked.
        for (QfPipeline* pipeline : pipelines_) QfPipelineDestroy(pipeline);
        CountedEngine::TearDown();
    }
    // The slot a node sees a cluster in, -1 for none.
    static int32_t SlotOf(const QfPipeline* pipeline, int32_t node,
                          const QfPipelineClusterDefinition* cluster) {
        const QfPipelineNode& n = pipeline->nodes[node];
        // Linear scan of the node's slot table over the pipeline's slotCount; the first slot
        // holding the cluster wins.
        for (int32_t s = 0; s < pipeline->slotCount; ++s) {
            if (n.slotTable[s] == cluster) return s;
        }
        return -1;
    }
    // A deque's emplace_back keeps existing elements in place, so a reference returned by an
    // earlier Keep stays usable.
    TestNode& Keep(const TestNode& node) { return nodes_.emplace_back(node); }
    // The definitions outlive the pipelines, which go at teardown.
    std::deque<TestNode> nodes_;
    std::vector<QfPipeline*> pipelines_;
};

TEST_F(PipelineCompilerTest, OneNodeWithTwoRequiredClustersTakesSlotsZeroAndOne) {
    // B is listed before A and both are required, so the table's sort order can be told apart from
    // the listing order.
    TestNode& node = Keep(TestNode("n", {B, A}, {required, required}, {}));
    QfPipeline* pipeline = Compile({&node});
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    ASSERT_EQ(pipeline->slotCount, 2);
    const int32_t* slots = pipeline->nodes[0].clusterSlots;
    EXPECT_NE(slots[0], slots[1]);
    // Two distinct slots whose sum is below 2 can only be 0 and 1.
    EXPECT_LT(slots[0] + slots[1], 2);  // {0, 1}
    // Sorted by cluster: A first though B was listed first.
    ASSERT_EQ(pipeline->clusterCount, 2);
    EXPECT_EQ(pipeline->clusters[0].cluster, A);
    EXPECT_EQ(pipeline->clusters[0].requirement, required);
    // A is the node's second listed cluster, so its slot is clusterSlots[1].
    EXPECT_EQ(pipeline->clusters[0].slot, slots[1]);
    EXPECT_EQ(pipeline->clusters[1].cluster, B);
    EXPECT_EQ(pipeline->clusters[1].slot, slots[0]);
    EXPECT_EQ(pipeline->packetTemplate->slotCount, 2);
    EXPECT_EQ(pipeline->packetTemplate->pipeline, pipeline);
    // slotTable maps back from a slot to the cluster definition held in it.
    EXPECT_EQ(pipeline->nodes[0].slotTable[slots[0]], B);
}

TEST_F(PipelineCompilerTest, FirstNodeTableIsSortedForAnyLength) {
    // Past five records the radix exchange sorts, at five or fewer insertion does.
    for (int count = 1; count <= 6; ++count) {
        std::vector<const QfPipelineClusterDefinition*> interest;
        // Clusters are listed in reverse, e.g. for count 3 as testClusters[2], [1], [0], so the
        // table only passes if it is reordered.
        for (int i = count - 1; i >= 0; --i) interest.push_back(&qftest::testClusters[i]);
        // All optional, with nothing before the node to drop them, so every listed cluster reaches
        // the table.
        TestNode& node = Keep(TestNode("n", interest, std::vector<int32_t>(static_cast<size_t>(count), optional), {}));
        QfPipeline* pipeline = Compile({&node});
        ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline) << count;
        ASSERT_EQ(pipeline->clusterCount, count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(pipeline->clusters[i].cluster, &qftest::testClusters[i]) << count;
            EXPECT_EQ(pipeline->clusters[i].requirement, optional);
        }
    }
}

TEST_F(PipelineCompilerTest, EveryCompilerErrorLeavesThePipelineLocked) {
    TestNode& nullCluster = Keep(TestNode("null", {nullptr}, {required}, {}));
    // A appears at positions 0 and 2 of the same node.
    TestNode& twice = Keep(TestNode("twice", {A, B, A}, {required, 0, required}, {}));
    // dropsA marks A invalid on its only output and passes everything else, so needsA right after
    // it cannot get A.
    TestNode& dropsA = Keep(TestNode("dropsA", {A}, {0}, {{{invalid}, pass}}));
    TestNode& needsA = Keep(TestNode("needsA", {A}, {required}, {}));
    struct Case {
        const char* what;
        std::vector<TestNode*> nodes;
        uint32_t code;
    };
    const Case cases[] = {
        {"null cluster", {&nullCluster}, qfERRCLUSTERNULL},
        {"cluster listed twice", {&twice}, qfERRCLUSTERTWICE},
        {"required cluster arrives invalid", {&dropsA, &needsA}, qfERRCLUSTERINVALID},
    };
    for (const Case& c : cases) {
        // Cleared per case so the check at the end sees only hooks run by this case's unlock.
        qftest::NodeLog::calls.clear();
        QfPipeline* pipeline = Compile(c.nodes);
        EXPECT_EQ(QfPipelineUnlock(pipeline), nullptr) << c.what;
        EXPECT_TRUE(ErrorIs(qfPLUGINCORE, c.code)) << c.what;
        // After any compile error the pipeline is still locked, has no packet template and node 0
        // has no slot table.
        EXPECT_EQ(pipeline->locked, 1);
        EXPECT_EQ(pipeline->packetTemplate, nullptr);
        EXPECT_EQ(pipeline->nodes[0].slotTable, nullptr);
        EXPECT_TRUE(qftest::NodeLog::calls.empty()) << c.what;  // no init ran
    }
}

TEST_F(PipelineCompilerTest, OptionalClusterArrivingInvalidIsDropped) {
    TestNode& dropsA = Keep(TestNode("dropsA", {A}, {0}, {{{invalid}, pass}}));
    // wantsA asks for A only optionally and for B as required; B passes dropsA by that node's
    // default.
    TestNode& wantsA = Keep(TestNode("wantsA", {A, B}, {optional, required}, {}));
    QfPipeline* pipeline = Compile({&dropsA, &wantsA});
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    // The withdrawn optional cluster gets slot -1 while the required one keeps a real slot.
    EXPECT_EQ(pipeline->nodes[1].clusterSlots[0], -1);
    EXPECT_GE(pipeline->nodes[1].clusterSlots[1], 0);
    ASSERT_EQ(pipeline->clusterCount, 1);  // the caller supplies B only
    EXPECT_EQ(pipeline->clusters[0].cluster, B);
    EXPECT_EQ(pipeline->slotCount, 1);
}

TEST_F(PipelineCompilerTest, OptionalWithdrawalFollowsThePassThroughs) {
    // C does not get through the first node.
    TestNode& first = Keep(TestNode("first", {A}, {required}, {{{pass}, invalid}}));
    TestNode& middle = Keep(PassNode("middle"));
    TestNode& last = Keep(TestNode("last", {A, C}, {required, optional}, {}));
    QfPipeline* pipeline = Compile({&first, &middle, &last});
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    // Since C is withdrawn at last, it is not asked of middle either, so neither node holds a slot
    // for it.
    EXPECT_EQ(SlotOf(pipeline, 2, C), -1);
    EXPECT_EQ(SlotOf(pipeline, 1, C), -1);
    EXPECT_EQ(pipeline->nodes[2].clusterSlots[1], -1);
    ASSERT_EQ(pipeline->clusterCount, 1);
    EXPECT_EQ(pipeline->clusters[0].cluster, A);
    // A flows unchanged: one slot all the way.
    EXPECT_EQ(SlotOf(pipeline, 0, A), SlotOf(pipeline, 1, A));
    EXPECT_EQ(SlotOf(pipeline, 1, A), SlotOf(pipeline, 2, A));
}

TEST_F(PipelineCompilerTest, OptionalClusterStaysWhileAnotherInputSuppliesIt) {
    // split -> pass -> join and split -> drop -> join.
    TestNode& split = Keep(PassNode("split", 2));
    TestNode& through = Keep(PassNode("through"));
    // drop has no clusters and marks everything invalid on its one output.
    TestNode& drop = Keep(TestNode("drop", {}, {}, {{{}, invalid}}));
    TestNode& join = Keep(TestNode("join", {C}, {optional}, {}));
    // The chain gives 0->1, 1->2, 2->3; link {0, 1, 2} sends split's second output to drop, and
    // {1, 0, 3} turns through's output from drop to join.
    QfPipeline* pipeline = Compile({&split, &through, &drop, &join}, {{0, 1, 2}, {1, 0, 3}});
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    EXPECT_GE(pipeline->nodes[3].clusterSlots[0], 0);
    EXPECT_EQ(SlotOf(pipeline, 2, C), -1);  // the dropping branch never asks for it
    EXPECT_EQ(SlotOf(pipeline, 1, C), SlotOf(pipeline, 3, C));
    ASSERT_EQ(pipeline->clusterCount, 1);
    EXPECT_EQ(pipeline->clusters[0].cluster, C);
    // The entry record keeps join's optional requirement, since no node on the way requires C.
    EXPECT_EQ(pipeline->clusters[0].requirement, optional);
}

TEST_F(PipelineCompilerTest, PassedClustersShareASlotAndRequirementsReachTheEntry) {
    TestNode& entry = Keep(PassNode("entry"));
    // middle needs A and passes A and everything else unchanged.
    TestNode& middle = Keep(TestNode("middle", {A}, {required}, {{{pass}, pass}}));
    // last requires B but takes A only optionally.
    TestNode& last = Keep(TestNode("last", {B, A}, {required, optional}, {}));
    QfPipeline* pipeline = Compile({&entry, &middle, &last});
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    ASSERT_EQ(pipeline->clusterCount, 2);
    EXPECT_EQ(pipeline->clusters[0].cluster, A);
    EXPECT_EQ(pipeline->clusters[0].requirement, required);  // upgraded by middle
    EXPECT_EQ(pipeline->clusters[1].cluster, B);
    EXPECT_EQ(pipeline->clusters[1].requirement, required);
    for (const QfPipelineClusterDefinition* cluster : {A, B}) {
        // Both clusters pass unchanged through the chain, so entry and last see each one in the
        // same slot.
        EXPECT_EQ(SlotOf(pipeline, 0, cluster), SlotOf(pipeline, 2, cluster));
    }
    EXPECT_EQ(SlotOf(pipeline, 0, A), SlotOf(pipeline, 1, A));
    EXPECT_EQ(pipeline->slotCount, 2);
    EXPECT_EQ(pipeline->clusters[0].slot, SlotOf(pipeline, 0, A));
}

TEST_F(PipelineCompilerTest, LowestFreeSlotIsReusedWhereFlowsDoNotMeet) {
    // A is used up by the first node, B by the second, C by the third: A and
    // C never meet at a node, so they may share a slot; B meets both.
    TestNode& first = Keep(TestNode("first", {A, B}, {required, 0}, {{{invalid, valid}, invalid}}));
    TestNode& second = Keep(TestNode("second", {B, C}, {required, 0}, {{{invalid, valid}, invalid}}));
    TestNode& third = Keep(TestNode("third", {C}, {required}, {}));
    QfPipeline* pipeline = Compile({&first, &second, &third});
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    EXPECT_EQ(pipeline->slotCount, 2);
    EXPECT_EQ(SlotOf(pipeline, 0, A), SlotOf(pipeline, 1, C));
    EXPECT_EQ(SlotOf(pipeline, 1, C), SlotOf(pipeline, 2, C));
    EXPECT_EQ(SlotOf(pipeline, 0, B), SlotOf(pipeline, 1, B));
    EXPECT_NE(SlotOf(pipeline, 0, A), SlotOf(pipeline, 0, B));
    // B and C are made inside the pipeline, so the caller supplies only A.
    ASSERT_EQ(pipeline->clusterCount, 1);
    EXPECT_EQ(pipeline->clusters[0].cluster, A);
}

TEST_F(PipelineCompilerTest, ClusterKeepsOneSlotAlongItsFlowPastOthersTakenFirst) {
    // B (relay to sink) is numbered first and takes slot 0 at the relay, so
    // A, flowing from source to relay, must take slot 1 at both nodes.
    TestNode& source = Keep(TestNode("source", {A}, {0}, {{{valid}, invalid}}));
    TestNode& relay = Keep(TestNode("relay", {B, A}, {0, required}, {{{valid, invalid}, invalid}}));
    TestNode& sink = Keep(TestNode("sink", {B}, {required}, {}));
    QfPipeline* pipeline = Compile({&source, &relay, &sink});
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    EXPECT_EQ(pipeline->slotCount, 2);
    EXPECT_EQ(SlotOf(pipeline, 1, B), 0);
    EXPECT_EQ(SlotOf(pipeline, 2, B), 0);
    EXPECT_EQ(SlotOf(pipeline, 0, A), 1);
    EXPECT_EQ(SlotOf(pipeline, 1, A), 1);
}

TEST_F(PipelineCompilerTest, FlowsMeetingAtANodeAreMergedIntoOneSlot) {
    // A is made by both left and right and meets at join: all three share
    // one slot, although left's C would otherwise push left's A to slot 1.
    TestNode& fork = Keep(TestNode("fork", {}, {}, {{{}, invalid}, {{}, invalid}}));
    TestNode& left = Keep(TestNode("left", {A, C}, {0, 0}, {{{valid, valid}, invalid}}));
    TestNode& right = Keep(TestNode("right", {A}, {0}, {{{valid}, invalid}}));
    TestNode& join = Keep(TestNode("join", {A, C}, {required, optional}, {}));
    // fork's output 0 reaches left by the chain and output 1 reaches right by {0, 1, 2}; {1, 0, 3}
    // sends left to join in place of right, and right reaches join through the chain.
    QfPipeline* pipeline = Compile({&fork, &left, &right, &join}, {{0, 1, 2}, {1, 0, 3}});
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    EXPECT_EQ(pipeline->slotCount, 2);
    const int32_t a = SlotOf(pipeline, 3, A);
    ASSERT_GE(a, 0);
    EXPECT_EQ(SlotOf(pipeline, 1, A), a);
    EXPECT_EQ(SlotOf(pipeline, 2, A), a);
    EXPECT_EQ(SlotOf(pipeline, 1, C), SlotOf(pipeline, 3, C));
    // C comes only from left, where A is present too, so the two need different slots.
    EXPECT_NE(SlotOf(pipeline, 3, C), a);
}

TEST_F(PipelineCompilerTest, RoutingTableHoldsOutputMasksAndTheirAnd) {
    // Output 0 carries A and drops D; output 1 carries A and passes D on. The node also asks for
    // 10 bytes of private data.
    TestNode& split = Keep(TestNode("split", {A, D}, {0, required}, {{{valid, invalid}, invalid}, {{valid, pass}, invalid}}, 10));
    TestNode& left = Keep(TestNode("left", {A}, {required}, {}));
    TestNode& right = Keep(TestNode("right", {A, D}, {required, required}, {}));
    // Output 0 goes to left by the chain and output 1 to right by {0, 1, 2}; left has no outputs,
    // so the chain stops there.
    QfPipeline* pipeline = Compile({&split, &left, &right}, {{0, 1, 2}});
    ASSERT_EQ(QfPipelineUnlock(pipeline), pipeline);
    const QfPipelineNode& node = pipeline->nodes[0];
    const int32_t a = SlotOf(pipeline, 0, A), d = SlotOf(pipeline, 0, D);
    ASSERT_GE(a, 0);
    ASSERT_GE(d, 0);
    // A slot's routing entry is a mask of outputs, bit 0 for output 0: A leaves on both, 1 | 2 =
    // 3, while D leaves only on output 1, giving 2.
    EXPECT_EQ(node.routingTable[1 + a], 3u);  // leaves on both outputs
    EXPECT_EQ(node.routingTable[1 + d], 2u);
    // Entry 0 holds the AND of the slot masks, 3 & 2 = 2.
    EXPECT_EQ(node.routingTable[0], 2u);
    EXPECT_EQ(SlotOf(pipeline, 1, A), a);
    EXPECT_EQ(SlotOf(pipeline, 2, A), a);
    EXPECT_EQ(SlotOf(pipeline, 2, D), d);
    EXPECT_EQ(node.clusterSlots[0], a);
    EXPECT_EQ(node.clusterSlots[1], d);
    EXPECT_EQ(node.privateDataSize, 10);
    ASSERT_NE(node.privateData, nullptr);
    // Private data starts on an 8-byte boundary even for a 10-byte request.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(node.privateData) % 8, 0u);
    // A node that asks for no private data gets a null pointer.
    EXPECT_EQ(pipeline->nodes[1].privateData, nullptr);
}

// The compiler on a scratch area of every size up to the one it needs:
// each too small fails with core error 32 and touches nothing outside the
// area (the area is its own heap block, so a stray write is caught).
TEST_F(PipelineCompilerTest, ScratchTooSmallFailsWithinItsBounds) {
    TestNode& entry = Keep(PassNode("entry"));
    // middle needs A, takes C optionally, passes A on, makes C and asks for 12 bytes of private
    // data.
    TestNode& middle = Keep(TestNode("middle", {A, C}, {required, optional}, {{{pass, valid}, pass}}, 12));
    TestNode& last = Keep(TestNode("last", {B, A, C}, {required, optional, required}, {}));
    QfPipeline* pipeline = Compile({&entry, &middle, &last});
    // Compile is called directly rather than through unlock, so the input count of each non-entry
    // node is set by hand to its single input.
    pipeline->nodes[1].inputRecord->expected = 1;
    pipeline->nodes[2].inputRecord->expected = 1;
    // The size the compiler reports needing; the loop checks that this much is enough.
    const size_t needed = QfPipelineCompileBytes(pipeline);
    bool compiled = false;
    // Sizes rise in steps of 4 from an empty area to 64 bytes past the reported need, stopping at
    // the first size that compiles.
    for (size_t size = 0; size <= needed + 64 && !compiled; size += 4) {
        std::unique_ptr<uint8_t[]> area(new uint8_t[size]);
        QfPipelineScratchSet(area.get(), area.get() + size);
        const uint32_t result = QfPipelineCompile(pipeline);
        // The area is detached before the unique_ptr frees it at the end of the iteration.
        QfPipelineScratchSet(nullptr, nullptr);
        if (result == 0) {
            compiled = true;
            // The first size that works may not exceed the reported need.
            EXPECT_LE(size, needed);
            // last sees A, B and C at once, so three slots are needed.
            EXPECT_EQ(pipeline->slotCount, 3);
        } else {
            EXPECT_EQ(result, qfERRCOMPILESCRATCH) << size;
        }
        // Runs after every attempt, failed or not, before the next size is tried.
        QfPipelineClearCompiled(pipeline);
    }
    EXPECT_TRUE(compiled);
}

TEST_F(PipelineCompilerTest, ScratchEndsNeverCross) {
    // With no area set there is nothing to allocate from.
    EXPECT_EQ(QfPipelineScratchAllocTop(8), nullptr);  // no compilation under way
    EXPECT_TRUE(ErrorIs(0, qfERRNOMEMORY));
    std::unique_ptr<uint8_t[]> area(new uint8_t[64]);
    uint8_t* begin = area.get();
    QfPipelineScratchSet(begin, begin + 64);
    // Bottom requests are rounded up to 8 bytes: 5 moves the bottom from begin to begin + 8, as
    // the checks below show.
    EXPECT_EQ(QfPipelineScratchAllocBottom(5), begin);
    // Top requests come down from the end in multiples of 8: 10 becomes 16, so the top moves from
    // 64 to 48.
    EXPECT_EQ(QfPipelineScratchAllocTop(10), begin + 48);
    // Requests that would move an end backwards or past the other end.
    for (int32_t n : {-1, -8, INT_MIN, 41, INT_MAX, INT_MAX - 6}) {
        EXPECT_EQ(QfPipelineScratchAllocBottom(n), nullptr) << n;
        EXPECT_TRUE(ErrorIs(0, qfERRNOMEMORY)) << n;
        EXPECT_EQ(QfPipelineScratchAllocTop(n), nullptr) << n;
        EXPECT_TRUE(ErrorIs(0, qfERRNOMEMORY)) << n;
        // Refused requests leave both ends where they were.
        EXPECT_EQ(QfPipelineScratchBottom(), begin + 8) << n;
        EXPECT_EQ(QfPipelineScratchTop(), begin + 48) << n;
    }
    // Top meets bottom exactly at begin + 8.
    EXPECT_EQ(QfPipelineScratchAllocTop(40), begin + 8);  // exactly what is left
    EXPECT_EQ(QfPipelineScratchAllocBottom(1), nullptr);
    // A zero-byte request still succeeds on a full area and returns the current bottom.
    EXPECT_EQ(QfPipelineScratchAllocBottom(0), begin + 8);
    QfPipelineScratchSet(nullptr, nullptr);
    // Takes the error record left by the refused one-byte request.
    TakeRecord();
}

}  // namespace
