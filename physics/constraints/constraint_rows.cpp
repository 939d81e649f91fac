/*
 * Lays out a constraint row block's arrays in a scratch area and fills them one constraint at a
 * time. Per-row floats are stored as a structure of arrays counted in groups of four, beside one
 * Jacobian row per row, with per-constraint and per-island tallies. Reset, then per island
 * BeginIsland and EndIsland; within an island, per constraint BeginConstraint, AddRow calls and
 * EndConstraint. Begin calls only write the slot at the current index; the matching End call
 * advances counts and cursors, so a refused Begin leaves later rows refused instead of misplaced.
 */
#include "physics/constraints/constraint_rows.h"

#include <cstdint>

#include "graphics/core/maths/vector_ops.h"
#include "physics/pipeline/pipeline_scratch.h"

namespace {

constexpr int kRowArrays = 12;

// The per-row float arrays in the block's field order.
void RowArrays(QfpRowBlock* block, QfpRowBlockList<float>* out[kRowArrays]) {
    // The order must match the block's field order; Reset, Layout and EndConstraint walk all
    // twelve arrays through this list.
    QfpRowBlockList<float>* const arrays[kRowArrays] = {
        &block->value,         &block->targetVelocity, &block->softness,         &block->stiffnessFraction,
        &block->positionLower, &block->positionUpper,  &block->velocityLower,    &block->velocityUpper,
        &block->positionFraction, &block->velocityStart,    &block->positionMultiplier, &block->velocityMultiplier};
    for (int i = 0; i < kRowArrays; ++i) out[i] = arrays[i];
}

// Rows the block has room for: every per-row array and the Jacobian rows,
// in whole groups of four.
std::int32_t RowCapacity(QfpRowBlock* block) {
    QfpRowBlockList<float>* arrays[kRowArrays];
    RowArrays(block, arrays);
    // Jacobian capacity is in rows and float capacities in groups. With 10 Jacobian rows and a
    // float array of 3 groups, rows is min(8, 12) = 8.
    std::int32_t rows = block->jacobians.capacity & ~3;
    for (QfpRowBlockList<float>* a : arrays) {
        if (a->capacity * 4 < rows) rows = a->capacity * 4;
    }
    return rows;
}

bool IslandOpen(const QfpRowBlock* block) {
    const std::int32_t i = block->island;
    // The island index must fit all four island lists, since BeginIsland and EndConstraint write
    // each of them at that index.
    return i >= 0 && i < block->islandBodies.capacity && i < block->islandConstraints.capacity &&
           i < block->islandRows.capacity && i < block->islandPaddedRows.capacity;
}

bool ConstraintOpen(const QfpRowBlock* block) {
    const std::int32_t c = block->constraintCount;
    // A constraint needs an open island as well, because EndConstraint adds its rows to that
    // island's tallies.
    return IslandOpen(block) && c < block->constraintBodies.capacity && c < block->constraintRows.capacity;
}

void StoreRow(QfpRowBlock* block, std::int32_t row, const QfpConstraintRow* r) {
    block->value.data[row] = r->value;
    block->targetVelocity.data[row] = r->targetVelocity;
    block->softness.data[row] = r->softness;
    block->stiffnessFraction.data[row] = r->stiffnessFraction;
    block->positionLower.data[row] = r->positionLower;
    block->positionUpper.data[row] = r->positionUpper;
    block->velocityLower.data[row] = r->velocityLower;
    block->velocityUpper.data[row] = r->velocityUpper;
    block->positionFraction.data[row] = r->positionFraction;
    block->velocityStart.data[row] = r->velocityStart;
    // Both bodies come from the current constraint's slot, written by BeginConstraint. Every row
    // of a constraint carries that constraint's index in both spare words.
    const std::int32_t c = block->constraintCount;
    const QfpConstraintBodies bodies = block->constraintBodies.data[c];
    QfpJacobianRow& j = block->jacobians.data[row];
    j = {{r->linearA.x, r->linearA.y, r->linearA.z},   bodies.bodyA, {r->angularA.x, r->angularA.y, r->angularA.z}, c,
         {r->linearB.x, r->linearB.y, r->linearB.z},   bodies.bodyB, {r->angularB.x, r->angularB.y, r->angularB.z}, c};
}

// Takes count entries for list; false when they do not fit (the list then
// has no start and capacity 0). An area without a base only measures.
template <typename T>
bool Carve(QfpRowBlockList<T>* list, QfpScratchArea* area, std::int32_t count) {
    // Measuring never fails: with no base, or for zero entries, the result is true even though
    // nothing was taken.
    void* start = QfpScratchAreaTake(area, sizeof(T) * static_cast<std::size_t>(count));
    list->data = static_cast<T*>(start);
    list->count = 0;
    list->capacity = start != nullptr ? count : 0;
    return start != nullptr || area->base == nullptr || count == 0;
}

} // namespace

