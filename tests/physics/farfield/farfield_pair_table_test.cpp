/*
 * Unit tests for the far-field pair table on its own. They cover block sizing and alignment, Init
 * carving the table from a moving cursor, and clamping pair capacity so node indices fit sixteen
 * bits. They also cover adding, filtering and removing pairs, the drop counter when the table is
 * full, and Check spotting a mismatched pair. Table allocates a block and keeps both the table and
 * the cursor's end; Partners copies one entry's list out in list order.
 */
#include "physics/farfield/farfield_pair_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Owns the memory that table points into, so the table lives only as long as its Table.
struct Table {
    std::unique_ptr<std::max_align_t[]> block;
    QfpFarfieldPairTable* table;
    uint8_t* end;
    Table(uint32_t objects, uint32_t pairs) {
        const size_t size = QfpFarfieldPairTableGetSize(objects, pairs);
        // The element count rounds up, giving at least size bytes aligned for any scalar type.
        block.reset(new std::max_align_t[size / sizeof(std::max_align_t) + 1]);
        auto* cursor = reinterpret_cast<uint8_t*>(block.get());
        // Init advances the cursor past the bytes it took; end records where it stopped.
        table = QfpFarfieldPairTableInit(&cursor, objects, pairs);
        end = cursor;
    }
};

std::vector<uint16_t> Partners(const QfpFarfieldPairTable* table, uint16_t entry,
                               const uint32_t* exclusion = nullptr) {
    // Sized for all objects, then cut down to the count returned.
    std::vector<uint16_t> out(table->objects);
    out.resize(QfpFarfieldPairTableGetPartners(table, entry, out.data(), exclusion));
    return out;
}

TEST(FarfieldPairTable, SizeComesFromTheRecordsAndStaysAlignedFor64BitHeaders) {
    // Header (its natural 64-bit size), then 8-byte nodes, rounded to 16.
    const size_t header = (sizeof(QfpFarfieldPairTable) + 1) / 2 * 2;
    EXPECT_EQ(sizeof(QfpFarfieldPairNode), 8u);
    for (uint32_t objects : {1u, 10u, 1023u}) {
        for (uint32_t pairs : {0u, 1u, 100u, 5000u}) {
            // One node per object, plus one node in each partner's list per pair. For example, 10
            // objects and 100 pairs need 210 nodes, or 1680 bytes.
            const size_t nodes = (objects + 2 * pairs) * sizeof(QfpFarfieldPairNode);
            const size_t size = QfpFarfieldPairTableGetSize(objects, pairs);
            EXPECT_GE(size, header + nodes);
            EXPECT_LT(size, header + nodes + 16);
            EXPECT_EQ(size % 16, 0u);
        }
    }
}

TEST(FarfieldPairTable, InitAdvancesTheCursorByItsSizeAndStartsEmpty) {
    // 5 objects and 3 pairs need 11 nodes, which are checked against end below.
    Table t(5, 3);
    EXPECT_EQ(t.end - reinterpret_cast<uint8_t*>(t.block.get()),
              static_cast<ptrdiff_t>(QfpFarfieldPairTableGetSize(5, 3)));
    EXPECT_EQ(t.table->objects, 5u);
    EXPECT_EQ(t.table->pairs, 3u);
    EXPECT_EQ(t.table->dropped, 0u);
    EXPECT_LE(reinterpret_cast<uint8_t*>(t.table->nodes + 11), t.end);
    for (uint16_t e = 0; e < 5; ++e) EXPECT_TRUE(Partners(t.table, e).empty());
    EXPECT_EQ(QfpFarfieldPairTableCheck(t.table), 1);
}

TEST(FarfieldPairTable, CapacityIsClampedSoEveryNodeIndexFitsSixteenBits) {
    EXPECT_EQ(QfpFarfieldPairTableClampPairs(1023, 100), 100u);
    // 1023 + 2 × 32256 = 65535, exactly 0xFFFF nodes.
    EXPECT_EQ(QfpFarfieldPairTableClampPairs(1023, 1000000), (0xFFFFu - 1023) / 2);
    Table t(1023, 1000000);
    EXPECT_LE(t.table->objects + 2 * t.table->pairs, 0xFFFFu);  // indices up to 0xFFFE
    EXPECT_EQ(QfpFarfieldPairTableCheck(t.table), 1);
}

