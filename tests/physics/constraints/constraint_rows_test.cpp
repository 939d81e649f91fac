/*
 * Tests the row block that collects constraint rows island by island. Rows are added between begin
 * and end calls, nested as island, constraint, row. Each constraint's rows are padded up to a
 * group of four with the template row from QfpConstraintRowInit, and every row, padding included,
 * records its bodies and constraint index in its Jacobian row. QfpRowBlockLayout places the block
 * in a scratch area. Past its capacities the block refuses input and counts what it drops.
 * QfpConstraintsReset comes before the first island and clears every count.
 */
#include <gtest/gtest.h>

#include "physics/constraints/constraint_rows.h"
#include "physics/utils/physics_math.h"
#include "tests/physics/constraints/row_test_world.h"

namespace constraint_rows_test {

using qfptest::RowBlockBuffer;
using qfptest::RowOfBlock;

QfpConstraintRow NumberedRow(float n) {
    QfpConstraintRow row;
    QfpConstraintRowInit(&row);
    row.value = n;
    row.targetVelocity = n + 0.5f;
    row.softness = 2 * n;
    row.stiffnessFraction = 3 * n;
    row.positionLower = -n;
    row.positionUpper = n;
    row.velocityLower = -4 * n;
    row.velocityUpper = 4 * n;
    row.positionFraction = 0.5f;
    row.linearA = {n, 0, 0};
    row.angularB = {0, 0, n};
    return row;
}

// Rows are numbered first, first + 1 and so on. The ASSERT means this helper can only add
// constraints the block accepts.
void AddConstraint(QfpRowBlock* block, std::int32_t a, std::int32_t b, int rows, float first) {
    ASSERT_EQ(QfpConstraintsBeginConstraint(block, a, b), 1);
    for (int k = 0; k < rows; ++k) {
        const QfpConstraintRow row = NumberedRow(first + static_cast<float>(k));
        QfpConstraintsAddRow(block, &row);
    }
    QfpConstraintsEndConstraint(block);
}

TEST(ConstraintRows, TemplateRowIsInertWithPositionFractionPointEight) {
    QfpConstraintRow row;
    // Filling with 0xFF first shows that init writes every field checked below.
    std::memset(&row, 0xFF, sizeof row);
    QfpConstraintRowInit(&row);
    EXPECT_EQ(row.value, 0.0f);
    EXPECT_EQ(row.linearA.x, 0.0f);
    EXPECT_EQ(row.angularB.z, 0.0f);
    EXPECT_EQ(row.velocityUpper, 0.0f);
    EXPECT_EQ(row.positionFraction, 0.8f);
}

TEST(ConstraintRows, ConstraintsStartOnGroupsAndArePaddedWithTemplateRows) {
    // Capacities of 64 rows, 8 constraints and 4 islands.
    RowBlockBuffer buffer(64, 8, 4);
    ASSERT_TRUE(buffer.laidOut);
    QfpRowBlock* b = &buffer.block;
    QfpConstraintsReset(b);
    ASSERT_EQ(QfpConstraintsBeginIsland(b, 2), 1);
    AddConstraint(b, 0, 1, 3, 10);   // 3 rows -> 4
    AddConstraint(b, 1, -1, 5, 20);  // 5 rows -> 8
    AddConstraint(b, 0, 1, 0, 0);    // no rows, still a constraint
    AddConstraint(b, -1, 0, 4, 30);  // 4 rows, no padding
    QfpConstraintsEndIsland(b);

    EXPECT_EQ(b->constraintCount, 4);
    // The 12 real rows pad to 4 + 8 + 0 + 4 = 16, and the empty constraint takes no rows.
    EXPECT_EQ(b->rowCount, 12);
    EXPECT_EQ(b->paddedRowCount, 16);
    EXPECT_EQ(b->jacobians.count, 16);
    // The Jacobian array counts rows while the per-row float arrays count groups of four, so 16
    // rows make 4.
    EXPECT_EQ(b->value.count, 4);
    EXPECT_EQ(b->velocityMultiplier.count, 4);
    // Rows of the next island start after the 16 padded rows.
    EXPECT_EQ(b->firstRow, 16);
    const int rows[] = {3, 5, 0, 4};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(b->constraintRows.data[c], rows[c]) << c;
    EXPECT_EQ(b->constraintBodies.data[1].bodyA, 1);
    EXPECT_EQ(b->constraintBodies.data[1].bodyB, -1);
    // Rows land in order; padding is the template row.
    EXPECT_EQ(b->value.data[0], 10.0f);
    EXPECT_EQ(b->value.data[2], 12.0f);
    EXPECT_EQ(b->value.data[3], 0.0f);
    EXPECT_EQ(b->positionFraction.data[3], 0.8f);
    EXPECT_EQ(b->velocityUpper.data[3], 0.0f);
    EXPECT_EQ(b->value.data[4], 20.0f);
    EXPECT_EQ(b->value.data[8], 24.0f);
    EXPECT_EQ(b->value.data[9], 0.0f);
    EXPECT_EQ(b->value.data[12], 30.0f);
    // Row 13 is constraint 3's second row, numbered 31, so -4 × 31 = -124.
    EXPECT_EQ(b->velocityLower.data[13], -124.0f);
    EXPECT_EQ(b->positionFraction.data[12], 0.5f);
    // Spare words: bodies and the constraint index, padding rows included.
    const QfpJacobianRow& j = b->jacobians.data[9];
    EXPECT_EQ(j.bodyA, 1);
    EXPECT_EQ(j.bodyB, -1);
    EXPECT_EQ(j.constraintA, 1);
    EXPECT_EQ(j.constraintB, 1);
    EXPECT_EQ(j.linearA[0], 0.0f);
    // The empty constraint still uses index 2, so the last one is 3.
    EXPECT_EQ(b->jacobians.data[12].constraintA, 3);
    EXPECT_EQ(b->jacobians.data[12].linearA[0], 30.0f);
    EXPECT_EQ(b->jacobians.data[12].angularB[2], 30.0f);
    // The island's counts.
    EXPECT_EQ(b->islandBodies.data[0], 2);
    EXPECT_EQ(b->islandConstraints.data[0], 4);
    EXPECT_EQ(b->islandRows.data[0], 12);
    EXPECT_EQ(b->islandPaddedRows.data[0], 16);
    EXPECT_EQ(b->island, 1);
    EXPECT_EQ(b->bodyTotal, 2);
}

TEST(ConstraintRows, IslandsKeepTheirOwnCountsAndTheRowTotalRoundsUpAtEachEnd) {
    RowBlockBuffer buffer(64, 8, 4);
    QfpRowBlock* b = &buffer.block;
    QfpConstraintsReset(b);
    QfpConstraintsBeginIsland(b, 3);
    AddConstraint(b, 0, 1, 1, 1);
    QfpConstraintsEndIsland(b);
    QfpConstraintsBeginIsland(b, 1);
    AddConstraint(b, 2, -1, 6, 1);
    AddConstraint(b, 2, -1, 2, 1);
    QfpConstraintsEndIsland(b);
    EXPECT_EQ(b->islandRows.data[0], 1);
    // The first island's single row pads to 4. The second island's 6 and 2 rows pad to 8 and 4, 12
    // in all.
    EXPECT_EQ(b->islandPaddedRows.data[0], 4);
    EXPECT_EQ(b->islandConstraints.data[1], 2);
    EXPECT_EQ(b->islandRows.data[1], 8);
    EXPECT_EQ(b->islandPaddedRows.data[1], 12);
    // rowCount counts real rows across all islands, 1 + 8.
    EXPECT_EQ(b->rowCount, 9);
    EXPECT_EQ(b->islandRowTotal, 12);  // 1 -> 4, then 4 + 8 = 12
    // bodyTotal sums the bodies given at each island's start, 3 + 1.
    EXPECT_EQ(b->bodyTotal, 4);
    EXPECT_EQ(b->islandBodies.count, 2);

    // Reset returns every count, offset and array count to zero, so the block can be refilled.
    QfpConstraintsReset(b);
    EXPECT_EQ(b->constraintCount, 0);
    EXPECT_EQ(b->paddedRowCount, 0);
    EXPECT_EQ(b->rowCount, 0);
    EXPECT_EQ(b->islandRowTotal, 0);
    EXPECT_EQ(b->firstRow, 0);
    EXPECT_EQ(b->island, 0);
    EXPECT_EQ(b->bodyTotal, 0);
    EXPECT_EQ(b->jacobians.count, 0);
    EXPECT_EQ(b->value.count, 0);
    EXPECT_EQ(b->islandBodies.count, 0);
}

TEST(ConstraintRows, AFullBlockRefusesRowsAndCountsThemWithoutWritingPastItsEnd) {
    // Room for 8 rows, 3 constraints, 1 island; the buffer past it stays 0xFF.
    RowBlockBuffer buffer(8, 3, 1);
    QfpRowBlock* b = &buffer.block;
    QfpConstraintsReset(b);
    QfpConstraintsBeginIsland(b, 2);
    // Padding 6 rows to 8 uses all 8 rows of room.
    AddConstraint(b, 0, 1, 6, 1);  // 6 -> 8: the block is full
    // The second constraint still has a record, so it opens and only its row is refused.
    ASSERT_EQ(QfpConstraintsBeginConstraint(b, 0, 1), 1);
    const QfpConstraintRow row = NumberedRow(9);
    EXPECT_EQ(QfpConstraintsAddRow(b, &row), 0);
    QfpConstraintsEndConstraint(b);
    EXPECT_EQ(b->droppedRows, 1);
    EXPECT_EQ(b->paddedRowCount, 8);
    EXPECT_EQ(b->constraintCount, 2);
    // The refused row leaves the constraint with no rows and the padded total unchanged.
    EXPECT_EQ(b->constraintRows.data[1], 0);
    AddConstraint(b, 0, 1, 0, 0);
    // A fourth constraint has no record: opening it and its rows are refused.
    EXPECT_EQ(QfpConstraintsBeginConstraint(b, 0, 1), 0);
    EXPECT_EQ(QfpConstraintsAddRow(b, &row), 0);
    QfpConstraintsEndConstraint(b);
    EXPECT_EQ(b->constraintCount, 3);
    // The row added to the refused fourth constraint is still counted as dropped, while the
    // constraint count stays at the 3 records.
    EXPECT_EQ(b->droppedRows, 2);
    QfpConstraintsEndIsland(b);
    // A second island has no record either.
    EXPECT_EQ(QfpConstraintsBeginIsland(b, 5), 0);
    // The refused island adds none of its 5 bodies.
    EXPECT_EQ(b->bodyTotal, 2);
    // The counts are reset with the block.
    QfpConstraintsReset(b);
    EXPECT_EQ(b->droppedRows, 0);
}

TEST(ConstraintRows, LayoutGivesNoStartToArraysThatDoNotFit) {
    const std::size_t size = QfpRowBlockLayoutSize(16, 4, 2);
    // The size is at least 64 bytes of Jacobian per row plus twelve arrays of 4-byte floats, 16
    // rows each.
    EXPECT_GE(size, std::size_t{16 * 64 + 16 * 12 * 4});
    alignas(16) static unsigned char memory[4096];
    QfpScratchArea small{memory, size / 2, 0};
    QfpRowBlock block;
    // With half the room the layout returns null, but arrays placed before the room ran out keep
    // their starts.
    EXPECT_EQ(QfpRowBlockLayout(&block, &small, 16, 4, 2), nullptr);
    // The Jacobian rows come after the twelve float arrays and do not fit.
    EXPECT_NE(block.value.data, nullptr);
    EXPECT_EQ(block.jacobians.data, nullptr);
    EXPECT_EQ(block.jacobians.capacity, 0);
    QfpScratchArea exact{memory, size, 0};
    // 15 rows round up to 16, so the size measured for 16 fits exactly.
    ASSERT_EQ(QfpRowBlockLayout(&block, &exact, 15, 4, 2), &block);  // 15 rounds up to 16
    EXPECT_EQ(block.value.capacity, 4);
    EXPECT_EQ(block.jacobians.capacity, 16);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.jacobians.data) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.velocityLower.data) % 16, 0u);
}