QfpConstraintRow* QfpConstraintRowInit(QfpConstraintRow* row) {
    *row = QfpConstraintRow{};
    row->positionFraction = qfpROWPOSITIONFRACTION;
    return row;
}

// Each Carve is called before the && so a failed array does not skip later ones. Every array is
// still laid out and measured, and ok only gathers the result.
QfpRowBlock* QfpRowBlockLayout(QfpRowBlock* block, QfpScratchArea* area, std::int32_t rows,
                               std::int32_t constraints, std::int32_t islands) {
    *block = QfpRowBlock{};
    // Whole groups of four; the largest counts round down instead of
    // overflowing (such a block never fits anyway).
    rows = rows < 0 ? 0 : rows > INT32_MAX - 3 ? INT32_MAX & ~3 : (rows + 3) & ~3;
    constraints = constraints < 0 ? 0 : constraints;
    islands = islands < 0 ? 0 : islands;
    bool ok = true;
    QfpRowBlockList<float>* arrays[kRowArrays];
    RowArrays(block, arrays);
    for (QfpRowBlockList<float>* a : arrays) {
        ok = Carve(a, area, rows) && ok;
        // Float capacities are turned into groups of four here, which is what RowCapacity and the
        // group counts expect.
        a->capacity /= 4;
    }
    ok = Carve(&block->jacobians, area, rows) && ok;
    ok = Carve(&block->constraintBodies, area, constraints) && ok;
    ok = Carve(&block->constraintRows, area, constraints) && ok;
    ok = Carve(&block->islandBodies, area, islands) && ok;
    ok = Carve(&block->islandConstraints, area, islands) && ok;
    ok = Carve(&block->islandRows, area, islands) && ok;
    ok = Carve(&block->islandPaddedRows, area, islands) && ok;
    return ok ? block : nullptr;
}

std::size_t QfpRowBlockLayoutSize(std::int32_t rows, std::int32_t constraints, std::int32_t islands) {
    // With no base, Layout only adds up what each array would take. The local block is discarded,
    // and used gives the byte total.
    QfpScratchArea area = {nullptr, SIZE_MAX, 0};
    QfpRowBlock block;
    QfpRowBlockLayout(&block, &area, rows, constraints, islands);
    return QfpAlign16(area.used);
}

// Only counts and cursors are cleared. Array starts and capacities from Layout stay, as do
// timeStep and processorKind.
void QfpConstraintsReset(QfpRowBlock* block) {
    QfpRowBlockList<float>* arrays[kRowArrays];
    RowArrays(block, arrays);
    for (QfpRowBlockList<float>* a : arrays) a->count = 0;
    block->jacobians.count = 0;
    block->constraintBodies.count = 0;
    block->constraintRows.count = 0;
    block->islandBodies.count = 0;
    block->islandConstraints.count = 0;
    block->islandRows.count = 0;
    block->islandPaddedRows.count = 0;
    block->constraintCount = 0;
    block->paddedRowCount = 0;
    block->rowCount = 0;
    block->islandRowTotal = 0;
    block->firstRow = 0;
    block->island = 0;
    block->bodyTotal = 0;
    block->droppedRows = 0;
}

std::int32_t QfpConstraintsBeginIsland(QfpRowBlock* block, std::int32_t bodyCount) {
    // The island cursor does not move here, so a refused island leaves the index for EndIsland to
    // test again.
    if (!IslandOpen(block)) return 0;
    const std::int32_t i = block->island;
    block->islandBodies.data[i] = bodyCount;
    block->islandConstraints.data[i] = 0;
    block->islandRows.data[i] = 0;
    block->islandPaddedRows.data[i] = 0;
    return 1;
}

