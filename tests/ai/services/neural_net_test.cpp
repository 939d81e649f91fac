// Neural nets: evaluation against hand-computed nets, the block's checks of
// its counts, golden bytes, truncation, file round trips and the world's
// store.
#include "ai/services/neural_net.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/engine/world.h"
#include "ai/services/module_check.h"
#include "ai/services/neural_layer.h"
#include "ai/services/neural_net_manager.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/ai/services/neural_net_writer.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/host_world.h"
#include "tests/support/aihost/memory_block.h"

namespace Tavo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using graphtest::FromHex;
using nettest::NetBlock;
using qfais::AisNode;

// 2 inputs, 1 linear output: bias 0.5, weights -1 and 2; written out by hand
// from the format.
const char* const kGoldenNet =
    "48616c7665726e204e657572616c204e6574"  // "Halvern Neural Net"
    "01000000 01 02000000"                   // version 1, linear output, L 2
    "02000000 01000000"                      // sizes 2, 1
    "03000000 0000003f 000080bf 00000040";   // W 3: 0.5, -1, 2

// With knownSize false, the MemoryInput does not report its size, which exercises the same reader
// path as a file source.
bool ReadBytes(CNeuralNet& net, const Bytes& bytes, bool knownSize = true) {
    aihost::MemoryInput in(bytes, knownSize);
    return net.ReadBlock(in);
}

// The caller must pass no more inputs than the first layer has. The output count comes from the
// last layer because GetOutputs returns a bare pointer.
std::vector<float> Evaluated(CNeuralNet& net, const std::vector<float>& inputs) {
    float* in = net.GetInputs();
    for (std::size_t i = 0; i < inputs.size(); ++i) in[i] = inputs[i];
    net.Evaluate();
    const CNeuralLayer* output = net.GetLayer(net.GetLayerCount() - 1);
    return std::vector<float>(net.GetOutputs(), net.GetOutputs() + output->GetNeuronCount());
}

class NeuralNetTest : public aihost::AiHostTest {
protected:
    // Every test needs the host world's files and memory, so a failed Start stops the test.
    void SetUp() override { ASSERT_TRUE(Start()); }
};

TEST_F(NeuralNetTest, GoldenBytesAreReadAndWrittenBack) {
    const Bytes golden = FromHex(kGoldenNet);
    // The test writer must produce the hand-written bytes exactly, which is what lets the other
    // tests build their blocks with it.
    EXPECT_EQ(NetBlock(true, {2, 1}, {0.5f, -1.0f, 2.0f}), golden);
    for (const bool knownSize : {true, false}) {
        CNeuralNet net;
        ASSERT_TRUE(ReadBytes(net, golden, knownSize));
        EXPECT_TRUE(net.IsLinearOutput());
        ASSERT_EQ(net.GetLayerCount(), 2);
        EXPECT_EQ(net.GetLayer(0)->GetNeuronCount(), 2);
        EXPECT_EQ(net.GetLayer(1)->GetNeuronCount(), 1);
        // Slot 0 of a layer's values holds the constant 1 that the bias weight multiplies, and
        // neurons follow from slot 1.
        EXPECT_EQ(net.GetLayer(0)->GetValues()[0], 1.0f);  // the bias input
        // (2 inputs + 1 bias) * 1 output = 3 weights.
        ASSERT_EQ(net.GetWeightCount(), 3);
        EXPECT_EQ(net.GetWeights()[2], 2.0f);
        // 0.5 - 1 * 3 + 2 * 4, linear.
        EXPECT_EQ(Evaluated(net, {3.0f, 4.0f}), std::vector<float>{5.5f});
        aihost::MemoryOutput out;
        ASSERT_TRUE(net.WriteBlock(out));
        EXPECT_EQ(out.bytes, golden);
        // The backslash in the name is stored with a forward slash.
        ASSERT_TRUE(net.WriteFile("nets\\golden.net"));
        EXPECT_EQ(aihost::World().files["nets/golden.net"], golden);
    }
}

