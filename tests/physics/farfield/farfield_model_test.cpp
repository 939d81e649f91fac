// The far field against a brute-force model: after any sequence of inserts,
// removes and refiles, its pair table holds exactly the pairs of filed boxes
// whose grown boxes overlap, and its tree stays sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "physics/farfield/farfield.h"
#include "tests/physics/farfield/farfield_world.h"

namespace {

using Pair = std::pair<uint16_t, uint16_t>;

// Brute-force reference for the pair table. It records which entries are filed and each one's box
// widened by the margin, and it knows nothing of the tree.
struct Model {
    float margin;
    std::vector<bool> filed;
    std::vector<QfpBoundingBox> grown;

    Model(uint32_t objects, float m) : margin(m), filed(objects, false), grown(objects) {}

    // Widens every face outward by the margin, so with margin 0.05 a box spanning 1.0 to 2.0 on x
    // is kept as 0.95 to 2.05. Calling it again for a filed entry simply overwrites the stored
    // box.
    void File(uint16_t e, const QfpBoundingBox& box) {
        filed[e] = true;
        for (int axis = 0; axis < 3; ++axis) {
            QfpFarfieldAxis(grown[e].upper, axis) = QfpFarfieldAxis(box.upper, axis) + margin;
            QfpFarfieldAxis(grown[e].lower, axis) = QfpFarfieldAxis(box.lower, axis) - margin;
        }
    }

    // Tests every pair of filed entries once, as (smaller, larger), so the set compares directly
    // with what TablePairs returns.
    std::set<Pair> Pairs() const {
        std::set<Pair> pairs;
        for (uint16_t a = 0; a < filed.size(); ++a) {
            // The filed[a] test sits in the loop condition, so the whole inner loop is skipped for
            // an unfiled entry.
            for (uint16_t b = a + 1; filed[a] && b < filed.size(); ++b) {
                if (!filed[b]) continue;
                bool overlap = true;
                for (int axis = 0; axis < 3; ++axis) {
                    // The comparisons are inclusive: grown boxes that only touch on a face still
                    // count as a pair.
                    overlap = overlap && QfpFarfieldAxis(grown[a].upper, axis) >= QfpFarfieldAxis(grown[b].lower, axis) &&
                              QfpFarfieldAxis(grown[a].lower, axis) <= QfpFarfieldAxis(grown[b].upper, axis);
                }
                if (overlap) pairs.insert({a, b});
            }
        }
        return pairs;
    }
};

// Reads each entry's partner list. A pair (a, b) with a < b is first met at e = a, where its
// insert must be new, and met again at e = b, where the repeat is expected. Only a second listing
// on the lower side fails.
std::set<Pair> TablePairs(const QfpFarfield* farfield) {
    std::set<Pair> pairs;
    std::vector<uint16_t> partners(farfield->objectCount);
    for (uint16_t e = 0; e < farfield->objectCount; ++e) {
        // nullptr means no exclusion mask, so every partner is returned.
        const int32_t n = QfpFarfieldPairTableGetPartners(farfield->pairTable, e, partners.data(), nullptr);
        for (int32_t i = 0; i < n; ++i) {
            const Pair pair{std::min(e, partners[i]), std::max(e, partners[i])};
            EXPECT_TRUE(pairs.insert(pair).second || e > partners[i]) << "pair listed twice";
        }
    }
    return pairs;
}

struct Scenario {
    const char* name;
    uint32_t objects;
    int operations;
    float largest;   // half extent of the largest box
    int checkEvery;  // brute force after this many operations
};

class FarfieldModel : public ::testing::TestWithParam<Scenario> {};

TEST_P(FarfieldModel, ThePairTableEqualsTheOverlappingGrownBoxes) {
    const Scenario& scenario = GetParam();
    const QfpBoundingBox world = FarfieldBox(-50, -50, -50, 50, 50, 50);
    // Room for every possible pair; for example, 24 objects give 276.
    const uint32_t pairs = scenario.objects * (scenario.objects - 1) / 2;
    for (unsigned seed : {1u, 7u, 2024u}) {
        SCOPED_TRACE(seed);
        FarfieldWorld w(scenario.objects, pairs, world, 0.05f);
        // Seeding it with the test's seed makes each run repeat exactly.
        w.farfield->randomState = seed;  // the far field's random octant bits
        std::mt19937 rng(seed);
        // The world spans -50 to 50, so boxes placed out to ±60 can lie partly or wholly outside
        // it.
        std::uniform_real_distribution<float> place(-60.0f, 60.0f);  // some boxes leave the world
        std::uniform_real_distribution<float> size(0.0f, 1.0f);
        // The margin is read back from the far field, so the model grows boxes by the same amount.
        Model model(scenario.objects, w.farfield->margin);

        auto randomBox = [&] {
            // Mostly small boxes, some large, so lists split and roots fill.
            const float s = size(rng);
            // Cubing the uniform draw skews sizes small: with largest 20, s = 0.5 gives half 2.5,
            // while s = 0.9 gives about 14.6.
            const float half = scenario.largest * s * s * s;
            const float x = place(rng), y = place(rng), z = place(rng);
            // Only the x extent is stretched, by a factor from 1 to 2, so the boxes are not all
            // cubes.
            return FarfieldBox(x - half, y - half, z - half, x + half * (1 + size(rng)), y + half, z + half);
        };
        for (int op = 0; op < scenario.operations; ++op) {
            // The action follows the model. An unfiled entry is inserted; a filed one is removed
            // one time in three and otherwise refiled.
            const auto e = static_cast<uint16_t>(rng() % scenario.objects);
            if (!model.filed[e]) {
                const QfpBoundingBox box = randomBox();
                ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &box), 1);
                model.File(e, box);
            } else if (rng() % 3 == 0) {
                ASSERT_EQ(QfpFarfieldRemove(w.farfield, e), 1);
                model.filed[e] = false;
            } else {
                // The manager's refile of a moved object.
                const QfpBoundingBox box = randomBox();
                ASSERT_EQ(QfpFarfieldRemove(w.farfield, e), 1);
                ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &box), 1);
                model.File(e, box);
            }
            // Op 0 always passes the modulo test, and the last operation is checked whatever
            // checkEvery is. With checkEvery 1, every step is checked.
            if (op % scenario.checkEvery == 0 || op + 1 == scenario.operations) {
                ASSERT_EQ(QfpFarfieldCheck(w.farfield), 1) << "after operation " << op;
                ASSERT_EQ(TablePairs(w.farfield), model.Pairs()) << "after operation " << op;
            }
        }
        // dropped counts the pairs the table refused for lack of room.
        EXPECT_EQ(w.table->dropped, 0u);
    }
}