void QfpConstraintsEndIsland(QfpRowBlock* block) {
    // The rounding happens before the open test, so even an island that could not be opened rounds
    // the running total.
    block->islandRowTotal = (block->islandRowTotal + 3) & ~3;
    if (IslandOpen(block)) block->bodyTotal += block->islandBodies.data[block->island];
    else return;  // an island that could not be opened keeps no record
    block->island += 1;
    // Every island list's count follows the cursor, so closed islands are exactly those below it.
    block->islandBodies.count = block->island;
    block->islandConstraints.count = block->island;
    block->islandRows.count = block->island;
    block->islandPaddedRows.count = block->island;
}

std::int32_t QfpConstraintsBeginConstraint(QfpRowBlock* block, std::int32_t bodyA, std::int32_t bodyB) {
    if (!ConstraintOpen(block)) return 0;
    // Writes the slot at constraintCount without advancing; EndConstraint commits it.
    block->constraintBodies.data[block->constraintCount] = {bodyA, bodyB};
    block->constraintRows.data[block->constraintCount] = 0;
    return 1;
}

std::int32_t QfpConstraintsAddRow(QfpRowBlock* block, const QfpConstraintRow* row) {
    if (!ConstraintOpen(block)) {
        block->droppedRows += 1;
        return 0;
    }
    // A reference, so the constraint's row count grows in place. The row lands at firstRow plus
    // rows already added.
    std::int32_t& n = block->constraintRows.data[block->constraintCount];
    const std::int32_t at = block->firstRow + n;
    // Capacity is recomputed from every array, so the tightest array decides. A refused row is
    // only tallied in droppedRows and leaves nothing behind.
    if (at >= RowCapacity(block)) {
        block->droppedRows += 1;
        return 0;
    }
    StoreRow(block, at, row);
    n += 1;
    return 1;
}

void QfpConstraintsEndConstraint(QfpRowBlock* block) {
    if (!ConstraintOpen(block)) return;
    const std::int32_t c = block->constraintCount;
    const std::int32_t n = block->constraintRows.data[c];
    // Rounds the row count up to a group: 3 rows pad to 4 with one template row at firstRow + 3. 0
    // rows give 0, yet the constraint still counts.
    const std::int32_t m = (n + 3) & ~3;
    QfpConstraintRow padding;
    QfpConstraintRowInit(&padding);
    // The block's capacity is whole groups and the constraint started on a
    // group, so its padding always fits.
    for (std::int32_t k = n; k < m; ++k) StoreRow(block, block->firstRow + k, &padding);
    // StoreRow leaves constraintRows alone, so the unpadded count is kept.
    block->constraintRows.data[c] = n;
    block->jacobians.count += m;
    QfpRowBlockList<float>* arrays[kRowArrays];
    RowArrays(block, arrays);
    // Float arrays count groups, so 4 padded rows add 1.
    for (QfpRowBlockList<float>* a : arrays) a->count += m / 4;
    const std::int32_t i = block->island;
    block->islandPaddedRows.data[i] += m;
    block->islandRows.data[i] += n;
    block->islandConstraints.data[i] += 1;
    block->rowCount += n;
    block->islandRowTotal += n;
    block->paddedRowCount += m;
    block->constraintCount += 1;
    block->constraintBodies.count = block->constraintCount;
    block->constraintRows.count = block->constraintCount;
    // firstRow stays a multiple of four, so the next constraint starts on a fresh group.
    block->firstRow += m;
}

QfpConstraintRow* QfpConstraintsSetRowJacobian(QfpConstraintRow* row, const QfVector3* d, const QfVector3* leverA,
                                               const QfVector3* leverB, std::int32_t hasA, std::int32_t hasB) {
    // Body A's angular term leverA x d gives w . (leverA x d) = d . (w x leverA), its point
    // velocity along d. Body B takes the same terms negated.
    if (hasA) {
        row->linearA = *d;
        row->angularA = QfV3Cross(*leverA, *d);
    }
    if (hasB) {
        row->linearB = QfV3Negate(*d);
        row->angularB = QfV3Cross(*d, *leverB);
    }
    return row;
}
