// The search's open list against a plain list kept in f order, each
// newcomer after its equals: random insertions, lowerings and removals (of
// any entry and of the first) must hand out the same vertices in the same
// order, also across the wrap of the insertion numbers.
#include "ai/pathfinding/search/open_list.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_memory.h"

namespace Tavo {
namespace {

// The reference: a vector of (vertex, f) in list order.
struct SortedList {
    std::vector<std::pair<std::int32_t, float>> items;
    // Walks past every entry whose f is not greater, so a newcomer goes after all its equals. For
    // a NaN f the test is always true, so it goes last.
    void Insert(std::int32_t v, float f) {
        auto at = items.begin();
        while (at != items.end() && !(at->second > f)) ++at;
        items.insert(at, {v, f});
    }
    void Remove(std::int32_t v) {
        for (auto at = items.begin(); at != items.end(); ++at) {
            if (at->first == v) {
                items.erase(at);
                return;
            }
        }
    }
    bool Contains(std::int32_t v) const {
        for (const auto& item : items) {
            if (item.first == v) return true;
        }
        return false;
    }
    // Returns 0 for an absent vertex, but it is only asked about vertices the list holds.
    float F(std::int32_t v) const {
        for (const auto& item : items) {
            if (item.first == v) return item.second;
        }
        return 0.0f;
    }
};

class OpenListTest : public aihost::AiHostTest {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
};

TEST_F(OpenListTest, HandsOutVerticesInTheOrderOfAListSortedByFThenByInsertion) {
    constexpr std::int32_t kVertices = 300;
    // The second starting number lies 40 below the largest value, so the insertions of one run
    // cross the wrap. Each run reseeds the random generator from that number.
    for (const std::uint32_t firstNumber : {0u, std::numeric_limits<std::uint32_t>::max() - 40u}) {
        SCOPED_TRACE(firstNumber);
        std::mt19937 random(firstNumber % 1000 + 11);
        COpenList open;
        ASSERT_TRUE(open.Allocate(kVertices));
        SortedList reference;
        open.SetNextInsertion(firstNumber);
        // Few distinct values, so that most keys tie.
        auto value = [&] { return static_cast<float>(random() % 12) * 0.5f; };
        int wrapped = 0;
        for (int step = 0; step < 4000; ++step) {
            const std::int32_t v = static_cast<std::int32_t>(random() % kVertices);
            const std::uint32_t before = open.GetNextInsertion();
            // Cases 0 and 1 insert or lower, covering half the steps; case 2 removes any vertex;
            // the default hands out the first vertex.
            switch (random() % 4) {
                case 0:
                case 1:
                    if (!open.Contains(v)) {
                        const float f = value();
                        open.Insert(v, f);
                        reference.Insert(v, f);
                    } else if (reference.F(v) > 0.0f) {
                        const float f = reference.F(v) - 0.5f;
                        open.Lower(v, f);
                        reference.Remove(v);
                        reference.Insert(v, f);
                    }
                    break;
                case 2:
                    if (open.Contains(v)) {
                        open.Remove(v);
                        reference.Remove(v);
                    }
                    break;
                default:
                    if (!open.IsEmpty()) {
                        ASSERT_EQ(open.First(), reference.items.front().first) << step;
                        // Hands out the first vertex by either removal path at random, so Remove
                        // and RemoveFirst are both checked against the same reference.
                        if (random() % 2 == 0) {
                            open.Remove(open.First());
                        } else {
                            open.RemoveFirst();
                        }
                        reference.items.erase(reference.items.begin());
                    }
            }
            // A drop in the next insertion number marks the wrap. The first run never wraps and
            // the second wraps exactly once.
            if (open.GetNextInsertion() < before) ++wrapped;
            ASSERT_EQ(open.Contains(v), reference.Contains(v));
            ASSERT_EQ(open.GetCount(), static_cast<std::int32_t>(reference.items.size()));
            ASSERT_TRUE(open.IsValid()) << step;
        }
        EXPECT_EQ(wrapped, firstNumber == 0 ? 0 : 1);
        while (!open.IsEmpty()) {
            ASSERT_EQ(open.First(), reference.items.front().first);
            open.RemoveFirst();
            ASSERT_TRUE(open.IsValid());
            reference.items.erase(reference.items.begin());
        }
        // Clear must empty the list and also reset the insertion number to 0.
        open.Insert(5, 1.0f);
        open.Clear();
        EXPECT_TRUE(open.IsEmpty());
        EXPECT_FALSE(open.Contains(5));
        EXPECT_EQ(open.GetNextInsertion(), 0u);
        EXPECT_TRUE(open.IsValid());
    }
}

// Both zeros are one value (they compare equal), infinities sort by sign
// and a value that is not a number goes last, in its order of insertion.
TEST_F(OpenListTest, SpecialValuesKeepTheListsOrder) {
    COpenList open;
    ASSERT_TRUE(open.Allocate(8));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {nan, 0.0f, inf, -0.0f, -inf, -nan, -1.0f, 1e-30f};
    for (std::int32_t v = 0; v < 8; ++v) open.Insert(v, values[v]);
    std::vector<std::int32_t> order;
    while (!open.IsEmpty()) {
        order.push_back(open.First());
        open.Remove(open.First());
    }
    // Worked out: -inf (4), -1 (6), then 0 (1) and -0 (3) as equals in insertion order, then 1e-30
    // (7), inf (2), and the two NaNs (0, 5) last.
    EXPECT_EQ(order, (std::vector<std::int32_t>{4, 6, 1, 3, 7, 2, 0, 5}));
}

TEST_F(OpenListTest, AllocationFailsCleanly) {
    COpenList open;
    // Allocate refuses sizes of zero or below.
    EXPECT_FALSE(open.Allocate(0));
    EXPECT_FALSE(open.Allocate(-3));
    // A list whose allocation succeeds under a swept failure must still insert and hand out
    // correctly.
    aihost::SweepAllocationFailures(false, [&](std::size_t) {
        COpenList list;
        if (list.Allocate(50)) {
            list.Insert(49, 2.0f);
            EXPECT_EQ(list.First(), 49);
        }
    });
}

}  // namespace
}  // namespace Tavo