// Each scenario's name field becomes the test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, FarfieldModel,
    ::testing::Values(Scenario{"Few", 24, 600, 20.0f, 1}, Scenario{"Crowded", 300, 3000, 8.0f, 50},
                      Scenario{"AllSlots", 1023, 6000, 3.0f, 1000}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// Node links of the free list run through bits 0-9 of the node word.
uint16_t NextFree(const QfpFarfield* farfield, uint16_t node) { return farfield->nodes[node].word & 0x3FF; }
// Replaces only the low ten bits and keeps the rest of the word.
void SetNextFree(QfpFarfield* farfield, uint16_t node, uint16_t next) {
    farfield->nodes[node].word = (farfield->nodes[node].word & ~0x3FFu) | next;
}

TEST(FarfieldModelNodes, WhenTheNodePoolRunsOutListsGrowAndThePairsStayExact) {
    const QfpBoundingBox world = FarfieldBox(0, 0, 0, 1000, 1000, 1000);
    // The margin is 0, so the model below also uses 0.
    FarfieldWorld w(1023, 6000, world, 0.0f);
    // Leave only ten nodes to split into; the rest come back at the end so
    // the whole pool can be accounted for.
    uint16_t last = w.farfield->freeNode;
    // After nine links, last is the tenth free node; cutting the list after it leaves the far
    // field only those ten.
    for (int i = 1; i < 10; ++i) last = NextFree(w.farfield, last);
    const uint16_t held = NextFree(w.farfield, last);
    SetNextFree(w.farfield, last, qfpFARFIELDNONE);

    w.farfield->randomState = 3;  // the far field's octant bits
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> place(0.0f, 20.0f);
    Model model(1023, 0.0f);
    auto randomBox = [&] {
        // Each box lands near one of three points on the diagonal, at 100, 400 or 700 plus up to
        // 20. The 1023 small boxes therefore crowd three small regions and force many splits.
        const float cluster = 100.0f + 300.0f * static_cast<float>(rng() % 3);
        const float x = cluster + place(rng), y = cluster + place(rng), z = cluster + place(rng);
        return FarfieldBox(x, y, z, x + 0.5f, y + 0.5f, z + 0.5f);
    };
    for (uint16_t e = 0; e < 1023; ++e) {
        const QfpBoundingBox box = randomBox();
        ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &box), 1);
        model.File(e, box);
    }
    // All ten nodes have been taken, so later splits have none left.
    EXPECT_EQ(w.farfield->freeNode, qfpFARFIELDNONE);
    EXPECT_EQ(TablePairs(w.farfield), model.Pairs());
    // Each step is a remove followed by an insert, which moves the entry to a fresh spot.
    for (int op = 0; op < 3000; ++op) {
        const auto e = static_cast<uint16_t>(rng() % 1023);
        const QfpBoundingBox box = randomBox();
        ASSERT_EQ(QfpFarfieldRemove(w.farfield, e), 1);
        ASSERT_EQ(QfpFarfieldInsert(w.farfield, e, &box), 1);
        model.File(e, box);
    }
    EXPECT_EQ(TablePairs(w.farfield), model.Pairs());
    EXPECT_EQ(w.table->dropped, 0u);

    // The held nodes go back either as the whole list or appended at its tail, so Check sees the
    // complete pool.
    if (w.farfield->freeNode == qfpFARFIELDNONE) {
        w.farfield->freeNode = held;
    } else {
        uint16_t end = w.farfield->freeNode;
        while (NextFree(w.farfield, end) != qfpFARFIELDNONE) end = NextFree(w.farfield, end);
        SetNextFree(w.farfield, end, held);
    }
    EXPECT_EQ(QfpFarfieldCheck(w.farfield), 1);
}

}  // namespace
