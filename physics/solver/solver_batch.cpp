/*
 * Carves a solver batch's arrays from a scratch area and measures how many bytes that carving
 * takes. QfpSolverBatchLayout sizes each array from the row, body and island counts and takes the
 * arrays in a fixed order. QfpSolverBatchLayoutSize runs the same layout on an area with no base,
 * so the bytes it reports come from the same steps as a real layout.
 */
#include "physics/solver/solver_batch.h"

#include <cstdint>
#include <initializer_list>

#include "physics/pipeline/pipeline_scratch.h"

namespace {

// Takes count entries; false when they do not fit an area with a base.
template <typename T>
bool Carve(T** out, QfpScratchArea* area, std::int32_t count) {
    void* start = QfpScratchAreaTake(area, sizeof(T) * static_cast<std::size_t>(count));
    *out = static_cast<T*>(start);
    // An area without a base only measures, and a zero count needs no start, so neither case
    // counts as a failure.
    return start != nullptr || area->base == nullptr || count == 0;
}

} // namespace

QfpSolverBatch* QfpSolverBatchLayout(QfpSolverBatch* batch, QfpScratchArea* area, std::int32_t rows,
                                     std::int32_t bodies, std::int32_t islands) {
    *batch = QfpSolverBatch{};
    // Rows round up to whole groups, so 10 rows make 3 groups; a negative count makes 0.
    const std::int32_t groups = rows < 0 ? 0 : (rows + 3) / 4;
    bodies = bodies < 0 ? 0 : bodies;
    islands = islands < 0 ? 0 : islands;
    // Every group has at most two blocks.
    const std::int32_t blocks = 2 * groups;
    bool ok = Carve(&batch->blocks, area, blocks);
    // Carve is called before && ok, so each array is still taken after an earlier failure and the
    // area's count covers them all.
    ok = Carve(&batch->blockGroup, area, blocks) && ok;
    ok = Carve(&batch->blockIsland, area, blocks) && ok;
    ok = Carve(&batch->groups, area, groups) && ok;
    ok = Carve(&batch->bodyBlockCount, area, bodies) && ok;
    ok = Carve(&batch->bodyFirstBlock, area, bodies) && ok;
    ok = Carve(&batch->bodyIslandFirstBlock, area, bodies) && ok;
    for (std::int32_t** a : {&batch->islandRows, &batch->islandGroups, &batch->islandFirstGroup,
                             &batch->islandBlockCount, &batch->islandFirstBlock, &batch->islandBodies,
                             &batch->positionIterations, &batch->velocityIterations}) {
        ok = Carve(a, area, islands) && ok;
    }
    for (float** a : {&batch->flagU, &batch->flagL, &batch->positionResidual, &batch->velocityResidual}) {
        ok = Carve(a, area, 4 * groups) && ok;
    }
    // The capacities are set only when every array fits; on failure the caller gets null and
    // counts of 0.
    if (!ok) return nullptr;
    batch->groupCapacity = groups;
    batch->bodyCapacity = bodies;
    batch->islandCapacity = islands;
    return batch;
}

std::size_t QfpSolverBatchLayoutSize(std::int32_t rows, std::int32_t bodies, std::int32_t islands) {
    QfpScratchArea area = {nullptr, SIZE_MAX, 0};
    QfpSolverBatch batch;
    QfpSolverBatchLayout(&batch, &area, rows, bodies, islands);
    return QfpAlign16(area.used);
}