// 3 inputs (0.5, -1, 2), 2 outputs:
//   first:  0.25 + 0.5 * 0.5 + 0.75 * -1 - 0.5 * 2   = -1.25 (activated: 0)
//   second: -0.5 + 1 * 0.5 - 0.25 * -1 + 0.125 * 2  = 0.5
TEST_F(NeuralNetTest, AThreeToTwoNetGivesTheHandComputedOutputs) {
    // Weights are grouped per output neuron, bias first and then one per input: 0.25, 0.5, 0.75,
    // -0.5 for the first and -0.5, 1, -0.25, 0.125 for the second.
    const std::vector<float> weights = {0.25f, 0.5f, 0.75f, -0.5f, -0.5f, 1.0f, -0.25f, 0.125f};
    struct Case {
        bool linear;
        std::vector<float> outputs;
    };
    for (const Case& c : {Case{false, {0.0f, 0.5f}}, Case{true, {-1.25f, 0.5f}}}) {
        CNeuralNet net;
        ASSERT_TRUE(ReadBytes(net, NetBlock(c.linear, {3, 2}, weights)));
        EXPECT_EQ(Evaluated(net, {0.5f, -1.0f, 2.0f}), c.outputs) << c.linear;
        EXPECT_EQ(net.GetLayer(0)->GetValues()[0], 1.0f);
        // The output layer keeps its bias slot at 1 as well.
        EXPECT_EQ(net.GetLayer(1)->GetValues()[0], 1.0f);
    }
}

TEST_F(NeuralNetTest, BiasWeightsAloneSetTheOutputs) {
    struct Case {
        bool linear;
        float bias;
        float output;
    };
    // The last two cases show activation clamping a bias of 2.5 to 1 and -3 to 0.
    const Case cases[] = {{false, 0.7f, 0.7f}, {true, 2.5f, 2.5f}, {false, 2.5f, 1.0f}, {false, -3.0f, 0.0f}};
    for (const Case& c : cases) {
        std::vector<float> weights(8, 0.0f);
        // Each output takes 1 + 3 weights, so indices 0 and 4 are the two biases; every input
        // weight is 0.
        weights[0] = weights[4] = c.bias;
        CNeuralNet net;
        ASSERT_TRUE(ReadBytes(net, NetBlock(c.linear, {3, 2}, weights)));
        EXPECT_EQ(Evaluated(net, {9.0f, -7.0f, 3.0f}), std::vector<float>(2, c.output)) << c.bias;
    }
}

// 2 -> 2 -> 1, linear output: the first hidden sum is -1 + 0.5 = -0.5 and
// gives 0, so the output is 0.5 + 10 * 0 + 2 * 0.75 = 2 (it would be -3 if
// the negative sum went through).
TEST_F(NeuralNetTest, ANegativeHiddenSumGivesZero) {
    const std::vector<float> weights = {-1.0f, 1.0f, 0.0f, 0.25f, 0.5f, 0.5f, 0.5f, 10.0f, 2.0f};
    CNeuralNet net;
    ASSERT_TRUE(ReadBytes(net, NetBlock(true, {2, 2, 1}, weights)));
    EXPECT_EQ(Evaluated(net, {0.5f, 0.5f}), std::vector<float>{2.0f});
    // Index 1 is the first hidden neuron, since slot 0 is the bias.
    EXPECT_EQ(net.GetLayer(1)->GetValues()[1], 0.0f);
    EXPECT_EQ(net.GetLayer(1)->GetValues()[2], 0.75f);
    // Evaluating again from other inputs starts from the first weight again.
    EXPECT_EQ(Evaluated(net, {2.0f, 0.0f}), std::vector<float>{0.5f + 10.0f * 1.0f + 2.0f * 1.0f});
}

TEST_F(NeuralNetTest, ActivationClampsToZeroOne) {
    CNeuralNet net;
    const float inf = std::numeric_limits<float>::infinity();
    // Both signed zeros and both infinities are included; each lands at an end of 0..1.
    const std::pair<float, float> cases[] = {{-1.0f, 0.0f}, {-0.0f, 0.0f}, {0.0f, 0.0f}, {0.3f, 0.3f},
                                             {1.0f, 1.0f},  {7.0f, 1.0f},  {-inf, 0.0f}, {inf, 1.0f}};
    for (const auto& [x, y] : cases) EXPECT_EQ(net.Activate(x), y) << x;
}

