// Row groups: the objects of an island joined along joints, each with the
// blocks its bodies need and what remains of the island row limit.
#include <functional>

#include "physics/budget/row_budget.h"

bool QfpRowGroupRecount(QfpRowGroup* group, std::int32_t limit) {
    std::int32_t total = 0;
    std::uint16_t position = 0;
    // Positions are numbered from 0 in list order and written into each body's counts.
    for (QfpRowBudgetNode* node = group->head; node != nullptr; node = node->next) {
        QfpRowBudgetCounts counts = QfpRowBudgetGetCounts(node->body);
        counts.position = position++;
        QfpRowBudgetSetCounts(node->body, &counts);
        total += counts.blocks;
    }
    group->totalBlocks = total;
    // With limit 8 and bodies of 3 and 4 blocks, the total is 7, the spare capacity 1, and the
    // answer true.
    group->remaining = limit - total;
    return total <= limit;
}

// Only the snapshot is checked: with a snapshot of 3, 2 blocks leave 1 and answer true, while 4
// blocks answer false and change nothing.
bool QfpRowGroupReserve(QfpRowGroup*, std::int32_t* snapshot, QfpDyn*, std::int32_t blocks) {
    if (blocks > *snapshot) return false;
    *snapshot -= blocks;
    return true;
}

QfpRowGroup* QfpRowGroupMerge(QfpRowGroup* a, QfpRowGroup* b) {
    if (a == b) return a;
    // std::less gives a total order even on unrelated pointers. Groups sit in one array by object
    // position, so the earlier object's group survives.
    QfpRowGroup* survivor = std::less<const QfpRowGroup*>()(a, b) ? a : b;
    QfpRowGroup* loser = survivor == a ? b : a;
    loser->parent = survivor;
    survivor->jointCount += loser->jointCount;
    survivor->objectCount += loser->objectCount;
    survivor->totalBlocks += loser->totalBlocks;
    // The survivor's spare capacity falls by the loser's blocks, so it matches a recount of the
    // joined list.
    survivor->remaining -= loser->totalBlocks;
    survivor->contactRows += loser->contactRows;
    survivor->contactCount += loser->contactCount;
    survivor->contactBlocks += loser->contactBlocks;
    if (loser->head != nullptr) {
        if (survivor->head == nullptr) {
            survivor->head = loser->head;
        } else {
            survivor->tail->next = loser->head;
            loser->head->previous = survivor->tail;
        }
        survivor->tail = loser->tail;
        // The loser's list is emptied, so each body is in exactly one list; the loser keeps its
        // counts but is only reached through its parent.
        loser->head = loser->tail = nullptr;
    }
    return survivor;
}

bool QfpRowGroupsFit(const QfpRowGroup* a, const QfpRowGroup* b) {
    const bool aLower = std::less<const QfpRowGroup*>()(a, b);
    const QfpRowGroup* lower = aLower ? a : b;
    const QfpRowGroup* higher = aLower ? b : a;
    // The lower group is the one a merge keeps, so the higher group's bodies are charged against
    // it.
    std::int32_t capacity = lower->remaining;
    for (const QfpRowBudgetNode* node = higher->head; node != nullptr; node = node->next) {
        capacity -= QfpRowBudgetGetCounts(node->body).blocks;
        if (capacity < 0) return false;
    }
    return true;
}

QfpRowGroup* QfpRowGroupRoot(QfpRowGroup* group) {
    while (group->parent != nullptr) group = group->parent;
    return group;
}
