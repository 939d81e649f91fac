// The seeds of the AI data-block fuzz target, made by the project's
// writers: a selector byte (low bits: 0 path way, 1 neural net; high bit:
// size unknown), then the block. Each seed must read back whole. With
// QF_WRITE_FUZZ_SEEDS naming a folder, they are also written there
// (fuzz/seeds/ai_blocks).
#include <vector>

#include "ai/services/neural_net.h"
#include "ai/services/path_way.h"
#include "tests/ai/core/ai_test_fixture.h"
#include "tools/ais_writer/path_way_writer.h"
#include "tests/support/aihost/fuzz_seeds.h"
#include "tests/support/aihost/memory_block.h"

namespace Tavo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using qfais::PathWayWriter;

constexpr std::uint8_t kPathWaySeed = 0;
constexpr std::uint8_t kNeuralNetSeed = 1;
constexpr std::uint8_t kSizeUnknown = 0x80;

class AiBlockFuzzSeeds : public AiMemoryTest {};

Bytes Seed(std::uint8_t selector, const Bytes& block) {
    Bytes seed;
    seed.reserve(1 + block.size());  // all at once: GCC 12 misreads growth in steps as overflow
    seed.push_back(selector);
    seed.insert(seed.end(), block.begin(), block.end());
    return seed;
}

// A net of the given shape with weights spread over -2 .. 2, as the net's
// own writer puts it out.
Bytes NetSeed(std::uint8_t selector, bool linear, const std::vector<std::int32_t>& sizes) {
    // The reader is the only way to make a net; its input is packed here
    // and the seed is what WriteBlock makes of the net.
    aihost::MemoryOutput packed;
    const std::uint8_t flag = linear ? 1 : 0;
    std::size_t weights = 0;
    for (std::size_t i = 1; i < sizes.size(); ++i) weights += static_cast<std::size_t>((sizes[i - 1] + 1) * sizes[i]);
    packed.Write(kNeuralNetHeader, 1, kNeuralNetHeaderLength);
    WriteLe32(packed, kNeuralNetVersion);
    packed.Write(&flag, 1, 1);
    WriteLe32(packed, static_cast<std::uint32_t>(sizes.size()));
    WriteWords(packed, sizes.data(), sizes.size());
    WriteLe32(packed, static_cast<std::uint32_t>(weights));
    for (std::size_t i = 0; i < weights; ++i) {
        std::uint8_t bytes[4];
        StoreLeFloat(bytes, -2.0f + 4.0f * static_cast<float>(i) / static_cast<float>(weights));
        packed.Write(bytes, 4, 1);
    }
    CNeuralNet net;
    aihost::MemoryInput in(packed.bytes);
    aihost::MemoryOutput out;
    EXPECT_TRUE(net.ReadBlock(in) && net.WriteBlock(out));
    return Seed(selector, out.bytes);
}

TEST_F(AiBlockFuzzSeeds, SeedsAreWrittenByTheWritersAndReadBack) {
    const std::vector<Bytes> seeds = {
        Seed(kPathWaySeed, PathWayWriter("level0", 1).Move(1, 1, 2, 3).Value(11, 2.5f).Move(2, 0, 0, -4).End()),
        Seed(kPathWaySeed | kSizeUnknown, PathWayWriter("level1")
                                              .Value(12, 90.0f)
                                              .Move(1, 0, 0, 0)
                                              .Move(3, 5, 1, 0)
                                              .Value(13, -45.0f)
                                              .Op(7)
                                              .Move(4, 5, 0, 5)
                                              .Script("say hello")
                                              .Move(2, 0, 0, 5)
                                              .End()),
        Seed(kPathWaySeed, PathWayWriter("").End()),
        NetSeed(kNeuralNetSeed, true, {2, 1}),
        NetSeed(kNeuralNetSeed, false, {3, 2}),
        NetSeed(kNeuralNetSeed | kSizeUnknown, false, {4, 3, 2}),
        // More weights than one piece: the reader's array grows as they come.
        NetSeed(kNeuralNetSeed | kSizeUnknown, true, {64, 40, 4}),
    };
    for (const Bytes& seed : seeds) {
        aihost::MemoryInput in(seed.data() + 1, seed.size() - 1, (seed[0] & kSizeUnknown) == 0);
        if ((seed[0] & 0x7f) == kPathWaySeed) {
            CPathWay pathWay;
            EXPECT_TRUE(pathWay.ReadBlock(in));
        } else {
            CNeuralNet net;
            EXPECT_TRUE(net.ReadBlock(in));
        }
        EXPECT_EQ(in.Position(), seed.size() - 1);
    }
    aihost::WriteFuzzSeedsWhenAsked(seeds);
}

}  // namespace
}  // namespace Tavo