// Counts that disagree with each other or with the layer sizes are refused
// before anything is evaluated; the net is then empty.
TEST_F(NeuralNetTest, BadCountsAreRefused) {
    struct Case {
        const char* what;
        Bytes block;
        bool read;
    };
    const std::vector<float> eight(8, 0.1f);
    Bytes negativeLayers = NetBlock(false, {}, {});
    // Byte 23 is the layer count: 18 header bytes + 4 version bytes + 1 flag byte. 0xfffffffe
    // reads as -2 when signed.
    graphtest::PutWord(negativeLayers, 23, 0xfffffffeu);
    const Case cases[] = {
        {"header in lower case", NetBlock(false, {3, 2}, eight, -1, "halvern neural net"), true},
        {"another header", NetBlock(false, {3, 2}, eight, -1, "Halvern Neural Nut"), false},
        {"version 2", NetBlock(false, {3, 2}, eight, -1, "Halvern Neural Net", 2), false},
        {"no layers", NetBlock(false, {}, eight), false},
        {"negative layer count", negativeLayers, false},
        {"no weights", NetBlock(false, {3, 2}, {}), false},
        {"one weight short", NetBlock(false, {3, 2}, std::vector<float>(7, 0.1f)), false},
        {"one weight too many", NetBlock(false, {3, 2}, std::vector<float>(9, 0.1f)), false},
        {"weight count above the weights", NetBlock(false, {3, 2}, eight, 9), false},
        {"negative weight count", NetBlock(false, {3, 2}, eight, 0xffffffff), false},
        {"a layer of no neurons", NetBlock(false, {3, 0, 2}, eight), false},
        {"a layer of negative size", NetBlock(false, {-3, 2}, std::vector<float>(4, 0.1f)), false},
        {"one layer (no weights can match)", NetBlock(false, {3}, {0.1f}), false},
        {"sizes whose weights pass 32 bits", NetBlock(false, {65536, 65536}, eight), false},
        {"sizes whose weight sum passes 64 bits", NetBlock(false, std::vector<std::int32_t>(6, INT32_MAX), eight), false},
        {"sizes whose weight count wraps to the given one",
         NetBlock(false, {65535, 65537}, eight, static_cast<std::uint32_t>(65536LL * 65537 % (1LL << 32))), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool knownSize : {true, false}) {
            CNeuralNet net;
            EXPECT_EQ(ReadBytes(net, c.block, knownSize), c.read);
            // Cases that read have no empty state to check.
            if (c.read) continue;
            EXPECT_EQ(net.GetLayerCount(), 0);
            EXPECT_EQ(net.GetWeightCount(), 0);
            EXPECT_EQ(net.GetInputs(), nullptr);
            EXPECT_EQ(net.GetOutputs(), nullptr);
            // Evaluating an empty net has to return without touching its null arrays.
            net.Evaluate();  // nothing to run
        }
    }
}

// A block that claims far more than it holds fails without the reader
// asking for memory to match the claim, even from a source that cannot
// tell its size.
TEST_F(NeuralNetTest, LargeClaimsAreNotBackedByMemoryBeforeTheBytesArrive) {
    // Static, because the hook below has to be a captureless lambda and so cannot capture a local;
    // it is reset for each run.
    static std::size_t largest = 0;
    largest = 0;
    SetAllocationHooks([](void*, std::size_t bytes, CAllocator*) { largest = std::max(largest, bytes); }, nullptr);
    // The counts agree, (1 + 1) * (2^30 - 1) = 2^31 - 2 weights, but only 100 are present, so only
    // the missing bytes can stop the read.
    Bytes weights = NetBlock(false, {1, (1 << 30) - 1}, std::vector<float>(100, 0.0f), (1LL << 31) - 2);
    Bytes layers = NetBlock(false, {3, 2}, {});
    // Claims 0x7fffffff layers with no sizes following.
    graphtest::PutWord(layers, 23, 0x7fffffffu);
    for (const bool knownSize : {true, false}) {
        CNeuralNet net;
        EXPECT_FALSE(ReadBytes(net, weights, knownSize));
        EXPECT_FALSE(ReadBytes(net, layers, knownSize));
    }
    SetAllocationHooks(nullptr, nullptr);
    // Staying under 64 KiB shows the reader grows its arrays only as bytes actually arrive.
    EXPECT_LT(largest, 64u * 1024u);
}

// Every prefix of the block fails, through both readers.
TEST_F(NeuralNetTest, EveryTruncationFails) {
    const Bytes full = NetBlock(false, {3, 2, 1}, std::vector<float>(11, 0.5f));
    // Runs n from 0 to size - 1, which covers every proper prefix, the empty one included.
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        CNeuralNet net;
        EXPECT_FALSE(ReadBytes(net, prefix, true));
        EXPECT_FALSE(ReadBytes(net, prefix, false));
        // A file is a source that cannot tell its size, which makes it the third reader path.
        aihost::World().files["cut.net"] = prefix;
        EXPECT_FALSE(net.ReadFile("cut.net"));
        // After each failure the net is left empty.
        EXPECT_EQ(net.GetLayerCount(), 0);
    }
    CNeuralNet net;
    EXPECT_FALSE(net.ReadFile("missing.net"));
    EXPECT_FALSE(net.ReadFile(nullptr));
    // A failed read over a net that was read leaves nothing of it, the
    // linear-output flag included.
    const Bytes golden = FromHex(kGoldenNet);
    ASSERT_TRUE(ReadBytes(net, golden));
    ASSERT_TRUE(net.IsLinearOutput());
    // One byte short: the last weight is incomplete.
    EXPECT_FALSE(ReadBytes(net, Bytes(golden.begin(), golden.end() - 1)));
    // The flag is cleared, not kept from the earlier read.
    EXPECT_FALSE(net.IsLinearOutput());
    EXPECT_EQ(net.GetInputs(), nullptr);
    EXPECT_EQ(net.GetOutputs(), nullptr);
    EXPECT_EQ(net.GetWeightCount(), 0);
}