TEST(FarfieldPairTable, PairsGoToTheFrontOfBothListsAndLeaveTogether) {
    Table t(4, 6);
    EXPECT_EQ(QfpFarfieldPairTableAdd(t.table, 0, 1), 1);
    EXPECT_EQ(QfpFarfieldPairTableAdd(t.table, 0, 2), 1);
    // Argument order does not matter; both entries gain each other.
    EXPECT_EQ(QfpFarfieldPairTableAdd(t.table, 3, 0), 1);
    // Newest first: 3, 2, 1, the reverse of the order they were added.
    EXPECT_EQ(Partners(t.table, 0), (std::vector<uint16_t>{3, 2, 1}));
    EXPECT_EQ(Partners(t.table, 1), (std::vector<uint16_t>{0}));
    EXPECT_EQ(Partners(t.table, 3), (std::vector<uint16_t>{0}));
    EXPECT_EQ(QfpFarfieldPairTableCheck(t.table), 1);

    // Bit 2 of the first mask word keeps partner 2 out of the result.
    const uint32_t exclusion[1] = {1u << 2};
    EXPECT_EQ(Partners(t.table, 0, exclusion), (std::vector<uint16_t>{3, 1}));

    // Clearing entry 0 also takes 0 out of the lists of 1, 2 and 3.
    QfpFarfieldPairTableRemoveAll(t.table, 0);
    for (uint16_t e = 0; e < 4; ++e) EXPECT_TRUE(Partners(t.table, e).empty());
    EXPECT_EQ(QfpFarfieldPairTableCheck(t.table), 1);
}

TEST(FarfieldPairTable, AFullTableDropsAndCountsThenTakesPairsAgainAfterARemoval) {
    Table t(4, 2);
    EXPECT_EQ(QfpFarfieldPairTableAdd(t.table, 0, 1), 1);
    EXPECT_EQ(QfpFarfieldPairTableAdd(t.table, 2, 3), 1);
    // With both pair slots used, further adds return 0 and bump dropped without disturbing the
    // stored pairs.
    EXPECT_EQ(QfpFarfieldPairTableAdd(t.table, 1, 2), 0);
    EXPECT_EQ(QfpFarfieldPairTableAdd(t.table, 0, 3), 0);
    EXPECT_EQ(t.table->dropped, 2u);
    EXPECT_TRUE(Partners(t.table, 0) == std::vector<uint16_t>{1});
    EXPECT_EQ(QfpFarfieldPairTableCheck(t.table), 1);

    // Removing entry 3 frees the slot held by (2, 3).
    QfpFarfieldPairTableRemoveAll(t.table, 3);
    EXPECT_EQ(QfpFarfieldPairTableAdd(t.table, 1, 2), 1);
    EXPECT_EQ(Partners(t.table, 1), (std::vector<uint16_t>{2, 0}));
    // dropped is a running total; freeing room does not lower it.
    EXPECT_EQ(t.table->dropped, 2u);
    EXPECT_EQ(QfpFarfieldPairTableCheck(t.table), 1);
}

TEST(FarfieldPairTable, CheckFindsABrokenTwin) {
    Table t(3, 2);
    QfpFarfieldPairTableAdd(t.table, 0, 1);
    QfpFarfieldPairTableAdd(t.table, 1, 2);
    ASSERT_EQ(QfpFarfieldPairTableCheck(t.table), 1);
    // This is entry 0's only pair node. Pointing it at 2 leaves a pair that 2's list does not
    // mirror.
    const uint16_t node = t.table->nodes[0].next;
    t.table->nodes[node].partner = 2;
    EXPECT_EQ(QfpFarfieldPairTableCheck(t.table), 0);
}

}  // namespace
