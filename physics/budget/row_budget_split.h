// Splitting an island whose rows exceed the island row limit along the
// contacts between groups of jointed objects, and splitting one contact
// into two one-sided halves. Internal to the row budget.
#pragma once

#include <cstdint>

#include "physics/budget/row_budget.h"

struct QfpIslandList;

// What a split works with: the step's island list (islands are appended),
// the contact records (split copies are appended while there is room;
// each slot keeps its own force-record pointer), and the workspace: a
// group per object slot, the group of each slot, and a link node per body.
struct QfpRowBudgetSplitWork {
    QfpIslandList* islands;
    QfpContact* contacts;
    std::int32_t* contactCount;
    std::int32_t contactCapacity;
    QfpRowGroup* groups;          // one per object slot
    std::int32_t* groupOfSlot;    // per object slot: its group's index
    std::int32_t slotCount;
    QfpRowBudgetNode* links;      // one per rigid body
    std::int32_t linkCapacity;
    std::int32_t limit;           // island row limit, in blocks
    std::int32_t droppedSplits;   // contacts truncated to one side: the contact list was full
};

// Splits island (its counts made by QfpRowBudgetCountIsland) into islands
// of groups that fit the limit. Answers 1, or 0 when a group's joint rows
// alone exceed the limit or the workspace is too small (the island is then
// left as it was, apart from its bodies' counts).
std::int32_t QfpRowBudgetSplitIsland(QfpRowBudgetSplitWork* work, std::int32_t island);
// Splits contact between the groups of its two ends (see the header above).
void QfpRowBudgetSplitContact(QfpRowBudgetSplitWork* work, QfpIsland* island, QfpContact* contact);