// Every bit of every weight survives a file round trip, NaN payloads,
// signed zeros, subnormals and infinities included.
TEST_F(NeuralNetTest, WriteFileThenReadFileIsBitIdentical) {
    const std::vector<std::int32_t> sizes = {4, 3, 2};
    // (4 + 1) * 3 + (3 + 1) * 2 = 23 weights.
    const std::size_t count = 5 * 3 + 4 * 2;
    // A fixed seed keeps the random bit patterns the same on every run.
    std::mt19937 random(23);
    std::vector<float> weights(count);
    for (float& w : weights) {
        const std::uint32_t bits = random();
        std::memcpy(&w, &bits, 4);
    }
    const std::uint32_t special[] = {0x7fc00001u, 0xffbfffffu, 0x80000000u, 0x00000001u, 0x7f800000u, 0xff800000u};
    // The first six weights are overwritten with the special patterns.
    for (std::size_t i = 0; i < std::size(special); ++i) std::memcpy(&weights[i], &special[i], 4);
    for (const bool linear : {false, true}) {
        CNeuralNet net;
        ASSERT_TRUE(ReadBytes(net, NetBlock(linear, sizes, weights)));
        ASSERT_TRUE(net.WriteFile("round.net"));
        const Bytes written = aihost::World().files["round.net"];
        // The written file equals the writer's bytes, so weights go out as their stored bits.
        EXPECT_EQ(written, NetBlock(linear, sizes, weights));
        CNeuralNet again;
        ASSERT_TRUE(again.ReadFile("round.net"));
        EXPECT_EQ(again.IsLinearOutput(), linear);
        ASSERT_EQ(again.GetLayerCount(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(again.GetLayer(i)->GetNeuronCount(), sizes[static_cast<std::size_t>(i)]);
        ASSERT_EQ(again.GetWeightCount(), static_cast<std::int32_t>(count));
        // memcmp is used rather than ==, because NaN never compares equal and -0 equals 0.
        EXPECT_EQ(std::memcmp(again.GetWeights(), weights.data(), count * 4), 0);
        ASSERT_TRUE(again.WriteFile("round2.net"));
        // Writing the reread net gives the same bytes again.
        EXPECT_EQ(aihost::World().files["round2.net"], written);
    }
}

// A net whose weights come in several pieces from a file (a source that
// cannot tell its size) arrives whole and evaluates as written.
TEST_F(NeuralNetTest, ALargeNetRoundTripsThroughAFile) {
    const std::vector<std::int32_t> sizes = {64, 40, 4};
    // 65 * 40 + 41 * 4 = 2764 weights, more than the reader takes in one piece.
    std::vector<float> weights(65 * 40 + 41 * 4);
    // The values cycle every 97 weights, so neighbouring pieces hold different values.
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
    aihost::World().files["large.net"] = NetBlock(true, sizes, weights);
    CNeuralNet net;
    ASSERT_TRUE(net.ReadFile("large.net"));
    ASSERT_EQ(net.GetWeightCount(), static_cast<std::int32_t>(weights.size()));
    EXPECT_EQ(std::memcmp(net.GetWeights(), weights.data(), weights.size() * 4), 0);
    ASSERT_TRUE(net.WriteFile("large2.net"));
    EXPECT_EQ(aihost::World().files["large2.net"], aihost::World().files["large.net"]);
    Bytes cut = aihost::World().files["large.net"];
    cut.pop_back();
    aihost::World().files["cut.net"] = cut;
    // Losing just the final byte still fails through the file path.
    EXPECT_FALSE(net.ReadFile("cut.net"));
}

TEST_F(NeuralNetTest, FailedWritesAnswerFalse) {
    CNeuralNet empty;
    // An empty net refuses to write and creates no file.
    EXPECT_FALSE(empty.WriteFile("empty.net"));
    EXPECT_EQ(aihost::World().files.count("empty.net"), 0u);
    CNeuralNet net;
    const Bytes golden = FromHex(kGoldenNet);
    ASSERT_TRUE(ReadBytes(net, golden));
    EXPECT_FALSE(net.WriteFile(nullptr));
    // Every limit below the block size fails both outputs; a limit equal to the size, set below,
    // succeeds.
    for (std::size_t limit = 0; limit < golden.size(); ++limit) {
        aihost::World().fileSizeLimit = limit;
        EXPECT_FALSE(net.WriteFile("full.net")) << limit;
        aihost::MemoryOutput out(limit);
        EXPECT_FALSE(net.WriteBlock(out)) << limit;
    }
    aihost::World().fileSizeLimit = golden.size();
    EXPECT_TRUE(net.WriteFile("full.net"));
    aihost::World().fileSizeLimit = SIZE_MAX;
    // failAfter 0 refuses the very first allocation.
    aihost::Memory().failAfter = 0;
    aihost::MemoryOutput out;
    EXPECT_FALSE(net.WriteBlock(out));  // the weights' packing array
    aihost::Memory().failAfter = static_cast<std::size_t>(-1);
}

// Refusing any one allocation, or every one from some point on, fails the
// read cleanly; nothing stays allocated beyond the net.
TEST_F(NeuralNetTest, AllocationFailuresLeaveNothingBehind) {
    const Bytes bytes = NetBlock(true, {3, 4, 2}, std::vector<float>(26, 0.25f));
    for (const bool knownSize : {true, false}) {
        for (const bool once : {false, true}) {
            aihost::SweepAllocationFailures(once, [&](std::size_t) {
                bool read = false;
                // The net's own allocation may be the refused one, in which case no read happens
                // and read stays false.
                if (auto* net = new CNeuralNet()) {
                    read = ReadBytes(*net, bytes, knownSize);
                    EXPECT_EQ(net->GetLayerCount(), read ? 3 : 0);
                    delete net;
                }
                // A read succeeds exactly when nothing was refused.
                EXPECT_EQ(read, aihost::Memory().refusals == 0);
            });
        }
    }
}

class NeuralNetManagerTest : public aihost::AiHostTest {
protected:
    // Builds a configuration with a service called Nets of class CNeuralNetManager and hands back
    // its node so that tests can add NeuralNet elements.
    static AisNode Config(AisNode*& service) { return ServiceConfig("Nets", "CNeuralNetManager", service); }
    CNeuralNetManager* Manager() const { return FindService<CNeuralNetManager>(); }
};

TEST_F(NeuralNetManagerTest, NetsAreReadFromTheConfigurationAndRunByName) {
    AisNode* service;
    AisNode config = Config(service);
    service->Element("NeuralNet", "Attack").RawData(FromHex(kGoldenNet));
    service->Element("NeuralNet", "Flee").RawData(NetBlock(false, {3, 2}, {0.7f, 0, 0, 0, 0.7f, 0, 0, 0}));
    ASSERT_NE(MakeWorld(config), nullptr);
    ASSERT_NE(Manager(), nullptr);
    EXPECT_TRUE(CheckServicesRegistered());
    EXPECT_EQ(Manager()->GetList().GetCount(), 2u);
    // Names are found regardless of case.
    auto* attack = static_cast<CNeuralNet*>(Manager()->Find("attack"));
    ASSERT_NE(attack, nullptr);
    // Golden net with inputs 1 and 1: 0.5 - 1 + 2 = 1.5.
    EXPECT_EQ(Evaluated(*attack, {1.0f, 1.0f}), std::vector<float>{1.5f});
    auto* flee = static_cast<CNeuralNet*>(Manager()->Find("FLEE"));
    ASSERT_NE(flee, nullptr);
    // The only nonzero weights are the two biases of 0.7.
    EXPECT_EQ(Evaluated(*flee, {1.0f, 2.0f, 3.0f}), (std::vector<float>{0.7f, 0.7f}));
}

TEST_F(NeuralNetManagerTest, ABadNetDropsTheService) {
    // The bad blocks are one weight short, a net with no layers, and no data at all.
    const Bytes bad[] = {NetBlock(false, {3, 2}, std::vector<float>(7, 0.0f)), NetBlock(false, {}, {}), {}};
    for (const Bytes& block : bad) {
        AisNode* service;
        AisNode config = Config(service);
        service->Element("NeuralNet", "good").RawData(FromHex(kGoldenNet));
        service->Element("NeuralNet", "bad").RawData(block);
        ASSERT_NE(MakeWorld(config), nullptr);
        // The world is still made, but one bad net drops the whole service, the good net with it.
        EXPECT_EQ(Manager(), nullptr);
        // Shuts down so the next case can build a new world.
        ShutDown();
    }
    CNeuralNet outside;
    EXPECT_FALSE(outside.ReadRawData(nullptr));
}

}  // namespace
}  // namespace Tavo