// Capacities come from settings words: the largest ones still measure (and
// fail to fit) instead of overflowing while rounding to whole groups.
TEST(ConstraintRows, LayoutOfTheLargestCountsMeasuresAndDoesNotFit) {
    const std::int32_t big = INT32_MAX;
    const std::size_t size = QfpRowBlockLayoutSize(big, big, big);
    // The bound is computed in std::size_t, so 64 times nearly INT32_MAX does not wrap in the test
    // itself.
    EXPECT_GE(size, std::size_t{64} * static_cast<std::size_t>(big - 3));
    alignas(16) static unsigned char memory[256];
    QfpScratchArea area{memory, sizeof memory, 0};
    QfpRowBlock block;
    // 256 bytes cannot hold the block, so the layout fails and gives the Jacobians no room.
    EXPECT_EQ(QfpRowBlockLayout(&block, &area, big - 1, 4, 2), nullptr);
    EXPECT_EQ(block.jacobians.capacity, 0);
}

TEST(ConstraintRows, RowJacobianOfADirectionAndLeverArms) {
    QfpConstraintRow row;
    QfpConstraintRowInit(&row);
    const QfVector3 d{0, 0, 1}, ra{1, 0, 0}, rb{0, 2, 0};
    // With both ends present, A gets d and ra × d, and B gets -d and d × rb.
    QfpConstraintsSetRowJacobian(&row, &d, &ra, &rb, 1, 1);
    EXPECT_EQ(row.linearA.z, 1.0f);
    EXPECT_EQ(row.angularA.y, -1.0f);  // (1,0,0) x (0,0,1) = (0,-1,0)
    // d × rb equals -(rb × d), so B's angular term takes the same sign flip as its linear term.
    EXPECT_EQ(row.linearB.z, -1.0f);
    EXPECT_EQ(row.angularB.x, -2.0f);  // (0,0,1) x (0,2,0) = (-2,0,0)
    QfpConstraintRow absent;
    QfpConstraintRowInit(&absent);
    absent.linearB = {7, 7, 7};
    // The last two arguments say whether ends A and B are present; here B is not.
    QfpConstraintsSetRowJacobian(&absent, &d, &ra, &rb, 1, 0);
    EXPECT_EQ(absent.linearB.x, 7.0f);  // an absent end is left as it was
}

} // namespace constraint_rows_test
