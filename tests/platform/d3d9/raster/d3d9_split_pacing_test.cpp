// The pacing of split draws: the cap on bands halves while splits take
// about as long as the calling thread alone would, down to no split at all,
// tries a split in two again every so many draws, and doubles while splits
// pay well.
#include <gtest/gtest.h>

#include <vector>

#include "platform/d3d9/raster/split_pacing.h"

namespace {

// One split draw: the bands it wanted, and how long it took against its
// caller-alone estimate (1: no faster than the caller alone).
struct Draw {
    int want;
    double ratio;
};

// Runs the draws through a fresh pacing: the bands each was given, each
// recorded as though the caller drew one band in 1000 ns.
std::vector<int> Pace(const std::vector<Draw>& draws, qfd3d9::SplitPacing* pacing) {
    std::vector<int> given;
    for (const Draw& d : draws) {
        const int bands = qfd3d9::SplitPacingConsider(pacing) ? qfd3d9::SplitPacingBands(pacing, d.want) : 1;
        given.push_back(bands);
        if (bands < 2) continue;
        const long long alone = 1000LL * bands;
        qfd3d9::SplitPacingRecord(pacing, bands, static_cast<long long>(d.ratio * static_cast<double>(alone)), 1,
                                  1000);
    }
    return given;
}

TEST(D3D9SplitPacing, TheCapFollowsWhatSplitsHaveBeenPaying) {
    const struct Case {
        const char* what;
        std::vector<Draw> draws;
        std::vector<int> given;
        int cap;
    } cases[] = {
        {"paying splits keep every band", {{8, 0.3}, {8, 0.3}, {8, 0.3}}, {8, 8, 8}, 64},
        {"a draw wanting one band is not split", {{1, 0.3}}, {1}, 64},
        {"one split a little slow decides nothing", {{8, 0.95}, {8, 0.3}}, {8, 8}, 64},
        {"splits no faster than the caller halve the cap down to none",
         {{8, 1.2}, {8, 1.2}, {8, 1.2}, {8, 1.2}},
         {8, 4, 2, 1},
         1},
        {"paying well again doubles a cap that binds", {{8, 1.2}, {8, 0.3}, {8, 0.3}}, {8, 4, 8}, 16},
        {"a cap that does not bind is not raised", {{8, 1.2}, {2, 0.3}, {2, 0.3}}, {8, 2, 2}, 4},
    };
    for (const Case& c : cases) {
        qfd3d9::SplitPacing pacing;
        EXPECT_EQ(Pace(c.draws, &pacing), c.given) << c.what;
        EXPECT_EQ(pacing.cap, c.cap) << c.what;
    }
}

// With the cap down to none, kSplitProbeEvery draws are left unweighed on
// the caller, then one is split in two: a slow try keeps the caller alone,
// a paying one lets splits back. A draw too small to split when the try is
// due leaves it due.
TEST(D3D9SplitPacing, WithoutSplitsOneDrawInSoManyTriesTwoBands) {
    for (const bool pays : {false, true}) {
        qfd3d9::SplitPacing pacing;
        Pace({{2, 1.5}}, &pacing);
        ASSERT_EQ(pacing.cap, 1);
        int tries = 0;
        constexpr int kCycle = qfd3d9::kSplitProbeEvery + 1;
        for (int draw = 0; draw < 3 * kCycle; ++draw) {
            // The draw the try falls due at is too small to split: the next
            // one takes the try.
            if (draw == kCycle - 1) {
                EXPECT_EQ(Pace({{1, 1.5}}, &pacing)[0], 1);
            }
            const int bands = Pace({{8, pays ? 0.4 : 1.5}}, &pacing)[0];
            EXPECT_TRUE(bands == 1 || bands == 2) << draw;
            if (bands == 2) {
                ++tries;
                EXPECT_EQ(draw % kCycle, kCycle - 1) << draw;
            }
            if (pacing.cap >= 2) break;
        }
        EXPECT_EQ(pacing.cap, pays ? 2 : 1) << pays;
        EXPECT_EQ(tries, pays ? 1 : 3) << pays;
    }
}

// A second split within a draw (its vertex slices) may go ahead while the
// cap allows splits or a try is due, and asking counts no draw toward the
// try.
TEST(D3D9SplitPacing, ASecondSplitWithinADrawFollowsTheCapWithoutCountingTowardTheTry) {
    struct Case {
        int cap, untilProbe;
        bool allows;
    };
    const Case cases[] = {{64, 0, true}, {2, 5, true}, {1, 5, false}, {1, 1, false}, {1, 0, true}};
    for (const Case& c : cases) {
        qfd3d9::SplitPacing pacing;
        pacing.cap = c.cap;
        pacing.untilProbe = c.untilProbe;
        EXPECT_EQ(qfd3d9::SplitPacingAllows(pacing), c.allows) << c.cap << " " << c.untilProbe;
        EXPECT_EQ(qfd3d9::SplitPacingAllows(pacing), c.allows) << c.cap << " " << c.untilProbe;
        EXPECT_EQ(pacing.untilProbe, c.untilProbe);
    }
}

// A draw whose bands the caller drew none of, or timed nothing, tells
// nothing about the machine.
TEST(D3D9SplitPacing, DrawsTheCallerTookNoBandOfAreLeftOut) {
    qfd3d9::SplitPacing pacing;
    for (int i = 0; i < 10; ++i) {
        qfd3d9::SplitPacingRecord(&pacing, 8, 1000000, 0, 0);
        qfd3d9::SplitPacingRecord(&pacing, 8, 1000000, 1, 0);
        qfd3d9::SplitPacingRecord(&pacing, 1, 1000000, 1, 10);
    }
    EXPECT_EQ(pacing.cap, 64);
    EXPECT_EQ(qfd3d9::SplitPacingBands(&pacing, 8), 8);
}

}  // namespace
