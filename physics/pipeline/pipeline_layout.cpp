/*
 * Carves the fast-motion tables and the row-budget workspace from a scratch area. Run over a
 * base-less area with unlimited room, the same carving only sums the sizes, so each size function
 * answers the rounded total of its layout.
 */
#include "physics/pipeline/pipeline_layout.h"

#include <cstdint>

namespace {

template <typename T>
bool Take(QfpScratchArea* area, T** out, std::size_t count, std::size_t unit = sizeof(T)) {
    *out = static_cast<T*>(QfpScratchAreaTake(area, count * unit));
    // Succeeds when the array fit, or when measuring, where QfpScratchAreaTake answers null but
    // still advances used.
    return *out != nullptr || area->base == nullptr;
}

QfpScratchArea Measuring() { return {nullptr, SIZE_MAX, 0}; }

} // namespace

QfpFastTables* QfpPipelineLayoutFastTables(QfpFastTables* out, QfpScratchArea* area, std::size_t capacity,
                                           std::size_t objects) {
    const std::size_t entries = capacity + 1;
    // Each later Take runs before its && ok, so carving goes on after a failure and every array
    // that fits still gets its start.
    bool ok = Take(area, &out->objects, capacity + 1);
    ok = Take(area, &out->positions, entries) && ok;
    ok = Take(area, &out->orientations, entries) && ok;
    ok = Take(area, &out->sweeps, entries) && ok;
    ok = Take(area, &out->remaining, entries) && ok;
    ok = Take(area, &out->tableIndex, objects) && ok;
    return ok ? out : nullptr;
}

QfpRowBudgetWorkspace* QfpRowBudgetLayout(QfpRowBudgetWorkspace* out, QfpScratchArea* area, std::size_t bodies,
                                          std::size_t jointSlots, std::size_t objects) {
    bool ok = Take(area, &out->links, bodies);
    ok = Take(area, &out->joints, jointSlots) && ok;
    ok = Take(area, &out->groups, objects, QfpScratchUnitsGet().budgetGroup) && ok;
    ok = Take(area, &out->groupOfSlot, objects) && ok;
    return ok ? out : nullptr;
}

std::size_t QfpFastTablesLayoutSize(std::size_t capacity, std::size_t objects) {
    QfpScratchArea area = Measuring();
    QfpFastTables tables;
    QfpPipelineLayoutFastTables(&tables, &area, capacity, objects);
    // The measured total, rounded up to a multiple of 16.
    return QfpAlign16(area.used);
}

std::size_t QfpRowBudgetLayoutSize(std::size_t bodies, std::size_t jointSlots, std::size_t objects) {
    QfpScratchArea area = Measuring();
    QfpRowBudgetWorkspace workspace;
    QfpRowBudgetLayout(&workspace, &area, bodies, jointSlots, objects);
    return QfpAlign16(area.used);
}
