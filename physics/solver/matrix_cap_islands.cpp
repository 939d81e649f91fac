// The pass driver: one iteration budget shared among the islands of a batch.
#include <algorithm>
#include <cmath>

#include "physics/solver/matrix_cap.h"

QfpMatrixCapRows* QfpMatrixCapIslandRows(QfpMatrixCapRows* out, QfpSolverBatch* batch, const QfpMatrixCapPass* pass,
                                         const float* softness, float invStep, std::int32_t island) {
    const std::int32_t row = 4 * batch->islandFirstGroup[island];
    const std::int32_t block = batch->islandFirstBlock[island];
    *out = {pass->residual + row,
            pass->multiplier + row,
            pass->lower + row,
            pass->upper + row,
            softness + row,
            batch->flagU + row,
            batch->flagL + row,
            batch->groups + batch->islandFirstGroup[island],
            batch->blocks + block,
            batch->blockGroup + block,
            batch->bodyIslandFirstBlock,
            batch->bodyBlockCount,
            batch->islandGroups[island],
            invStep};
    return out;
}

std::int32_t QfpMatrixCapStartIslands(QfpSolverBatch* batch, const QfpMatrixCapPass* pass, const float* softness,
                                      float invStep, const float* start, QfpMatrixCapPropagateFunc propagate) {
    std::int32_t started = 0;
    for (std::int32_t i = 0; i < batch->islandCount; ++i) {
        QfpMatrixCapRows window;
        QfpMatrixCapIslandRows(&window, batch, pass, softness, invStep, i);
        const float* s = start + 4 * batch->islandFirstGroup[i];
        for (std::int32_t g = 0; g < window.groupCount; ++g) {
            for (std::int32_t l = 0; l < 4; ++l) {
                const std::int32_t k = 4 * g + l;
                // A load that overflowed or came from a body gone bad starts
                // nowhere: clamped, it would take an open bound's largest float.
                float x = s[k];
                if (!std::isfinite(x)) continue;
                if (!(x < window.upper[k])) x = window.upper[k];
                if (!(x > window.lower[k])) x = window.lower[k];
                if (x == 0.0f || !std::isfinite(x)) continue;
                window.multiplier[k] = x;
                propagate(&window, g, l, x);
                ++started;
            }
        }
    }
    return started;
}

std::int32_t QfpMatrixCapSolveIslands(QfpSolverBatch* batch, const QfpMatrixCapPass* pass, const float* softness,
                                      float invStep, std::int32_t budget, float tolerance,
                                      QfpMatrixCapSolveFunc kernel) {
    const std::int32_t n = batch->islandCount;
    if (n <= 0) return 0;
    budget = std::max(budget, 0);
    const std::int32_t base = std::min(3, budget / n);
    std::int64_t pool = budget - static_cast<std::int64_t>(n) * base;
    std::int64_t remaining = 0;
    for (std::int32_t i = 0; i < n; ++i) remaining += batch->islandRows[i];
    const bool noRows = remaining == 0;
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t rows = batch->islandRows[i];
        std::int64_t allowance;
        if (noRows) {
            allowance = 0;
        } else if (remaining == 0) {
            allowance = base + pool;
        } else {
            allowance = base + pool * rows / remaining;
        }
        // A small island may iterate on to its own budget; what it takes
        // beyond its share comes out of no other island's.
        const std::int64_t share = allowance;
        if (batch->smallIslandBudget > 0 && rows > 0) {
            const std::int64_t own = batch->smallIslandBudget / (static_cast<std::int64_t>(rows) * rows);
            allowance = std::max(allowance, std::min<std::int64_t>(own, qfpSMALLISLANDMOSTITERATIONS));
        }
        QfpMatrixCapRows window;
        QfpMatrixCapIslandRows(&window, batch, pass, softness, invStep, i);
        const std::int32_t used = kernel(&window, static_cast<std::int32_t>(allowance), tolerance);
        // The island took its share of the pool; what it left of its share
        // goes back for the islands after it.
        pool = std::max<std::int64_t>(0, pool - (share - base) + std::max<std::int64_t>(0, share - used));
        remaining -= rows;
        pass->iterations[i] = used;
        total += used;
    }
    return total;
}
