// The row budget's pass over the islands of a step.
#include "physics/budget/row_budget.h"
#include "physics/budget/row_budget_split.h"
#include "physics/partition/partition.h"

// Only the islands present on entry are visited here; islands appended by a split are not
// revisited, and the pass stops at the first island whose split fails.
std::int32_t QfpRowBudgetIslands(QfpRowBudgetSplitWork* work) {
    QfpIslandList* list = work->islands;
    const std::int32_t limit = work->limit;
    const std::int32_t original = list->islandCount;
    std::int32_t stoppedAt = -1;
    for (std::int32_t i = 0; i < original && stoppedAt < 0; ++i) {
        QfpIsland* island = &list->islands[i];
        if (island->flags & qfpISLANDRESTING) continue;
        bool overloaded = false;
        std::int32_t total = QfpRowBudgetCountIsland(island, limit, &overloaded);
        // Trimming can bring the total back within the limit, so a trimmed island may need no
        // split.
        if (overloaded) total = QfpRowBudgetTrimIsland(island, limit, total);
        if (total > limit && !QfpRowBudgetSplitIsland(work, i)) stoppedAt = i;
    }
    for (std::int32_t i = 0; i < list->islandCount; ++i) {
        QfpIsland* island = &list->islands[i];
        // The failed island and every later original island that is not resting take the limit as
        // count with a zero tally; appended and resting islands still get a real count.
        if (stoppedAt >= 0 && i >= stoppedAt && i < original && !(island->flags & qfpISLANDRESTING)) {
            island->rowCount = limit;
            island->rowTally = 0;
            continue;
        }
        QfpRowBudgetRowCount(island, limit);
    }
    return stoppedAt < 0;
}
